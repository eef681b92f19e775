#include "check/callend.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/checkstate.h"
#include "check/logtext.h"
#include "check/mailtrace.h"
#include "check/recordtakeout.h"
#include "platform/fileio.h"
#include "platform/lines.h"

using namespace callfiles;

// ---- The lines of the list ----

namespace {

// A MAIL line; logName "" for a mail without a log.
std::string MailLine(long number, bool byUidl, const std::string& logName, std::string_view identifier) {
  return std::string(kMailLine) + std::to_string(number) + (byUidl ? " U " : " P ") +
         (logName.empty() ? std::string("-") : logName) + " " + tarn::OneLine(identifier);
}

// A HEADER line; "" for a mail without a header identity. The date holds no tab.
std::string HeaderLine(std::string_view date, std::string_view pseudoUidl) {
  if (pseudoUidl.empty()) return {};
  std::string line = std::string(kHeaderLine) + tarn::OneLine(date);
  std::replace(line.begin(), line.end(), '\t', ' ');
  return line + "\t" + tarn::OneLine(pseudoUidl);
}

// HOST\ERRCnn.FIL beside the crash record HOST\ERRCnn.TXT; "" without one.
std::string ListBeside(const std::string& record) {
  constexpr std::string_view kRecordExtension = ".TXT";
  if (record.size() <= kRecordExtension.size() ||
      std::string_view(record).substr(record.size() - kRecordExtension.size()) != kRecordExtension)
    return {};
  return record.substr(0, record.size() - kRecordExtension.size()) + ".FIL";
}

}  // namespace

std::string WaitingSeenListPath(const TAppPaths& paths, int accountIndex) {
  return HostFilePath(paths, "HOST\\HOST%02d.NEW", accountIndex);
}

std::string CallFilesListPath(const TAppPaths& paths, int accountIndex) {
  return HostFilePath(paths, "HOST\\ERRC%02d.FIL", accountIndex);
}


// ---- The call: the crash record's mark ----

namespace {

// Writes a marked record. A breadcrumb: it matters after a kill of this process, which a write
// survives. A record that could not be written names no step, which leaves every record where it
// is; false then (the file is gone).
bool WriteMarked(const std::string& path, const std::vector<std::string>& lines) {
  if (tarn::SaveLines(path, lines, 0600, tarn::Durability::Breadcrumb)) return true;
  tarn::RemoveFile(path);
  return false;
}

}  // namespace

TCallEnd::TCallEnd(const TAppPaths& paths, int accountIndex, std::string recordPath)
    : Paths(paths), AccountIndex(accountIndex), RecordPath(std::move(recordPath)), ListPath(ListBeside(RecordPath)) {}

// The record's ten lines with the mark line after them, written; the lines written.
std::vector<std::string> TCallEnd::SaveMarked(const std::string& line) {
  if (RecordPath.empty()) return {};
  if (!Marked) {
    RecordExisted = tarn::FileExists(RecordPath);
    Marked = true;
  }
  std::vector<std::string> lines = CheckRunState().MailTraceLines;
  lines.resize(kTraceLineCount);
  lines.push_back(line);
  if (!WriteMarked(RecordPath, lines)) RecordExisted = false;
  return lines;
}

void TCallEnd::MarkQuitPending(const std::vector<std::string>& log01, size_t callLines) {
  Marked = false;  // a new step: the record as it stands now is the one to come back to
  PendingRecord = SaveMarked(std::string(kQuitPending) + TopText(log01, callLines));
}

void TCallEnd::MarkNewMailRecords(std::string_view callText, size_t callLines, size_t totalLines) {
  Marked = false;
  PendingRecord.clear();
  SaveMarked(std::string(kNewMailRecords) + TopText(callLines, totalLines, AddToLinesSum(kLinesSumStart, callText)));
}

void TCallEnd::ClearMark() {
  PendingRecord.clear();
  if (!Marked) return;
  Marked = false;
  if (!RecordExisted) {
    tarn::RemoveFile(RecordPath);
    return;
  }
  // Killed before the file was cut to the ten lines, it may keep the mark line behind them: one that
  // says QUIT may have gone out, or one whose seen-mail list no longer waits, and neither takes
  // anything back.
  std::vector<std::string> lines = CheckRunState().MailTraceLines;
  lines.resize(kTraceLineCount);
  if (!tarn::SaveLines(RecordPath, lines, 0600, tarn::Durability::Breadcrumb)) tarn::RemoveFile(RecordPath);
}

// ---- The call: the list of its files ----

namespace {

// The list's name of a full path, below the program folder of the list; "" when the path is no
// individual log there.
std::string ListedName(const std::string& list, const std::string& path) {
  const std::string program = tarn::DirName(tarn::DirName(list));  // the list lies in its HOST
  if (path.size() <= program.size() + 1 || path.compare(0, program.size(), program) != 0 ||
      path[program.size()] != '/')
    return {};
  std::string name = path.substr(program.size() + 1);
  std::replace(name.begin(), name.end(), '/', '\\');
  return IsListedLogName(name) ? name : std::string();
}

// The file's bytes on the disk (fdatasync); false when that cannot be made sure.
bool SyncToDisk(const std::string& path) {
  if (tarn::FileFaultInjected("sync", path)) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fdatasync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

}  // namespace

// Appends lines to the list; false when they could not be appended.
bool TCallEnd::AppendToList(const std::string& lines) {
  if (tarn::AppendFileBytes(ListPath, lines)) return true;
  // A list without those lines could delete a file the run would keep: without the list every file
  // stays.
  tarn::RemoveFile(ListPath);
  Naming = false;
  return false;
}

// Appends a line naming path (with after behind the name); false when nothing was appended.
bool TCallEnd::AppendName(std::string_view key, const std::string& path, const std::string& after) {
  if (!Naming || ListPath.empty()) return false;
  const std::string name = ListedName(ListPath, path);
  if (name.empty()) return false;  // not the call's to settle: it stays, whatever happens
  return AppendToList(std::string(key) + name + after + "\r\n");
}

void TCallEnd::NameFile(const std::string& path) { AppendName(kFileLine, path); }

void TCallEnd::NameWrittenFile(const std::string& path, const tarn::TWrittenFile& file) {
  AppendName(kWrittenLine, path, " " + WrittenText(file));
}

void TCallEnd::NameFileFinalAtQuit(const std::string& path) {
  if (AppendName(kDeleLine, path)) DeletionNamed = true;
}

void TCallEnd::NameDeletedMail(long number, bool byUidl, std::string_view identifier, const std::string& logPath,
                               const std::vector<std::string>& record, std::string_view date,
                               std::string_view pseudoUidl, const std::optional<TBeside>& beside) {
  if (!Naming || ListPath.empty()) return;
  const std::string name = logPath.empty() ? std::string() : ListedName(ListPath, logPath);
  // The DELE line for the log first, in the same append: a version that knows no MAIL line keeps
  // the log by it.
  std::string block = name.empty() ? std::string() : std::string(kDeleLine) + name + "\r\n";
  block += MailLine(number, byUidl, name, identifier) + "\r\n";
  if (const std::string header = HeaderLine(date, pseudoUidl); !header.empty()) block += header + "\r\n";
  if (beside) block += std::string(kBesideLine) + BesideText(*beside) + "\r\n";
  for (const std::string& line : record) block += std::string(kRecordLine) + tarn::OneLine(line) + "\r\n";
  if (AppendToList(block)) DeletionNamed = true;
}

void TCallEnd::ForgetFiles() {
  Naming = false;
  DeletionNamed = false;
  if (!ListPath.empty()) tarn::RemoveFile(ListPath);
}

// ---- The call: QUIT goes out ----

std::function<void()> TCallEnd::QuitGoingOutMark() {
  std::function<void()> record, list;
  if (Marked && !PendingRecord.empty()) {
    // The lines of the pending mark, its line turned to "OK": the same length, so that the rewrite
    // in place leaves nothing of it behind. The step holds the path and the text: it runs on the
    // engine's worker while this thread waits in Pop3Quit and handles the windows' events, so it
    // reads nothing of the check's state that an event could change meanwhile (RecordExisted, which
    // it may clear, is read again only by the check's own next step, after Pop3Quit returned).
    std::vector<std::string> lines = PendingRecord;
    lines.back().replace(0, kQuitGoingOut.size(), kQuitGoingOut);
    record = [this, lines = std::move(lines)] {
      if (!WriteMarked(RecordPath, lines)) RecordExisted = false;
    };
  }
  if (Naming && DeletionNamed) {
    // On the worker too; it touches only its own file. The line, and the lines before it, go to the
    // disk before QUIT goes out (once per call that deletes): a list that a power cut left with its
    // deletion lines and without this one would delete the logs of deletions the server made final.
    list = [list = ListPath] {
      if (!tarn::AppendFileBytes(list, std::string(kQuitLine) + "\r\n") || !SyncToDisk(list)) tarn::RemoveFile(list);
    };
  }
  if (!list) return record;
  if (!record) return list;
  // The record first: killed in between, both say that QUIT may have gone out.
  return [record = std::move(record), list = std::move(list)] {
    record();
    list();
  };
}

// ---- The run, after the call ----

void EndCallFiles(bool failed) {
  TCheckRunState& st = CheckRunState();
  // The files first: killed while it deletes them, the list is there for the next run.
  if (failed)
    for (const std::string& path : st.CallFiles)
      if (tarn::FileExists(path)) tarn::RemoveFile(path);
  st.CallFiles.clear();
  const std::string list = ListBeside(st.CrashRecordPath);
  if (!list.empty()) tarn::RemoveFile(list);
}


// ---- The call: QUIT's outcome ----

void TCallEnd::HandOnDeletions(size_t below) {
  Unanswered = true;
  if (!Naming || !DeletionNamed) return;  // the list lost a line: the deletions count as made
  // The call's own deletions: handed on whole, also while the program is asked to end.
  TTurns turns(TSettlePace::Yielding);
  TCallList list;
  if (ReadCallList(ListPath, list, turns) != tarn::ReadStatus::Ok) return;
  KeepUnsettledDeletions(Paths, AccountIndex, list, below, turns);
}
