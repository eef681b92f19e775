#include "manager/core/deleterun.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "app/traymenu.h"
#include "check/callend.h"
#include "check/errorreport.h"
#include "check/indivlog.h"
#include "check/logtext.h"
#include "check/retry.h"
#include "check/seenlist.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "pop3/headerutil.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3lib.h"
#include "pop3/pop3trace.h"
#include "settings/settings.h"
#include "settings/winhelpers.h"

namespace {

constexpr int kFrameIdle = 0, kFrameConnect = 1, kFrameLogin = 2, kFrameHeader = 3, kFrameMail = 4, kFrameDelete = 5;
// A failed try of the manual deletion shows the idle frame for its wait.
constexpr uint32_t kPauseAfterFailedTryMs = 500;
constexpr TRetryLook kConnectTry{kFrameConnect, kFrameIdle, kPauseAfterFailedTryMs};
constexpr TRetryLook kLoginTry{kFrameLogin, kFrameIdle, kPauseAfterFailedTryMs};
constexpr TRetryLook kHeaderTry{kFrameHeader, kFrameIdle, kPauseAfterFailedTryMs};
constexpr TRetryLook kMailTry{kFrameMail, kFrameIdle, kPauseAfterFailedTryMs};
constexpr uint32_t kPauseAfterAccountMs = 500;
// Fetch buffers: 11/5 of the stored size leaves room for decoding, never below 64 KiB.
constexpr long long kMinFetchBuffer = 65536;
// The part of an account's trace that its DEBUG%02d.TXT keeps.
constexpr size_t kTraceFileMax = 51199;
constexpr size_t kDateBuffer = 256;

bool UnusableHost(const std::string& host) {
  return host.empty() || host.rfind("=", 0) == 0 || host.rfind("＝", 0) == 0;
}

bool ParseNumber(std::string_view text, long long& out) {
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  out = std::stoll(std::string(text));
  return true;
}

// A listed size stands for the stored one when it is equal or 10 to 12 bytes larger.
bool SizeAnswers(long long listed, long long stored) {
  return listed == stored || (listed >= stored + 10 && listed <= stored + 12);
}

// The messages of the listing that may be the row's mail, in listing order: a line whose UIDL is the
// row's identifier, blanks around either aside (a UIDL that merely begins with it is another mail), or in LIST mode whose listed
// size stands for the row's, with a number between 1 and count.
std::vector<long long> CandidateNumbers(const TDeleteRow& row, const std::vector<std::string>& listing, bool uidlMode,
                                        int count) {
  long long stored = 0;
  ParseNumber(row.Size, stored);
  std::vector<long long> numbers;
  for (const std::string& line : listing) {
    std::string_view numberWord, value;
    if (!SplitUidlLine(line, numberWord, value)) continue;
    long long number = 0, listed = 0;
    if (uidlMode ? !SameMailUidl(row.Id, MailUidlOf(value)) : !ParseNumber(value, listed) || !SizeAnswers(listed, stored))
      continue;
    if (!ParseNumber(numberWord, number) || number < 1 || number > count) continue;
    numbers.push_back(number);
  }
  return numbers;
}

// A UIDL listing tells no sizes: LIST n goes with the header fetch when the row has a size.
bool ListFirst(bool uidlMode, long long stored) { return uidlMode && stored > 0; }

size_t FetchBuffer(long long size) { return static_cast<size_t>(std::max(size * 11 / 5, kMinFetchBuffer)); }

// The engine's current size: the stored size of the mail about to be fetched, so that the engine
// sends no LIST of its own before TOP.
void SetEngineMailSize(long long size) {
  Pop3Engine().CurrentSize = static_cast<int32_t>(std::min<long long>(size, INT32_MAX));
}

// How the question and the summary name the pending rows the user unticked.
constexpr const char* kUntickedPendingRows = "チェックを外した削除未確定の ";

// What became of the pending rows the user unticked, under an account's summary line.
std::string LookUpLines(const TManualDeletion::TAccountOutcome& o, const std::string& promise) {
  const std::string rows = kUntickedPendingRows;
  std::string text;
  if (o.StillThere > 0)
    text += "　" + rows + std::to_string(o.StillThere) + " 件のメールはサーバーに残っていたため、削除していません。\n";
  if (o.Gone > 0)
    text += "　" + rows + std::to_string(o.Gone) + " 件のメールは、すでにサーバーから削除されていました" +
            (o.GoneLogged > 0 ? "（ログは残しています）" : "") + "。\n";
  if (o.LeftPending > 0)
    text += "　" + (o.Unreached.empty() ? std::string("確かめられなかった") : o.Unreached) + "ため、" + rows +
            std::to_string(o.LeftPending) + " 件のメールはそのまま残しています" + promise + "。\n";
  return text;
}

// An account's summary line: the deletions out of the candidates, or, for an account the run only
// looked up unticked pending rows in, that look-up.
std::string AccountSummaryLine(const std::string& label, int result, int candidates, int lookups) {
  if (candidates > 0)
    return label + " から " + std::to_string(result) + " / " + std::to_string(candidates) + " 件のメールを削除しました。\n";
  return label + " の" + kUntickedPendingRows + std::to_string(lookups) + " 件を" +
         (result < 0 ? "確かめられませんでした。\n" : "確かめました（削除はしません）。\n");
}

// A file written before a DELE that could not be (what: its name and particle): that DELE and the
// rest did not go out.
std::string RestKeptLines(const std::string& what, const std::string& path) {
  return "　" + what + "書き込めなかったため、残りのメールは削除しませんでした。\n　" + tarn::PathText(path) + "\n";
}

// The lines under an account's summary line that say what its number does not. unstored: the path
// of the pending-deletion file when the account's pending deletions could not be stored in it (""
// they were): the next run is then promised nothing.
std::string OutcomeLines(int result, const TManualDeletion::TAccountOutcome& o, const std::string& unstored) {
  const std::string promise = unstored.empty() ? "（次回の削除で確かめます）" : "";
  std::string text;
  if (result < 0 && o.Deleted > 0)
    text += "　交信エラーで中断しましたが、" + std::to_string(o.Deleted) + " 件のメールは削除されました。\n";
  if (o.Kept > 0)
    text += "　サーバーが削除を確定しなかったため、" + std::to_string(o.Kept) + " 件のメールはサーバーに残っています。\n";
  if (o.Unknown > 0)
    text += "　サーバーから削除の確定を得られなかったため、" + std::to_string(o.Unknown) +
            " 件のメールはチェックを付けたまま残しています" + promise + "。\n";
  if (o.Waiting > 0)
    text += "　" + o.Unreached + "ため、削除未確定の " + std::to_string(o.Waiting) + " 件のメールはそのまま残しています" +
            promise + "。\n";
  text += LookUpLines(o, promise);
  if (!unstored.empty() && (o.Unknown > 0 || o.Waiting > 0 || o.LeftPending > 0))
    text += "　削除未確定の記録ファイルに書き込めなかったため、この画面を閉じると、これらのメールの削除は確かめられません。\n　" +
            tarn::PathText(unstored) + "\n";
  if (o.Ambiguous > 0)
    text += "　同じ識別情報のメールがサーバーに複数あるため、" + std::to_string(o.Ambiguous) + " 件は削除しませんでした。\n";
  return text;
}

// The rows a run of the account looks for on the server, in row order: the first `candidates`
// ticked rows, to be deleted, and every pending row the user unticked, only to learn whether its
// mail is still there.
std::vector<size_t> RowsLookedFor(const std::vector<TDeleteRow>& rows, int candidates) {
  std::vector<size_t> looked;
  int ticked = 0;
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].Checked ? ticked++ < candidates : rows[r].Pending) looked.push_back(r);
  return looked;
}

// The keys of an entry's record (account, date, identifier) and of the whole entry, each field
// preceded by its length, so that no two entries share a key that differ.
void AddField(std::string& key, std::string_view field) {
  key += std::to_string(field.size());
  key += ':';
  key += field;
}
std::string RecordKey(int slot, std::string_view date, std::string_view id) {
  std::string key;
  key.reserve(date.size() + id.size() + 16);
  key += static_cast<char>('0' + slot);
  AddField(key, date);
  AddField(key, id);
  return key;
}
std::string RecordKey(const TPendingDeletion& e) { return RecordKey(e.Slot, e.Date, e.Id); }
std::string EntryKey(const TPendingDeletion& e) {
  std::string key = RecordKey(e);
  AddField(key, e.Log);
  key += e.Ticked ? '1' : '0';
  return key;
}

// The same entries, each as often, in any order.
bool SameEntries(const std::vector<TPendingDeletion>& a, const std::vector<TPendingDeletion>& b) {
  if (a.size() != b.size()) return false;
  auto keys = [](const std::vector<TPendingDeletion>& list) {
    std::vector<std::string> sorted;
    for (const TPendingDeletion& e : list) sorted.push_back(EntryKey(e));
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  };
  return keys(a) == keys(b);
}

// Brings a tab's changes, from the entries a window knew (read or written last) to those it wants
// now, into the file's entries. The two are matched entry for entry: a wanted entry the window knew
// stays as the file has it. Of the rest, a wanted entry of a record the window knew an entry of is
// a change of it (the tick, the log): it takes the place of the file's entry of its record, and is
// not made again when another window has settled it meanwhile; a wanted entry of another record is
// new, and takes that place or comes at the end. A known entry left over goes (its row was settled,
// its record left the list, or it was a second entry of one record, which would tick the row again
// once the first is settled): the file's first entry equal to it, else the first of its record.
// Every match goes through maps by record and by entry, so a file at its bound merges in about as
// many steps as it has entries.
void MergePendingEntries(std::vector<TPendingDeletion>& file, const std::vector<TPendingDeletion>& known,
                         const std::vector<TPendingDeletion>& wanted) {
  // Positions in a list, in order; the first not yet taken is at `head`.
  struct TQueue {
    std::vector<size_t> at;
    size_t head = 0;
  };
  // Entry for entry: of each entry the first `matched` of known and of wanted are the same ones.
  std::unordered_map<std::string, std::pair<size_t, size_t>> count;  // known, matched
  std::vector<std::string> knownKeys;
  for (const TPendingDeletion& k : known) ++count[knownKeys.emplace_back(EntryKey(k))].first;
  std::vector<const TPendingDeletion*> added, gone;
  for (const TPendingDeletion& w : wanted) {
    const auto c = count.find(EntryKey(w));
    if (c != count.end() && c->second.second < c->second.first) ++c->second.second;
    else added.push_back(&w);
  }
  // The known entries left over, by record in their order; a change takes its record's first.
  std::unordered_map<std::string, TQueue> goneOfRecord;
  for (size_t i = 0; i < known.size(); ++i) {
    if (size_t& m = count[knownKeys[i]].second; m > 0) {
      --m;
      continue;
    }
    goneOfRecord[RecordKey(known[i])].at.push_back(gone.size());
    gone.push_back(&known[i]);
  }
  std::unordered_map<std::string, size_t> firstOfRecord;
  for (size_t i = 0; i < file.size(); ++i) firstOfRecord.try_emplace(RecordKey(file[i]), i);
  for (const TPendingDeletion* a : added) {
    const std::string record = RecordKey(*a);
    bool changed = false;
    if (const auto g = goneOfRecord.find(record); g != goneOfRecord.end() && g->second.head < g->second.at.size()) {
      gone[g->second.at[g->second.head++]] = nullptr;
      changed = true;
    }
    if (const auto at = firstOfRecord.find(record); at != firstOfRecord.end()) {
      file[at->second] = *a;
    } else if (!changed) {
      firstOfRecord.emplace(record, file.size());
      file.push_back(*a);
    }
  }
  // What goes: of the file's entries, by record and by entry in file order, the first not taken.
  std::vector<bool> erased(file.size(), false);
  auto first = [&](TQueue& q) {
    while (q.head < q.at.size() && erased[q.at[q.head]]) ++q.head;
    return q.head < q.at.size() ? &q.at[q.head] : nullptr;
  };
  std::unordered_map<std::string, TQueue> ofRecord, equal;
  for (size_t i = 0; i < file.size(); ++i) {
    ofRecord[RecordKey(file[i])].at.push_back(i);
    equal[EntryKey(file[i])].at.push_back(i);
  }
  for (const TPendingDeletion* g : gone) {
    if (g == nullptr) continue;
    const size_t* at = nullptr;
    if (const auto same = equal.find(EntryKey(*g)); same != equal.end()) at = first(same->second);
    if (const auto record = ofRecord.find(RecordKey(*g)); at == nullptr && record != ofRecord.end()) at = first(record->second);
    if (at != nullptr) erased[*at] = true;
  }
  size_t kept = 0;
  for (size_t i = 0; i < file.size(); ++i) {
    if (erased[i]) continue;
    if (kept != i) file[kept] = std::move(file[i]);
    ++kept;
  }
  file.resize(kept);
}

// A log's path as the pending-deletion file keeps it: below the program folder, Windows style ("" for
// none, or for one elsewhere).
std::string StoredLogPath(const TAppPaths& paths, const std::string& path) {
  const std::string base = paths.ProgramDir + "/";
  if (path.rfind(base, 0) != 0) return std::string();
  std::string stored = path.substr(base.size());
  std::replace(stored.begin(), stored.end(), '/', '\\');
  return stored;
}

}  // namespace

std::string DeleteAccountLabel(int account) {
  const TAccountSettings& a = Settings().Host[static_cast<size_t>(account)];
  return tarn::AccountLabel(a.POP3Display, a.POP3HostName);
}

tarn::ReadStatus TManualDeletion::LoadTab(int tab) {
  std::vector<TDeleteRow>& rows = Tabs[static_cast<size_t>(tab)];
  std::vector<TPendingDeletion>& known = known_[static_cast<size_t>(tab)];
  known.clear();
  const tarn::ReadStatus status = LoadDeleteRows(form_.Paths.HostLog(tab), rows);
  if (status != tarn::ReadStatus::Ok) return status;
  const std::string path = form_.Paths.At(kPendingDeletionsFile);
  std::vector<TPendingDeletion> entries;
  bool tooLarge = false;
  if (LoadPendingDeletions(path, entries, &tooLarge) == tarn::ReadStatus::Error) {
    PendingFileWarning = PendingDeletionsUnreadText(path, tooLarge);
    return status;
  }
  // Each entry stands for one record: of two equal records the first free one is taken (each
  // record's rows are kept last first).
  std::unordered_map<std::string, std::vector<size_t>> free;
  for (size_t r = rows.size(); r-- > 0;) free[RecordKey(tab, rows[r].Date, rows[r].Id)].push_back(r);
  for (const TPendingDeletion& e : entries) {
    if (e.Slot != tab) continue;
    known.push_back(e);
    const auto rowsOf = free.find(RecordKey(e));
    if (rowsOf == free.end() || rowsOf->second.empty()) continue;
    TDeleteRow* const row = &rows[rowsOf->second.back()];
    rowsOf->second.pop_back();
    row->Checked = e.Ticked;
    row->Pending = true;
    row->PendingLog = PendingLogPath(form_.Paths, e.Log);
    if (row->PendingLog.empty()) RemoveUnwrittenPendingLog(form_.Paths, e.Log);
  }
  SavePending();  // the entries whose record or log is gone
  return status;
}

std::vector<TPendingDeletion> TManualDeletion::PendingEntriesOf(int tab) const {
  std::vector<TPendingDeletion> entries;
  for (const TDeleteRow& row : Tabs[static_cast<size_t>(tab)])
    if (row.Pending) entries.push_back({tab, row.Date, row.Id, StoredLogPath(form_.Paths, row.PendingLog), row.Checked});
  return entries;
}

bool TManualDeletion::SavePending() {
  std::array<std::vector<TPendingDeletion>, kDeleteTabs> wanted;
  bool changed = false;
  for (int t = 0; t < kDeleteTabs; ++t) {
    const size_t i = static_cast<size_t>(t);
    wanted[i] = PendingEntriesOf(t);
    changed = changed || !SameEntries(wanted[i], known_[i]);
  }
  if (!changed) return true;
  const std::string path = form_.Paths.At(kPendingDeletionsFile);
  std::vector<TPendingDeletion> entries;
  if (LoadPendingDeletions(path, entries) == tarn::ReadStatus::Error) return false;
  for (size_t t = 0; t < kDeleteTabs; ++t) MergePendingEntries(entries, known_[t], wanted[t]);
  if (!SavePendingDeletions(path, entries)) return false;
  known_ = std::move(wanted);
  return true;
}

void TManualDeletion::TakeOtherWindowsPending() {
  std::vector<TPendingDeletion> entries;
  if (LoadPendingDeletions(form_.Paths.At(kPendingDeletionsFile), entries) == tarn::ReadStatus::Error) return;
  for (int t = 0; t < kDeleteTabs; ++t) {
    std::vector<TDeleteRow>& rows = Tabs[static_cast<size_t>(t)];
    std::vector<TPendingDeletion>& known = known_[static_cast<size_t>(t)];
    bool changed = false;
    for (auto k = known.begin(); k != known.end();) {
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const TDeleteRow& r) {
        return r.Pending && r.Date == k->Date && r.Id == k->Id;
      });
      const auto now = std::find_if(entries.begin(), entries.end(), [&](const TPendingDeletion& e) { return e.SameRecord(*k); });
      // A row whose tick this window changed and could not store keeps the user's word here.
      if (row == rows.end() || row->Checked != k->Ticked || (now != entries.end() && *now == *k)) {
        ++k;
        continue;
      }
      changed = true;
      if (now == entries.end()) {
        // Settled there: deleted (the mail is gone) or not carried out (its log is gone).
        row->Pending = false;
        row->PendingLog.clear();
        row->Checked = false;
        k = known.erase(k);
        continue;
      }
      row->Checked = now->Ticked;
      row->PendingLog = PendingLogPath(form_.Paths, now->Log);
      *k++ = *now;
      entries.erase(now);
    }
    if (changed) view_.RowChanged(t, -1, false);
  }
}

bool TManualDeletion::SetTick(int tab, size_t row, bool ticked) {
  TDeleteRow& r = Tabs[static_cast<size_t>(tab)][row];
  const bool changed = r.Checked != ticked;
  r.Checked = ticked;
  return !changed || !r.Pending || SavePending();
}

int TManualDeletion::Ask(const std::string& text, TMessageIcon icon, TMessageButtons buttons, bool topMost) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = icon;
  box.Buttons = buttons;
  box.TopMost = topMost;
  return view_.ShowBox(box);
}

TManualDeletion::TCounts TManualDeletion::UpdateCounts() {
  TCounts counts;
  for (int t = 0; t < kDeleteTabs; ++t) {
    for (size_t r = 0; r < Tabs[t].size(); ++r) {
      TDeleteRow& row = Tabs[t][r];
      if (row.Marked()) {
        if (row.Checked) {
          row.Checked = false;
          view_.RowChanged(t, static_cast<int>(r), false);
        }
        continue;
      }
      ++counts.Unmarked[t];
      ++counts.Total;
      if (row.Checked) ++counts.Ticked;
      if (row.Checked && row.Pending) ++counts.Pending;
      if (!row.Checked && row.Pending) ++counts.Unticked;
    }
  }
  return counts;
}

// Error reports and rows that no longer stand for a mail lose their ticks; the rest are candidates.
// Pending rows the user unticked are looked up, never deleted.
bool TManualDeletion::CountCandidates(std::array<int, kDeleteTabs>& candidates, std::array<int, kDeleteTabs>& lookups,
                                      int& allowed) {
  candidates.fill(0);
  lookups.fill(0);
  allowed = 0;
  int total = 0;
  for (int t = 0; t < kDeleteTabs; ++t) {
    if (!TabShown[t]) continue;
    for (size_t r = 0; r < Tabs[t].size(); ++r) {
      TDeleteRow& row = Tabs[t][r];
      if (!row.Checked) {
        if (row.Pending && !row.Marked()) ++lookups[t], ++total;
        continue;
      }
      if (row.Marked() || HasErrorReportTag(row.Subject)) {
        row.Checked = false;
        view_.RowChanged(t, static_cast<int>(r), false);
        continue;
      }
      ++candidates[t];
      ++total;
      if (row.Allowed == "yes") ++allowed;
    }
  }
  return total > 0;
}

bool TManualDeletion::Confirm(const std::array<int, kDeleteTabs>& candidates, const std::array<int, kDeleteTabs>& lookups,
                              int allowed) {
  std::string text;
  bool deleting = false;
  for (int t = 0; t < kDeleteTabs; ++t) {
    const std::string label = SlotLabel(t) + ". " + DeleteAccountLabel(t);
    if (candidates[t] > 0) {
      text += label + " の削除候補は " + std::to_string(candidates[t]) + " 件です。";
      deleting = true;
    }
    if (lookups[t] > 0)
      text += (candidates[t] > 0 ? "ほかに" : label + " の") + kUntickedPendingRows + std::to_string(lookups[t]) +
              " 件は、削除せずにサーバーに残っているかを確かめます。";
  }
  const std::string question =
      deleting ? "\n\n指定メールをサーバーから削除しても宜しいですか？" : "\n\nサーバーに接続して確かめても宜しいですか？";
  if (allowed > 0)
    return Ask(text + "\n許可リスト該当メール " + std::to_string(allowed) + " 件が削除候補に含まれています。" + question,
               TMessageIcon::Warning, TMessageButtons::YesNo) == kMrYes;
  return Ask(text + question, TMessageIcon::Question, TMessageButtons::YesNo) == kMrYes;
}

bool TManualDeletion::Delete1Click() {
  // One run at a time: it owns the window's connection and its rows.
  if (Tag == 1) return false;
  Tag = 1;
  TakeOtherWindowsPending();
  std::array<int, kDeleteTabs> candidates{}, lookups{};
  int allowed = 0;
  if (!CountCandidates(candidates, lookups, allowed)) {
    Ask("削除候補が 0 件です。", TMessageIcon::Warning, TMessageButtons::Ok, true);
    Tag = 0;
    return false;
  }
  if (!Confirm(candidates, lookups, allowed)) {
    Tag = 0;
    return false;
  }
  if (form_.POP3LIB && !form_.POP3LIB->TakeCheckLock()) {
    Ask("別の Tarnwick がメールチェック中です。\nトラブル防止の為、指定メールの削除を中止します。", TMessageIcon::Warning,
        TMessageButtons::Ok);
    Tag = 0;
    return false;
  }
  // A call of a program killed while it ended named files it may not have written yet: settled
  // before this run writes a log, so that a log of this run under such a name is never taken for
  // the killed call's (the next start or check would delete it).
  SettleUnfinishedCallEnds(form_.Paths);
  form_.Tray.TipText = "メール削除を実行中";
  form_.SetTrayIconFrame(kFrameIdle);
  if (AutoEnd) view_.Minimise();
  const std::string caption = Caption;
  Summary.clear();
  view_.SetRunning(true);

  const TSettings& s = Settings();
  Pop3SetOption(Pop3OptionTimeOut, s.Debug.TIME_OUT);
  Pop3SetOption(Pop3OptionTopMode, s.Debug.BODY_TOP ? 1 : 0);
  if (s.Debug.IDLE_CHK) {
    Pop3Engine().PacingFactor = 2;
    SetProcessPriority(IDLE_PRIORITY_CLASS);
  } else {
    Pop3Engine().PacingFactor = 5;
  }
  bool failed = false;
  RunAccounts(candidates, lookups, failed);
  if (s.Debug.IDLE_CHK) {
    Pop3Engine().PacingFactor = 5;
    SetProcessPriority(NORMAL_PRIORITY_CLASS);
  }
  Caption = caption;
  view_.ShowAccount(-1, StatusLabel, Caption);
  view_.SetRunning(false);
  form_.Tray.TipText = "Tarnwick 停止中";
  form_.SetTrayIconState(2);
  EndRun(failed);
  return true;
}

void TManualDeletion::RunAccounts(const std::array<int, kDeleteTabs>& candidates,
                                  const std::array<int, kDeleteTabs>& lookups, bool& failed) {
  const TSettings& s = Settings();
  for (int t = 0; t < kDeleteTabs; ++t) {
    if (candidates[t] == 0 && lookups[t] == 0) continue;
    const TAccountSettings& a = s.Host[static_cast<size_t>(t)];
    const std::string label = SlotLabel(t) + ". " + DeleteAccountLabel(t);
    StatusLabel = "《 " + label + " をチェック中 》";
    Caption = "メールの手動削除 - [ " + SlotLabel(t) + ". " + (a.POP3Display.empty() ? a.POP3HostName : a.POP3Display) +
              " 処理中 ]";
    view_.ShowAccount(t, StatusLabel, Caption);
    tarn::Pump();
    if (s.Debug.NMAIL_LOG) Pop3SetOption(Pop3OptionTrace, 1);
    Pop3SetOption(Pop3OptionTopPlusOne, a.TOP_PLUS == 1 ? 1 : 0);
    const std::vector<TLookUp> looked = UntickedPendingRows(t);
    const int r = DeleteCheckedMailsOfAccount(t, candidates[t]);
    TallyLookUps(t, looked);
    ShowPendingRows(t);
    const bool stored = SavePending();
    if (s.Debug.NMAIL_LOG) WriteTrace(t);
    StatusLabel = "《 メール削除を実行中 》";
    Summary += AccountSummaryLine(label, r, candidates[t], lookups[t]);
    Summary += OutcomeLines(r, LastOutcome, stored ? std::string() : form_.Paths.At(kPendingDeletionsFile));
    if (!LastOutcome.Unlogged.empty()) Summary += RestKeptLines("個別ログを", LastOutcome.Unlogged);
    if (LastOutcome.Unstaged) Summary += RestKeptLines("削除未確定の記録ファイルに", form_.Paths.At(kPendingDeletionsFile));
    if (r < 0) failed = true;
  }
}

void TManualDeletion::ShowPendingRows(int tab) {
  const std::vector<TDeleteRow>& rows = Tabs[static_cast<size_t>(tab)];
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].Pending) view_.RowChanged(tab, static_cast<int>(r), false);
}

std::vector<TManualDeletion::TLookUp> TManualDeletion::UntickedPendingRows(int tab) const {
  std::vector<TLookUp> looked;
  const std::vector<TDeleteRow>& rows = Tabs[static_cast<size_t>(tab)];
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].Pending && !rows[r].Checked && !rows[r].Marked()) looked.push_back({r, !rows[r].PendingLog.empty()});
  return looked;
}

// A looked-up row no longer pending was settled: marked deleted (gone) or an ordinary row again.
void TManualDeletion::TallyLookUps(int tab, const std::vector<TLookUp>& looked) {
  TAccountOutcome& o = LastOutcome;
  for (const TLookUp& l : looked) {
    const TDeleteRow& row = Tabs[static_cast<size_t>(tab)][l.Row];
    if (row.Pending) {
      ++o.LeftPending;
    } else if (row.Date == kDeletedMark) {
      ++o.Gone;
      if (l.Logged) ++o.GoneLogged;
    } else {
      ++o.StillThere;
    }
  }
}

// The account's dialogue as sent and received, PASS masked by the engine, in LOG\DEBUG\DEBUG%02d.TXT.
void TManualDeletion::WriteTrace(int account) {
  tarn::ForceDirectories(form_.Paths.At("LOG\\DEBUG"));
  std::string trace;
  Pop3GetTrace(1, trace, kTraceFileMax + 1);
  char name[32];
  std::snprintf(name, sizeof name, "LOG\\DEBUG\\DEBUG%02d.TXT", account + 1);
  tarn::WriteFileAtomic(form_.Paths.At(name), trace + "\r\n");
  Pop3SetOption(Pop3OptionTrace, 0);
  tarn::Yield();
}

void TManualDeletion::EndRun(bool failed) {
  const bool mess = tarn::IniFile(SettingsIni(form_.Paths)).ReadBool("OPTION", "MESS", true);
  if (AutoEnd) {
    const std::string question = "\n交信エラーが原因で削除処理が完了しませんでした。\n自動終了をキャンセルして状況を確認しますか？";
    if (failed && Ask(Summary + question, TMessageIcon::Warning, TMessageButtons::YesNo, true) == kMrYes) {
      view_.Restore();
    } else {
      if (form_.POP3LIB) form_.POP3LIB->ReleaseCheckLock();
      Tag = 2;
      view_.CloseSoon();
      return;
    }
  } else if (mess || failed) {
    Ask(Summary, TMessageIcon::Information, TMessageButtons::Ok, true);
  }
  if (form_.POP3LIB) form_.POP3LIB->ReleaseCheckLock();
  Tag = 0;
}

int TManualDeletion::Quit() {
  const int result = Pop3Quit(socket_);
  socket_ = -1;
  return result;
}

int TManualDeletion::EndSession(int result) {
  Quit();
  return result;
}

void TManualDeletion::MarkNotFound(int tab, size_t row) {
  TDeleteRow& r = Tabs[tab][row];
  r.Checked = false;
  if (r.Date != kDeletedMark) r.Date = kNotFoundMark;
  view_.RowChanged(tab, static_cast<int>(row), false);
}

// Every listing line is tried: a row stands for one mail only when exactly one line verifies.
TManualDeletion::TFound TManualDeletion::FindMail(const TDeleteRow& row, const std::vector<std::string>& listing,
                                                  bool uidlMode, int count, const std::string& deleted,
                                                  std::string& header) {
  const int tries = Settings().Debug.RETRY_CNT;
  long long stored = 0;
  ParseNumber(row.Size, stored);
  SetEngineMailSize(stored);
  const int listFirst = ListFirst(uidlMode, stored) ? 1 : 0;
  TFound found;
  std::string fetched;
  for (const long long number : CandidateNumbers(row, listing, uidlMode, count)) {
    if (deleted.find("," + std::to_string(number) + ",") != std::string::npos) continue;
    std::string subject, from, date, stamp;
    int result = Pop3Failure;
    RetryPop3Step(form_, tries, kHeaderTry, [&](int) {
      subject.clear(), from.clear(), date.clear(), fetched.clear();
      result = Pop3GetHeaderStr(socket_, static_cast<int>(number), &subject, Pop3Buffer(date, kDateBuffer), &from,
                                Pop3Buffer(fetched, FetchBuffer(stored)), listFirst);
      if (result >= 0) {
        StripDerivedDateMark(date);
        GetHeaderValueStr(stamp, fetched, "X-TRN-POP3Engine:");
        if (!stamp.empty()) return TTryOutcome::Done;
      }
      return result == Pop3TimedOut ? TTryOutcome::Done : TTryOutcome::Failed;
    });
    if (result < 0) {
      found.Failed = true;
      return found;
    }
    if (date != row.Date) continue;
    if (listFirst && !SizeAnswers(result, stored)) continue;
    if (!uidlMode) {
      std::string id;
      MakeHeaderChecksumId(fetched, id);
      if (id != row.Id) continue;
    }
    if (++found.Matches == 1) {
      found.Number = static_cast<long>(number);
      header = fetched;
    }
  }
  if (found.Matches != 1) found.Number = 0;
  return found;
}

// Every candidate of every row, as FindMail will fetch it; a candidate that an earlier row's mail
// turns out to be is not fetched again, and the engine drops its answer.
void TManualDeletion::PlanHeaderFetches(const std::vector<TDeleteRow>& rows, int candidates,
                                        const std::vector<std::string>& listing, bool uidlMode, int count) {
  std::vector<TPop3PlannedFetch> plan;
  for (const size_t r : RowsLookedFor(rows, candidates)) {
    long long stored = 0;
    if (!ParseNumber(rows[r].Size, stored)) continue;
    for (const long long number : CandidateNumbers(rows[r], listing, uidlMode, count)) {
      const int n = static_cast<int>(number);
      if (ListFirst(uidlMode, stored)) plan.push_back({n, "LIST " + std::to_string(n) + "\r\n", 0, false});
      plan.push_back({n, Pop3FetchCommand(n, 0), static_cast<size_t>(stored), true});
    }
  }
  if (!plan.empty()) Pop3PlanFetches(plan);
}

void TManualDeletion::FetchWholeMail(THandled& h) {
  const size_t buffer = FetchBuffer(h.Size);
  std::string subject, from;
  int got = Pop3Failure;
  RetryPop3Step(form_, Settings().Debug.RETRY_CNT, kMailTry, [&](int) {
    h.Date.clear(), h.Header.clear(), h.Body.clear(), h.Attachments.clear();
    got = Pop3GetMail(socket_, static_cast<int>(h.Number), Pop3Buffer(subject, buffer), Pop3Buffer(h.Date, kDateBuffer),
                      Pop3Buffer(from, buffer), Pop3Buffer(h.Header, buffer), Pop3Buffer(h.Body, buffer),
                      Pop3Buffer(h.Attachments, buffer));
    return AnsweredOrTimedOut(got);
  });
  if (got >= 0) StripDerivedDateMark(h.Date);
  else h.Body.clear();
}

bool TManualDeletion::StageDeletions(int account, std::span<THandled> batch) {
  std::vector<TDeleteRow>& rows = Tabs[static_cast<size_t>(account)];
  const bool logs = Settings().Debug.LOG_HED || WholeMails;
  std::vector<std::string> named;  // the new logs' names, each file written after the store
  auto isNew = [&](const THandled& h) { return std::find(named.begin(), named.end(), h.LogPath) != named.end(); };
  // The row as it was, and the handled mail unstaged: its DELE may not go out.
  auto unstage = [&](THandled& h) {
    TDeleteRow& row = rows[h.Row];
    row.Pending = h.WasPending;
    if (isNew(h)) h.LogPath.clear();
    row.PendingLog = h.WasPending ? h.LogPath : std::string();
    h.Staged = false;
  };
  for (THandled& h : batch) {
    if (h.Number == 0) continue;
    TDeleteRow& row = rows[h.Row];
    h.Staged = true;
    h.WasPending = row.Pending;
    if (row.Pending && !row.PendingLog.empty()) {
      // An earlier run's DELE of this mail, of unknown fate, already has its log.
      h.LogPath = row.PendingLog;
    } else if (logs && !h.Date.empty()) {
      // Every name of that second taken: the mail goes without a log rather than over an earlier one.
      h.LogPath = ChooseIndividualLogPath(form_.Paths, h.Date, false, "", named);
      if (!h.LogPath.empty()) named.push_back(h.LogPath);
    }
    // An earlier deletion still pending without a log takes this one's as well.
    row.Pending = true;
    row.PendingLog = h.LogPath;
  }
  if (!SavePending()) {
    for (THandled& h : batch)
      if (h.Staged) unstage(h);
    LastOutcome.Unstaged = true;
    return false;
  }
  bool unlogged = false;
  for (THandled& h : batch) {
    if (h.Staged && !unlogged && isNew(h) &&
        !tarn::WriteFileAtomic(h.LogPath, DeletedLogText(account, rows[h.Row], h.Header, h.Body, h.Attachments, h.Multipart))) {
      // No DELE goes out without its log on the disk: neither this row's nor those after it. Their
      // rows are as they were; an entry that names a file that is not there is forgotten by the next
      // load, when the save below fails.
      LastOutcome.Unlogged = h.LogPath;
      unlogged = true;
    }
    if (h.Staged && unlogged) unstage(h);
    if (h.Staged) tarn::Yield();
    std::string().swap(h.Header);
    std::string().swap(h.Body);
  }
  if (unlogged) SavePending();
  return true;
}

bool TManualDeletion::SendDele(THandled& h) {
  form_.SetTrayIconFrame(kFrameDelete);
  if (Pop3Delete(socket_, static_cast<int>(h.Number)) < 0) return false;
  h.Deleted = true;
  return true;
}

void TManualDeletion::CancelPending(int tab, size_t row) {
  TDeleteRow& r = Tabs[static_cast<size_t>(tab)][row];
  if (!r.PendingLog.empty()) RemovePendingLog(form_.Paths, r.PendingLog);
  r.Pending = false;
  r.PendingLog.clear();
  view_.RowChanged(tab, static_cast<int>(row), false);
}

void TManualDeletion::DropLog(int account, const THandled& h) {
  // An earlier run's deletion of the mail, still pending, may yet be carried out: the row stays
  // pending, and its log stays.
  if (!h.Staged || h.WasPending) return;
  TDeleteRow& row = Tabs[static_cast<size_t>(account)][h.Row];
  row.Pending = false;
  row.PendingLog.clear();
  if (!h.LogPath.empty()) RemovePendingLog(form_.Paths, h.LogPath);
}

int TManualDeletion::OpenListing(int account, TListing& l) {
  const TAccountSettings& a = Settings().Host[static_cast<size_t>(account)];
  const int tries = Settings().Debug.RETRY_CNT;
  const TLoginResult login = ConnectAndLogin(form_, LoginPlanFor(a, tries, kConnectTry, kLoginTry), socket_);
  if (!login.Connected) {
    l.Failure = "サーバーに接続できなかった";
    return -1;
  }
  l.Count = login.Count;
  l.Failure = "ログインに失敗した";
  if (l.Count < 0) return EndSession(-1);
  if (l.Count == 0) return EndSession(0);
  std::string listing;
  const size_t listingSize = Pop3ListingSize(l.Count);
  int listed = Pop3Failure;
  for (int pass = a.UIDL_NON != 1 ? 0 : 1; pass < 2; ++pass) {
    l.UidlMode = pass == 0;
    RetryPop3Step(form_, tries, kLoginTry, [&](int) {
      listed = l.UidlMode ? Pop3UidlAll(socket_, listing, listingSize) : Pop3ListAll(socket_, listing, listingSize);
      return AnsweredOrTimedOut(listed);
    });
    if (listed >= 0 || listed == Pop3TimedOut) break;
  }
  l.Failure = "メールの一覧を受け取れなかった";
  if (listed < 0) return EndSession(-1);
  l.Failure.clear();
  RemoveCarriageReturns(listing);
  l.Lines = tarn::SplitLines(listing);
  return 1;
}

// Each deleted mail is looked for as the run looked for it: a mail no listing line verifies for is
// gone. After a QUIT answered "-ERR" the server carried out none of the DELEs: a mail still there
// stays as it was, and a mail gone was removed by another hand, unless an earlier run's deletion of
// it was pending. After a QUIT that went unanswered a gone mail was deleted, and a mail still listed
// is of unknown fate (a server may carry out the DELEs after its next session was served): it stays
// ticked with its log and pending, as does every mail when the mailbox cannot be read.
void TManualDeletion::CheckDeletions(int account, std::vector<THandled>& done, bool refused) {
  TListing l;
  const int opened = OpenListing(account, l);
  bool lost = opened < 0;
  for (THandled& h : done) {
    if (!h.Deleted) continue;
    TDeleteRow& row = Tabs[static_cast<size_t>(account)][h.Row];
    TFound found;
    if (opened > 0 && !lost) {
      std::string header;
      found = FindMail(row, l.Lines, l.UidlMode, l.Count, ",", header);
      lost = found.Failed;
    }
    const bool gone = !lost && found.Matches == 0;
    if (gone && (!refused || h.WasPending)) continue;
    h.Deleted = false;
    if (refused) {
      DropLog(account, h);
      if (gone) continue;  // not this run's deletion: the row is marked not found
      h.Kept = true;
      ++LastOutcome.Kept;
    } else {
      h.Unknown = true;
      row.Pending = true;
      row.PendingLog = h.LogPath;
      ++LastOutcome.Unknown;
    }
  }
  if (opened > 0) EndSession(0);
}

int TManualDeletion::DeleteFoundMails(int account, std::vector<THandled>& done, bool& failed) {
  std::vector<TPop3PlannedFetch> fetches;
  std::vector<int> numbers;
  for (const THandled& h : done)
    if (h.Number > 0) {
      numbers.push_back(static_cast<int>(h.Number));
      fetches.push_back({numbers.back(), Pop3FetchCommand(numbers.back(), kPop3WholeMail), static_cast<size_t>(h.Size)});
    }
  // A session out of step sends no DELE and changes no row: the answers the rows were verified by,
  // ahead of the one found out of step, may already have belonged to other commands.
  if (Pop3Engine().SessionOutOfStep != 0) {
    failed = true;
    done.clear();
    return 0;
  }
  if (WholeMails && !fetches.empty()) {
    Pop3PlanFetches(fetches);
    for (THandled& h : done)
      if (h.Number > 0) {
        SetEngineMailSize(h.Size);
        FetchWholeMail(h);
      }
  }
  if (!numbers.empty() && !StageDeletions(account, done)) {
    failed = true;
    return 0;
  }
  // A row whose log could not be written, and those after it, stayed unstaged: their DELEs stay out.
  numbers.clear();
  for (const THandled& h : done)
    if (h.Staged) numbers.push_back(static_cast<int>(h.Number));
  Pop3PlanDeletes(numbers);
  int sent = 0;
  for (size_t i = 0; i < done.size(); ++i) {
    if (done[i].Number == 0) continue;
    if (!done[i].Staged || !SendDele(done[i])) {
      failed = true;
      for (size_t j = i; j < done.size(); ++j) DropLog(account, done[j]);
      done.resize(i);
      break;
    }
    ++sent;
  }
  return sent;
}

std::string TManualDeletion::DeletedLogText(int account, const TDeleteRow& row, const std::string& header,
                                            const std::string& body, const std::string& attachments,
                                            bool multipart) const {
  long long size = 0;
  ParseNumber(row.Size, size);
  TIndividualLogInfo info;
  info.Reason = kManualDeletionReason;
  info.AccountLabel = DeleteAccountLabel(account);
  info.Multipart = multipart;
  info.SizeText = tarn::SizeText(size);
  info.AttachmentNames = WholeMails ? attachments : std::string();
  info.WithIdentifier = false;
  info.HeaderText = header;
  info.HasBody = WholeMails;
  info.BodyText = body;
  return BuildIndividualLog(info);
}

int TManualDeletion::DeleteCheckedMailsOfAccount(int account, int candidates) {
  const TSettings& s = Settings();
  const TAccountSettings& a = s.Host[static_cast<size_t>(account)];
  std::vector<TDeleteRow>& rows = Tabs[static_cast<size_t>(account)];
  LastOutcome = TAccountOutcome{};
  view_.ShowAccount(account, StatusLabel, Caption);
  tarn::Pump();
  if (UnusableHost(a.POP3HostName) || a.POP3UserName.empty() || a.POP3Password.empty()) return -2;
  TListing session;
  const int opened = OpenListing(account, session);
  if (opened < 0) {
    LastOutcome.Unreached = session.Failure;
    LastOutcome.Waiting =
        static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const TDeleteRow& r) { return r.Pending && r.Checked; }));
    return -1;
  }
  if (opened == 0) {
    // No mail is on the server: no row stands for one any more. (No provider host is exempt.) A row
    // whose earlier deletion was of unknown fate was deleted then, and counts when it is ticked.
    for (size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].Pending) {
        if (rows[r].Checked) ++LastOutcome.Deleted;
        rows[r].Date = kDeletedMark;
        rows[r].Pending = false;
        rows[r].PendingLog.clear();
      }
      MarkNotFound(account, r);
    }
    return LastOutcome.Deleted;
  }
  const int count = session.Count;
  const bool uidlMode = session.UidlMode;
  const std::vector<std::string>& lines = session.Lines;

  // On a server that offers it the header fetches go out ahead of their answers, and the DELEs wait
  // for the end of the rows (DeleteFoundMails).
  const bool pipelined = Pop3Engine().CapaPipelining == 1;
  if (pipelined) PlanHeaderFetches(rows, candidates, lines, uidlMode, count);

  // What the session did to each handled row; applied once the server has made the deletions final.
  std::vector<THandled> done;
  std::string deleted = ",";
  int handled = 0, ambiguous = 0, sent = 0;
  bool failed = false;
  for (const size_t r : RowsLookedFor(rows, candidates)) {
    ++handled;
    view_.RowChanged(account, static_cast<int>(r), true);
    tarn::Pump();
    const TDeleteRow row = rows[r];
    long long size = 0;
    TFound found;
    std::string header;
    if (ParseNumber(row.Size, size)) {
      found = FindMail(row, lines, uidlMode, count, deleted, header);
      if (found.Failed) {
        failed = true;
        break;
      }
    }
    THandled h;
    h.Row = r;
    h.Absent = found.Matches == 0;
    h.Ambiguous = found.Matches > 1;
    h.LookOnly = !row.Checked;
    if (h.Ambiguous && !h.LookOnly) ++ambiguous;
    if (found.Number > 0 && !h.LookOnly) {
      h.Number = found.Number;
      h.Size = size;
      h.Date = row.Date;
      h.Multipart = IsMultipartMail(header) == 0;
      h.Header = std::move(header);
      if (!pipelined) {
        if (WholeMails) FetchWholeMail(h);
        // Not stored, or its log could not be written.
        if (!StageDeletions(account, std::span(&h, 1)) || !h.Staged) {
          failed = true;
          break;
        }
        if (!SendDele(h)) {
          DropLog(account, h);
          failed = true;
          break;
        }
        ++sent;
      }
      deleted += std::to_string(h.Number) + ",";
    }
    done.push_back(std::move(h));
    if (handled % 10 == 1) tarn::Yield();
  }
  if (pipelined) sent = DeleteFoundMails(account, done, failed);

  const bool acknowledged = Quit() >= 0;
  const bool refused = !acknowledged && Pop3Refused();
  LastOutcome.Ambiguous = ambiguous;
  if (!acknowledged && !Pop3QuitSent()) {
    // The session ended without QUIT: the server deleted none of its mails, and no row changes.
    for (const THandled& h : done)
      if (h.Deleted) DropLog(account, h);
    LastOutcome.Kept = sent;
    return -1;
  }
  // QUIT went out but its "+OK" did not come back: the server is asked what it deleted.
  if (!acknowledged) {
    failed = true;
    CheckDeletions(account, done, refused);
  }
  for (const THandled& h : done) {
    if (h.Kept || h.Unknown) continue;
    TDeleteRow& row = rows[h.Row];
    // Two mails answer to a pending row: its earlier deletion may have been carried out (a like mail
    // came since) or not, and the row stays pending as it is, with its log.
    if (h.Ambiguous && row.Pending) continue;
    if (h.LookOnly && !h.Absent) {
      CancelPending(account, h.Row);
      continue;
    }
    // A row whose earlier deletion was of unknown fate and whose mail is gone was deleted then; it
    // counts when the user still wanted it deleted.
    if (h.Deleted || (h.Absent && row.Pending)) {
      row.Date = kDeletedMark;
      row.Pending = false;
      row.PendingLog.clear();
      if (!h.LookOnly) ++LastOutcome.Deleted;
    }
    MarkNotFound(account, h.Row);
  }
  if (failed) return -1;
  form_.SetTrayIconFrame(kFrameIdle);
  PacedWait(kPauseAfterAccountMs);
  return LastOutcome.Deleted;
}
