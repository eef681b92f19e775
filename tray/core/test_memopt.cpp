/*
 * Tests for the memory optimiser. GetMemoryStatus reads a meminfo-format file into physical and
 * page-file totals and a load percentage. OptimiserTarget turns the RAM_SIZE setting in megabytes
 * into a byte count that leaves a reserve free. N27Click runs the whole action on the form: it
 * refuses while another process checks mail or runs a related tool; otherwise it holds the check
 * lock and the engine's run caption while the gauge fills, then restores the tray and pushes the
 * schedule back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "platform/clock.h"
#include "platform/presence.h"
#include "pop3/pop3lib.h"
#include "settings/settings.h"
#include "tests/support/childproc.h"
#include "tests/support/tempdir.h"
#include "tray/core/memopt.h"

using tarn::test::TempDir;
using tarn::test::WriteFile;
namespace presence = tarn::presence;

namespace {

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;

using Helper = tarn::test::PresenceHelper;

// MemFree stays at a fixed value unrelated to MemAvailable, so the results show which of the two
// became AvailPhys.
std::string MemInfo(uint64_t totalKb, uint64_t availKb, uint64_t swapTotalKb = 0, uint64_t swapFreeKb = 0) {
  return "MemTotal:       " + std::to_string(totalKb) + " kB\nMemFree:          123456 kB\nMemAvailable:   " +
         std::to_string(availKb) + " kB\nBuffers:            1000 kB\nSwapTotal:      " + std::to_string(swapTotalKb) +
         " kB\nSwapFree:       " + std::to_string(swapFreeKb) + " kB\nHugePages_Total:       0\n";
}

// Page-file figures are physical plus swap: 2097152 kB + 1024 kB is 2 GiB + 1 MiB. The load is the
// used share: (2097152 − 1048576) / 2097152 gives 50.
TEST(MemoryStatus, ReadsMeminfo) {
  TMemoryStatus real;
  ASSERT_TRUE(GetMemoryStatus(real));
  EXPECT_EQ(real.Length, 64u);
  EXPECT_GT(real.TotalPhys, 0u);
  EXPECT_LE(real.AvailPhys, real.TotalPhys);
  EXPECT_GE(real.TotalPageFile, real.TotalPhys);

  TempDir dir;
  const std::string file = dir.File("meminfo");
  SetMemInfoPathForTests(file);
  WriteFile(file, MemInfo(2097152, 1048576, 1024, 512));
  TMemoryStatus s;
  ASSERT_TRUE(GetMemoryStatus(s));
  EXPECT_EQ(s.TotalPhys, 2 * GiB);
  EXPECT_EQ(s.AvailPhys, 1 * GiB);
  EXPECT_EQ(s.MemoryLoad, 50u);
  EXPECT_EQ(s.TotalPageFile, 2 * GiB + 1 * MiB);
  EXPECT_EQ(s.AvailPageFile, 1 * GiB + MiB / 2);

  // A kernel without MemAvailable: the free memory stands in.
  WriteFile(file, "MemTotal: 1000 kB\nMemFree: 250 kB\n");
  ASSERT_TRUE(GetMemoryStatus(s));
  EXPECT_EQ(s.AvailPhys, 250u * 1024);
  EXPECT_EQ(s.MemoryLoad, 75u);

  // A file with no MemTotal, a zero total or a misspelled key fails and leaves the previous
  // figures in s.
  const TMemoryStatus kept = s;
  for (const char* broken : {"MemFree: 250 kB\n", "MemTotal: 0 kB\n", "MemTotalx: 5 kB\n"}) {
    SCOPED_TRACE(broken);
    WriteFile(file, broken);
    EXPECT_FALSE(GetMemoryStatus(s));
    EXPECT_EQ(s.TotalPhys, kept.TotalPhys);
  }
  SetMemInfoPathForTests(dir.File("missing"));
  EXPECT_FALSE(GetMemoryStatus(s));
  // An empty path ends the override made for the test.
  SetMemInfoPathForTests("");
}

// The expected values trace as follows. Largest setting: 4 GiB physical plus 2 GiB swap available,
// less the 1 GiB reserve, gives 5 GiB. With 16 GiB available the cap is nine tenths of physical
// memory. Minimum reserve: 300 MiB − 256 MiB gives 44 MiB. When 200 MiB is below the reserve,
// nothing is filled.
TEST(MemoryStatus, TargetKeepsAReserve) {
  auto status = [](uint64_t total, uint64_t avail, uint64_t swapTotal, uint64_t swapFree) {
    TMemoryStatus s;
    s.TotalPhys = total;
    s.AvailPhys = avail;
    s.TotalPageFile = total + swapTotal;
    s.AvailPageFile = avail + swapFree;
    return s;
  };
  const TMemoryStatus roomy = status(8 * GiB, 4 * GiB, 2 * GiB, 2 * GiB);  // reserve 1 GiB
  const TMemoryStatus noSwap = status(8 * GiB, 7 * GiB, 0, 0);             // reserve 8/10 GiB
  const TMemoryStatus small = status(1 * GiB, 300 * MiB, 0, 0);            // reserve 256 MiB
  struct Case {
    const char* name;
    int ramSize;
    TMemoryStatus s;
    uint64_t expected;
  };
  const Case cases[] = {
      {"default 12 MB", 12, roomy, 12 * MiB},
      {"nothing asked", 0, roomy, 0},
      {"negative", -5, roomy, 0},
      {"largest setting, swap counts", 2147483647, roomy, 5 * GiB},
      {"nine tenths of the physical memory", 2147483647, status(8 * GiB, 8 * GiB, 8 * GiB, 8 * GiB),
       8 * GiB * 9 / 10},
      {"no swap", 100000, noSwap, 7 * GiB - 8 * GiB / 10},
      {"minimum reserve", 100000, small, 44 * MiB},
      {"less than the reserve available", 12, status(1 * GiB, 200 * MiB, 0, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OptimiserTarget(c.ramSize, c.s), c.expected);
  }
}

// Records what holds while the gauge is up.
class GaugeView : public THeadlessMainView {
 public:
  // Records the lock, the run caption and the form's flags at the moment the gauge opens, since
  // all of them are cleared again before N27Click returns.
  void ShowMemoryGauge(int x, int y) override {
    THeadlessMainView::ShowMemoryGauge(x, y);
    lockHeld = presence::CheckRunningAnywhere();
    captionRun = presence::FindWindow("TPOP3LIB", "POP3LIB_RUN");
    flags = form->Tray.Exclusive && form->Tray.Busy && form->Schedule.MenuOpen && form->PanelMemVisible;
    tip = form->Tray.TipText;
  }
  // Set in SetUp, because the form is built after the view and takes it by pointer.
  Ttrnmain* form = nullptr;
  bool lockHeld = false, captionRun = false, flags = false;
  std::string tip;
};

class MemoryOptimiser : public ::testing::Test {
 protected:
  // XDG_RUNTIME_DIR is pointed at the temporary folder, so the check lock and registered windows
  // are seen only by this test and its helpers; the old value is saved for TearDown. With a
  // RAM_SIZE of 4 the fill is short, the DSKC values reappear in the gauge call, and sleeps return
  // at once.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) savedXdg_ = old, hadXdg_ = true;
    ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    presence::SetRuntimeDirForTests("");
    ResetSettings();
    Settings().Other.RAM_SIZE = 4;
    Settings().Debug.DSKC_X = -999999;
    Settings().Debug.DSKC_Y = -999999;
    paths.SetProgramDir(dir.Path());
    SetMemInfoPathForTests(dir.File("meminfo"));
    WriteFile(dir.File("meminfo"), MemInfo(2097152, 1048576));  // 2 GiB, half of it available
    tarn::ClockHooks clock;
    clock.sleepMs = [](uint32_t) {};
    tarn::SetClockHooks(clock);
    view.form = &form;
  }
  // Undoes every process-wide change made in SetUp, putting the environment variable back or
  // removing it as it stood.
  void TearDown() override {
    tarn::ResetClockHooks();
    SetMemInfoPathForTests("");
    ResetSettings();
    presence::SetRuntimeDirForTests("");
    if (hadXdg_) ::setenv("XDG_RUNTIME_DIR", savedXdg_.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }

  TempDir dir;
  TAppPaths paths;
  GaugeView view;
  // Members are built in declaration order, so view exists before its address is handed to the
  // form.
  Ttrnmain form{TAppPaths{}, &view};
  std::string savedXdg_;
  bool hadXdg_ = false;
};

// A helper process either holds the check lock or registers a window of a given class and caption.
// The POP3LIB lock and caption give the mail-check text, and the SMTPLIB window gives the
// related-tool text. Either way only the box is shown, no flag is left set and NextCheck stays 0.
TEST_F(MemoryOptimiser, RefusedWhileAnotherProcessChecks) {
  struct Case {
    std::vector<std::string> helper;
    const char* text;
  };
  const Case cases[] = {
      {{"hold-lock"},
       "別プロセスの Tarnwick がメールチェック中です。\nトラブル防止の為、物理メモリの最適化を中止します。"},
      {{"register-window", "TPOP3LIB", "POP3LIB_RUN"},
       "別プロセスの Tarnwick がメールチェック中です。\nトラブル防止の為、物理メモリの最適化を中止します。"},
      {{"register-window", "TSMTPLIB", "SMTPLIB_RUN"},
       "別プロセスの Tarnwick 関連ツールが動作中です。\nトラブル防止の為、物理メモリの最適化を中止します。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.helper.back());
    view.Calls.clear();
    view.Messages.clear();
    // The helper is destroyed at the end of each pass, freeing what it held before the next case.
    Helper other(c.helper);
    ASSERT_TRUE(other.Ready());
    form.N27Click();
    ASSERT_EQ(view.Messages.size(), 1u);
    EXPECT_EQ(view.Messages[0].Text, c.text);
    EXPECT_EQ(view.Messages[0].Caption, "Tarnwick");
    EXPECT_EQ(view.Messages[0].Icon, TMessageIcon::Warning);
    EXPECT_EQ(view.Calls, std::vector<std::string>{"ShowMessageBox"});  // no gauge, no tray change
    EXPECT_FALSE(form.Tray.Busy || form.Tray.Exclusive || form.Schedule.MenuOpen);
    EXPECT_EQ(form.Schedule.NextCheck, 0u);
  }
}

// While the gauge is up the engine form's caption is POP3LIB_RUN, and afterwards it is back to
// POP3LIB. The meminfo file does not change, so the before and after figures are equal. Because
// checks are paused, the tip and icon state 2 show the stopped look. NextCheck moves at least 10
// seconds ahead, and tool i at least 20 + 2i, unless it was already later.
TEST_F(MemoryOptimiser, FillsHoldsTheLockAndPushesTheScheduleBack) {
  TPOP3LIB engineForm(paths);
  form.POP3LIB = &engineForm;
  form.N3Checked = true;  // checks paused: the stopped look stays afterwards
  form.Bar.CHK[3] = 1;
  const uint32_t now = tarn::SecondsSinceStart();
  form.Schedule.ToolNext[3] = now + 1000;
  form.Schedule.NtpHoldTicks = 5;

  form.N27Click();

  EXPECT_TRUE(view.lockHeld);
  EXPECT_TRUE(view.captionRun);
  EXPECT_TRUE(view.flags);
  EXPECT_EQ(view.tip, "メモリ最適化を実行中");
  EXPECT_EQ(view.GaugeSteps, (std::vector<int>{0, 25, 50, 75, 100, 100}));  // 4 MB in 1 MB chunks
  ASSERT_EQ(view.Messages.size(), 1u);
  EXPECT_EQ(view.Messages[0].Caption, "物理メモリの情報");
  EXPECT_EQ(view.Messages[0].Text,
            "物理メモリの最適化を完了しました。\n空き容量 ： 1024.0 MB ( 50.0% ) → 1024.0 MB ( 50.0% )");
  EXPECT_EQ(view.Messages[0].Icon, TMessageIcon::Information);
  EXPECT_TRUE(view.Messages[0].TopMost);
  EXPECT_EQ(view.Calls.front(), "NotifyTrayIcon Modify");
  EXPECT_EQ(view.Calls[1], "ShowMemoryGauge -999999 -999999");
  EXPECT_EQ(view.Calls[2], "HideMemoryGauge topmost");

  EXPECT_FALSE(presence::CheckRunningAnywhere());
  EXPECT_EQ(engineForm.Caption(), "POP3LIB");
  EXPECT_FALSE(form.Tray.Busy || form.Tray.Exclusive || form.Schedule.MenuOpen || form.PanelMemVisible);
  EXPECT_EQ(form.Tray.TipText, "Tarnwick 停止中");
  EXPECT_EQ(form.Tray.TrayIconState, 2);
  EXPECT_GE(form.Schedule.NextCheck, now + 10);
  for (int i = 0; i < 10; ++i) {
    if (i != 3) {
      EXPECT_GE(form.Schedule.ToolNext[i], now + 20 + 2 * i) << i;
    }
  }
  EXPECT_EQ(form.Schedule.ToolNext[3], now + 1000);  // a later time is kept
  EXPECT_EQ(form.Schedule.NtpHoldTicks, 60);
}

// With Shift held, filling stops after the first 1 MB chunk and jumps to 100 with no message, and
// the earlier errors leave icon state 3. RAM_MES 1 suppresses the report. With 100 MiB available
// the target is 0, so the gauge goes 0 to 100 yet the figures are still reported.
TEST_F(MemoryOptimiser, ShiftCancelsAndNoMessageWhenAskedOrCancelled) {
  view.ShiftDown = true;
  form.Tray.LastCheckHadErrors = true;
  form.N27Click();
  EXPECT_EQ(view.GaugeSteps, (std::vector<int>{0, 25, 100}));  // stopped after the first chunk
  EXPECT_TRUE(view.Messages.empty());
  EXPECT_EQ(view.Calls.back(), "NotifyTrayIcon Modify");
  EXPECT_EQ(form.Tray.TrayIconState, 3);
  EXPECT_FALSE(presence::CheckRunningAnywhere());

  view.ShiftDown = false;
  Settings().Other.RAM_MES = 1;
  form.N27Click();
  EXPECT_TRUE(view.Messages.empty());

  // Too little memory left: nothing is filled, the figures are still reported.
  Settings().Other.RAM_MES = 0;
  view.GaugeSteps.clear();
  WriteFile(dir.File("meminfo"), MemInfo(2097152, 100 * 1024));
  form.N27Click();
  EXPECT_EQ(view.GaugeSteps, (std::vector<int>{0, 100}));
  ASSERT_EQ(view.Messages.size(), 1u);
}

}  // namespace
