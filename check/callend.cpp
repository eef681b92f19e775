#include "check/callend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "app/checkstate.h"
#include "check/indivlog.h"
#include "check/logtext.h"
#include "check/mailtrace.h"
#include "platform/fileio.h"
#include "platform/presence.h"

// ---- The lines of the three files ----

namespace {

// The crash record's mark line.
constexpr std::string_view kQuitPending = "QUIT     : NG ";
constexpr std::string_view kQuitGoingOut = "QUIT     : OK ";
constexpr std::string_view kNewMailRecords = "LOG02    : ";
// The list's lines, and those of HOST\ERRCnn.DEL.
constexpr std::string_view kFileLine = "FILE     : ";
constexpr std::string_view kDeleLine = "DELE     : ";
constexpr std::string_view kQuitLine = "QUIT     : OK";
constexpr std::string_view kWrittenLine = "WRITTEN  : ";
constexpr std::string_view kMailLine = "MAIL     : ";
constexpr std::string_view kRecordLine = "RECORD   : ";
constexpr std::string_view kBelowLine = "BELOW    : ";
constexpr std::string_view kHeaderLine = "HEADER   : ";

// The call's lines of a log: their number, the log's length, and a checksum of them.
struct TLogTop {
  size_t Lines = 0;
  size_t Total = 0;
  uint64_t Sum = 0;
};

// FNV-1a, 64 bits, over the lines as the file holds them.
constexpr uint64_t kSumStart = 14695981039346656037ULL;

uint64_t AddToSum(uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// The sum of the lines [first, end) of log, each with its CR LF.
uint64_t SumOfLines(const std::vector<std::string>& log, size_t first, size_t end) {
  uint64_t h = kSumStart;
  for (size_t i = first; i < end; ++i) h = AddToSum(AddToSum(h, log[i]), "\r\n");
  return h;
}
uint64_t SumOfTop(const std::vector<std::string>& log, size_t lines) { return SumOfLines(log, 0, std::min(lines, log.size())); }
// The sum of the last lines of log.
uint64_t SumOfBottom(const std::vector<std::string>& log, size_t lines) {
  return SumOfLines(log, log.size() - std::min(lines, log.size()), log.size());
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

std::string WrittenText(const tarn::TWrittenFile& file) {
  return std::to_string(file.Inode) + " " + std::to_string(file.Size) + " " + std::to_string(file.MtimeNs);
}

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

std::string HostFilePath(const TAppPaths& paths, const char* format, int accountIndex) {
  char name[32];
  std::snprintf(name, sizeof name, format, accountIndex + 1);
  return paths.At(name);
}

}  // namespace

std::string WaitingSeenListPath(const TAppPaths& paths, int accountIndex) {
  return HostFilePath(paths, "HOST\\HOST%02d.NEW", accountIndex);
}

std::string CallFilesListPath(const TAppPaths& paths, int accountIndex) {
  return HostFilePath(paths, "HOST\\ERRC%02d.FIL", accountIndex);
}

std::string UnsettledDeletionsPath(const TAppPaths& paths, int accountIndex) {
  return HostFilePath(paths, "HOST\\ERRC%02d.DEL", accountIndex);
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
  SaveMarked(std::string(kNewMailRecords) + TopText(callLines, totalLines, AddToSum(kSumStart, callText)));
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
                               std::string_view pseudoUidl) {
  if (!Naming || ListPath.empty()) return;
  const std::string name = logPath.empty() ? std::string() : ListedName(ListPath, logPath);
  // The DELE line for the log first, in the same append: a version that knows no MAIL line keeps
  // the log by it.
  std::string block = name.empty() ? std::string() : std::string(kDeleLine) + name + "\r\n";
  block += MailLine(number, byUidl, name, identifier) + "\r\n";
  if (const std::string header = HeaderLine(date, pseudoUidl); !header.empty()) block += header + "\r\n";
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

// ---- Reading a list, and what it names ----

namespace {

// A mail whose DELE the call saw accepted: its message number in that session, whether the call
// knew it by its UIDL (else by the PseudoUidl of its header), its identifier, its log ("" none) and
// its deletion record.
struct TDeletedMail {
  TUnsettledMail Mail;  // number, identifier and header identity
  std::string LogName;
  std::vector<std::string> Record;
  // The lines of the deletion log below the killed call's records (0: not known) and their sum:
  // while they stand as they were, its record is above them, and an identical record of an earlier
  // call among them is never taken for it.
  size_t Below = 0;
  uint64_t BelowSum = 0;
};

// The lines of a list of a call's files, or of HOST\ERRCnn.DEL.
struct TCallList {
  std::vector<std::string> Files;
  std::map<std::string, tarn::TWrittenFile> Written;
  std::set<std::string> Final;  // DELE lines, and the logs of MAIL lines
  std::vector<TDeletedMail> Mails;
  bool Quit = false;
};

bool ParseWritten(std::string_view text, std::string& name, tarn::TWrittenFile& file) {
  char buf[64] = {};
  char rest = 0;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%63s %llu %llu %llu%c", buf, &file.Inode, &file.Size, &file.MtimeNs, &rest) != 4)
    return false;
  name = buf;
  return true;
}

bool ParseMail(std::string_view text, TDeletedMail& mail) {
  long number = 0;
  char how = 0;
  char name[64] = {};
  int used = 0;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%ld %c %63s %n", &number, &how, name, &used) != 3 || (how != 'U' && how != 'P') ||
      used <= 0 || static_cast<size_t>(used) >= s.size())
    return false;
  mail.Mail.Number = number;
  mail.Mail.ByUidl = how == 'U';
  mail.LogName = std::string_view(name) == "-" ? std::string() : std::string(name);
  mail.Mail.Identifier = s.substr(static_cast<size_t>(used));
  return true;
}

void ParseHeader(std::string_view text, TUnsettledMail& mail) {
  const size_t tab = text.find('\t');
  if (tab == std::string_view::npos || tab + 1 == text.size()) return;
  mail.Date = std::string(text.substr(0, tab));
  mail.PseudoUidl = std::string(text.substr(tab + 1));
}

TCallList ParseCallList(const std::vector<std::string>& lines) {
  TCallList list;
  auto value = [](std::string_view line, std::string_view key, std::string_view& v) {
    if (line.substr(0, key.size()) != key) return false;
    v = line.substr(key.size());
    return true;
  };
  for (const std::string& line : lines) {
    std::string_view v;
    if (line == kQuitLine) {
      list.Quit = true;
    } else if (value(line, kFileLine, v)) {
      list.Files.emplace_back(v);
    } else if (value(line, kDeleLine, v)) {
      list.Final.emplace(v);
    } else if (value(line, kWrittenLine, v)) {
      std::string name;
      tarn::TWrittenFile file;
      if (ParseWritten(v, name, file)) list.Written[name] = file;
    } else if (value(line, kMailLine, v)) {
      TDeletedMail mail;
      if (!ParseMail(v, mail)) continue;
      if (!mail.LogName.empty()) list.Final.insert(mail.LogName);
      list.Mails.push_back(std::move(mail));
    } else if (value(line, kHeaderLine, v) && !list.Mails.empty()) {
      ParseHeader(v, list.Mails.back().Mail);
    } else if (value(line, kRecordLine, v) && !list.Mails.empty()) {
      list.Mails.back().Record.emplace_back(v);
    } else if (value(line, kBelowLine, v) && !list.Mails.empty()) {
      unsigned long long below = 0;
      char sum[17] = {};
      if (std::sscanf(std::string(v).c_str(), "%llu %16[0-9A-F]", &below, sum) == 2) {
        list.Mails.back().Below = static_cast<size_t>(below);
        list.Mails.back().BelowSum = std::strtoull(sum, nullptr, 16);
      }
    }
  }
  return list;
}

const tarn::TWrittenFile* WrittenOf(const TCallList& list, const std::string& name) {
  const auto it = list.Written.find(name);
  return it == list.Written.end() ? nullptr : &it->second;
}

// The lines of HOST\ERRCnn.DEL for mails, with the identities of their logs.
std::vector<std::string> UnsettledLines(const std::vector<TDeletedMail>& mails, const TCallList& files) {
  std::vector<std::string> lines;
  for (const TDeletedMail& m : mails) {
    lines.push_back(MailLine(m.Mail.Number, m.Mail.ByUidl, m.LogName, m.Mail.Identifier));
    if (m.Mail.HasHeader()) lines.push_back(HeaderLine(m.Mail.Date, m.Mail.PseudoUidl));
    for (const std::string& r : m.Record) lines.push_back(std::string(kRecordLine) + r);
    if (m.Below != 0) {
      char sum[24];
      std::snprintf(sum, sizeof sum, " %016" PRIX64, m.BelowSum);
      lines.push_back(std::string(kBelowLine) + std::to_string(m.Below) + sum);
    }
    if (const tarn::TWrittenFile* w = m.LogName.empty() ? nullptr : WrittenOf(files, m.LogName))
      lines.push_back(std::string(kWrittenLine) + m.LogName + " " + WrittenText(*w));
  }
  return lines;
}

// The folder of a listed name is a log folder of the program folder's LOG itself, no link to a
// folder elsewhere; "" when not, else the full path.
std::string ListedLogPath(const TAppPaths& paths, std::string_view name) {
  if (!IsListedLogName(name)) return {};
  const std::string path = paths.At(name);
  char* folder = ::realpath(tarn::DirName(path).c_str(), nullptr);
  char* log = ::realpath(paths.At("LOG").c_str(), nullptr);
  const bool inLog =
      folder && log && std::string(folder) == std::string(log) + "/" + std::string(ListedFolderName(name));
  std::free(folder);
  std::free(log);
  return inLog ? path : std::string();
}

// Deletes the file a list names when it is an individual log directly in a log folder of the
// program folder's LOG (ListedLogPath), and the very file the call wrote (written, its identity
// before it took the name): a regular file (a link is never followed) with that inode, size and
// stamp. A file another program wrote at the name later (the name was free again: the call was
// killed before its file took it, or the file went) stays. The file's write may have been cut short
// before its temporary file took the name (the name is listed before the file is written): that
// temporary file, a copy of the mail nothing else would ever remove, goes with it.
void RemoveListedLog(const TAppPaths& paths, std::string_view name, const tarn::TWrittenFile* written) {
  const std::string path = ListedLogPath(paths, name);
  if (path.empty()) return;
  tarn::TWrittenFile there;
  if (written && tarn::WrittenFileAt(path, there) && there == *written) tarn::RemoveFile(path);
  const std::string temporary = path + tarn::kTemporarySuffix;
  struct stat st;
  if (::lstat(temporary.c_str(), &st) == 0 && S_ISREG(st.st_mode)) tarn::RemoveFile(temporary);
}

}  // namespace

// ---- The next start ----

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

// The deletions of a killed call whose QUIT may or may not have gone out join those the account's
// next session settles (HOST\ERRCnn.DEL, written whole before the list goes). False when they could
// not be written: the list then stays for the next start.
bool KeepUnsettledDeletions(const TAppPaths& paths, int accountIndex, const TCallList& list, size_t below) {
  if (list.Mails.empty()) return true;
  const std::string path = UnsettledDeletionsPath(paths, accountIndex);
  std::vector<std::string> lines;
  // One that cannot be read is not written over: the deletions count as made, as before QUIT's
  // outcome was looked up.
  if (tarn::LoadLines(path, lines, kCallFilesListMaxBytes) == tarn::ReadStatus::Error) return true;
  // A start killed after this write and before the list went hands the same mails on again.
  const TCallList before = ParseCallList(lines);
  std::vector<TDeletedMail> mails;
  for (const TDeletedMail& m : list.Mails)
    if (std::none_of(before.Mails.begin(), before.Mails.end(), [&](const TDeletedMail& b) {
          return b.Mail.Number == m.Mail.Number && b.Mail.Identifier == m.Mail.Identifier && b.LogName == m.LogName;
        })) {
      mails.push_back(m);
      mails.back().Below = below;
    }
  if (mails.empty()) return true;
  std::vector<std::string> log01;
  if (below != 0 && tarn::LoadLines(paths.Log01(), log01) == tarn::ReadStatus::Ok && below <= log01.size()) {
    const uint64_t sum = SumOfBottom(log01, below);
    for (TDeletedMail& m : mails) m.BelowSum = sum;
  } else
    for (TDeletedMail& m : mails) m.Below = 0;
  const std::vector<std::string> added = UnsettledLines(mails, list);
  lines.insert(lines.end(), added.begin(), added.end());
  return tarn::SaveLines(path, lines);
}

// The files a killed call's list names, settled as the run would have settled them (quitMarked: the
// crash record says QUIT went out; seenInPlace: its LOG02 mark shows the call's seen-mail list in
// place). Then the list goes; an unreadable one names nothing. False when the list stays for the
// next start, with the crash record's mark.
bool SettleCallFiles(const TAppPaths& paths, int accountIndex, const TCallList& list, tarn::ReadStatus read,
                     bool quitMarked, bool seenInPlace, size_t below) {
  if (read == tarn::ReadStatus::Missing) return true;
  if (read == tarn::ReadStatus::Ok && !seenInPlace) {
    const bool quitOut = quitMarked || list.Quit;
    // QUIT may or may not have reached the server: the account's next session tells by the mails.
    if (quitOut && !KeepUnsettledDeletions(paths, accountIndex, list, below)) return false;
    for (const std::string& name : list.Files)
      if (!quitOut || list.Final.count(name) == 0) RemoveListedLog(paths, name, WrittenOf(list, name));
  }
  tarn::RemoveFile(CallFilesListPath(paths, accountIndex));
  return true;
}

}  // namespace

void SettleUnfinishedCallEnds(const TAppPaths& paths) {
  for (int i = 0; i < 10; ++i) {
    const std::string path = MailTracePath(paths, i);
    std::vector<std::string> lines;
    const bool record = tarn::LoadLines(path, lines, kMailTraceMaxBytes) == tarn::ReadStatus::Ok;
    TLogTop top;
    bool quitPending = false, quitOut = false, quitTop = false, newMailRecords = false;
    for (size_t k = kTraceLineCount; k < lines.size(); ++k) {
      const std::string_view line = lines[k];
      if (line.substr(0, kQuitPending.size()) == kQuitPending && ParseTop(line.substr(kQuitPending.size()), top)) {
        quitPending = true;
      } else if (line.substr(0, kQuitGoingOut.size()) == kQuitGoingOut) {
        quitOut = true;
        quitTop = ParseTop(line.substr(kQuitGoingOut.size()), top);
      } else if (line.substr(0, kNewMailRecords.size()) == kNewMailRecords &&
                 ParseTop(line.substr(kNewMailRecords.size()), top)) {
        newMailRecords = true;
      }
      break;  // the first line after the ten is the mark; what follows is left from older writes
    }
    std::vector<std::string> listLines;
    const tarn::ReadStatus listRead = tarn::LoadLines(CallFilesListPath(paths, i), listLines, kCallFilesListMaxBytes);
    const TCallList list = ParseCallList(listLines);
    // The list's QUIT line is on the disk before QUIT goes out; the crash record's "OK" is not (a
    // breadcrumb): after a power cut the record may still say "NG" while QUIT went out.
    if (quitPending && !list.Quit) TakeBackDeletionRecords(paths, top);
    // LOG02 is read only for a file its mark decides on: the call's list, the waiting seen-mail list.
    const bool seenInPlace = newMailRecords &&
                             (listRead != tarn::ReadStatus::Missing || tarn::FileExists(WaitingSeenListPath(paths, i))) &&
                             Log02Holds(paths, top);
    // The files before the marks leave: killed in between, the next start settles them again.
    // The lines of the deletion log below the call's records, as the QUIT mark counts them.
    const size_t below = quitPending || quitTop ? top.Total - top.Lines : 0;
    if (!SettleCallFiles(paths, i, list, listRead, quitOut, seenInPlace, below)) continue;
    PlaceWaitingSeenList(paths, i, seenInPlace);
    if (!record || lines.size() <= kTraceLineCount) continue;
    // The record without the mark: a record that names no mail goes.
    if (MailTraceRecordLines(lines)) tarn::SaveLines(path, lines);
    else tarn::RemoveFile(path);
  }
}

// ---- The call: QUIT's outcome ----
// Here rather than beside the call's other steps: it hands the deletions on as the next start does.

void TCallEnd::HandOnDeletions(size_t below) {
  Unanswered = true;
  if (!Naming || !DeletionNamed) return;  // the list lost a line: the deletions count as made
  std::vector<std::string> lines;
  if (tarn::LoadLines(ListPath, lines, kCallFilesListMaxBytes) != tarn::ReadStatus::Ok) return;
  KeepUnsettledDeletions(Paths, AccountIndex, ParseCallList(lines), below);
}

bool SettleUnfinishedCallEndsAtStart(const TAppPaths& paths) {
  tarn::presence::CheckLock lock;
  if (!lock.TryAcquire()) return false;
  SettleUnfinishedCallEnds(paths);
  return true;
}

// ---- The account's next session ----

namespace {

// The lines of log where a handed-on mail's record is looked for: above the lines that were below
// the handing call's records while those stand unchanged (a record taken back or removed there
// since: the whole log).
std::vector<std::string>::const_iterator RecordSearchEnd(const std::vector<std::string>& log, const TDeletedMail& mail) {
  const bool bounded =
      mail.Below != 0 && mail.Below <= log.size() && SumOfBottom(log, mail.Below) == mail.BelowSum;
  return log.end() - static_cast<long>(bounded ? mail.Below : 0);
}

// The record of a mail known by its UIDL stands twice there: a later call deleted the mail again and
// recorded it, without having taken the handed-on deletion back (a version that knows no HOST\ERRCnn.DEL,
// which the user went back to meanwhile). A mail is deleted once: the handed-on deletion never
// happened.
bool RecordedAgain(const std::vector<std::string>& log, const TDeletedMail& mail) {
  if (!mail.Mail.ByUidl || mail.Record.empty()) return false;
  const auto end = RecordSearchEnd(log, mail);
  const auto first = std::search(log.begin(), end, mail.Record.begin(), mail.Record.end());
  return first != end && std::search(first + static_cast<long>(mail.Record.size()), end, mail.Record.begin(),
                                     mail.Record.end()) != end;
}

}  // namespace

size_t SettleUnsettledDeletions(const TAppPaths& paths, int accountIndex, std::vector<std::string>& log01,
                                const std::function<TMailOnServer(const TUnsettledMail&)>& onServer) {
  const std::string path = UnsettledDeletionsPath(paths, accountIndex);
  std::vector<std::string> lines;
  const tarn::ReadStatus read = tarn::LoadLines(path, lines, kCallFilesListMaxBytes);
  if (read != tarn::ReadStatus::Ok) return 0;  // an unreadable file names nothing, and stays
  const TCallList kept = ParseCallList(lines);
  std::vector<TDeletedMail> unknown;
  std::vector<const TDeletedMail*> there;
  for (const TDeletedMail& mail : kept.Mails) {
    if (RecordedAgain(log01, mail)) {
      there.push_back(&mail);  // as a mail still there: one record and its log go
      continue;
    }
    switch (onServer(mail.Mail)) {
      case TMailOnServer::There: there.push_back(&mail); break;
      case TMailOnServer::Unknown: unknown.push_back(mail); break;
      case TMailOnServer::Gone: break;
    }
  }
  // A mail still on the server was not deleted: its record leaves the deletion log (the topmost
  // one with its lines above the lines that were below the killed call's records), then its log
  // goes, then the mail leaves the file. Killed in between, the next session does the same again and
  // finds them gone (an identical record of an earlier call lies below, and stays). The records of
  // later calls, higher up, go first: what lies below an earlier call's records stays as it was.
  std::stable_sort(there.begin(), there.end(),
                   [](const TDeletedMail* a, const TDeletedMail* b) { return a->Below > b->Below; });
  std::vector<std::string> log = log01;
  for (const TDeletedMail* mail : there) {
    if (mail->Record.empty()) continue;
    const auto end = RecordSearchEnd(log, *mail);
    const auto at = std::search(log.cbegin(), end, mail->Record.begin(), mail->Record.end());
    if (at != end) log.erase(at, at + static_cast<long>(mail->Record.size()));
  }
  const size_t removed = log01.size() - log.size();
  if (removed != 0) {
    if (!tarn::SaveLines(paths.Log01(), log)) return 0;  // all stays for the next session
    log01 = std::move(log);
  }
  for (const TDeletedMail* mail : there)
    if (!mail->LogName.empty()) RemoveListedLog(paths, mail->LogName, WrittenOf(kept, mail->LogName));
  if (unknown.empty()) tarn::RemoveFile(path);
  else if (unknown.size() != kept.Mails.size()) tarn::SaveLines(path, UnsettledLines(unknown, kept));
  return removed;
}
