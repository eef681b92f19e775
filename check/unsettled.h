// HOST\ERRCnn.DEL: the deletions of killed calls whose QUIT may or may not have reached the server,
// and how the account's next session settles them. The work is in four places:
//   - the file, how a killed call's deletions come into it and the passes over it
//     (check/unsettledfile.h);
//   - the decision on each entry: the verdict on each killed call's QUIT, the rules older entries
//     were written under, and the order in which the rules apply (check/entryfate.h: read it first);
//   - the mails the session could not look up, as its scan asks for them (check/notlookedup.h);
//   - the session's side, here: the look-up before any mail is judged, and the entries the scan
//     meets (TUnsettledDeletions, owned by the call).
//
// ---- The account's next session (TUnsettledDeletions) ----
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
// while the scan names mails by UIDL), or one was met by its header identity away from the deleted
// mail's place (a message delivered twice: the deleted mail may stand further down), the scan takes
// no shortcut and walks on to the bottom of the mailbox: one it did not meet there is gone. An entry without a HEADER line (an earlier version's)
// known only by its header counts as deleted at once.
// What the rule costs: only a server that gives a new mail a deleted mail's UIDL, or one message
// delivered twice, can put another mail of the deleted mail's identity at its very place (right
// above the same older neighbour, or right below the mail the killed call kept beside it). Then the
// two share one record and one log. Where another client removed the very mails the killed call
// kept beside a deletion that did not take effect, nothing tells, and the mail deleted again has two
// records. Every other deletion the server made keeps one record and one log, and one it did not
// make keeps none (check/entryfate.h, the verdict, and the order of the rules with the rule of a
// mail deleted again by a version that knew no HOST\ERRCnn.DEL).
// The look-up yields and stops as a run's settle does (check/calllists.h), but only before it
// changes a file: stopped, it leaves the deletion log, the logs and the file as they were, and the
// next session does it again. Once it changes one it does the rest whole (taken back twice, a
// record would take another mail's identical record with it).
#pragma once

#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "check/calllists.h"
#include "check/entryfate.h"
#include "check/notlookedup.h"
#include "check/unsettledfile.h"

// Where the session finds the mail of an entry: There, still on the server (a mail of its identity
// is); Gone, no longer; Unknown, the session cannot tell.
enum class TMailOnServer { There, Gone, Unknown };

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
  // UIDL while the scan names mails by UIDL (not scanByHeader). And in a scan by header, an entry met
  // by a mail away from the deleted mail's place: a message delivered twice shares its header
  // identity, and the deleted mail itself may stand further down at its place, to show the verdict
  // and, where the QUIT did not take effect, to be judged.
  bool ToMeet(bool scanByHeader) const { return Unsettled.AnyToMeet(scanByHeader) || (scanByHeader && MetAway()); }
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
  // The session's scan met the entry (until ForgetMet has settled it): the rule of a mail deleted
  // again does not apply to it (check/entryfate.h).
  bool MetHere(const TUnsettledMail& m) const { return !MetKeys.empty() && IsMet(m); }

 private:
  using TCallKey = TKilledCallVerdicts::TCallKey;
  using TEntryFacts = TKilledCallVerdicts::TEntryFacts;
  static TCallKey CallOf(const TUnsettledMail& m) { return TKilledCallVerdicts::CallOf(m); }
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
  bool MetAway() const {
    for (const TEntryMet& e : Met)
      if (Verdicts.Told(e.Facts.Call) && !Verdicts.AtPlace(e.Facts, e.Number)) return true;
    return false;
  }
  // The entry m leaves the mails the scan may meet, met by mail `number`: taken back at once when
  // its call's QUIT is known not to have taken effect, or found so now; else it waits for that.
  TEntrySettle Meet(long number, const TUnsettledMail& m);
  // The session's mail at `number` has these identities (0: not known): the verdicts see it, and
  // the entries met before a verdict it gives are taken back.
  void Observe(long number, uint64_t uidl, uint64_t header);
  // The entries met before their call's verdict whose call is now found not carried out: taken back.
  void TakeBackWaiting();

  TPass Pass;
  TRead Read;
  TUnsettledMails Unsettled;  // the deletions the session could not look up, and not met yet
  TKilledCallVerdicts Verdicts;
  std::vector<TEntryMet> Met;
  std::unordered_set<std::string> MetKeys;  // KeyOf each entry of Met
};
