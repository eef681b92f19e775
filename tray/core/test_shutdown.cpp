// Tray callbacks, suspend and resume, the close handler, the quit question, the quick end, the
// destruction and the restart.
#include <algorithm>

#include "pop3/pop3engine.h"
#include "pop3/pop3lib.h"
#include "tray/core/spine_fixture.h"

namespace {

class ShutdownTest : public tarn::test::SpineTest {};

TEST_F(ShutdownTest, BusyIconOnlyTakesTheCancelDoubleClick) {
  Ttrnmain& f = BuildRunning();
  TPOP3LIB pop3lib(paths);
  f.POP3LIB = &pop3lib;
  f.Tray.Busy = true;
  f.Tray.LastCheckHadErrors = true;
  f.TrayIconMessage(TTrayMouse::LeftUp);
  EXPECT_FALSE(f.Tray.LastCheckHadErrors);
  EXPECT_FALSE(Called("ClearNewMailAlert"));
  EXPECT_TRUE(f.Timer1Enabled);

  f.TrayIconBusyMessage(TTrayMouse::LeftDoubleClick);
  EXPECT_FALSE(f.Tray.CancelRequested);  // no check holds the lock
  ASSERT_TRUE(pop3lib.TakeCheckLock());
  f.TrayIconBusyMessage(TTrayMouse::LeftUp);
  EXPECT_FALSE(f.Tray.CancelRequested);
  f.TrayIconBusyMessage(TTrayMouse::LeftDoubleClick);
  EXPECT_TRUE(f.Tray.CancelRequested);
  f.SetTrayIconFrame(3);
  EXPECT_EQ(View().TrayCalls.back().Frame, 26);  // the cancelled look
  pop3lib.ReleaseCheckLock();
  f.POP3LIB = nullptr;
}

TEST_F(ShutdownTest, IdleClicksAcknowledgeAndStartTheirActions) {
  Ttrnmain& f = BuildRunning("[MAIL]\r\nRunDbClick=chk\r\nRunManualCheck=/usr/bin/after check\r\n");
  f.Schedule.BarCountdown = 9999;
  f.TrayIconMessage(TTrayMouse::LeftUp);
  EXPECT_TRUE(Called("ClearNewMailAlert"));
  EXPECT_EQ(f.Schedule.BarCountdown, 0);
  EXPECT_TRUE(Called("BringToFront"));

  f.TrayIconMessage(TTrayMouse::LeftDoubleClick);  // the "chk" action: all accounts by hand
  EXPECT_EQ(checks, std::vector<int>{10});
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, "/usr/bin/after");  // RunManualCheck after every manual check

  // A middle click while the check button is down (a check runs) does nothing more.
  f.CheckMailButtonDown = true;
  f.TrayIconMessage(TTrayMouse::MiddleUp);
  EXPECT_EQ(checks.size(), 1u);
  f.CheckMailButtonDown = false;
  f.TrayIconMessage(TTrayMouse::MiddleUp);
  EXPECT_EQ(checks, (std::vector<int>{10, 10}));
  EXPECT_FALSE(f.Tray.Busy);
  EXPECT_TRUE(f.Timer1Enabled);

  // During a restart the old instance answers nothing.
  f.Tag = 100;
  f.Timer1Enabled = false;
  f.TrayIconMessage(TTrayMouse::MiddleUp);
  EXPECT_EQ(checks.size(), 2u);
  EXPECT_FALSE(f.Timer1Enabled);
}

TEST_F(ShutdownTest, EveryWakeUpIsHandledOnce) {
  Ttrnmain& f = BuildRunning("[MAIL]\r\nMailStartUp=45\r\n");
  for (int sleep = 0; sleep < 3; ++sleep) {
    SCOPED_TRACE(sleep);
    f.Schedule.NextCheck = Now();
    f.PowerSuspend();
    EXPECT_FALSE(f.Timer1Enabled);
    EXPECT_TRUE(f.Tray.Suspended);
    EXPECT_TRUE(f.Tray.EngineRestartDue);
    Advance(3600);
    f.PowerResume();
    EXPECT_TRUE(f.Timer1Enabled);
    EXPECT_FALSE(f.Tray.Suspended);
    EXPECT_EQ(f.Schedule.NextCheck, Now() + 45);
    EXPECT_EQ(f.Schedule.ToolNext[9], Now() + 130);
    // Further notices of the same wake-up change nothing.
    f.Timer1Enabled = false;
    f.PowerResume();
    EXPECT_FALSE(f.Timer1Enabled);
    f.Timer1Enabled = true;
  }
  EXPECT_TRUE(starts.empty());
}

TEST_F(ShutdownTest, ResumeRestartsWithResetOnAndStaysWhenThatFails) {
  Ttrnmain& f = BuildRunning("[DEBUG]\r\nRESET_ON=1\r\n");
  startResult = false;
  f.PowerSuspend();
  f.PowerResume();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_FALSE(f.Closed);
  EXPECT_TRUE(f.Timer1Enabled);
  EXPECT_FALSE(f.Tray.Suspended);
  EXPECT_EQ(View().Messages.size(), 1u);

  startResult = true;
  f.PowerSuspend();
  f.PowerResume();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].args, std::vector<std::string>{"-reset"});
  EXPECT_TRUE(f.Closed);
  EXPECT_EQ(f.Tag, 100);
}

TEST_F(ShutdownTest, CloseRequestsAndTheQuitQuestion) {
  Ttrnmain& f = BuildRunning();
  // From outside, with the manual deletion window open: only that window closes.
  View().Windows = {"Ttrndelete"};
  f.Close();
  EXPECT_TRUE(Called("CloseWindow Ttrndelete"));
  EXPECT_FALSE(f.Closed);
  EXPECT_TRUE(f.Timer1Enabled);
  // The second request ends the program without a question.
  f.Close();
  EXPECT_TRUE(f.Closed);
  EXPECT_TRUE(View().Messages.empty());
  EXPECT_EQ(View().ExitCode, 0);

  // The quit item: the question, cancelled, answered with quit, answered with restart.
  struct Row {
    int answer;
    bool closed;
    size_t starts;
  };
  for (const Row& row : {Row{kMrCancel, false, 0}, Row{kMrYes, true, 0}, Row{kMrNo, true, 1}}) {
    SCOPED_TRACE(row.answer);
    starts.clear();
    Ttrnmain& g = BuildRunning();
    View().MessageAnswers = {row.answer};
    g.N1Click();
    ASSERT_EQ(View().Messages.size(), 1u);
    const TMessageBoxRequest& box = View().Messages[0];
    EXPECT_EQ(box.Text, "Tarnwick の終了方法を選択して下さい。");
    EXPECT_EQ(box.Buttons, TMessageButtons::YesNoCancel);
    EXPECT_EQ(box.YesCaption, "終了(&X)");
    EXPECT_EQ(box.NoCaption, "再起動(&R)");
    EXPECT_EQ(g.Closed, row.closed);
    EXPECT_EQ(starts.size(), row.starts);
    if (!row.closed) {
      EXPECT_TRUE(g.Timer1Enabled);
      EXPECT_FALSE(g.Tray.Busy);
      EXPECT_EQ(g.Tag, 0);
    }
  }
  EXPECT_EQ(form->Tag, 100);  // the restart: the destruction leaves the icon to the new instance

  // With SKIP_END_MES the quit item ends without asking.
  Ttrnmain& h = BuildRunning("[OTHER]\r\nSKIP_END_MES=1\r\n");
  h.N1Click();
  EXPECT_TRUE(h.Closed);
  EXPECT_TRUE(View().Messages.empty());
}

TEST_F(ShutdownTest, CancelledQuitGivesBackTheIconOfTheProgramsState) {
  struct Row {
    bool paused, errors;
    int icon;
  };
  for (const Row& row : {Row{false, false, 1}, Row{false, true, 3}, Row{true, false, 2}, Row{true, true, 4}}) {
    SCOPED_TRACE(testing::Message() << "paused " << row.paused << " errors " << row.errors);
    // Checks can be paused only with an account to check.
    Ttrnmain& f = BuildRunning(row.paused ? "[MAIL]\r\nMailCheckPause=1\r\n[HOST_1]\r\nPOP3HostName=pop.example\r\n"
                                            "POP3UserName=u\r\nPOP3Password=2166\r\n"
                                          : "");
    ASSERT_EQ(f.N3Checked, row.paused);
    f.Tray.LastCheckHadErrors = row.errors;
    View().MessageAnswers = {kMrCancel};
    f.N1Click();
    ASSERT_FALSE(f.Closed);
    EXPECT_EQ(f.Tray.TrayIconState, row.icon);
    EXPECT_EQ(View().TrayCalls.back().Icon, row.icon);
    f.Timer1Timer();  // the tick leaves it so
    EXPECT_EQ(View().TrayCalls.back().Icon, row.icon);
  }
}

TEST_F(ShutdownTest, EndRequestClosesWithoutAQuestionOnceNoCheckRuns) {
  // Idle, with the manual deletion window open: the window is closed and the close goes on.
  Ttrnmain& f = BuildRunning("[MAIL]\r\nRunManualCheck=/usr/bin/after check\r\n");
  View().Windows = {"Ttrndelete"};
  f.RequestEnd();
  EXPECT_TRUE(Pop3EndRequested());  // the engine's waits give up soon
  EXPECT_TRUE(Called("CloseWindow Ttrndelete"));
  EXPECT_TRUE(f.Closed);
  EXPECT_TRUE(View().Messages.empty());
  EXPECT_EQ(View().ExitCode, 0);

  // During a manual check the form stays until the check is over, then closes; what would follow
  // the check (RunManualCheck) does not run.
  Pop3WithdrawEndRequest();
  Ttrnmain& g = BuildRunning("[MAIL]\r\nRunManualCheck=/usr/bin/after check\r\n");
  SetMailCheckForTests([](Ttrnmain& form, int) {
    form.Tray.CheckRunning = true;
    form.RequestEnd();  // the signal came while the check waited for the server
    EXPECT_TRUE(Pop3EndRequested());
    EXPECT_FALSE(form.Closed);
    form.Tray.CheckRunning = false;
    return 0;
  });
  g.NC0Click(10);
  EXPECT_TRUE(g.Closed);
  EXPECT_TRUE(starts.empty());
}

TEST_F(ShutdownTest, RestartFromTheQuestionThatCannotStartCancelsTheClose) {
  Ttrnmain& f = BuildRunning();
  startResult = false;
  View().MessageAnswers = {kMrNo};
  f.N1Click();
  EXPECT_FALSE(f.Closed);
  EXPECT_EQ(f.Tag, 0);
  EXPECT_TRUE(f.Timer1Enabled);
  ASSERT_EQ(View().Messages.size(), 2u);  // the question, then the failure
  EXPECT_EQ(View().Messages[1].Text, "Tarnwick を再起動できませんでした。\n引き続き現在のプログラムで動作します。");
  EXPECT_EQ(View().TrayCalls.back().Icon, 1);
}

// The bar's place is kept only where the user put it (a drag, a fixed place, or a place stored
// before) and where the whole bar can be seen.
TEST_F(ShutdownTest, DestructionStoresTheBarOnlyWhereTheUserPutItInView) {
  struct Row {
    const char* what;
    const char* popup;  // [POPUP] lines
    bool fixed, dragged;
    TRect bar;
    const char *posX, *posY;
  };
  const char* stored = "POS_X=7\r\nPOS_Y=8\r\n";
  const Row rows[] = {
      {"a stored place, moved", stored, false, false, {100, 200, 260, 224}, "100", "200"},
      {"partly off the desktop", stored, false, false, {1200, 200, 1360, 224}, "7", "8"},
      {"a fixed place", stored, true, false, {100, 200, 260, 224}, "7", "8"},
      // A run that ended before the tray icon docked: its corner would hold the bar over the icon.
      {"where the program put it", "", false, false, {1120, 1000, 1280, 1024}, "<absent>", "<absent>"},
      {"dragged by the user", "", false, true, {100, 200, 260, 224}, "100", "200"},
  };
  for (const Row& row : rows) {
    Ttrnmain& f = BuildRunning(std::string("[MAIL]\r\nCHK_NEW_4=1\r\n[POPUP]\r\n") + row.popup +
                               "[Tarnwick]\r\nCFG_Version=1\r\nDEL_Version=1\r\n");
    f.MenuItem4Checked = row.fixed;
    if (row.dragged) f.BarDragStarted();
    View().Bar = row.bar;
    f.FormDestroy();
    EXPECT_EQ(IniValue("POPUP", "POS_X"), row.posX) << row.what;
    EXPECT_EQ(IniValue("POPUP", "POS_Y"), row.posY) << row.what;
    EXPECT_EQ(IniValue("POPUP", "CHK_02"), row.fixed ? "1" : "0") << row.what;
    EXPECT_EQ(IniValue("Tarnwick", "CFG_Version"), "<absent>") << row.what;
    EXPECT_EQ(IniValue("Tarnwick", "DEL_Version"), "<absent>") << row.what;
    EXPECT_TRUE(Called("NotifyTrayIcon Delete")) << row.what;
  }
}

TEST_F(ShutdownTest, QuickEndReleasesWhatItHolds) {
  tarn::presence::NamedMutex mutex("TRN2EXE");
  ASSERT_TRUE(mutex.TryLock());
  Ttrnmain& f = BuildRunning();
  f.Mutex = &mutex;
  f.Shutdown(false);
  EXPECT_FALSE(mutex.Held());
  EXPECT_EQ(View().ExitCode, 0);
  EXPECT_TRUE(f.Closed);
  // The destruction does not remove the icon a second time.
  View().Calls.clear();
  f.FormDestroy();
  EXPECT_FALSE(Called("NotifyTrayIcon Delete"));
}

}  // namespace
