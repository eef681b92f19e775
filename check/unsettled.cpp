#include "check/unsettled.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "check/recordtakeout.h"
#include "platform/fileio.h"
#include "platform/lines.h"

using namespace callfiles;

std::string UnsettledDeletionsPath(const TAppPaths& paths, int accountIndex) {
  return HostFilePath(paths, "HOST\\ERRC%02d.DEL", accountIndex);
}

namespace {

// The lines of HOST\ERRCnn.DEL for a mail, with the identity of its log (written; none: left out):
// MailLine's and HeaderLine's, whose texts, read from lines, hold no line break nor the date a tab.
bool PutMail(const tarn::TPutBytes& put, const TDeletedMail& m, const tarn::TWrittenFile* written) {
  std::string lines = std::string(kMailLine) + std::to_string(m.Mail.Number) + (m.Mail.ByUidl ? " U " : " P ") +
                      (m.LogName.empty() ? std::string("-") : std::string(m.LogName)) + " ";
  if (!put(lines) || !put(m.Mail.Identifier) || !put("\r\n")) return false;
  if (m.Mail.Call != 0 && (!put(kCallLine) || !put(std::to_string(m.Mail.Call)) || !put("\r\n"))) return false;
  if (m.Mail.HasHeader() &&
      (!put(kHeaderLine) || !put(m.Mail.Date) || !put("\t") || !put(m.Mail.PseudoUidl) || !put("\r\n")))
    return false;
  if (m.Mail.Beside.Known() && (!put(kBesideLine) || !put(BesideText(m.Mail.Beside)) || !put("\r\n"))) return false;
  for (std::string_view r : m.Record)
    if (!put(kRecordLine) || !put(r) || !put("\r\n")) return false;
  lines.clear();
  if (m.Below != 0) {
    char sum[24];
    std::snprintf(sum, sizeof sum, " %016" PRIX64, m.BelowSum);
    lines += std::string(kBelowLine) + std::to_string(m.Below) + sum + "\r\n";
  }
  if (written) lines += std::string(kWrittenLine) + std::string(m.LogName) + " " + WrittenText(*written) + "\r\n";
  return put(lines);
}

// A mail of a list as HOST\ERRCnn.DEL tells it from another: its number, identifier and log.
struct TMailKey {
  long Number = 0;
  std::string_view Identifier, LogName;
  bool operator==(const TMailKey&) const = default;
};
TMailKey KeyOf(const TDeletedMail& mail) { return {mail.Mail.Number, mail.Mail.Identifier, mail.LogName}; }
uint64_t HashOf(const TMailKey& key) {
  uint64_t h = AddToLinesSum(kLinesSumStart, std::to_string(key.Number));
  h = AddToLinesSum(AddToLinesSum(h, "\t"), key.Identifier);
  return AddToLinesSum(AddToLinesSum(h, "\t"), key.LogName);
}

}  // namespace

namespace callfiles {

bool KeepUnsettledDeletions(const TAppPaths& paths, int accountIndex, const TCallList& list, size_t below,
                            TTurns& turns) {
  if (list.Mails.empty()) return true;
  const std::string path = UnsettledDeletionsPath(paths, accountIndex);
  // The call's mails by the hash of their keys, to find those the file names already.
  std::vector<std::pair<uint64_t, uint32_t>> keys;
  keys.reserve(list.Mails.size());
  TDeletedMail mail, before;
  for (uint32_t i = 0; i < list.Mails.size(); ++i) {
    ReadMail(list, list.Mails[i], mail);
    keys.emplace_back(HashOf(KeyOf(mail)), i);
  }
  std::sort(keys.begin(), keys.end());
  // Which of the call's mails the file names; whether all of those with a hash are (at its first key).
  std::vector<uint8_t> named(list.Mails.size()), allNamed(keys.size());
  // The calls the file numbers, and the number of this call when the file names some of its mails
  // already (a hand-on again): its mails keep their call's number.
  unsigned long lastCall = 0, call = 0;
  bool beforeNamed = false;  // the file's mail at hand is one of this call's
  const tarn::ReadStatus read = ForEachFileLine(path, [&](std::string_view line) {
    std::string_view v;
    if (turns.Stop()) return false;
    if (Value(line, kCallLine, v)) {
      const unsigned long n = ParseCall(v);
      lastCall = std::max(lastCall, n);
      if (beforeNamed && call == 0) call = n;
      return true;
    }
    if (!Value(line, kMailLine, v) || !ParseMail(v, before)) return true;
    beforeNamed = false;
    const TMailKey key = KeyOf(before);
    const uint64_t h = HashOf(key);
    const size_t first = static_cast<size_t>(
        std::lower_bound(keys.begin(), keys.end(), std::make_pair(h, uint32_t{0})) - keys.begin());
    if (first == keys.size() || keys[first].first != h || allNamed[first]) return true;
    bool all = true;
    for (size_t k = first; k < keys.size() && keys[k].first == h; ++k) {
      if (named[keys[k].second]) continue;
      ReadMail(list, list.Mails[keys[k].second], mail);
      if (KeyOf(mail) == key) named[keys[k].second] = beforeNamed = true;
      else all = false;
    }
    allNamed[first] = all;
    return true;
  });
  if (turns.HasStopped()) return false;
  // One that cannot be read is not written over: the deletions count as made, as before QUIT's
  // outcome was looked up.
  if (read == tarn::ReadStatus::Error) return true;
  if (std::all_of(named.begin(), named.end(), [](uint8_t n) { return n != 0; })) return true;
  std::vector<std::string> log01;
  const bool bounded =
      below != 0 && tarn::LoadLines(paths.Log01(), log01) == tarn::ReadStatus::Ok && below <= log01.size();
  const uint64_t belowSum = bounded ? SumOfBottom(log01, below) : 0;
  if (call == 0) call = lastCall + 1;
  std::vector<std::string>().swap(log01);
  // What the file would hold past its bound no read would take: then the deletions count as made,
  // as with a file that cannot be read.
  bool tooLarge = false;
  const bool written = tarn::WriteFileAtomicPieces(path, [&](const tarn::TPutBytes& write) {
    size_t bytes = 0;
    const tarn::TPutBytes put = [&](std::string_view b) {
      bytes += b.size();
      tooLarge = bytes > kCallFilesListMaxBytes;
      return !tooLarge && write(b);
    };
    bool ok = true;
    const tarn::ReadStatus again = ForEachFileLine(path, [&](std::string_view line) {
      ok = !turns.Stop() && put(line) && put("\r\n");
      return ok;
    });
    if (!ok || again == tarn::ReadStatus::Error) return false;
    for (uint32_t i = 0; i < list.Mails.size(); ++i) {
      if (named[i]) continue;
      if (turns.Stop()) return false;
      ReadMail(list, list.Mails[i], mail);
      mail.Below = bounded ? below : 0;
      mail.BelowSum = belowSum;
      mail.Mail.Call = call;
      if (!PutMail(put, mail, mail.LogName.empty() ? nullptr : WrittenOf(list, mail.LogName))) return false;
    }
    return true;
  });
  return written || (tooLarge && !turns.HasStopped());
}

}  // namespace callfiles

// ---- The account's next session ----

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

// The mails of kept known by their UIDL whose record stands twice in log above SecondRecordSearchEnd
// (two places that do not overlap): a later call deleted the mail again and recorded it, without
// having taken the handed-on deletion back (a version that knows no HOST\ERRCnn.DEL, which the user
// went back to meanwhile). A mail is deleted once: the handed-on deletion never happened. Below the
// handing call's records lie the records of earlier calls, and one of them may be identical (a
// server that gives a mail sent again the UIDL of one it deleted before, computed from its bytes):
// where those lines are not known, no record counts as the mail's second, and both stay. One pass over
// the log: the places where a record may begin are found by a hash of its first line, or of its
// first two, then compared line by line.
std::vector<uint8_t> RecordedAgain(const std::vector<std::string>& log, const TListedMails& kept, TTurns& turns) {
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
    if (!mail.Mail.ByUidl || mail.Record.empty()) continue;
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
  for (size_t p = 0; p < log.size(); ++p) {
    if (turns.Stop()) return again;
    if (const auto it = byLine.find(keyOf(log[p], nullptr)); it != byLine.end()) at(p, it->second);
    if (p + 1 == log.size()) continue;
    const std::string_view second = log[p + 1];
    if (const auto it = byPair.find(keyOf(log[p], &second)); it != byPair.end()) at(p, it->second);
  }
  return again;
}

}  // namespace

size_t SettleUnsettledDeletions(const TAppPaths& paths, int accountIndex, std::vector<std::string>& log01,
                                const std::function<TEntrySettle(const TUnsettledMail&)>& settle) {
  TTurns turns(TSettlePace::UntilEndRequest);
  const std::string path = UnsettledDeletionsPath(paths, accountIndex);
  TListedMails kept;
  // An unreadable file names nothing, and stays.
  if (ReadListedMails(path, kept, turns) != tarn::ReadStatus::Ok || turns.HasStopped()) return 0;
  std::vector<TEntrySettle> outcome(kept.Mails.size(), TEntrySettle::Leave);
  // The mails still on the server with a record to take out, by the lines below their records.
  std::vector<std::pair<size_t, uint32_t>> there;
  size_t stay = 0;  // entries the file keeps
  const auto takenBack = [](TEntrySettle on) {
    return on == TEntrySettle::TakeBack || on == TEntrySettle::TakeBackUntilCallEnd;
  };
  const std::vector<uint8_t> recordedAgain = RecordedAgain(log01, kept, turns);
  if (turns.HasStopped()) return 0;
  TDeletedMail mail;
  for (uint32_t i = 0; i < kept.Mails.size(); ++i) {
    if (turns.Stop()) return 0;
    ReadMail(kept, kept.Mails[i], mail);
    // Deleted again: as a mail still there, one record and its log go.
    outcome[i] = recordedAgain[i] ? TEntrySettle::TakeBack : settle(mail.Mail);
    if (takenBack(outcome[i]) && !mail.Record.empty()) there.emplace_back(mail.Below, i);
    if (outcome[i] == TEntrySettle::Leave || outcome[i] == TEntrySettle::TakeBackUntilCallEnd) ++stay;
  }
  // A mail still on the server was not deleted: its record leaves the deletion log (the topmost
  // one with its lines above the lines that were below the killed call's records), then its log
  // goes, then the mail leaves the file. Killed in between, the next session does the same again and
  // finds them gone (an identical record of an earlier call lies below, and stays). The records of
  // later calls, higher up, go first: what lies below an earlier call's records stays as it was.
  std::stable_sort(there.begin(), there.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  size_t removed = 0;
  if (!there.empty()) {
    std::vector<uint64_t> keys;
    for (const auto& t : there) {
      ReadMail(kept, kept.Mails[t.second], mail);
      keys.push_back(TRecordTakeOut::KeyOf(mail.Record));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    TRecordTakeOut log(log01, std::move(keys), [&] { return turns.Stop(); });
    for (const auto& t : there) {
      if (turns.Stop()) return 0;
      ReadMail(kept, kept.Mails[t.second], mail);
      log.TakeOut(mail.Record, mail.Below, mail.BelowSum);
    }
    removed = log.Removed();
    if (removed != 0) {
      const bool saved = tarn::WriteFileAtomicPieces(paths.Log01(), [&](const tarn::TPutBytes& put) {
        for (size_t p = 0; p < log01.size(); ++p)
          if (log.Kept(p) && (turns.Stop() || !put(log01[p]) || !put("\r\n"))) return false;
        return true;
      });
      if (!saved) return 0;  // all stays for the next session
      size_t to = 0;
      for (size_t p = 0; p < log01.size(); ++p) {
        if (!log.Kept(p)) continue;
        if (to != p) log01[to] = std::move(log01[p]);
        ++to;
      }
      log01.resize(to);
    }
  }
  // From here on the files change, and the rest is done whole: stopped in between, the next session
  // would take the records out again, and a record of another mail identical line for line with it
  // would go instead.
  turns.Finish();
  std::vector<std::string_view> logs;  // each once, however many entries name it
  for (uint32_t i = 0; i < kept.Mails.size(); ++i) {
    if (!takenBack(outcome[i])) continue;
    ReadMail(kept, kept.Mails[i], mail);
    if (!mail.LogName.empty()) logs.push_back(mail.LogName);
  }
  std::sort(logs.begin(), logs.end());
  logs.erase(std::unique(logs.begin(), logs.end()), logs.end());
  TLogFolders folders(paths);
  for (const std::string_view name : logs) {
    turns.Stop();
    RemoveListedLog(folders, name, WrittenOf(kept, name));
  }
  if (stay == 0) {
    tarn::RemoveFile(path);
  } else if (stay != kept.Mails.size() ||
             std::count(outcome.begin(), outcome.end(), TEntrySettle::TakeBackUntilCallEnd) != 0) {
    tarn::WriteFileAtomicPieces(path, [&](const tarn::TPutBytes& put) {
      for (uint32_t i = 0; i < kept.Mails.size(); ++i) {
        if (outcome[i] != TEntrySettle::Leave && outcome[i] != TEntrySettle::TakeBackUntilCallEnd) continue;
        if (turns.Stop()) return false;
        ReadMail(kept, kept.Mails[i], mail);
        if (outcome[i] == TEntrySettle::TakeBackUntilCallEnd) {
          // Its record and log are gone: the entry names the mail alone.
          mail.LogName = {};
          mail.Record.clear();
          mail.Below = 0;
        }
        if (!PutMail(put, mail, mail.LogName.empty() ? nullptr : WrittenOf(kept, mail.LogName))) return false;
      }
      return true;
    });
  }
  return removed;
}

void ForEachUnsettledMail(const TAppPaths& paths, int accountIndex,
                          const std::function<void(const TUnsettledMail&)>& each) {
  TTurns turns(TSettlePace::Yielding);
  TListedMails kept;
  if (ReadListedMails(UnsettledDeletionsPath(paths, accountIndex), kept, turns) != tarn::ReadStatus::Ok) return;
  TDeletedMail mail;
  for (const TMailLines& at : kept.Mails) {
    turns.Stop();
    ReadMail(kept, at, mail);
    each(mail.Mail);
  }
}

// ---- The mails the session could not look up ----

namespace {

uint64_t UidlHash(std::string_view uidl) { return AddToLinesSum(kLinesSumStart, uidl); }
uint64_t HeaderHash(std::string_view date, std::string_view pseudoUidl) {
  return AddToLinesSum(AddToLinesSum(AddToLinesSum(kLinesSumStart, date), "\t"), pseudoUidl);
}

// The hashes as added, sorted and counted.
void CountHashes(std::vector<std::pair<uint64_t, uint32_t>>& hashes) {
  std::sort(hashes.begin(), hashes.end());
  size_t to = 0;
  for (size_t i = 0; i < hashes.size(); ++i) {
    if (to != 0 && hashes[to - 1].first == hashes[i].first) ++hashes[to - 1].second;
    else hashes[to++] = {hashes[i].first, 1};
  }
  hashes.resize(to);
  hashes.shrink_to_fit();
}

// The count of a hash while it is above 0; null when none.
template <typename THashes>
auto CountOf(THashes& hashes, uint64_t hash) -> decltype(&hashes.front().second) {
  const auto it = std::lower_bound(hashes.begin(), hashes.end(), std::make_pair(hash, uint32_t{0}));
  return it != hashes.end() && it->first == hash && it->second != 0 ? &it->second : nullptr;
}

}  // namespace

void TUnsettledMails::Add(const TUnsettledMail& mail) {
  if (mail.ByUidl) Uidls.emplace_back(UidlHash(mail.Identifier), 0);
  if (mail.HasHeader()) Headers.emplace_back(HeaderHash(mail.Date, mail.PseudoUidl), 0);
  if (mail.HasHeader()) ++WithHeader;
  else if (mail.ByUidl) ++UidlOnly;
}

void TUnsettledMails::Ready() {
  CountHashes(Uidls);
  CountHashes(Headers);
}

bool TUnsettledMails::MayNameUidl(std::string_view uidl) const {
  return CountOf(Uidls, UidlHash(uidl)) != nullptr;
}

bool TUnsettledMails::MayHaveHeader(std::string_view date, std::string_view pseudoUidl) const {
  return CountOf(Headers, HeaderHash(date, pseudoUidl)) != nullptr;
}

void TUnsettledMails::Remove(const TUnsettledMail& mail) {
  if (mail.ByUidl)
    if (uint32_t* count = CountOf(Uidls, UidlHash(mail.Identifier))) --*count;
  if (mail.HasHeader())
    if (uint32_t* count = CountOf(Headers, HeaderHash(mail.Date, mail.PseudoUidl))) --*count;
  size_t& kind = mail.HasHeader() ? WithHeader : UidlOnly;
  if ((mail.HasHeader() || mail.ByUidl) && kind != 0) --kind;
}

// ---- The session's side ----

TUnsettledDeletions::TEntryFacts TUnsettledDeletions::FactsOf(const TUnsettledMail& m) {
  return {CallOf(m), m.Number, m.ByUidl ? UidlIdentityHash(m.Identifier) : TBeside::kUnknown,
          m.HasHeader() ? HeaderIdentityHash(m.Date, m.PseudoUidl) : TBeside::kUnknown, m.Beside};
}

std::string TUnsettledDeletions::KeyOf(const TUnsettledMail& m) {
  const TCallKey call = CallOf(m);
  return std::to_string(call.first) + " " + std::to_string(call.second) + " " + std::to_string(m.Number) + " " +
         std::string(m.Identifier);
}

std::string TUnsettledDeletions::KeyOf(const TEntryMet& e) {
  return std::to_string(e.Facts.Call.first) + " " + std::to_string(e.Facts.Call.second) + " " +
         std::to_string(e.Facts.Entry) + " " + e.Identifier;
}

bool TUnsettledDeletions::SeenAs(long number, uint64_t uidl, uint64_t header) const {
  if (uidl <= TBeside::kNone && header <= TBeside::kNone) return false;
  const auto it = Seen.find(number);
  if (it == Seen.end()) return false;
  if (uidl > TBeside::kNone && it->second.first != 0) return it->second.first == uidl;
  return header > TBeside::kNone && it->second.second == header;
}

bool TUnsettledDeletions::InPlace(const TEntryFacts& e, long j) const {
  const long newer = NewestFirst ? j - 1 : j + 1, older = NewestFirst ? j + 1 : j - 1;
  if (!SeenAs(j, e.Uidl, e.Header) || !SeenAs(newer, e.Beside.UpUidl, e.Beside.UpHeader)) return false;
  if (j == e.Entry && !NewestFirst) return true;
  const bool noneOlder = e.Beside.DownUidl == TBeside::kNone || e.Beside.DownHeader == TBeside::kNone;
  if (noneOlder) return NewestFirst ? Count > 0 && j == Count : j == 1;
  return SeenAs(older, e.Beside.DownUidl, e.Beside.DownHeader);
}

void TUnsettledDeletions::Tell(long j) {
  const auto seen = Seen.find(j);
  if (seen == Seen.end()) return;
  for (const uint64_t h : {seen->second.first, seen->second.second}) {
    const auto facts = FactsByIdentity.find(h);
    if (h <= TBeside::kNone || facts == FactsByIdentity.end()) continue;
    for (const size_t i : facts->second) {
      const TEntryFacts& e = Facts[i];
      if (NotCarried(e.Call) || !InPlace(e, j)) continue;
      NotCarriedCalls.insert(e.Call);
      NewlyNotCarried = true;
    }
  }
}

void TUnsettledDeletions::Observe(long number, uint64_t uidl, uint64_t header) {
  if (Watched.empty() || (Watched.count(uidl) == 0 && Watched.count(header) == 0)) return;
  auto& seen = Seen[number];
  if (uidl != 0) seen.first = uidl;
  if (header != 0) seen.second = header;
  // The mail, or one beside it, may stand where a deleted mail stood.
  for (const long j : {number, number - 1, number + 1}) Tell(j);
  TakeBackWaiting();
}

void TUnsettledDeletions::TakeBackWaiting() {
  if (!NewlyNotCarried) return;
  NewlyNotCarried = false;
  std::unordered_map<std::string, TEntryMet*> waiting;
  for (TEntryMet& e : Met)
    if (!e.TakenBack && NotCarried(e.Facts.Call)) waiting.emplace(KeyOf(e), &e);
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
  Seen.clear();
  Watched.clear();
  Facts.clear();
  FactsByIdentity.clear();
  TellingCalls.clear();
  NotCarriedCalls.clear();
  NewlyNotCarried = false;
  Count = mailbox.Count;
  NewestFirst = mailbox.NewestFirst;
  // The entries that tell their neighbours, as the verdicts ask about them (an entry without them
  // costs nothing here).
  const auto note = [&](const TUnsettledMail& m) {
    if (!m.Beside.Known()) return;
    TEntryFacts e = FactsOf(m);
    TellingCalls.insert(e.Call);
    for (const uint64_t h : {e.Uidl, e.Header, e.Beside.DownUidl, e.Beside.DownHeader, e.Beside.UpUidl,
                             e.Beside.UpHeader})
      if (h > TBeside::kNone) Watched.insert(h);
    for (const uint64_t h : {e.Uidl, e.Header})
      if (h > TBeside::kNone) FactsByIdentity[h].push_back(Facts.size());
    Facts.push_back(e);
  };
  if (Read) Read(note);
  else Pass([&](const TUnsettledMail& m) { return note(m), TEntrySettle::Leave; });
  // What the UIDL listing tells, once the look-up read one.
  bool listingTold = false;
  const auto tellListing = [&] {
    if (listingTold || Facts.empty() || !mailbox.Listed || !mailbox.Listed()) return;
    listingTold = true;
    std::string uidl;
    for (long n = 1; mailbox.UidlAt && n <= mailbox.Count; ++n) {
      if (!mailbox.UidlAt(n, uidl)) continue;
      const uint64_t h = UidlIdentityHash(uidl);
      if (Watched.count(h) != 0) Seen[n].first = h;
    }
    for (const auto& [n, ids] : Seen) Tell(n);
    NewlyNotCarried = false;
  };
  Pass([&](const TUnsettledMail& mail) {
    const TMailOnServer on = onServer(mail);
    if (on == TMailOnServer::Gone) return TEntrySettle::KeepAsMade;
    // A listing read meanwhile tells before the mail found is settled; one read later leaves it to
    // the scan (below).
    if (on == TMailOnServer::There) tellListing();
    // A mail of its identity on the server is the deleted mail only when its call's QUIT did not
    // take effect; a call whose entries tell their neighbours without showing that leaves the
    // mail to the scan, whose walk may still show it, and else keeps the deletion as made.
    const bool open = Told(CallOf(mail)) && !NotCarried(CallOf(mail));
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
  TEntryMet e{number, FactsOf(m), std::string(m.Identifier), false};
  // An entry of an earlier version without its neighbours, of a call none of whose entries tells
  // them, is taken as the mail met (the rule it was written under); else the verdict on its call.
  if (!Told(e.Facts.Call) || NotCarried(e.Facts.Call)) {
    e.TakenBack = true;
  } else if (InPlace(e.Facts, number)) {
    NotCarriedCalls.insert(e.Facts.Call);
    NewlyNotCarried = true;
    e.TakenBack = true;
  }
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
  Met.clear();
  MetKeys.clear();
  if (done.empty()) return;
  Pass([&](const TUnsettledMail& m) {
    const auto it = done.find(KeyOf(m));
    if (it == done.end()) return TEntrySettle::Leave;
    if (!m.Recorded) return TEntrySettle::TakeBack;
    return it->second ? TEntrySettle::Leave : TEntrySettle::KeepAsMade;
  });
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
