/*
 * Carries out the per-mail and per-session steps that the two check routines share, working mostly
 * through global state: the judge outcome, the header fields, the check run state, the POP3 engine
 * state and the settings. The fetch helpers fill a TCheckMail's texts and flags, and the log steps
 * either reuse what is held or fetch the whole mail first. The session-wide TOP state lives in
 * g_topMissing: StartTopCheck sets it after login, TopRefusedNow can switch it on once, and
 * TRetrWithoutTop and the fetches read it. QuitSession saves the deletion log before QUIT goes
 * out; WriteSessionRecords then writes the kept mails' records and the new seen-mail list.
 */
#include "check/checkmail.h"

#include <algorithm>
#include <cstdint>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "check/callend.h"
#include "check/errorreport.h"
#include "check/indivlog.h"
#include "check/logtext.h"
#include "check/mailtrace.h"
#include "check/notifylog.h"
#include "check/partner.h"
#include "check/statuscode.h"
#include "check/statusgrid.h"
#include "judge/headerstage.h"
#include "judge/outcome.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "pop3/headerutil.h"
#include "pop3/mime.h"
#include "pop3/pop3engine.h"
#include "settings/mailfields.h"
#include "settings/settings.h"

namespace {

// Cuts to at most max bytes before OneLine blanks the line breaks, so the stored and the compared
// forms of an overlong identifier come out equal.
std::string CutId(std::string_view id, size_t max) { return tarn::OneLine(id.substr(0, std::min(id.size(), max))); }

// Wraps a string as an engine output buffer whose capacity is the mail's BufferSize, cast from
// long long to size_t.
Pop3Buffer Buf(std::string& text, long long size) { return Pop3Buffer(text, static_cast<size_t>(size)); }

// Any value other than -1 counts as multipart for the individual logs, while FillMailRow marks the
// grid only for the value 0.
bool IsMultipart() { return MailHeaderFields().MultipartIndicator != -1; }

TIndividualLogInfo BaseInfo(int accountIndex, const TCheckMail& mail, std::string reason) {
  // An index outside 0..9 falls back to account 0, so the lookup stays inside Host.
  const TAccountSettings& acc = Settings().Host[accountIndex < 0 || accountIndex > 9 ? 0 : accountIndex];
  TIndividualLogInfo info;
  info.Reason = std::move(reason);
  info.AccountLabel = tarn::AccountLabel(acc.POP3Display, acc.POP3HostName);
  info.Multipart = IsMultipart();
  info.SizeText = mail.SizeText;
  info.AttachmentNames = mail.AttachmentNames;
  info.Identifier = mail.Identifier();
  return info;
}

// Marks the crash record's body-2 line OK and saves the record; both log steps call it once the
// whole-mail texts are held.
void MarkBody2Ok() {
  SetMailTraceMark(kTraceBody2, kTraceOk);
  TouchMailTrace();
}

}  // namespace

std::string CutMailUidl(std::string_view uidl) { return CutId(uidl, kMailUidlMax); }
std::string CutPseudoUidl(std::string_view pseudoUidl) { return CutId(pseudoUidl, kPseudoUidlMax); }

// Checks positions 0-7 and 9-16 for upper-case hex and position 8 for '-'. For example,
// "0123ABCD-89ABCDEF" passes, and so does that text followed by anything else; "0123abcd-89ABCDEF"
// fails on the lower-case digits, and a 16-byte string fails on its size.
bool StartsWithPseudoUidlChecksums(std::string_view id) {
  if (id.size() < 17 || id[8] != '-') return false;
  for (size_t i = 0; i < 17; ++i) {
    const char c = id[i];
    if (i != 8 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Examples: size 1000 gives 6100, which is below the minimum, so 65536; size 40000 gives 84100;
// size 1,100,000,000 gives 2,200,004,100, which passes INT32_MAX, so 65536. A negative size also
// ends up at the minimum.
long long MailBufferSize(long long size) {
  const long long n = 2 * size + 4100;
  if (n > INT32_MAX || n < kMailBufferMin) return kMailBufferMin;
  return n;
}

void KeepOutOfCallFiles(const std::string& path, TCallEnd& callEnd) {
  // An empty path means no file was written for the mail, so nothing is listed.
  if (path.empty()) return;
  CheckRunState().FilesFinalAtQuit.push_back(path);
  callEnd.NameFileFinalAtQuit(path);
}

void KeepDeletedMailOutOfCallFiles(long number, const TStatusGridRow& row, const std::string& logPath,
                                   const std::vector<std::string>& record, TCallEnd& callEnd, bool byHeader,
                                   const std::optional<TBeside>& beside) {
  // The log path joins FilesFinalAtQuit only when a log exists, but the deletion record is named
  // to callEnd either way.
  if (!logPath.empty()) CheckRunState().FilesFinalAtQuit.push_back(logPath);
  // The row is identified by its UIDL column when it has one, else by its PseudoUidl; the date and
  // PseudoUidl are passed only when byHeader is set.
  const bool byUidl = !row[kColUidl].empty();
  callEnd.NameDeletedMail(number, byUidl, byUidl ? row[kColUidl] : row[kColPseudoUidl], logPath, record,
                          byHeader ? row[kColDate] : std::string(), byHeader ? row[kColPseudoUidl] : std::string(),
                          beside);
}

std::string EngineStampOf(const std::string& header) {
  std::string stamp;
  GetHeaderValueStr(stamp, header, kEngineStampName);
  return stamp;
}

bool EngineStampUnreliable(const std::string& stamp) {
  // An empty stamp also covers a header that has no stamp line at all, since EngineStampOf returns
  // "" then.
  return stamp.empty() || stamp.find("(error)") != std::string::npos;
}

void KeepAsUnreliable() {
  SetKeepReason("新着理由 ： 受信データの信頼性が低いのでチェック中止");
  // Only KeepFlag is set here; DeleteFlag is left alone, and the log and mark steps read KeepFlag.
  JudgeOutcome().KeepFlag = 1;
}

void NameMailInTrace(const std::string& fromLog, const std::string& subjectLog, bool stopAfterMail) {
  SetMailTraceValue(kTraceDate, MailHeaderFields().DateText);
  SetMailTraceValue(kTraceFrom, fromLog);
  SetMailTraceValue(kTraceSubject, subjectLog);
  // With stopAfterMail and a crash in RETR recorded, the header line keeps its earlier mark; only
  // the date, From and Subject are updated.
  if (!stopAfterMail)
    SetMailTraceMark(kTraceHeader, kTraceOk);
  else if (!CheckRunState().ProblemCrashedInRetr)
    SetMailTraceMark(kTraceHeader, kTraceOkRetr);
  TouchMailTrace();
}

std::string ReadAddressFields(const std::string& header) {
  TMailHeaderFields& f = MailHeaderFields();
  GetHeaderValueStr(f.ReturnPath, header, "Return-Path:");
  GetHeaderValueStr(f.ReplyTo, header, "Reply-To:");
  GetHeaderValueStr(f.To, header, "To:");
  GetHeaderValueStr(f.Cc, header, "Cc:");
  // All four fields stay in MailHeaderFields for FillMailRow and the judging; only To is returned,
  // truncated for the logs.
  return TruncateForLog(f.To);
}

TMailMark VerdictMark(const TAccountSettings& account) {
  const TJudgeOutcome& o = JudgeOutcome();
  TMailMarkInputs in;
  in.NoNotify = o.NoNotify;
  in.DeleteFlag = o.DeleteFlag;
  in.KeepFlag = o.KeepFlag;
  in.HtmlFlag = o.HtmlFlag;
  // The two NOMES settings come from the global mail settings, while NOTICE_OFF is taken per
  // account.
  in.HtmlNoMes = Settings().Mail.HTML_NOMES;
  in.AcNoMes = Settings().Mail.AC_NOMES;
  in.NoticeOff = account.NOTICE_OFF;
  return DecideMailMark(in);
}

void FillMailRow(TStringGrid& grid, int row, const TCheckMail& mail, const std::string& fromLog,
                 const std::string& toLog, const std::string& subjectLog, const TAccountSettings& account) {
  const TMailHeaderFields& f = MailHeaderFields();
  TStatusGridValues v;
  v.MessageNumber = mail.MailNo;
  v.ReturnPath = f.ReturnPath;
  v.DateText = f.DateText;
  v.FromForLog = fromLog;
  v.ReplyTo = f.ReplyTo;
  v.ToForLog = toLog;
  v.SubjectForLog = subjectLog;
  v.AccountLabel = tarn::AccountLabel(account.POP3Display, account.POP3HostName);
  // Only an indicator of exactly 0 shows multipart in the grid.
  v.Multipart = f.MultipartIndicator == 0;
  v.SizeText = mail.SizeText;
  // A call that identifies mails by PseudoUidl leaves the grid's UIDL column empty, which
  // KeepDeletedMailOutOfCallFiles later tests to pick the identifier.
  v.Uidl = mail.UsesUidl ? mail.Uidl : std::string();
  v.PseudoUidl = mail.PseudoUidl;
  v.BufferSize = mail.BufferSize;
  FillStatusGridRow(grid, row, v);
}

std::string StartPartnerExchange(const TAccountSettings& account) {
  const bool on = tarn::PartnerExchangeOn(account.MBOX_PATH);
  // The option is written both ways on each call, so an exchange left on by an earlier account
  // does not carry over.
  Pop3SetOption(Pop3OptionSaveRawFile, on ? 1 : 0);
  return on ? tarn::PartnerFolder(account.MBOX_PATH) : std::string();
}

bool SkippedBeforeConnecting(Ttrnmain& form, int accountIndex) {
  const TAccountSettings& acc = Settings().Host[accountIndex];
  int code = -1;
  // The first empty field wins: host before user before password, giving codes 0, 1 or 2. The
  // cancel request is tested only when all three are present.
  if (acc.POP3HostName.empty()) code = 0;
  else if (acc.POP3UserName.empty()) code = 1;
  else if (acc.POP3Password.empty()) code = 2;
  if (code >= 0) {
    tarn::TraceCheckStatus(tarn::SuccessCodeLine(code));
  } else if (form.Tray.CancelRequested) {
    tarn::TraceCheckStatus(tarn::CancelledLine());
  } else {
    return false;
  }
  // Both skip cases reset the crash record before the routine returns; the false path leaves it
  // untouched.
  StartMailTrace(accountIndex);
  return true;
}

void EndWithEmptyMailbox(Ttrnmain& form, int accountIndex) {
  CheckRunState().AccountFinished = 1;
  tarn::TraceCheckStatus(tarn::SuccessCodeLine(3));
  // QUIT goes out only on an open socket, but the socket is marked closed in every case.
  if (form.Socket >= 0) Pop3Quit(form.Socket);
  form.Socket = -1;
  if (!Settings().Tarnwick.SYS_MODE) WriteEmptySeenMailList(form.Paths.HostLog(accountIndex));
  StartMailTrace(accountIndex);
  tarn::Yield();
}

int UidlWithTries(Ttrnmain& form, int mailNo, std::string& uidl) {
  int result = Pop3Failure;
  RetryPop3Step(form, Settings().Debug.RETRY_CNT, kHeaderTry, [&](int) {
    // The buffer capacity is one byte more than kMailUidlMax, room for the longest identifier and
    // its terminator.
    result = Pop3UidlOne(form.Socket, mailNo, uidl, kMailUidlMax + 1);
    // A session out of step takes no further UIDL n: another try would only wait.
    return result == Pop3Success || result == Pop3TimedOut || SessionOutOfStep() ? TTryOutcome::Done
                                                                                  : TTryOutcome::Failed;
  });
  return result;
}

int DeleteWithTries(Ttrnmain& form, int mailNo) {
  int result = Pop3Failure;
  RetryPop3Step(form, Settings().Debug.RETRY_CNT, kDeleteTry, [&](int) {
    result = Pop3Delete(form.Socket, mailNo);
    // DeleteTryOutcome decides which results are tried again; result keeps the last try's value
    // for the caller.
    return DeleteTryOutcome(result);
  });
  return result;
}

int OpenCheckSession(Ttrnmain& form, const TAccountSettings& account, int& count) {
  const TLoginResult r =
      ConnectAndLogin(form, LoginPlanFor(account, Settings().Debug.RETRY_CNT, kConnectTry, kLoginTry), form.Socket);
  count = r.Count;
  // 15 means no connection was made; 16 means a connection was made but no open session followed,
  // and form.Socket stays set so the failure exit can still send QUIT.
  if (!r.Connected) return 15;
  return r.Open() ? 0 : 16;
}

int PreliminaryLogin(Ttrnmain& form, const TAccountSettings& account, int checkMode) {
  form.SetTrayIconFrame(kFrameConnect);
  form.Socket = Pop3Connect(account.POP3HostName, SessionPort(account.PORT_NO));
  // A connect failure leaves form.Socket at -1, so the caller's failure exit sends nothing.
  if (form.Socket == -1) return 15;
  form.SetTrayIconFrame(kFrameLogin);
  // A failed login returns with the socket still in form.Socket and the tray frame still on login.
  if (Pop3Login(form.Socket, account.POP3UserName, account.POP3Password, account.USE_APOP) < 0) return 16;
  tarn::SleepMs(kPreliminaryQuitPauseMs);
  Pop3Quit(form.Socket);
  form.SetTrayIconFrame(kFrameIdle);
  form.Socket = -1;
  tarn::Pump();
  tarn::TraceCheckStatus(tarn::CheckModeLine(checkMode));
  // For example, PRE_LOGIN 3 waits 3 × 1000 + 500 = 3500 ms.
  tarn::SleepMs(static_cast<uint32_t>(account.PRE_LOGIN) * 1000u + 500u);
  return 0;
}

bool SessionOutOfStep() { return Pop3Engine().SessionOutOfStep != 0; }

namespace {
// Session state: StartTopCheck overwrites it after each login, and after that it only turns from
// false to true (in TopRefusedNow).
bool g_topMissing = false;
constexpr const char* kFetchedByRetr = ", mails fetched whole by RETR";
}  // namespace

void StartTopCheck() {
  // A CapaTop value of 0 counts as TOP missing; any other value leaves TOP in use until a refusal.
  g_topMissing = Pop3Engine().CapaTop == 0;
  if (g_topMissing)
    tarn::TraceCheckStatus(tarn::CheckStatusLine(0, std::string("no TOP in the server's CAPA") + kFetchedByRetr));
}

bool TopMissing() { return g_topMissing; }

bool TopRefusedNow(int result, long mailNo) {
  const TPop3EngineState& e = Pop3Engine();
  // A refusal counts only once per session, only for a plain failure, and only while the session
  // is in step and its socket open. A timed-out or out-of-step TOP is therefore not taken for a
  // missing command.
  if (g_topMissing || result != Pop3Failure || e.SessionOutOfStep != 0 || e.Socket < 0) return false;
  // The engine's last command and reply tell a refused TOP apart from any other failing command;
  // both prefixes are compared case-insensitively.
  if (!tarn::StartsWithNoCase(e.CommandBuffer, "TOP ") || !tarn::StartsWithNoCase(e.ReplyBuffer, "-ERR")) return false;
  g_topMissing = true;
  tarn::TraceCheckStatus(tarn::CheckStatusLine(mailNo, std::string("TOP refused by the server") + kFetchedByRetr));
  return true;
}

// Saves the engine's TopMode and forces it to 0 only when TOP is missing; otherwise the guard
// changes nothing.
TRetrWithoutTop::TRetrWithoutTop() : topMode_(Pop3Engine().TopMode) {
  if (g_topMissing) Pop3Engine().TopMode = 0;
}

// Puts the saved value back unconditionally, so the mode is restored on every exit from the
// guard's scope.
TRetrWithoutTop::~TRetrWithoutTop() { Pop3Engine().TopMode = topMode_; }

// The mark says RETR whenever BODY_TOP is off or the session has no TOP, matching what
// TRetrWithoutTop makes the fetch use.
const char* WholeMailTraceMark() { return Settings().Debug.BODY_TOP && !g_topMissing ? kTraceNgTop : kTraceNgRetr; }

bool NoFurtherMailInCall(const Ttrnmain& form) { return SessionOutOfStep() || form.Tray.EndRequested; }

namespace {

// Saves the deletion log before the QUIT that makes its deletions final; see QuitSession.
bool SaveDeletionLog(Ttrnmain& form) {
  TCheckRunState& st = CheckRunState();
  std::vector<std::string>& log = st.LoadedLists[kLoadedLog01];
  // On success the saved line count is recorded, so the run knows how much of the in-memory log is
  // on disk.
  if (tarn::SaveLines(form.Paths.Log01(), log)) {
    st.DeletionLogSavedLines = log.size();
    return true;
  }
  std::vector<std::string> stored;
  // After a failed save, the in-memory log is replaced by the file's content when the file can be
  // read, dropping this call's unsaved records. If it cannot be read, memory is left as it is.
  // Either way the run is flagged as having an unwritten deletion log.
  if (tarn::LoadLines(form.Paths.Log01(), stored) != tarn::ReadStatus::Error) {
    log = std::move(stored);
    st.DeletionLogSavedLines = log.size();
  }
  st.DeletionLogUnwritten = true;
  return false;
}

}  // namespace

TSessionEnd QuitSession(Ttrnmain& form, int acceptedDeletions, size_t log01LinesBefore, TCallEnd& callEnd) {
  TCheckRunState& st = CheckRunState();
  TSessionEnd end = TSessionEnd::Quit;
  // The call's records are on top of the log, above the lines it began with.
  auto takeBackRecords = [&] {
    std::vector<std::string>& log = st.LoadedLists[kLoadedLog01];
    // The call's records sit at the front of the log. The erase keeps only the last
    // log01LinesBefore lines: for example, with 10 lines before and 13 now, the first 3 go.
    if (log.size() > log01LinesBefore) log.erase(log.begin(), log.end() - static_cast<long>(log01LinesBefore));
  };
  if (form.Socket >= 0) {
    // While the log holds records of deletions that no QUIT made final yet, the crash record says so:
    // a program killed before QUIT went out has its next run take them back (check/callend.h).
    const std::vector<std::string>& log = st.LoadedLists[kLoadedLog01];
    // The pending mark is written only when deletions were accepted and the call actually added
    // lines; its count is the number of added lines.
    if (acceptedDeletions > 0 && log.size() > log01LinesBefore)
      callEnd.MarkQuitPending(log, log.size() - log01LinesBefore);
    // Settling comes first: if it fails, the session is dropped and the call's records are removed
    // from memory before anything is saved.
    if (Pop3SettleDeletes(form.Socket) < 0) {
      Pop3Drop(form.Socket);
      takeBackRecords();
      end = TSessionEnd::DeletionsUnsettled;
    } else if (acceptedDeletions > 0 && !SaveDeletionLog(form)) {
      Pop3Drop(form.Socket);
      end = TSessionEnd::LogUnwritten;
    } else {
      // The mark that QUIT went out is written where it goes out, right before its first byte.
      const int quit = Pop3Quit(form.Socket, callEnd.QuitGoingOutMark());
      // Bytes that came after the settle step (while the log was saved) end the session without
      // QUIT: the server deleted none of the call's mails, and the saved log loses their records.
      if (acceptedDeletions > 0 && !Pop3QuitSent()) {
        takeBackRecords();
        // A log that cannot be saved now keeps records of mails the server kept (none is lost); the
        // run saves the log in memory after its next successful call, or reports the failure.
        std::vector<std::string>& log = st.LoadedLists[kLoadedLog01];
        if (tarn::SaveLines(form.Paths.Log01(), log)) st.DeletionLogSavedLines = log.size();
        else st.DeletionLogUnwritten = true;
        end = TSessionEnd::DeletionsUnsettled;
      } else if (acceptedDeletions > 0 && quit != Pop3Success && !Pop3QuitAnswered()) {
        // QUIT went out and its "+OK" never came: the server may have carried the DELEs out or not
        // (a connection that dropped before QUIT arrived deletes nothing). The records and logs stay
        // while the account's next session looks the mails up; before the mark leaves, so that a
        // kill in between leaves the same to the next start. A "+OK" read before the connection
        // failed (reset right behind the answer, so that it could not be shut down) is an answer.
        callEnd.HandOnDeletions(log01LinesBefore);
        tarn::TraceCheckStatus(tarn::CheckStatusLine(0, kQuitUnanswered));
      }
    }
    // Each path through an open session clears the crash mark here, after the deletion log and the
    // hand-on have been settled.
    callEnd.ClearMark();
  }
  // Only a Quit end, including the case with no open session, takes the files listed in
  // FilesFinalAtQuit out of CallFiles. That list is emptied on every end, so the files of a failed
  // session stay in CallFiles and are deleted with the call's.
  if (end == TSessionEnd::Quit)
    for (const std::string& path : st.FilesFinalAtQuit)
      st.CallFiles.erase(std::remove(st.CallFiles.begin(), st.CallFiles.end(), path), st.CallFiles.end());
  st.FilesFinalAtQuit.clear();
  form.Socket = -1;
  form.SetTrayIconFrame(kFrameIdle);
  tarn::Yield();
  return end;
}

std::string SessionEndLine(TSessionEnd end) {
  switch (end) {
    case TSessionEnd::Quit: return {};
    case TSessionEnd::LogUnwritten: return tarn::CheckStatusLine(0, kDeletionLogUnwritten);
    case TSessionEnd::DeletionsUnsettled: return tarn::CheckStatusLine(0, kDeletionsUnsettled);
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

bool WriteSessionRecords(Ttrnmain& form, int accountIndex, int handledCount, int deletedCount,
                         const TSeenMailList& newSeen, tarn::ReadStatus storedStatus, TCallEnd& callEnd) {
  const std::string seenPath = form.Paths.HostLog(accountIndex);
  bool waiting = false;
  // Records are written only when some handled mail was not deleted. For example, 4 handled and 4
  // deleted skips straight to the seen-mail list.
  if (handledCount > deletedCount) {
    // The new seen-mail list waits beside the stored one until LOG02 holds the call's records, and
    // the crash record names those records meanwhile: a program killed in between has its next run
    // put the list in place when they stand, so that the call's mails are not logged and announced
    // again (check/callend.h).
    const std::string waitingPath = WaitingSeenListPath(form.Paths, accountIndex);
    // The waiting copy is written only when the new list has lines, the stored list was readable,
    // and the atomic write succeeded. Otherwise the plain save below is used.
    waiting = !newSeen.Empty() && storedStatus != tarn::ReadStatus::Error &&
              tarn::WriteFileAtomic(waitingPath, tarn::JoinLines(newSeen.Lines()));
    const TNewMailLogResult r = WriteNewMailRecords(
        form.Paths, form.StringGrid1, handledCount,
        [waiting, &callEnd](std::string_view callText, size_t callLines, size_t totalLines) {
          // The callback marks the crash record only when a waiting copy exists, since the next
          // run can only put in place a list that was written.
          if (waiting) callEnd.MarkNewMailRecords(callText, callLines, totalLines);
        });
    // When the logs were unreadable or the rename failed, the waiting file is removed; a failed
    // rename then falls through to the plain save below.
    if (waiting && (r == TNewMailLogResult::Unreadable || !tarn::RenamePath(waitingPath, seenPath))) {
      tarn::RemoveFile(waitingPath);
      waiting = false;
    }
    // The list in place records the call's mails, and their files are theirs for good: the list of
    // the call's files goes while the mark still shows the seen-mail list in place.
    if (waiting) callEnd.ForgetFiles();
    callEnd.ClearMark();
    // Unreadable logs end the call here, before any list is saved or the file list is forgotten
    // outside the waiting path.
    if (r == TNewMailLogResult::Unreadable) return false;
    tarn::Yield();
  }
  if (!waiting) {
    // Forgotten before the list is saved: killed in between, the next call judges the mails again
    // beside the files they have (a second copy), and never finds a recorded mail without its file.
    callEnd.ForgetFiles();
    // An empty new list is never saved, so the stored list stays as it was.
    if (!newSeen.Empty()) {
      SaveSeenMailList(seenPath, newSeen, storedStatus);
      tarn::Yield();
    }
  }
  return true;
}

int EndCallNotified(int accountIndex, int handledCount, int deletedCount, int silentCount, bool outOfStep) {
  // For example, 5 handled, 2 deleted and 1 silent gives 3 notified and sets the account's flag; a
  // result of 0 or less leaves the flag untouched.
  const int notified = handledCount - deletedCount - silentCount;
  if (notified >= 1) CheckRunState().NewMailFlag[static_cast<size_t>(accountIndex)] = 1;
  if (outOfStep) CheckRunState().CallEndedOutOfStep = true;
  tarn::TraceCheckStatus(outOfStep ? tarn::CheckStatusLine(0, kCallEndedOutOfStep) : tarn::SuccessCodeLine(5));
  return notified;
}

int FailCheckCall(Ttrnmain& form, const std::string& line, int acceptedDeletions, size_t log01LinesBefore,
                  TCallEnd& callEnd) {
  FreeJudgeHeaderLines();
  Pop3SetOption(Pop3OptionSaveHeaderFile, 0);
  Pop3SetOption(Pop3OptionSaveBodyFiles, 0);
  tarn::TraceCheckStatus(line);
  // A session already closed (Socket below 0) still passes through QuitSession, which then only
  // resets the tray and the CallFiles bookkeeping.
  const TSessionEnd end = QuitSession(form, acceptedDeletions, log01LinesBefore, callEnd);
  // The extra status line is traced only when the session ended without QUIT.
  if (end != TSessionEnd::Quit) tarn::TraceCheckStatus(SessionEndLine(end));
  return -1;
}

std::string DeletedLogNotWrittenLine(int mailNo) { return tarn::CheckStatusLine(mailNo, "deleted-mail log not written"); }

// The four file names sit under TEMP below the program's path root, as Paths.At resolves them.
std::string ResultHeaderFile(Ttrnmain& form) { return form.Paths.At("TEMP\\_trnhead.tmp"); }
std::string ResultBodyFile(Ttrnmain& form) { return form.Paths.At("TEMP\\_trnbody.tmp"); }
std::string ResultNamesFile(Ttrnmain& form) { return form.Paths.At("TEMP\\_trnfile.tmp"); }
std::string RawMailFile(Ttrnmain& form) { return form.Paths.At("TEMP\\_trnorg.tmp"); }

void ClearForHeaderTry(TCheckMail& mail, std::string& fromLog, std::string& subjectLog) {
  TJudgeOutcome& o = JudgeOutcome();
  TMailHeaderFields& f = MailHeaderFields();
  o.DeleteReason.clear();
  o.KeepReason.clear();
  f.Subject.clear();
  f.DateText.clear();
  f.From.clear();
  f.EngineStamp.clear();
  mail.ClearTexts();
  fromLog.clear();
  subjectLog.clear();
  // Both flags are cleared, so a later log step neither reuses nor trusts texts from a failed try.
  mail.WholeMailHeld = mail.BodyFetched = false;
  tarn::Pump();
}

void FetchBodyForJudging(Ttrnmain& form, TCheckMail& mail, bool& wholeByRetr, uint32_t& judgeStart) {
  const int bLines = Settings().Mail.B_LINES;
  mail.BodyFetched = false;
  // B_LINES asks for that many body lines by TOP; without TOP the whole mail comes by RETR.
  auto byTop = [&] { return bLines != 0 && !TopMissing(); };
  SetMailTraceMark(kTraceBody1, byTop() ? kTraceNgTop : WholeMailTraceMark());
  TouchMailTrace();
  TMailHeaderFields& f = MailHeaderFields();
  RetryPop3Step(form, Settings().Debug.RETRY_CNT, kBodyTry, [&](int attempt) {
    // Each try starts from empty texts and an empty stamp, so a failed try's partial output cannot
    // be judged.
    mail.SecondHeaderText.clear();
    mail.AttachmentNames.clear();
    mail.BodyText.clear();
    f.EngineStamp.clear();
    tarn::Pump();
    // From the second try on the engine also leaves its decoded texts in the TEMP result files.
    if (attempt > 0) {
      // The result files are turned on only from the second try (attempt 1 onward), and both
      // options are switched off again after every try.
      Pop3SetOption(Pop3OptionSaveHeaderFile, 1);
      Pop3SetOption(Pop3OptionSaveBodyFiles, 1);
    }
    int result;
    if (!byTop()) {
      TRetrWithoutTop retr;
      result = Pop3GetMail(form.Socket, mail.MailNo, Pop3Buffer(), Pop3Buffer(), Pop3Buffer(),
                           Buf(mail.SecondHeaderText, mail.BufferSize), Buf(mail.BodyText, mail.BufferSize),
                           Buf(mail.AttachmentNames, mail.BufferSize));
      // wholeByRetr is only ever set here, never cleared, so it reports whether any try went by
      // RETR.
      wholeByRetr = true;
      mail.WholeMailHeld = true;
    } else {
      result = Pop3FetchMail(form.Socket, mail.MailNo, Pop3Buffer(), Pop3Buffer(), Pop3Buffer(),
                             Buf(mail.SecondHeaderText, mail.BufferSize), Buf(mail.BodyText, mail.BufferSize),
                             Buf(mail.AttachmentNames, mail.BufferSize), 0, bLines);
      // A TOP fetch holds the whole mail only when the engine reports the mail complete, for
      // instance a body shorter than B_LINES.
      mail.WholeMailHeld = Pop3Engine().MailComplete != 0;
    }
    Pop3SetOption(Pop3OptionSaveHeaderFile, 0);
    Pop3SetOption(Pop3OptionSaveBodyFiles, 0);
    // judgeStart is reset after each try, so the judging time is counted from the last fetch.
    judgeStart = tarn::SecondsSinceStart();
    if (result >= 0) {
      mail.BodyFetched = true;
      f.EngineStamp = EngineStampOf(mail.SecondHeaderText);
    }
    // A refused TOP repeats the try at once. The next try's byTop() is then false, so it goes by
    // RETR and the trace line reads NG (RETR).
    if (TopRefusedNow(result, mail.MailNo)) {
      SetMailTraceMark(kTraceBody1, kTraceNgRetr);
      TouchMailTrace();
      return TTryOutcome::Repeat;
    }
    return AnsweredOrTimedOut(result);
  });
  tarn::Pump();
}

int FetchWholeMailForLog(Ttrnmain& form, TCheckMail& mail) {
  const auto& dbg = Settings().Debug;
  SetMailTraceMark(kTraceBody2, WholeMailTraceMark());
  TouchMailTrace();
  int result = Pop3Failure;
  RetryPop3Step(form, dbg.RETRY_CNT, kBodyTry, [&](int) {
    mail.BodyText.clear();
    tarn::Pump();
    // Stays false through the tries, so a failed fetch never leaves the mail marked as held whole.
    mail.WholeMailHeld = false;
    {
      // The block ends the guard's life, restoring TopMode right after the fetch and before the
      // refusal test.
      TRetrWithoutTop retr;
      result = Pop3GetMail(form.Socket, mail.MailNo, Pop3Buffer(), Pop3Buffer(), Pop3Buffer(),
                           Buf(mail.HeaderText, mail.BufferSize), Buf(mail.BodyText, mail.BufferSize),
                           Buf(mail.AttachmentNames, mail.BufferSize));
    }
    if (TopRefusedNow(result, mail.MailNo)) {
      // The same try again by RETR; the crash record names the command now used.
      SetMailTraceMark(kTraceBody2, kTraceNgRetr);
      TouchMailTrace();
      return TTryOutcome::Repeat;
    }
    return AnsweredOrTimedOut(result);
  });
  if (result < 0) return result;
  mail.WholeMailHeld = true;
  mail.BodyFetched = true;
  tarn::Pump();
  return result;
}

TMailLogResult WriteDeletedMailLogStep(Ttrnmain& form, int accountIndex, TCheckMail& mail, TCallEnd& callEnd) {
  const auto& dbg = Settings().Debug;
  const TJudgeOutcome& o = JudgeOutcome();
  // A file is wanted when header logging is on, when body logging is on and a body was fetched, or
  // when the deciding rule asks to save the deleted body.
  const bool wanted = dbg.LOG_HED || ((dbg.LOG_BODY || dbg.LOG_BODY2) && mail.BodyFetched) || o.SaveDeletedBody;
  if (!wanted) return TMailLogResult::NotWanted;
  // The body goes into the log only when the rule's SaveDeletedData is set as well; with it clear
  // the log holds the header alone.
  const bool logBody =
      ((dbg.LOG_HED && Settings().Mail.H_LINES >= 1) || dbg.LOG_BODY || dbg.LOG_BODY2 || o.SaveDeletedBody) &&
      o.SaveDeletedData;

  TIndividualLogInfo info = BaseInfo(accountIndex, mail, o.DeleteReason);
  // The header as judged: a whole-mail fetch below replaces the header text, not the log's.
  AdjustLineBreaksInPlace(mail.HeaderText);
  info.HeaderText = mail.HeaderText;
  if (logBody) {
    // The whole mail is fetched only for LOG_BODY2 or a saved deleted body; LOG_BODY alone logs
    // whatever body the judging fetch left.
    if (!mail.WholeMailHeld && (dbg.LOG_BODY2 || o.SaveDeletedBody)) {
      if (FetchWholeMailForLog(form, mail) < 0) return TMailLogResult::FetchFailed;
    }
    if (mail.BodyFetched) {
      MarkBody2Ok();
      AdjustLineBreaksInPlace(mail.BodyText);
      info.HasBody = true;
      info.BodyText = mail.BodyText;
    }
  }

  const std::string path = ChooseIndividualLogPath(form.Paths, MailHeaderFields().DateText, false);
  const bool ok = WriteDeletedMailLog(path, BuildIndividualLog(info), &callEnd);
  tarn::Pump();
  if (!ok) {
    tarn::TraceCheckStatus(DeletedLogNotWrittenLine(mail.MailNo));
    return TMailLogResult::WriteFailed;
  }
  // The path is recorded only after a successful write, so callers see an empty DeletedLogPath for
  // a failed log.
  mail.DeletedLogPath = path;
  return TMailLogResult::Written;
}

TMailLogResult WriteKeptMailCopyStep(Ttrnmain& form, int accountIndex, TCheckMail& mail, const std::string& partnerFolder,
                                     std::vector<std::string>& exportLines, TCallEnd& callEnd) {
  const TJudgeOutcome& o = JudgeOutcome();
  if (!Settings().Debug.LOG_NEW) return TMailLogResult::NotWanted;
  // A mail that is deleted and not kept gets neither the copy nor the export, even with the
  // partner exchange on.
  if (o.DeleteFlag && !o.KeepFlag) return TMailLogResult::NotWanted;

  // The path is chosen before the fetch, because the export file's name is derived from it.
  const std::string path = ChooseIndividualLogPath(form.Paths, MailHeaderFields().DateText, true, partnerFolder);
  if (!partnerFolder.empty()) {
    // The fetch runs whenever the exchange is on and the mail is not held whole, even if no path
    // could be chosen.
    if (!mail.WholeMailHeld && FetchWholeMailForLog(form, mail) < 0) return TMailLogResult::FetchFailed;
    if (mail.BodyFetched) {
      MarkBody2Ok();
      std::string line;
      bool exported = false;
      if (!path.empty()) {
        const std::string exportPath = partnerFolder + "/" + tarn::PartnerExportName(path);
        // The check's own error report is exported from its held texts; any other mail comes from
        // the raw file the engine kept, with the UIDL passed only when the call uses UIDLs.
        exported = mail.ErrorReport
                       ? tarn::ExportErrorReportMail(mail.HeaderText, mail.BodyText, RawMailFile(form), exportPath, line)
                       : tarn::ExportRawMail(RawMailFile(form), exportPath, mail.UsesUidl ? mail.Uidl : "", line);
      }
      // A failed export is silent: the copy in LOG\888888 is still written and Exported stays
      // false.
      if (exported) {
        exportLines.push_back(line);
        mail.Exported = true;
      }
    }
  }
  // No path means no copy; any export needed a path as well, so none was made.
  if (path.empty()) return TMailLogResult::WriteFailed;

  // A kept mail without a keep reason takes the fixed no-reason text.
  TIndividualLogInfo info = BaseInfo(accountIndex, mail, o.KeepFlag ? o.KeepReason : std::string(kNoReasonKeepText));
  info.HeaderText = NormalizeLineBreaks(mail.HeaderText);
  if (mail.BodyFetched) {
    info.HasBody = true;
    info.BodyText = NormalizeLineBreaks(mail.BodyText);
  }
  if (!WriteKeptMailLog(form.Paths, path, BuildIndividualLog(info), &callEnd)) return TMailLogResult::WriteFailed;
  mail.KeptCopyPath = path;
  return TMailLogResult::Written;
}
