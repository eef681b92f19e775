#include "check/unsettledfile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "check/entryfate.h"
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
  if (m.Mail.BesideLine && (!put(kBesideLine) || !put(BesideText(m.Mail.Beside)) || !put("\r\n"))) return false;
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

// ---- The passes of the account's next session ----

size_t SettleUnsettledDeletions(const TAppPaths& paths, int accountIndex, std::vector<std::string>& log01,
                                const std::function<TEntrySettle(const TUnsettledMail&)>& settle,
                                const TPassSession& session) {
  TTurns turns(TSettlePace::UntilEndRequest);
  const std::string path = UnsettledDeletionsPath(paths, accountIndex);
  TListedMails kept;
  // An unreadable file names nothing, and stays.
  if (ReadListedMails(path, kept, turns, session.NewestFirst) != tarn::ReadStatus::Ok || turns.HasStopped()) return 0;
  std::vector<TEntrySettle> outcome(kept.Mails.size(), TEntrySettle::Leave);
  // The mails still on the server with a record to take out, by the lines below their records.
  std::vector<std::pair<size_t, uint32_t>> there;
  size_t stay = 0;  // entries the file keeps
  const auto takenBack = [](TEntrySettle on) {
    return on == TEntrySettle::TakeBack || on == TEntrySettle::TakeBackUntilCallEnd;
  };
  // The rule of a mail deleted again looks at the entries no session of this version met, and at
  // the records below this session's own.
  const std::vector<uint8_t> recordedAgain =
      RecordedAgain(log01, kept, turns, std::min(session.OwnTop, log01.size()), [&](const TUnsettledMail& m) {
        return session.MetHere && session.MetHere(m);
      });
  if (turns.HasStopped()) return 0;
  TDeletedMail mail;
  for (uint32_t i = 0; i < kept.Mails.size(); ++i) {
    if (turns.Stop()) return 0;
    ReadMail(kept, kept.Mails[i], mail);
    outcome[i] = EntryFate(recordedAgain[i] != 0, [&] { return settle(mail.Mail); });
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
                          const std::function<void(const TUnsettledMail&)>& each, bool newestFirst) {
  // Read only: it may stop wherever the program is asked to end.
  TTurns turns(TSettlePace::UntilEndRequest);
  TListedMails kept;
  if (ReadListedMails(UnsettledDeletionsPath(paths, accountIndex), kept, turns, newestFirst) != tarn::ReadStatus::Ok ||
      turns.HasStopped())
    return;
  TDeletedMail mail;
  for (const TMailLines& at : kept.Mails) {
    if (turns.Stop()) return;
    ReadMail(kept, at, mail);
    each(mail.Mail);
  }
}
