#include "check/mode1.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "check/checkhost.h"
#include "check/checkmail.h"
#include "check/errorreport.h"
#include "check/fetchplan.h"
#include "check/generallog.h"
#include "check/logtext.h"
#include "check/mailtrace.h"
#include "check/notifylog.h"
#include "check/partner.h"
#include "check/seenlist.h"
#include "check/statuscode.h"
#include "check/statusgrid.h"
#include "judge/bodystage.h"
#include "judge/headerstage.h"
#include "judge/htmlbridge.h"
#include "judge/outcome.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "pop3/headerutil.h"
#include "pop3/pop3engine.h"
#include "settings/mailfields.h"
#include "settings/settings.h"

namespace {

// A listed size above this cannot be a mail that fits the 32-bit size the stored lists keep.
constexpr long long kMaxMailSize = INT32_MAX;
// SESS_CNT limits the new mails of one call only within this range; other values mean no limit.
constexpr int kSessionLimitMin = 10, kSessionLimitMax = 1000;


// One mail's row of the status grid, with what the deletion phase needs beyond the grid's texts.
struct TRowState {
  bool Exported = false;          // its raw copy was written to the partner folder in this call
  bool ErrorReport = false;       // the check's own error report
  bool DeleteBlocked = false;     // marked "D" but no deletion log could be written: kept on the server
  std::string DeletedLogPath;     // its LOG\yyyymm log ("" none)
  std::string KeptCopyPath;       // its LOG\888888 copy ("" none)
};

struct TCall {
  TCall(Ttrnmain& f, int index) : form(f), account(index), acct(Settings().Host[index]) {}

  Ttrnmain& form;
  int account;
  const TAccountSettings& acct;

  TSeenMailList oldSeen;
  tarn::ReadStatus oldSeenStatus = tarn::ReadStatus::Missing;
  TSeenMailList newSeen;
  std::vector<std::string> uidlListing, listListing;
  std::vector<std::string> exportLines;
  std::string partnerFolder;  // "" while the partner export is off for this call
  bool indexWritten = false;  // the export lines went to the partner index before the hand-over

  int newCount = 0, perCallCount = 0, deletedCount = 0, silentCount = 0;
  bool stopAfterMail = false, cutShort = false;
  int acceptedDeletions = 0;   // DELE commands the server accepted in this call
  long lastNumber = 0;         // the message number last read in the deletion phase
  std::vector<TRowState> rows; // index = grid row
  uint32_t judgeStart = 0;     // seconds since system start after the last fetch of the mail in hand
  TTempFileSweep tempFiles;

  int RetryCount() const { return Settings().Debug.RETRY_CNT; }
};

void Trace(const std::string& line) { tarn::TraceCheckStatus(line); }

// The failure exit of every stage (FailCheckCall, with the DELE commands this call had accepted): -1.
int Fail(TCall& c, const std::string& line) { return FailCheckCall(c.form, line, c.acceptedDeletions); }

std::vector<std::string> SplitListing(const std::string& text) { return tarn::SplitLines(NormalizeLineBreaks(text)); }

Pop3Buffer Buf(std::string& text, long long size) { return Pop3Buffer(text, static_cast<size_t>(size)); }

// A text read from one of the engine's result files, bounded like the buffer it goes into; a file
// that cannot be read gives an empty text.
std::string ReadResultFile(const std::string& path, long long capacity) {
  std::string text;
  if (tarn::ReadFileBytes(path, text) != tarn::ReadStatus::Ok) return {};
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  const size_t room = capacity > 0 ? static_cast<size_t>(capacity - 1) : 0;
  if (text.size() > room) text = std::string(tarn::CutBytes(text, room));
  return text;
}

// The body and the attachment names a retried fetch left in the TEMP result files (each text kept as
// it was when its file is missing).
void ReadBodyAndNamesResultFiles(Ttrnmain& form, TCheckMail& mail) {
  if (tarn::FileExists(ResultBodyFile(form))) mail.BodyText = ReadResultFile(ResultBodyFile(form), mail.BufferSize);
  if (tarn::FileExists(ResultNamesFile(form)))
    mail.AttachmentNames = ReadResultFile(ResultNamesFile(form), mail.BufferSize);
}

// True when the three are gone afterwards.
bool RemoveResultFiles(Ttrnmain& form) {
  bool gone = tarn::RemoveFile(ResultHeaderFile(form));
  gone = tarn::RemoveFile(ResultBodyFile(form)) && gone;
  return tarn::RemoveFile(ResultNamesFile(form)) && gone;
}

// Cuts the decoded From and Subject for the logs and takes the derived-date mark off the date text.
void MakeLogTexts(std::string& fromLog, std::string& subjectLog) {
  TMailHeaderFields& f = MailHeaderFields();
  fromLog = TruncateForLog(f.From);
  subjectLog = TruncateForLog(f.Subject);
  f.DateDerived = StripDerivedDateMark(f.DateText) ? 1 : 0;
}

// The mail buffers: four of 2 x size + 4100 bytes (64 KiB at least). When memory is short the engine
// is told (it then caps a fetch at 2000 lines) and four 5 MB buffers serve instead.
void AllocateMailBuffers(TCheckMail& mail) {
  TPop3EngineState& engine = Pop3Engine();
  engine.LowMemory = 0;
  std::string* texts[] = {&mail.HeaderText, &mail.SecondHeaderText, &mail.AttachmentNames, &mail.BodyText};
  for (std::string* t : texts) {
    try {
      t->reserve(static_cast<size_t>(mail.BufferSize));
    } catch (const std::bad_alloc&) {
      engine.LowMemory = 1;
      break;
    }
  }
  if (engine.LowMemory) {
    for (std::string* t : texts) std::string().swap(*t);
    mail.BufferSize = kLowMemoryBufferSize;
    for (std::string* t : texts) t->reserve(static_cast<size_t>(mail.BufferSize));  // may throw: the call fails
  }
}

void ReleaseMailTexts(TCheckMail& mail) {
  std::string().swap(mail.HeaderText);
  std::string().swap(mail.SecondHeaderText);
  std::string().swap(mail.AttachmentNames);
  std::string().swap(mail.BodyText);
}

// The size of mail n from the LIST listing, else from LIST n (up to three times).
long long MailSize(TCall& c, int n) {
  MailHeaderFields().MailSize = 0;
  long long size = 0;
  std::string rest;
  if (TakeListingValue(c.listListing, n, rest) && !tarn::ParseWholeNumber(rest, size)) size = 0;
  if (size > kMaxMailSize) size = 0;
  for (int i = 0; i < kListOneTries && size <= 0; ++i) size = Pop3ListOne(c.form.Socket, n);
  if (size > 0) {
    MailHeaderFields().MailSize = static_cast<int>(size);
    Pop3Engine().CurrentSize = static_cast<int32_t>(size);
  }
  return size;
}

// ---- Fetching and judging one new mail ----

enum class TStep { Go, Failed };

// The error report that stands in for the mail named by a crash record with a failed RETR.
void BuildReport(TCall& c, TCheckMail& mail, TProblemMailAction action) {
  if (action == TProblemMailAction::ReportRetr) PutProblemLinesIntoTrace();
  TErrorReportMail m = BuildErrorReportMail(mail.Size, mail.Uidl, CheckRunState().MailTraceLines, tarn::WallClock());
  TMailHeaderFields& f = MailHeaderFields();
  f.Subject = m.Subject;
  f.From = m.From;
  f.DateText = m.DateText;
  const size_t room = static_cast<size_t>(mail.BufferSize - 1);
  mail.HeaderText = std::string(tarn::CutBytes(m.HeaderText, room));
  mail.BodyText = std::string(tarn::CutBytes(m.BodyText, room));
  mail.AttachmentNames.clear();
  mail.WholeMailHeld = mail.BodyFetched = true;
  mail.ErrorReport = true;
  c.stopAfterMail = true;
}

// One whole-mail fetch by RETR (TOP mode off for it) into the header, body and names.
int FetchWholeByRetr(TCall& c, TCheckMail& mail, std::string& date) {
  TMailHeaderFields& f = MailHeaderFields();
  const int32_t topMode = Pop3Engine().TopMode;
  Pop3SetOption(Pop3OptionTopMode, 0);
  const int result = Pop3FetchMailStr(c.form.Socket, mail.MailNo, &f.Subject, Pop3Buffer(date, kMailDateCapacity),
                                      &f.From, Buf(mail.HeaderText, mail.BufferSize), Buf(mail.BodyText, mail.BufferSize),
                                      Buf(mail.AttachmentNames, mail.BufferSize), 0, kPop3WholeMail);
  Pop3SetOption(Pop3OptionTopMode, topMode);
  mail.WholeMailHeld = Pop3Engine().MailComplete != 0;
  if (result >= 0) mail.BodyFetched = true;
  return result;
}

TStep FetchHeader(TCall& c, TCheckMail& mail, std::string& fromLog, std::string& subjectLog) {
  TMailHeaderFields& f = MailHeaderFields();
  const int hLines = Settings().Mail.H_LINES;
  const TProblemMailAction action = ProblemMailAction(mail.Uidl);
  int result = Pop3Failure;
  RetryPop3Step(c.form, c.RetryCount(), kHeaderTry, [&](int attempt) {
    ClearForHeaderTry(mail, fromLog, subjectLog);
    if (attempt > 0) {
      Pop3SetOption(Pop3OptionSaveHeaderFile, 1);
      Pop3SetOption(Pop3OptionSaveBodyFiles, 1);
    }
    std::string date;
    if (action == TProblemMailAction::ReportTopRetr || action == TProblemMailAction::ReportRetr) {
      SetMailTraceMark(kTraceHeader, action == TProblemMailAction::ReportTopRetr ? kTraceNgTopRetr : kTraceNgRetr);
      TouchMailTrace();
      BuildReport(c, mail, action);
      date = f.DateText;
      result = 0;
    } else if (action == TProblemMailAction::FetchWhole || c.acct.RETR_ONLY == 1 || TopMissing()) {
      SetMailTraceMark(kTraceHeader, kTraceNgRetr);
      TouchMailTrace();
      result = FetchWholeByRetr(c, mail, date);
      if (result >= 0 && action == TProblemMailAction::FetchWhole) c.stopAfterMail = true;
    } else if (hLines == 0) {
      result = Pop3GetHeaderStr(c.form.Socket, mail.MailNo, &f.Subject, Pop3Buffer(date, kMailDateCapacity), &f.From,
                                Buf(mail.HeaderText, mail.BufferSize), 0);
      mail.WholeMailHeld = false;
    } else {
      result = Pop3FetchMailStr(c.form.Socket, mail.MailNo, &f.Subject, Pop3Buffer(date, kMailDateCapacity), &f.From,
                                Buf(mail.HeaderText, mail.BufferSize), Buf(mail.BodyText, mail.BufferSize),
                                Buf(mail.AttachmentNames, mail.BufferSize), 0, hLines);
      mail.WholeMailHeld = Pop3Engine().MailComplete != 0;
      if (result >= 0) mail.BodyFetched = true;
    }
    Pop3SetOption(Pop3OptionSaveHeaderFile, 0);
    Pop3SetOption(Pop3OptionSaveBodyFiles, 0);
    c.judgeStart = tarn::SecondsSinceStart();
    if (result == Pop3TimedOut) return TTryOutcome::Done;
    if (result >= 0) {
      f.DateText = date;
      MakeLogTexts(fromLog, subjectLog);
      f.EngineStamp = EngineStampOf(mail.HeaderText);
      if (!f.EngineStamp.empty()) return TTryOutcome::Done;
    }
    // A refused TOP: the same try again, by RETR.
    return TopRefusedNow(result, mail.MailNo) ? TTryOutcome::Repeat : TTryOutcome::Failed;
  });
  tarn::Pump();
  if (result < 0) return TStep::Failed;

  // A header that came without the engine's stamp (a decoding that broke off): the engine's result
  // files of the later tries hold what it did decode.
  if (f.EngineStamp.empty() && tarn::FileExists(ResultHeaderFile(c.form))) {
    mail.HeaderText = ReadResultFile(ResultHeaderFile(c.form), mail.BufferSize);
    GetHeaderValueStr(f.Subject, mail.HeaderText, "Subject:");
    GetHeaderValueStr(f.From, mail.HeaderText, "From:");
    GetMailDate(f.DateText, mail.HeaderText);
    MakeLogTexts(fromLog, subjectLog);
    ReadBodyAndNamesResultFiles(c.form, mail);
    f.EngineStamp = EngineStampOf(mail.HeaderText);
  }
  RemoveResultFiles(c.form);
  return TStep::Go;
}

// The judging of a new mail after its header fetch: the header stage, the body stage when a body rule
// can still decide, the second header stage on the header of a whole mail fetched by RETR, and the
// pass over the text an HTML body converts to. 0, or the error code that ends the call.
int JudgeMail(TCall& c, TCheckMail& mail) {
  TJudgeOutcome& o = JudgeOutcome();
  TMailHeaderFields& f = MailHeaderFields();
  const auto& dbg = Settings().Debug;

  RemoveCarriageReturns(mail.HeaderText);
  BuildJudgeHeaderLines(mail.HeaderText);
  if (!JudgeHeader(c.form, c.account, mail.HeaderText, c.judgeStart, 1, mail.AttachmentNames)) return 6;

  if (!BodyStageWanted(c.account)) return 0;

  CheckHost().TickClock();
  bool wholeByRetr = false;
  const int bLines = Settings().Mail.B_LINES;
  if (!mail.WholeMailHeld && (bLines == 0 || bLines > Settings().Mail.H_LINES)) FetchBodyForJudging(c.form, mail, wholeByRetr, c.judgeStart);
  if (!mail.BodyFetched) return 9;
  if (f.EngineStamp.empty() && tarn::FileExists(ResultHeaderFile(c.form))) {
    mail.SecondHeaderText = ReadResultFile(ResultHeaderFile(c.form), mail.BufferSize);
    ReadBodyAndNamesResultFiles(c.form, mail);
    f.EngineStamp = EngineStampOf(mail.SecondHeaderText);
  }
  RemoveResultFiles(c.form);
  SetMailTraceMark(kTraceBody1, kTraceOk);
  TouchMailTrace();
  if (EngineStampUnreliable(f.EngineStamp)) KeepAsUnreliable();

  if (!o.KeepFlag &&
      !JudgeBody(c.form, c.account, mail.HeaderText, mail.BodyText, c.judgeStart, mail.AttachmentNames, 0))
    return 7;
  if (wholeByRetr && !dbg.BODY_TOP && !o.KeepFlag) {
    RemoveCarriageReturns(mail.SecondHeaderText);
    if (!JudgeHeader(c.form, c.account, mail.SecondHeaderText, c.judgeStart, 0, mail.AttachmentNames)) return 8;
  }
  if (!o.KeepFlag && !o.DeleteFlag && dbg.HTOX_ON) {
    std::string converted;
    bool room = true;
    try {
      converted.reserve(static_cast<size_t>(mail.BufferSize));
    } catch (const std::bad_alloc&) {
      room = false;  // the pass is left out for this mail
    }
    if (room && ConvertHtmlToText(c.form, mail.BodyText, converted, static_cast<size_t>(mail.BufferSize)) &&
        !JudgeBody(c.form, c.account, mail.HeaderText, converted, c.judgeStart, mail.AttachmentNames, 1))
      return 7;
  }
  return 0;
}

// A new mail: buffers, header fetch, its record in the new seen-mail list, judging, verdict, logs,
// copies, export and its grid row. 0, or -1 after the failure exit.
int HandleNewMail(TCall& c, TCheckMail& mail) {
  TMailHeaderFields& f = MailHeaderFields();
  TJudgeOutcome& o = JudgeOutcome();
  const int n = mail.MailNo;

  mail.BufferSize = MailBufferSize(mail.Size);
  try {
    AllocateMailBuffers(mail);
  } catch (const std::bad_alloc&) {
    ReleaseMailTexts(mail);
    return Fail(c, tarn::ErrorCodeLine(n, 2));
  }
  o.SaveDeletedData = 1;
  o.SaveDeletedBody = 0;
  SetMailTraceMark(kTraceHeader, kTraceNgTop);
  TouchMailTrace();

  std::string fromLog, subjectLog;
  if (FetchHeader(c, mail, fromLog, subjectLog) == TStep::Failed) return Fail(c, tarn::ErrorCodeLine(n, 2));

  // The crash record names the mail from here on.
  NameMailInTrace(fromLog, subjectLog, c.stopAfterMail);

  f.MultipartIndicator = IsMultipartMail(mail.HeaderText);
  const bool multipart = f.MultipartIndicator == 0;
  // Recorded before judging: the deletion phase takes the record of a deleted mail out again.
  c.newSeen.Append(TSeenMailEntry::Make(multipart, mail.Size, f.DateText, fromLog, subjectLog, mail.Uidl));

  const std::string toLog = ReadAddressFields(mail.HeaderText);
  ++c.newCount;
  ++c.perCallCount;

  // The per-mail reset clears the verdict; only the check itself marks its own error report.
  o.ResetForMail();
  o.OwnErrorReport = mail.ErrorReport ? 1 : 0;
  if (EngineStampUnreliable(f.EngineStamp)) KeepAsUnreliable();

  const int code = JudgeMail(c, mail);
  FreeJudgeHeaderLines();
  o.ClearFoldCaches();
  if (code != 0) return Fail(c, tarn::ErrorCodeLine(n, code));

  const TMailMark mark = VerdictMark(c.acct);
  if (mark == TMailMark::Delete) ++c.deletedCount;
  if (IsSilent(mark)) ++c.silentCount;
  SetStatusGridMark(c.form.StringGrid1, c.newCount, mark);

  if (c.rows.size() <= static_cast<size_t>(c.newCount)) c.rows.resize(c.newCount + 1);
  TRowState& row = c.rows[c.newCount];
  row.ErrorReport = mail.ErrorReport;
  if (mark == TMailMark::Delete) {
    const TMailLogResult r = WriteDeletedMailLogStep(c.form, c.account, mail);
    if (r == TMailLogResult::FetchFailed) return Fail(c, tarn::ErrorCodeLine(n, 17));
    // Nothing would tell the user what was deleted: the mail stays on the server.
    if (r == TMailLogResult::WriteFailed) row.DeleteBlocked = true;
    row.DeletedLogPath = mail.DeletedLogPath;
  } else {
    const TMailLogResult r = WriteKeptMailCopyStep(c.form, c.account, mail, c.partnerFolder, c.exportLines);
    if (r == TMailLogResult::FetchFailed) return Fail(c, tarn::ErrorCodeLine(n, 18));
    row.Exported = mail.Exported;
    row.KeptCopyPath = mail.KeptCopyPath;
  }
  tarn::Pump();

  // Mode 01 knows its mails by UIDL only: the mail's PseudoUidl is its UIDL.
  FillMailRow(c.form.StringGrid1, c.newCount, mail, fromLog, toLog, subjectLog, c.acct);
  ReleaseMailTexts(mail);
  return 0;
}

// ---- Deletion phase and close ----

// DELE of one row's mail with its tries, its LOG01 record and its seen-mail record. 0, or -1 after the
// failure exit (code 12, or 14 when the row holds no message number or its records could not be made).
int DeleteRowSteps(TCall& c, int r, bool spam);

int DeleteRow(TCall& c, int r, bool spam) {
  try {
    return DeleteRowSteps(c, r, spam);
  } catch (const std::exception&) {
    return Fail(c, tarn::ErrorCodeLine(c.lastNumber, 14));
  }
}

int DeleteRowSteps(TCall& c, int r, bool spam) {
  if (r % 40 == 0) tarn::Yield();
  const TStatusGridRow row = StatusGridRow(c.form.StringGrid1, r);
  long long number = 0;
  if (!tarn::ParseWholeNumber(row[kColNumber], number) || number < 1 || number > INT32_MAX)
    return Fail(c, tarn::ErrorCodeLine(c.lastNumber, 14));
  c.lastNumber = static_cast<long>(number);
  const int result = DeleteWithTries(c.form, static_cast<int>(number));
  // A refused DELE leaves the mail on the server. One whose answer never came may have been carried
  // out, and the QUIT of the failure exit makes it final: the mail keeps its records as an accepted
  // one (should it still be there, the next check judges it again), then the call ends.
  if (result < 0 && result != Pop3TimedOut) return Fail(c, tarn::ErrorCodeLine(number, 12));
  ++c.acceptedDeletions;
  if (spam) InsertGeneralLogRecord(CheckRunState().LoadedLists[kLoadedLog01], GeneralLogRecordFromRow(row, false));
  c.newSeen.RemoveDeleted(row[kColDate], row[kColUidl], row[kColPseudoUidl]);
  // The mail leaves the server at the QUIT that follows on every path: its files are no longer the
  // call's to clean up.
  const TRowState& state = c.rows[static_cast<size_t>(r)];
  KeepOutOfCallFiles(state.DeletedLogPath);
  KeepOutOfCallFiles(state.KeptCopyPath);
  if (result == Pop3TimedOut) return Fail(c, tarn::ErrorCodeLine(number, 12));
  return 0;
}

bool HandedOver(const TCall& c, int r) {
  const TRowState& state = c.rows[static_cast<size_t>(r)];
  if (!state.Exported || state.ErrorReport) return false;
  const std::string subject = c.form.StringGrid1.Cell(kColSubject, r);
  return subject.find(kErrorReportTag) == std::string::npos &&
         MailMarkFromText(c.form.StringGrid1.Cell(kColMark, r)) != TMailMark::Delete;
}

// The spam first, last row up. Then, with MBOX_DELE, the mails exported to the partner folder: the
// partner must hold their index lines before they leave the server, so the index is written first,
// and without its lock nothing is handed over.
int DeletionPhase(TCall& c) {
  if (c.deletedCount <= 0 && !c.acct.MBOX_DELE) return 0;
  const bool outOfStep = SessionOutOfStep();
  if (!outOfStep)
    PlanRowDeletes(c.form.StringGrid1, c.newCount, [&c](int r) {
      return MailMarkFromText(c.form.StringGrid1.Cell(kColMark, r)) == TMailMark::Delete &&
             !c.rows[static_cast<size_t>(r)].DeleteBlocked;
    });
  for (int r = c.newCount; r >= 1; --r) {
    if (MailMarkFromText(c.form.StringGrid1.Cell(kColMark, r)) != TMailMark::Delete) continue;
    const TRowState& state = c.rows[static_cast<size_t>(r)];
    if (state.DeleteBlocked || outOfStep) {
      // Kept on the server (without a log, or the session can no longer be trusted with a DELE); its
      // record leaves the seen-mail list so that the next check judges and logs it again, and a log
      // written in this call goes, as the mail was not deleted.
      if (!state.DeletedLogPath.empty()) tarn::RemoveFile(state.DeletedLogPath);
      c.newSeen.RemoveDeleted(c.form.StringGrid1.Cell(kColDate, r), c.form.StringGrid1.Cell(kColUidl, r),
                              c.form.StringGrid1.Cell(kColPseudoUidl, r));
      continue;
    }
    if (DeleteRow(c, r, true) < 0) return -1;
  }
  if (!c.acct.MBOX_DELE || c.partnerFolder.empty() || outOfStep) return 0;
  bool any = false;
  for (int r = 1; r <= c.newCount && !any; ++r) any = HandedOver(c, r);
  if (!any) return 0;
  c.indexWritten = true;
  const tarn::TPartnerIndexResult written = tarn::AppendPartnerIndex(c.partnerFolder, c.exportLines);
  c.exportLines.clear();
  if (written != tarn::TPartnerIndexResult::Written) return 0;
  for (int r = c.newCount; r >= 1; --r)
    if (HandedOver(c, r) && DeleteRow(c, r, false) < 0) return -1;
  return 0;
}

int FinishCall(TCall& c) {
  StartMailTrace(c.account);
  if (DeletionPhase(c) < 0) return -1;

  if (!QuitSession(c.form, c.acceptedDeletions)) return Fail(c, tarn::CheckStatusLine(0, kDeletionLogUnwritten));
  // The stored records could not be read: neither file is replaced by this call's records alone.
  if (!WriteSessionRecords(c.form, c.account, c.newCount, c.deletedCount, c.newSeen, c.oldSeenStatus))
    return Fail(c, tarn::CheckStatusLine(0, kGeneralLogUnreadable));
  if (!c.indexWritten && !c.exportLines.empty()) tarn::AppendPartnerIndex(c.partnerFolder, c.exportLines);
  return EndCallNotified(c.account, c.newCount, c.deletedCount, c.silentCount);
}

// ---- Session and scan ----

// Connect and log in (OpenCheckSession). The message count, or -1 after the failure exit.
int OpenSession(TCall& c) {
  int count = Pop3Failure;
  if (const int code = OpenCheckSession(c.form, c.acct, count)) return Fail(c, tarn::ErrorCodeLine(0, code));
  return count;
}

// The short session some servers need before they show new mail. 0, or -1 after the failure exit.
int PreliminaryLogin(TCall& c) {
  if (const int code = ::PreliminaryLogin(c.form, c.acct, 1)) return Fail(c, tarn::ErrorCodeLine(0, code));
  return 0;
}

// Size and UIDL of mail n, the lookup in the seen-mail list and the per-call limit. 1 a new mail to
// handle, 0 a mail to pass over, -1 after the failure exit.
int VisitMail(TCall& c, TCheckMail& mail) {
  const int n = mail.MailNo;
  mail.Size = MailSize(c, n);
  if (mail.Size <= 0) return Fail(c, tarn::ErrorCodeLine(n, 0));
  mail.SizeText = tarn::SizeText(mail.Size);
  // The record is saved before the next step that asks the server: the UIDL command below, else the
  // header fetch of a new mail. A known mail leaves no record.
  if (!c.cutShort) SetMailTraceValue(kTraceSize, std::to_string(mail.Size));

  std::string uidl;
  if (TakeListingValue(c.uidlListing, n, uidl)) {
    uidl = CutMailUidl(uidl);
    Trace(tarn::UidlLine(n, uidl));
  }
  if (uidl.empty()) {
    if (!c.cutShort) TouchMailTrace();
    const int result = UidlWithTries(c.form, n, uidl);
    if (result == Pop3TimedOut) return Fail(c, tarn::ErrorCodeLine(n, 1));
    uidl = CutMailUidl(uidl);
    if (result != 1 || uidl.empty()) return Fail(c, tarn::ModeOneErrorCodeLine(n, 2));
  }
  mail.Uidl = uidl;
  mail.PseudoUidl = uidl;
  if (!c.cutShort) SetMailTraceValue(kTraceUidl, uidl);

  const long known = c.oldSeen.FindById(uidl);
  if (known >= 0) c.newSeen.Append(c.oldSeen.Record(static_cast<size_t>(known)));

  const int limit = Settings().Mail.SESS_CNT;
  const bool limitReached = limit >= kSessionLimitMin && limit <= kSessionLimitMax && c.perCallCount >= limit;
  if (c.stopAfterMail || limitReached || NoFurtherMailInCall(c.form)) {
    // The rest of the new mails are left for the next call (or the next check, when the program is
    // to end); known mails are still carried over.
    c.cutShort = true;
    CheckRunState().AccountFinished = 0;
    return 0;
  }
  return known >= 0 ? 0 : 1;
}

}  // namespace

int CheckAccountMailMode1(Ttrnmain& form, int accountIndex) {
  if (accountIndex < 0 || accountIndex > 9) return -1;
  TCall c(form, accountIndex);
  TCheckRunState& run = CheckRunState();

  form.SetTrayIconFrame(kFrameIdle);
  JudgeOutcome().ConnectionAlive = 1;
  Trace("\r\n");
  Trace(tarn::CheckModeLine(1));

  if (SkippedBeforeConnecting(form, accountIndex)) return 0;
  tarn::Yield();

  if (c.acct.PRE_LOGIN > 0 && run.CallCount == 0 && PreliminaryLogin(c) < 0) return -1;
  const int count = OpenSession(c);
  if (count < 0) return -1;

  if (count == 0) {
    EndWithEmptyMailbox(form, accountIndex);
    return 0;
  }
  StartTopCheck();

  ClearStatusGrid(form.StringGrid1, count);
  // A stored list that cannot be read leaves every mail new for this call; its file is then not
  // replaced at the end.
  c.oldSeenStatus = LoadSeenMailList(form.Paths.HostLog(accountIndex), c.oldSeen);
  if (c.oldSeenStatus == tarn::ReadStatus::Error) c.oldSeen.Clear();
  c.partnerFolder = StartPartnerExchange(c.acct);

  {
    std::string listing;
    const size_t size = static_cast<size_t>(count) * kListingBytesPerMail;
    if (Pop3UidlAll(form.Socket, listing, size) < 0) return Fail(c, tarn::ModeOneErrorCodeLine(0, 0));
    c.uidlListing = SplitListing(listing);
    if (Pop3ListAll(form.Socket, listing, size) < 0) return Fail(c, tarn::ModeOneErrorCodeLine(0, 1));
    c.listListing = SplitListing(listing);
  }
  c.rows.resize(static_cast<size_t>(count) + 1);

  // Default order: the highest number (the newest mail) first.
  const bool upwards = c.acct.COUNT_RV == 1;
  run.AccountFinished = 1;
  const int limit = Settings().Mail.SESS_CNT;
  PlanHeaderFetches(c.acct, c.uidlListing, c.listListing, upwards ? 1 : count, upwards ? 1 : -1, count,
                    limit >= kSessionLimitMin && limit <= kSessionLimitMax ? static_cast<size_t>(limit) : 0,
                    [&c](const std::string& uidl) { return c.oldSeen.FindById(uidl) < 0; }, false);
  c.cutShort = false;
  for (int i = 0; i < count; ++i) {
    if (i == 0) StartMailTrace(accountIndex);
    else NextMailTrace(accountIndex);
    TCheckMail mail;
    mail.MailNo = upwards ? i + 1 : count - i;
    CheckHost().TickClock();
    c.judgeStart = 0;
    c.tempFiles.Sweep([&form] { return RemoveResultFiles(form); });
    form.SetTrayIconFrame(kFrameHeader);
    const int visit = VisitMail(c, mail);
    if (visit < 0) return -1;
    if (visit == 0) continue;
    if (HandleNewMail(c, mail) < 0) return -1;
  }
  return FinishCall(c);
}
