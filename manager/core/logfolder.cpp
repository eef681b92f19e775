/*
 * Builds the log-folder views of the management screen from the individual log files on disk.
 * LoadLogFolder picks the folders through FoldersToScan and filters each file name with
 * IsAcceptedLogName. It reads each log with ReadLogHeaderFields, which uses ReadInfoAndHeader and
 * TakeInfoValues, turns it into a row with LogRow, then sorts the rows by file time and numbers
 * them. ShownLogText works apart from the list on the lines of one selected log: it moves the
 * log's info block into the pane's labels and splits the mail after it for display.
 */
#include "manager/core/logfolder.h"

#include <algorithm>
#include <cstdio>

#include "check/indivlog.h"
#include "check/logtext.h"
#include "manager/core/viewlist.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "pop3/headerutil.h"
#include "pop3/mailsplit.h"

namespace {

constexpr std::string_view kKeptPrefix = "@8";  // "@888888" and the rotated folders 888000 .. 888887

bool Contains(std::string_view text, std::string_view part) { return tarn::FindDbcs(text, part) != std::string_view::npos; }

// The info block's keys: where the key stands in the line (from 0) and where its value starts,
// after the key and " ： ".
struct TInfoKey {
  std::string_view Key;
  // Byte offsets within the line: a line matches when Key's bytes stand at At, and the value is
  // everything from ValueFrom on, or empty when the line ends before that point.
  size_t At, ValueFrom;
  // The field the value goes to, so one loop over kInfoKeys can fill any of the five fields.
  std::string TLogEntryFields::*Field;
};
// 理由 is matched at byte 4, behind a leading word, not at the line's start; every other key must
// open the line.
constexpr TInfoKey kInfoKeys[] = {
    {"アカウント", 0, 14, &TLogEntryFields::LogAccount}, {"サイズ", 0, 10, &TLogEntryFields::LogSize},
    {"理由", 4, 12, &TLogEntryFields::LogReason},       {"コメント", 0, 12, &TLogEntryFields::LogComment},
    {"背景色", 0, 10, &TLogEntryFields::LogBackground}};

// Every key is tried on every line, so a later line with the same key overwrites the earlier
// value. The account's value goes through AccountInAngleBrackets before it is stored.
void TakeInfoValues(const std::string& line, TLogEntryFields& out) {
  for (const TInfoKey& k : kInfoKeys) {
    // The length test comes first because std::string::compare throws when At lies past the line's
    // end, and a shorter line could not hold the whole key anyway.
    if (line.size() < k.At + k.Key.size() || line.compare(k.At, k.Key.size(), k.Key) != 0) continue;
    std::string value = line.size() > k.ValueFrom ? line.substr(k.ValueFrom) : "";
    out.*k.Field = k.Field == &TLogEntryFields::LogAccount ? AccountInAngleBrackets(std::move(value)) : std::move(value);
  }
}

// Reads lines up to the end of the mail header, or the head's bound; only a real line end (LF or
// CR LF) is taken off. Only a file is read: a fifo would hold an open for good, a device never end
// its line.
bool ReadInfoAndHeader(const std::string& path, TLogEntryFields& out) {
  tarn::TFileLines in(path, kIndividualLogHeadBytes);
  std::string line;
  if (!in.Next(line)) return false;
  // A first line holding 理由 means the file opens with an info block, so the mail header is the
  // second block and the read stops at the second empty line. Otherwise the file starts with the
  // header and the first empty line ends it.
  const int blocks = Contains(line, "理由") ? 2 : 1;
  out.LogAccount = "-";
  int blank = 0;
  do {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // With an info block (blocks 2), the info lines pass while blank is 0 and stay out of
    // LogHeaderText. The first empty line makes blank 1, the header lines after it are joined, and
    // the next empty line makes blank 2 and ends the read; the body is never read.
    if (line.empty() && ++blank == blocks) break;
    if (blank == blocks - 1 && !line.empty()) {
      if (!out.LogHeaderText.empty()) out.LogHeaderText += "\r\n";
      out.LogHeaderText += line;
    }
    // Info keys are looked for in the header lines too, not only in the info block.
    TakeInfoValues(line, out);
  } while (in.Next(line));
  return true;
}

std::string HeaderValue(const std::string& header, std::string_view name) {
  std::string value;
  GetHeaderValueStr(value, header, name);
  return value;
}

// ageNs is taken as nanoseconds since 1970 and cut down to whole seconds. It is shown in local
// time through the fourteen-digit form that FormatLogDate expects.
std::string RecordTimeText(long long ageNs) {
  const tarn::CivilTime t = tarn::LocalTime(ageNs / 1000000000LL);
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return FormatLogDate(digits);
}

TLogRow LogRow(const std::string& path, const std::string& dateSource, const TLogEntryFields& f) {
  TLogRow row;
  // Cell 1, the row number, stays empty here and is filled after the sort in LoadLogFolder. Cell
  // 12 shows the file's time from tarn::FileAge.
  row.Cells = {path, "", FormatLogDate(dateSource), f.LogSize, f.From, f.Subject, f.To, f.ReplyTo, f.ReturnPath,
               f.LogAccount, f.LogReason, f.LogComment, RecordTimeText(tarn::FileAge(path)), f.LogBackground};
  return row;
}

// The folder entries a view scans.
std::vector<std::string> FoldersToScan(const std::vector<std::string>& entries, int selected) {
  std::vector<std::string> scan;
  if (selected == kViewAllLogs) {
    // In the all-logs view the scan starts at kFirstFolderView and never reaches the last two
    // entries. The first entry beginning with "@8" ends the run.
    for (size_t i = kFirstFolderView; i + 2 < entries.size() && !entries[i].starts_with(kKeptPrefix); ++i)
      scan.push_back(entries[i]);
  } else if (selected >= 0 && static_cast<size_t>(selected) < entries.size()) {
    scan.push_back(entries[selected]);
  }
  return scan;
}

}  // namespace

bool IsAcceptedLogName(std::string_view name) {
  constexpr struct {
    std::string_view Low, High;
    bool IgnoreCase;
  } kBounds[] = {{"00000000.000", "31235959.999", false},
                 {"00000000.TXT", "31235959.TXT", true},
                 {"00000000000000.000", "99991231235959.999", true},
                 {"00000000000000.TXT", "99991231235959.TXT", true},
                 {"00000000000000000.eml", "99991231235959999.eml", true},
                 {"00000000000000TXT.eml", "99991231235959TXT.eml", true}};
  // Names are compared as text, not parsed, so a name passes when it sorts between a pair,
  // whatever its length. Only the first pair is compared case-sensitively; the rest go through
  // CompareText.
  for (const auto& b : kBounds) {
    const bool inside = b.IgnoreCase ? CompareText(name, b.Low) >= 0 && CompareText(name, b.High) <= 0
                                     : name >= b.Low && name <= b.High;
    if (inside) return true;
  }
  return false;
}

std::string FormatLogDate(std::string_view text) {
  // Example: "12345678901234" gives "1234/56/78 90:12:34", while "123456" gives "1234/56/ ::",
  // because each part is empty once it starts past the text's end.
  auto part = [&](size_t from, size_t n) { return from < text.size() ? std::string(text.substr(from, n)) : ""; };
  return part(0, 4) + "/" + part(4, 2) + "/" + part(6, 2) + " " + part(8, 2) + ":" + part(10, 2) + ":" + part(12, 2);
}

bool ReadLogHeaderFields(const std::string& path, const TViewerState& state, int64_t nowSeconds, TLogEntryFields& out) {
  out = TLogEntryFields{};
  const long long age = tarn::FileAge(path);
  if (age < 0) return false;
  if (!state.ForceReload && state.LogAgeDays > 0) {
    // Hours since the file's time. With LogAgeDays 3 the limit is 72 hours, so a file 80 hours old
    // is left out. LogAgeDays 0 or less, or ForceReload, turns this filter off.
    const double hours = static_cast<double>(nowSeconds - age / 1000000000LL) / 3600.0;
    if (state.LogAgeDays * 24.0 < hours) return false;
  }
  if (!ReadInfoAndHeader(path, out)) return false;
  // Header values are looked up only in the header text that ReadInfoAndHeader kept, never in the
  // info block or the body.
  out.ReturnPath = HeaderValue(out.LogHeaderText, "Return-Path:");
  out.From = HeaderValue(out.LogHeaderText, "From:");
  out.ReplyTo = HeaderValue(out.LogHeaderText, "Reply-To:");
  out.To = HeaderValue(out.LogHeaderText, "To:");
  out.Subject = HeaderValue(out.LogHeaderText, "Subject:");
  // An info block's サイズ value wins; the file's own size is used only when there is none.
  if (out.LogSize.empty()) out.LogSize = tarn::FileSizeText(tarn::FileSize(path));
  return true;
}

TLogFolderLabels LogFolderLabels(std::string_view entry) {
  if (entry == "@999999") return {"日付 ： 　　差出人 ： ", "件名 ： ", "削除理由", TLogFolderLabels::FormColour};
  if (entry.starts_with(kKeptPrefix))
    return {"新着理由 ： ", "コメント ： 　　アカウント ： ", "新着理由", TLogFolderLabels::Blue};
  return {"削除理由 ： ", "コメント ： 　　アカウント ： ", "削除理由", TLogFolderLabels::Red};
}

TLogFolderView LoadLogFolder(const TAppPaths& paths, const std::vector<std::string>& entries, int selected,
                             const TViewerState& state, int64_t nowSeconds,
                             const std::function<bool()>& stopRequested) {
  TLogFolderView out;
  for (const std::string& entry : FoldersToScan(entries, selected)) {
    const std::string name = ViewEntryName(entry);
    const std::string dir = LogFolderPath(paths, entry);
    for (const std::string& file : tarn::ListFiles(dir)) {
      // This test runs before each file, so the view holds at most DisplayLimit rows. Setting Cut
      // here also ends the outer loop.
      if (state.DisplayLimit > 0 && out.Rows.size() >= static_cast<size_t>(state.DisplayLimit)) {
        out.Cut = true;
        break;
      }
      // The stop callback is asked only once ten rows are listed, and only when one was given.
      if (out.Rows.size() >= 10 && stopRequested && stopRequested()) {
        out.Cut = true;
        break;
      }
      if (!IsAcceptedLogName(file)) continue;
      // An 18-character name ending in .eml passes IsAcceptedLogName but is passed over in the
      // all-logs view; the view of a single folder still lists it.
      if (selected == kViewAllLogs && file.size() == 18 && tarn::EqualsNoCase(file.substr(14), ".eml")) continue;
      const std::string path = dir + "/" + file;
      if (!tarn::FileExists(path)) continue;
      // Every accepted file that exists is counted, including one the age filter or a failed read
      // leaves out, so FilesFound can exceed the number of rows.
      ++out.FilesFound;
      TLogEntryFields fields;
      if (ReadLogHeaderFields(path, state, nowSeconds, fields))
        out.Rows.push_back(LogRow(path, file.size() == 12 ? name + file : file, fields));
    }
    if (out.Cut) break;
  }
  // The sort is stable, so files with equal times keep their listing order; numbering then follows
  // the sorted order, starting at 1.
  std::stable_sort(out.Rows.begin(), out.Rows.end(),
                   [](const TLogRow& a, const TLogRow& b) { return CompareByRecordTime(a, b, 1) < 0; });
  for (size_t i = 0; i < out.Rows.size(); ++i) out.Rows[i].Cells.Set(1, std::to_string(i + 1));
  const std::string shown = std::to_string(out.Rows.size());
  // When the scan was cut the stored count is unknown, so the shown count is repeated with 件以上:
  // 500 rows read "表示数 ： 500 件 / 保存数 ： 500 件以上".
  out.StatusText = out.Cut ? "表示数 ： " + shown + " 件 / 保存数 ： " + shown + " 件以上"
                           : "表示数 ： " + shown + " 件 / 保存数 ： " + std::to_string(out.FilesFound) + " 件";
  return out;
}

TShownLog ShownLogText(const std::vector<std::string>& logLines, std::string_view entry, bool lastEntry, const TLogRow& row) {
  TShownLog out;
  std::vector<std::string> lines = logLines;
  const std::string unknownReason = entry.starts_with(kKeptPrefix) ? "新着理由 ： （不明）" : "削除理由 ： （不明）";
  // A log whose first line lacks 理由 gets an unknown-reason line and an empty line in front, so it
  // is handled like a log that has an info block.
  if (lines.empty() || !Contains(lines[0], "理由")) lines.insert(lines.begin(), {unknownReason, ""});

  // The labels come from the info lines up to the first empty line. A reason or comment line
  // replaces its default, and the last line of each kind wins.
  if (!lastEntry) {
    out.SetLabels = true;
    out.Label1 = unknownReason;
    out.Label2 = "コメント ： （なし）";
    std::string account;
    for (const std::string& line : lines) {
      if (line.empty()) break;
      if (line.starts_with("新着理由") || line.starts_with("削除理由")) out.Label1 = line;
      else if (line.starts_with("コメント")) out.Label2 = line;
      else if (line.starts_with("アカウント")) account = "　　" + AccountInAngleBrackets(line);
    }
    // The account's name after "アカウント ： " (where the log's own line has one).
    constexpr size_t kAccountNameAt = 4 + kInfoKeys[0].ValueFrom;
    if (account.size() > kAccountNameAt) out.Label2AccountAt = out.Label2.size() + kAccountNameAt;
    out.Label2 += account.empty() ? "　　アカウント ： （不明）" : account;
  }

  std::string text = tarn::JoinLines(lines);
  // The mail starts after the first CR LF CR LF of the joined text; without one the whole text is
  // kept.
  const size_t mailStart = text.find("\r\n\r\n");
  if (mailStart != std::string::npos) text.erase(0, mailStart + 4);
  std::string header, body, attachments;
  // Attachments are split off and not shown.
  SplitStoredMail(text, header, body, attachments);
  out.Text = header + "\r\n" + body;
  for (const std::string& line : tarn::SplitLines(header)) {
    if (line.empty()) break;
    ++out.HeaderLines;
  }

  const std::string_view path = row.Cells[0];
  // An .eml copy takes its labels from its row (date, sender, subject), replacing any set from the
  // info block, and it does so for the last entry as well.
  if (path.size() >= 4 && tarn::EqualsNoCase(path.substr(path.size() - 4), ".eml")) {
    const std::string date(row.Cells[2]), from(row.Cells[4]), subject(row.Cells[5]);
    out.SetLabels = true;
    out.Label1 = "日付 ： " + date + "　　" + (from.empty() ? "差出人 ： （不詳）" : "差出人 ： " + from);
    out.Label2 = subject.empty() ? "件名 ： （なし）" : "件名 ： " + subject;
  }
  return out;
}
