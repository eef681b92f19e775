#include "check/callend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "app/checkstate.h"
#include "check/indivlog.h"
#include "check/logtext.h"
#include "check/mailtrace.h"
#include "check/recordtakeout.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/lines.h"
#include "platform/presence.h"
#include "pop3/pop3engine.h"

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

// The sum of the lines [first, end) of log, each with its CR LF.
uint64_t SumOfLines(const std::vector<std::string>& log, size_t first, size_t end) {
  uint64_t h = kLinesSumStart;
  for (size_t i = first; i < end; ++i) h = AddToLinesSum(AddToLinesSum(h, log[i]), "\r\n");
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

// How a long settle shares the program (TSettlePace): the windows get their turn now and then
// (tarn::Yield), and a settle that may stop does so once the program is asked to end
// (Pop3EndRequested, which the end request sets with TTrayState::EndRequested). It stops only where a
// kill would leave nothing worse: before it writes a file (a file being written is given up whole,
// the old one stays), or between two files it removes; the next start, or the account's next
// session, does the rest again.
class TTurns {
 public:
  explicit TTurns(TSettlePace pace)
      : Yields(pace != TSettlePace::Whole), MayStop(pace == TSettlePace::UntilEndRequest) {}
  // True when the settle is to stop here (and from then on): after a step, and after a larger piece
  // of work (a piece of a file read).
  bool Stop() {
    if (Stopped) return true;
    return Steps++ % kStepsPerTurn == 0 && StopNow();
  }
  bool StopNow() {
    if (Stopped || !Yields) return Stopped;
    tarn::Yield();
    Stopped = MayStop && Pop3EndRequested();
    return Stopped;
  }
  bool HasStopped() const { return Stopped; }
  // What is left is done whole: it yields, and stops no more.
  void Finish() { MayStop = false; }

 private:
  // A step is a line, a mail or a file: a few microseconds at most.
  static constexpr unsigned kStepsPerTurn = 256;
  const bool Yields;
  bool MayStop;
  unsigned Steps = 0;
  bool Stopped = false;
};

// Each line of the file at path, as LoadLines splits it (NULs read as blanks), to line(text); the
// file is read in pieces and never held whole. Missing and Error as ReadFileBytes (with the bound
// kCallFilesListMaxBytes); Ok also when line stopped the walk.
tarn::ReadStatus ForEachFileLine(const std::string& path, const std::function<bool(std::string_view)>& line) {
  tarn::TLineSplitter lines;
  std::string piece;
  const tarn::ReadStatus read = tarn::ReadFilePieces(path, kCallFilesListMaxBytes, [&](std::string_view bytes) {
    piece.assign(bytes);
    std::replace(piece.begin(), piece.end(), '\0', ' ');
    return lines.Feed(piece, line);
  });
  if (read == tarn::ReadStatus::Ok) lines.End(line);
  return read;
}

// A part of a list's text: where it begins and how long it is (a list is read up to
// kCallFilesListMaxBytes, well within 32 bits).
struct TSpan {
  uint32_t At = 0, Size = 0;
};

// The lines of one mail of a list: from its MAIL line up to the next mail's. The HEADER, RECORD and
// BELOW lines among them are the mail's; lines with other keys are not.
struct TMailLines {
  uint32_t Begin = 0, End = 0;
};

// A list of a call's files, or HOST\ERRCnn.DEL, as read: its text whole (NULs read as blanks), and
// where its lines name what. No line is copied out: a list at its bound costs its text and a few
// bytes for each line that names something.
struct TCallList {
  std::string Text;
  std::vector<TSpan> Files;                                   // FILE lines, in order
  std::vector<std::pair<TSpan, tarn::TWrittenFile>> Written;  // by name; the last line of a name
  std::vector<TSpan> Final;                                   // DELE lines and the logs of MAIL lines, by name
  std::vector<TMailLines> Mails;
  bool Quit = false;

  std::string_view Of(TSpan span) const { return std::string_view(Text).substr(span.At, span.Size); }
  TSpan SpanOf(std::string_view part) const {
    return {static_cast<uint32_t>(part.data() - Text.data()), static_cast<uint32_t>(part.size())};
  }
};

// A mail whose DELE the call saw accepted, as its lines give it: its message number in that session,
// whether the call knew it by its UIDL (else by the PseudoUidl of its header), its identifier and
// header identity, its log ("" none) and its deletion record (views into the list's text).
struct TDeletedMail {
  TUnsettledMail Mail;
  std::string_view LogName;
  std::vector<std::string_view> Record;
  // The lines of the deletion log below the killed call's records (0: not known) and their sum: while
  // they stand as they were, its record is above them, and an identical record of an earlier call
  // among them is never taken for it.
  size_t Below = 0;
  uint64_t BelowSum = 0;
};

bool Value(std::string_view line, std::string_view key, std::string_view& value) {
  if (line.substr(0, key.size()) != key) return false;
  value = line.substr(key.size());
  return true;
}

bool ParseWritten(std::string_view text, std::string_view& name, tarn::TWrittenFile& file) {
  char buf[64] = {};
  char rest = 0;
  int nameAt = 0, nameEnd = 0;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%n%63s%n %llu %llu %llu%c", &nameAt, buf, &nameEnd, &file.Inode, &file.Size,
                  &file.MtimeNs, &rest) != 4)
    return false;
  name = text.substr(static_cast<size_t>(nameAt), static_cast<size_t>(nameEnd - nameAt));
  return true;
}

// The MAIL line's value into mail: number, how it was known, the log and the identifier (views into
// text). As sscanf(text, "%ld %c %63s %n") reads it, but without a copy of a line that may be as long
// as the file.
bool ParseMail(std::string_view text, TDeletedMail& mail) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < text.size() && blank(text[i])) ++i;
  };
  // The number, cut to the range of a long as strtol cuts it.
  skipBlanks();
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  const size_t digits = i;
  unsigned long long magnitude = 0;
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(LONG_MAX) + 1 : static_cast<unsigned long long>(LONG_MAX);
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min(limit, magnitude > limit / 10 ? limit : magnitude * 10 + static_cast<unsigned>(text[i] - '0'));
  if (i == digits) return false;
  skipBlanks();
  if (i == text.size()) return false;
  const char how = text[i++];
  skipBlanks();
  const size_t nameAt = i;
  while (i < text.size() && i - nameAt < 63 && !blank(text[i])) ++i;
  if (i == nameAt) return false;
  const std::string_view name = text.substr(nameAt, i - nameAt);
  skipBlanks();
  if ((how != 'U' && how != 'P') || i >= text.size()) return false;
  if (!negative) mail.Mail.Number = static_cast<long>(magnitude);
  else if (magnitude > static_cast<unsigned long long>(LONG_MAX)) mail.Mail.Number = LONG_MIN;
  else mail.Mail.Number = -static_cast<long>(magnitude);
  mail.Mail.ByUidl = how == 'U';
  mail.LogName = name == "-" ? std::string_view() : name;
  mail.Mail.Identifier = text.substr(i);
  return true;
}

void ParseHeader(std::string_view text, TUnsettledMail& mail) {
  const size_t tab = text.find('\t');
  if (tab == std::string_view::npos || tab + 1 == text.size()) return;
  mail.Date = text.substr(0, tab);
  mail.PseudoUidl = text.substr(tab + 1);
}

// The mail whose lines `at` are, into mail (whose strings and record are reused from mail to mail).
void ReadMail(const TCallList& list, TMailLines at, TDeletedMail& mail) {
  mail.Mail.Date = mail.Mail.PseudoUidl = {};
  mail.Record.clear();
  mail.Below = 0;
  mail.BelowSum = 0;
  bool first = true;
  tarn::ForEachLineWhole(std::string_view(list.Text).substr(at.Begin, at.End - at.Begin), [&](std::string_view line) {
    std::string_view v;
    if (first) {
      first = false;
      Value(line, kMailLine, v);
      ParseMail(v, mail);
    } else if (Value(line, kHeaderLine, v)) {
      ParseHeader(v, mail.Mail);
    } else if (Value(line, kRecordLine, v)) {
      mail.Record.push_back(v);
    } else if (Value(line, kBelowLine, v)) {
      unsigned long long below = 0;
      char sum[17] = {};
      if (std::sscanf(std::string(v).c_str(), "%llu %16[0-9A-F]", &below, sum) == 2) {
        mail.Below = static_cast<size_t>(below);
        mail.BelowSum = std::strtoull(sum, nullptr, 16);
      }
    }
    return true;
  });
  mail.Mail.Recorded = !mail.Record.empty();
}

// Where list.Text's lines name what. False when the settle stopped meanwhile.
bool ParseCallList(TCallList& list, TTurns& turns) {
  const std::string_view text = list.Text;
  std::vector<std::pair<TSpan, tarn::TWrittenFile>> written;  // in the order of the lines
  TDeletedMail mail;
  tarn::ForEachLineWhole(text, [&](std::string_view line) {
    if (turns.Stop()) return false;
    std::string_view v;
    if (line == kQuitLine) {
      list.Quit = true;
    } else if (Value(line, kFileLine, v)) {
      list.Files.push_back(list.SpanOf(v));
    } else if (Value(line, kDeleLine, v)) {
      list.Final.push_back(list.SpanOf(v));
    } else if (Value(line, kWrittenLine, v)) {
      std::string_view name;
      tarn::TWrittenFile file;
      if (ParseWritten(v, name, file)) written.emplace_back(list.SpanOf(name), file);
    } else if (Value(line, kMailLine, v) && ParseMail(v, mail)) {
      const uint32_t begin = list.SpanOf(line).At;
      if (!list.Mails.empty()) list.Mails.back().End = begin;
      list.Mails.push_back({begin, static_cast<uint32_t>(text.size())});
      if (!mail.LogName.empty()) list.Final.push_back(list.SpanOf(mail.LogName));
    }
    return true;
  });
  if (turns.HasStopped()) return false;
  const auto byName = [&](TSpan a, TSpan b) { return list.Of(a) < list.Of(b); };
  std::sort(list.Final.begin(), list.Final.end(), byName);
  list.Final.erase(std::unique(list.Final.begin(), list.Final.end(),
                               [&](TSpan a, TSpan b) { return list.Of(a) == list.Of(b); }),
                   list.Final.end());
  // A later line of a name stands for it.
  std::stable_sort(written.begin(), written.end(),
                   [&](const auto& a, const auto& b) { return byName(a.first, b.first); });
  for (size_t i = 0; i < written.size(); ++i)
    if (i + 1 == written.size() || list.Of(written[i].first) != list.Of(written[i + 1].first))
      list.Written.push_back(written[i]);
  return true;
}

// The list or HOST\ERRCnn.DEL at path: Ok with list filled, else as ReadFileBytes (with the bound
// kCallFilesListMaxBytes), and list empty. Empty too when the settle stopped (turns says so).
tarn::ReadStatus ReadCallList(const std::string& path, TCallList& list, TTurns& turns) {
  list = TCallList{};
  size_t size = 0;
  const tarn::ReadStatus read = tarn::ReadFilePieces(
      path, kCallFilesListMaxBytes,
      [&](std::string_view piece) {
        if (turns.StopNow()) return false;
        if (list.Text.empty()) list.Text.reserve(std::min(size, kCallFilesListMaxBytes));
        const size_t at = list.Text.size();
        list.Text.append(piece);
        std::replace(list.Text.begin() + static_cast<long>(at), list.Text.end(), '\0', ' ');
        return true;
      },
      &size);
  if (read != tarn::ReadStatus::Ok || turns.HasStopped() || !ParseCallList(list, turns)) list = TCallList{};
  return read;
}

const tarn::TWrittenFile* WrittenOf(const TCallList& list, std::string_view name) {
  const auto it = std::lower_bound(list.Written.begin(), list.Written.end(), name,
                                   [&](const auto& w, std::string_view n) { return list.Of(w.first) < n; });
  return it != list.Written.end() && list.Of(it->first) == name ? &it->second : nullptr;
}

bool IsFinal(const TCallList& list, std::string_view name) {
  return std::binary_search(list.Final.begin(), list.Final.end(), name, [&](const auto& a, const auto& b) {
    if constexpr (std::is_same_v<std::decay_t<decltype(a)>, TSpan>) return list.Of(a) < b;
    else return a < list.Of(b);
  });
}

// The lines of HOST\ERRCnn.DEL for a mail, with the identity of its log (written; none: left out):
// MailLine's and HeaderLine's, whose texts, read from lines, hold no line break nor the date a tab.
bool PutMail(const tarn::TPutBytes& put, const TDeletedMail& m, const tarn::TWrittenFile* written) {
  std::string lines = std::string(kMailLine) + std::to_string(m.Mail.Number) + (m.Mail.ByUidl ? " U " : " P ") +
                      (m.LogName.empty() ? std::string("-") : std::string(m.LogName)) + " ";
  if (!put(lines) || !put(m.Mail.Identifier) || !put("\r\n")) return false;
  if (m.Mail.HasHeader() &&
      (!put(kHeaderLine) || !put(m.Mail.Date) || !put("\t") || !put(m.Mail.PseudoUidl) || !put("\r\n")))
    return false;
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

// The program folder's log folders as the listed names lead to them: the real place of LOG looked up
// once, and each log folder's once, for a list that names thousands of files.
class TLogFolders {
 public:
  explicit TLogFolders(const TAppPaths& paths) : Paths(paths) {}

  // The full path of a listed name whose folder is a log folder of the program folder's LOG itself,
  // no link to a folder elsewhere; "" when not.
  std::string PathOf(std::string_view name) {
    if (!IsListedLogName(name)) return {};
    if (!LogLookedUp) {
      LogLookedUp = true;
      Log = RealPath(Paths.At("LOG"));
    }
    const std::string_view folder = ListedFolderName(name);
    auto it = Folders.find(folder);
    if (it == Folders.end()) {
      const std::string real = RealPath(Paths.At(std::string(kLogFolder) + std::string(folder)));
      it = Folders.emplace(std::string(folder), !Log.empty() && real == Log + "/" + std::string(folder)).first;
    }
    return it->second ? Paths.At(name) : std::string();
  }

 private:
  static std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    const std::string result = real ? real : "";
    std::free(real);
    return result;
  }

  const TAppPaths& Paths;
  bool LogLookedUp = false;
  std::string Log;
  std::map<std::string, bool, std::less<>> Folders;
};

// Deletes the file a list names when it is an individual log directly in a log folder of the
// program folder's LOG (TLogFolders), and the very file the call wrote (written, its identity
// before it took the name): a regular file (a link is never followed) with that inode, size and
// stamp. A file another program wrote at the name later (the name was free again: the call was
// killed before its file took it, or the file went) stays. The file's write may have been cut short
// before its temporary file took the name (the name is listed before the file is written): that
// temporary file, a copy of the mail nothing else would ever remove, goes with it.
void RemoveListedLog(TLogFolders& folders, std::string_view name, const tarn::TWrittenFile* written) {
  const std::string path = folders.PathOf(name);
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

// The deletions of a killed call whose QUIT may or may not have gone out join those the account's
// next session settles (HOST\ERRCnn.DEL, written whole before the list goes): the file's lines as
// they stand, then the call's mails that it does not name yet (a start killed after this write and
// before the list went hands the same mails on again). The file is walked twice, line by line, and
// never held: a file at its bound costs no more than the call's list. False when they could not be
// written, or the settle stopped: the list then stays for the next start.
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
  const tarn::ReadStatus read = ForEachFileLine(path, [&](std::string_view line) {
    std::string_view v;
    if (turns.Stop()) return false;
    if (!Value(line, kMailLine, v) || !ParseMail(v, before)) return true;
    const TMailKey key = KeyOf(before);
    const uint64_t h = HashOf(key);
    const size_t first = static_cast<size_t>(
        std::lower_bound(keys.begin(), keys.end(), std::make_pair(h, uint32_t{0})) - keys.begin());
    if (first == keys.size() || keys[first].first != h || allNamed[first]) return true;
    bool all = true;
    for (size_t k = first; k < keys.size() && keys[k].first == h; ++k) {
      if (named[keys[k].second]) continue;
      ReadMail(list, list.Mails[keys[k].second], mail);
      if (KeyOf(mail) == key) named[keys[k].second] = 1;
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
      if (!PutMail(put, mail, mail.LogName.empty() ? nullptr : WrittenOf(list, mail.LogName))) return false;
    }
    return true;
  });
  return written || (tooLarge && !turns.HasStopped());
}

// The files a killed call's list names, settled as the run would have settled them (quitMarked: the
// crash record says QUIT went out; seenInPlace: its LOG02 mark shows the call's seen-mail list in
// place). Then the list goes; an unreadable one names nothing. False when the list stays for the
// next start, with the crash record's mark.
bool SettleCallFiles(const TAppPaths& paths, int accountIndex, const TCallList& list, tarn::ReadStatus read,
                     bool quitMarked, bool seenInPlace, size_t below, TTurns& turns, TLogFolders& folders) {
  if (read == tarn::ReadStatus::Missing) return true;
  if (read == tarn::ReadStatus::Ok && !seenInPlace) {
    const bool quitOut = quitMarked || list.Quit;
    // QUIT may or may not have reached the server: the account's next session tells by the mails.
    if (quitOut && !KeepUnsettledDeletions(paths, accountIndex, list, below, turns)) return false;
    for (const TSpan file : list.Files) {
      if (turns.Stop()) return false;
      const std::string_view name = list.Of(file);
      if (!quitOut || !IsFinal(list, name)) RemoveListedLog(folders, name, WrittenOf(list, name));
    }
  }
  tarn::RemoveFile(CallFilesListPath(paths, accountIndex));
  return true;
}

}  // namespace

void SettleUnfinishedCallEnds(const TAppPaths& paths, TSettlePace pace) {
  TTurns turns(pace);
  TLogFolders folders(paths);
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
    TCallList list;
    const tarn::ReadStatus listRead = ReadCallList(CallFilesListPath(paths, i), list, turns);
    // Stopped before anything changed: every mark and list stays for the next start.
    if (turns.HasStopped()) return;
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
    if (!SettleCallFiles(paths, i, list, listRead, quitOut, seenInPlace, below, turns, folders)) {
      if (turns.HasStopped()) return;
      continue;
    }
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
  // The call's own deletions: handed on whole, also while the program is asked to end.
  TTurns turns(TSettlePace::Yielding);
  TCallList list;
  if (ReadCallList(ListPath, list, turns) != tarn::ReadStatus::Ok) return;
  KeepUnsettledDeletions(Paths, AccountIndex, list, below, turns);
}

bool SettleUnfinishedCallEndsAtStart(const TAppPaths& paths) {
  tarn::presence::CheckLock lock;
  if (!lock.TryAcquire()) return false;
  SettleUnfinishedCallEnds(paths, TSettlePace::Whole);
  return true;
}

// ---- The account's next session ----

namespace {

// The line of log where a handed-on mail's record is looked for up to: above the lines that were
// below the handing call's records while those stand unchanged (a record taken back or removed
// there since: the whole log). sums: the sums of the log's last lines, by their number, as worked
// out so far (the mails of one call share theirs).
size_t RecordSearchEnd(const std::vector<std::string>& log, const TDeletedMail& mail, std::map<size_t, uint64_t>& sums) {
  if (mail.Below == 0 || mail.Below > log.size()) return log.size();
  const auto sum = sums.try_emplace(mail.Below, 0);
  if (sum.second) sum.first->second = SumOfBottom(log, mail.Below);
  return log.size() - (sum.first->second == mail.BelowSum ? mail.Below : 0);
}

// The mails of kept known by their UIDL whose record stands twice in log above RecordSearchEnd (two
// places that do not overlap): a later call deleted the mail again and recorded it, without having
// taken the handed-on deletion back (a version that knows no HOST\ERRCnn.DEL, which the user went
// back to meanwhile). A mail is deleted once: the handed-on deletion never happened. One pass over
// the log: the places where a record may begin are found by a hash of its first line, or of its
// first two, then compared line by line.
std::vector<uint8_t> RecordedAgain(const std::vector<std::string>& log, const TCallList& kept, TTurns& turns) {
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
        ends[i] = RecordSearchEnd(log, mail, sums);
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
                                const std::function<TMailOnServer(const TUnsettledMail&)>& onServer) {
  TTurns turns(TSettlePace::UntilEndRequest);
  const std::string path = UnsettledDeletionsPath(paths, accountIndex);
  TCallList kept;
  // An unreadable file names nothing, and stays.
  if (ReadCallList(path, kept, turns) != tarn::ReadStatus::Ok || turns.HasStopped()) return 0;
  std::vector<TMailOnServer> outcome(kept.Mails.size(), TMailOnServer::Unknown);
  // The mails still on the server with a record to take out, by the lines below their records.
  std::vector<std::pair<size_t, uint32_t>> there;
  size_t stay = 0;  // entries the file keeps
  const auto takenBack = [](TMailOnServer on) {
    return on == TMailOnServer::There || on == TMailOnServer::ThereUntilCallEnd;
  };
  const std::vector<uint8_t> recordedAgain = RecordedAgain(log01, kept, turns);
  if (turns.HasStopped()) return 0;
  TDeletedMail mail;
  for (uint32_t i = 0; i < kept.Mails.size(); ++i) {
    if (turns.Stop()) return 0;
    ReadMail(kept, kept.Mails[i], mail);
    // Deleted again: as a mail still there, one record and its log go.
    outcome[i] = recordedAgain[i] ? TMailOnServer::There : onServer(mail.Mail);
    if (takenBack(outcome[i]) && !mail.Record.empty()) there.emplace_back(mail.Below, i);
    if (outcome[i] == TMailOnServer::Unknown || outcome[i] == TMailOnServer::ThereUntilCallEnd) ++stay;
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
             std::count(outcome.begin(), outcome.end(), TMailOnServer::ThereUntilCallEnd) != 0) {
    tarn::WriteFileAtomicPieces(path, [&](const tarn::TPutBytes& put) {
      for (uint32_t i = 0; i < kept.Mails.size(); ++i) {
        if (outcome[i] != TMailOnServer::Unknown && outcome[i] != TMailOnServer::ThereUntilCallEnd) continue;
        if (turns.Stop()) return false;
        ReadMail(kept, kept.Mails[i], mail);
        if (outcome[i] == TMailOnServer::ThereUntilCallEnd) {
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
