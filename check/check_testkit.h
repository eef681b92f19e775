// Test kit of the check routines: prepares the shared records for one account the way
// Ttrnmain::RunMailCheck does before it calls a check routine, and repeats the calls the way its
// account loop does (one more call while AccountFinished is 0, a rerun after a failed call that
// rewrote the crash record, the clean-up of CallFiles after a failed call, LOG01 saved after a
// successful one). Tests of CheckAccountMailMode0 and CheckAccountMailMode1 call the routine through
// it without the rest of the run (lock, tray, hand-over to the notification side): with the free
// functions on a form of their own, or in the fixture CheckRoutineTest.
//
// It also holds the account scenario that the end-to-end tests share (two mailboxes on the test
// server, a sender deny list), in memory for the check routine tests and as tarnwk.ini for whole check
// runs, with the program set-up of those runs (ScenarioRunTest).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "check/callend.h"
#include "check/mailtrace.h"
#include "judge/headerstage.h"
#include "judge/outcome.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/presence.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3lib.h"
#include "pop3/pop3trace.h"
#include "settings/mailfields.h"
#include "settings/password.h"
#include "settings/settings.h"
#include "tests/support/dovecot.h"
#include "tests/support/tempdir.h"

namespace checktest {

using TRoutine = std::function<int(Ttrnmain&, int)>;

// Fresh records, the program folders, the engine on this program folder with its trace on, and the
// run's lists loaded from the files (LIST01-07 from the list folder, LOG01, trnnoip.txt). The engine
// keeps what it learnt of the servers earlier in the program (WithoutPipelining), as a new run does.
inline void PrepareRun(Ttrnmain& form) {
  ResetCheckRunState();
  ResetJudgeOutcome();
  ResetMailHeaderFields();
  std::set<std::string> withoutPipelining = std::move(Pop3Engine().WithoutPipelining);
  ResetPop3Engine();
  Pop3Engine().WithoutPipelining = std::move(withoutPipelining);
  Pop3Engine().Paths = form.Paths;
  for (const char* dir : {"HOST", "LOG", "TEMP", "LIST", "PLUS"}) tarn::ForceDirectories(form.Paths.At(dir));
  Pop3SetOption(Pop3OptionTrace, 1);
  SettleUnfinishedCallEnds(form.Paths);
  auto& lists = CheckRunState().LoadedLists;
  for (int n = 1; n <= 7; ++n) tarn::LoadLines(form.Paths.ListFile(n), lists[static_cast<size_t>(n - 1)]);
  tarn::LoadLines(form.Paths.Log01(), lists[kLoadedLog01]);
  tarn::LoadLines(form.Paths.At("trnnoip.txt"), lists[kLoadedNoIp]);
  form.Socket = -1;
}

// The account's turn: crash record read back, engine options of the account, counters cleared.
inline TMailTraceReading PrepareAccount(Ttrnmain& form, int account) {
  TCheckRunState& st = CheckRunState();
  const TAccountSettings& a = Settings().Host[account];
  st.CurrentAccountNumber = account + 1;
  st.AccountResult[static_cast<size_t>(account)] = -1;
  st.CrashRecordPath = MailTracePath(form.Paths, account);
  st.ProblemSize = 0;
  st.ProblemUidl.clear();
  st.ProblemCrashedInTop = st.ProblemCrashedInRetr = 1;
  TMailTraceReading reading = ReadMailTrace(st.CrashRecordPath, TMailTraceReadMode::AccountStart);
  ApplyMailTraceReading(reading);
  st.AccountResult[static_cast<size_t>(account)] = 0;
  Pop3SetOption(Pop3OptionTimeOut, Settings().Debug.TIME_OUT);
  Pop3SetOption(Pop3OptionTopMode, Settings().Debug.BODY_TOP ? 1 : 0);
  Pop3SetOption(Pop3OptionTopPlusOne, a.TOP_PLUS == 1 ? 1 : 0);
  Pop3SetOption(Pop3OptionNoopRecovery, a.LM_CONTINUE == 1 ? 1 : 0);
  st.AccountFinished = 0;
  st.CallCount = 0;
  st.OddUidlMails.clear();
  st.RerunCount = 0;
  return reading;
}

// One call with the driver's duties around it. The files a failed call leaves in CallFiles are
// deleted; after a successful call the run's deletion log is saved.
inline int CallOnce(Ttrnmain& form, int account, const TRoutine& routine) {
  TCheckRunState& st = CheckRunState();
  st.CallFiles.clear();
  const int n = routine(form, account);
  EndCallFiles(n < 0);
  if (n < 0) {
    st.AccountResult[static_cast<size_t>(account)] = 0;
  } else {
    tarn::SaveLines(form.Paths.Log01(), st.LoadedLists[kLoadedLog01]);
    st.AccountResult[static_cast<size_t>(account)] = 1;
  }
  ++st.CallCount;
  return n;
}

// The account loop: the results of every call in order.
inline std::vector<int> RunAccount(Ttrnmain& form, int account, const TRoutine& routine, int maxCalls = 20) {
  TCheckRunState& st = CheckRunState();
  TMailTraceReading first = PrepareAccount(form, account);
  std::string signature = first.FieldsSet ? first.Signature : std::string();
  int64_t recordTime = MailTraceFileTime(st.CrashRecordPath);
  std::vector<int> results;
  while (static_cast<int>(results.size()) < maxCalls) {
    const int64_t t = MailTraceFileTime(st.CrashRecordPath);
    if (t != 0 && t != recordTime) {
      recordTime = t;
      if (st.RerunCount >= 10) break;
      TMailTraceReading r = ReadMailTrace(st.CrashRecordPath, TMailTraceReadMode::Rerun);
      if (r.Signature.empty() || r.Signature == signature) break;
      ApplyMailTraceReading(r);
      signature = r.Signature;
      st.AccountFinished = 0;
      if (Settings().Mail.SESS_CNT == 0 || Settings().Mail.SESS_CNT > 20) Settings().Mail.SESS_CNT = 20;
      ++st.RerunCount;
    }
    if (st.AccountFinished) break;
    const int n = CallOnce(form, account, routine);
    results.push_back(n);
    if (n < 0) {
      const int64_t after = MailTraceFileTime(st.CrashRecordPath);
      if (after == 0 || after == recordTime) break;
    }
    if (form.Tray.CancelRequested || form.Tray.EndRequested) break;
  }
  return results;
}

// A fresh run (PrepareRun) and the account loop around the routine.
inline std::vector<int> RunAccountFresh(Ttrnmain& form, int account, const TRoutine& routine, int maxCalls = 20) {
  PrepareRun(form);
  return RunAccount(form, account, routine, maxCalls);
}

// The engine trace so far (the status lines of the check among the POP3 dialogue).
inline std::string Trace() {
  std::string trace;
  Pop3GetTrace(1, trace, kPop3TraceMax + 1);
  return trace;
}

// A program folder in dir with its folders, a headless main form on it and fresh records, with the
// settings the check tests share: two tries per step, the time-out in seconds, the engine trace on.
inline std::unique_ptr<Ttrnmain> FreshProgramFolder(const tarn::test::TempDir& dir, TAppPaths& paths, int timeOut) {
  paths.SetProgramDir(dir.Path());
  for (const char* d : {"HOST", "LIST", "LOG", "TEMP", "PLUS"}) tarn::CreateDir(dir.File(d));
  auto form = std::make_unique<Ttrnmain>(paths);
  ResetSettings();
  ResetCheckRunState();
  ResetJudgeOutcome();
  ResetMailHeaderFields();
  ResetJudgeBuiltins();
  ResetPop3Engine();
  Pop3Engine().Paths = paths;
  SetJudgeLink(nullptr);
  TSettings& s = Settings();
  s.Debug.RETRY_CNT = 2;
  s.Debug.TIME_OUT = timeOut;
  s.Debug.NMAIL_LOG = 1;
  return form;
}

// A fresh program folder (FreshProgramFolder) with a time-out of a minute.
class CheckRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override { form = FreshProgramFolder(dir, paths, 60); }
  void TearDown() override {
    FreeJudgeHeaderLines();
    ResetPop3Engine();
  }

  // Account slot `index` on 127.0.0.1:port with USER/PASS.
  void SetAccount(int index, int port, const std::string& user = "alice", const std::string& password = "secret") {
    TAccountSettings& a = Settings().Host[index];
    a.POP3HostName = "127.0.0.1";
    a.PORT_NO = port;
    a.POP3UserName = user;
    a.POP3Password = password;
    a.UIDL_FLAG = 0;  // check mode 00
  }

  // A fresh run and the account loop around the routine (at most maxCalls calls): the results in
  // order; `trace` gets the engine trace of all the calls.
  std::vector<int> RunAccount(int index, const TRoutine& routine, int maxCalls = 20) {
    std::vector<int> results = RunAccountFresh(*form, index, routine, maxCalls);
    trace = Trace();
    return results;
  }

  std::string ReadFile(const std::string& path) { return tarn::test::ReadFile(path); }
  std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    tarn::LoadLines(path, lines);
    return lines;
  }
  bool TraceHas(const std::string& text) const { return trace.find(text) != std::string::npos; }

  tarn::test::TempDir dir;
  TAppPaths paths;
  std::unique_ptr<Ttrnmain> form;
  std::string trace;
};

// ---- The account scenario of the end-to-end tests ----
// Two mailboxes on the test server, alice (password s3cret) and bob (b0b). The sender deny list LIST01
// names spam@example.com and is on for From: (MAIL CHK_DEL_2); a 20 s time-out; the individual logs of
// deleted and kept mails are written (DEBUG LOG_HED, LOG_NEW).

inline void AddScenarioUsers(tarn::test::DovecotServer& server) {
  server.AddUser("alice", "s3cret");
  server.AddUser("bob", "b0b");
}

inline void WriteScenarioList(const TAppPaths& paths) { tarn::test::WriteFile(paths.ListFile(1), "spam@example.com\r\n"); }

// The routine tests' deny list: LIST01 names spam@bad.example and is on for From: (MAIL CHK_DEL_2).
inline void DenyBadSender(const TAppPaths& paths) {
  tarn::test::WriteFile(paths.ListFile(1), "spam@bad.example\r\n");
  Settings().Mail.CHK_DEL[2] = 1;
}

// tarnwk.ini of the scenario as the settings dialogs leave it: the two mailboxes are accounts 1 and 2
// on 127.0.0.1:port, each account's section ending with its text of `extra` ("KEY=value\r\n" lines).
inline std::string ScenarioIni(int port, const std::array<std::string, 2>& extra = {}) {
  std::string ini = "[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nMailCheckCnt=15\r\nCHK_DEL_2=1\r\n"
                    "[DEBUG]\r\nTIME_OUT=20\r\nLOG_HED=1\r\nLOG_NEW=1\r\n";
  const std::pair<const char*, const char*> users[] = {{"alice", "s3cret"}, {"bob", "b0b"}};
  for (int i = 0; i < 2; ++i) {
    ini += "[HOST_" + std::to_string(i + 1) + "]\r\nPOP3HostName=127.0.0.1\r\nPOP3UserName=" + users[i].first +
           "\r\nPOP3Password=" + EncodeStoredPassword(users[i].second) + "\r\nPORT_NO=" + std::to_string(port) +
           "\r\n" + extra[static_cast<size_t>(i)];
  }
  return ini;
}

// The scenario's account 1 (alice on 127.0.0.1, its port still to be set) in fresh settings, with two
// tries per step, on a program folder that gets the deny list.
inline void SetScenarioAccount(Ttrnmain& form, const std::string& programDir) {
  ResetSettings();
  form.Paths.SetProgramDir(programDir);
  TAccountSettings& h = Settings().Host[0];
  h.POP3HostName = "127.0.0.1";
  h.POP3UserName = "alice";
  h.POP3Password = "s3cret";
  TSettings& s = Settings();
  s.Debug.RETRY_CNT = 2;
  s.Debug.TIME_OUT = 20;
  s.Debug.LOG_HED = 1;
  s.Debug.LOG_NEW = 1;
  s.Mail.CHK_DEL[2] = 1;
  WriteScenarioList(form.Paths);
}

// Whole check runs of the scenario against Dovecot on a temporary program folder set up as a user's:
// its folders, the deny list, the engine's hidden form holding the check lock, a runtime folder of
// its own for the presence records, and the real waits of a run (retry pauses) cut to 5 ms on the
// real clock. Skipped when Dovecot is not installed; the test
// adds the mails, starts the server and writes tarnwk.ini with WriteScenarioSettings.
class ScenarioRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARN_REQUIRE_DOVECOT();
    ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    tarn::presence::SetRuntimeDirForTests("");
    tarn::ClockHooks hooks;
    hooks.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms < 5 ? ms : 5)); };
    tarn::SetClockHooks(hooks);
    ResetSettings();
    ResetCheckRunState();
    paths_.SetProgramDir(program_.Path());
    for (const char* dir : {"HOST", "LIST", "LOG", "TEMP"}) tarn::ForceDirectories(paths_.At(dir));
    form_.Paths = paths_;
    pop3lib_ = std::make_unique<TPOP3LIB>(paths_);
    form_.POP3LIB = pop3lib_.get();
    AddScenarioUsers(dovecot_);
    WriteScenarioList(paths_);
  }
  void TearDown() override {
    form_.POP3LIB = nullptr;
    pop3lib_.reset();
    tarn::ResetClockHooks();
    ResetSettings();
    ResetCheckRunState();
    ResetPop3Engine();
  }

  // tarnwk.ini of the scenario on the running server, then the full reload.
  void WriteScenarioSettings(const std::array<std::string, 2>& extra = {}) {
    tarn::test::WriteFile(paths_.IniFile(), ScenarioIni(dovecot_.Port(), extra));
    form_.ReadSettings();
  }

  tarn::test::TempDir program_, runtime_;
  TAppPaths paths_;
  Ttrnmain form_{TAppPaths{}};
  std::unique_ptr<TPOP3LIB> pop3lib_;
  tarn::test::DovecotServer dovecot_;
};

}  // namespace checktest
