#include "check/mailnaming.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "check/checkmail.h"
#include "check/logtext.h"
#include "check/seenlist.h"
#include "check/statuscode.h"
#include "check/statusgrid.h"
#include "pop3/pop3engine.h"

namespace {

// The new sessions one call may open after answers that put its session out of step
// (ResumeInNewSession): one odd answer costs one, the same mail answered out of step once more a
// second, and one more is left for another mail or a listing that does the same in a new session. A
// server that keeps answering so is not logged in to again and again: once they are used, a mail
// the listing leaves out is not asked for (NameMail), and a call that must ask all the same ends
// early, out of step.
constexpr int kNewSessions = 3;

// How far below a mail the listing leaves out its place is sought (PlaceOf): the nearest mail the
// listing names, so that the place stays put when new mail arrives above it or another client
// deletes mails below that one. Farther down (a listing that names almost nothing) the message
// number alone is the place, and finding it costs no walk over a large mailbox for each mail.
constexpr int kPlaceReach = 64;
}  // namespace

TListingDigest ListingDigestOf(const TListingLines& listing, int messageCount) {
  TListingDigest mails;
  std::string uidl;
  for (int n = 1; n <= messageCount; ++n) {
    if (!ListingUidl(listing, n, uidl)) continue;
    ++mails.Named;
    mails.Digest = (mails.Digest ^ std::hash<std::string>{}(std::to_string(n) + ' ' + uidl)) * 0x100000001b3ULL;
  }
  return mails;
}

// The UIDL of mail `number`: ask gives the engine's result (the listing, else UIDL n with its tries).
// An answer that puts the session out of step (late, cut off, naming another mail, or with a line
// nobody asked for behind it) tells nothing of the mail and costs only itself: the session ends
// without QUIT, the mail's place is noted for the rest of the check (RunState.OddUidlMails, see
// NoteOddAnswer), and the call goes on in a new session (ResumeInNewSession), where the mail is
// asked for once more (unless its listing names it). A second such answer for it, in this call or an
// earlier one of the check, and the mail goes by its header for the rest of the check without
// being asked again; so does a mail the listing leaves out once the call has used its new sessions
// (AsksNoFurtherUidl). A server that answers so for the same mails at every session costs at most
// two new sessions for each such mail in a check, kNewSessions in a call, and every other mail is
// judged.
//   Named    uidl holds the mail's UIDL.
//   Refused  the server refused it, or answered without a UIDL, in step, and no UIDL listing names
//            the other mails: its word on UIDLs, and the rest of the call goes by the mails' headers.
//   Unnamed  no answer names the mail (see above; or the server refused it in step while its
//            listing names the other mails): it alone goes by its header.
//   Stopped  no new session followed (the program is to end, or the call has had kNewSessions): the
//            session stays out of step, and the call takes no further mail.
// A time-out is one such answer; when the second answer times out too, the server does not answer
// UIDL n for the mail at all, and the call fails with timeOutCode (failNumber printed), as it does
// at a time-out that leaves the session in step. A new session that lists other mails starts the
// call over there (StartOver: no return).
TMailNaming::TNaming TMailNaming::NameMail(int number, long failNumber, int timeOutCode, std::string& uidl,
                                           const std::function<int(std::string&)>& ask) {
  for (;;) {
    if (AsksNoFurtherUidl(number)) return TNaming::Unnamed;
    const int r = ask(uidl);
    if (r == Pop3Success) return TNaming::Named;
    const bool askedBefore = OddAnswersFor(number) != nullptr;
    if (r == Pop3TimedOut && (askedBefore || !SessionOutOfStep())) Fail(failNumber, timeOutCode);
    if (!SessionOutOfStep()) {
      // A refusal of a mail the listing leaves out, from a server whose listing names the others, is
      // about that mail alone. Before the listing was asked for, it tells (one exchange).
      if (!NoFurtherMailInCall(Form)) ReadListings(false);
      if (!ListingRead()) return TNaming::Refused;
      if (ListingUidl(UidlListing, number, uidl)) return TNaming::Named;
      return SessionOutOfStep() ? TNaming::Stopped : TNaming::Unnamed;
    }
    const int answers = NoteOddAnswer(number);
    ResumeInNewSession();
    if (SessionOutOfStep()) return TNaming::Stopped;
    if (answers >= 2) return TNaming::Unnamed;
  }
}

// Where mail `number` stands as the listing of the session shows it: the UIDL of the nearest mail
// below it that the listing names, and how many mails up from that one; with none within
// kPlaceReach, its message number and the number of mails in the session.
TCheckRunState::TOddUidlMail TMailNaming::PlaceOf(int number) const {
  std::string uidl;
  for (int below = number - 1; below >= 1 && number - below <= kPlaceReach; --below)
    if (ListingUidl(UidlListing, below, uidl)) return {uidl, number - below, 0};
  return {std::string(), number, MessageCount};
}

// The note of the answers for mail `number` that put a session of this check out of step (nullptr:
// none did): at the place the listing gives it now; or, for answers that came before any listing, as
// many mails from the oldest end while the session holds as many mails or more (new mail arrives at
// the newest end), else as many from the newest end (another client deleted older mails). The
// oldest mail is number 1, or the last with COUNT_RV.
TCheckRunState::TOddUidlMail* TMailNaming::OddAnswersFor(int number) {
  std::vector<TCheckRunState::TOddUidlMail>& odd = RunState.OddUidlMails;
  if (odd.empty()) return nullptr;
  const TCheckRunState::TOddUidlMail place = PlaceOf(number);
  const bool upwards = Account.COUNT_RV == 1;
  const auto found = std::find_if(odd.begin(), odd.end(), [&](const TCheckRunState::TOddUidlMail& m) {
    if (m.Below.empty())
      return (MessageCount >= m.Mails) != upwards ? m.Distance == number
                                                 : m.Mails - m.Distance == MessageCount - number;
    return m.Below == place.Below && m.Distance == place.Distance;
  });
  return found == odd.end() ? nullptr : &*found;
}

// One more answer for mail `number` put the session out of step: noted at its place; the number of
// such answers for it in the check.
int TMailNaming::NoteOddAnswer(int number) {
  if (TCheckRunState::TOddUidlMail* odd = OddAnswersFor(number)) return ++odd->Answers;
  RunState.OddUidlMails.push_back(PlaceOf(number));
  return 1;
}

// Mail `number` is not asked for by UIDL n: the listing leaves it out, and two answers for it put a
// session of this check out of step, or the call has no new session left for one more such answer
// while the listing names the other mails.
bool TMailNaming::AsksNoFurtherUidl(int number) {
  std::string uidl;
  if (ListingUidl(UidlListing, number, uidl)) return false;
  if (NewSessions == kNewSessions && UsesUidl && !UidlListing.empty()) return true;
  const TCheckRunState::TOddUidlMail* odd = OddAnswersFor(number);
  return odd && odd->Answers >= 2;
}

// The UIDL of mail `number` for NameMail: from the listing when it names the mail (that of a new
// session the call went on in may), else UIDL n (withTries: with DEBUG RETRY_CNT tries). Pop3Success
// only with a UIDL in uidl.
int TMailNaming::AskUidlOf(int number, std::string& uidl, bool withTries) {
  if (ListingUidl(UidlListing, number, uidl)) return Pop3Success;
  const int r = withTries ? UidlWithTries(Form, number, uidl) : Pop3UidlOne(Form.Socket, number, uidl, kMailUidlMax + 1);
  uidl = MailUidlOf(uidl);
  return r == Pop3Success && uidl.empty() ? Pop3Failure : r;
}

// A UIDL n whose answer put the session out of step costs the call nothing it needs: the session
// ends without QUIT (no DELE went out in it: the deletions come after the scan, and no UIDL n is
// asked after them), and the call goes on in a new one, kNewSessions at most. The new session's
// UIDL listing, read first, tells whether the message numbers the call has used name the same mails
// there (SameMailsInNewSession); then the call goes on where it stood, with the old listing, or with
// the new one when the old session gave none. Otherwise (new mail, another client's deletions,
// other numbers) it starts over there (StartOver). A listing that puts the new session out of step
// too costs that session, and the next one is opened. The program is to end (the engine gave up its
// wait): no new session, the call stops early instead.
void TMailNaming::ResumeInNewSession() {
  if (Form.Tray.EndRequested || NewSessions == kNewSessions) return;
  ++NewSessions;
  Trace(tarn::CheckStatusLine(0, kResumedAfterOutOfStep));
  Pop3Drop(Form.Socket);
  Form.Socket = -1;
  int count = 0;
  if (const int code = OpenCheckSession(Form, Account, count)) {
    // The program was asked to end while the new session opened (the engine gave up its wait): no
    // new session, as when the request came before it. The call stops early on a session out of
    // step, which sends no DELE (no failure: nothing of it is lost, a later check goes on).
    if (!Form.Tray.EndRequested || !Pop3EndRequested()) Fail(0, code);
    if (Form.Socket != -1) Pop3Drop(Form.Socket);
    Form.Socket = -1;
    Pop3MarkOutOfStep(0);
    return;
  }
  StartTopCheck();
  std::optional<TListingLines> listing;
  if (UsesUidl && count > 0) {
    std::string text;
    if (Pop3UidlAll(Form.Socket, text, Pop3ListingSize(count)) >= 0) listing = TListingLines::UidlListing(text);
    if (SessionOutOfStep()) {
      ResumeInNewSession();
      return;
    }
  }
  if (!SameMailsInNewSession(count, listing)) StartOver(count, std::move(listing));
  if (listing && !ListedMails) AdoptListing(std::move(*listing));
}

// Whether a new session with count mails and this UIDL listing (none: refused) names the same mails
// under the numbers the call has used: as many mails; the same mails under the same numbers in the
// two listings (in whatever order their lines come), when the old session gave one; and every mail
// the call judged under its number with its UIDL in the new listing. A mail judged there is deleted
// under that number in this session; one the listing leaves out, or one known by its header, cannot
// be told the same. With no listing in the new session, only while no mail has been judged.
bool TMailNaming::SameMailsInNewSession(int count, const std::optional<TListingLines>& listing) const {
  if (count != MessageCount) return false;
  if (ListedMails && (!listing || ListingDigestOf(*listing, count) != *ListedMails)) return false;
  if (HandledCount == 0) return true;
  if (!listing) return false;
  std::string uidl;
  for (int r = 1; r <= HandledCount; ++r) {
    const TStatusGridRow row = StatusGridRow(Form.StringGrid1, r);
    long long number = 0;
    if (row[kColUidl].empty() || !tarn::ParseWholeNumber(row[kColNumber], number) || number < 1 || number > count ||
        !ListingUidl(*listing, static_cast<int>(number), uidl) || !SameMailUidl(row[kColUidl], uidl))
      return false;
  }
  return true;
}

// The UIDL listing of a new session, for a call that had none: as read, without the fill-in (each of
// its questions could cost one more session); the scan asks UIDL n for the mails it leaves out.
void TMailNaming::AdoptListing(TListingLines listing) {
  UidlListingAsked = true;
  UidlListing = std::move(listing);
  ListedMails = ListingDigestOf(UidlListing, MessageCount);
  SurveyUidlListing();
}

// The new session lists other mails than the call knew: a mail judged under one number could be
// deleted under another. No DELE has gone out (see ResumeInNewSession), and nothing has been written
// to the general logs, the seen-mail list or the partner index, nor announced: the call starts over
// in the new session as a call that begins there, with that session's listing (asked for, whatever
// it gave) and without the fill-in. What it did for mails in the old one is taken back (grid rows,
// seen-mail records, partner index lines, the logs and copies it wrote: each is written again when
// its mail is judged again), the scan begins afresh, and the deletions of a killed call are looked
// up again (PrepareScan). Run catches TStartOver.
void TMailNaming::StartOver(int count, std::optional<TListingLines> listing) {
  Trace(tarn::CheckStatusLine(0, kMailboxChangedAfterOutOfStep));
  TakeBackWork(TMailStart{});
  StopAfterMail = false;
  static_cast<TMode0Scan&>(*this) = TMode0Scan{};
  RunState.AccountFinished = 0;
  MessageCount = count;
  ClearStatusGrid(Form.StringGrid1, MessageCount);
  UidlListing.clear();
  ListListing.clear();
  UidlListingAsked = UsesUidl;
  if (listing) AdoptListing(std::move(*listing));
  throw TStartOver{};
}
