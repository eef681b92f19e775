// The check run's own steps, with the check routines and the partner requests replaced by scripted
// ones: the lock, the preparation, the account loop with its reruns, and the finish.
#include "check/checkrun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "check/checkhost.h"
#include "check/mailtrace.h"
#include "judge/outcome.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3lib.h"
#include "pop3/pop3trace.h"
#include "settings/settings.h"
#include "tests/support/childproc.h"
#include "tests/support/tempdir.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

// The moment every run of these tests finishes: 2024/01/05 09:30:00 (TZ is UTC in the tests).
constexpr int64_t kFinishTime = 1704447000;
constexpr uint64_t kNowMs = 5000000;  // seconds since system start: 5000

// One call of a scripted routine as the run made it.
struct Call {
  int Mode;
  int Account;
  int CallCount;
};

class CheckRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    tarn::presence::SetRuntimeDirForTests("");
    tarn::ClockHooks hooks;
    hooks.nowMs = [] { return kNowMs; };
    hooks.sleepMs = [](uint32_t) {};
    hooks.wallClock = [] { return kFinishTime; };
    tarn::SetClockHooks(hooks);

    ResetSettings();
    ResetCheckRunState();
    ResetJudgeOutcome();
    HeadlessCheckRunView() = THeadlessCheckRunView();
    paths.SetProgramDir(dir.Path());
    for (const char* folder : {"HOST", "LIST", "LOG", "PLUS"}) tarn::ForceDirectories(paths.At(folder));
    form.Paths = paths;
    pop3lib = std::make_unique<TPOP3LIB>(paths);
    form.POP3LIB = pop3lib.get();

    TSettings& s = Settings();
    s.Mail.MailCheckCnt = 15;
    s.Debug.TIME_OUT = 60;
    s.Debug.POPH_X = s.Debug.POPH_Y = s.Debug.DSKC_X = s.Debug.DSKC_Y = -999999;
    for (int i = 0; i < 10; ++i) s.Host[i].UIDL_FLAG = -1;

    TCheckRoutines routines;
    routines.Mode0 = [this](Ttrnmain& f, int i) { return Run(0, f, i); };
    routines.Mode1 = [this](Ttrnmain& f, int i) { return Run(1, f, i); };
    routines.PartnerDelete = [this](Ttrnmain&, int i) {
      partnerCalls.push_back(i);
      return 0;
    };
    SetCheckRoutines(routines);
  }
  void TearDown() override {
    ResetCheckRoutines();
    tarn::SetFileFaultHook(nullptr);
    tarn::ResetClockHooks();
    form.POP3LIB = nullptr;
    pop3lib.reset();
    tarn::presence::SetRuntimeDirForTests("");
    ResetSettings();
    ResetCheckRunState();
  }

  // Account slot i with a host, a user and a password, due on every run.
  void AddAccount(int i, const std::string& host = "pop.example.jp") {
    TAccountSettings& a = Settings().Host[i];
    a.POP3HostName = host;
    a.POP3UserName = "user";
    a.POP3Password = "secret";
    a.CHK_CNT = 1;
  }

  int Run(int mode, Ttrnmain& f, int i) {
    calls.push_back({mode, i, CheckRunState().CallCount});
    if (behaviour) return behaviour(f, i);
    CheckRunState().AccountFinished = 1;
    return 0;
  }

  std::vector<int> CalledAccounts() const {
    std::vector<int> out;
    for (const Call& c : calls) out.push_back(c.Account);
    return out;
  }

  // A seen-mail list write, as a routine that got through its session makes it.
  void WriteSeenList(int i, const std::string& id) {
    ASSERT_TRUE(tarn::SaveLines(paths.HostLog(i), {" 1234 2024/01/05 09:00:00,\tfrom,\tsubject", id}));
  }
  // A crash record naming a mail, as a routine leaves it when a call stops on that mail.
  void WriteCrashRecord(int i, const std::string& uidl, const char* headerMark) {
    std::vector<std::string> lines = MailTraceResetLines("", "pop.example.jp");
    lines[kTraceStamp] = ">>>> 2024/01/05 09:29:00";
    lines[kTraceSize] = "SIZE     : 2048";
    lines[kTraceUidl] = "UIDL     : " + uidl;
    lines[kTraceHeader] = std::string("header   :") + headerMark;
    ASSERT_TRUE(tarn::SaveLines(MailTracePath(paths, i), lines));
  }

  TempDir dir, runtime;
  TAppPaths paths;
  Ttrnmain form{TAppPaths{}};
  std::unique_ptr<TPOP3LIB> pop3lib;
  std::vector<Call> calls;
  std::vector<int> partnerCalls;
  std::function<int(Ttrnmain&, int)> behaviour;
};

// ---- Lock ----

TEST_F(CheckRunTest, LockHeldElsewhereReturnsOneAndTouchesNothing) {
  AddAccount(0);
  // The lock held by another tarnwk process, and the foreign mail program's marker.
  for (int holder : {0, 1}) {
    SCOPED_TRACE(holder);
    std::unique_ptr<tarn::test::PresenceHelper> other;
    std::unique_ptr<tarn::presence::WindowRecord> smtp;
    if (holder == 0) {
      other = std::make_unique<tarn::test::PresenceHelper>(std::vector<std::string>{"hold-lock"});
      ASSERT_TRUE(other->Ready());
    } else {
      smtp = std::make_unique<tarn::presence::WindowRecord>("TFsmtp", "SMTPLIB_RUN");
    }
    form.Tray.TipText = "tip";
    form.Schedule.NextCheck = 99999;
    EXPECT_EQ(form.RunMailCheck(10), 1);
    EXPECT_EQ(form.Schedule.NextCheck, 15u + 10u);
    EXPECT_EQ(form.Tray.TipText, "tip");
    EXPECT_FALSE(form.Tray.Busy);
    EXPECT_TRUE(form.HeadlessView()->Calls.empty());
    EXPECT_TRUE(HeadlessCheckRunView().Calls.empty());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(partnerCalls.empty());
    EXPECT_FALSE(tarn::DirectoryExists(paths.At("TEMP")));
    EXPECT_EQ(pop3lib->Caption(), "POP3LIB");
  }
}

TEST_F(CheckRunTest, CaptionShowsTheRunAndIsReleasedAfterIt) {
  AddAccount(0);
  std::string captionDuringCall;
  bool otherFoundRun = false;
  behaviour = [&](Ttrnmain& f, int) {
    captionDuringCall = pop3lib->Caption();
    otherFoundRun = tarn::presence::FindWindow("", "POP3LIB_RUN");
    EXPECT_TRUE(f.Tray.Busy && f.Tray.CheckRunning && f.Tray.Exclusive);
    EXPECT_EQ(f.Tray.TipText, "メールチェックを実行中");
    CheckRunState().AccountFinished = 1;
    return 0;
  };
  EXPECT_EQ(form.RunMailCheck(-1), 0);
  EXPECT_EQ(captionDuringCall, "POP3LIB_RUN");
  EXPECT_TRUE(otherFoundRun);
  EXPECT_EQ(pop3lib->Caption(), "POP3LIB");
  EXPECT_FALSE(form.Tray.Busy || form.Tray.CheckRunning || form.Tray.Exclusive);
  EXPECT_FALSE(tarn::presence::CheckRunningAnywhere());
  // A second run starts at once.
  EXPECT_EQ(form.RunMailCheck(-1), 0);
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(CheckRunTest, RoutinesReachTheFormThroughTheRunsHostOnlyWhileItRuns) {
  AddAccount(0);
  behaviour = [&](Ttrnmain&, int) {
    CheckHost().TickClock();
    CheckRunState().AccountFinished = 1;
    return 0;
  };
  const auto ticks = [&] {
    const auto& c = form.HeadlessView()->Calls;
    return std::count(c.begin(), c.end(), "TickClock");
  };
  EXPECT_EQ(form.RunMailCheck(-1), 0);
  EXPECT_EQ(ticks(), 1);
  CheckHost().TickClock();  // no run: the form is not told
  EXPECT_EQ(ticks(), 1);
}

// ---- Preparation ----

TEST_F(CheckRunTest, UnreadableFileStopsTheRunWithTheIoStatus) {
  AddAccount(0);
  AddAccount(1);
  for (int n = 1; n <= 7; ++n) WriteFile(paths.ListFile(n), "entry\r\n\r\n\r\n");
  const std::string log01 = "Return-Path: a\r\nDate: b\r\nFrom: c\r\nReply-To: d\r\nTo: e\r\nSubject: f\r\nHostName: g\r\nkey\r\n";
  WriteFile(paths.Log01(), log01);
  WriteFile(paths.At("trnnoip.txt"), "/^from mx\\./\r\n");
  WriteFile(paths.At("PLUS\\PLUS.CFG"), std::string(1000, '\1'));

  for (const std::string& unreadable : {paths.ListFile(3), paths.ListFile(5), paths.Log01(),
                                        paths.At("trnnoip.txt"), paths.At("PLUS\\PLUS.CFG")}) {
    SCOPED_TRACE(unreadable);
    calls.clear();
    partnerCalls.clear();
    const std::string before = ReadFile(unreadable);
    tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "read" && path == unreadable; });
    EXPECT_EQ(form.RunMailCheck(10), 0);
    tarn::SetFileFaultHook(nullptr);

    EXPECT_TRUE(calls.empty());          // no account was checked
    EXPECT_TRUE(partnerCalls.empty());   // and no connection made for the partner's requests
    EXPECT_EQ(ReadFile(unreadable), before);
    EXPECT_EQ(ReadFile(paths.Log01()), log01);
    const TCheckRunState& st = CheckRunState();
    EXPECT_EQ(st.AccountResult[0], -1);
    EXPECT_EQ(st.TipSummary, " [9:30 err:I/O]");
    EXPECT_EQ(st.DatedSummary, "  [ 2024/01/05 09:30 error:I/O ]");
    EXPECT_TRUE(form.Tray.LastCheckHadErrors);
    EXPECT_EQ(form.Tray.TrayIconState, 3);
    EXPECT_EQ(pop3lib->Caption(), "POP3LIB");
  }
}

TEST_F(CheckRunTest, ListsAndSwitchesAreLoadedForTheRoutines) {
  AddAccount(0);
  WriteFile(paths.ListFile(1), "\r\n  \r\nspam@example.com\r\n");
  WriteFile(paths.ListFile(5), "friend@example.jp\r\n");
  WriteFile(paths.At("trnnoip.txt"), "/^from mx\\./\r\n");
  WriteFile(paths.At("PLUS\\PLUS.CFG"), std::string("\0\1\0\1\0\1\0\1\0\0", 10));
  TCheckRunState seen;
  behaviour = [&](Ttrnmain&, int) {
    seen = CheckRunState();
    CheckRunState().AccountFinished = 1;
    return 0;
  };
  form.RunMailCheck(10);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(seen.LoadedLists[kLoadedList01], std::vector<std::string>{"spam@example.com"});  // tidied first
  EXPECT_EQ(seen.LoadedLists[kLoadedList05], std::vector<std::string>{"friend@example.jp"});
  EXPECT_EQ(seen.LoadedLists[kLoadedNoIp], std::vector<std::string>{"/^from mx\\./"});
  EXPECT_TRUE(seen.LoadedLists[kLoadedLog01].empty());
  EXPECT_EQ(seen.TemplateSwitches[0], 0);
  EXPECT_EQ(seen.TemplateSwitches[9], 0);
  EXPECT_EQ(seen.TemplateSwitches[10], 1);
  EXPECT_EQ(seen.TemplateSwitches[999], 1);
  EXPECT_EQ(ReadFile(paths.ListFile(1)), "spam@example.com\r\n");
  // Freed after the run.
  EXPECT_TRUE(CheckRunState().LoadedLists[kLoadedList01].empty());
}

// ---- Due accounts and check modes ----

TEST_F(CheckRunTest, DueAccountsFollowTheRunKindMultipliersAndPauses) {
  struct Case {
    const char* name;
    int which;
    uint32_t runCounter;
    std::vector<int> expected;
    uint32_t counterAfter;
  };
  const Case cases[] = {
      {"automatic, counter 0", -1, 0, {0, 4}, 1},         // 1 (CHK_CNT 3) due, 2 paused, 3 CHK_CNT 0
      {"automatic, counter 1", -1, 1, {0}, 2},
      {"automatic, counter 3", -1, 3, {0, 4}, 4},
      {"all accounts", 10, 7, {0, 3, 4, 5}, 1},           // paused and CHK_CNT 0 too; counter reset
      {"one account", 5, 7, {5}, 7},                      // only slot 5, counter left alone
      {"a disabled one", 6, 7, {}, 7},                    // "=" switches the account off
      {"automatic, wrap", -1, 698377679, {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    for (int i = 0; i < 10; ++i) Settings().Host[i].UIDL_FLAG = -1;
    AddAccount(0);
    AddAccount(3);
    Settings().Host[3].CHK_CNT = 0;
    AddAccount(4);
    Settings().Host[4].CHK_CNT = 3;
    AddAccount(5);
    form.AccountPauseChecked[5] = true;
    AddAccount(6, "=pop.example.jp");
    AddAccount(7, "pop.example.jp");
    Settings().Host[7].POP3Password.clear();
    AddAccount(8, "＝pop.example.jp");  // a full-width "=" does not switch it off
    Settings().Host[8].CHK_CNT = 1000;
    calls.clear();
    CheckRunState().RunCounter = c.runCounter;
    form.RunMailCheck(c.which);
    std::vector<int> expected = c.expected;
    if (c.which == 10 || (c.which == -1 && c.runCounter % 1000 == 0)) expected.push_back(8);
    EXPECT_EQ(CalledAccounts(), expected);
    EXPECT_EQ(CheckRunState().RunCounter, c.counterAfter);
    // The multipliers are the configured ones again.
    EXPECT_EQ(Settings().Host[3].CHK_CNT, 0);
    EXPECT_EQ(Settings().Host[4].CHK_CNT, 3);
    EXPECT_EQ(Settings().Host[0].CHK_CNT, 1);
    for (int i = 0; i < 10; ++i) {
      const bool called = std::find(expected.begin(), expected.end(), i) != expected.end();
      EXPECT_EQ(CheckRunState().AccountResult[i], called ? 1 : -1) << i;
    }
  }
  form.AccountPauseChecked[5] = false;
  EXPECT_FALSE(tarn::FileExists(paths.IniFile()));  // the overrides are never written
}

TEST_F(CheckRunTest, CheckModeFollowsCountRndUidlNonAndUidlFlag) {
  struct Case {
    int countRnd, uidlNon, uidlFlag, mode;
  };
  const Case cases[] = {{1, 0, -1, 1}, {1, 1, 0, 1}, {0, 1, 1, 0}, {0, 0, 1, 1},
                        {0, 0, 0, 0},  {0, 0, -1, 0}, {2, 0, 1, 1}, {0, 2, 1, 1}};
  for (const Case& c : cases) {
    TAccountSettings a;
    a.COUNT_RND = c.countRnd;
    a.UIDL_NON = c.uidlNon;
    a.UIDL_FLAG = c.uidlFlag;
    EXPECT_EQ(ChooseCheckMode(a), c.mode) << c.countRnd << c.uidlNon << c.uidlFlag;
  }
  AddAccount(0);
  Settings().Host[0].COUNT_RND = 1;
  AddAccount(1);
  form.RunMailCheck(10);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Mode, 1);
  EXPECT_EQ(calls[1].Mode, 0);
}

TEST_F(CheckRunTest, UidlFlagIsLearntFromTheSeenMailList) {
  struct Case {
    std::vector<std::string> lines;
    int flag;
  };
  const Case cases[] = {
      {{"s", "1A2B3C4D-5E6F7A8B: Fri, 5 Jan 2024 09:30:00 +0900"}, 0},
      {{"s", "1A2B3C4D-5E6F7A8B"}, -1},
      {{"s", "UID123-456"}, 1},
      {{"s", "1a2b3c4d-5e6f7a8b"}, 1},  // lower-case digits are no checksum of ours
      {{"s", ""}, -1},
      {{"s"}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(UidlFlagFromSeenList(c.lines), c.flag) << c.lines.back();

  // Learnt before the first call and written at once, so that the routine is chosen by it.
  AddAccount(0);
  WriteSeenList(0, "UID123-456");
  AddAccount(1);
  Settings().Host[1].UIDL_NON = 1;
  WriteSeenList(1, "UID123-456");
  form.RunMailCheck(10);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Mode, 1);
  EXPECT_EQ(Settings().Host[0].UIDL_FLAG, 1);
  EXPECT_EQ(SettingsIni(paths).ReadString("HOST_1", "UIDL_FLAG"), "1");
  EXPECT_EQ(Settings().Host[1].UIDL_FLAG, -1);  // an account without UIDL never learns it
  EXPECT_EQ(SettingsIni(paths).ReadString("HOST_2", "UIDL_FLAG", "absent"), "absent");
}

// ---- The call loop ----

TEST_F(CheckRunTest, SessionLimitedAccountIsCalledUntilFinished) {
  AddAccount(2);
  behaviour = [&](Ttrnmain&, int i) {
    // Each call handles a chunk, writes the seen-mail list and asks for more until the third.
    WriteSeenList(i, "uid" + std::to_string(calls.size()));
    CheckRunState().AccountFinished = calls.size() == 3 ? 1 : 0;
    return 2;
  };
  EXPECT_EQ(form.RunMailCheck(-1), 1);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].CallCount, 0);
  EXPECT_EQ(calls[2].CallCount, 2);
  EXPECT_EQ(CheckRunState().AccountResult[2], 1);
}

TEST_F(CheckRunTest, CallWithoutProgressEndsTheAccount) {
  // The routine succeeds and asks for another call, but its seen-mail list could not be written:
  // another call would judge, log and notify the same mails again.
  AddAccount(0);
  behaviour = [&](Ttrnmain&, int) {
    CheckRunState().AccountFinished = 0;
    return 3;
  };
  EXPECT_EQ(form.RunMailCheck(-1), 1);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(CheckRunState().AccountResult[0], 1);

  // Deleting mails is progress even when the kept list stays as it was.
  calls.clear();
  behaviour = [&](Ttrnmain&, int) {
    CheckRunState().LoadedLists[kLoadedLog01].push_back("record " + std::to_string(calls.size()));
    CheckRunState().AccountFinished = calls.size() == 2 ? 1 : 0;
    return 0;
  };
  EXPECT_EQ(form.RunMailCheck(-1), 0);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(ReadFile(paths.Log01()), "record 1\r\nrecord 2\r\n");
}

TEST_F(CheckRunTest, CallsOfOneAccountAreBounded) {
  AddAccount(0);
  AddAccount(1);
  behaviour = [&](Ttrnmain&, int i) {
    if (i == 1) {
      CheckRunState().AccountFinished = 1;
      return 0;
    }
    WriteSeenList(i, "uid" + std::to_string(calls.size()));  // progress, but never finished
    CheckRunState().AccountFinished = 0;
    return 0;
  };
  form.RunMailCheck(10);
  ASSERT_EQ(calls.size(), static_cast<size_t>(kMaxCallsPerAccount) + 1);
  EXPECT_EQ(calls.back().Account, 1);  // the next account still gets its turn
}

TEST_F(CheckRunTest, ChangedCrashRecordsRerunUpToTheCap) {
  AddAccount(0);
  Settings().Mail.SESS_CNT = 0;
  int serial = 0;
  behaviour = [&](Ttrnmain&, int i) {
    // Every call stops on another mail and leaves its crash record.
    WriteCrashRecord(i, "mail" + std::to_string(++serial), " NG (TOP)");
    return -1;
  };
  EXPECT_EQ(form.RunMailCheck(10), 0);
  EXPECT_EQ(calls.size(), 1u + kMaxCrashReruns);
  EXPECT_EQ(CheckRunState().RerunCount, kMaxCrashReruns);
  EXPECT_EQ(Settings().Mail.SESS_CNT, 20);
  EXPECT_EQ(CheckRunState().AccountResult[0], 0);
  EXPECT_EQ(CheckRunState().ProblemUidl, "mail10");
  EXPECT_EQ(Settings().Host[0].UIDL_FLAG, 1);  // the records named UIDLs

  // The same mail stopping the call at the same step again: no rerun.
  calls.clear();
  serial = 0;
  behaviour = [&](Ttrnmain&, int i) {
    WriteCrashRecord(i, "same", " NG (RETR)");
    return -1;
  };
  form.RunMailCheck(10);
  EXPECT_EQ(calls.size(), 2u);  // the first call's record differs from none; the second is equal
}

TEST_F(CheckRunTest, CrashRecordFromAnEarlierRunIsReadBeforeTheFirstCall) {
  AddAccount(0);
  Settings().Mail.SESS_CNT = 50;
  WriteCrashRecord(0, "problem-uidl", " OK");
  std::vector<std::string> lines;
  tarn::LoadLines(MailTracePath(paths, 0), lines);
  lines[kTraceBody1] = "body-1   : NG (TOP)";
  tarn::SaveLines(MailTracePath(paths, 0), lines);
  WriteCrashRecord(1, "x", " NG (TOP)");  // another account's record stays for that account
  std::vector<std::string> cut = lines;
  cut.pop_back();
  AddAccount(2);
  tarn::SaveLines(MailTracePath(paths, 2), cut);  // nine lines: no use to anyone

  TCheckRunState seen;
  behaviour = [&](Ttrnmain&, int i) {
    if (i == 0) seen = CheckRunState();
    CheckRunState().AccountFinished = 1;
    return -1;  // the server is unreachable: the unchanged record gives no rerun
  };
  form.RunMailCheck(10);
  EXPECT_EQ(CalledAccounts(), (std::vector<int>{0, 2}));
  EXPECT_EQ(seen.ProblemUidl, "problem-uidl");
  EXPECT_EQ(seen.ProblemSize, 2048);
  EXPECT_EQ(seen.ProblemCrashedInTop, 1);
  EXPECT_EQ(seen.ProblemCrashedInRetr, 0);
  EXPECT_EQ(seen.CrashRecordPath, MailTracePath(paths, 0));
  EXPECT_EQ(Settings().Mail.SESS_CNT, 50);
  EXPECT_TRUE(tarn::FileExists(MailTracePath(paths, 0)));
  EXPECT_TRUE(tarn::FileExists(MailTracePath(paths, 1)));
  EXPECT_FALSE(tarn::FileExists(MailTracePath(paths, 2)));
  EXPECT_EQ(Settings().Host[0].UIDL_FLAG, 1);
}

TEST_F(CheckRunTest, FailedCallLosesItsFilesAndKeepsTheDeletionLog) {
  AddAccount(0);
  const std::string log01 = "old record\r\n";
  WriteFile(paths.Log01(), log01);
  const std::string written = paths.At("LOG\\202401\\05093000.TXT");
  const std::string unrelated = paths.At("LOG\\202401\\05092000.TXT");
  WriteFile(unrelated, "earlier log");
  behaviour = [&](Ttrnmain&, int) {
    WriteFile(written, "log of this call");
    CheckRunState().CallFiles = {written, paths.At("LOG\\888888\\never-written.TXT")};
    CheckRunState().LoadedLists[kLoadedLog01].insert(CheckRunState().LoadedLists[kLoadedLog01].begin(), "new record");
    return -1;
  };
  EXPECT_EQ(form.RunMailCheck(-1), 0);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_FALSE(tarn::FileExists(written));
  EXPECT_TRUE(tarn::FileExists(unrelated));
  EXPECT_EQ(ReadFile(paths.Log01()), log01);
  EXPECT_EQ(CheckRunState().AccountStatusText[0], "  [ 2024/01/05 09:30 error ]");
  EXPECT_EQ(CheckRunState().TipSummary, " [9:30 err:1]");

  // A routine that breaks off with an exception is a failed call too, and the run still ends.
  calls.clear();
  behaviour = [&](Ttrnmain&, int) -> int {
    WriteFile(written, "log of this call");
    CheckRunState().CallFiles = {written};
    throw std::runtime_error("broken mail");
  };
  EXPECT_EQ(form.RunMailCheck(-1), 0);
  EXPECT_FALSE(tarn::FileExists(written));
  EXPECT_EQ(CheckRunState().AccountResult[0], 0);
  EXPECT_EQ(pop3lib->Caption(), "POP3LIB");
  EXPECT_FALSE(form.Tray.Exclusive);
}

TEST_F(CheckRunTest, SuccessfulCallSavesTheDeletionLog) {
  AddAccount(0);
  WriteFile(paths.Log01(), "old record\r\n");
  behaviour = [&](Ttrnmain&, int) {
    auto& log = CheckRunState().LoadedLists[kLoadedLog01];
    log.insert(log.begin(), "new record");
    CheckRunState().AccountFinished = 1;
    return 0;
  };
  form.RunMailCheck(-1);
  EXPECT_EQ(ReadFile(paths.Log01()), "new record\r\nold record\r\n");
}

TEST_F(CheckRunTest, CancelEndsTheRunAfterTheCallInHand) {
  AddAccount(0);
  AddAccount(1);
  behaviour = [&](Ttrnmain& f, int) {
    f.Tray.CancelRequested = true;  // the user double-clicked the tray icon during the call
    CheckRunState().AccountFinished = 0;
    WriteSeenList(0, "uid" + std::to_string(calls.size()));
    return 0;
  };
  form.RunMailCheck(10);
  EXPECT_EQ(CalledAccounts(), std::vector<int>{0});
  EXPECT_EQ(CheckRunState().AccountResult[1], -1);
  // The next run starts without the old request.
  behaviour = nullptr;
  calls.clear();
  form.RunMailCheck(10);
  EXPECT_EQ(CalledAccounts(), (std::vector<int>{0, 1}));
}

TEST_F(CheckRunTest, TraceFilesWithNmailLog) {
  AddAccount(2);
  Settings().Debug.NMAIL_LOG = 1;
  std::string debug99DuringCall;
  behaviour = [&](Ttrnmain&, int) {
    debug99DuringCall = ReadFile(paths.At("LOG\\DEBUG\\DEBUG99.TXT"));
    EXPECT_EQ(Pop3Engine().TraceEnabled, 1);
    Pop3Trace("+OK ready\r\n");
    CheckRunState().AccountFinished = 1;
    return 0;
  };
  form.RunMailCheck(10);
  const std::string warning = "※以下の情報を掲示板に投稿する場合、パスワード等の個人情報は伏せて下さい。";
  EXPECT_EQ(debug99DuringCall.substr(0, warning.size() + 4), warning + "\r\n\r\n");
  EXPECT_NE(debug99DuringCall.find("(2024/01/05 09:30:00 -> No.3 強制終了 Recorded by v2.31)\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile(paths.At("LOG\\DEBUG\\DEBUG03.TXT")),
            warning + "\r\n\r\n(2024/01/05 09:30:00 -> 2024/01/05 09:30:00 = 0s)\r\n+OK ready\r\n\r\n(Recorded by v2.31)\r\n");
  EXPECT_FALSE(tarn::FileExists(paths.At("LOG\\DEBUG\\DEBUG99.TXT")));
  EXPECT_EQ(Pop3Engine().TraceEnabled, 0);

  // Without NMAIL_LOG no trace file is written.
  Settings().Debug.NMAIL_LOG = 0;
  behaviour = nullptr;
  tarn::RemoveFile(paths.At("LOG\\DEBUG\\DEBUG03.TXT"));
  form.RunMailCheck(10);
  EXPECT_FALSE(tarn::FileExists(paths.At("LOG\\DEBUG\\DEBUG03.TXT")));
}

// ---- Finish ----

TEST_F(CheckRunTest, StatusTextsAndSummaries) {
  struct Case {
    const char* name;
    std::map<int, int> results;  // account -> routine result (accounts not listed are not set up)
    const char* tip;
    const char* dated;
    int icon;
  };
  const Case cases[] = {
      {"1 and 2 succeed, 3 fails", {{0, 0}, {1, 0}, {2, -1}}, " [9:30 err:3]",
       "  [ 2024/01/05 09:30 success:12 error:3 ]", 3},
      {"the tenth fails alone", {{9, -1}}, " [9:30 err:a]", "  [ 2024/01/05 09:30 error:a ]", 3},
      {"none due", {}, " [9:30]", "  [ 2024/01/05 09:30 ]", 1},
      {"all succeed", {{0, 0}, {9, 0}}, " [9:30]", "  [ 2024/01/05 09:30 success:1a ]", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    ResetCheckRunState();
    for (const auto& [account, result] : c.results) AddAccount(account);
    behaviour = [&](Ttrnmain&, int i) {
      CheckRunState().AccountFinished = 1;
      return c.results.at(i);
    };
    EXPECT_EQ(form.RunMailCheck(10), 0);
    const TCheckRunState& st = CheckRunState();
    EXPECT_EQ(st.TipSummary, c.tip);
    EXPECT_EQ(st.DatedSummary, c.dated);
    EXPECT_EQ(form.Tray.TrayIconState, c.icon);
    for (const auto& [account, result] : c.results)
      EXPECT_EQ(st.AccountStatusText[account],
                result < 0 ? "  [ 2024/01/05 09:30 error ]" : "  [ 2024/01/05 09:30 success ]");
  }

  // An account that failed earlier and was not checked now keeps the error look.
  ResetSettings();
  AddAccount(0);
  form.Tray.LastCheckHadErrors = true;
  CheckRunState().AccountStatusText[4] = "  [ 2024/01/04 09:30 error ]";
  behaviour = nullptr;
  form.RunMailCheck(0);
  EXPECT_EQ(CheckRunState().AccountStatusText[4], "  [ 2024/01/04 09:30 error ]");
  EXPECT_TRUE(form.Tray.LastCheckHadErrors);
  EXPECT_EQ(form.Tray.TrayIconState, 3);
  EXPECT_EQ(HeadlessCheckRunView().CountItem, "《 通知メールの記録は 0 件です 》  [ 2024/01/05 09:30 success:1 ]");
}

TEST_F(CheckRunTest, NewMailIsHandedOverToTheBarMenuPopUpAndAlert) {
  AddAccount(0);
  Settings().Mail.CHK_NEW[4] = 1;
  Settings().Mail.CHK_NEW[7] = 1;
  Settings().Mail.POPUP_SEC = 30;
  form.Bar.CHK[1] = 1;
  WriteFile(paths.Log03(), "old notifications\r\n");
  THeadlessMainView& view = *form.HeadlessView();
  view.Bar = TRect{100, -500, 260, -476};  // hidden above the screen
  form.Tray.BarLastLeft = 1000;
  form.Tray.BarLastTop = 990;
  form.Tray.BarNewMailTotal = 2;
  HeadlessCheckRunView().CountItem = "《 通知メールの記録は 5 件です 》  [ 2024/01/04 09:30 ]";
  behaviour = [&](Ttrnmain&, int) {
    WriteFile(paths.Log99(), "Date: 2024/01/05 09:29:00\r\n");
    CheckRunState().NewMailFlag[0] = 1;
    CheckRunState().AccountFinished = 1;
    return 3;
  };
  EXPECT_EQ(form.RunMailCheck(-1), 1);

  EXPECT_EQ(ReadFile(paths.Log03()), "Date: 2024/01/05 09:29:00\r\n");
  EXPECT_FALSE(tarn::FileExists(paths.Log99()));
  EXPECT_EQ(CheckRunState().NewMailFlag[0], 1);  // left for the alert
  EXPECT_EQ(form.Tray.BarNewMailTotal, 5);
  EXPECT_EQ(form.Tray.BarCountState, 2);          // blinking starts on the next tick
  EXPECT_EQ(form.Schedule.BarCountdown, 0);
  EXPECT_EQ(form.Schedule.NextCheck, 15u * 60u + 5000u);
  // The bar comes back where it was, kept inside the work area (1280 x 1024).
  EXPECT_TRUE(view.BarShown);
  EXPECT_TRUE(view.BarTopMost);
  EXPECT_EQ(view.Bar.Left, 1000);
  EXPECT_EQ(view.Bar.Top, 990);

  std::vector<std::string> order;
  for (const std::string& call : view.Calls)
    if (call.rfind("Build", 0) == 0 || call == "SetupMailSound" || call == "AlertNewMail" || call == "RenderBar")
      order.push_back(call);
  // The mail-log records are read when the menu is (BuildTrayMenusLater).
  EXPECT_EQ(order, (std::vector<std::string>{"BuildAccountMenus", "SetupMailSound", "RenderBar",
                                             "BuildNotifiedMailMenu preview", "AlertNewMail"}));

  THeadlessCheckRunView& popUp = HeadlessCheckRunView();
  EXPECT_EQ(popUp.CountItem, "《 通知メールの記録は 5 件です 》  [ 2024/01/05 09:30 success:1 ]");
  EXPECT_EQ(popUp.PopUp.Label11Caption, "0 message(s).  [ 2024/01/05 09:30 success:1 ]");
  EXPECT_TRUE(popUp.PopUp.Shown);
  EXPECT_EQ(popUp.PopUpTimerMs, 30000);
  EXPECT_EQ(popUp.LastShow.Left, (1280 - 240) / 2);
  EXPECT_EQ(popUp.LastShow.Top, (1024 - 120) / 2);
  EXPECT_EQ(popUp.LastShow.ClientHeight, 8 + 16 + 8);
  EXPECT_EQ(popUp.LastShow.Caption, popUp.PopUp.Label11Caption);
  EXPECT_FALSE(popUp.ButtonBusy);
  EXPECT_TRUE(popUp.BarMenuAttached);
  EXPECT_EQ(pop3lib->Caption(), "POP3LIB");
}

// A view that notes what the check lock looked like when the alert ran.
class AlertWatchView : public THeadlessMainView {
 public:
  explicit AlertWatchView(TPOP3LIB*& lib) : lib_(lib) {}
  void AlertNewMail() override {
    THeadlessMainView::AlertNewMail();
    CaptionAtAlert = lib_ ? lib_->Caption() : "";
    LockFreeAtAlert = !tarn::presence::CheckRunningAnywhere();
  }
  std::string CaptionAtAlert;
  bool LockFreeAtAlert = false;

 private:
  TPOP3LIB*& lib_;
};

TEST_F(CheckRunTest, AlertRunsAfterTheLockIsGivenBack) {
  // Its programs may open the manual deletion window, which refuses to work while a check runs.
  AddAccount(0);
  behaviour = [&](Ttrnmain&, int) {
    CheckRunState().AccountFinished = 1;
    return 1;
  };
  TPOP3LIB* lib = pop3lib.get();
  AlertWatchView view(lib);
  Ttrnmain watched(paths, &view);
  watched.POP3LIB = lib;
  EXPECT_EQ(watched.RunMailCheck(-1), 1);
  EXPECT_EQ(view.CaptionAtAlert, "POP3LIB");
  EXPECT_TRUE(view.LockFreeAtAlert);
  watched.POP3LIB = nullptr;
}

TEST_F(CheckRunTest, PopUpPlacement) {
  struct Case {
    int pophX, pophY, dskcX, dskcY, left, top;
  };
  const Case cases[] = {
      {100, -999999, 50, 50, 100, -999999},  // the pair is taken together once either is set
      {-999999, -999999, 301, 200, 301 - 120, 200 - 60},
      {-999999, -999999, -999999, -999999, 520, 452},
  };
  AddAccount(0);
  Settings().Mail.CHK_NEW[7] = 1;
  for (const Case& c : cases) {
    Settings().Debug.POPH_X = c.pophX;
    Settings().Debug.POPH_Y = c.pophY;
    Settings().Debug.DSKC_X = c.dskcX;
    Settings().Debug.DSKC_Y = c.dskcY;
    HeadlessCheckRunView().PopUp.Shown = true;  // still up from the last run: hidden first
    behaviour = [&](Ttrnmain&, int) {
      CheckRunState().AccountFinished = 1;
      return 1;
    };
    HeadlessCheckRunView().Calls.clear();
    EXPECT_EQ(form.RunMailCheck(-1), 1);
    EXPECT_EQ(HeadlessCheckRunView().LastShow.Left, c.left);
    EXPECT_EQ(HeadlessCheckRunView().LastShow.Top, c.top);
    EXPECT_NE(std::find(HeadlessCheckRunView().Calls.begin(), HeadlessCheckRunView().Calls.end(), "HidePopUp"),
              HeadlessCheckRunView().Calls.end());
  }
  // No pop-up and no bar without CHK_NEW_7 and CHK_NEW_4; the alert still runs.
  Settings().Mail.CHK_NEW[7] = 0;
  HeadlessCheckRunView().Calls.clear();
  form.HeadlessView()->Calls.clear();
  EXPECT_EQ(form.RunMailCheck(-1), 1);
  for (const std::string& call : HeadlessCheckRunView().Calls) EXPECT_EQ(call.find("PopUp "), std::string::npos);
  const auto& mainCalls = form.HeadlessView()->Calls;
  EXPECT_EQ(std::count(mainCalls.begin(), mainCalls.end(), "RenderBar"), 0);
  EXPECT_EQ(std::count(mainCalls.begin(), mainCalls.end(), "AlertNewMail"), 1);
}

TEST_F(CheckRunTest, RunStartShowsTheBusyLook) {
  AddAccount(0);
  form.ColorDialog1 = 0x000000;      // black bar
  form.FontDialog1.Color = 0xFFFF00;  // aqua text: brighter, so the button takes it
  form.Tray.LastCheckHadErrors = true;
  form.Tray.CancelRequested = true;
  form.HeadlessView()->Label1Shown = false;
  int iconDuringCall = 0;
  behaviour = [&](Ttrnmain& f, int) {
    iconDuringCall = f.Tray.TrayIconState;
    EXPECT_FALSE(f.Tray.CancelRequested);
    EXPECT_TRUE(f.CheckMailButtonDown);
    CheckRunState().AccountFinished = 1;
    return 0;
  };
  form.RunMailCheck(-1);
  EXPECT_EQ(iconDuringCall, 4);
  EXPECT_TRUE(form.HeadlessView()->Label1Shown);
  const auto& calls2 = HeadlessCheckRunView().Calls;
  ASSERT_GE(calls2.size(), 2u);
  EXPECT_EQ(calls2[0], "SetCheckButtonBusy 1 FFFF00");
  EXPECT_EQ(calls2[1], "SetBarMenuAttached 0");
  EXPECT_FALSE(form.CheckMailButtonDown);
  // The busy tip went out with the busy callback message.
  bool busyTip = false;
  for (const TTrayIconData& d : form.HeadlessView()->TrayCalls)
    if (d.Tip == "メールチェックを実行中" && d.CallbackMessage == kTrayCallbackBusy && d.Icon == 4) busyTip = true;
  EXPECT_TRUE(busyTip);
}

}  // namespace
