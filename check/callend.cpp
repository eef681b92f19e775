#include "check/callend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "app/checkstate.h"
#include "check/indivlog.h"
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

namespace {

// The crash record's step of QUIT going out (empty when no QUIT is pending).
std::function<void()> RecordQuitGoingOut() {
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

}  // namespace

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

// ---- The files of a call ----

namespace {

constexpr std::string_view kFileLine = "FILE     : ";
constexpr std::string_view kDeleLine = "DELE     : ";
constexpr std::string_view kQuitLine = "QUIT     : OK";

// The call in hand names its files (from its start until its list goes or an append fails), and has
// named a DELE (its QUIT then gets its line).
bool g_naming = false;
bool g_deleNamed = false;

// HOST\ERRCnn.FIL beside the crash record HOST\ERRCnn.TXT of the account in hand; "" without one.
std::string ListInHand() {
  const std::string& record = CheckRunState().CrashRecordPath;
  constexpr std::string_view kRecordExtension = ".TXT";
  if (record.size() <= kRecordExtension.size() ||
      std::string_view(record).substr(record.size() - kRecordExtension.size()) != kRecordExtension)
    return {};
  return record.substr(0, record.size() - kRecordExtension.size()) + ".FIL";
}

// A name as the list holds it: "LOG\", a log folder's name, "\" and a log's name.
constexpr std::string_view kLogFolder = "LOG\\";
constexpr size_t kFolderChars = 6;

// The log folder's name in a listed name.
std::string_view ListedFolderName(std::string_view name) { return name.substr(kLogFolder.size(), kFolderChars); }

bool IsListedLogName(std::string_view name) {
  const size_t file = kLogFolder.size() + kFolderChars + 1;
  return name.size() > file && name.substr(0, kLogFolder.size()) == kLogFolder &&
         IsIndividualLogFolderName(ListedFolderName(name)) && name[file - 1] == '\\' &&
         IsIndividualLogFileName(name.substr(file));
}

// The list's name of a full path, below the program folder of the record in hand; "" when the path
// is no individual log there.
std::string ListedName(const std::string& list, const std::string& path) {
  const std::string program = tarn::DirName(tarn::DirName(list));  // the record lies in its HOST
  if (path.size() <= program.size() + 1 || path.compare(0, program.size(), program) != 0 ||
      path[program.size()] != '/')
    return {};
  std::string name = path.substr(program.size() + 1);
  std::replace(name.begin(), name.end(), '/', '\\');
  return IsListedLogName(name) ? name : std::string();
}

// Appends a line naming path; false when nothing was appended.
bool AppendName(std::string_view key, const std::string& path) {
  if (!g_naming) return false;
  const std::string list = ListInHand();
  const std::string name = list.empty() ? std::string() : ListedName(list, path);
  if (name.empty()) return false;  // not the call's to settle: it stays, whatever happens
  if (tarn::AppendFileBytes(list, std::string(key) + name + "\r\n")) return true;
  // A list without that line could delete a file the run would keep: without the list every file
  // stays.
  tarn::RemoveFile(list);
  g_naming = false;
  return false;
}

// The file's bytes on the disk (fdatasync); false when that cannot be made sure.
bool SyncToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fdatasync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

std::function<void()> ListQuitGoingOut() {
  if (!g_naming || !g_deleNamed) return {};
  // On the worker, like the record's step: it holds the path and touches only its own file. The
  // line, and the lines before it, go to the disk before QUIT goes out (once per call that deletes):
  // a list that a power cut left with its DELE lines and without this one would delete the logs of
  // deletions the server made final.
  return [list = ListInHand()] {
    if (!tarn::AppendFileBytes(list, std::string(kQuitLine) + "\r\n") || !SyncToDisk(list)) tarn::RemoveFile(list);
  };
}

}  // namespace

std::function<void()> QuitGoingOutMark() {
  std::function<void()> record = RecordQuitGoingOut();
  std::function<void()> list = ListQuitGoingOut();
  if (!list) return record;
  if (!record) return list;
  // The record first: killed in between, both say that QUIT may have gone out.
  return [record = std::move(record), list = std::move(list)] {
    record();
    list();
  };
}

std::string CallFilesListPath(const TAppPaths& paths, int accountIndex) {
  char name[32];
  std::snprintf(name, sizeof name, "HOST\\ERRC%02d.FIL", accountIndex + 1);
  return paths.At(name);
}

void NameCallFile(const std::string& path) { AppendName(kFileLine, path); }

void NameFileFinalAtQuit(const std::string& path) {
  if (AppendName(kDeleLine, path)) g_deleNamed = true;
}

void StartCallFiles() {
  g_naming = true;
  g_deleNamed = false;
}

void ForgetCallFiles() {
  g_naming = false;
  g_deleNamed = false;
  const std::string list = ListInHand();
  if (!list.empty()) tarn::RemoveFile(list);
}

void EndCallFiles(bool failed) {
  TCheckRunState& st = CheckRunState();
  // The files first: killed while it deletes them, the list is there for the next run.
  if (failed)
    for (const std::string& path : st.CallFiles)
      if (tarn::FileExists(path)) tarn::RemoveFile(path);
  st.CallFiles.clear();
  ForgetCallFiles();
}

namespace {

// The records of a call whose QUIT never went out leave the deletion log, when it holds them still.
void TakeBackDeletionRecords(const TAppPaths& paths, const TLogTop& top) {
  std::vector<std::string> log;
  if (tarn::LoadLines(paths.Log01(), log) != tarn::ReadStatus::Ok || !HoldsTop(log, top)) return;
  log.erase(log.begin(), log.begin() + static_cast<long>(top.Lines));
  tarn::SaveLines(paths.Log01(), log);
}

// LOG02 holds the records of the call that the mark names.
bool Log02Holds(const TAppPaths& paths, const TLogTop& top) {
  std::vector<std::string> log02;
  return tarn::LoadLines(paths.Log02(), log02) == tarn::ReadStatus::Ok && HoldsTop(log02, top);
}

// The waiting seen-mail list goes into place when LOG02 holds its call's records (log02Holds).
void PlaceWaitingSeenList(const TAppPaths& paths, int accountIndex, bool log02Holds) {
  const std::string waiting = WaitingSeenListPath(paths, accountIndex);
  if (!tarn::FileExists(waiting)) return;
  if (log02Holds && tarn::RenamePath(waiting, paths.HostLog(accountIndex))) return;
  tarn::RemoveFile(waiting);
}

// Deletes the file a list names when it is an individual log directly in a log folder of the
// program folder's LOG: a regular file (a link is never followed), in a folder that is LOG's own
// and no link to a folder elsewhere. The file's write may have been cut short before its temporary
// file took the name (the name is listed before the file is written): that temporary file, a copy
// of the mail nothing else would ever remove, goes with it.
void RemoveListedLog(const TAppPaths& paths, std::string_view name) {
  if (!IsListedLogName(name)) return;
  const std::string path = paths.At(name);
  char* folder = ::realpath(tarn::DirName(path).c_str(), nullptr);
  char* log = ::realpath(paths.At("LOG").c_str(), nullptr);
  const bool inLog =
      folder && log && std::string(folder) == std::string(log) + "/" + std::string(ListedFolderName(name));
  std::free(folder);
  std::free(log);
  if (!inLog) return;
  for (const std::string& file : {path, path + tarn::kTemporarySuffix}) {
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) tarn::RemoveFile(file);
  }
}

// What the list is read of at most: two lines a mail of the largest call is far shorter. A larger
// file is unreadable and names nothing.
constexpr size_t kCallFilesListMaxBytes = size_t{64} << 20;

// The files a killed call's list names, settled as the run would have settled them (see callend.h;
// quitMarked: the crash record says QUIT went out; seenInPlace: its LOG02 mark shows the call's
// seen-mail list in place). Then the list goes; an unreadable one names nothing.
void SettleCallFiles(const TAppPaths& paths, int accountIndex, bool quitMarked, bool seenInPlace) {
  const std::string list = CallFilesListPath(paths, accountIndex);
  std::vector<std::string> lines;
  const tarn::ReadStatus read = tarn::LoadLines(list, lines, kCallFilesListMaxBytes);
  if (read == tarn::ReadStatus::Missing) return;
  if (read == tarn::ReadStatus::Ok && !seenInPlace) {
    bool quitOut = quitMarked;
    std::vector<std::string_view> files;
    std::set<std::string_view> final;
    for (const std::string& line : lines) {
      const std::string_view l = line;
      if (l == kQuitLine) quitOut = true;
      else if (l.substr(0, kFileLine.size()) == kFileLine) files.push_back(l.substr(kFileLine.size()));
      else if (l.substr(0, kDeleLine.size()) == kDeleLine) final.insert(l.substr(kDeleLine.size()));
    }
    for (std::string_view name : files)
      if (!quitOut || final.count(name) == 0) RemoveListedLog(paths, name);
  }
  tarn::RemoveFile(list);
}

}  // namespace

void SettleUnfinishedCallEnds(const TAppPaths& paths) {
  for (int i = 0; i < 10; ++i) {
    const std::string path = MailTracePath(paths, i);
    std::vector<std::string> lines;
    const bool record = tarn::LoadLines(path, lines, kMailTraceMaxBytes) == tarn::ReadStatus::Ok;
    TLogTop top;
    bool quitOut = false, newMailRecords = false;
    for (size_t k = kTraceLineCount; k < lines.size(); ++k) {
      const std::string_view line = lines[k];
      if (line.substr(0, kQuitPending.size()) == kQuitPending && ParseTop(line.substr(kQuitPending.size()), top))
        TakeBackDeletionRecords(paths, top);
      else if (line.substr(0, kQuitGoingOut.size()) == kQuitGoingOut)
        quitOut = true;
      else if (line.substr(0, kNewMailRecords.size()) == kNewMailRecords &&
               ParseTop(line.substr(kNewMailRecords.size()), top))
        newMailRecords = true;
      break;  // the first line after the ten is the mark; what follows is left from older writes
    }
    // LOG02 is read only for a file its mark decides on: the call's list, the waiting seen-mail list.
    const bool seenInPlace = newMailRecords &&
                             (tarn::FileExists(CallFilesListPath(paths, i)) ||
                              tarn::FileExists(WaitingSeenListPath(paths, i))) &&
                             Log02Holds(paths, top);
    // The files before the marks leave: killed in between, the next start settles them again.
    SettleCallFiles(paths, i, quitOut, seenInPlace);
    PlaceWaitingSeenList(paths, i, seenInPlace);
    if (!record || lines.size() <= kTraceLineCount) continue;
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
