/*
 * Parses the texts a killed call leaves beside its account's crash record: the mark line after the
 * crash record's trace lines, the call's list of files and the deletions list, and it removes
 * listed logs. ReadListFile reads a file in pieces into one Text with NULs turned to blanks, then
 * ParseLines records only offsets: mail spans, WRITTEN identities, FILE names and the sorted Final
 * names. ReadMail decodes one mail's lines from those spans on demand, and ReadListedMails groups
 * entries without a CALL line into runs. TTurns is asked per line and per piece, and a stopped
 * read leaves the result empty. TLogFolders caches realpath lookups so RemoveListedLog only
 * touches files whose folder really lies in LOG.
 */
#include "check/calllists.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <unordered_set>

#include "check/indivlog.h"
#include "check/mailtrace.h"
#include "check/recordtakeout.h"
#include "platform/clock.h"
#include "platform/lines.h"
#include "pop3/pop3engine.h"

namespace callfiles {

namespace {

// The sum of the lines [first, end) of log, each with its CR LF.
uint64_t SumOfLines(const std::vector<std::string>& log, size_t first, size_t end) {
  // Each line is summed together with a CR LF, so the sum matches the lines' bytes as they stand
  // in a CR LF file.
  uint64_t h = kLinesSumStart;
  for (size_t i = first; i < end; ++i) h = AddToLinesSum(AddToLinesSum(h, log[i]), "\r\n");
  return h;
}

// ListedFolderName takes this many characters after "LOG\", and IsListedLogName expects the '\'
// right after them.
constexpr size_t kFolderChars = 6;

// The log folder's name in a listed name.
std::string_view ListedFolderName(std::string_view name) { return name.substr(kLogFolder.size(), kFolderChars); }

}  // namespace

std::string HostFilePath(const TAppPaths& paths, const char* format, int accountIndex) {
  char name[32];
  // The account number is one-based in the name: accountIndex 0 fills the format with 1.
  std::snprintf(name, sizeof name, format, accountIndex + 1);
  return paths.At(name);
}

uint64_t SumOfTop(const std::vector<std::string>& log, size_t lines) { return SumOfLines(log, 0, std::min(lines, log.size())); }
uint64_t SumOfBottom(const std::vector<std::string>& log, size_t lines) {
  return SumOfLines(log, log.size() - std::min(lines, log.size()), log.size());
}

std::string TopText(size_t lines, size_t total, uint64_t sum) {
  char buf[64];
  // For example "3 10 " then the sum as 16 uppercase hex digits, zero-padded, which ParseTop reads
  // back.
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
  // The trailing %c makes the count 4 when anything follows the sum, including a 17th hex digit
  // past the width of 16; the size check rejects a sum of fewer than 16 digits.
  if (std::sscanf(s.c_str(), "%llu %llu %16[0-9A-F]%c", &lines, &total, sum, &rest) != 3 ||
      std::string_view(sum).size() != 16)
    return false;
  top.Lines = static_cast<size_t>(lines);
  top.Total = static_cast<size_t>(total);
  top.Sum = std::strtoull(sum, nullptr, 16);
  // A top must name at least one line and no more lines than the log holds.
  return top.Lines >= 1 && top.Lines <= top.Total;
}

bool HoldsTop(const std::vector<std::string>& log, const TLogTop& top) {
  // The total must match exactly; only then are the first Lines lines compared by their sum.
  return log.size() == top.Total && SumOfTop(log, top.Lines) == top.Sum;
}


TCallMark ReadCallMark(const std::vector<std::string>& lines) {
  TCallMark mark;
  // With no line past the trace lines, every flag stays false.
  if (lines.size() <= kTraceLineCount) return mark;
  // The first line after the ten is the mark; what follows is left from older writes.
  const std::string_view line = lines[kTraceLineCount];
  TLogTop top;
  // "NG" counts only with a readable top; an unreadable one matches neither later prefix, so the
  // mark stays empty.
  if (line.substr(0, kQuitPending.size()) == kQuitPending && ParseTop(line.substr(kQuitPending.size()), top)) {
    mark.QuitPending = true;
  } else if (line.substr(0, kQuitGoingOut.size()) == kQuitGoingOut) {
    // "OK" counts even without a top, which is why TopKnown is set from the parse here alone.
    mark.QuitOut = true;
    mark.TopKnown = ParseTop(line.substr(kQuitGoingOut.size()), top);
  } else if (line.substr(0, kNewMailRecords.size()) == kNewMailRecords &&
             ParseTop(line.substr(kNewMailRecords.size()), top)) {
    mark.NewMailRecords = true;
  }
  // The other two marks were only accepted with a parsed top.
  mark.TopKnown = mark.TopKnown || mark.QuitPending || mark.NewMailRecords;
  if (mark.TopKnown) mark.Top = top;
  return mark;
}

bool IsListedLogName(std::string_view name) {
  // file is the offset of the log's own name; the size check keeps that name non-empty.
  const size_t file = kLogFolder.size() + kFolderChars + 1;
  return name.size() > file && name.substr(0, kLogFolder.size()) == kLogFolder &&
         IsIndividualLogFolderName(ListedFolderName(name)) && name[file - 1] == '\\' &&
         IsIndividualLogFileName(name.substr(file));
}

std::string WrittenText(const tarn::TWrittenFile& file) {
  // Decimal inode, size and stamp separated by blanks, the form ParseWritten reads.
  return std::to_string(file.Inode) + " " + std::to_string(file.Size) + " " + std::to_string(file.MtimeNs);
}


bool TTurns::StopNow() {
  // Once stopped it stays stopped; with pace Whole it neither yields nor stops.
  if (Stopped || !Yields) return Stopped;
  tarn::Yield();
  // Stopping also needs UntilEndRequest, so a Yielding settle only yields.
  Stopped = MayStop && Pop3EndRequested();
  return Stopped;
}

tarn::ReadStatus ForEachFileLine(const std::string& path, const std::function<bool(std::string_view)>& line) {
  tarn::TLineSplitter lines;
  std::string piece;
  const tarn::ReadStatus read = tarn::ReadFilePieces(path, kCallFilesListMaxBytes, [&](std::string_view bytes) {
    piece.assign(bytes);
    // NULs are replaced in a copy of each piece, since the bytes handed over are read-only views.
    std::replace(piece.begin(), piece.end(), '\0', ' ');
    return lines.Feed(piece, line);
  });
  // The splitter holds a line cut across pieces; End hands on a last line that has no line break.
  if (read == tarn::ReadStatus::Ok) lines.End(line);
  return read;
}

bool Value(std::string_view line, std::string_view key, std::string_view& value) {
  // A line shorter than key yields a shorter prefix and so never matches.
  if (line.substr(0, key.size()) != key) return false;
  value = line.substr(key.size());
  return true;
}

namespace {

bool ParseWritten(std::string_view text, std::string_view& name, tarn::TWrittenFile& file) {
  char buf[64] = {};
  char rest = 0;
  int nameAt = 0, nameEnd = 0;
  const std::string s(text);
  // The %n positions place the name within text, which the copy s mirrors offset for offset, so
  // name views text and not the local buffer; the trailing %c makes 5 when anything follows the
  // stamp.
  if (std::sscanf(s.c_str(), "%n%63s%n %llu %llu %llu%c", &nameAt, buf, &nameEnd, &file.Inode, &file.Size,
                  &file.MtimeNs, &rest) != 4)
    return false;
  name = text.substr(static_cast<size_t>(nameAt), static_cast<size_t>(nameEnd - nameAt));
  return true;
}

}  // namespace

// As sscanf(text, "%ld %c %63s %n") reads it, but without a copy of a line that may be as long as the
// file.
bool ParseMail(std::string_view text, TDeletedMail& mail) {
  // The same blanks as isspace in the C locale: space, tab, newline, vertical tab, form feed and
  // carriage return.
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
  // A sign without digits, such as "-x", is no number.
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
  // The identifier is whatever follows the name and its blanks, blanks inside included, and must
  // not be empty.
  if ((how != 'U' && how != 'P') || i >= text.size()) return false;
  if (!negative) mail.Mail.Number = static_cast<long>(magnitude);
  else if (magnitude > static_cast<unsigned long long>(LONG_MAX)) mail.Mail.Number = LONG_MIN;
  else mail.Mail.Number = -static_cast<long>(magnitude);
  mail.Mail.ByUidl = how == 'U';
  // "-" marks a mail without log.
  mail.LogName = name == "-" ? std::string_view() : name;
  mail.Mail.Identifier = text.substr(i);
  return true;
}

namespace {

void ParseHeader(std::string_view text, TUnsettledMail& mail) {
  const size_t tab = text.find('\t');
  // Without a tab, or with nothing after it, the mail keeps the empty identity ReadMail set.
  if (tab == std::string_view::npos || tab + 1 == text.size()) return;
  mail.Date = text.substr(0, tab);
  mail.PseudoUidl = text.substr(tab + 1);
}

}  // namespace

}  // namespace callfiles

uint64_t UidlIdentityHash(std::string_view uidl) {
  const uint64_t h = AddToLinesSum(kLinesSumStart, uidl);
  // Hashes 0 and 1 are the markers kUnknown and kNone, so they are moved up by 2: a hash of 1
  // becomes 3.
  return h <= TBeside::kNone ? h + 2 : h;
}

uint64_t HeaderIdentityHash(std::string_view date, std::string_view pseudoUidl) {
  // Date, tab and pseudo-UIDL are summed as the one string "date\tpseudo".
  const uint64_t h = AddToLinesSum(AddToLinesSum(AddToLinesSum(kLinesSumStart, date), "\t"), pseudoUidl);
  return h <= TBeside::kNone ? h + 2 : h;
}

namespace callfiles {

bool ParseBeside(std::string_view text, TBeside& beside) {
  uint64_t values[4] = {};
  size_t i = 0;
  for (uint64_t& value : values) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t at = i;
    while (i < text.size() && text[i] != ' ') ++i;
    const std::string_view token = text.substr(at, i - at);
    if (token == "-") value = TBeside::kUnknown;
    else if (token == "0") value = TBeside::kNone;
    else if (token.size() != 16) return false;
    else {
      for (const char c : token) {
        // Only uppercase hex digits are accepted, as BesideText writes them.
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        value = value << 4 | static_cast<uint64_t>(d);
      }
      // Sixteen digits spelling 0 or 1 would alias the markers, so they are rejected.
      if (value <= TBeside::kNone) return false;
    }
  }
  uint8_t kept = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // A fifth token's presence alone sets Nearest; a line of four values reads as Nearest false with
  // nothing kept.
  const bool nearest = i < text.size();
  for (; i < text.size() && text[i] != ' '; ++i) {
    if (text[i] == 'U') kept |= TBeside::kKeptUidl;
    else if (text[i] == 'H') kept |= TBeside::kKeptHeader;
    else if (text[i] != '-') return false;
  }
  // beside is assigned only here, so a rejected line leaves the caller's value untouched.
  beside = {values[0], values[1], values[2], values[3], kept, nearest};
  return true;
}

std::string BesideText(const TBeside& beside) {
  std::string text;
  for (const uint64_t value : {beside.DownUidl, beside.DownHeader, beside.UpUidl, beside.UpHeader}) {
    if (!text.empty()) text += ' ';
    if (value == TBeside::kUnknown) {
      text += '-';
    } else if (value == TBeside::kNone) {
      text += '0';
    } else {
      char hex[24];
      std::snprintf(hex, sizeof hex, "%016" PRIX64, value);
      text += hex;
    }
  }
  // Without Nearest the kept token is left out, which ParseBeside reads back as Nearest false.
  if (!beside.Nearest) return text;
  text += ' ';
  if (beside.Kept & TBeside::kKeptUidl) text += 'U';
  if (beside.Kept & TBeside::kKeptHeader) text += 'H';
  // "-" keeps the fifth token non-empty so that Nearest survives a round trip when nothing was
  // kept.
  if (beside.Kept == 0) text += '-';
  return text;
}

unsigned long ParseCall(std::string_view text) {
  unsigned long call = 0;
  for (const char c : text) {
    // The bound stops the loop before call * 10 + 9 could pass ULONG_MAX; any non-digit, like
    // empty text, yields 0, which means no call.
    if (c < '0' || c > '9' || call > (ULONG_MAX - 9) / 10) return 0;
    call = call * 10 + static_cast<unsigned long>(c - '0');
  }
  return call;
}

void ReadMail(const TListedMails& list, TMailLines at, TDeletedMail& mail) {
  // mail is reused across mails, so every field not set by the MAIL line is reset first.
  mail.Mail.Date = mail.Mail.PseudoUidl = {};
  mail.Record.clear();
  mail.Below = 0;
  mail.BelowSum = 0;
  mail.Mail.Call = 0;
  mail.Mail.Run = static_cast<unsigned long>(
      std::upper_bound(list.RunStarts.begin(), list.RunStarts.end(), at.Begin) - list.RunStarts.begin());
  mail.Mail.Beside = {};
  mail.Mail.BesideLine = false;
  bool first = true;
  tarn::ForEachLineWhole(std::string_view(list.Text).substr(at.Begin, at.End - at.Begin), [&](std::string_view line) {
    std::string_view v;
    if (first) {
      first = false;
      Value(line, kMailLine, v);
      // A span only begins at a MAIL line that ParseLines already parsed, so this parse sets
      // number, identifier and log.
      ParseMail(v, mail);
    } else if (Value(line, kHeaderLine, v)) {
      ParseHeader(v, mail.Mail);
    } else if (Value(line, kRecordLine, v)) {
      mail.Record.push_back(v);
    } else if (Value(line, kCallLine, v)) {
      mail.Mail.Call = ParseCall(v);
    } else if (Value(line, kBesideLine, v)) {
      if (ParseBeside(v, mail.Mail.Beside)) mail.Mail.BesideLine = true;
    } else if (Value(line, kBelowLine, v)) {
      unsigned long long below = 0;
      char sum[17] = {};
      // A BELOW value that does not read as a count and hex sum leaves Below and BelowSum at 0,
      // not known.
      if (std::sscanf(std::string(v).c_str(), "%llu %16[0-9A-F]", &below, sum) == 2) {
        mail.Below = static_cast<size_t>(below);
        mail.BelowSum = std::strtoull(sum, nullptr, 16);
      }
    }
    return true;
  });
  mail.Mail.Recorded = !mail.Record.empty();
  // An entry with a CALL line belongs to no run.
  if (mail.Mail.Call != 0) mail.Mail.Run = 0;
}

namespace {

// Where mails.Text's lines name what, and with list (the same object, a list of a call's files) its
// files and QUIT line too. False when the settle stopped meanwhile.
bool ParseLines(TListedMails& mails, TCallList* list, TTurns& turns) {
  const std::string_view text = mails.Text;
  std::vector<std::pair<TSpan, tarn::TWrittenFile>> written;  // in the order of the lines
  TDeletedMail mail;
  tarn::ForEachLineWhole(text, [&](std::string_view line) {
    // Every line is a step of TTurns, so a long file yields and may stop here.
    if (turns.Stop()) return false;
    std::string_view v;
    if (line == kQuitLine) {
      if (list) list->Quit = true;
    } else if (Value(line, kFileLine, v)) {
      if (list) list->Files.push_back(mails.SpanOf(v));
    } else if (Value(line, kDeleLine, v)) {
      if (list) list->Final.push_back(mails.SpanOf(v));
    } else if (Value(line, kWrittenLine, v)) {
      std::string_view name;
      tarn::TWrittenFile file;
      if (ParseWritten(v, name, file)) written.emplace_back(mails.SpanOf(name), file);
    } else if (Value(line, kMailLine, v) && ParseMail(v, mail)) {
      const uint32_t begin = mails.SpanOf(line).At;
      // A MAIL line that parses ends the previous mail and opens one reaching to the text's end
      // until the next; a MAIL line that does not parse stays inside the previous mail.
      if (!mails.Mails.empty()) mails.Mails.back().End = begin;
      mails.Mails.push_back({begin, static_cast<uint32_t>(text.size())});
      if (list && !mail.LogName.empty()) list->Final.push_back(mails.SpanOf(mail.LogName));
    }
    return true;
  });
  if (turns.HasStopped()) return false;
  const auto byName = [&](TSpan a, TSpan b) { return mails.Of(a) < mails.Of(b); };
  if (list) {
    // Final is sorted by its text and duplicates dropped so that IsFinal can binary-search it.
    std::sort(list->Final.begin(), list->Final.end(), byName);
    list->Final.erase(std::unique(list->Final.begin(), list->Final.end(),
                                  [&](TSpan a, TSpan b) { return mails.Of(a) == mails.Of(b); }),
                      list->Final.end());
  }
  // A later line of a name stands for it.
  std::stable_sort(written.begin(), written.end(),
                   [&](const auto& a, const auto& b) { return byName(a.first, b.first); });
  // After the stable sort the last entry of each name is the file's latest line; Written ends up
  // sorted by name for WrittenOf.
  for (size_t i = 0; i < written.size(); ++i)
    if (i + 1 == written.size() || mails.Of(written[i].first) != mails.Of(written[i + 1].first))
      mails.Written.push_back(written[i]);
  return true;
}

// The file at path into mails (and list, the same object, as ParseLines), as ReadCallList.
template <typename TRead>
tarn::ReadStatus ReadListFile(const std::string& path, TRead& read, TCallList* list, TTurns& turns) {
  // The target is cleared first so that no earlier read's text or spans remain.
  read = TRead{};
  size_t size = 0;
  const tarn::ReadStatus status = tarn::ReadFilePieces(
      path, kCallFilesListMaxBytes,
      [&](std::string_view piece) {
        if (turns.StopNow()) return false;
        // Text is reserved once, before the first append, from the size ReadFilePieces reports,
        // capped at the bound.
        if (read.Text.empty()) read.Text.reserve(std::min(size, kCallFilesListMaxBytes));
        const size_t at = read.Text.size();
        read.Text.append(piece);
        // Only the newly appended bytes are scanned for NULs.
        std::replace(read.Text.begin() + static_cast<long>(at), read.Text.end(), '\0', ' ');
        return true;
      },
      &size);
  // A failed read, a stop or a stopped parse leaves the target empty; a stop still returns the
  // read's own status.
  if (status != tarn::ReadStatus::Ok || turns.HasStopped() || !ParseLines(read, list, turns)) read = TRead{};
  return status;
}

}  // namespace

tarn::ReadStatus ReadCallList(const std::string& path, TCallList& list, TTurns& turns) {
  return ReadListFile(path, list, &list, turns);
}

tarn::ReadStatus ReadListedMails(const std::string& path, TListedMails& mails, TTurns& turns, bool newestFirst) {
  const tarn::ReadStatus status = ReadListFile(path, mails, nullptr, turns);
  // The entries of an earlier version, which wrote no CALL line, by their runs: a killed call wrote
  // its mails in the order of its deletions, the oldest first, so that their message numbers rise
  // (fall where the server numbers the newest mail 1), each UIDL once; a number that does not go on
  // that way, or a UIDL that comes again, is another call's. The direction is the account's, not a
  // run's first step: a call of one entry and the next call's lower number are two calls.
  TDeletedMail mail;
  bool open = false;
  long last = 0;
  std::unordered_set<std::string_view> uidls;
  // Newest first, numbers 7, 5, 4 make one run; a following 6 or a repeated UIDL starts another.
  // Entries with a CALL line are skipped and leave last and uidls untouched.
  for (const TMailLines& at : mails.Mails) {
    ReadMail(mails, at, mail);
    if (mail.Mail.Call != 0) continue;
    const bool onward = newestFirst ? mail.Mail.Number < last : mail.Mail.Number > last;
    // The first entry without CALL line always opens a run, whatever last holds.
    const bool starts = !open || !onward || (mail.Mail.ByUidl && uidls.count(mail.Mail.Identifier) != 0);
    if (starts) {
      open = true;
      mails.RunStarts.push_back(at.Begin);
      uidls.clear();
    }
    // The set holds views into Text, which stays unchanged while the loop runs.
    if (mail.Mail.ByUidl) uidls.insert(mail.Mail.Identifier);
    last = mail.Mail.Number;
  }
  return status;
}

const tarn::TWrittenFile* WrittenOf(const TListedMails& list, std::string_view name) {
  const auto it = std::lower_bound(list.Written.begin(), list.Written.end(), name,
                                   [&](const auto& w, std::string_view n) { return list.Of(w.first) < n; });
  return it != list.Written.end() && list.Of(it->first) == name ? &it->second : nullptr;
}

bool IsFinal(const TCallList& list, std::string_view name) {
  return std::binary_search(list.Final.begin(), list.Final.end(), name, [&](const auto& a, const auto& b) {
    // binary_search calls the comparator with the name on either side, so the span's type decides
    // which side is looked up in Text.
    if constexpr (std::is_same_v<std::decay_t<decltype(a)>, TSpan>) return list.Of(a) < b;
    else return a < list.Of(b);
  });
}

namespace {

std::string RealPath(const std::string& path) {
  // With a null buffer realpath allocates the result, which is freed below; a path that cannot be
  // resolved gives "".
  char* real = ::realpath(path.c_str(), nullptr);
  const std::string result = real ? real : "";
  std::free(real);
  return result;
}

}  // namespace

std::string TLogFolders::PathOf(std::string_view name) {
  if (!IsListedLogName(name)) return {};
  // LOG is resolved once; if it cannot be, Log stays empty and every folder is refused.
  if (!LogLookedUp) {
    LogLookedUp = true;
    Log = RealPath(Paths.At("LOG"));
  }
  const std::string_view folder = ListedFolderName(name);
  auto it = Folders.find(folder);
  if (it == Folders.end()) {
    const std::string real = RealPath(Paths.At(std::string(kLogFolder) + std::string(folder)));
    // A folder counts only when its real path is exactly LOG's real path plus its name, so a
    // folder that is a link to somewhere else is refused; the answer is cached per folder.
    it = Folders.emplace(std::string(folder), !Log.empty() && real == Log + "/" + std::string(folder)).first;
  }
  return it->second ? Paths.At(name) : std::string();
}

void RemoveListedLog(TLogFolders& folders, std::string_view name, const tarn::TWrittenFile* written) {
  const std::string path = folders.PathOf(name);
  if (path.empty()) return;
  tarn::TWrittenFile there;
  // The file goes only when its current inode, size and stamp equal the recorded ones; without a
  // record only the temporary file is considered.
  if (written && tarn::WrittenFileAt(path, there) && there == *written) tarn::RemoveFile(path);
  const std::string temporary = path + tarn::kTemporarySuffix;
  struct stat st;
  // lstat does not follow a link, and only a regular temporary file is removed, whether or not the
  // file itself was.
  if (::lstat(temporary.c_str(), &st) == 0 && S_ISREG(st.st_mode)) tarn::RemoveFile(temporary);
}

}  // namespace callfiles
