// HOST\ERRCnn.DEL: the deletions of killed calls whose QUIT may or may not have reached the server,
// and how the account's next session settles them.
//
// ---- The file (CP932 lines, CR LF) ----
// A killed call's deletions come here from its list (HOST\ERRCnn.FIL, check/callend.h) when QUIT
// went out and its outcome is not known: at the next start (check/startsettle.h), or at once when QUIT
// went out and no "+OK" came back (TCallEnd::HandOnDeletions). Each mail is an entry of
//   "MAIL     : <n> <U|P> <log or -> <identifier>"  message n of the killed call's session, known by
//        its UIDL (U) or by the PseudoUidl of its header (P), with its log's listed name ("-" none);
//   "CALL     : <number>"                  the killed call that handed the mail on: the calls are
//        numbered in the file, one above the highest it holds (an earlier version's entry has none);
//   "HEADER   : <yyyy/mm/dd hh:mm:ss>\t<PseudoUidl>"  its header identity, which a scan that cannot
//        name mails by UIDL knows it by;
//   "BESIDE   : <older UIDL> <older header> <newer UIDL> <newer header>"  the mails beside it in the
//        killed call's session (TBeside): the older one, and the newer one when the call kept it
//        (messages n-1 and n+1, the other way round where the server numbers the newest mail 1), each
//        by the hashes of its UIDL and of its header identity (16 hexadecimal digits; "-" not known,
//        "0" no mail older than the oldest); an earlier version's entry has none;
//   "RECORD   : <line>"                    its deletion record, one line each;
//   "BELOW    : <n> <sum>"                 the lines of the deletion log below the killed call's
//        records, as its QUIT mark counts them, and their sum: while they stand unchanged the
//        mail's record is looked for above them only;
//   "WRITTEN  : <name> <inode> <size> <stamp>"  the identity of the mail's log.
// Lines with other keys are passed over; the file is read as check/calllists.h says.
//
// ---- The states of an entry ----
//   recorded: its record stands in LOG01 and its log in LOG\yyyymm, as the killed call left them;
//     the deletion counts as made until the server is seen to hold the mail;
//   met: a session's scan met the mail, and took its record and log back (the entry then holds
//     neither: no RECORD, BELOW nor WRITTEN line, and its log "-"), or left them while its call's
//     verdict was not known (see below); the entry stays until the
//     verdict of the call that met the mail stands (its DELE went out, or it was kept and recorded),
//     so that a call that fails, ends early or is killed before leaves the mail to be met again;
//   not yet looked up: a session that cannot look it up leaves it as it is, for its scan to meet or
//     for a later session.
//
// ---- The account's next session (TUnsettledDeletions, owned by the call) ----
// A POP3 server carries out all the DELEs of a session at its QUIT, or none. So whether a killed
// call's QUIT took effect has one answer for all of that call's deletions, and the session decides
// it once for each call (each CALL), from those of its deletions that can tell:
//   - a mail of the deleted mail's identity (its UIDL, or its header identity) stands where the
//     deleted one stood, among the same neighbours: right beside the newer mail the killed call kept
//     next to it, and right beside its older neighbour (or at its own message number, so that no
//     older mail went, or as the oldest mail where it was the oldest; where the server numbers the
//     newest mail 1, new mails move every number, and the older neighbour must be there). New mail
//     only ever comes after all others, and other clients only remove mails: a mail sent again, or
//     a twin the killed call kept, never stands there. Then the QUIT did not take effect, and every deletion of that call is taken
//     back where a mail of its identity is on the server, whether the look-up finds it or the scan
//     meets it; a deletion whose mail is gone keeps its record (another client removed it);
//   - no deletion of the call shows that: the QUIT counts as carried out, and every deletion of the
//     call keeps its record and log, whatever mail of its identity the session finds (a deleted
//     mail whose identity the server no longer holds at all says the same).
// The evidence comes from the UIDL listing, which the look-up reads for it when an entry is known by
// its UIDL, and from the scan's walk as it names mails by their UIDL or meets them by their header:
// a mail the scan meets before its call's verdict is known is judged afresh, and its entry's record
// is taken back once a later mail of the walk shows the call's QUIT not carried out; else it stays
// at the call's end (ForgetMet), as a deletion made.
// What it costs: where no deletion of a call can tell (every mail it deleted was newer than the last
// mail it kept, the newest mails of the mailbox; or the mails beside them went too), a QUIT that did not
// take effect leaves the records of mails still on the server: the next session judges and deletes
// them again, and each such deletion ends with two records and two logs (".001"). Never the other
// way round: a deletion the server may have made is never taken back.
// An entry without a BESIDE line (an earlier version's) tells nothing of its call. An earlier
// version's entry without a CALL line belongs to the run of such entries it stands in: a killed call
// wrote its mails in the order of its deletions, their numbers rising (or, for a mailbox numbered the
// other way, falling), each UIDL once; a number that does not go on that way, or a UIDL that comes
// again, starts another call. A call none of whose entries tells its neighbours keeps the rule its
// version wrote it for: a mail of its identity found on the server is the deleted mail.
//
// Before it judges any mail the session looks each mail of the file up
// (TCheckCall::LookUpUnsettledDeletions): a mail still on the server whose call's QUIT did not take
// effect was not deleted, its record leaves LOG01 and its log goes (only that file), so that it is
// judged afresh (check mode 00 does this for a mail with a HEADER line when its scan meets the mail,
// as below); a mail gone keeps them; a mail that cannot be looked up, or whose call's verdict is not
// known yet, stays in the file for the session's scan to meet, by its UIDL or (check mode 00) by its
// header identity, or for the next session. Taken back, a record and log go at once (a pass over the
// file and the deletion log); the entry stays, without them, until the call's verdict on the mail
// stands (TEntrySettle::TakeBackUntilCallEnd).
// A mail met settles every entry of it, whichever killed call handed it on: a killed call whose scan
// met the mail, deleted it again and was killed at QUIT too left an entry of its own beside the
// first call's. By its UIDL the mail meets every entry of that UIDL. By its header identity it meets
// one entry of each call: identical mails (one spam sent twice) are distinct mails of one call, each
// with its own entry, while entries of different calls with that identity are the one mail, which
// each of them deleted. An entry met stays met for the rest of the session: an identical mail met
// after it meets the next entry of the call.
// While one is left that the scan of check mode 00 can meet (by its header identity, or by its UIDL
// while the scan names mails by UIDL), the scan takes no shortcut and walks on to the bottom of the
// mailbox: one it did not meet there is gone. An entry without a HEADER line (an earlier version's)
// known only by its header counts as deleted at once.
// A mail known by its UIDL whose record the deletion log holds twice above the lines its BELOW line
// counts (while they stand unchanged) was deleted again by a later call that did not know of the
// file (a version the user went back to): it is taken back as a mail still there, so that one
// record and one log stay. Without those lines both stay: an identical record below them may be an
// earlier mail's (a server that gives a mail sent again the UIDL of one it deleted before).
// The look-up yields and stops as a run's settle does (check/calllists.h), but only before it
// changes a file: stopped, it leaves the deletion log, the logs and the file as they were, and the
// next session does it again. Once it changes one it does the rest whole (taken back twice, a
// record would take another mail's identical record with it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "check/calllists.h"
#include "platform/paths.h"

// HOST\ERRCnn.DEL of account accountIndex.
std::string UnsettledDeletionsPath(const TAppPaths& paths, int accountIndex);

// Where the session finds the mail of an entry: There, still on the server (a mail of its identity
// is); Gone, no longer; Unknown, the session cannot tell.
enum class TMailOnServer { There, Gone, Unknown };

// What a pass over HOST\ERRCnn.DEL does with an entry:
//   TakeBack: the deletion was not made: the mail's record and log go, and so does its entry;
//   KeepAsMade: the deletion was made: its record and log stay, its entry goes;
//   Leave: the entry stays as it is, for a later look;
//   TakeBackUntilCallEnd: as TakeBack, but the entry stays in the file, without its record and log,
//     until the call that met the mail has ended with its records written
//     (TUnsettledDeletions::ForgetMet, a TakeBack of its own): a call that starts over, fails or is
//     killed before then leaves the mail to be looked up and judged again, where nothing else would
//     lead a scan to a mail without a record.
enum class TEntrySettle { TakeBack, KeepAsMade, Leave, TakeBackUntilCallEnd };

// One pass over HOST\ERRCnn.DEL: settle tells what becomes of each entry. A record taken back
// leaves log01 (the run's deletion log in memory, saved at once) and its log goes, so that the
// session judges the mail afresh. The number of lines log01 lost.
size_t SettleUnsettledDeletions(const TAppPaths& paths, int accountIndex, std::vector<std::string>& log01,
                                const std::function<TEntrySettle(const TUnsettledMail&)>& settle);
// Each mail of HOST\ERRCnn.DEL as it stands, read only (nothing when it cannot be read).
void ForEachUnsettledMail(const TAppPaths& paths, int accountIndex,
                          const std::function<void(const TUnsettledMail&)>& mail);

// The mails of HOST\ERRCnn.DEL that the session could not look up, as its scan asks for them: by
// their UIDL, by their header identity, and whether the scan can still meet any. Small whatever the
// file holds: a hash and a count for each UIDL and header identity. A hash that matches only leads
// to a pass over the file (SettleUnsettledDeletions), where the mails themselves are compared.
class TUnsettledMails {
 public:
  // While the session looks the file's mails up, each one it cannot; then Ready.
  void Add(const TUnsettledMail& mail);
  void Ready();
  bool Empty() const { return Uidls.empty() && Headers.empty(); }
  // One of the mails may be the one of this UIDL, or of this header identity.
  bool MayNameUidl(std::string_view uidl) const;
  bool MayHaveHeader(std::string_view date, std::string_view pseudoUidl) const;
  // The scan meets a mail by its header identity, or by its UIDL while it names mails by UIDL (not
  // scanByHeader); an entry of an earlier version without HEADER line that the killed call knew by
  // its header it never meets.
  static bool ScanMeets(const TUnsettledMail& mail, bool scanByHeader) {
    return mail.HasHeader() || (mail.ByUidl && !scanByHeader);
  }
  // One of the mails is one the scan can still meet (see TUnsettledDeletions::ToMeet).
  bool AnyToMeet(bool scanByHeader) const { return WithHeader != 0 || (!scanByHeader && UidlOnly != 0); }
  // The mail left the file.
  void Remove(const TUnsettledMail& mail);

 private:
  // Hashes with their counts, sorted (once Ready; before, the hashes as added).
  std::vector<std::pair<uint64_t, uint32_t>> Uidls, Headers;
  size_t WithHeader = 0, UidlOnly = 0;  // the mails with a header identity, and those known by a UIDL alone
};

// The session's mailbox as the look-up sees it: Count mails; Listed, the look-up has read the UIDL
// listing (it may read it while it asks where the mails are); UidlAt gives the listing's UIDL of
// mail n (false: not listed, or no listing).
struct TLookUpMailbox {
  long Count = 0;
  bool NewestFirst = false;  // the server numbers the newest mail 1 (COUNT_RV)
  std::function<bool()> Listed;
  std::function<bool(long number, std::string& uidl)> UidlAt;
};

// The session's side of the file: the mails it could not look up, the rule by which its scan meets
// them, and the verdict on each killed call's QUIT. One per call, owned by the call, which runs each
// pass over the file for it (pass: SettleUnsettledDeletions over the call's deletion log, with the
// call's counts kept in step; read: ForEachUnsettledMail).
class TUnsettledDeletions {
 public:
  using TOnServer = std::function<TMailOnServer(const TUnsettledMail&)>;
  using TSettle = std::function<TEntrySettle(const TUnsettledMail&)>;
  using TPass = std::function<void(const TSettle&)>;
  using TRead = std::function<void(const std::function<void(const TUnsettledMail&)>&)>;
  // Without read, a pass that leaves every entry reads the file.
  explicit TUnsettledDeletions(TPass pass, TRead read = {}) : Pass(std::move(pass)), Read(std::move(read)) {}

  // The session's look-up, before any mail is judged (again in a new session the call starts over
  // in): onServer tells of each mail where it is; a mail found there whose call's verdict the
  // listing read by then does not show (see the file's manual) is left to the scan. byHeader: the scan meets mails by their
  // header identity (check mode 00), and a mail found still there that has one stays unsettled until
  // the scan meets it, since nothing else leads a scan without a listing to a mail without a record.
  void LookUp(const TOnServer& onServer, bool byHeader, const TLookUpMailbox& mailbox = {});
  // Some unsettled deletion is of a mail the scan can still meet: by its header identity, or by its
  // UIDL while the scan names mails by UIDL (not scanByHeader).
  bool ToMeet(bool scanByHeader) const { return Unsettled.AnyToMeet(scanByHeader); }
  // Mail `number` of the session, which has this UIDL, is on the server: it meets every unsettled
  // deletion of that UIDL. True when it met one now or before (takenBack): the mail is judged afresh.
  bool MeetByUidl(long number, const std::string& uidl, bool takenBack);
  // Mail `number`, of this date (as its seen-mail record has it) and PseudoUidl, is on the server:
  // of each killed call, it meets one unsettled deletion of that header identity not met yet, unless
  // the mail met one of that call already (by its UIDL); namedByUidl: the scan named the mail by its
  // UIDL, and meets by its header only a deletion of a call that knew it by its header alone. True
  // when it met one now or before (takenBack).
  bool MeetByHeader(long number, const std::string& date, const std::string& pseudoUidl, bool namedByUidl,
                    bool takenBack);
  // The call's records are written: the entries of the mails it met whose verdict stands (deleted,
  // or kept and recorded) leave the file; a deletion not taken back by then counts as made.
  void ForgetMet(const std::function<bool(long number)>& verdictStands);
  // A scan that walked the mailbox to its bottom met none of the mails still unsettled: each it
  // would have met (ToMeet) is gone.
  void SettleNotMet(bool scanByHeader);

 private:
  // A killed call as the file tells it from another: its CALL number, or an earlier version's run.
  using TCallKey = std::pair<unsigned long, unsigned long>;
  static TCallKey CallOf(const TUnsettledMail& m) { return {m.Call, m.Call != 0 ? 0 : m.Run}; }
  // An entry as the verdict asks about it: its call, its identities and its neighbours.
  struct TEntryFacts {
    TCallKey Call;
    long Entry = 0;
    uint64_t Uidl = 0, Header = 0;  // TBeside::kUnknown when it has none
    TBeside Beside;
  };
  static TEntryFacts FactsOf(const TUnsettledMail& m);
  // An entry the scan met, which the file keeps until ForgetMet: the mail that met it (its message
  // number in the session), the entry as the file tells it from another (its call, its number in
  // that call's session and its identifier), and whether its record and log were taken back
  // (else the verdict on its call was not known yet when the mail met it).
  struct TEntryMet {
    long Number = 0;
    TEntryFacts Facts;
    std::string Identifier;
    bool TakenBack = false;
  };
  static std::string KeyOf(const TUnsettledMail& m);
  static std::string KeyOf(const TEntryMet& e);
  bool IsMet(const TUnsettledMail& m) const { return MetKeys.count(KeyOf(m)) != 0; }
  // The entry m leaves the mails the scan may meet, met by mail `number`: taken back at once when
  // its call's QUIT is known not to have taken effect, or found so now; else it waits for that.
  TEntrySettle Meet(long number, const TUnsettledMail& m);
  // A call whose entries tell their neighbours (the verdict is theirs) and whose QUIT did not take
  // effect.
  bool Told(const TCallKey& call) const { return TellingCalls.count(call) != 0; }
  bool NotCarried(const TCallKey& call) const { return NotCarriedCalls.count(call) != 0; }
  // The session's mail at `number` has these identities (0: not known): what the verdict may ask
  // of it is kept, and the entries met beside it are asked again.
  void Observe(long number, uint64_t uidl, uint64_t header);
  // Mail j as the session saw it stands where the deleted mail of an entry of its identity stood:
  // that entry's call did not carry out its QUIT.
  void Tell(long j);
  // Mail j of the session, of entry e's identity, stands where e's mail stood: the newer mail beside
  // it is the one the killed call kept beside e's, and the older one is e's older neighbour (or none,
  // where e's mail was the oldest), or j is e's own number (no older mail went; not where the server
  // numbers the newest mail 1, since new mails move every number).
  bool InPlace(const TEntryFacts& e, long j) const;
  bool SeenAs(long number, uint64_t uidl, uint64_t header) const;
  // The entries met before their call's verdict whose call is now found not carried out: taken back.
  void TakeBackWaiting();

  TPass Pass;
  TRead Read;
  TUnsettledMails Unsettled;  // the deletions the session could not look up, and not met yet
  std::vector<TEntryMet> Met;
  std::unordered_set<std::string> MetKeys;  // KeyOf each entry of Met
  std::set<TCallKey> TellingCalls, NotCarriedCalls;
  long Count = 0;            // the session's mails, as the look-up saw them
  bool NewestFirst = false;  // the server numbers the newest mail 1
  bool NewlyNotCarried = false;  // a call found not carried out since the last TakeBackWaiting
  // The session's mails the verdict may ask about, by number: the hashes of their UIDL and header
  // identity; and the hashes it may ask about (the entries' own and their neighbours').
  std::unordered_map<long, std::pair<uint64_t, uint64_t>> Seen;
  std::unordered_set<uint64_t> Watched;
  // The entries whose neighbours are known, and their places in Facts by their identities' hashes.
  std::vector<TEntryFacts> Facts;
  std::unordered_map<uint64_t, std::vector<size_t>> FactsByIdentity;
};

namespace callfiles {

// The deletions of a killed call whose QUIT may or may not have gone out (list) join those the
// account's next session settles (HOST\ERRCnn.DEL, written whole before the list goes): the file's
// lines as they stand, then the call's mails that it does not name yet (a start killed after this
// write and before the list went hands the same mails on again). below: the lines of the deletion
// log below the call's records (0: not known). The file is walked twice, line by line, and never
// held: a file at its bound costs no more than the call's list. False when they could not be
// written, or the settle stopped: the list then stays for the next start.
bool KeepUnsettledDeletions(const TAppPaths& paths, int accountIndex, const TCallList& list, size_t below,
                            TTurns& turns);

}  // namespace callfiles
