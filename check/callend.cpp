#include "check/callend.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/checkstate.h"
#include "check/mailtrace.h"
#include "platform/fileio.h"
#include "platform/presence.h"

namespace {

constexpr std::string_view kQuitPending = "QUIT     : NG ";
constexpr std::string_view kQuitGoingOut = "QUIT     : OK ";
constexpr std::string_view kNewMailRecords = "LOG02    : ";

// The call's lines of a log: their number, the log's length, and a checksum of them (FNV-1a, 64 bits,
// over the lines as the file holds them).
struct TLogTop {
  size_t Lines = 0;
  size_t Total = 0;
  uint64_t Sum = 0;
};

constexpr uint64_t kSumStart = 14695981039346656037ULL;

uint64_t AddToSum(uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

uint64_t SumOfTop(const std::vector<std::string>& log, size_t lines) {
  uint64_t h = kSumStart;
  for (size_t i = 0; i < lines && i < log.size(); ++i) h = AddToSum(AddToSum(h, log[i]), "\r\n");
  return h;
}

std::string TopText(size_t lines, size_t total, uint64_t sum) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%zu %zu %016" PRIX64, lines, total, sum);
  return buf;
}

std::string TopText(const std::vector<std::string>& log, size_t lines) {
  return TopText(lines, log.size(), SumOfTop(log, lines));
}

bool ParseTop(std::string_view text, TLogTop& top) {
  char sum[17] = {};
  unsigned long long lines = 0, total = 0;
  char rest = 0;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%llu %llu %16[0-9A-F]%c", &lines, &total, sum, &rest) != 3 ||
      std::string_view(sum).size() != 16)
    return false;
  top.Lines = static_cast<size_t>(lines);
  top.Total = static_cast<size_t>(total);
  top.Sum = std::strtoull(sum, nullptr, 16);
  return top.Lines >= 1 && top.Lines <= top.Total;
}

// The log holds the call's lines the mark names: as many lines in all, and the same first lines.
bool HoldsTop(const std::vector<std::string>& log, const TLogTop& top) {
  return log.size() == top.Total && SumOfTop(log, top.Lines) == top.Sum;
}

// The record as it stood before the mark: its lines were in the file, or there was no file.
bool g_marked = false;
bool g_recordExisted = false;
// The record with the pending QUIT line, as MarkQuitPending wrote it; empty when none is pending.
std::vector<std::string> g_pendingRecord;

// Writes a marked record. A breadcrumb: it matters after a kill of this process, which a write
// survives. A record that could not be written names no step, which leaves every record where it is.
void WriteMarked(const std::string& path, const std::vector<std::string>& lines) {
  if (!tarn::SaveLines(path, lines, 0600, tarn::Durability::Breadcrumb)) {
    tarn::RemoveFile(path);
    g_recordExisted = false;
  }
}

// The record's ten lines with the mark line after them, written; the lines written.
std::vector<std::string> SaveMarked(const std::string& line) {
  TCheckRunState& st = CheckRunState();
  if (st.CrashRecordPath.empty()) return {};
  if (!g_marked) {
    g_recordExisted = tarn::FileExists(st.CrashRecordPath);
    g_marked = true;
  }
  std::vector<std::string> lines = st.MailTraceLines;
  lines.resize(kTraceLineCount);
  lines.push_back(line);
  WriteMarked(st.CrashRecordPath, lines);
  return lines;
}

}  // namespace

void MarkQuitPending(const std::vector<std::string>& log01, size_t callLines) {
  g_marked = false;  // a new step: the record as it stands now is the one to come back to
  g_pendingRecord = SaveMarked(std::string(kQuitPending) + TopText(log01, callLines));
}

std::function<void()> QuitGoingOutMark() {
  if (!g_marked || g_pendingRecord.empty()) return {};
  // The lines of the pending mark, its line turned to "OK": the same length, so that the rewrite in
  // place leaves nothing of it behind. The step holds the path and the text: it runs on the engine's
  // worker while this thread waits in Pop3Quit and handles the windows' events, so it reads nothing
  // of the check's state that an event could change meanwhile (g_recordExisted, which it may clear,
  // is read again only by the check's own next step).
  std::vector<std::string> lines = g_pendingRecord;
  lines.back().replace(0, kQuitGoingOut.size(), kQuitGoingOut);
  return [path = CheckRunState().CrashRecordPath, lines = std::move(lines)] { WriteMarked(path, lines); };
}

void MarkNewMailRecords(std::string_view callText, size_t callLines, size_t totalLines) {
  g_marked = false;
  g_pendingRecord.clear();
  SaveMarked(std::string(kNewMailRecords) + TopText(callLines, totalLines, AddToSum(kSumStart, callText)));
}

void ClearCallEndMark() {
  g_pendingRecord.clear();
  if (!g_marked) return;
  g_marked = false;
  TCheckRunState& st = CheckRunState();
  if (!g_recordExisted) {
    tarn::RemoveFile(st.CrashRecordPath);
    return;
  }
  // Killed before the file was cut to the ten lines, it may keep the mark line behind them: one that
  // says QUIT may have gone out, or one whose seen-mail list no longer waits, and neither takes
  // anything back.
  std::vector<std::string> lines = st.MailTraceLines;
  lines.resize(kTraceLineCount);
  if (!tarn::SaveLines(st.CrashRecordPath, lines, 0600, tarn::Durability::Breadcrumb))
    tarn::RemoveFile(st.CrashRecordPath);
}

std::string WaitingSeenListPath(const TAppPaths& paths, int accountIndex) {
  char name[32];
  std::snprintf(name, sizeof name, "HOST\\HOST%02d.NEW", accountIndex + 1);
  return paths.At(name);
}

namespace {

// The records of a call whose QUIT never went out leave the deletion log, when it holds them still.
void TakeBackDeletionRecords(const TAppPaths& paths, const TLogTop& top) {
  std::vector<std::string> log;
  if (tarn::LoadLines(paths.Log01(), log) != tarn::ReadStatus::Ok || !HoldsTop(log, top)) return;
  log.erase(log.begin(), log.begin() + static_cast<long>(top.Lines));
  tarn::SaveLines(paths.Log01(), log);
}

// The waiting seen-mail list goes into place when LOG02 holds its call's records.
void PlaceWaitingSeenList(const TAppPaths& paths, int accountIndex, const TLogTop* top) {
  const std::string waiting = WaitingSeenListPath(paths, accountIndex);
  if (!tarn::FileExists(waiting)) return;
  std::vector<std::string> log02;
  if (top && tarn::LoadLines(paths.Log02(), log02) == tarn::ReadStatus::Ok && HoldsTop(log02, *top) &&
      tarn::RenamePath(waiting, paths.HostLog(accountIndex)))
    return;
  tarn::RemoveFile(waiting);
}

}  // namespace

void SettleUnfinishedCallEnds(const TAppPaths& paths) {
  for (int i = 0; i < 10; ++i) {
    const std::string path = MailTracePath(paths, i);
    std::vector<std::string> lines;
    if (!tarn::FileExists(path) || tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) {
      PlaceWaitingSeenList(paths, i, nullptr);
      continue;
    }
    TLogTop top;
    bool newMailRecords = false;
    for (size_t k = kTraceLineCount; k < lines.size(); ++k) {
      const std::string_view line = lines[k];
      if (line.substr(0, kQuitPending.size()) == kQuitPending && ParseTop(line.substr(kQuitPending.size()), top))
        TakeBackDeletionRecords(paths, top);
      else if (line.substr(0, kNewMailRecords.size()) == kNewMailRecords &&
               ParseTop(line.substr(kNewMailRecords.size()), top))
        newMailRecords = true;
      break;  // the first line after the ten is the mark; what follows is left from older writes
    }
    PlaceWaitingSeenList(paths, i, newMailRecords ? &top : nullptr);
    if (lines.size() <= kTraceLineCount) continue;
    // The record without the mark: a record that names no mail goes.
    if (MailTraceRecordLines(lines)) tarn::SaveLines(path, lines);
    else tarn::RemoveFile(path);
  }
}

bool SettleUnfinishedCallEndsAtStart(const TAppPaths& paths) {
  tarn::presence::CheckLock lock;
  if (!lock.TryAcquire()) return false;
  SettleUnfinishedCallEnds(paths);
  return true;
}
