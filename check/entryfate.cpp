#include "check/entryfate.h"

#include <algorithm>
#include <map>

#include "check/recordtakeout.h"

using namespace callfiles;

// ---- The verdict on a killed call's QUIT ----

TKilledCallVerdicts::TEntryFacts TKilledCallVerdicts::FactsOf(const TUnsettledMail& m) {
  return {CallOf(m), m.Number, m.ByUidl ? UidlIdentityHash(m.Identifier) : TBeside::kUnknown,
          m.HasHeader() ? HeaderIdentityHash(m.Date, m.PseudoUidl) : TBeside::kUnknown, m.Beside};
}

void TKilledCallVerdicts::Reset(long count, bool newestFirst) {
  Seen.clear();
  std::vector<uint64_t>().swap(Watched);
  std::vector<TEntryFacts>().swap(Facts);
  std::vector<std::pair<uint64_t, uint32_t>>().swap(FactsByIdentity);
  Indexed = false;
  TellingCalls.clear();
  NotCarriedCalls.clear();
  NewlyNotCarried = false;
  ListingTold = false;
  Count = count;
  NewestFirst = newestFirst;
}

void TKilledCallVerdicts::Note(const TUnsettledMail& m) {
  if (!m.BesideLine) return;
  TellingCalls.insert(CallOf(m));
  if (!m.Beside.Known() || Facts.size() >= UINT32_MAX) return;
  Facts.push_back(FactsOf(m));
}

void TKilledCallVerdicts::Index() {
  if (Indexed) return;
  Indexed = true;
  Facts.shrink_to_fit();
  for (uint32_t i = 0; i < Facts.size(); ++i) {
    const TEntryFacts& e = Facts[i];
    for (const uint64_t h :
         {e.Uidl, e.Header, e.Beside.DownUidl, e.Beside.DownHeader, e.Beside.UpUidl, e.Beside.UpHeader})
      if (h > TBeside::kNone) Watched.push_back(h);
    for (const uint64_t h : {e.Uidl, e.Header})
      if (h > TBeside::kNone) FactsByIdentity.emplace_back(h, i);
  }
  std::sort(Watched.begin(), Watched.end());
  Watched.erase(std::unique(Watched.begin(), Watched.end()), Watched.end());
  Watched.shrink_to_fit();
  std::sort(FactsByIdentity.begin(), FactsByIdentity.end());
  // A few entries of one identity tell all its verdicts can (one message delivered a few times);
  // a file that repeats one far more is asked about in bounded work.
  size_t kept = 0;
  for (size_t i = 0; i < FactsByIdentity.size(); ++i)
    if (i < kFactsPerIdentity || FactsByIdentity[i].first != FactsByIdentity[i - kFactsPerIdentity].first)
      FactsByIdentity[kept++] = FactsByIdentity[i];
  FactsByIdentity.resize(kept);
  FactsByIdentity.shrink_to_fit();
}

bool TKilledCallVerdicts::IsWatched(uint64_t h) const {
  return h > TBeside::kNone && std::binary_search(Watched.begin(), Watched.end(), h);
}

void TKilledCallVerdicts::TellListing(const TLookUpMailbox& mailbox) {
  if (ListingTold || Facts.empty() || !mailbox.Listed || !mailbox.Listed()) return;
  ListingTold = true;
  Index();
  std::string uidl;
  for (long n = 1; mailbox.UidlAt && n <= mailbox.Count; ++n) {
    if (!mailbox.UidlAt(n, uidl)) continue;
    const uint64_t h = UidlIdentityHash(uidl);
    if (IsWatched(h)) Seen[n].first = h;
  }
  for (const auto& [n, ids] : Seen) Tell(n);
  // Nothing was met before the listing: no entry waits for what it showed.
  NewlyNotCarried = false;
}

bool TKilledCallVerdicts::SeenAs(long number, uint64_t uidl, uint64_t header) const {
  if (uidl <= TBeside::kNone && header <= TBeside::kNone) return false;
  const auto it = Seen.find(number);
  if (it == Seen.end()) return false;
  if (uidl > TBeside::kNone && it->second.first != 0) return it->second.first == uidl;
  return header > TBeside::kNone && it->second.second == header;
}

bool TKilledCallVerdicts::InPlace(const TEntryFacts& e, long j) const {
  // An identity a mail the call kept shares tells nothing: that mail stands where the deleted one
  // stood once the QUIT took effect.
  const uint64_t uidl = (e.Beside.Kept & TBeside::kKeptUidl) ? TBeside::kUnknown : e.Uidl;
  const uint64_t header = (e.Beside.Kept & TBeside::kKeptHeader) ? TBeside::kUnknown : e.Header;
  if (!SeenAs(j, uidl, header)) return false;
  // The neighbours: the very next mails, or (Nearest) the nearest past the other deletions of its
  // run (the mails the call deleted between the same mails it kept).
  const long olderStep = NewestFirst ? 1 : -1;
  long older = j + olderStep, newer = j - olderStep;
  if (e.Beside.Nearest) {
    // Right above the deletion that stood right below it, or right below the one right above it:
    // the run as the call left it.
    if (OfRun(older, e, true, true) || OfRun(newer, e, false, true)) return true;
    while (OfRun(older, e, true, false)) older += olderStep;
    while (OfRun(newer, e, false, false)) newer -= olderStep;
  }
  // Right above the same older neighbour (or the oldest mail, where it was the oldest)...
  const bool noneOlder = e.Beside.DownUidl == TBeside::kNone || e.Beside.DownHeader == TBeside::kNone;
  if (noneOlder ? (older < 1 || (Count > 0 && older > Count)) : SeenAs(older, e.Beside.DownUidl, e.Beside.DownHeader))
    return true;
  // ... or right below the newer mail the killed call kept beside it.
  return SeenAs(newer, e.Beside.UpUidl, e.Beside.UpHeader);
}

bool TKilledCallVerdicts::OfRun(long number, const TEntryFacts& e, bool olderSide, bool next) const {
  const auto seen = Seen.find(number);
  if (seen == Seen.end()) return false;
  for (const uint64_t h : {seen->second.first, seen->second.second}) {
    if (h <= TBeside::kNone) continue;
    for (auto it = std::lower_bound(FactsByIdentity.begin(), FactsByIdentity.end(), std::make_pair(h, uint32_t{0}));
         it != FactsByIdentity.end() && it->first == h; ++it) {
      const TEntryFacts& f = Facts[it->second];
      // A deletion of the same run: the same call, between the same mails it kept.
      if (f.Call != e.Call || f.Entry == e.Entry || f.Beside.DownUidl != e.Beside.DownUidl ||
          f.Beside.DownHeader != e.Beside.DownHeader || f.Beside.UpUidl != e.Beside.UpUidl ||
          f.Beside.UpHeader != e.Beside.UpHeader)
        continue;
      const bool older = (f.Entry < e.Entry) != NewestFirst;
      if (older != olderSide) continue;
      if (!next) return true;
      // The deletion next to e's, of an identity of its own: copies of one message side by side tell
      // nothing of where they stood.
      const bool sameIdentity = (e.Uidl > TBeside::kNone && f.Uidl == e.Uidl) || (e.Header > TBeside::kNone && f.Header == e.Header);
      if ((f.Entry == e.Entry + 1 || f.Entry + 1 == e.Entry) && !sameIdentity) return true;
    }
  }
  return false;
}

bool TKilledCallVerdicts::OfAnyCall(long number) const {
  const auto seen = Seen.find(number);
  if (seen == Seen.end()) return false;
  for (const uint64_t h : {seen->second.first, seen->second.second})
    if (h > TBeside::kNone &&
        std::binary_search(FactsByIdentity.begin(), FactsByIdentity.end(), std::make_pair(h, uint32_t{0}),
                           [](const auto& a, const auto& b) { return a.first < b.first; }))
      return true;
  return false;
}

void TKilledCallVerdicts::Tell(long j) {
  const auto seen = Seen.find(j);
  if (seen == Seen.end()) return;
  for (const uint64_t h : {seen->second.first, seen->second.second}) {
    if (h <= TBeside::kNone) continue;
    for (auto it = std::lower_bound(FactsByIdentity.begin(), FactsByIdentity.end(), std::make_pair(h, uint32_t{0}));
         it != FactsByIdentity.end() && it->first == h; ++it) {
      const TEntryFacts& e = Facts[it->second];
      if (NotCarried(e.Call) || !InPlace(e, j)) continue;
      NotCarriedCalls.insert(e.Call);
      NewlyNotCarried = true;
    }
  }
}

void TKilledCallVerdicts::Observe(long number, uint64_t uidl, uint64_t header) {
  if (Facts.empty()) return;
  Index();
  if (!IsWatched(uidl) && !IsWatched(header)) return;
  auto& seen = Seen[number];
  if (uidl != 0) seen.first = uidl;
  if (header != 0) seen.second = header;
  // The mail, or one beside it, may stand where a deleted mail stood; a mail no deletion names may
  // be the nearest kept mail of the deletions past those beside it.
  for (const long j : {number, number - 1, number + 1}) Tell(j);
  if (OfAnyCall(number)) return;
  for (const long step : {-1L, 1L})
    for (long k = number + step; OfAnyCall(k); k += step) Tell(k + step);
}

bool TKilledCallVerdicts::MetEntryTakenBack(const TEntryFacts& e, long number) {
  if (!Told(e.Call) || NotCarried(e.Call)) return true;
  if (!InPlace(e, number)) return false;
  NotCarriedCalls.insert(e.Call);
  NewlyNotCarried = true;
  return true;
}

// ---- Deleted again by a version that knew no HOST\ERRCnn.DEL ----

namespace {


// The line of log where a handed-on mail's second record is looked for up to: above the lines that
// were below the handing call's records while those stand unchanged, 0 (nowhere) when they do not
// or were never known. sums: the sums of the log's last lines, by their number, as worked out so far
// (the mails of one call share theirs).
size_t SecondRecordSearchEnd(const std::vector<std::string>& log, const TDeletedMail& mail,
                             std::map<size_t, uint64_t>& sums) {
  if (mail.Below == 0 || mail.Below > log.size()) return 0;
  const auto sum = sums.try_emplace(mail.Below, 0);
  if (sum.second) sum.first->second = SumOfBottom(log, mail.Below);
  return sum.first->second == mail.BelowSum ? log.size() - mail.Below : 0;
}

}  // namespace

// The mails of kept known by their UIDL whose record stands twice in log above SecondRecordSearchEnd
// (two places that do not overlap): a later call deleted the mail again and recorded it, without
// having taken the handed-on deletion back (a version that knows no HOST\ERRCnn.DEL, which the user
// went back to meanwhile). A mail is deleted once: the handed-on deletion never happened. Below the
// handing call's records lie the records of earlier calls, and one of them may be identical (a
// server that gives a mail sent again the UIDL of one it deleted before, computed from its bytes):
// where those lines are not known, no record counts as the mail's second, and both stay. One pass over
// the log: the places where a record may begin are found by a hash of its first line, or of its
// first two, then compared line by line.
std::vector<uint8_t> RecordedAgain(const std::vector<std::string>& log, const TListedMails& kept, TTurns& turns,
                                   size_t ownTop, const std::function<bool(const TUnsettledMail&)>& metHere) {
  std::vector<uint8_t> again(kept.Mails.size(), 0);
  const auto keyOf = [](std::string_view first, const std::string_view* second) {
    const uint64_t key = AddToLinesSum(kLinesSumStart, first);
    return second ? AddToLinesSum(AddToLinesSum(key, "\n"), *second) : key;
  };
  // Mails by their record's first two lines, and those of one line by it.
  std::unordered_map<uint64_t, std::vector<uint32_t>> byPair, byLine;
  TDeletedMail mail;
  for (uint32_t i = 0; i < kept.Mails.size(); ++i) {
    ReadMail(kept, kept.Mails[i], mail);
    if (!mail.Mail.ByUidl || mail.Record.empty() || metHere(mail.Mail)) continue;
    if (mail.Record.size() == 1) byLine[keyOf(mail.Record[0], nullptr)].push_back(i);
    else byPair[keyOf(mail.Record[0], &mail.Record[1])].push_back(i);
  }
  if (byPair.empty() && byLine.empty()) return again;
  std::vector<size_t> ends(kept.Mails.size(), 0), free(kept.Mails.size(), 0);  // free: past the last place
  std::vector<uint8_t> found(kept.Mails.size(), 0);
  std::map<size_t, uint64_t> sums;
  for (const auto* index : {&byPair, &byLine})
    for (const auto& [key, mails] : *index)
      for (const uint32_t i : mails) {
        ReadMail(kept, kept.Mails[i], mail);
        ends[i] = SecondRecordSearchEnd(log, mail, sums);
      }
  const auto at = [&](size_t p, const std::vector<uint32_t>& mails) {
    for (const uint32_t i : mails) {
      ReadMail(kept, kept.Mails[i], mail);
      if (p < free[i] || p + mail.Record.size() > ends[i] ||
          !std::equal(mail.Record.begin(), mail.Record.end(), log.begin() + static_cast<long>(p)))
        continue;
      free[i] = p + mail.Record.size();
      if (++found[i] == 2) again[i] = 1;
    }
  };
  for (size_t p = ownTop; p < log.size(); ++p) {
    if (turns.Stop()) return again;
    if (const auto it = byLine.find(keyOf(log[p], nullptr)); it != byLine.end()) at(p, it->second);
    if (p + 1 == log.size()) continue;
    const std::string_view second = log[p + 1];
    if (const auto it = byPair.find(keyOf(log[p], &second)); it != byPair.end()) at(p, it->second);
  }
  return again;
}
