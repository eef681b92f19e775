// Test fixture of the tray application's spine: a headless main form on a temporary program
// folder, a fake clock (system seconds, local time in UTC, sleeps that only advance the clock), a
// private presence folder, and recorded check runs and program starts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "pop3/pop3engine.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/core/cmdline.h"
#include "tray/core/process.h"
#include "tray/core/testseams.h"

namespace tarn::test {

struct TStart {
  std::string program;
  std::vector<std::string> args;
  std::string dir;
};

class SpineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ResetSettings();
    ResetCommandLine();
    ResetCheckRunState();
    tarn::presence::SetRuntimeDirForTests(runtime.Path());
    paths.SetProgramDir(dir.Path());
    ClockHooks hooks;
    hooks.nowMs = [this] { return ms; };
    hooks.sleepMs = [this](uint32_t d) {
      sleeps.push_back(d);
      ms += d;
    };
    hooks.pump = [] {};
    hooks.wallClock = [this] { return wallBase + static_cast<int64_t>(ms / 1000); };
    SetClockHooks(hooks);
    SetLocal(2024, 5, 6, 9, 30, 0);  // a Monday
    // As the check run does at its end: the next automatic check one interval later.
    SetMailCheckForTests([this](Ttrnmain& f, int which) {
      checks.push_back(which);
      f.Schedule.NextCheck = Now() + static_cast<uint32_t>(Settings().Mail.MailCheckCnt * 60);
      return checkResult;
    });
    SetProcessStarterForTests([this](const std::string& program, const std::vector<std::string>& args,
                                     const std::string& workDir) {
      starts.push_back({program, args, workDir});
      return startResult;
    });
  }
  void TearDown() override {
    form.reset();
    SetMailCheckForTests(nullptr);
    SetProcessStarterForTests(nullptr);
    SetFileFaultHook(nullptr);
    ResetClockHooks();
    tarn::presence::SetRuntimeDirForTests("");
    ResetSettings();
    ResetCommandLine();
    ResetCheckRunState();
    Pop3WithdrawEndRequest();
  }

  // The local time (UTC here) is now the given moment; the system seconds keep running.
  void SetLocal(int y, int mo, int d, int h, int mi, int s) {
    CivilTime t;
    t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
    wallBase = UnixFromCivil(t) - static_cast<int64_t>(ms / 1000);
  }
  void Advance(uint32_t seconds) { ms += static_cast<uint64_t>(seconds) * 1000; }
  uint32_t Now() const { return static_cast<uint32_t>(ms / 1000); }

  void WriteIni(const std::string& text) const { WriteFile(paths.IniFile(), text); }
  std::string IniValue(const char* section, const char* key) const {
    return SettingsIni(paths).ReadString(section, key, "<absent>");
  }
  // A form built the way WinMain builds it, with its construction run.
  Ttrnmain& Build() {
    form = std::make_unique<Ttrnmain>(paths);
    EXPECT_EQ(form->FormCreate(), 0);
    View().Calls.clear();
    View().Messages.clear();
    sleeps.clear();
    return *form;
  }
  // A form past its first run, on a settings file of this version.
  Ttrnmain& BuildRunning(const std::string& iniText = "") {
    WriteIni("[Tarnwick]\r\nVersion=2.31\r\n" + iniText);
    Ttrnmain& f = Build();
    f.Timer1Timer();
    View().Calls.clear();
    return f;
  }
  THeadlessMainView& View() { return *form->HeadlessView(); }
  bool Called(const std::string& call) {
    for (const std::string& c : View().Calls)
      if (c == call) return true;
    return false;
  }

  TempDir dir, runtime;
  TAppPaths paths;
  std::unique_ptr<Ttrnmain> form;
  uint64_t ms = 100000000;  // the system has run for more than a day
  int64_t wallBase = 0;
  std::vector<uint32_t> sleeps;
  std::vector<int> checks;
  int checkResult = 0;
  std::vector<TStart> starts;
  bool startResult = true;
};

}  // namespace tarn::test
