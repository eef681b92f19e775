// Test kit of the check routine tests: a program folder, a headless main form, an account on a test
// server, and the preparation that the check run makes before each call of a check routine (lists
// and the deletion log loaded, crash record read, engine options set), with a small driver loop
// that calls the routine again while the account is not finished, as the check run does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "check/checkstate.h"
#include "check/mailtrace.h"
#include "judge/headerstage.h"
#include "judge/outcome.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3trace.h"
#include "settings/mailfields.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/core/trnmain.h"

namespace checktest {

class CheckRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.SetProgramDir(dir.Path());
    for (const char* d : {"HOST", "LIST", "LOG", "TEMP", "PLUS"}) tarn::CreateDir(dir.File(d));
    form = std::make_unique<Ttrnmain>(paths);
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
    s.Debug.TIME_OUT = 60;
    s.Debug.NMAIL_LOG = 1;
  }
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

  // What the check run does before each call of a routine for the account.
  void PrepareCall(int index) {
    TCheckRunState& st = CheckRunState();
    for (int n = 1; n <= 7; ++n) {
      st.LoadedLists[kLoadedList01 + n - 1].clear();
      tarn::LoadLines(paths.ListFile(n), st.LoadedLists[kLoadedList01 + n - 1]);
    }
    if (st.CallCount == 0) {
      st.LoadedLists[kLoadedLog01].clear();
      tarn::LoadLines(paths.Log01(), st.LoadedLists[kLoadedLog01]);
    }
    st.CurrentAccountNumber = index + 1;
    st.CallFiles.clear();
    st.CrashRecordPath = MailTracePath(paths, index);
    st.ProblemUidl.clear();
    st.ProblemDate.clear();
    st.ProblemFrom.clear();
    st.ProblemSubject.clear();
    st.ProblemCrashedInTop = st.ProblemCrashedInRetr = 1;
    ApplyMailTraceReading(ReadMailTrace(st.CrashRecordPath,
                                        st.CallCount == 0 ? TMailTraceReadMode::AccountStart : TMailTraceReadMode::Rerun));
    const TSettings& s = Settings();
    Pop3SetOption(Pop3OptionTimeOut, s.Debug.TIME_OUT);
    Pop3SetOption(Pop3OptionTrace, s.Debug.NMAIL_LOG);
    Pop3SetOption(Pop3OptionTopMode, s.Debug.BODY_TOP);
    Pop3SetOption(Pop3OptionTopPlusOne, s.Host[index].TOP_PLUS ? 1 : 0);
    Pop3SetOption(Pop3OptionNoopRecovery, s.Host[index].LM_CONTINUE ? 1 : 0);
  }

  // The account loop of the check run around a routine: calls it until the account is finished
  // (at most maxCalls times); after a failed call its files are deleted. The deletion log is saved
  // after every call. Returns the results in order; `trace` gets the engine trace of all calls.
  template <typename Routine>
  std::vector<int> RunAccount(int index, Routine routine, int maxCalls = 10) {
    TCheckRunState& st = CheckRunState();
    std::vector<int> results;
    st.CallCount = 0;
    st.AccountFinished = 0;
    Pop3ClearTrace();
    while (static_cast<int>(results.size()) < maxCalls) {
      PrepareCall(index);
      const int r = routine(*form, index);
      results.push_back(r);
      if (r < 0)
        for (const std::string& f : st.CallFiles) tarn::RemoveFile(f);
      tarn::SaveLines(paths.Log01(), st.LoadedLists[kLoadedLog01]);
      ++st.CallCount;
      if (r < 0 || st.AccountFinished) break;
    }
    trace = Pop3Engine().TraceBuffer;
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

}  // namespace checktest
