// The decision on each entry of HOST\ERRCnn.DEL (check/unsettledfile.h): whether the deletion a
// killed call handed on was made, from the verdict on that call's QUIT and the rules older entries
// were written under.
//
// ---- The verdict on a killed call's QUIT (TKilledCallVerdicts) ----
// A POP3 server carries out all the DELEs of a session at its QUIT, or none. So whether a killed
// call's QUIT took effect has one answer for all of that call's deletions, and the session decides
// it once for each call (each CALL), from those of its deletions that can tell:
//   - a mail of the deleted mail's identity (its UIDL, or its header identity) stands where the
//     deleted one stood, among the same neighbours: right beside the newer mail the killed call kept
//     next to it, and right beside its older neighbour (or at its own message number, so that no
//     older mail went, or as the oldest mail where it was the oldest; where the server numbers the
//     newest mail 1, new mails move every number, and the older neighbour must be there). New mail
//     only ever comes after all others, and other clients only remove mails: a mail sent again, or
//     a twin the killed call kept, never stands there. Then the QUIT did not take effect, and every
//     deletion of that call is taken back where a mail of its identity is on the server, whether the
//     look-up finds it or the scan meets it; a deletion whose mail is gone keeps its record (another
//     client removed it);
//   - no deletion of the call shows that: the QUIT counts as carried out, and every deletion of the
//     call keeps its record and log, whatever mail of its identity the session finds (a deleted
//     mail whose identity the server no longer holds at all says the same).
// The evidence comes from the UIDL listing, which the look-up reads for it when an entry is known by
// its UIDL, and from the scan's walk as it names mails by their UIDL or meets them by their header:
// a mail the scan meets before its call's verdict is known is judged afresh, and its entry's record
// is taken back once a later mail of the walk shows the call's QUIT not carried out; else it stays
// at the call's end (TUnsettledDeletions::ForgetMet), as a deletion made.
// What it costs: where no deletion of a call can tell (every mail it deleted was newer than the last
// mail it kept, the newest mails of the mailbox; or the mails beside them went too), a QUIT that did
// not take effect leaves the records of mails still on the server: the next session judges and
// deletes them again, and each such deletion ends with two records and two logs (".001"). Never the
// other way round: a deletion the server may have made is never taken back.
// An entry without a BESIDE line (an earlier version's) tells nothing of its call. An earlier
// version's entry without a CALL line belongs to the run of such entries it stands in: a killed call
// wrote its mails in the order of its deletions, their numbers rising (or, for a mailbox numbered the
// other way, falling), each UIDL once; a number that does not go on that way, or a UIDL that comes
// again, starts another call. A call none of whose entries tells its neighbours keeps the rule its
// version wrote it for: a mail of its identity found on the server is the deleted mail.
//
// ---- Deleted again by a version that knew no HOST\ERRCnn.DEL (RecordedAgain) ----
// A mail known by its UIDL whose record the deletion log holds twice above the lines its BELOW line
// counts (while they stand unchanged) was deleted again by a later call that did not know of the
// file (a version the user went back to): it is taken back as a mail still there, so that one
// record and one log stay. Without those lines both stay: an identical record below them may be an
// earlier mail's (a server that gives a mail sent again the UIDL of one it deleted before).
//
// ---- The order of the rules (EntryFate) ----
// Each pass over the file settles each entry by the first of these that applies:
//   1. its record stands twice in the deletion log (RecordedAgain): taken back, one record and one
//      log stay;
//   2. what the session says of it (TUnsettledDeletions): at the look-up, a mail gone keeps its
//      record; a mail there is taken back where its call tells nothing of its neighbours (an earlier
//      version's rule) or the verdict found the call's QUIT not carried out, and left to the scan
//      while the verdict is not known (or, in a scan by header, until the scan meets it); met by the
//      scan, the same, or taken back once the mail met or a later one shows the QUIT not carried out,
//      else kept as made at the call's end; not met by a scan that walked to the bottom: kept as made.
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
  // An entry of the file, as the look-up reads them all first: one that tells its neighbours is kept
  // for the verdict on its call (an entry without them costs nothing here).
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
  bool NotCarried(const TCallKey& call) const { return NotCarriedCalls.count(call) != 0; }
  // Some call was found not carried out since the last ask.
  bool TakeNewlyNotCarried() { return std::exchange(NewlyNotCarried, false); }

 private:
  bool Told(const TCallKey& call) const { return TellingCalls.count(call) != 0; }
  // Mail j as the session saw it stands where the deleted mail of an entry of its identity stood:
  // that entry's call did not carry out its QUIT.
  void Tell(long j);
  // Mail j of the session, of entry e's identity, stands where e's mail stood: the newer mail beside
  // it is the one the killed call kept beside e's, and the older one is e's older neighbour (or none,
  // where e's mail was the oldest), or j is e's own number (no older mail went; not where the server
  // numbers the newest mail 1, since new mails move every number).
  bool InPlace(const TEntryFacts& e, long j) const;
  bool SeenAs(long number, uint64_t uidl, uint64_t header) const;

  std::set<TCallKey> TellingCalls, NotCarriedCalls;
  long Count = 0;            // the session's mails, as the look-up saw them
  bool NewestFirst = false;  // the server numbers the newest mail 1
  bool NewlyNotCarried = false;
  bool ListingTold = false;
  // The session's mails the verdict may ask about, by number: the hashes of their UIDL and header
  // identity; and the hashes it may ask about (the entries' own and their neighbours').
  std::unordered_map<long, std::pair<uint64_t, uint64_t>> Seen;
  std::unordered_set<uint64_t> Watched;
  // The entries whose neighbours are known, and their places in Facts by their identities' hashes.
  std::vector<TEntryFacts> Facts;
  std::unordered_map<uint64_t, std::vector<size_t>> FactsByIdentity;
};

// The entries of kept known by their UIDL whose record the deletion log holds twice (see the manual
// above); turns stops the search.
std::vector<uint8_t> RecordedAgain(const std::vector<std::string>& log, const callfiles::TListedMails& kept,
                                   callfiles::TTurns& turns);

// An entry's fate in the order of the rules: recordedAgain (rule 1), else what the session says.
inline TEntrySettle EntryFate(bool recordedAgain, const std::function<TEntrySettle()>& sessionSays) {
  return recordedAgain ? TEntrySettle::TakeBack : sessionSays();
}
