#include "check/unsettled.h"

#include <algorithm>
#include <unordered_map>

using namespace callfiles;

std::string TUnsettledDeletions::KeyOf(const TUnsettledMail& m) {
  const TCallKey call = CallOf(m);
  return std::to_string(call.first) + " " + std::to_string(call.second) + " " + std::to_string(m.Number) + " " +
         std::string(m.Identifier);
}

std::string TUnsettledDeletions::KeyOf(const TEntryMet& e) {
  return std::to_string(e.Facts.Call.first) + " " + std::to_string(e.Facts.Call.second) + " " +
         std::to_string(e.Facts.Entry) + " " + e.Identifier;
}

void TUnsettledDeletions::Observe(long number, uint64_t uidl, uint64_t header) {
  Verdicts.Observe(number, uidl, header);
  TakeBackWaiting();
}

void TUnsettledDeletions::TakeBackWaiting() {
  if (!Verdicts.TakeNewlyNotCarried()) return;
  std::unordered_map<std::string, TEntryMet*> waiting;
  for (TEntryMet& e : Met)
    if (!e.TakenBack && Verdicts.NotCarried(e.Facts.Call)) waiting.emplace(KeyOf(e), &e);
  if (waiting.empty()) return;
  Pass([&](const TUnsettledMail& m) {
    const auto it = waiting.find(KeyOf(m));
    if (it == waiting.end()) return TEntrySettle::Leave;
    it->second->TakenBack = true;
    return TEntrySettle::TakeBackUntilCallEnd;
  });
}

void TUnsettledDeletions::LookUp(const TOnServer& onServer, bool byHeader, const TLookUpMailbox& mailbox) {
  Unsettled = TUnsettledMails{};  // a call that starts over in a new session looks them all up again
  Met.clear();                    // and meets their mails again
  MetKeys.clear();
  Verdicts.Reset(mailbox.Count, mailbox.NewestFirst);
  if (Read) Read([&](const TUnsettledMail& m) { Verdicts.Note(m); });
  else Pass([&](const TUnsettledMail& m) { return Verdicts.Note(m), TEntrySettle::Leave; });
  Pass([&](const TUnsettledMail& mail) {
    const TMailOnServer on = onServer(mail);
    if (on == TMailOnServer::Gone) return TEntrySettle::KeepAsMade;
    // A listing read meanwhile tells before the mail found is settled; one read later leaves it to
    // the scan (below).
    if (on == TMailOnServer::There) Verdicts.TellListing(mailbox);
    // A mail of its identity on the server is the deleted mail only when its call's QUIT did not
    // take effect; a call whose entries tell their neighbours without showing that leaves the
    // mail to the scan, whose walk may still show it, and else keeps the deletion as made.
    const bool open = Verdicts.Open(CallOf(mail));
    // The scan of check mode 00 takes a mail still there back when it meets it (MeetByUidl,
    // MeetByHeader), and then judges it: until then the file keeps it, so that a call that starts
    // over, or ends before it met the mail, looks it up again. Taken back here, the mail would be one
    // without a record that nothing leads the scan to: without a listing, the count of records can
    // hide it, and HOST_REF records it unjudged below the first known mail.
    if (on == TMailOnServer::Unknown || open || (byHeader && mail.HasHeader())) {
      Unsettled.Add(mail);
      return TEntrySettle::Leave;
    }
    return TEntrySettle::TakeBack;
  });
  Unsettled.Ready();
}

TEntrySettle TUnsettledDeletions::Meet(long number, const TUnsettledMail& m) {
  Unsettled.Remove(m);
  TEntryMet e{number, TKilledCallVerdicts::FactsOf(m), std::string(m.Identifier), false};
  // An entry of an earlier version without its neighbours, of a call none of whose entries tells
  // them, is taken as the mail met (the rule it was written under); else the verdict on its call.
  e.TakenBack = Verdicts.MetEntryTakenBack(e.Facts, number);
  MetKeys.insert(KeyOf(m));
  const bool takenBack = e.TakenBack;
  Met.push_back(std::move(e));
  return takenBack ? TEntrySettle::TakeBackUntilCallEnd : TEntrySettle::Leave;
}

bool TUnsettledDeletions::MeetByUidl(long number, const std::string& uidl, bool takenBack) {
  Observe(number, UidlIdentityHash(uidl), 0);
  if (Unsettled.Empty() || !Unsettled.MayNameUidl(uidl)) return takenBack;
  // An entry met before this pass is the mail's already; the same entry standing again (a hand-on
  // repeated) is met with the first.
  const std::unordered_set<std::string> metBefore = MetKeys;
  Pass([&](const TUnsettledMail& m) {
    if (!m.ByUidl || m.Identifier != uidl || metBefore.count(KeyOf(m)) != 0) return TEntrySettle::Leave;
    takenBack = true;
    if (IsMet(m)) {
      Unsettled.Remove(m);
      for (const TEntryMet& e : Met)
        if (KeyOf(e) == KeyOf(m)) return e.TakenBack ? TEntrySettle::TakeBackUntilCallEnd : TEntrySettle::Leave;
    }
    return Meet(number, m);
  });
  TakeBackWaiting();
  return takenBack;
}

bool TUnsettledDeletions::MeetByHeader(long number, const std::string& date, const std::string& pseudoUidl,
                                       bool namedByUidl, bool takenBack) {
  Observe(number, 0, HeaderIdentityHash(date, pseudoUidl));
  if (Unsettled.Empty() || !Unsettled.MayHaveHeader(date, pseudoUidl)) return takenBack;
  // The calls whose entry of the mail it met already (by its UIDL, when the scan names mails so):
  // another entry of that call with the mail's header identity is an identical mail's.
  std::vector<TCallKey> calls;
  for (const TEntryMet& e : Met)
    if (e.Number == number) calls.push_back(e.Facts.Call);
  // The file holds the mails the session could not look up, in their order: of each call the first
  // one of that header identity not met yet, and that entry again wherever it stands again (a
  // hand-on repeated).
  const std::unordered_set<std::string> metBefore = MetKeys;
  std::unordered_map<std::string, TEntrySettle> metNow;
  Pass([&](const TUnsettledMail& m) {
    if ((namedByUidl && m.ByUidl) || !m.HasHeader() || m.Date != date || m.PseudoUidl != pseudoUidl)
      return TEntrySettle::Leave;
    const std::string key = KeyOf(m);
    if (const auto again = metNow.find(key); again != metNow.end()) {
      Unsettled.Remove(m);
      return again->second;
    }
    if (metBefore.count(key) != 0 || std::find(calls.begin(), calls.end(), CallOf(m)) != calls.end())
      return TEntrySettle::Leave;
    calls.push_back(CallOf(m));
    takenBack = true;
    return metNow[key] = Meet(number, m);
  });
  TakeBackWaiting();
  return takenBack;
}

void TUnsettledDeletions::ForgetMet(const std::function<bool(long number)>& verdictStands) {
  // The entries whose mail's verdict stands: taken back (their entry goes), or met before their
  // call's verdict was known and never taken back (kept as made: the mail met may be another of
  // that identity, and a deletion the server may have made keeps its record).
  std::unordered_map<std::string, bool> done;
  for (const TEntryMet& e : Met)
    if (verdictStands(e.Number)) done.emplace(KeyOf(e), e.TakenBack);
  // The entries stay met through the pass: their records and the call's are not a deletion made
  // twice.
  if (!done.empty())
    Pass([&](const TUnsettledMail& m) {
      const auto it = done.find(KeyOf(m));
      if (it == done.end()) return TEntrySettle::Leave;
      if (!m.Recorded) return TEntrySettle::TakeBack;
      return it->second ? TEntrySettle::Leave : TEntrySettle::KeepAsMade;
    });
  Met.clear();
  MetKeys.clear();
}

void TUnsettledDeletions::SettleNotMet(bool scanByHeader) {
  if (!Unsettled.AnyToMeet(scanByHeader)) return;
  Pass([&](const TUnsettledMail& m) {
    // A mail met is there: its entry waits for the call's verdict on it.
    if (!TUnsettledMails::ScanMeets(m, scanByHeader) || IsMet(m)) return TEntrySettle::Leave;
    Unsettled.Remove(m);
    return TEntrySettle::KeepAsMade;
  });
}
