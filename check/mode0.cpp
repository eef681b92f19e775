#include "check/mode0.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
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
#include "platform/fileio.h"
#include "pop3/headerutil.h"
#include "pop3/mime.h"
#include "pop3/pop3engine.h"
#include "settings/mailfields.h"
#include "settings/settings.h"

namespace {

// The common failure exit: the status line to trace with its number.
struct TCallFailed {
  long Number;
  std::string Line;
};

[[noreturn]] void Fail(long number, int code) { throw TCallFailed{number, tarn::ErrorCodeLine(number, code)}; }

// A UIDL listing with every identifier cut as the stored lists hold it, so that the newest stored
// identifier is found in it and each mail's identifier is taken the same way.
std::vector<std::string> SplitUidlListing(const std::string& text) {
  std::vector<std::string> lines = tarn::SplitLines(text);
  for (std::string& line : lines) {
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) line = line.substr(0, blank + 1) + CutMailUidl(std::string_view(line).substr(blank + 1));
  }
  return lines;
}

// The text of a result file as the string list gives it back (each line followed by CR LF), cut
// to the buffer; an unreadable file gives an empty text.
std::string ReadResultFileText(const std::string& path, long long bufferSize) {
  std::vector<std::string> lines;
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) return std::string();
  std::string text = tarn::JoinLines(lines);
  const size_t room = static_cast<size_t>(std::max<long long>(bufferSize - 1, 0));
  if (text.size() > room) text.resize(room);
  return text;
}

class TMode0Call {
 public:
  TMode0Call(Ttrnmain& form, int accountIndex)
      : form_(form),
        account_(accountIndex),
        acc_(Settings().Host[accountIndex]),
        st_(CheckRunState()),
        f_(MailHeaderFields()) {}

  int Run();

 private:
  // Session.
  void PreliminaryLogin();
  void ConnectAndLogin();
  void Prepare();
  bool ReadListings();
  void FixScanRange();
  void Scan();
  int FinishSession();
  int FailCall(const TCallFailed& failure);

  // One mail.
  enum class TPass { Next, EndScan };
  TPass HandleMail();
  bool ReadSize();
  bool ReadUidlAndShortcut();
  void FetchHeader();
  void ReadHeaderResultFiles();
  void ReadBodyResultFiles();
  void ReadBodyAndNamesResultFiles();
  void DeleteResultFiles(bool headerFileExisted);
  void EnterSeenRecordAndTestKnown();
  TPass KnownMailMet();
  void VerifyOldestMail();
  void CopyStoredRecords();
  void JudgeMail();
  void MarkAndWriteLogs();

  Pop3Buffer Buf(std::string& s) { return Pop3Buffer(s, static_cast<size_t>(mail_.BufferSize)); }
  void Trace(const std::string& line) { tarn::TraceCheckStatus(line); }

  Ttrnmain& form_;
  const int account_;
  const TAccountSettings& acc_;
  TCheckRunState& st_;
  TMailHeaderFields& f_;

  int MessageCount = 0;
  bool UsesUidl = true;
  int SessionLimit = 0;
  int NewestKnownNumber = -1;
  std::string NewestKnownKey;
  int ScanFirst = 0;
  int ScanEnd = 1;
  int Current = 0;
  bool NoKnownMailYet = true;
  bool StopAfterMail = false;
  bool FoundBeforeHeader = false;
  int HandledCount = 0;
  int DeletedCount = 0;
  int SilentCount = 0;
  uint32_t JudgeStartSeconds = 0;
  long KnownNewestIndex = -1;
  long OldestOnServerIndex = -1;

  TSeenMailList StoredSeen;
  tarn::ReadStatus StoredStatus = tarn::ReadStatus::Missing;
  std::vector<std::string> StoredSeenTails;
  TSeenMailList NewSeen;
  std::vector<std::string> UidlListing, ListListing;
  std::vector<std::string> ExportLines;
  std::string PartnerFolder;  // "" while the partner exchange is off for the call

  TCheckMail mail_;
  std::string FromForLog, SubjectForLog, ToForLog;
  bool WholeMailByRetr = false;

  // Per grid row: the files written for the mail, and whether its raw copy went to the partner.
  std::map<int, TCheckMail> rowFiles_;
  std::set<int> withheld_;  // rows marked "D" whose log could not be written: not deleted this call
  TTempFileSweep tempFiles_;
  bool shortcut_ = false;   // ended by "(0: success code 04)"
  bool listingsAsked_ = false;  // the UIDL and LIST listings were asked for (whatever they gave)
  int passes_ = 0;              // mails the scan has taken in hand
  int AcceptedDeletions = 0;  // DELE commands that took (or may have taken) effect in this call
};

int TMode0Call::Run() {
  try {
    form_.SetTrayIconFrame(kFrameIdle);
    JudgeOutcome().ConnectionAlive = 1;
    tarn::RemoveFile(RawMailFile(form_));
    Trace("\r\n");
    Trace(tarn::CheckModeLine(0));
    if (SkippedBeforeConnecting(form_, account_)) return 0;
    tarn::Yield();
    if (acc_.PRE_LOGIN >= 1 && st_.CallCount == 0) PreliminaryLogin();
    ConnectAndLogin();
    if (MessageCount == 0) {
      EndWithEmptyMailbox(form_, account_);
      return 0;
    }
    StartTopCheck();
    Prepare();
    FixScanRange();
    Scan();
    if (shortcut_) return 0;
    return FinishSession();
  } catch (const TCallFailed& failure) {
    return FailCall(failure);
  }
}

void TMode0Call::PreliminaryLogin() {
  if (const int code = ::PreliminaryLogin(form_, acc_, 0)) Fail(0, code);
}

void TMode0Call::ConnectAndLogin() {
  if (const int code = OpenCheckSession(form_, acc_, MessageCount)) Fail(0, code);
}

void TMode0Call::Prepare() {
  ClearStatusGrid(form_.StringGrid1, MessageCount);
  StoredStatus = LoadSeenMailList(form_.Paths.HostLog(account_), StoredSeen);
  if (StoredStatus == tarn::ReadStatus::Error) StoredSeen.Clear();
  StoredSeenTails = StoredSeen.Tails();
  NewestKnownKey = StoredSeen.NewestKey();
  UsesUidl = acc_.UIDL_NON != 1;

  PartnerFolder = StartPartnerExchange(acc_);

  NewestKnownNumber = -1;
  if (UsesUidl && Settings().Mail.SESS_CNT != 0) {
    if (ReadListings()) {
      NewestKnownNumber = 0;
      if (!NewestKnownKey.empty()) {
        for (const std::string& line : UidlListing) {
          const size_t p = line.find(NewestKnownKey);
          if (p == std::string::npos || p < 1) continue;
          long long n = 0;
          if (!tarn::ParseWholeNumber(std::string_view(line).substr(0, p), n)) n = 0;
          if (n >= 1 && n <= MessageCount) {
            NewestKnownNumber = static_cast<int>(n);
            break;
          }
        }
      }
    }
  }
  SessionLimit = Settings().Mail.HOST_REF ? 0 : Settings().Mail.SESS_CNT;
}

// The UIDL listing (while the call uses UIDLs) and the LIST listing, once per call; true when the
// UIDL listing was read. A failed listing is no error: LIST n and UIDL n take over mail by mail.
bool TMode0Call::ReadListings() {
  listingsAsked_ = true;
  const size_t size = static_cast<size_t>(MessageCount) * kListingBytesPerMail;
  std::string listing;
  const bool uidlRead = UsesUidl && Pop3UidlAll(form_.Socket, listing, size) >= 0;
  if (uidlRead) UidlListing = SplitUidlListing(listing);
  if (Pop3ListAll(form_.Socket, listing, size) >= 0) ListListing = tarn::SplitLines(listing);
  return uidlRead;
}

void TMode0Call::FixScanRange() {
  const int n = MessageCount;
  int k = NewestKnownNumber;
  const int limit = SessionLimit;
  int s;
  if (acc_.COUNT_RV != 1) {
    s = (k != -1 && limit != 0) ? static_cast<int>(std::min<long long>(1LL * k + limit + 1, n + 1)) : n + 1;
    if (s == n + 1) st_.AccountFinished = 1;
    ScanFirst = s - 1;
    ScanEnd = 1;
  } else {
    if (k == 0) k = n + 1;
    s = (k != -1 && limit != 0) ? static_cast<int>(std::max<long long>(1LL * k - limit - 1, 0)) : 0;
    if (s == 0) st_.AccountFinished = 1;
    ScanFirst = s + 1;
    ScanEnd = n;
  }
  Current = s;
}

void TMode0Call::Scan() {
  const bool upwards = acc_.COUNT_RV == 1;
  for (bool first = true;; first = false) {
    if (first) StartMailTrace(account_);
    else NextMailTrace(account_);
    Current += upwards ? 1 : -1;
    if (upwards ? Current > MessageCount : Current < 1) break;
    if (StopAfterMail || NoFurtherMailInCall(form_)) {
      // The call ends after the mail in hand: the mail of the crash record, a mail that left the
      // session out of step, or the program is to end. The rest comes in a new session; the mails
      // between here and the newest known one lie below recorded mails, where only a check that looks
      // every mail up (mode 01, which the account takes once its list holds the server's UIDLs) finds
      // them.
      st_.AccountFinished = 0;
      // No known mail was met, so no stored record was carried over: the stored list would be
      // replaced by this call's few records, and a mail below them would later count as new again.
      for (size_t i = 0; i < StoredSeen.RecordCount(); ++i) {
        const TSeenMailEntry e = StoredSeen.Record(i);
        if (NewSeen.FindById(e.Id) < 0) NewSeen.Append(e);
      }
      break;
    }
    // A scan that goes on past its first mail has new mails to walk. Message numbers and UIDLs stay
    // put within a session (RFC 1939), so the two listings answer LIST n and UIDL n of every mail
    // alike in two exchanges instead of two per mail; the first mail alone, as on most checks that
    // find nothing new, costs no listing of a large mailbox.
    if (passes_++ == 1 && !listingsAsked_) ReadListings();
    if (passes_ == 2 && UsesUidl)
      PlanHeaderFetches(acc_, UidlListing, ListListing, Current, acc_.COUNT_RV == 1 ? 1 : -1, MessageCount, 0,
                        [this](const std::string& uidl) { return StoredSeen.FindById(uidl) < 0; }, true);
    if (HandleMail() == TPass::EndScan || shortcut_) break;
  }
}

TMode0Call::TPass TMode0Call::HandleMail() {
  CheckHost().TickClock();
  JudgeStartSeconds = 0;
  FoundBeforeHeader = false;
  // The engine's files of an earlier mail never reach this one; the raw copy of the last fetch
  // belongs to this mail only.
  tempFiles_.Sweep([this] {
    bool gone = tarn::RemoveFile(ResultHeaderFile(form_));
    gone = tarn::RemoveFile(ResultBodyFile(form_)) && gone;
    gone = tarn::RemoveFile(ResultNamesFile(form_)) && gone;
    return tarn::RemoveFile(RawMailFile(form_)) && gone;
  });
  if (Current == ScanFirst) {
    KnownNewestIndex = StoredSeenTails.empty() ? -1 : 0;
    OldestOnServerIndex = StoredSeenTails.empty() ? -1 : static_cast<long>(StoredSeenTails.size() / 2) - 1;
  }
  form_.SetTrayIconFrame(kFrameHeader);

  mail_ = TCheckMail{};
  mail_.MailNo = Current;
  ReadSize();
  if (!ReadUidlAndShortcut()) return TPass::EndScan;
  mail_.UsesUidl = UsesUidl;
  mail_.BufferSize = MailBufferSize(mail_.Size);
  Pop3Engine().LowMemory = 0;

  if (UsesUidl && !StoredSeenTails.empty()) {
    const long k = StoredSeen.FindById(mail_.Uidl);
    if (k >= 0) {
      KnownNewestIndex = k;
      NoKnownMailYet = false;
      NewSeen.Append(StoredSeen.Record(static_cast<size_t>(k)));
      FoundBeforeHeader = true;
      return KnownMailMet();
    }
  }

  FetchHeader();
  ReadHeaderResultFiles();
  EnterSeenRecordAndTestKnown();
  if (!NoKnownMailYet) return KnownMailMet();

  JudgeMail();
  MarkAndWriteLogs();
  mail_ = TCheckMail{};
  return TPass::Next;
}

bool TMode0Call::ReadSize() {
  f_.MailSize = 0;
  long long size = 0;
  std::string value;
  if (TakeListingValue(ListListing, Current, value) && tarn::ParseWholeNumber(value, size)) {
    f_.MailSize = static_cast<int>(size);
    Pop3Engine().CurrentSize = static_cast<int32_t>(size);
  }
  for (int i = 0; i < kListOneTries && size < 1; ++i) size = Pop3ListOne(form_.Socket, Current);
  if (size < 1) Fail(Current, 0);
  f_.MailSize = static_cast<int>(size);
  Pop3Engine().CurrentSize = static_cast<int32_t>(size);
  mail_.Size = size;
  mail_.SizeText = tarn::SizeText(size);
  // Saved with the next step that asks the server: the UIDL command, else the header fetch. A mail
  // known by its UIDL leaves no record.
  SetMailTraceValue(kTraceSize, std::to_string(size));
  return true;
}

// False when the newest mail on the server is the newest stored one: nothing is new.
bool TMode0Call::ReadUidlAndShortcut() {
  if (!UsesUidl) return true;
  std::string uidl;
  if (TakeListingValue(UidlListing, Current, uidl)) {
    uidl = CutMailUidl(uidl);
    if (!uidl.empty()) Trace(tarn::UidlLine(Current, uidl));
  }
  int result = uidl.empty() ? Pop3Failure : Pop3Success;
  if (uidl.empty()) TouchMailTrace();
  if (uidl.empty()) {
    result = UidlWithTries(form_, Current, uidl);
    if (result == Pop3TimedOut) Fail(Current, 1);
  }
  uidl = CutMailUidl(uidl);
  if (result != Pop3Success || uidl.empty()) {
    // A server that cannot name this mail: the rest of the call identifies mails by their header.
    UsesUidl = false;
    return true;
  }
  mail_.Uidl = uidl;

  if (Current == ScanFirst && StoredSeenTails.size() >= 2 && StoredSeen.Lines()[1] == uidl) {
    long long stored = 0;
    std::string digits;
    const std::string& line0 = StoredSeen.Lines()[0];
    for (char c : std::string_view(line0).substr(std::min<size_t>(1, line0.size()), 10))
      if (c != ' ') digits += c;
    if (!tarn::ParseWholeNumber(digits, stored)) stored = 0;
    const bool countsMatch =
        !Settings().Mail.HOST_REF || StoredSeenTails.size() == 2 * static_cast<size_t>(MessageCount);
    if (stored >= 1 && stored == mail_.Size && countsMatch) {
      Trace(tarn::SuccessCodeLine(4));
      Pop3Quit(form_.Socket);
      form_.Socket = -1;
      tarn::Yield();
      StartMailTrace(account_);
      shortcut_ = true;
      return false;
    }
  }
  SetMailTraceValue(kTraceUidl, uidl);
  return true;
}

void TMode0Call::FetchHeader() {
  TJudgeOutcome& o = JudgeOutcome();
  TPop3EngineState& e = Pop3Engine();
  o.SaveDeletedData = 1;
  o.SaveDeletedBody = 0;
  SetMailTraceMark(kTraceHeader, kTraceNgTop);
  TouchMailTrace();
  const TProblemMailAction action = UsesUidl ? ProblemMailAction(mail_.Uidl) : TProblemMailAction::None;
  const auto& mailSettings = Settings().Mail;

  // No try at all (a hand-edited RETRY_CNT below 1) counts as a failed fetch.
  int result = Pop3Failure;
  RetryPop3Step(form_, Settings().Debug.RETRY_CNT, kHeaderTry, [&](int attempt) {
    ClearForHeaderTry(mail_, FromForLog, SubjectForLog);
    // From the second try on the engine also leaves its decoded texts in the TEMP result files.
    if (attempt >= 1) e.SaveHeaderFile = e.SaveBodyFiles = 1;

    auto fetchWhole = [&] {
      // The whole mail by RETR even when DEBUG BODY_TOP asks for TOP.
      const int32_t topMode = e.TopMode;
      e.TopMode = 0;
      result = Pop3FetchMailStr(form_.Socket, Current, &f_.Subject, Pop3Buffer(f_.DateText, kMailDateCapacity),
                                &f_.From, Buf(mail_.HeaderText), Buf(mail_.BodyText), Buf(mail_.AttachmentNames), 0,
                                kPop3WholeMail);
      mail_.WholeMailHeld = e.MailComplete != 0;
      e.TopMode = topMode;
      return result >= 0;
    };

    if (action == TProblemMailAction::ReportRetr || action == TProblemMailAction::ReportTopRetr) {
      SetMailTraceMark(kTraceHeader, action == TProblemMailAction::ReportTopRetr ? kTraceNgTopRetr : kTraceNgRetr);
      TouchMailTrace();
      if (action == TProblemMailAction::ReportRetr) PutProblemLinesIntoTrace();
      TErrorReportMail report = BuildErrorReportMail(mail_.Size, mail_.Uidl, st_.MailTraceLines, tarn::WallClock());
      f_.Subject = report.Subject;
      f_.DateText = report.DateText;
      f_.From = report.From;
      mail_.HeaderText = std::move(report.HeaderText);
      mail_.BodyText = std::move(report.BodyText);
      mail_.AttachmentNames.clear();
      mail_.WholeMailHeld = mail_.BodyFetched = true;
      mail_.ErrorReport = true;
      StopAfterMail = true;
      result = 0;
    } else if (action == TProblemMailAction::FetchWhole) {
      SetMailTraceMark(kTraceHeader, kTraceNgRetr);
      TouchMailTrace();
      if (fetchWhole()) mail_.BodyFetched = StopAfterMail = true;
    } else if (acc_.RETR_ONLY == 1 || TopMissing()) {
      SetMailTraceMark(kTraceHeader, kTraceNgRetr);
      TouchMailTrace();
      if (fetchWhole()) mail_.BodyFetched = true;
    } else if (mailSettings.H_LINES != 0 && NoKnownMailYet) {
      result = Pop3FetchMailStr(form_.Socket, Current, &f_.Subject, Pop3Buffer(f_.DateText, kMailDateCapacity),
                                &f_.From, Buf(mail_.HeaderText), Buf(mail_.BodyText), Buf(mail_.AttachmentNames), 0,
                                mailSettings.H_LINES);
      mail_.WholeMailHeld = e.MailComplete != 0;
      if (result >= 0) mail_.BodyFetched = true;
    } else {
      result = Pop3GetHeaderStr(form_.Socket, Current, &f_.Subject, Pop3Buffer(f_.DateText, kMailDateCapacity),
                                &f_.From, Buf(mail_.HeaderText), 0);
      mail_.WholeMailHeld = false;
    }

    e.SaveHeaderFile = e.SaveBodyFiles = 0;
    JudgeStartSeconds = tarn::SecondsSinceStart();
    if (result == Pop3TimedOut) return TTryOutcome::Done;
    if (result >= 0) {
      FromForLog = TruncateForLog(f_.From);
      SubjectForLog = TruncateForLog(f_.Subject);
      f_.DateDerived = StripDerivedDateMark(f_.DateText) ? 1 : 0;
      GetHeaderValueStr(f_.EngineStamp, mail_.HeaderText, kEngineStampName);
      if (!f_.EngineStamp.empty()) return TTryOutcome::Done;
    }
    // A refused TOP: the same try again, by RETR.
    return TopRefusedNow(result, Current) ? TTryOutcome::Repeat : TTryOutcome::Failed;
  });
  tarn::Pump();
  if (result < 0) Fail(Current, 2);
}

void TMode0Call::DeleteResultFiles(bool headerFileExisted) {
  if (headerFileExisted) tarn::RemoveFile(ResultHeaderFile(form_));
  tarn::RemoveFile(ResultBodyFile(form_));
  tarn::RemoveFile(ResultNamesFile(form_));
}

// The body and the attachment names a retried fetch left in the TEMP result files (each empty when
// its file is missing).
void TMode0Call::ReadBodyAndNamesResultFiles() {
  mail_.BodyText.clear();
  mail_.AttachmentNames.clear();
  if (tarn::FileExists(ResultBodyFile(form_)))
    mail_.BodyText = ReadResultFileText(ResultBodyFile(form_), mail_.BufferSize);
  if (tarn::FileExists(ResultNamesFile(form_)))
    mail_.AttachmentNames = ReadResultFileText(ResultNamesFile(form_), mail_.BufferSize);
}

void TMode0Call::ReadHeaderResultFiles() {
  const bool existed = tarn::FileExists(ResultHeaderFile(form_));
  if (existed && f_.EngineStamp.empty()) {
    // A fetch that reported success without the stamp in memory: a retried try's files hold what
    // the engine decoded.
    mail_.HeaderText = ReadResultFileText(ResultHeaderFile(form_), mail_.BufferSize);
    GetHeaderValueStr(f_.Subject, mail_.HeaderText, "Subject:");
    GetHeaderValueStr(f_.From, mail_.HeaderText, "From:");
    GetMailDate(f_.DateText, mail_.HeaderText);
    FromForLog = TruncateForLog(f_.From);
    SubjectForLog = TruncateForLog(f_.Subject);
    f_.DateDerived = StripDerivedDateMark(f_.DateText) ? 1 : 0;
    ReadBodyAndNamesResultFiles();
    GetHeaderValueStr(f_.EngineStamp, mail_.HeaderText, kEngineStampName);
  }
  DeleteResultFiles(existed);
}

void TMode0Call::ReadBodyResultFiles() {
  const bool existed = tarn::FileExists(ResultHeaderFile(form_));
  if (existed && f_.EngineStamp.empty()) {
    mail_.SecondHeaderText = ReadResultFileText(ResultHeaderFile(form_), mail_.BufferSize);
    ReadBodyAndNamesResultFiles();
    GetHeaderValueStr(f_.EngineStamp, mail_.SecondHeaderText, kEngineStampName);
  }
  DeleteResultFiles(existed);
}

void TMode0Call::EnterSeenRecordAndTestKnown() {
  NameMailInTrace(FromForLog, SubjectForLog, StopAfterMail);

  std::string pseudo;
  MakeHeaderChecksumId(mail_.HeaderText, pseudo);
  mail_.PseudoUidl = CutPseudoUidl(pseudo);
  f_.MultipartIndicator = IsMultipartMail(mail_.HeaderText);
  NewSeen.Append(TSeenMailEntry::Make(f_.MultipartIndicator == 0, mail_.Size, f_.DateText, FromForLog, SubjectForLog,
                                      UsesUidl ? mail_.Uidl : mail_.PseudoUidl));

  if (!StoredSeenTails.empty() && NoKnownMailYet && !UsesUidl) {
    const long k = StoredSeen.FindByDateAndId(f_.DateText, mail_.PseudoUidl);
    if (k >= 0) {
      KnownNewestIndex = k;
      NoKnownMailYet = false;
    }
  }
}

TMode0Call::TPass TMode0Call::KnownMailMet() {
  mail_ = TCheckMail{};
  // With HOST_REF every mail of the mailbox is visited, so the new list holds exactly the mails on
  // the server; the mails below the first known one are recorded, not judged.
  if (Settings().Mail.HOST_REF) return TPass::Next;
  if (StoredSeenTails.empty()) return TPass::EndScan;
  StartMailTrace(account_);
  if (st_.AccountFinished == 1) VerifyOldestMail();
  CopyStoredRecords();
  return TPass::EndScan;
}

void TMode0Call::CopyStoredRecords() {
  for (long i = KnownNewestIndex + 1; i <= OldestOnServerIndex; ++i) {
    if (i < 0 || static_cast<size_t>(i) >= StoredSeen.RecordCount()) continue;
    NewSeen.Append(StoredSeen.Record(static_cast<size_t>(i)));
  }
}

// The oldest mail on the server tells how far down the stored records are still on the server:
// those below it were deleted by another client and are not carried over.
void TMode0Call::VerifyOldestMail() {
  TPop3EngineState& e = Pop3Engine();
  const int tries = Settings().Debug.RETRY_CNT;
  std::string uidl;
  bool found = false;
  if (UsesUidl) {
    if (TakeListingValue(UidlListing, ScanEnd, uidl)) {
      uidl = CutMailUidl(uidl);
      found = !uidl.empty();
    }
    if (uidl.empty()) {
      const int r = UidlWithTries(form_, ScanEnd, uidl);
      if (r == Pop3TimedOut) Fail(ScanFirst, 3);
      if (r == Pop3Success) {
        uidl = CutMailUidl(uidl);
        found = !uidl.empty();
      }
      form_.SetTrayIconFrame(kFrameConnect);
    }
  }
  if (found) {
    SetMailTraceValue(kTraceUidl, uidl);
    const long k = StoredSeen.FindById(uidl);
    if (k >= 0) {
      OldestOnServerIndex = k;
      return;
    }
    TouchMailTrace();
  }

  form_.SetTrayIconFrame(kFrameHeader);
  int size = 0;
  for (int i = 0; i < kListOneTries && size < 1; ++i) {
    size = Pop3ListOne(form_.Socket, ScanEnd);
    f_.MailSize = size;
  }
  if (size < 1) Fail(ScanFirst, 4);
  SetMailTraceValue(kTraceSize, std::to_string(size));

  e.LowMemory = 0;
  const long long bufferSize = MailBufferSize(size);
  std::string header;
  SetMailTraceMark(kTraceHeader, TopMissing() ? kTraceNgRetr : kTraceNgTop);
  TouchMailTrace();
  bool ok = false;
  RetryPop3Step(form_, tries, kHeaderTry, [&](int i) {
    f_.Subject.clear();
    f_.From.clear();
    f_.EngineStamp.clear();
    f_.DateText.clear();
    header.clear();
    tarn::Pump();
    if (i >= 1) e.SaveHeaderFile = e.SaveBodyFiles = 1;
    int r;
    if (TopMissing()) {
      // Without TOP the header comes with the whole mail.
      const int32_t topMode = e.TopMode;
      e.TopMode = 0;
      r = Pop3FetchMailStr(form_.Socket, ScanEnd, &f_.Subject, Pop3Buffer(f_.DateText, kMailDateCapacity), &f_.From,
                           Pop3Buffer(header, static_cast<size_t>(bufferSize)), Pop3Buffer(), Pop3Buffer(), 0,
                           kPop3WholeMail);
      e.TopMode = topMode;
    } else {
      r = Pop3GetHeaderStr(form_.Socket, ScanEnd, &f_.Subject, Pop3Buffer(f_.DateText, kMailDateCapacity), &f_.From,
                           Pop3Buffer(header, static_cast<size_t>(bufferSize)), 0);
    }
    e.SaveHeaderFile = e.SaveBodyFiles = 0;
    if (r == Pop3TimedOut) Fail(ScanFirst, 5);
    if (r >= 0) {
      f_.DateDerived = StripDerivedDateMark(f_.DateText) ? 1 : 0;
      GetHeaderValueStr(f_.EngineStamp, header, kEngineStampName);
      if (!f_.EngineStamp.empty()) {
        ok = true;
        return TTryOutcome::Done;
      }
    }
    if (TopRefusedNow(r, ScanEnd)) {
      SetMailTraceMark(kTraceHeader, kTraceNgRetr);
      TouchMailTrace();
      return TTryOutcome::Repeat;
    }
    return TTryOutcome::Failed;
  });
  tarn::Pump();
  // Without a trusted header the mail stays unidentified and every stored record below the known
  // mail is carried over.
  if (!ok) return;
  DeleteResultFiles(tarn::FileExists(ResultHeaderFile(form_)));
  FromForLog = TruncateForLog(f_.From);
  SubjectForLog = TruncateForLog(f_.Subject);
  SetMailTraceValue(kTraceDate, f_.DateText);
  SetMailTraceValue(kTraceFrom, FromForLog);
  SetMailTraceValue(kTraceSubject, SubjectForLog);
  SetMailTraceMark(kTraceHeader, kTraceOk);
  TouchMailTrace();
  std::string pseudo;
  MakeHeaderChecksumId(header, pseudo);
  const long k = StoredSeen.FindByDateAndId(f_.DateText, CutPseudoUidl(pseudo));
  if (k >= 0) OldestOnServerIndex = k;
}

void TMode0Call::JudgeMail() {
  TJudgeOutcome& o = JudgeOutcome();
  const auto& mailSettings = Settings().Mail;
  const auto& dbg = Settings().Debug;

  ToForLog = ReadAddressFields(mail_.HeaderText);
  o.ClearFoldCaches();
  o.DeleteFlag = o.KeepFlag = o.HtmlFlag = o.NoNotify = o.AllowBodyRegex = 0;
  // Only the check's own error report may use the keep rule for engine errors.
  o.OwnErrorReport = mail_.ErrorReport ? 1 : 0;
  ++HandledCount;
  WholeMailByRetr = false;
  if (EngineStampUnreliable(f_.EngineStamp)) KeepAsUnreliable();

  RemoveCarriageReturns(mail_.HeaderText);
  BuildJudgeHeaderLines(mail_.HeaderText);
  if (!JudgeHeader(form_, account_, mail_.HeaderText, JudgeStartSeconds, 1, mail_.AttachmentNames)) Fail(Current, 6);

  if (BodyStageWanted(account_)) {
    CheckHost().TickClock();
    const bool fetchAllowed =
        !mail_.WholeMailHeld && (mailSettings.B_LINES == 0 || mailSettings.B_LINES > mailSettings.H_LINES);
    if (fetchAllowed) FetchBodyForJudging(form_, mail_, WholeMailByRetr, JudgeStartSeconds);
    if (!mail_.BodyFetched) Fail(Current, 9);
    ReadBodyResultFiles();
    SetMailTraceMark(kTraceBody1, kTraceOk);
    TouchMailTrace();
    if (EngineStampUnreliable(f_.EngineStamp)) KeepAsUnreliable();
    if (!o.KeepFlag &&
        !JudgeBody(form_, account_, mail_.HeaderText, mail_.BodyText, JudgeStartSeconds, mail_.AttachmentNames, 0))
      Fail(Current, 7);
    if (WholeMailByRetr && !dbg.BODY_TOP && !o.KeepFlag) {
      RemoveCarriageReturns(mail_.SecondHeaderText);
      if (!JudgeHeader(form_, account_, mail_.SecondHeaderText, JudgeStartSeconds, 0, mail_.AttachmentNames))
        Fail(Current, 8);
    }
    if (!o.KeepFlag && !o.DeleteFlag && dbg.HTOX_ON) {
      std::string converted;
      if (ConvertHtmlToText(form_, mail_.BodyText, converted, static_cast<size_t>(mail_.BufferSize)) &&
          !JudgeBody(form_, account_, mail_.HeaderText, converted, JudgeStartSeconds, mail_.AttachmentNames, 1))
        Fail(Current, 7);
    }
  }
  FreeJudgeHeaderLines();
  o.ClearFoldCaches();
}

void TMode0Call::MarkAndWriteLogs() {
  const TMailMark mark = VerdictMark(acc_);
  SetStatusGridMark(form_.StringGrid1, HandledCount, mark);
  if (IsSilent(mark)) ++SilentCount;

  if (mark == TMailMark::Delete) {
    ++DeletedCount;
    switch (WriteDeletedMailLogStep(form_, account_, mail_)) {
      case TMailLogResult::FetchFailed:
        Fail(Current, 17);
      case TMailLogResult::WriteFailed:
        // Without its log the user could never learn what was deleted: the mail stays this time.
        withheld_.insert(HandledCount);
        break;
      default:
        break;
    }
  } else if (WriteKeptMailCopyStep(form_, account_, mail_, PartnerFolder, ExportLines) == TMailLogResult::FetchFailed) {
    Fail(Current, 18);
  }

  FillMailRow(form_.StringGrid1, HandledCount, mail_, FromForLog, ToForLog, SubjectForLog, acc_);

  TCheckMail files;
  files.DeletedLogPath = mail_.DeletedLogPath;
  files.KeptCopyPath = mail_.KeptCopyPath;
  files.Exported = mail_.Exported;
  rowFiles_[HandledCount] = std::move(files);
}

int TMode0Call::FinishSession() {
  StartMailTrace(account_);
  const bool partnerOn = !PartnerFolder.empty();
  const bool handOver = partnerOn && acc_.MBOX_DELE;

  // The handed-over mails are deleted only once the partner's index names them: a mail deleted on
  // the server whose export is missing from the index would be lost to the partner program.
  bool indexWritten = false;
  bool handedOverDeletable = false;
  const bool outOfStep = SessionOutOfStep();
  if (handOver && !ExportLines.empty() && !outOfStep) {
    handedOverDeletable = tarn::AppendPartnerIndex(PartnerFolder, ExportLines) == tarn::TPartnerIndexResult::Written;
    indexWritten = true;
  }

  if (DeletedCount >= 1 || acc_.MBOX_DELE) {
    long lastNumber = 0;
    // DELE n with its tries. A refused DELE ends the call with the mail still on the server. One
    // whose answer never came may have been carried out, and the QUIT of the failure path makes it
    // final: it counts as accepted, so that the mail keeps its records, and then the call ends.
    bool timedOut = false;
    auto dele = [&](int n) {
      const int r = DeleteWithTries(form_, n);
      if (r < 0 && r != Pop3TimedOut) Fail(n, 12);
      timedOut = r == Pop3TimedOut;
      ++AcceptedDeletions;
    };
    TLogTopInserter deletionLog(st_.LoadedLists[kLoadedLog01]);
    if (!outOfStep)
      PlanRowDeletes(form_.StringGrid1, HandledCount, [this](int r) {
        return MailMarkFromText(form_.StringGrid1.Cell(kColMark, r)) == TMailMark::Delete && !withheld_.count(r);
      });
    for (int r = HandledCount; r >= 1; --r) {
      try {
        const TStatusGridRow row = StatusGridRow(form_.StringGrid1, r);
        long long number = 0;
        tarn::ParseWholeNumber(row[kColNumber], number);
        lastNumber = static_cast<long>(number);
        const TCheckMail& files = rowFiles_[r];
        if (MailMarkFromText(row[kColMark]) == TMailMark::Delete) {
          if (withheld_.count(r)) continue;
          if (outOfStep) {
            // No DELE on a session whose replies may belong to other commands: the mail stays on the
            // server this time, and its log goes with the deletion that did not happen.
            if (!files.DeletedLogPath.empty()) tarn::RemoveFile(files.DeletedLogPath);
            continue;
          }
          if (r % 40 == 0) tarn::Yield();
          dele(static_cast<int>(number));
          deletionLog.Insert(GeneralLogRecordFromRow(row, false).Lines());
          KeepOutOfCallFiles(files.DeletedLogPath);
          NewSeen.RemoveDeleted(row[kColDate], row[kColUidl], row[kColPseudoUidl]);
          if (timedOut) Fail(number, 12);
        } else if (handedOverDeletable && files.Exported &&
                   row[kColSubject].find(kErrorReportTag) == std::string::npos) {
          dele(static_cast<int>(number));
          KeepOutOfCallFiles(files.KeptCopyPath);
          NewSeen.RemoveDeleted(row[kColDate], row[kColUidl], row[kColPseudoUidl]);
          if (timedOut) Fail(number, 12);
        }
      } catch (const TCallFailed&) {
        throw;
      } catch (const std::exception&) {
        Fail(lastNumber, 14);
      }
    }
  }

  if (!QuitSession(form_, AcceptedDeletions)) throw TCallFailed{0, tarn::CheckStatusLine(0, kDeletionLogUnwritten)};
  // LOG02 or LOG99 unreadable: writing this call's records alone over them would lose the older ones.
  if (!WriteSessionRecords(form_, account_, HandledCount, DeletedCount, NewSeen, StoredStatus))
    throw TCallFailed{0, tarn::CheckStatusLine(0, kGeneralLogUnreadable)};
  if (partnerOn && !indexWritten && !ExportLines.empty()) tarn::AppendPartnerIndex(PartnerFolder, ExportLines);
  tarn::RemoveFile(RawMailFile(form_));
  return EndCallNotified(account_, HandledCount, DeletedCount, SilentCount);
}

int TMode0Call::FailCall(const TCallFailed& failure) {
  mail_ = TCheckMail{};
  return FailCheckCall(form_, failure.Line, AcceptedDeletions);
}

}  // namespace

int CheckAccountMailMode0(Ttrnmain& form, int accountIndex) {
  if (accountIndex < 0 || accountIndex > 9) return -1;
  TMode0Call call(form, accountIndex);
  return call.Run();
}
