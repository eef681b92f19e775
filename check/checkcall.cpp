#include "check/checkcall.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "check/callend.h"
#include "check/checkhost.h"
#include "check/logtext.h"
#include "check/mailtrace.h"
#include "check/partner.h"
#include "check/statuscode.h"
#include "check/statusgrid.h"
#include "judge/bodystage.h"
#include "judge/headerstage.h"
#include "judge/htmlbridge.h"
#include "judge/outcome.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "pop3/headerutil.h"
#include "settings/mailfields.h"
#include "settings/settings.h"

namespace {

// A listed size above this cannot be a mail that fits the 32-bit size the stored lists keep.
constexpr long long kMaxMailSize = INT32_MAX;

}  // namespace

std::string ReadResultFileText(const std::string& path, long long bufferSize) {
  std::string bytes;
  if (tarn::ReadFileBytes(path, bytes) != tarn::ReadStatus::Ok) return std::string();
  const size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  const std::string text = tarn::JoinLines(tarn::SplitLines(bytes));
  const size_t room = static_cast<size_t>(std::max<long long>(bufferSize - 1, 0));
  return std::string(tarn::CutBytes(text, room));
}

TCheckCall::TCheckCall(Ttrnmain& form, int accountIndex, int checkMode)
    : Form(form),
      AccountIndex(accountIndex),
      Account(Settings().Host[accountIndex]),
      RunState(CheckRunState()),
      Fields(MailHeaderFields()),
      CheckMode(checkMode),
      DeletionLogLinesBefore(RunState.LoadedLists[kLoadedLog01].size()),
      End(form.Paths, accountIndex, RunState.CrashRecordPath),
      Unsettled([this](const TUnsettledDeletions::TSettle& settle) { TakeBackUnsettledDeletions(settle); },
                [this](const std::function<void(const TUnsettledMail&)>& mail) {
                  ForEachUnsettledMail(Form.Paths, AccountIndex, mail, Account.COUNT_RV == 1);
                }) {}

void TCheckCall::Trace(const std::string& line) { tarn::TraceCheckStatus(line); }

void TCheckCall::Fail(long number, int code) { throw TCallFailed{tarn::ErrorCodeLine(number, code)}; }

void TCheckCall::Fail(std::string line) { throw TCallFailed{std::move(line)}; }

int TCheckCall::FailCall(const TCallFailed& failure) {
  Mail = TCheckMail{};
  return FailCheckCall(Form, failure.Line, AcceptedDeletions, DeletionLogLinesBefore, End);
}

bool TCheckCall::TakeBackMailAtEnd(const TMailStart& start) {
  if (!Form.Tray.EndRequested || !Pop3EndRequested()) return false;
  TakeBackWork(start);
  return true;
}

void TCheckCall::TakeBackWork(const TMailStart& start) {
  // The partner copy goes too: no index line names it yet, and its name would keep the mail's next
  // copy from the log's name (ChooseIndividualLogPath).
  auto removeFiles = [this](const std::string& logPath, const std::string& copyPath, bool exported) {
    for (const std::string& path : {logPath, copyPath})
      if (!path.empty()) tarn::RemoveFile(path);
    if (exported && !copyPath.empty() && !PartnerFolder.empty())
      tarn::RemoveFile(PartnerFolder + "/" + tarn::PartnerExportName(copyPath));
  };
  for (int row = HandledCount; row > start.Handled; --row) {
    Form.StringGrid1.ClearRow(row);
    if (static_cast<size_t>(row) >= Rows.size()) continue;
    TRowState& state = Rows[static_cast<size_t>(row)];
    removeFiles(state.DeletedLogPath, state.KeptCopyPath, state.Exported);
    state = TRowState{};
  }
  HandledCount = start.Handled;
  DeletedCount = start.Deleted;
  SilentCount = start.Silent;
  if (NewSeen.RecordCount() > start.SeenRecords) {
    const std::vector<std::string>& lines = NewSeen.Lines();
    NewSeen = TSeenMailList(std::vector<std::string>(lines.begin(), lines.begin() + 2 * static_cast<long>(start.SeenRecords)));
  }
  if (ExportLines.size() > start.ExportLines) ExportLines.resize(start.ExportLines);
  removeFiles(Mail.DeletedLogPath, Mail.KeptCopyPath, Mail.Exported);
  Mail = TCheckMail{};
  FreeJudgeHeaderLines();
  Pop3SetOption(Pop3OptionSaveHeaderFile, 0);
  Pop3SetOption(Pop3OptionSaveBodyFiles, 0);
}

// ---- Session ----

bool TCheckCall::OpenSession() {
  Form.SetTrayIconFrame(kFrameIdle);
  JudgeOutcome().ConnectionAlive = 1;
  Trace("\r\n");
  Trace(tarn::CheckModeLine(CheckMode));
  if (SkippedBeforeConnecting(Form, AccountIndex)) return false;
  tarn::Yield();
  if (Account.PRE_LOGIN >= 1 && RunState.CallCount == 0) PreliminaryLogin();
  ConnectAndLogin();
  if (MessageCount == 0) {
    LookUpUnsettledDeletions({});
    EndWithEmptyMailbox(Form, AccountIndex);
    return false;
  }
  StartTopCheck();
  return true;
}

void TCheckCall::PreliminaryLogin() {
  if (const int code = ::PreliminaryLogin(Form, Account, CheckMode)) Fail(0, code);
}

void TCheckCall::ConnectAndLogin() {
  if (const int code = OpenCheckSession(Form, Account, MessageCount)) Fail(0, code);
}

void TCheckCall::PrepareCall() {
  ClearStatusGrid(Form.StringGrid1, MessageCount);
  StoredStatus = LoadSeenMailList(Form.Paths.HostLog(AccountIndex), StoredSeen);
  if (StoredStatus == tarn::ReadStatus::Error) StoredSeen.Clear();
  PartnerFolder = StartPartnerExchange(Account);
}

// ---- One mail ----

void TCheckCall::ReadSize() {
  const int n = Mail.MailNo;
  Fields.MailSize = 0;
  long long size = 0;
  std::string_view value;
  if (ListListing.Value(n, value) && !tarn::ParseWholeNumber(value, size)) size = 0;
  if (size > kMaxMailSize) size = 0;
  for (int i = 0; i < kListOneTries && size < 1; ++i) size = Pop3ListOne(Form.Socket, n);
  if (size < 1) Fail(n, 0);
  Fields.MailSize = static_cast<int>(size);
  Pop3Engine().CurrentSize = static_cast<int32_t>(size);
  Mail.Size = size;
  Mail.SizeText = tarn::SizeText(size);
}

bool TCheckCall::ReadUidl(std::string& uidl, bool touchTrace) {
  const int result = AskUidl(uidl, touchTrace);
  if (result == Pop3TimedOut) Fail(Mail.MailNo, 1);
  return result == Pop3Success;
}

int TCheckCall::AskUidl(std::string& uidl, bool touchTrace) {
  const int n = Mail.MailNo;
  if (ListingUidl(UidlListing, n, uidl)) {
    Trace(tarn::UidlLine(n, uidl));
    MailIsThere(uidl);
    return Pop3Success;
  }
  if (touchTrace) TouchMailTrace();
  const int result = UidlWithTries(Form, n, uidl);
  uidl = MailUidlOf(uidl);
  if (result != Pop3Success) return result;
  if (uidl.empty()) return Pop3Failure;
  MailIsThere(uidl);
  return Pop3Success;
}

void TCheckCall::AllocateMailBuffers() {
  TPop3EngineState& engine = Pop3Engine();
  Mail.BufferSize = MailBufferSize(Mail.Size);
  engine.LowMemory = 0;
  std::string* texts[] = {&Mail.HeaderText, &Mail.SecondHeaderText, &Mail.AttachmentNames, &Mail.BodyText};
  for (std::string* t : texts) {
    try {
      t->reserve(static_cast<size_t>(Mail.BufferSize));
    } catch (const std::bad_alloc&) {
      engine.LowMemory = 1;
      break;
    }
  }
  if (!engine.LowMemory) return;
  for (std::string* t : texts) std::string().swap(*t);
  Mail.BufferSize = kLowMemoryBufferSize;
  try {
    for (std::string* t : texts) t->reserve(static_cast<size_t>(Mail.BufferSize));
  } catch (const std::bad_alloc&) {
    Fail(Mail.MailNo, 2);
  }
}

// The error report that stands in for the mail named by a crash record whose fetch broke off in RETR.
void TCheckCall::TakeErrorReport(TProblemMailAction action) {
  SetMailTraceMark(kTraceHeader, action == TProblemMailAction::ReportTopRetr ? kTraceNgTopRetr : kTraceNgRetr);
  TouchMailTrace();
  if (action == TProblemMailAction::ReportRetr) PutProblemLinesIntoTrace();
  TErrorReportMail report = BuildErrorReportMail(Mail.Size, Mail.Uidl, RunState.MailTraceLines, tarn::WallClock());
  Fields.Subject = report.Subject;
  Fields.DateText = report.DateText;
  Fields.From = report.From;
  const size_t room = static_cast<size_t>(Mail.BufferSize - 1);
  Mail.HeaderText = std::string(tarn::CutBytes(report.HeaderText, room));
  Mail.BodyText = std::string(tarn::CutBytes(report.BodyText, room));
  Mail.AttachmentNames.clear();
  Mail.WholeMailHeld = Mail.BodyFetched = true;
  Mail.ErrorReport = true;
  StopAfterMail = true;
}

// The whole mail by RETR (TOP mode off for it, even when DEBUG BODY_TOP asks for TOP).
int TCheckCall::FetchWholeByRetr() {
  TPop3EngineState& e = Pop3Engine();
  const int32_t topMode = e.TopMode;
  e.TopMode = 0;
  const int result =
      Pop3FetchMailStr(Form.Socket, Mail.MailNo, &Fields.Subject, Pop3Buffer(Fields.DateText, kMailDateCapacity),
                       &Fields.From, Buf(Mail.HeaderText), Buf(Mail.BodyText), Buf(Mail.AttachmentNames), 0,
                       kPop3WholeMail);
  Mail.WholeMailHeld = e.MailComplete != 0;
  e.TopMode = topMode;
  if (result >= 0) Mail.BodyFetched = true;
  return result;
}

void TCheckCall::FetchHeader(bool withBodyLines) {
  TJudgeOutcome& o = JudgeOutcome();
  TPop3EngineState& e = Pop3Engine();
  const int n = Mail.MailNo;
  const int hLines = Settings().Mail.H_LINES;
  o.SaveDeletedData = 1;
  o.SaveDeletedBody = 0;
  SetMailTraceMark(kTraceHeader, kTraceNgTop);
  TouchMailTrace();
  const TProblemMailAction action = Mail.UsesUidl ? ProblemMailAction(Mail.Uidl) : TProblemMailAction::None;

  // No try at all (a hand-edited RETRY_CNT below 1) counts as a failed fetch.
  int result = Pop3Failure;
  RetryPop3Step(Form, Settings().Debug.RETRY_CNT, kHeaderTry, [&](int attempt) {
    ClearForHeaderTry(Mail, FromForLog, SubjectForLog);
    // From the second try on the engine also leaves its decoded texts in the TEMP result files.
    if (attempt >= 1) e.SaveHeaderFile = e.SaveBodyFiles = 1;
    if (action == TProblemMailAction::ReportRetr || action == TProblemMailAction::ReportTopRetr) {
      TakeErrorReport(action);
      result = 0;
    } else if (action == TProblemMailAction::FetchWhole || Account.RETR_ONLY == 1 || TopMissing()) {
      SetMailTraceMark(kTraceHeader, kTraceNgRetr);
      TouchMailTrace();
      result = FetchWholeByRetr();
      if (result >= 0 && action == TProblemMailAction::FetchWhole) StopAfterMail = true;
    } else if (hLines != 0 && withBodyLines) {
      result = Pop3FetchMailStr(Form.Socket, n, &Fields.Subject, Pop3Buffer(Fields.DateText, kMailDateCapacity),
                                &Fields.From, Buf(Mail.HeaderText), Buf(Mail.BodyText), Buf(Mail.AttachmentNames), 0,
                                hLines);
      Mail.WholeMailHeld = e.MailComplete != 0;
      if (result >= 0) Mail.BodyFetched = true;
    } else {
      result = Pop3GetHeaderStr(Form.Socket, n, &Fields.Subject, Pop3Buffer(Fields.DateText, kMailDateCapacity),
                                &Fields.From, Buf(Mail.HeaderText), 0);
      Mail.WholeMailHeld = false;
    }
    e.SaveHeaderFile = e.SaveBodyFiles = 0;
    JudgeStartSeconds = tarn::SecondsSinceStart();
    if (result == Pop3TimedOut) return TTryOutcome::Done;
    if (result >= 0) {
      FromForLog = TruncateForLog(Fields.From);
      SubjectForLog = TruncateForLog(Fields.Subject);
      Fields.DateDerived = StripDerivedDateMark(Fields.DateText) ? 1 : 0;
      Fields.EngineStamp = EngineStampOf(Mail.HeaderText);
      if (!Fields.EngineStamp.empty()) return TTryOutcome::Done;
    }
    // A refused TOP: the same try again, by RETR.
    return TopRefusedNow(result, n) ? TTryOutcome::Repeat : TTryOutcome::Failed;
  });
  tarn::Pump();
  if (result < 0) Fail(n, 2);
}

bool TCheckCall::DeleteResultFiles() {
  bool gone = tarn::RemoveFile(ResultHeaderFile(Form));
  gone = tarn::RemoveFile(ResultBodyFile(Form)) && gone;
  return tarn::RemoveFile(ResultNamesFile(Form)) && gone;
}

// The body and the attachment names a retried fetch left in the TEMP result files (each empty when
// its file is missing or cannot be read).
void TCheckCall::ReadBodyAndNamesResultFiles() {
  Mail.BodyText.clear();
  Mail.AttachmentNames.clear();
  if (tarn::FileExists(ResultBodyFile(Form))) Mail.BodyText = ReadResultFileText(ResultBodyFile(Form), Mail.BufferSize);
  if (tarn::FileExists(ResultNamesFile(Form)))
    Mail.AttachmentNames = ReadResultFileText(ResultNamesFile(Form), Mail.BufferSize);
}

void TCheckCall::ReadHeaderResultFiles() {
  if (Fields.EngineStamp.empty() && tarn::FileExists(ResultHeaderFile(Form))) {
    Mail.HeaderText = ReadResultFileText(ResultHeaderFile(Form), Mail.BufferSize);
    GetHeaderValueStr(Fields.Subject, Mail.HeaderText, "Subject:");
    GetHeaderValueStr(Fields.From, Mail.HeaderText, "From:");
    GetMailDate(Fields.DateText, Mail.HeaderText);
    FromForLog = TruncateForLog(Fields.From);
    SubjectForLog = TruncateForLog(Fields.Subject);
    Fields.DateDerived = StripDerivedDateMark(Fields.DateText) ? 1 : 0;
    ReadBodyAndNamesResultFiles();
    Fields.EngineStamp = EngineStampOf(Mail.HeaderText);
  }
  ClearResultFiles();
}

void TCheckCall::ReadBodyResultFiles() {
  if (Fields.EngineStamp.empty() && tarn::FileExists(ResultHeaderFile(Form))) {
    Mail.SecondHeaderText = ReadResultFileText(ResultHeaderFile(Form), Mail.BufferSize);
    ReadBodyAndNamesResultFiles();
    Fields.EngineStamp = EngineStampOf(Mail.SecondHeaderText);
  }
  ClearResultFiles();
}

void TCheckCall::JudgeMail() {
  TJudgeOutcome& o = JudgeOutcome();
  const auto& mailSettings = Settings().Mail;
  const auto& dbg = Settings().Debug;
  const int n = Mail.MailNo;

  ToForLog = ReadAddressFields(Mail.HeaderText);
  o.ResetForMail();
  // Only the check's own error report may use the keep rule for engine errors.
  o.OwnErrorReport = Mail.ErrorReport ? 1 : 0;
  WholeMailByRetr = false;
  if (EngineStampUnreliable(Fields.EngineStamp)) KeepAsUnreliable();

  RemoveCarriageReturns(Mail.HeaderText);
  BuildJudgeHeaderLines(Mail.HeaderText);
  if (!JudgeHeader(Form, AccountIndex, Mail.HeaderText, JudgeStartSeconds, 1, Mail.AttachmentNames)) Fail(n, 6);

  if (BodyStageWanted(AccountIndex)) {
    CheckHost().TickClock();
    const bool fetchAllowed =
        !Mail.WholeMailHeld && (mailSettings.B_LINES == 0 || mailSettings.B_LINES > mailSettings.H_LINES);
    if (fetchAllowed) FetchBodyForJudging(Form, Mail, WholeMailByRetr, JudgeStartSeconds);
    if (!Mail.BodyFetched) Fail(n, 9);
    ReadBodyResultFiles();
    SetMailTraceMark(kTraceBody1, kTraceOk);
    TouchMailTrace();
    if (EngineStampUnreliable(Fields.EngineStamp)) KeepAsUnreliable();
    if (!o.KeepFlag &&
        !JudgeBody(Form, AccountIndex, Mail.HeaderText, Mail.BodyText, JudgeStartSeconds, Mail.AttachmentNames, 0))
      Fail(n, 7);
    if (WholeMailByRetr && !dbg.BODY_TOP && !o.KeepFlag) {
      RemoveCarriageReturns(Mail.SecondHeaderText);
      if (!JudgeHeader(Form, AccountIndex, Mail.SecondHeaderText, JudgeStartSeconds, 0, Mail.AttachmentNames))
        Fail(n, 8);
    }
    if (!o.KeepFlag && !o.DeleteFlag && dbg.HTOX_ON) {
      std::string converted;
      bool room = true;
      try {
        converted.reserve(static_cast<size_t>(Mail.BufferSize));
      } catch (const std::bad_alloc&) {
        room = false;  // the pass is left out for this mail
      }
      if (room && ConvertHtmlToText(Form, Mail.BodyText, converted, static_cast<size_t>(Mail.BufferSize)) &&
          !JudgeBody(Form, AccountIndex, Mail.HeaderText, converted, JudgeStartSeconds, Mail.AttachmentNames, 1))
        Fail(n, 7);
    }
  }
  FreeJudgeHeaderLines();
  o.ClearFoldCaches();
}

void TCheckCall::MarkAndWriteLogs(int row) {
  const TMailMark mark = VerdictMark(Account);
  SetStatusGridMark(Form.StringGrid1, row, mark);
  if (IsSilent(mark)) ++SilentCount;
  if (Rows.size() <= static_cast<size_t>(row)) Rows.resize(static_cast<size_t>(row) + 1);
  TRowState& state = Rows[static_cast<size_t>(row)];
  state = TRowState{};
  state.ErrorReport = Mail.ErrorReport;

  if (mark == TMailMark::Delete) {
    ++DeletedCount;
    const TMailLogResult r = WriteDeletedMailLogStep(Form, AccountIndex, Mail, End);
    if (r == TMailLogResult::FetchFailed) Fail(Mail.MailNo, 17);
    // Without its log the user could never learn what was deleted: the mail stays this time.
    if (r == TMailLogResult::WriteFailed) state.DeleteBlocked = true;
    state.DeletedLogPath = Mail.DeletedLogPath;
  } else {
    const TMailLogResult r = WriteKeptMailCopyStep(Form, AccountIndex, Mail, PartnerFolder, ExportLines, End);
    if (r == TMailLogResult::FetchFailed) Fail(Mail.MailNo, 18);
    state.Exported = Mail.Exported;
    state.KeptCopyPath = Mail.KeptCopyPath;
  }
}

void TCheckCall::LookUpUnsettledDeletions(const std::function<void()>& readUidlListing, bool byHeader,
                                          const std::function<bool(int, std::string&)>& nameMail) {
  // A new session: its mails are numbered afresh.
  ScanIdentities.clear();
  KeptIdentities.clear();
  KeptIdentitiesCounted = false;
  bool listingAsked = false, indexed = false, listingWhole = true, foundThere = false;
  // Looked up by the file's identifiers as they stand (a view: no copy of a long one).
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, THash, std::equal_to<>> listed;
  auto inListing = [&](std::string_view id) {
    if (!indexed) {
      indexed = true;
      std::string uidl;
      for (int n = 1; n <= MessageCount; ++n) {
        if (ListingUidl(UidlListing, n, uidl)) listed.insert(uidl);
        else listingWhole = false;
      }
    }
    if (listed.find(id) != listed.end()) return TMailOnServer::There;
    return listingWhole ? TMailOnServer::Gone : TMailOnServer::Unknown;
  };
  // The UIDL the server named for each message number asked ("" none): asked once, however many
  // entries name the number, and only while no listing answers for every number.
  std::unordered_map<long, std::string> answers;
  auto answerOf = [&](long number) -> const std::string* {
    if (const auto known = answers.find(number); known != answers.end()) return &known->second;
    if (!UidlListing.empty() || SessionOutOfStep() || number < 1 || number > MessageCount) return nullptr;
    std::string uidl;
    if (nameMail) {
      if (!nameMail(static_cast<int>(number), uidl)) uidl.clear();
    } else if (Pop3UidlOne(Form.Socket, static_cast<int>(number), uidl, kMailUidlMax + 1) == Pop3Success) {
      uidl = MailUidlOf(uidl);
    } else {
      uidl.clear();
    }
    // An answer that put the session out of step names nothing: the listing of a new session the
    // routine went on in may (nameMail), else a later session looks the mail up.
    if (uidl.empty() && SessionOutOfStep()) return nullptr;
    return &(answers[number] = uidl);
  };
  // The listing, when the look-up read one, tells the verdict on a killed call's QUIT.
  TLookUpMailbox mailbox;
  mailbox.Count = MessageCount;
  mailbox.NewestFirst = Account.COUNT_RV == 1;
  mailbox.Listed = [&] { return !UidlListing.empty(); };
  mailbox.UidlAt = [&](long number, std::string& uidl) {
    return number >= 1 && number <= MessageCount && ListingUidl(UidlListing, static_cast<int>(number), uidl);
  };
  Unsettled.LookUp([&](const TUnsettledMail& mail) {
    const TMailOnServer on = [&] {
      if (MessageCount == 0) return TMailOnServer::Gone;
      if (!mail.ByUidl) return byHeader && mail.HasHeader() ? TMailOnServer::Unknown : TMailOnServer::Gone;
      const std::string_view id = mail.Identifier;
      const bool asking = UidlListing.empty() && !SessionOutOfStep();
      const std::string* answer = answerOf(mail.Number);
      if (answer && *answer == id) return TMailOnServer::There;
      // Gone, or at another number (another client deleted mails below it): the listing tells.
      if (asking && !listingAsked && readUidlListing && !SessionOutOfStep()) {
        listingAsked = true;
        readUidlListing();
      }
      return UidlListing.empty() ? TMailOnServer::Unknown : inListing(id);
    }();
    if (on == TMailOnServer::There) foundThere = true;
    return on;
  }, byHeader, mailbox);
  // A mail found still there has no seen-mail record (the call that deleted it dropped it), and the
  // scan must come to it. The count of records against mails cannot show it once another client
  // removed recorded mails: the listing does (one exchange, only after such a find).
  if (foundThere && !listingAsked && readUidlListing && UidlListing.empty() && !SessionOutOfStep()) readUidlListing();
}

TBeside TCheckCall::BesideOf(long number, const std::function<bool(long)>& deletes) {
  if (RowOfNumber.empty())
    for (int r = 1; r <= HandledCount; ++r) {
      long long n = 0;
      if (tarn::ParseWholeNumber(Form.StringGrid1.Cell(kColNumber, r), n)) RowOfNumber.emplace(static_cast<long>(n), r);
    }
  // The hashes of mail k's identities as the call knows them: its grid row, the UIDL listing, or
  // what the scan met it by.
  const auto identities = [&](long k, uint64_t& uidl, uint64_t& header) {
    std::string id;
    if (const auto it = RowOfNumber.find(k); it != RowOfNumber.end()) {
      const TStatusGridRow row = StatusGridRow(Form.StringGrid1, it->second);
      if (!row[kColUidl].empty()) uidl = UidlIdentityHash(row[kColUidl]);
      if (!row[kColPseudoUidl].empty()) header = HeaderIdentityHash(row[kColDate], row[kColPseudoUidl]);
    }
    if (uidl == TBeside::kUnknown && k >= 1 && k <= MessageCount && ListingUidl(UidlListing, static_cast<int>(k), id))
      uidl = UidlIdentityHash(id);
    if (const auto met = ScanIdentities.find(k); met != ScanIdentities.end()) {
      if (uidl == TBeside::kUnknown && met->second.first != 0) uidl = met->second.first;
      if (header == TBeside::kUnknown && met->second.second != 0) header = met->second.second;
    }
  };
  // The identities of the mails the call keeps, counted once: a deleted mail's twin among them
  // stands where the deleted one stood once the QUIT took effect, and tells nothing.
  if (!KeptIdentitiesCounted) {
    KeptIdentitiesCounted = true;
    const auto count = [&](long n) {
      if (deletes(n)) return;
      uint64_t uidl = TBeside::kUnknown, header = TBeside::kUnknown;
      identities(n, uidl, header);
      for (const uint64_t h : {uidl, header})
        if (h > TBeside::kNone) ++KeptIdentities[h];
    };
    for (const auto& [n, r] : RowOfNumber) count(n);
    for (const auto& [n, ids] : ScanIdentities)
      if (RowOfNumber.count(n) == 0) count(n);
  }
  // Below: the nearest older mail the call keeps, above: the nearest newer one, past the mails it
  // deletes (COUNT_RV: the server numbers the newest mail 1). Another client may remove a deleted
  // neighbour; one the call keeps stays where it was unless that client removes it too.
  const long olderStep = Account.COUNT_RV == 1 ? 1 : -1;
  long older = number + olderStep, newer = number - olderStep;
  while (older >= 1 && older <= MessageCount && deletes(older)) older += olderStep;
  while (newer >= 1 && newer <= MessageCount && deletes(newer)) newer -= olderStep;
  TBeside beside;
  if (older < 1 || older > MessageCount) beside.DownUidl = beside.DownHeader = TBeside::kNone;
  else identities(older, beside.DownUidl, beside.DownHeader);
  if (newer >= 1 && newer <= MessageCount) identities(newer, beside.UpUidl, beside.UpHeader);
  uint64_t uidl = TBeside::kUnknown, header = TBeside::kUnknown;
  identities(number, uidl, header);
  if (uidl > TBeside::kNone && KeptIdentities.count(uidl) != 0) beside.Kept |= TBeside::kKeptUidl;
  if (header > TBeside::kNone && KeptIdentities.count(header) != 0) beside.Kept |= TBeside::kKeptHeader;
  return beside;
}

void TCheckCall::TakeBackUnsettledDeletions(const std::function<TEntrySettle(const TUnsettledMail&)>& settle) {
  std::vector<std::string>& log01 = RunState.LoadedLists[kLoadedLog01];
  TPassSession session;
  // The call's records stand on top of the deletion log, above the lines it found there.
  session.OwnTop = log01.size() - std::min(DeletionLogLinesBefore, log01.size());
  session.MetHere = [this](const TUnsettledMail& m) { return Unsettled.MetHere(m); };
  session.NewestFirst = Account.COUNT_RV == 1;
  const size_t removed = SettleUnsettledDeletions(Form.Paths, AccountIndex, log01, settle, session);
  DeletionLogLinesBefore -= std::min(removed, DeletionLogLinesBefore);
  if (removed != 0) RunState.DeletionLogSavedLines = RunState.LoadedLists[kLoadedLog01].size();
}

void TCheckCall::MailIsThere(const std::string& uidl) {
  ScanIdentities[Mail.MailNo].first = UidlIdentityHash(uidl);
  Mail.DeletionTakenBack = Unsettled.MeetByUidl(Mail.MailNo, uidl, Mail.DeletionTakenBack);
}

void TCheckCall::MailMetByHeader(const std::string& date, const std::string& pseudoUidl) {
  ScanIdentities[Mail.MailNo].second = HeaderIdentityHash(date, pseudoUidl);
  Mail.DeletionTakenBack = Unsettled.MeetByHeader(Mail.MailNo, date, pseudoUidl, Mail.UsesUidl, Mail.DeletionTakenBack);
}

void TCheckCall::ForgetMailsMet() {
  // A mail's verdict stands when its DELE went out, or when it was judged and kept (its seen-mail
  // record is written now). A spam left on the server (a session out of step, a log that could not be
  // written) has neither: its entry stays, so that a later session meets and judges it again.
  Unsettled.ForgetMet([&](long number) {
    if (std::find(DeletedNumbers.begin(), DeletedNumbers.end(), number) != DeletedNumbers.end()) return true;
    for (int r = 1; r <= HandledCount; ++r) {
      const TStatusGridRow row = StatusGridRow(Form.StringGrid1, r);
      long long n = 0;
      if (tarn::ParseWholeNumber(row[kColNumber], n) && n == number)
        return MailMarkFromText(row[kColMark]) != TMailMark::Delete;
    }
    return false;
  });
}

bool TCheckCall::UnsettledToMeet(bool scanByHeader) const { return Unsettled.ToMeet(scanByHeader); }

void TCheckCall::SettleMailsNotMet(bool scanByHeader) { Unsettled.SettleNotMet(scanByHeader); }

void TCheckCall::FillRow(int row) {
  FillMailRow(Form.StringGrid1, row, Mail, FromForLog, ToForLog, SubjectForLog, Account);
}

bool TCheckCall::Delete(long number) {
  const int result = DeleteWithTries(Form, static_cast<int>(number));
  // A refused DELE (or one never sent) leaves the mail on the server. One whose answer could not be
  // read cleanly (none in time, one out of step or after a stray line) may have been carried out: the
  // mail keeps its records as an accepted one, then the call ends. Its session ends without QUIT, so
  // the server carries out none of the call's DELEs, and QuitSession takes their records back.
  if (result < 0 && !Pop3DeleteUnsettled(static_cast<int>(number))) Fail(number, 12);
  ++AcceptedDeletions;
  DeletedNumbers.push_back(number);
  return result < 0;
}

void TCheckCall::HandedOverMailDeleted(const std::string& date, const std::string& uidl, const std::string& pseudoUidl) {
  HandedOverDeleted.push_back({date, uidl, pseudoUidl});
}

void TCheckCall::QuitAndWriteRecords() {
  const TSessionEnd end = QuitSession(Form, AcceptedDeletions, DeletionLogLinesBefore, End);
  if (end != TSessionEnd::Quit) Fail(SessionEndLine(end));
  if (!End.QuitUnanswered())
    for (const auto& [date, uidl, pseudoUidl] : HandedOverDeleted) NewSeen.RemoveDeleted(date, uidl, pseudoUidl);
  // LOG02 or LOG99 unreadable: writing this call's records alone over them would lose the older ones.
  if (!WriteSessionRecords(Form, AccountIndex, HandledCount, DeletedCount, NewSeen, StoredStatus, End))
    Fail(tarn::CheckStatusLine(0, kGeneralLogUnreadable));
  ForgetMailsMet();
  if (!PartnerFolder.empty() && !IndexWritten && !ExportLines.empty())
    tarn::AppendPartnerIndex(PartnerFolder, ExportLines);
}
