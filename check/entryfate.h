// The decision on each entry of HOST\ERRCnn.DEL (check/unsettledfile.h): whether the deletion a
// killed call handed on was made, from the verdict on that call's QUIT and the rules older entries
// were written under.
//
// ---- The verdict on a killed call's QUIT (TKilledCallVerdicts) ----
// A POP3 server carries out all the DELEs of a session at its QUIT, or none. So whether a killed
// call's QUIT took effect has one answer for all of that call's deletions, and the session decides
// it once for each call (each CALL), from those of its deletions that can tell.
// Identities are what they promise: a UIDL names one mail across sessions, and a header identity
// (PseudoUidl: the Message-Id and the lines the mail came with) names one message. So a mail of the
// deleted mail's identity that stands at the deleted mail's place is the deleted mail:
//   - its place is right above the same older neighbour (at whatever number: other clients may have
//     removed older mails), or, where it was the oldest mail, the oldest mail's place; or right below
//     the newer mail the killed call kept beside it. The neighbours are the nearest mails the call
//     kept, past the other mails it deleted between them (its run), which may stand between (QUIT
//     not carried out) or be gone (another client removed them); and right above or below the
//     deletion of its run that stood next to it, of an identity of its own, tells too, where another
//     client removed a mail the call kept (copies of one message side by side tell nothing). This holds for the newest mails as well. New mail only ever comes after all others,
//     and other clients only remove mails: a mail sent again stands above every mail the killed
//     call saw, never at that place;
//   - an identity that the killed call also saw on a mail it kept (a header twin, or a UIDL the
//     server gave twice) tells nothing: that mail may stand at the deleted one's place once the QUIT
//     took effect. The entry marks it (BESIDE's kept mark);
//   - the neighbours are named by UIDL and by header identity, from the grid, the UIDL listing or,
//     for a mail already recorded, its record.
// Where one deletion shows that, the QUIT did not take effect, and every deletion of that call is
// taken back where a mail of its identity is on the server, whether the look-up finds it or the scan
// meets it; a deletion whose mail is gone keeps its record (another client removed it). Where none
// does, the QUIT counts as carried out, and every deletion of the call keeps its record and log,
// whatever mail of its identity the session finds elsewhere.
// The evidence comes from the UIDL listing, which the look-up reads for it when an entry is known by
// its UIDL, and from the scan's walk as it names mails by their UIDL or meets them by their header:
// a mail the scan meets before its call's verdict is known is judged afresh, and its entry's record
// is taken back once a later mail of the walk shows the call's QUIT not carried out; else it stays
// at the call's end (TUnsettledDeletions::ForgetMet), as a deletion made.
// What it costs: only a server that gives a new mail a deleted mail's UIDL, or one message delivered
// twice, can put another mail of that identity at that very place (the same older neighbour, or just
// below the same kept mail). Then the deleted mail and that mail share one record and one log, and
// only those mails: the other is kept on the server as the deleted one, and judged afresh at the
// next check. And where another client removed the very mails the call kept beside a deletion that
// did not take effect (both, or the one below the newest mail), nothing tells: the deletion keeps
// its record, and the mail, judged and deleted again, gets a second record and log. Else a deletion
// the server made keeps one record and one log, and one it did not make keeps none.
// Every entry this version writes carries a BESIDE line (with "-" for a neighbour it could not name),
// so a call of this version is always told from an earlier version's. An entry without one (an
// earlier version's) tells nothing of its call. An earlier version's entry without a CALL line
// belongs to the run of such entries it stands in: a killed call wrote its mails in the order of its
// deletions, their numbers rising (or, where the account numbers the newest mail 1, COUNT_RV,
// falling), each UIDL once; a number that does not go on that way, or a UIDL that comes again,
// starts another call. An earlier version's call keeps the rule it was written for: a mail of its
// identity found on the server is the deleted mail.
//
// ---- Deleted again by a version that knew no HOST\ERRCnn.DEL (RecordedAgain) ----
// A mail known by its UIDL whose record the deletion log holds twice above the lines its BELOW line
// counts (while they stand unchanged) was deleted again by a later call that did not know of the
// file (a version the user went back to): it is taken back as a mail still there, so that one
// record and one log stay. Without those lines both stay: an identical record below them may be an
// earlier mail's (a server that gives a mail sent again the UIDL of one it deleted before). The rule
// is never asked of an entry that a session of this version met (such a session settles it), nor
// of a record the asking session wrote (the session's own deletion of a mail sent again).
//
// ---- The order of the rules (EntryFate) ----
// Each pass over the file settles each entry by the first of these that applies:
//   1. deleted again by a version that knew no HOST\ERRCnn.DEL (RecordedAgain, asked only where no
//      session of this version met the entry, and never of this session's records): taken back, one
//      record and one log stay. It may come first: the second deletion shows the mail on the server
//      after the killed call, whatever the call's verdict;
//   2. the verdict of its call, for a call of this version (TUnsettledDeletions): at the look-up, a
//      mail gone keeps its record; a mail there is taken back where the verdict found the call's QUIT
//      not carried out, and else left to the scan (in a scan by header, until the scan meets it);
//      met by the scan, taken back once the mail met or a later one shows the QUIT not carried out,
//      else kept as made at the call's end; not met by a scan that walked to the bottom: kept as made;
//   3. the rule of an earlier version's entry: a mail of its identity found on the server is the
//      deleted mail, taken back; gone, the deletion keeps its record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "check/calllists.h"
#include "check/unsettledfile.h"

// The session's mailbox as the look-up sees it: Count mails; Listed, the look-up has read the UIDL
// listing (it may read it while it asks where the mails are); UidlAt gives the listing's UIDL of
// mail n (false: not listed, or no listing).
struct TLookUpMailbox {
  long Count = 0;
  bool NewestFirst = false;  // the server numbers the newest mail 1 (COUNT_RV)
  std::function<bool()> Listed;
  std::function<bool(long number, std::string& uidl)> UidlAt;
};

// The verdict on each killed call's QUIT, as the session's mails show it (see the manual above).
class TKilledCallVerdicts {
 public:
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

  // A new look-up of a mailbox of count mails: nothing is known of any call.
  void Reset(long count, bool newestFirst);
  // An entry of the file, as the look-up reads them all first: one with a BESIDE line makes its
  // call one decided by its verdict, and one that tells its neighbours is kept for that verdict (an
  // entry without them costs nothing here).
  void Note(const TUnsettledMail& m);
  // The UIDL listing the look-up read, once: the mails it names that the verdicts ask about, and what
  // they show.
  void TellListing(const TLookUpMailbox& mailbox);
  // The session's mail at `number` has these identities (0: not known): what the verdict may ask of
  // it is kept, and the calls it or a mail beside it shows not carried out are found.
  void Observe(long number, uint64_t uidl, uint64_t header);
  // An entry met by mail `number` is taken back: its call tells nothing of its neighbours (the mail
  // met is the deleted one, the rule of the version that wrote it), its QUIT is known not to have
  // taken effect, or the mail met stands where the deleted one stood and shows it now.
  bool MetEntryTakenBack(const TEntryFacts& e, long number);
  // The call's entries tell their neighbours (the verdict is theirs), and its verdict is not known.
  bool Open(const TCallKey& call) const { return Told(call) && !NotCarried(call); }
  // The call's entries tell their neighbours (BESIDE lines: the verdict is theirs).
  bool Told(const TCallKey& call) const { return TellingCalls.count(call) != 0; }
  // The session's mail number, of e's identity, stands at e's place as the mails seen so far show.
  bool AtPlace(const TEntryFacts& e, long number) const { return InPlace(e, number); }
  bool NotCarried(const TCallKey& call) const { return NotCarriedCalls.count(call) != 0; }
  // Some call was found not carried out since the last ask.
  bool TakeNewlyNotCarried() { return std::exchange(NewlyNotCarried, false); }

 private:
  // Mail j as the session saw it stands where the deleted mail of an entry of its identity stood:
  // that entry's call did not carry out its QUIT.
  void Tell(long j);
  // Mail j of the session, of entry e's identity (not one a mail the call kept shared), stands where
  // e's mail stood: right above e's older neighbour (or at the oldest place, where e's mail was the
  // oldest), or right below the newer mail the call kept beside it, past the other deletions of its
  // run; or right next to the deletion of its run that stood next to e's (see the manual above).
  bool InPlace(const TEntryFacts& e, long j) const;
  bool SeenAs(long number, uint64_t uidl, uint64_t header) const;
  // The session's mail number is seen with an identity of another deletion of e's run (the mails its
  // call deleted between the same mails it kept), on e's older or newer side (next: the one next to
  // e); of any entry's.
  bool OfRun(long number, const TEntryFacts& e, bool olderSide, bool next) const;
  bool OfAnyCall(long number) const;
  // The hashes the verdicts ask about, and the entries by their identities, sorted once all entries
  // are noted (a file at its bound holds hundreds of thousands of entries: a few words each).
  void Index();
  bool IsWatched(uint64_t h) const;

  std::set<TCallKey> TellingCalls, NotCarriedCalls;
  long Count = 0;            // the session's mails, as the look-up saw them
  bool NewestFirst = false;  // the server numbers the newest mail 1
  bool NewlyNotCarried = false;
  bool ListingTold = false;
  // The session's mails the verdict may ask about, by number: the hashes of their UIDL and header
  // identity; and the hashes it may ask about (the entries' own and their neighbours').
  std::unordered_map<long, std::pair<uint64_t, uint64_t>> Seen;
  std::vector<uint64_t> Watched;
  // The entries whose neighbours are known, and their places in Facts by their identities' hashes.
  std::vector<TEntryFacts> Facts;
  std::vector<std::pair<uint64_t, uint32_t>> FactsByIdentity;  // at most kFactsPerIdentity of each
  static constexpr size_t kFactsPerIdentity = 16;
  bool Indexed = false;
};

// The entries of kept known by their UIDL whose record the deletion log holds twice (see the manual
// above), looked for below the log's first ownTop lines (the records of the session that asks) and
// among the entries that no session of this version met (metHere false); turns stops the search.
std::vector<uint8_t> RecordedAgain(const std::vector<std::string>& log, const callfiles::TListedMails& kept,
                                   callfiles::TTurns& turns, size_t ownTop,
                                   const std::function<bool(const TUnsettledMail&)>& metHere);

// An entry's fate in the order of the rules (see the manual above): recordedAgain, the rule of a mail
// deleted again, is only ever found where no session of this version met the entry and the record
// is not one this session wrote, so that it may come first: a deletion recorded twice was made once
// whatever the verdict, and a mail the verdict finds there was not deleted at all. Else what the
// session says: the verdict on the entry's call, or for an earlier version's entry its own rule.
inline TEntrySettle EntryFate(bool recordedAgain, const std::function<TEntrySettle()>& sessionSays) {
  return recordedAgain ? TEntrySettle::TakeBack : sessionSays();
}
