// Check mode 00's naming of a mail: the answer for one mail's UIDL (NameMail), the new sessions a
// call goes on in after an answer out of step, the start-over where a new session lists other
// mails, and what the check remembers of such answers (CheckRunState().OddUidlMails). The call of
// check mode 00 (check/mode0.cpp) is a TMailNaming: its scan, its look-up of a killed call's
// deletions and its oldest-mail check ask NameMail for a mail's UIDL, its fill-in of the listing
// notes an odd answer and goes on in a new session, and it hands the naming the listings it reads.
//
// ---- Where a mail's UIDL comes from ----
// A mail's UIDL comes from the UIDL listing, else from UIDL n. A server that refuses UIDL n in step
// ("-ERR" with nothing behind it, or "+OK" without a UIDL) and whose UIDL listing (asked for then,
// if it was not yet) names no mails cannot name mails at all, and the rest of the call identifies
// mails by their header (PseudoUidl; NameMail's Refused). A refusal of a mail the listing leaves
// out, from a server whose listing names the others, is about that mail alone, which goes by its
// header (Unnamed).
//
// ---- An answer out of step ----
// An answer that puts the session out of step instead (late, cut off, naming another mail, several
// lines, a line nobody asked for behind it), the fill-in's, the scan's or that of the look-up of a
// killed call's deletions (LookUpUnsettledDeletions), says nothing of the mail and costs only
// itself: that session ends without QUIT (no DELE went out in it: the deletions come after the
// scan), the call goes on in a new one (ResumeInNewSession), where the mail is asked for once more.
// When the second answer is late as well, the call fails with the time-out's error code, as after
// any UIDL n without an answer in time.
//
// ---- The odd-answer memory ----
// The check notes the place of a mail whose answer put a session out of step: the nearest mail
// below it that the listing names, and how many mails up from that one (CheckRunState().OddUidlMails,
// emptied when the account's check begins). An answer that came before any listing is placed from
// the oldest or the newest end, as the mailbox grew or shrank. A mail that no answer names (two
// answers out of step, in any sessions or calls of the check) goes by its header and is not asked
// for again in that check, neither in the new sessions nor after a start-over nor in the check's
// next calls; the other mails stay known by UIDL.
//
// ---- The new session ----
// The new session's UIDL listing says how the call goes on: where it stood, when the listing names
// the same mails under the same numbers as the old session's (in whatever order its lines come) and
// every mail judged so far under its number; otherwise (new mail, another client's deletions, other
// numbers) the call starts over in the new session. A call opens three new sessions at most
// (kNewSessions in check/mailnaming.cpp); once they are used a mail the listing leaves out is not
// asked for (it goes by its header), and a call that must ask all the same, or the program is to
// end, ends early, its session left out of step (Stopped).
//
// ---- The start-over ----
// The call starts over in the new session with that session's listing and without the fill-in, the
// work of the old session taken back (a mail judged under one number is never deleted under another;
// nothing was deleted, written or announced yet). The scan's state (TMode0Scan) begins afresh, and
// StartOver throws TStartOver, which the call's Run alone catches to begin its scan again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "app/checkstate.h"
#include "check/checkcall.h"
#include "check/listing.h"

class Ttrnmain;

// The mails a UIDL listing names (ListingUidl, by number, so that the order of its lines does not
// matter): how many, and a digest of every number with its UIDL. Two listings that give the same
// name the same mails under the same numbers (but for a collision of the digest's 64 bits).
struct TListingDigest {
  int Named = 0;
  uint64_t Digest = 0;
  bool operator==(const TListingDigest&) const = default;
};

TListingDigest ListingDigestOf(const TListingLines& listing, int messageCount);

// Thrown by StartOver, caught by Run alone: the scan begins afresh in the new session.
struct TStartOver {};

// What a call knows of the mailbox of its session, and how far its scan got: all of it begins afresh
// when the call starts over in a new session that lists other mails (StartOver).
struct TMode0Scan {
  int NewestKnownNumber = -1;
  int ScanFirst = 0;
  int ScanEnd = 1;
  int Current = 0;
  bool NoKnownMailYet = true;
  bool BelowEarlyEnd = false;  // the scan goes on past known mails to unrecorded ones below them
  bool FoundBeforeHeader = false;
  long KnownNewestIndex = -1;
  long OldestOnServerIndex = -1;

  bool ShortcutTaken = false;  // ended by "(0: success code 04)"
  bool UidlListingAsked = false;  // the UIDL listing was asked for (whatever it gave)
  // The mails the UIDL listing named as the session gave it, before any fill-in, once it gave one
  // (ResumeInNewSession).
  std::optional<TListingDigest> ListedMails;
  // The mail whose UIDL n failed in the fill-in (0: none), and whether the server refused it in step.
  int FillInFailedNumber = 0;
  bool FillInRefused = false;
  bool ListListingAsked = false;  // the LIST listing was asked for (whatever it gave)
  // From the UIDL listing, while UidlListingRead: the newest mail the stored list holds, the mail
  // farthest down the scan that it does not hold (0 when none), and whether a line names each mail.
  bool UidlListingRead = false;
  int NewestRecordedNumber = 0;
  int FarthestUnrecordedNumber = 0;
  bool ListingNamesEveryMail = false;
  // The mail the newest stored record names (0 when none), found by its whole UIDL: a UIDL that
  // merely begins with it is another mail ("u1" and "u10"), and a chunk started there would never
  // get past it.
  int NewestStoredNumber = 0;
  bool EndedEarly = false;  // the scan ended above mails it did not look at
  int Passes = 0;              // mails the scan has taken in hand
  // The identifier of the record each mail the scan met entered in the new list, by message number:
  // which records the mails the listing leaves out hold (DropGoneRecords, check/mode0.cpp).
  std::unordered_map<int, std::string> MetRecords;
  // The summaries of the stored records that kept mails were taken for by their summary alone: a
  // twin's record with the same summary may be the mail's, and stays.
  std::unordered_set<std::string> LookAlikeSummaries;
};

// The naming of mails of the call of check mode 00, over its session and its scan's state (see
// above). The call gives it the listings: ReadListings asks for the UIDL listing (and, withList, the
// LIST listing) once per call, true when the UIDL listing was read; SurveyUidlListing reads the
// scan's state from the UIDL listing in UidlListing.
class TMailNaming : public TCheckCall, protected TMode0Scan {
 protected:
  TMailNaming(Ttrnmain& form, int accountIndex) : TCheckCall(form, accountIndex, 0) {}
  ~TMailNaming() = default;

  virtual bool ReadListings(bool withList) = 0;
  virtual void SurveyUidlListing() = 0;

  // The answer for one mail's UIDL (NameMail).
  enum class TNaming { Named, Refused, Unnamed, Stopped };
  // The UIDL of mail `number` into uidl: ask gives the engine's result. See NameMail in
  // check/mailnaming.cpp for each answer; failNumber and timeOutCode make the error line of a call
  // whose mail times out twice. A new session that lists other mails starts the call over there
  // (TStartOver thrown).
  TNaming NameMail(int number, long failNumber, int timeOutCode, std::string& uidl,
                   const std::function<int(std::string&)>& ask);
  // The UIDL of mail `number` for NameMail: from the listing, else UIDL n (withTries: with DEBUG
  // RETRY_CNT tries).
  int AskUidlOf(int number, std::string& uidl, bool withTries);
  // One more answer for mail `number` put the session out of step: the number of such answers for
  // it in the check.
  int NoteOddAnswer(int number);
  // Mail `number` is not asked for by UIDL n (it goes by its header).
  bool AsksNoFurtherUidl(int number);
  // The session went out of step: the call goes on in a new session, or starts over there; none
  // follows when the program is to end or the call has had kNewSessions.
  void ResumeInNewSession();
  // The UIDL listing was read: it shows which mails have no record, and no count of records
  // against mails decides in its place.
  bool ListingRead() const { return UidlListingRead && UsesUidl; }

  bool UsesUidl = true;

 private:
  TCheckRunState::TOddUidlMail PlaceOf(int number) const;
  TCheckRunState::TOddUidlMail* OddAnswersFor(int number);
  bool SameMailsInNewSession(int count, const std::optional<TListingLines>& listing) const;
  void AdoptListing(TListingLines listing);
  [[noreturn]] void StartOver(int count, std::optional<TListingLines> listing);

  int NewSessions = 0;  // opened by ResumeInNewSession
};
