#include "check/mode1.h"

#include <cstdint>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "check/checkcall.h"
#include "check/checkhost.h"
#include "check/checkmail.h"
#include "check/errorreport.h"
#include "check/fetchplan.h"
#include "check/generallog.h"
#include "check/logtext.h"
#include "check/mailtrace.h"
#include "check/partner.h"
#include "check/seenlist.h"
#include "check/statuscode.h"
#include "check/statusgrid.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "pop3/headerutil.h"
#include "pop3/pop3engine.h"
#include "settings/mailfields.h"
#include "settings/settings.h"

namespace {

// SESS_CNT limits the new mails of one call only within this range; other values mean no limit.
constexpr int kSessionLimitMin = 10, kSessionLimitMax = 1000;

class TMode1Call : public TCheckCall {
 public:
  TMode1Call(Ttrnmain& form, int accountIndex) : TCheckCall(form, accountIndex, 1) {}

  int Run();

 private:
  // Session.
  void Prepare();
  void ReadListings();
  void Scan();
  void DeleteMarkedMails();
  void DeleteRow(int r, bool spam);
  bool HandedOver(int r) const;
  int FinishSession();

  // One mail.
  bool HandleMail();
  void HandleNewMail();
  bool KnownByHeader();
  void CarryOverUnreachedRecords();

  // SESS_CNT when it limits the new mails of a call, else 0.
  static int SessionLimit();

  bool CutShort = false;  // the call takes no further new mail; known mails are still carried over
  std::vector<bool> StoredMet;  // by stored record: a mail on the server answered to it in this call
  long LastNumber = 0;    // the message number last read in the deletion phase
  std::unordered_set<long> SpamDeleted;  // the message numbers of the spam whose DELE goes out
};

int TMode1Call::Run() {
  try {
    if (!OpenSession()) return 0;
    Prepare();
    Scan();
    return FinishSession();
  } catch (const TCallFailed& failure) {
    return FailCall(failure);
  }
}

int TMode1Call::SessionLimit() {
  const int limit = Settings().Mail.SESS_CNT;
  return limit >= kSessionLimitMin && limit <= kSessionLimitMax ? limit : 0;
}

// The grid, the stored seen-mail list (a list that cannot be read leaves every mail new for this
// call, and its file is then not replaced at the end), the partner exchange and the listings.
void TMode1Call::Prepare() {
  PrepareCall();
  ReadListings();
  Rows.resize(static_cast<size_t>(MessageCount) + 1);
  StoredMet.assign(StoredSeen.RecordCount(), false);
  LookUpUnsettledDeletions({});
}

// The UIDL and LIST listings of every mail, once per call: without them the call cannot tell new
// mails from known ones.
void TMode1Call::ReadListings() {
  std::string listing;
  const size_t size = Pop3ListingSize(MessageCount);
  if (Pop3UidlAll(Form.Socket, listing, size) < 0) Fail(tarn::ModeOneErrorCodeLine(0, 0));
  UidlListing = TListingLines::UidlListing(listing);
  if (Pop3ListAll(Form.Socket, listing, size) < 0) Fail(tarn::ModeOneErrorCodeLine(0, 1));
  ListListing = TListingLines(listing);
}

// Every mail on the server, by default the highest number (the newest mail) first.
void TMode1Call::Scan() {
  const bool upwards = Account.COUNT_RV == 1;
  const int count = MessageCount;
  RunState.AccountFinished = 1;
  PlanHeaderFetches(Account, UidlListing, ListListing, upwards ? 1 : count, upwards ? 1 : -1, count,
                    static_cast<size_t>(SessionLimit()),
                    [this](const std::string& uidl) { return StoredSeen.FindById(uidl) < 0; }, false);
  CutShort = false;
  for (int i = 0; i < count; ++i) {
    if (i == 0) StartMailTrace(AccountIndex);
    else NextMailTrace(AccountIndex);
    Mail = TCheckMail{};
    Mail.MailNo = upwards ? i + 1 : count - i;
    // A step of this mail given up because the program is to end: the mail is left for the next
    // check, and the call takes no further new mail, as when the request came between mails.
    const TMailStart start = MailStart();
    try {
      if (HandleMail()) HandleNewMail();
    } catch (const TCallFailed&) {
      if (!TakeBackMailAtEnd(start)) throw;
      CutShort = true;
      RunState.AccountFinished = 0;
    }
    Mail = TCheckMail{};
  }
  if (CutShort) CarryOverUnreachedRecords();
}

// Size and UIDL of the mail, the lookup in the seen-mail list and the per-call limit. True for a new
// mail to handle.
bool TMode1Call::HandleMail() {
  CheckHost().TickClock();
  JudgeStartSeconds = 0;
  TempFiles.Sweep([this] { return DeleteResultFiles(); });
  Form.SetTrayIconFrame(kFrameHeader);

  const int n = Mail.MailNo;
  ReadSize();
  // The record is saved before the next step that asks the server: the UIDL command below, else the
  // header fetch of a new mail. A known mail leaves no record.
  if (!CutShort) SetMailTraceValue(kTraceSize, std::to_string(Mail.Size));
  std::string uidl;
  if (!ReadUidl(uidl, !CutShort)) Fail(tarn::ModeOneErrorCodeLine(n, 2));
  Mail.Uidl = uidl;
  Mail.PseudoUidl = uidl;
  if (!CutShort) SetMailTraceValue(kTraceUidl, uidl);

  const long known = StoredSeen.FindById(uidl);
  if (known >= 0) {
    NewSeen.Append(StoredSeen.Record(static_cast<size_t>(known)));
    StoredMet[static_cast<size_t>(known)] = true;
  }

  const int limit = SessionLimit();
  if (StopAfterMail || (limit != 0 && HandledCount >= limit) || NoFurtherMailInCall(Form)) {
    // The rest of the new mails are left for the next call (or the next check, when the program is
    // to end); known mails are still carried over.
    CutShort = true;
    RunState.AccountFinished = 0;
    return false;
  }
  return known < 0;
}

// A new mail: buffers, header fetch, its record in the new seen-mail list, judging, verdict, logs,
// copies, export and its grid row.
void TMode1Call::HandleNewMail() {
  AllocateMailBuffers();
  FetchHeader(true);
  ReadHeaderResultFiles();

  // The crash record names the mail from here on.
  NameMailInTrace(FromForLog, SubjectForLog, StopAfterMail);
  if (KnownByHeader()) return;
  Fields.MultipartIndicator = IsMultipartMail(Mail.HeaderText);
  // Recorded before judging: the deletion phase takes the record of a deleted mail out again.
  NewSeen.Append(TSeenMailEntry::Make(Fields.MultipartIndicator == 0, Mail.Size, Fields.DateText, FromForLog,
                                      SubjectForLog, Mail.Uidl));

  ++HandledCount;
  JudgeMail();
  MarkAndWriteLogs(HandledCount);
  tarn::Pump();
  // Mode 01 knows its mails by UIDL only: the mail's PseudoUidl is its UIDL.
  FillRow(HandledCount);
}

// A check in which UIDL n failed recorded the mails from the failing one on by their PseudoUidl
// (check mode 00 goes on without UIDLs), and its newest record, made with a UIDL, switches the
// account to this routine. Such a mail is no new mail when the server names it again: its header,
// fetched because its UIDL is in no record, has the date and PseudoUidl of a record. It is passed
// over like a mail known by its UIDL, and its record takes the UIDL (the summary line as stored), so
// that later calls know it without a fetch.
bool TMode1Call::KnownByHeader() {
  if (StoredSeen.Empty()) return false;
  std::string pseudo;
  MakeHeaderChecksumId(Mail.HeaderText, pseudo);
  const long k = StoredSeen.FindByDateAndId(Fields.DateText, CutPseudoUidl(pseudo));
  if (k < 0) return false;
  const size_t index = static_cast<size_t>(k);
  StoredMet[index] = true;
  NewSeen.Append({StoredSeen.Record(index).Summary, Mail.Uidl});
  // Its raw copy from the fetch is no export of this call.
  tarn::RemoveFile(RawMailFile(Form));
  return true;
}

// A call cut short leaves the mails it did not fetch for the next call. The records that no mail
// answered to by its UIDL may be theirs, recorded by PseudoUidl: they are kept for the next call,
// which can tell them by the header, where dropping them would make those mails new again. The
// first call that passes every mail drops the records of mails gone from the server.
void TMode1Call::CarryOverUnreachedRecords() {
  for (size_t i = 0; i < StoredMet.size(); ++i)
    if (!StoredMet[i]) NewSeen.Append(StoredSeen.Record(i));
}

// ---- Deletion phase and close ----

// DELE of one row's mail with its tries, its LOG01 record and its seen-mail record (error code 12,
// or 14 when the row holds no message number or its records could not be made).
void TMode1Call::DeleteRow(int r, bool spam) {
  try {
    if (r % 40 == 0) tarn::Yield();
    const TStatusGridRow row = StatusGridRow(Form.StringGrid1, r);
    long long number = 0;
    if (!tarn::ParseWholeNumber(row[kColNumber], number) || number < 1 || number > INT32_MAX)
      Fail(LastNumber, 14);
    LastNumber = static_cast<long>(number);
    const bool unclear = Delete(LastNumber);
    const TRowState& state = Rows.at(static_cast<size_t>(r));
    if (spam) {
      const TGeneralLogRecord record = GeneralLogRecordFromRow(row, false);
      InsertGeneralLogRecord(RunState.LoadedLists[kLoadedLog01], record);
      KeepDeletedMailOutOfCallFiles(LastNumber, row, state.DeletedLogPath, record.Lines(), End, false,
                                    BesideOf(LastNumber, [this](long n) { return SpamDeleted.count(n) != 0; }));
    }
    if (spam) NewSeen.RemoveDeleted(row[kColDate], row[kColUidl], row[kColPseudoUidl]);
    else HandedOverMailDeleted(row[kColDate], row[kColUidl], row[kColPseudoUidl]);
    // The mail leaves the server at the QUIT that ends the session: from then on its files are no
    // longer the call's to clean up.
    if (!spam) KeepOutOfCallFiles(state.DeletedLogPath, End);
    KeepOutOfCallFiles(state.KeptCopyPath, End);
    if (unclear) Fail(number, 12);
  } catch (const std::exception&) {
    Fail(LastNumber, 14);
  }
}

bool TMode1Call::HandedOver(int r) const {
  const TRowState& state = Rows[static_cast<size_t>(r)];
  if (!state.Exported || state.ErrorReport) return false;
  const std::string subject = Form.StringGrid1.Cell(kColSubject, r);
  return !HasErrorReportTag(subject) &&
         MailMarkFromText(Form.StringGrid1.Cell(kColMark, r)) != TMailMark::Delete;
}

// The spam first, last row up. Then, with MBOX_DELE, the mails exported to the partner folder: the
// partner must hold their index lines before they leave the server, so the index is written first,
// and without its lock nothing is handed over.
void TMode1Call::DeleteMarkedMails() {
  if (DeletedCount <= 0 && !Account.MBOX_DELE) return;
  const bool outOfStep = SessionOutOfStep();
  if (!outOfStep)
    PlanRowDeletes(Form.StringGrid1, HandledCount, [this](int r) {
      return MailMarkFromText(Form.StringGrid1.Cell(kColMark, r)) == TMailMark::Delete &&
             !Rows[static_cast<size_t>(r)].DeleteBlocked;
    });
  // The message numbers of the spam whose DELE goes out: the others stand beside a deleted mail as kept.
  for (int r = 1; r <= HandledCount && !outOfStep; ++r) {
    long long n = 0;
    if (MailMarkFromText(Form.StringGrid1.Cell(kColMark, r)) == TMailMark::Delete &&
        !Rows[static_cast<size_t>(r)].DeleteBlocked && tarn::ParseWholeNumber(Form.StringGrid1.Cell(kColNumber, r), n))
      SpamDeleted.insert(static_cast<long>(n));
  }
  for (int r = HandledCount; r >= 1; --r) {
    if (MailMarkFromText(Form.StringGrid1.Cell(kColMark, r)) != TMailMark::Delete) continue;
    const TRowState& state = Rows[static_cast<size_t>(r)];
    if (state.DeleteBlocked || outOfStep) {
      // Kept on the server (without a log, or the session can no longer be trusted with a DELE); its
      // record leaves the seen-mail list so that the next check judges and logs it again, and a log
      // written in this call goes, as the mail was not deleted.
      if (!state.DeletedLogPath.empty()) tarn::RemoveFile(state.DeletedLogPath);
      NewSeen.RemoveDeleted(Form.StringGrid1.Cell(kColDate, r), Form.StringGrid1.Cell(kColUidl, r),
                            Form.StringGrid1.Cell(kColPseudoUidl, r));
      continue;
    }
    DeleteRow(r, true);
  }
  if (!Account.MBOX_DELE || PartnerFolder.empty() || outOfStep) return;
  bool any = false;
  for (int r = 1; r <= HandledCount && !any; ++r) any = HandedOver(r);
  if (!any) return;
  IndexWritten = true;
  const tarn::TPartnerIndexResult written = tarn::AppendPartnerIndex(PartnerFolder, ExportLines);
  ExportLines.clear();
  if (written != tarn::TPartnerIndexResult::Written) return;
  for (int r = HandledCount; r >= 1; --r)
    if (HandedOver(r)) DeleteRow(r, false);
}

int TMode1Call::FinishSession() {
  StartMailTrace(AccountIndex);
  // Out of step because the program is to end (the engine gave up its wait) is an early stop.
  const bool outOfStep = SessionOutOfStep() && !Form.Tray.EndRequested;
  DeleteMarkedMails();
  QuitAndWriteRecords();
  return EndCallNotified(AccountIndex, HandledCount, DeletedCount, SilentCount, outOfStep);
}

}  // namespace

int CheckAccountMailMode1(Ttrnmain& form, int accountIndex) {
  if (accountIndex < 0 || accountIndex > 9) return -1;
  TMode1Call call(form, accountIndex);
  return call.Run();
}
