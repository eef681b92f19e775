// The scheduler tick and the clock tick, on a headless form with a fake clock.
#include <algorithm>

#include "tray/core/spine_fixture.h"

using tarn::test::WriteFile;

namespace {

class SchedulerTest : public tarn::test::SpineTest {
 protected:
  // Ticks until the clock has advanced by `seconds`, twice a second.
  void RunFor(uint32_t seconds) {
    for (uint32_t i = 0; i < seconds * 2; ++i) {
      ms += 500;
      form->Timer1Timer();
    }
  }
};

TEST_F(SchedulerTest, AutomaticCheckFollowsTheIntervalAndTheHourGate) {
  Ttrnmain& f = BuildRunning("[MAIL]\r\nMailCheckCnt=10\r\nMailStartUp=30\r\n");
  RunFor(29);
  EXPECT_TRUE(checks.empty());
  RunFor(2);
  EXPECT_EQ(checks, std::vector<int>{-1});
  RunFor(598);
  EXPECT_EQ(checks.size(), 1u);
  RunFor(2);
  EXPECT_EQ(checks.size(), 2u);

  // CHK_NEW_5 with the hour switch of 09 off: nothing; on: due again.
  Settings().Mail.CHK_NEW[5] = 1;
  f.Schedule.NextCheck = Now();
  RunFor(5);
  EXPECT_EQ(checks.size(), 2u);
  Settings().Mcjiset.CHK[9] = 1;
  RunFor(1);
  EXPECT_EQ(checks.size(), 3u);
  // 23:00 to 23:04:59 stays closed whatever the switches say.
  Settings().Mcjiset.CHK[23] = 1;
  SetLocal(2024, 5, 6, 23, 2, 30);
  f.Schedule.NextCheck = Now();
  RunFor(5);
  EXPECT_EQ(checks.size(), 3u);
  EXPECT_TRUE(f.Schedule.HourBlackout);
  SetLocal(2024, 5, 6, 23, 5, 0);
  RunFor(1);
  EXPECT_FALSE(f.Schedule.HourBlackout);
  EXPECT_EQ(checks.size(), 4u);

  // MailCheckCnt 0: never automatically.
  Settings().Mail.MailCheckCnt = 0;
  f.Schedule.NextCheck = 0;
  RunFor(5);
  EXPECT_EQ(checks.size(), 4u);
}

TEST_F(SchedulerTest, HoldsAndEarlyReturns) {
  Ttrnmain& f = BuildRunning("[MAIL]\r\nMailCheckCnt=10\r\n");
  f.Schedule.NextCheck = 0;
  // A running check (Exclusive) stops every nested tick after the bar placement.
  f.Tray.Exclusive = true;
  f.Timer1Timer();
  EXPECT_FALSE(Called("TickClock"));
  EXPECT_TRUE(checks.empty());
  f.Tray.Exclusive = false;

  // The password prompt, the memory gauge, another process's check and the open tray menu.
  View().Windows = {"Ttrnpass"};
  f.Timer1Timer();
  View().Windows.clear();
  f.PanelMemVisible = true;
  f.Timer1Timer();
  f.PanelMemVisible = false;
  {
    tarn::presence::WindowRecord other("TPOP3LIB", "POP3LIB_RUN");
    f.Timer1Timer();
  }
  f.Schedule.MenuOpen = true;
  View().MainFormActive = true;
  f.Timer1Timer();
  EXPECT_TRUE(checks.empty());
  // The menu counts as open only while the form is active.
  View().MainFormActive = false;
  f.Timer1Timer();
  EXPECT_FALSE(f.Schedule.MenuOpen);
  EXPECT_EQ(checks, std::vector<int>{-1});
}

TEST_F(SchedulerTest, PauseAndSettingsWindowsShowTheStoppedState) {
  Ttrnmain& f = BuildRunning("[MAIL]\r\nMailCheckCnt=10\r\nMailStartUp=30\r\n");
  f.N3Checked = true;
  f.Schedule.NextCheck = 0;
  f.Timer1Timer();
  EXPECT_EQ(f.Tray.TipText, "Tarnwick 停止中");
  EXPECT_EQ(f.Tray.TrayIconState, 2);
  EXPECT_EQ(View().TrayCalls.back().Tip, "Tarnwick 停止中");
  const size_t trayCalls = View().TrayCalls.size();
  f.Timer1Timer();
  EXPECT_EQ(View().TrayCalls.size(), trayCalls);  // nothing handed to the tray while nothing changes
  EXPECT_TRUE(checks.empty());
  f.N3Checked = false;

  // While the management screen is open the checks wait; when it closes the settings are read
  // again and the check comes no sooner than MailStartUp + 30 s.
  View().Windows = {"Ttrnviewer"};
  f.Timer1Timer();
  EXPECT_TRUE(f.Tray.SettingsWindowsOpen);
  EXPECT_TRUE(f.Tray.Busy);
  EXPECT_FALSE(f.PopupMenu1["NC0"].Enabled);
  EXPECT_TRUE(checks.empty());
  WriteIni("[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nMailCheckCnt=2\r\nMailStartUp=40\r\n[AUTO_1]\r\nAutoExeCnt=60\r\n");
  f.Schedule.ToolNext[0] = Now() + 100000;
  View().Windows.clear();
  View().Calls.clear();
  f.Timer1Timer();
  EXPECT_FALSE(f.Tray.SettingsWindowsOpen);
  EXPECT_FALSE(f.Tray.Busy);
  EXPECT_EQ(Settings().Mail.MailCheckCnt, 2);
  EXPECT_EQ(f.Schedule.NextCheck, Now() + 70);         // min(0, now+120), then max(.., now+40+30)
  EXPECT_EQ(f.Schedule.ToolNext[0], Now() + 3600);     // pulled in to one interval
  EXPECT_TRUE(Called("UpdateToolMenu"));
  EXPECT_TRUE(checks.empty());
}

TEST_F(SchedulerTest, ClockJumpAndWrapPushTheScheduleBack) {
  Ttrnmain& f = BuildRunning("[MAIL]\r\nMailCheckCnt=10\r\nMailStartUp=45\r\n[AUTO_3]\r\nAutoExeCnt=5\r\n");
  f.Schedule.NextCheck = Now() + 5;
  f.Schedule.ToolNext[2] = Now() + 1;
  // The system slept for an hour.
  Advance(3600);
  f.Timer1Timer();
  EXPECT_EQ(f.Schedule.NextCheck, Now() + 45);
  EXPECT_EQ(f.Schedule.ToolNext[2], Now() + 60);  // 30 + 10 x 3
  EXPECT_EQ(f.Schedule.NtpHoldTicks, 60 - 1);
  EXPECT_TRUE(checks.empty());
  EXPECT_TRUE(starts.empty());

  // The clock went back below the last full rescheduling: everything is set afresh.
  f.Schedule.ToolClockLast = Now() + 1000;
  f.Schedule.LastTick = Now();
  f.Timer1Timer();
  EXPECT_EQ(f.Schedule.ToolClockLast, Now());
  EXPECT_EQ(f.Schedule.NextCheck, Now() + 600);
  EXPECT_EQ(f.Schedule.ToolNext[2], Now() + 300);
}

TEST_F(SchedulerTest, ToolsRunOncePerIntervalAlsoBelowThreeMinutes) {
  Ttrnmain& f = BuildRunning(
      "[AUTO_1]\r\nRunAutoExe=/bin/true --flag\r\nAutoExeCnt=1\r\n"
      "[AUTO_2]\r\nRunAutoExe=/bin/echo\r\nAutoExeCnt=5\r\n"
      "[AUTO_3]\r\nRunAutoExe=/bin/false\r\nAutoExeCnt=0\r\n");
  RunFor(59);
  EXPECT_TRUE(starts.empty());
  RunFor(2);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, "/bin/true");
  EXPECT_EQ(starts[0].args, std::vector<std::string>{"--flag"});
  EXPECT_EQ(starts[0].dir, "/bin");  // the folder part of the command
  RunFor(58);
  EXPECT_EQ(starts.size(), 1u);  // the 1-minute tool runs once per minute, not on every tick
  RunFor(2);
  EXPECT_EQ(starts.size(), 2u);
  RunFor(181);
  auto count = [&](const char* program) {
    return std::count_if(starts.begin(), starts.end(), [&](const auto& s) { return s.program == program; });
  };
  EXPECT_EQ(count("/bin/true"), 5);
  EXPECT_EQ(count("/bin/echo"), 1);
  EXPECT_EQ(count("/bin/false"), 0);  // interval 0: only by hand
  EXPECT_FALSE(f.Schedule.MenuOpen);
}

TEST_F(SchedulerTest, CommandLineChecks) {
  struct Row {
    const char* mode;
    int result;
    const char* runNewMail;
    bool ends;
    bool quitWhenClosed;
    uint32_t delayMs;
  };
  const Row rows[] = {
      {"-c", 0, "", true, false, 0},
      {"-c", 1, "", true, false, 0},
      {"-cs", 0, "", true, false, 0},
      {"-CS", 1, "", false, false, 0},
      {"-c:30", 0, "", true, false, 30000},
      {"-c:999", 0, "", true, false, 120000},
      {"-cs:x", 1, "", false, false, 0},
      {"-c:5x", 0, "", true, false, 0},  // not a whole number: no delay
      {"-c", 1, "CFG", false, true, 0},  // last: the form is used below
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    checks.clear();
    checkResult = row.result;
    CommandLine().Mode = row.mode;
    WriteIni(std::string("[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nMailCheckCnt=15\r\nRunNewMail=") + row.runNewMail + "\r\n");
    Ttrnmain& f = Build();
    f.Timer1Timer();
    EXPECT_EQ(checks, std::vector<int>{10});
    EXPECT_EQ(f.Closed, row.ends);
    EXPECT_EQ(Called("QuitMessageLoop"), row.ends);
    EXPECT_EQ(f.Tray.QuitWhenWindowsClosed, row.quitWhenClosed);
    const std::vector<uint32_t> expectedSleeps = row.delayMs ? std::vector<uint32_t>{row.delayMs} : std::vector<uint32_t>{};
    EXPECT_EQ(sleeps, expectedSleeps);
    if (!row.ends) {
      EXPECT_EQ(CommandLine().Mode, "");
      EXPECT_FALSE(f.Tray.Busy);
      EXPECT_FALSE(f.Tray.Exclusive);
      EXPECT_EQ(f.Schedule.NextCheck, Now() + 900);
    }
  }
  // After -c with a new-mail action that opened the management screen, the program only waits
  // for that window and then ends.
  Ttrnmain& f = *form;
  View().Windows = {"Ttrnviewer"};
  View().Calls.clear();
  f.Timer1Timer();
  EXPECT_FALSE(Called("TickClock"));
  EXPECT_EQ(View().ExitCode, -1);
  View().Windows.clear();
  f.Timer1Timer();
  EXPECT_EQ(View().ExitCode, 0);
}

TEST_F(SchedulerTest, CommandLineCheckWaitsForTheFirstRunScreen) {
  CommandLine().Mode = "-c";
  Ttrnmain& f = Build();  // a new installation: the first run comes first
  View().Windows = {"Ttrnviewer"};
  f.Timer1Timer();
  EXPECT_TRUE(checks.empty());
  EXPECT_EQ(f.Tray.TipText, "Tarnwick 停止中");
  View().Windows.clear();
  f.Timer1Timer();
  EXPECT_EQ(checks, std::vector<int>{10});
}

TEST_F(SchedulerTest, TipAndIcon) {
  Ttrnmain& f = BuildRunning();
  CheckRunState().TipSummary = " [9:30]";
  f.Timer1Timer();
  EXPECT_EQ(f.Tray.TipText, "2024年5月6日（月） 9:30 [9:30]");
  EXPECT_EQ(View().TrayCalls.back().Tip, f.Tray.TipText);
  const size_t calls = View().TrayCalls.size();
  f.Timer1Timer();
  EXPECT_EQ(View().TrayCalls.size(), calls);

  // New mail blinks between the normal and the paused look; errors take the error pair.
  f.Tray.IconBlink = true;
  f.Timer1Timer();
  EXPECT_EQ(f.Tray.TrayIconState, 2);
  f.Timer1Timer();
  EXPECT_EQ(f.Tray.TrayIconState, 1);
  f.Tray.LastCheckHadErrors = true;
  f.Timer1Timer();
  EXPECT_EQ(f.Tray.TrayIconState, 4);
  f.Tray.IconBlink = false;
  f.Timer1Timer();
  EXPECT_EQ(f.Tray.TrayIconState, 3);
  EXPECT_EQ(View().TrayCalls.back().Icon, 3);
}

TEST_F(SchedulerTest, BarPlacement) {
  Ttrnmain& f = BuildRunning("[MAIL]\r\nCHK_NEW_4=1\r\n[POPUPX]\r\nCHK_03=1\r\n");
  View().WorkArea = TRect{0, 0, 800, 600};
  // Dragged partly off the desktop: pushed back inside.
  View().MoveBar(780, 590);
  f.Timer1Timer();
  EXPECT_EQ(View().Bar.Right, 800);
  EXPECT_EQ(View().Bar.Bottom, 600);
  EXPECT_TRUE(View().BarTopMost);

  // A fixed position takes the bar back there.
  f.MenuItem4Checked = true;
  f.Tray.BarFixedLeft = 100;
  f.Tray.BarFixedTop = 200;
  f.Timer1Timer();
  EXPECT_EQ(View().Bar.Left, 100);
  EXPECT_EQ(View().Bar.Top, 200);

  // Hidden by the user for a while; a countdown of 9999 waits until something sets it to 0.
  View().HideBar();
  f.Schedule.BarCountdown = 3;
  f.Timer1Timer();
  f.Timer1Timer();
  EXPECT_FALSE(View().BarShown);
  f.Timer1Timer();
  f.Timer1Timer();
  EXPECT_TRUE(View().BarShown);
  View().HideBar();
  f.Schedule.BarCountdown = 9999;
  RunFor(5);
  EXPECT_FALSE(View().BarShown);

  // The bar switched off: hidden.
  f.Schedule.BarCountdown = 0;
  RunFor(1);
  Settings().Mail.CHK_NEW[4] = 0;
  f.Timer1Timer();
  EXPECT_FALSE(View().BarShown);
}

TEST_F(SchedulerTest, DailyRestart) {
  Ttrnmain& f = BuildRunning("[DEBUG]\r\nREBOOT_AUTO=4\r\n");
  SetLocal(2024, 5, 6, 4, 30, 0);  // the day of the start: no restart
  f.Timer1Timer();
  EXPECT_TRUE(starts.empty());
  SetLocal(2024, 5, 7, 3, 59, 0);
  f.Timer1Timer();
  EXPECT_TRUE(starts.empty());
  SetLocal(2024, 5, 7, 4, 0, 10);
  f.Timer1Timer();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, tarn::ProgramFile());
  EXPECT_EQ(starts[0].args, std::vector<std::string>{"-reset"});
  EXPECT_EQ(f.Tag, 100);
  EXPECT_TRUE(f.Closed);
  EXPECT_TRUE(Called("QuitMessageLoop"));
  EXPECT_TRUE(Called("HideBar"));
  EXPECT_TRUE(Called("NotifyTrayIcon Delete"));
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{1000, 1000}));
  // A restart under way: every tick returns at once.
  View().Calls.clear();
  f.Timer1Timer();
  EXPECT_TRUE(View().Calls.empty());
}

// Settings that were never read from the file (a form in a test, a reload that did not reach the
// key) restart nothing: hour 0 is a restart hour only when the file says so.
TEST_F(SchedulerTest, NoDailyRestartUnlessTheFileAsksForIt) {
  Ttrnmain& f = BuildRunning("");
  Settings().Debug.REBOOT_AUTO = TSettings{}.Debug.REBOOT_AUTO;
  SetLocal(2024, 5, 7, 0, 30, 0);
  f.Timer1Timer();
  EXPECT_TRUE(starts.empty());
  EXPECT_FALSE(f.Closed);
}

TEST_F(SchedulerTest, DailyRestartThatCannotStartKeepsTheProgramRunning) {
  CommandLine().UsesMutex = false;
  CommandLine().ListArgument = "-l/my lists";
  Ttrnmain& f = BuildRunning("[DEBUG]\r\nREBOOT_AUTO=0\r\n[MAIL]\r\nMailCheckCnt=1\r\n");
  startResult = false;
  SetLocal(2024, 5, 7, 0, 5, 0);  // hour 0 waits past minute 5
  f.Timer1Timer();
  EXPECT_TRUE(starts.empty());
  SetLocal(2024, 5, 7, 0, 6, 0);
  f.Timer1Timer();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, (std::vector<std::string>{"-reset", "-l/my lists"}));
  EXPECT_FALSE(f.Closed);
  EXPECT_EQ(f.Tag, 0);
  EXPECT_TRUE(f.Timer1Enabled);
  ASSERT_EQ(View().Messages.size(), 1u);
  EXPECT_EQ(View().Messages[0].Icon, TMessageIcon::Warning);
  EXPECT_EQ(View().TrayCalls.back().Icon, 1);  // the icon is back
  // Not tried again on every tick; the schedule goes on.
  f.Schedule.NextCheck = 0;
  RunFor(2);
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_FALSE(checks.empty());
}

TEST_F(SchedulerTest, ExplorerRestartRunsItsCommandOnce) {
  Ttrnmain& f = BuildRunning("[MAIL]\r\nRunExpErr=/usr/bin/xmessage back\r\n");
  f.Tray.Busy = true;
  f.TaskbarCreated();
  EXPECT_FALSE(f.Tray.Busy);
  EXPECT_TRUE(Called("NotifyTrayIcon Add"));
  RunFor(8);
  EXPECT_TRUE(starts.empty());
  RunFor(2);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, "/usr/bin/xmessage");
  RunFor(10);
  EXPECT_EQ(starts.size(), 1u);
}

// ---- Clock tick ----

TEST_F(SchedulerTest, HourlyChimePicksItsFileOnce) {
  Ttrnmain& f = BuildRunning("[JIHO]\r\nUSE_JIHO=1\r\n");
  auto chimeAt = [&](int hour, int minute, std::initializer_list<const char*> files) {
    for (const char* name : {"JI00", "JI02", "JI12", "JI14", "JI24"}) tarn::RemoveFile(dir.File(std::string("WAV/") + name + ".wav"));
    for (const char* name : files) WriteFile(dir.File(std::string("WAV/") + name + ".wav"), "RIFF");
    f.Schedule.LastChimeHour = (hour + 23) % 24;
    SetLocal(2024, 5, 6, hour, minute, 0);
    View().Calls.clear();
    f.TickClock();
    for (const std::string& c : View().Calls)
      if (c.rfind("PlaySoundFile ", 0) == 0) return tarn::BaseName(c);
    return std::string();
  };
  EXPECT_EQ(chimeAt(14, 0, {"JI14", "JI02", "JI00"}), "JI14.wav");
  EXPECT_EQ(chimeAt(14, 1, {"JI02", "JI00"}), "JI02.wav");
  EXPECT_EQ(chimeAt(14, 2, {"JI00"}), "JI00.wav");
  EXPECT_EQ(chimeAt(14, 0, {}), "");
  EXPECT_EQ(f.Schedule.LastChimeHour, 14);  // no file at all: the hour counts as done
  EXPECT_EQ(chimeAt(0, 0, {"JI24", "JI12"}), "JI24.wav");
  EXPECT_EQ(chimeAt(0, 0, {"JI12", "JI00"}), "JI12.wav");
  EXPECT_EQ(chimeAt(14, 3, {"JI14"}), "");  // too late in the hour (slept through it)
  EXPECT_EQ(f.Schedule.LastChimeHour, 14);

  // A chime that cannot be played is tried again until the third minute.
  View().SoundResult = false;
  EXPECT_EQ(chimeAt(10, 0, {"JI10"}), "JI10.wav");
  EXPECT_EQ(f.Schedule.LastChimeHour, 9);
  View().Calls.clear();
  f.TickClock();
  EXPECT_TRUE(std::any_of(View().Calls.begin(), View().Calls.end(), [](const std::string& c) { return c.rfind("PlaySound", 0) == 0; }));
  View().SoundResult = true;
  f.TickClock();
  EXPECT_EQ(f.Schedule.LastChimeHour, 10);
  View().Calls.clear();
  f.TickClock();
  EXPECT_FALSE(std::any_of(View().Calls.begin(), View().Calls.end(), [](const std::string& c) { return c.rfind("PlaySound", 0) == 0; }));

  // With the chime off the hour is only noted, so switching it on never chimes a begun hour.
  Settings().Jiho.USE_JIHO = 0;
  SetLocal(2024, 5, 6, 11, 0, 0);
  f.TickClock();
  EXPECT_EQ(f.Schedule.LastChimeHour, 11);
}

}  // namespace
