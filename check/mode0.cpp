#include "check/mode0.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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
#include "check/mailnaming.h"
#include "check/mailtrace.h"
#include "check/partner.h"
#include "check/seenlist.h"
#include "check/statuscode.h"
#include "check/statusgrid.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "pop3/headerutil.h"
#include "pop3/mime.h"
#include "pop3/pop3engine.h"
#include "settings/mailfields.h"
#include "settings/settings.h"

namespace {

// Notes of a check call about an account's seen-mail list, kept in its section HOST_n of tarnwk.ini
// so that they outlive a restart or a killed process: written at once through the ini's safe
// rewrite, and only when they change; 0 is the key's absence. Older versions pass over the keys,
// and the seen-mail list keeps its format.
int AccountNote(const TAppPaths& paths, int accountIndex, const char* key) {
  return SettingsIni(paths).ReadInteger(AccountSection(accountIndex), key, 0);
}

void SetAccountNote(const TAppPaths& paths, int accountIndex, const char* key, int value) {
  tarn::IniFile ini = SettingsIni(paths);
  const std::string section = AccountSection(accountIndex);
  if (ini.ReadInteger(section, key, 0) == value) return;
  if (value == 0) ini.DeleteKey(section, key);
  else ini.WriteInteger(section, key, value);
}

// The note of a gap in the seen-mail list: SEEN_GAP=1. A call that ends early (the program is to
// end, the mail of a crash record was handled, the session went out of step) writes its records
// above new mails it never looked at, and the count of records against the mails on the server
// cannot show them once another client deleted recorded mails. The note is written before that
// list. It is dropped after a call that read the UIDL listing walked every unrecorded mail, or found
// none.
constexpr const char* kSeenGapKey = "SEEN_GAP";

// The day the seen-mail list was last matched against the server's UIDL listing: SEEN_SYNC, the
// local date as yyyymmdd. The list is meant to hold the mails that were on the server after the last
// check, but a call that meets a known mail carries the stored records below it over unread, and
// mails another client deleted (a phone, webmail) between known ones would keep their records as
// long as the oldest mail stays on the server. Every call that reads the listing anyway (a walk of
// new mails, SESS_CNT, a noted gap) drops them; once a day a call that would read none reads it for
// that alone (one exchange), and a call whose newest mail is the newest record reads it before it
// decides nothing is new: what the listing shows decides then. The day is stamped once the listing
// was asked for, whatever came back: a server that refuses the listing, or sends one that does not
// name every mail (kListingFillIns), is not asked again at every check that day.
constexpr const char* kSeenSyncKey = "SEEN_SYNC";

// A UIDL listing that leaves a few mails out (a line missing, one with only its number, a mail named
// twice, a UIDL two lines give) cannot say which stored records' mails are gone, nor whether the
// mails it leaves out have records: a server that always leaves the same mail out would keep every
// record of a mail another client deleted for good, and send the scan down to that mail whenever
// the listing is read. The call asks UIDL n for each mail left out and fills the listing in, when
// there are at most this many: each costs one exchange, and a listing that leaves out more is no
// listing the call can complete at a bounded cost (the per-mail steps ask for the mails they meet,
// and no record is dropped).
constexpr size_t kListingFillIns = 5;

int LocalDay() {
  const tarn::CivilTime t = tarn::LocalNow();
  return t.year * 10000 + t.month * 100 + t.day;
}

// The UIDLs that a UIDL listing gives mails 1 to messageCount (ListingUidl); named[n] tells whether
// it names mail n.
std::unordered_set<std::string> ListedUidls(const TListingLines& listing, int messageCount,
                                            std::vector<bool>& named) {
  std::unordered_set<std::string> listed;
  named.assign(static_cast<size_t>(messageCount) + 1, false);
  std::string uidl;
  for (int n = 1; n <= messageCount; ++n) {
    if (!ListingUidl(listing, n, uidl)) continue;
    named[static_cast<size_t>(n)] = true;
    listed.insert(uidl);
  }
  return listed;
}

// True when id, an identifier line of the seen-mail list, is a header identity of the message whose
// header identity is pseudoUidl: the shape of one, and the same Message-Id (or Date) after the
// checksums.
bool HeaderIdentityOfThisMessage(const std::string& id, const std::string& pseudoUidl) {
  constexpr size_t kChecksums = 19;  // "8 hex-8 hex: "
  return IsPseudoUidl(id) && IsPseudoUidl(pseudoUidl) &&
         tarn::TrimBlanks(id.substr(kChecksums)) == tarn::TrimBlanks(pseudoUidl.substr(kChecksums));
}

// The records of list that belong to no mail of a session with messageCount mails leave it; the
// rest keep their order. A mail the UIDL listing names has the record of its UIDL. A mail it leaves
// out (a line missing or unreadable, a UIDL two lines give) may be the mail of any record, unless
// the scan met it: then its record is the one it entered in the list (met: that record's
// identifier, by message number). So the list changes only when every mail the listing leaves out
// was met (else false, and the list stays as it is). A mail met that was taken for a recorded mail
// by its summary alone (a look-alike) may be the mail of any record with that summary, a twin's
// among them: every record of a summary in alike is held.
//   - a UIDL record goes when the listing does not name its UIDL and no mail met holds it;
//   - a header record (PseudoUidl: of a call without UIDLs, or of a mail that no answer named in a
//     call with them) goes when no mail met holds it and every mail the listing names has the
//     record of its UIDL in the list: no mail on the server is left whose record it could be. The
//     mail recorded by its header while a listing left it out has its UIDL record once one names it.
// A record too many costs a line; a record dropped of a mail still there, a second notice.
bool DropRecordsNotListed(TSeenMailList& list, const TListingLines& listing, int messageCount,
                          const std::unordered_map<int, std::string>& met,
                          const std::unordered_set<std::string>& alike) {
  std::vector<bool> named;
  const std::unordered_set<std::string> listed = ListedUidls(listing, messageCount, named);
  std::unordered_set<std::string> held;
  for (int n = 1; n <= messageCount; ++n) {
    if (named[static_cast<size_t>(n)]) continue;
    const auto m = met.find(n);
    if (m == met.end()) return false;
    held.insert(tarn::TrimBlanks(m->second));
  }
  const bool everyListedRecorded =
      std::all_of(listed.begin(), listed.end(), [&](const std::string& uidl) { return list.FindById(uidl) >= 0; });
  TSeenMailList kept;
  for (size_t i = 0; i < list.RecordCount(); ++i) {
    const TSeenMailEntry e = list.Record(i);
    const std::string id = tarn::TrimBlanks(e.Id);
    // A UIDL the server gives may look like a PseudoUidl: the listing naming it keeps it all the same.
    if (held.count(id) != 0 || alike.count(e.Summary) != 0 || listed.count(id) != 0 ||
        (IsPseudoUidl(e.Id) && !everyListedRecorded))
      kept.Append(e);
  }
  list = std::move(kept);
  return true;
}

// The call of check mode 00: the naming of its mails (check/mailnaming.h) beneath, the listings, the
// scan and the known tests, the oldest-mail check and the seen-list sync here.
class TMode0Call final : public TMailNaming {
 public:
  TMode0Call(Ttrnmain& form, int accountIndex) : TMailNaming(form, accountIndex) {}

  int Run();

 private:
  // Session.
  void Prepare();
  void PrepareScan();
  bool ReadListings(bool withList) override;
  void FillListingGaps();
  void SurveyUidlListing() override;
  int NewestKnownFromListing() const;
  void FixScanRange();
  void Scan();
  void EndScanEarly();
  void DeleteMarkedMails();
  int FinishSession();

  // One mail.
  enum class TPass { Next, EndScan };
  TPass HandleMail();
  bool ReadUidlAndShortcut();
  bool EnterSeenRecordAndTestKnown();
  bool KnownByHeader();
  // The record of the mail in hand enters the new list.
  void EnterRecord(const TSeenMailEntry& entry) {
    NewSeen.Append(entry);
    MetRecords[Current] = entry.Id;
  }
  long RecordOfUnnamedMail(const std::string& summary, const std::string& pseudoUidl) const;
  bool RecordedLookAlikeKept();
  TPass KnownMailMet();
  bool UnrecordedMailsBelow() const;
  // A gap is noted and the listing shows it.
  bool GapListed() const { return GapNoted && ListingRead(); }
  // With HOST_REF past the first known mail, a mail without a record is judged all the same.
  bool HostRefJudgesUnrecorded() const { return !NoKnownMailYet && Settings().Mail.HOST_REF && ListingRead(); }
  void VerifyOldestMail();
  void CopyStoredRecords();
  bool RecordsOutsideCopy() const;
  // The seen-mail list against the UIDL listing (SEEN_SYNC).
  void ReadListingForSync();
  bool DropGoneRecords(TSeenMailList& list);
  void SyncStoredRecords();

  int SessionLimit = 0;
  // Lines of the stored list as the call read it. Its copy with the summaries cut to their dates is
  // not kept: the lookups by date read the stored lines themselves.
  size_t StoredSeenLines = 0;
  bool GapNoted = false;   // HOST_n SEEN_GAP when the call began
  // The mail in hand, which no answer named, has the summary of stored record Record
  // (RecordOfUnnamedMail): its own record Entry, until its verdict tells which goes into the list
  // (RecordedLookAlikeKept).
  struct TLookAlike {
    long Record = -1;
    TSeenMailEntry Entry;
  };
  std::optional<TLookAlike> LookAlike;
};

int TMode0Call::Run() {
  try {
    tarn::RemoveFile(RawMailFile(Form));
    if (!OpenSession()) return 0;
    Prepare();
    for (;;) {
      try {
        PrepareScan();
        FixScanRange();
        Scan();
        if (!ShortcutTaken) {
          StartMailTrace(AccountIndex);
          // Before the session is judged: a listing (or a UIDL n that fills it in) without an answer
          // in time takes the session out of step.
          ReadListingForSync();
        }
        break;
      } catch (const TStartOver&) {
        // The new session found the mailbox empty: the call ends as at an empty mailbox.
        if (MessageCount == 0) {
          LookUpUnsettledDeletions({});
          EndWithEmptyMailbox(Form, AccountIndex);
          return 0;
        }
      }
    }
    if (ShortcutTaken) {
      if (GapListed()) SetAccountNote(Form.Paths, AccountIndex, kSeenGapKey, 0);
      SyncStoredRecords();
      return 0;
    }
    return FinishSession();
  } catch (const TCallFailed& failure) {
    return FailCall(failure);
  }
}

void TMode0Call::Prepare() {
  PrepareCall();
  StoredSeenLines = StoredSeen.Lines().size();
  UsesUidl = Account.UIDL_NON != 1;
  GapNoted = UsesUidl && AccountNote(Form.Paths, AccountIndex, kSeenGapKey) == 1;
  SessionLimit = Settings().Mail.HOST_REF ? 0 : Settings().Mail.SESS_CNT;
}

// The listings the scan starts from, and the deletions of a killed call settled before any mail is
// judged: at the start of the call, and again in the new session where it starts over.
void TMode0Call::PrepareScan() {
  NewestKnownNumber = -1;
  // With a gap noted the UIDL listing (one exchange) shows the mails that have no record; an idle
  // check without one asks for no listing.
  if (GapNoted && Settings().Mail.SESS_CNT == 0) ReadListings(false);
  if (UsesUidl && Settings().Mail.SESS_CNT != 0 && ReadListings(true)) NewestKnownNumber = NewestKnownFromListing();
  // A look-up's answer that puts the session out of step costs only itself, as in the scan. A mail
  // found still there has no seen-mail record: the look-up reads the UIDL listing then, and the scan
  // walks on until it met the mail (UnsettledToMeet), where the count of records against mails
  // cannot show it once another client deleted recorded mails.
  LookUpUnsettledDeletions([this] { ReadListings(false); }, true, [this](int number, std::string& uidl) {
    return NameMail(number, number, 1, uidl, [this, number](std::string& u) { return AskUidlOf(number, u, false); }) ==
           TNaming::Named;
  });
}

// The UIDL listing (while the call uses UIDLs) and, withList, the LIST listing, each once per call;
// true when the UIDL listing was read. A failed listing is no error: LIST n and UIDL n take over
// mail by mail.
bool TMode0Call::ReadListings(bool withList) {
  const size_t size = Pop3ListingSize(MessageCount);
  std::string listing;
  if (!UidlListingAsked && UsesUidl) {
    UidlListingAsked = true;
    if (Pop3UidlAll(Form.Socket, listing, size) >= 0) {
      UidlListing = TListingLines::UidlListing(listing);
      ListedMails = ListingDigestOf(UidlListing, MessageCount);
      FillListingGaps();
      SurveyUidlListing();
    }
  }
  if (withList && !ListListingAsked) {
    ListListingAsked = true;
    if (Pop3ListAll(Form.Socket, listing, size) >= 0) ListListing = TListingLines(listing);
  }
  return UidlListingRead;
}

// The mails the UIDL listing left out, named by UIDL n (kListingFillIns). The fill-in only serves to
// drop the records of mails gone from the server: when any of its answers fails (refused, empty, no
// answer in time, one that left the session out of step) the call goes on without it, the listing
// leaves those mails out, and every record is kept, as with more mails left out than the call asks
// for. A refusal in step is the server's word on that mail: the scan takes it as refused when it
// meets the mail. An answer that put the session out of step says nothing of the mail: the session
// is ended, the call goes on in a new one, and the scan asks for the mail again when it meets it
// (NameMail counts this answer).
void TMode0Call::FillListingGaps() {
  std::vector<int> leftOut;
  std::string uidl;
  for (int n = 1; n <= MessageCount; ++n) {
    if (ListingUidl(UidlListing, n, uidl)) continue;
    if (leftOut.size() == kListingFillIns) return;
    leftOut.push_back(n);
  }
  std::vector<std::pair<int, std::string>> answers;
  for (const int n : leftOut) {
    if (NoFurtherMailInCall(Form)) return;
    // A mail not to be asked for (AsksNoFurtherUidl) leaves the listing as a failed answer does.
    const bool asked = !AsksNoFurtherUidl(n);
    if (asked && Pop3UidlOne(Form.Socket, n, uidl, kMailUidlMax + 1) == Pop3Success) uidl = MailUidlOf(uidl);
    else uidl.clear();
    if (uidl.empty()) {
      FillInFailedNumber = n;
      FillInRefused = asked && !SessionOutOfStep();
      if (asked && !FillInRefused) {
        NoteOddAnswer(n);
        ResumeInNewSession();
      }
      return;
    }
    answers.emplace_back(n, uidl);
  }
  if (!answers.empty()) UidlListing.Replace(answers);
}


// Which listed mails the stored list holds, each mail by the line that names it wherever that line
// stands in the listing (ListingUidl): a mail that no line names counts as unrecorded (the scan
// asks UIDL n for it), unless UIDL n already failed to fill the listing in. Should two lines give
// one UIDL, the mail nearer the newest end counts as the newest stored one: a chunk that starts too
// high only walks more mails, one that starts too low meets a known mail below the new ones and
// ends there.
void TMode0Call::SurveyUidlListing() {
  const bool upwards = Account.COUNT_RV == 1;
  UidlListingRead = true;
  ListingNamesEveryMail = true;
  NewestRecordedNumber = FarthestUnrecordedNumber = NewestStoredNumber = 0;
  std::string uidl;
  for (int n = 1; n <= MessageCount; ++n) {
    const bool listed = ListingUidl(UidlListing, n, uidl);
    // A mail the listing leaves out counts as unrecorded, and the scan goes down to it, also when
    // no answer names it: then its header tells it from a recorded mail (EnterSeenRecordAndTestKnown).
    if (!listed) ListingNamesEveryMail = false;
    const long k = listed ? StoredSeen.FindById(uidl) : -1;
    const bool recorded = k >= 0;
    // Downwards the newest mail has the highest number and the scan ends at 1; upwards the reverse.
    if (k == 0 && (!upwards || NewestStoredNumber == 0)) NewestStoredNumber = n;
    int& number = recorded ? NewestRecordedNumber : FarthestUnrecordedNumber;
    if (recorded != upwards || number == 0) number = n;
  }
}

// The mail the SESS_CNT chunks start above: the one the newest stored record names. When that mail
// is gone (the listing names every mail, and none by that UIDL: another client deleted it), the
// newest mail still recorded, not the bottom of the mailbox, where the first recorded mail would end
// the call and drop the records above it (0 when no recorded mail is left: the chunks start at the
// bottom). When the listing cannot tell (the newest record may be a mail it does not name), -1: the
// whole mailbox is in range, as without SESS_CNT, rather than a chunk that ends at that mail below
// the new ones at every call. So also when a record by header (of a call in which the server refused
// UIDL) is newer than the record of that mail: no listing names its mail, which may stand anywhere
// above, and a chunk that ends below it would meet the older mails known, carry over only the
// records below them and drop its record: the mail was judged and announced again at the next call.
int TMode0Call::NewestKnownFromListing() const {
  if (NewestStoredNumber != 0) return NewestStoredNumber;
  if (StoredSeen.RecordCount() == 0) return NewestRecordedNumber;
  if (!ListingNamesEveryMail) return -1;
  std::string uidl;
  const long from = NewestRecordedNumber == 0 || !ListingUidl(UidlListing, NewestRecordedNumber, uidl)
                        ? static_cast<long>(StoredSeen.RecordCount())
                        : StoredSeen.FindById(uidl);
  for (long i = 0; i < from; ++i)
    if (IsPseudoUidl(StoredSeen.Lines()[2 * static_cast<size_t>(i) + 1])) return -1;
  return NewestRecordedNumber;
}

void TMode0Call::FixScanRange() {
  const int n = MessageCount;
  int k = NewestKnownNumber;
  const int limit = SessionLimit;
  int s;
  if (Account.COUNT_RV != 1) {
    s = (k != -1 && limit != 0) ? static_cast<int>(std::min<long long>(1LL * k + limit + 1, n + 1)) : n + 1;
    if (s == n + 1) RunState.AccountFinished = 1;
    ScanFirst = s - 1;
    ScanEnd = 1;
  } else {
    if (k == 0) k = n + 1;
    s = (k != -1 && limit != 0) ? static_cast<int>(std::max<long long>(1LL * k - limit - 1, 0)) : 0;
    if (s == 0) RunState.AccountFinished = 1;
    ScanFirst = s + 1;
    ScanEnd = n;
  }
  Current = s;
}

void TMode0Call::Scan() {
  const bool upwards = Account.COUNT_RV == 1;
  for (bool first = true;; first = false) {
    if (first) StartMailTrace(AccountIndex);
    else NextMailTrace(AccountIndex);
    Current += upwards ? 1 : -1;
    if (upwards ? Current > MessageCount : Current < 1) break;
    if (StopAfterMail || NoFurtherMailInCall(Form)) {
      EndScanEarly();
      break;
    }
    // A scan that goes on past its first mail has new mails to walk. Message numbers and UIDLs stay
    // put within a session (RFC 1939), so the two listings answer LIST n and UIDL n of every mail
    // alike in two exchanges instead of two per mail; the first mail alone, as on most checks that
    // find nothing new, costs no listing of a large mailbox.
    if (Passes++ == 1) ReadListings(true);
    // Below an early end the plan passes over the recorded mails to the unrecorded ones.
    if (Passes == 2 && UsesUidl)
      PlanHeaderFetches(Account, UidlListing, ListListing, Current, Account.COUNT_RV == 1 ? 1 : -1, MessageCount, 0,
                        [this](const std::string& uidl) { return StoredSeen.FindById(uidl) < 0; }, !BelowEarlyEnd);
    // A step of this mail given up because the program is to end: the mail is left for a later
    // check, and the call ends as above.
    const TMailStart start = MailStart();
    TPass pass = TPass::Next;
    try {
      pass = HandleMail();
    } catch (const TCallFailed&) {
      if (!TakeBackMailAtEnd(start)) throw;
      MetRecords.erase(Current);
      EndScanEarly();
      break;
    }
    if (pass == TPass::EndScan || ShortcutTaken) break;
  }
}

// The call ends after the mail in hand: the mail of the crash record, a mail that left the session
// out of step, or the program is to end. The rest comes in a new session; the mails between here
// and the newest known one lie below recorded mails, where the next calls find them by the UIDL
// listing while the gap is noted (UnrecordedMailsBelow), and a check that looks every mail up (mode
// 01) finds them anyway.
void TMode0Call::EndScanEarly() {
  RunState.AccountFinished = 0;
  EndedEarly = true;
  // The stored records below this call's were not carried over yet (no known mail was met, or the
  // scan was still below one): without them the stored list would be replaced by this call's few
  // records, and a mail below them would later count as new again.
  for (size_t i = 0; i < StoredSeen.RecordCount(); ++i) {
    const TSeenMailEntry e = StoredSeen.Record(i);
    if (NewSeen.FindById(e.Id) < 0) NewSeen.Append(e);
  }
}

TMode0Call::TPass TMode0Call::HandleMail() {
  CheckHost().TickClock();
  JudgeStartSeconds = 0;
  FoundBeforeHeader = false;
  // The engine's files of an earlier mail never reach this one; the raw copy of the last fetch
  // belongs to this mail only.
  TempFiles.Sweep([this] {
    const bool gone = DeleteResultFiles();
    return tarn::RemoveFile(RawMailFile(Form)) && gone;
  });
  if (Current == ScanFirst) {
    KnownNewestIndex = StoredSeenLines == 0 ? -1 : 0;
    OldestOnServerIndex = StoredSeenLines == 0 ? -1 : static_cast<long>(StoredSeenLines / 2) - 1;
  }
  Form.SetTrayIconFrame(kFrameHeader);

  Mail = TCheckMail{};
  Mail.MailNo = Current;
  ReadSize();
  // Saved with the next step that asks the server: the UIDL command, else the header fetch. A mail
  // known by its UIDL leaves no record.
  SetMailTraceValue(kTraceSize, std::to_string(Mail.Size));
  if (!ReadUidlAndShortcut()) return TPass::EndScan;
  Mail.UsesUidl = UsesUidl && !Mail.Uidl.empty();

  if (Mail.UsesUidl && StoredSeenLines != 0) {
    const long k = StoredSeen.FindById(Mail.Uidl);
    if (k >= 0) {
      KnownNewestIndex = k;
      NoKnownMailYet = false;
      EnterRecord(StoredSeen.Record(static_cast<size_t>(k)));
      FoundBeforeHeader = true;
      return KnownMailMet();
    }
  }

  AllocateMailBuffers();
  FetchHeader(NoKnownMailYet || BelowEarlyEnd || HostRefJudgesUnrecorded());
  ReadHeaderResultFiles();
  LookAlike.reset();
  if (EnterSeenRecordAndTestKnown()) return KnownMailMet();

  JudgeMail();
  if (LookAlike && RecordedLookAlikeKept()) return KnownMailMet();
  ++HandledCount;
  MarkAndWriteLogs(HandledCount);
  FillRow(HandledCount);
  Mail = TCheckMail{};
  return TPass::Next;
}

// False when the newest mail on the server is the newest stored one (nothing is new), and when the
// scan ends at this mail because no new session could follow a session out of step.
//
// A mail that no answer names (NameMail) is the only one that goes by its header; the rest of the
// call stays on UIDLs. Its seen-mail record holds its PseudoUidl, as a record of a call without
// UIDLs does, and the next call with its UIDL back knows it by its header when it meets it
// (EnterSeenRecordAndTestKnown) and records it by UIDL then; its header record goes at the end of
// that call once every mail on the server has a record of its own (DropRecordsNotListed). Its known test is by date and PseudoUidl, and by the
// record of a mail the listing does not name whose summary is the mail's (RecordOfUnnamedMail): a
// mail recorded by its UIDL while an answer named it. It never takes the shortcut, which needs the
// UIDL of the newest mail.
bool TMode0Call::ReadUidlAndShortcut() {
  if (!UsesUidl) return true;
  std::string uidl;
  // A mail the fill-in saw refused in step is not asked for again: the listing names the other
  // mails, and it alone goes by its header. Once UIDL n failed to fill the listing in, the mails it
  // leaves out below the known ones are sought out by their headers alone: the server has answered
  // it for such a mail out of step or not at all, and a second answer in time or in step it may
  // never give (a call that failed at every check on it would never judge the mails above).
  std::string listed;
  const bool byHeader = (Current == FillInFailedNumber && FillInRefused) ||
                        (BelowEarlyEnd && FillInFailedNumber != 0 && !ListingUidl(UidlListing, Current, listed));
  const TNaming naming =
      byHeader ? TNaming::Unnamed
               : NameMail(Current, Current, 1, uidl, [this](std::string& u) { return AskUidl(u, true); });
  if (naming == TNaming::Refused) {
    // A server that cannot name this mail: the rest of the call identifies mails by their header.
    UsesUidl = false;
    return true;
  }
  if (naming == TNaming::Stopped) {
    EndScanEarly();
    return false;
  }
  if (naming == TNaming::Unnamed) return true;
  Mail.Uidl = uidl;

  if (Current == ScanFirst && StoredSeenLines >= 2 && SameMailUidl(StoredSeen.Lines()[1], uidl)) {
    long long stored = 0;
    std::string digits;
    const std::string& line0 = StoredSeen.Lines()[0];
    for (char c : std::string_view(line0).substr(std::min<size_t>(1, line0.size()), 10))
      if (c != ' ') digits += c;
    if (!tarn::ParseWholeNumber(digits, stored)) stored = 0;
    // The listing due today for the seen-mail list is read before the shortcut is decided, so that
    // it decides (the one exchange either way): the count below cannot show a mail without a
    // record once another client deleted recorded mails.
    if (stored >= 1 && stored == Mail.Size) ReadListingForSync();
    // More mails on the server than stored records: some mail below the newest one has no record (a
    // call ended early above it, or its deletion was not made), and the scan goes on to find it.
    const bool countsMatch = Settings().Mail.HOST_REF
                                 ? StoredSeenLines == 2 * static_cast<size_t>(MessageCount)
                                 : StoredSeen.RecordCount() >= static_cast<size_t>(MessageCount);
    // The listing, once read, shows a mail without a record where the count cannot: another
    // client's deletions of recorded mails leave as many records as mails.
    const bool listedUnrecorded = ListingRead() && FarthestUnrecordedNumber != 0;
    // A killed call's deletion still unsettled may be of a mail on the server, without a record:
    // the scan goes on to meet it (UnrecordedMailsBelow).
    if (stored >= 1 && stored == Mail.Size && countsMatch && !listedUnrecorded && !UnsettledToMeet(!UsesUidl)) {
      Trace(tarn::SuccessCodeLine(4));
      Pop3Quit(Form.Socket);
      Form.Socket = -1;
      tarn::Yield();
      StartMailTrace(AccountIndex);
      ShortcutTaken = true;
      return false;
    }
  }
  SetMailTraceValue(kTraceUidl, uidl);
  return true;
}

// True when the mail goes to the known-mail branch: it is the first known mail, or a later mail
// after it (with HOST_REF), or, below an early end, a mail the stored list holds. A mail is looked
// up by its date and PseudoUidl also when the call uses UIDLs and its UIDL is not stored (or no
// answer named it): a call in which UIDL n failed recorded its mails so, and they are not new when
// the UIDLs come back.
bool TMode0Call::EnterSeenRecordAndTestKnown() {
  NameMailInTrace(FromForLog, SubjectForLog, StopAfterMail);

  std::string pseudo;
  MakeHeaderChecksumId(Mail.HeaderText, pseudo);
  Mail.PseudoUidl = CutPseudoUidl(pseudo);
  // A killed call's deletion of this mail that no UIDL settled: the mail is here after all.
  MailMetByHeader(tarn::PlainDateText(Fields.DateText), Mail.PseudoUidl);
  Fields.MultipartIndicator = IsMultipartMail(Mail.HeaderText);
  const TSeenMailEntry entry =
      TSeenMailEntry::Make(Fields.MultipartIndicator == 0, Mail.Size, Fields.DateText, FromForLog, SubjectForLog,
                           Mail.UsesUidl ? Mail.Uidl : Mail.PseudoUidl);
  // Its deletion taken back, the mail has no record, wherever it stands: it is judged, also below the
  // first known mail where HOST_REF records mails without judging them.
  if (Mail.DeletionTakenBack) {
    EnterRecord(entry);
    return false;
  }
  const bool known = KnownByHeader();
  // A mail no answer named that has the summary of a record by UIDL is judged all the same: its
  // record goes into the list once its verdict is known (RecordedLookAlikeKept).
  if (!known && UsesUidl && !Mail.UsesUidl) {
    if (const long byUidl = RecordOfUnnamedMail(entry.Summary, Mail.PseudoUidl); byUidl >= 0) {
      LookAlike.emplace(TLookAlike{byUidl, entry});
      return false;
    }
  }
  EnterRecord(entry);
  return known;
}

// The known test of the mail in hand by its header (its date and PseudoUidl): true when the mail
// goes to the known-mail branch (see EnterSeenRecordAndTestKnown).
bool TMode0Call::KnownByHeader() {
  if (StoredSeenLines != 0 && (NoKnownMailYet || BelowEarlyEnd)) {
    const long k = StoredSeen.FindByDateAndId(Fields.DateText, Mail.PseudoUidl);
    if (k >= 0) {
      KnownNewestIndex = k;
      NoKnownMailYet = false;
    }
    if (BelowEarlyEnd) return k >= 0;
  }
  // With HOST_REF the mails below the first known one are recorded without being judged; once the
  // UIDL listing was read, a mail whose UIDL the stored list does not hold (else it had not been
  // fetched) was never judged (a call ended early above it, or the server moved a recorded mail
  // above it) and is judged, unless its header names a record.
  if (HostRefJudgesUnrecorded()) return StoredSeen.FindByDateAndId(Fields.DateText, Mail.PseudoUidl) >= 0;
  return !NoKnownMailYet;
}

// The stored record by UIDL of the mail in hand, which no answer named: one whose summary line (size,
// date, From, Subject, as recorded) is the mail's, whose UIDL the session's listing (once read) does
// not name (a mail it names stands at another number) and that no mail of this call took. Such a
// mail was likely recorded by its UIDL while an answer named it; the summary cannot tell it from a
// look-alike with another body, so it is judged all the same (RecordedLookAlikeKept). -1 when none.
// A server's UIDL may have the shape of a header identity ("8 hex-8 hex: ..."), so the shape alone
// does not pass a record over (such a mail of a server with UIDLs of that shape, left out of the
// listing, was judged and announced again at every check that met it). Passed over is a header
// identity that goes on with the Message-Id (or Date) of the mail's own: the record by header of
// another delivery of this message (its Received lines differ, else the known test by header had
// found it), which is a mail of its own. A record by header of another message with this summary
// counts as a look-alike, as one by UIDL does.
long TMode0Call::RecordOfUnnamedMail(const std::string& summary, const std::string& pseudoUidl) const {
  if (StoredSeenLines == 0) return -1;
  std::optional<std::unordered_set<std::string>> listed;
  std::vector<bool> named;
  for (size_t i = 0; i < StoredSeen.RecordCount(); ++i) {
    const std::string& id = StoredSeen.Lines()[2 * i + 1];
    if (StoredSeen.Lines()[2 * i] != summary || HeaderIdentityOfThisMessage(id, pseudoUidl)) continue;
    if (!listed)
      listed = ListingRead() ? ListedUidls(UidlListing, MessageCount, named) : std::unordered_set<std::string>();
    const std::string uidl = tarn::TrimBlanks(id);
    if (listed->count(uidl) == 0 && NewSeen.FindById(uidl) < 0) return static_cast<long>(i);
  }
  return -1;
}

// The mail in hand, no answer named, has the summary of a stored record by UIDL (LookAlike) and was
// judged. Kept, it is that recorded mail (true): the stored record goes into the new list, and the
// mail goes to the known-mail branch, not logged or announced again. To be deleted, it is a
// look-alike with another body (false): its own record goes into the list, and it is handled as any
// new mail.
bool TMode0Call::RecordedLookAlikeKept() {
  const TLookAlike lookAlike = std::move(*LookAlike);
  LookAlike.reset();
  if (VerdictMark(Account) == TMailMark::Delete) {
    EnterRecord(lookAlike.Entry);
    return false;
  }
  EnterRecord(StoredSeen.Record(static_cast<size_t>(lookAlike.Record)));
  LookAlikeSummaries.insert(StoredSeen.Lines()[2 * static_cast<size_t>(lookAlike.Record)]);
  if (NoKnownMailYet || BelowEarlyEnd) {
    KnownNewestIndex = lookAlike.Record;
    NoKnownMailYet = false;
  }
  return true;
}

TMode0Call::TPass TMode0Call::KnownMailMet() {
  Mail = TCheckMail{};
  // With HOST_REF every mail of the mailbox is visited, so the new list holds exactly the mails on
  // the server; the mails below the first known one are recorded, not judged.
  if (Settings().Mail.HOST_REF) return TPass::Next;
  if (StoredSeenLines == 0) return TPass::EndScan;
  if (!BelowEarlyEnd) {
    StartMailTrace(AccountIndex);
    if (RunState.AccountFinished == 1) VerifyOldestMail();
  }
  BelowEarlyEnd = UnrecordedMailsBelow();
  if (BelowEarlyEnd) return TPass::Next;
  // Stored records outside the copied range are kept for the mails the UIDL listing names: one
  // exchange, when such records exist, no listing was asked for yet, the session can still be
  // trusted with a command and the program is not to end.
  if (RecordsOutsideCopy() && !SessionOutOfStep() && !NoFurtherMailInCall(Form)) ReadListings(false);
  CopyStoredRecords();
  return TPass::EndScan;
}

// New mails can lie below a known mail: a call that stops before it meets a known mail (the program
// is to end, the session went out of step, the mail of a crash record was handled) records the
// mails it handled above the stored records and leaves the new mails below them unrecorded, and a
// server may number a recorded mail above new ones (Dovecot, when a mail left the folder and came
// back). The next call would stop at the first of those records, and the mails below them would
// never be judged. The scan then goes on, judging the mails the stored list does not hold and
// passing over those it holds (by UIDL before any fetch, else by date and PseudoUidl), while the
// UIDL listing names an unrecorded mail further down: the call reads it at its start while a gap is
// noted, with SESS_CNT, and once it walked past its first mail. Without the listing the count
// tells: more mails on the server below the known mail than stored records down to the oldest mail
// on the server; another client's deletions of recorded mails hide such mails from that count,
// hence the note of a gap.
bool TMode0Call::UnrecordedMailsBelow() const {
  if (RunState.AccountFinished != 1) return false;
  // A mail whose deletion by a killed call could not be looked up has no record either, and lies
  // wherever the server numbers it now: the scan walks on until it met it, or to the bottom.
  if (UnsettledToMeet(!UsesUidl)) return true;
  if (ListingRead()) {
    const int far = FarthestUnrecordedNumber;
    return far != 0 && (Account.COUNT_RV == 1 ? far > Current : far < Current);
  }
  const long mailsBelow = Account.COUNT_RV == 1 ? MessageCount - Current : Current - 1;
  return mailsBelow > OldestOnServerIndex - KnownNewestIndex;
}

// The stored records below the known mail, down to the oldest mail on the server, carried over in
// their order. A server may also hand out its mails in another order than at the last check (one
// that rebuilt a mailbox): a record outside that range whose mail the UIDL listing of this session
// names is still on the server, and is carried over too, in its stored place, so that the mail is
// not judged and announced again. A listing that leaves a mail out (a line missing, one with only
// its number, a UIDL two lines give) cannot tell a record's mail gone: it may be the mail left out,
// and every record outside the range stays. A mail this call visited already has its record (below
// an early end the walk meets recorded mails that such an order put among the range).
void TMode0Call::CopyStoredRecords() {
  std::vector<bool> named;
  const bool listingUsed = RecordsOutsideCopy() && ListingRead();
  const bool keepAll = listingUsed && !ListingNamesEveryMail;
  const std::unordered_set<std::string> listed = listingUsed && !keepAll ? ListedUidls(UidlListing, MessageCount, named)
                                                                         : std::unordered_set<std::string>();
  std::unordered_set<std::string> visited;
  for (size_t i = 0; i < NewSeen.RecordCount(); ++i) visited.insert(tarn::TrimBlanks(NewSeen.Lines()[2 * i + 1]));
  for (size_t i = 0; i < StoredSeen.RecordCount(); ++i) {
    const long k = static_cast<long>(i);
    const std::string id = tarn::TrimBlanks(StoredSeen.Lines()[2 * i + 1]);
    const bool carried = keepAll || (k > KnownNewestIndex && k <= OldestOnServerIndex) || listed.count(id) != 0;
    if (carried && visited.count(id) == 0) NewSeen.Append(StoredSeen.Record(i));
  }
}

// Stored records lie outside the range CopyStoredRecords carries over: the known mail is not the
// newest record, or the oldest mail on the server not the oldest record.
bool TMode0Call::RecordsOutsideCopy() const {
  return KnownNewestIndex > 0 || OldestOnServerIndex < static_cast<long>(StoredSeen.RecordCount()) - 1;
}

// The oldest mail on the server tells how far down the stored records are still on the server:
// those below it were deleted by another client and are not carried over.
void TMode0Call::VerifyOldestMail() {
  TPop3EngineState& e = Pop3Engine();
  const int tries = Settings().Debug.RETRY_CNT;
  std::string uidl;
  bool found = false;
  // A mail the fill-in could not name is looked up by its header at once: the lookup only decides
  // how far down the stored records are carried over.
  if (UsesUidl) {
    found = ListingUidl(UidlListing, ScanEnd, uidl);
    if (!found && ScanEnd != FillInFailedNumber) {
      const TNaming naming =
          NameMail(ScanEnd, ScanFirst, 3, uidl, [this](std::string& u) { return AskUidlOf(ScanEnd, u, true); });
      // No session to look the mail up in: every stored record below the known mail is carried over.
      if (naming == TNaming::Stopped) return;
      found = naming == TNaming::Named;
      Form.SetTrayIconFrame(kFrameConnect);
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

  Form.SetTrayIconFrame(kFrameHeader);
  int size = 0;
  for (int i = 0; i < kListOneTries && size < 1; ++i) {
    size = Pop3ListOne(Form.Socket, ScanEnd);
    Fields.MailSize = size;
  }
  if (size < 1) Fail(ScanFirst, 4);
  SetMailTraceValue(kTraceSize, std::to_string(size));

  e.LowMemory = 0;
  const long long bufferSize = MailBufferSize(size);
  std::string header;
  SetMailTraceMark(kTraceHeader, TopMissing() ? kTraceNgRetr : kTraceNgTop);
  TouchMailTrace();
  bool ok = false;
  RetryPop3Step(Form, tries, kHeaderTry, [&](int i) {
    Fields.Subject.clear();
    Fields.From.clear();
    Fields.EngineStamp.clear();
    Fields.DateText.clear();
    header.clear();
    tarn::Pump();
    if (i >= 1) e.SaveHeaderFile = e.SaveBodyFiles = 1;
    int r;
    if (TopMissing()) {
      // Without TOP the header comes with the whole mail.
      const int32_t topMode = e.TopMode;
      e.TopMode = 0;
      r = Pop3FetchMailStr(Form.Socket, ScanEnd, &Fields.Subject, Pop3Buffer(Fields.DateText, kMailDateCapacity),
                           &Fields.From, Pop3Buffer(header, static_cast<size_t>(bufferSize)), Pop3Buffer(), Pop3Buffer(),
                           0, kPop3WholeMail);
      e.TopMode = topMode;
    } else {
      r = Pop3GetHeaderStr(Form.Socket, ScanEnd, &Fields.Subject, Pop3Buffer(Fields.DateText, kMailDateCapacity),
                           &Fields.From, Pop3Buffer(header, static_cast<size_t>(bufferSize)), 0);
    }
    e.SaveHeaderFile = e.SaveBodyFiles = 0;
    if (r == Pop3TimedOut) Fail(ScanFirst, 5);
    if (r >= 0) {
      Fields.DateDerived = StripDerivedDateMark(Fields.DateText) ? 1 : 0;
      GetHeaderValueStr(Fields.EngineStamp, header, kEngineStampName);
      if (!Fields.EngineStamp.empty()) {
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
  ClearResultFiles();
  FromForLog = TruncateForLog(Fields.From);
  SubjectForLog = TruncateForLog(Fields.Subject);
  SetMailTraceValue(kTraceDate, Fields.DateText);
  SetMailTraceValue(kTraceFrom, FromForLog);
  SetMailTraceValue(kTraceSubject, SubjectForLog);
  SetMailTraceMark(kTraceHeader, kTraceOk);
  TouchMailTrace();
  std::string pseudo;
  MakeHeaderChecksumId(header, pseudo);
  const long k = StoredSeen.FindByDateAndId(Fields.DateText, CutPseudoUidl(pseudo));
  if (k >= 0) OldestOnServerIndex = k;
}

// A call that has not asked for the UIDL listing asks for it on the first check of the day (SEEN_SYNC),
// before its deletions (the listing leaves out mails marked deleted), when it ends in the usual way
// with a session that can still be trusted with a command; a call whose newest mail is the newest
// record asks for it before it decides that nothing is new, where the listing decides.
void TMode0Call::ReadListingForSync() {
  if (UidlListingAsked || !UsesUidl || EndedEarly || NoFurtherMailInCall(Form)) return;
  if (AccountNote(Form.Paths, AccountIndex, kSeenSyncKey) == LocalDay()) return;
  ReadListings(false);
}

// The records of mails no longer on the server leave list (another client deleted them), as the UIDL
// listing of this session and the mails it leaves out that the scan met tell (DropRecordsNotListed);
// true when they could tell.
bool TMode0Call::DropGoneRecords(TSeenMailList& list) {
  return UidlListingRead && UsesUidl && DropRecordsNotListed(list, UidlListing, MessageCount, MetRecords, LookAlikeSummaries);
}

// A call that found nothing new keeps the stored list, less the records of mails gone from the
// server when it read the listing. The day counts as matched unless the shorter list could not be
// written.
void TMode0Call::SyncStoredRecords() {
  if (!UidlListingAsked) return;
  TSeenMailList list = StoredSeen;
  if (DropGoneRecords(list) && list.RecordCount() != StoredSeen.RecordCount() &&
      SaveSeenMailList(Form.Paths.HostLog(AccountIndex), list, StoredStatus) != TSeenSaveResult::Written)
    return;
  SetAccountNote(Form.Paths, AccountIndex, kSeenSyncKey, LocalDay());
}

// The spam, last row up, and with MBOX_DELE the mails handed to the partner program. The handed-over
// mails are deleted only once the partner's index names them: a mail deleted on the server whose
// export is missing from the index would be lost to the partner program.
void TMode0Call::DeleteMarkedMails() {
  const bool outOfStep = SessionOutOfStep();
  bool handedOverDeletable = false;
  if (!PartnerFolder.empty() && Account.MBOX_DELE && !ExportLines.empty() && !outOfStep) {
    handedOverDeletable = tarn::AppendPartnerIndex(PartnerFolder, ExportLines) == tarn::TPartnerIndexResult::Written;
    IndexWritten = true;
  }
  if (DeletedCount < 1 && !Account.MBOX_DELE) return;

  long lastNumber = 0;
  TLogTopInserter deletionLog(RunState.LoadedLists[kLoadedLog01]);
  const auto deletes = [this](int r) {
    return MailMarkFromText(Form.StringGrid1.Cell(kColMark, r)) == TMailMark::Delete &&
           !Rows[static_cast<size_t>(r)].DeleteBlocked;
  };
  if (!outOfStep) PlanRowDeletes(Form.StringGrid1, HandledCount, deletes);
  // The message numbers whose DELE goes out: the others stand beside a deleted mail as kept.
  std::unordered_set<long> deleted;
  for (int r = 1; r <= HandledCount && !outOfStep; ++r) {
    long long n = 0;
    if (deletes(r) && tarn::ParseWholeNumber(Form.StringGrid1.Cell(kColNumber, r), n)) deleted.insert(static_cast<long>(n));
  }
  const auto deletedAt = [&](long n) { return deleted.count(n) != 0; };
  for (int r = HandledCount; r >= 1; --r) {
    try {
      const TStatusGridRow row = StatusGridRow(Form.StringGrid1, r);
      long long number = 0;
      tarn::ParseWholeNumber(row[kColNumber], number);
      lastNumber = static_cast<long>(number);
      const TRowState& state = Rows.at(static_cast<size_t>(r));
      if (MailMarkFromText(row[kColMark]) == TMailMark::Delete) {
        if (state.DeleteBlocked) continue;
        if (outOfStep) {
          // No DELE on a session whose replies may belong to other commands: the mail stays on the
          // server this time, and its log goes with the deletion that did not happen. Its record
          // leaves the seen-mail list, so that a later call judges and deletes it.
          if (!state.DeletedLogPath.empty()) tarn::RemoveFile(state.DeletedLogPath);
          NewSeen.RemoveDeleted(row[kColDate], row[kColUidl], row[kColPseudoUidl]);
          continue;
        }
        if (r % 40 == 0) tarn::Yield();
        const bool unclear = Delete(number);
        std::vector<std::string> record = GeneralLogRecordFromRow(row, false).Lines();
        KeepDeletedMailOutOfCallFiles(static_cast<long>(number), row, state.DeletedLogPath, record, End, true,
                                      BesideOf(static_cast<long>(number), deletedAt));
        deletionLog.Insert(std::move(record));
        NewSeen.RemoveDeleted(row[kColDate], row[kColUidl], row[kColPseudoUidl]);
        if (unclear) Fail(number, 12);
      } else if (handedOverDeletable && state.Exported &&
                 !HasErrorReportTag(row[kColSubject])) {
        const bool unclear = Delete(number);
        KeepOutOfCallFiles(state.KeptCopyPath, End);
        HandedOverMailDeleted(row[kColDate], row[kColUidl], row[kColPseudoUidl]);
        if (unclear) Fail(number, 12);
      }
    } catch (const std::exception&) {
      Fail(lastNumber, 14);
    }
  }
}

int TMode0Call::FinishSession() {
  // The scan walked on to the bottom of the mailbox while a killed call's deletion it could meet was
  // unsettled (UnrecordedMailsBelow): one it did not meet was made. Before this call's own
  // deletions can join the unsettled ones.
  if (RunState.AccountFinished == 1 && !EndedEarly) SettleMailsNotMet(!UsesUidl);
  // Out of step because the program is to end (the engine gave up its wait) is an early stop.
  const bool outOfStep = SessionOutOfStep() && !Form.Tray.EndRequested;
  // Noted before the list with the gap is written: a spam left on a session out of step loses its
  // record too.
  const bool gapLeft = EndedEarly || SessionOutOfStep();
  if (gapLeft && Account.UIDL_NON != 1) SetAccountNote(Form.Paths, AccountIndex, kSeenGapKey, 1);
  // Before the deletions, while every mail the call judged has its record: a header record goes only
  // once every listed mail has the record of its UIDL.
  DropGoneRecords(NewSeen);
  DeleteMarkedMails();
  QuitAndWriteRecords();
  if (UidlListingAsked) SetAccountNote(Form.Paths, AccountIndex, kSeenSyncKey, LocalDay());
  // Dropped once the list is written: this call walked every mail the listing showed unrecorded.
  if (GapListed() && !gapLeft && RunState.AccountFinished == 1)
    SetAccountNote(Form.Paths, AccountIndex, kSeenGapKey, 0);
  tarn::RemoveFile(RawMailFile(Form));
  return EndCallNotified(AccountIndex, HandledCount, DeletedCount, SilentCount, outOfStep);
}

}  // namespace

int CheckAccountMailMode0(Ttrnmain& form, int accountIndex) {
  if (accountIndex < 0 || accountIndex > 9) return -1;
  TMode0Call call(form, accountIndex);
  return call.Run();
}
