// Test kit of the check routines: prepares the shared records for one account the way
// Ttrnmain::RunMailCheck does before it calls a check routine, and repeats the calls the way its
// account loop does (one more call while AccountFinished is 0, a rerun after a failed call that
// rewrote the crash record, the clean-up of CallFiles after a failed call, LOG01 saved after a
// successful one). Tests of CheckAccountMailMode0 and CheckAccountMailMode1 call the routine through
// it without the rest of the run (lock, tray, hand-over to the notification side).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "check/checkstate.h"
#include "check/mailtrace.h"
#include "judge/outcome.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3trace.h"
#include "settings/mailfields.h"
#include "settings/settings.h"
#include "tray/core/trnmain.h"

namespace checktest {

using TRoutine = std::function<int(Ttrnmain&, int)>;

// Fresh records, the program folders, the engine on this program folder with its trace on, and the
// run's lists loaded from the files (LIST01-07 from the list folder, LOG01, trnnoip.txt).
inline void PrepareRun(Ttrnmain& form) {
  ResetCheckRunState();
  ResetJudgeOutcome();
  ResetMailHeaderFields();
  ResetPop3Engine();
  Pop3Engine().Paths = form.Paths;
  for (const char* dir : {"HOST", "LOG", "TEMP", "LIST", "PLUS"}) tarn::ForceDirectories(form.Paths.At(dir));
  Pop3SetOption(Pop3OptionTrace, 1);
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
  st.RerunCount = 0;
  return reading;
}

// One call with the driver's duties around it. The files a failed call leaves in CallFiles are
// deleted; after a successful call the run's deletion log is saved.
inline int CallOnce(Ttrnmain& form, int account, const TRoutine& routine) {
  TCheckRunState& st = CheckRunState();
  st.CallFiles.clear();
  const int n = routine(form, account);
  if (n < 0) {
    for (const std::string& path : st.CallFiles) tarn::RemoveFile(path);
    st.AccountResult[static_cast<size_t>(account)] = 0;
  } else {
    tarn::SaveLines(form.Paths.Log01(), st.LoadedLists[kLoadedLog01]);
    st.AccountResult[static_cast<size_t>(account)] = 1;
  }
  st.CallFiles.clear();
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
    if (form.Tray.CancelRequested) break;
  }
  return results;
}

// The engine trace so far (the status lines of the check among the POP3 dialogue).
inline std::string Trace() {
  std::string trace;
  Pop3GetTrace(1, trace, kPop3TraceMax + 1);
  return trace;
}

}  // namespace checktest
