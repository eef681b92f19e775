#include "manager/core/manualdelete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/oldseenlist.h"
#include "app/traymenu.h"
#include "check/logtext.h"
#include "check/seenlist.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/lines.h"
#include "settings/mailaddr.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"

namespace {

std::string DigitsAsWildcards(std::string text) {
  for (char& c : text)
    if (c >= '0' && c <= '9') c = '?';
  return text;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A field of the copied lines: quotes, apostrophes and commas would break the comma-separated form.
std::string CopyField(std::string_view text, std::string_view quote) {
  std::string out(quote);
  for (char c : text)
    if (c != '"' && c != '\'' && c != ',') out += c;
  return out + std::string(quote);
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Every byte that is not a letter or digit is escaped, so the text matches only itself.
std::string QuotePattern(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (!std::isalnum(c) && c < 0x80) out += '\\';
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::string DeleteRowSizeText(long long bytes, bool multipart) {
  std::string text = bytes == 0 ? std::string() : tarn::SizeText(bytes);
  return multipart ? "* " + text : text;
}

std::vector<TDeleteRow> DeleteRowsOf(const std::vector<std::string>& lines) {
  std::vector<TDeleteRow> rows;
  for (size_t k = 0; k + 1 < lines.size(); k += 2) {
    TSeenSummary s;
    if (!ParseSeenSummary(lines[k], s)) s.From = s.Subject = "unknown";
    TDeleteRow row;
    row.Number = static_cast<int>(k / 2 + 1);
    row.Date = lines[k].size() > 12 ? lines[k].substr(12, 19) : std::string();
    row.SizeText = DeleteRowSizeText(s.Size, !lines[k].empty() && lines[k][0] == '*');
    row.From = s.From;
    row.Subject = s.Subject;
    row.Id = lines[k + 1];
    row.SummaryLine = lines[k];
    std::string digits;
    for (char c : lines[k].substr(1, 10)) if (c != ' ') digits += c;
    row.Size = digits;
    rows.push_back(std::move(row));
  }
  return rows;
}

tarn::ReadStatus LoadDeleteRows(const std::string& path, std::vector<TDeleteRow>& rows) {
  rows.clear();
  std::vector<std::string> lines;
  const tarn::ReadStatus status = tarn::LoadLines(path, lines);
  if (status != tarn::ReadStatus::Ok) return status;
  std::vector<std::string> kept;
  for (std::string& l : lines)
    if (!l.empty()) kept.push_back(std::move(l));
  if (kept.size() != lines.size()) tarn::SaveLines(path, kept);
  rows = DeleteRowsOf(kept);
  return status;
}

void MigrateSeenMailLists(const TAppPaths& paths) {
  for (int i = 0; i < kDeleteTabs; ++i) ConvertOldSeenMailFile(paths.HostLog(i));
}

bool PruneSeenMailList(const std::string& path, const std::vector<TDeleteRow>& rows) {
  std::vector<std::string> lines;
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) return false;
  bool pruned = false;
  for (const TDeleteRow& row : rows) {
    const size_t n = static_cast<size_t>(row.Number);
    if (!row.Marked() || n < 1 || n > lines.size() / 2) continue;
    if (lines[2 * n - 2] != row.SummaryLine || lines[2 * n - 1] != row.Id) continue;
    lines[2 * n - 2].clear();
    lines[2 * n - 1].clear();
    pruned = true;
  }
  if (!pruned) return true;
  std::vector<std::string> kept;
  for (std::string& l : lines)
    if (!l.empty()) kept.push_back(std::move(l));
  return tarn::SaveLines(path, kept);
}

namespace {

bool Escaped(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == '%'; }

std::string EscapeField(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!Escaped(c)) {
      out += c;
      continue;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

// A "%" not followed by two hex digits stands for itself.
std::string UnescapeField(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    const char* hex = text.data() + i + 1;
    if (text[i] == '%' && i + 2 < text.size() && std::from_chars(hex, hex + 2, value, 16).ptr == hex + 2) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ParsePendingLine(std::string_view line, TPendingDeletion& e) {
  const std::vector<std::string_view> fields = tarn::SplitFields(line, '\t');
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (fields.size() < 4 || fields.size() > 5 || fields[0].size() != 2 || !digit(fields[0][0]) || !digit(fields[0][1]))
    return false;
  if (fields.size() == 5 && fields[4] != "0" && fields[4] != "1") return false;
  e.Slot = (fields[0][0] - '0') * 10 + (fields[0][1] - '0') - 1;
  if (e.Slot < 0 || e.Slot >= kDeleteTabs) return false;
  e.Date = UnescapeField(fields[1]);
  e.Id = UnescapeField(fields[2]);
  e.Log = UnescapeField(fields[3]);
  e.Ticked = fields.size() == 4 || fields[4] == "1";
  return true;
}

// The file's bytes, at most kPendingDeletionsMaxBytes of them: a larger file is read no further
// than a byte past that, whatever size it claims, and not taken.
tarn::ReadStatus ReadPendingFile(const std::string& path, std::string& text, bool& tooLarge) {
  return tarn::ReadFileBytes(path, text, static_cast<size_t>(kPendingDeletionsMaxBytes), &tooLarge);
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The path with its links and ".." resolved ("" when it does not lead to something that exists).
std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// The file begins with the reason line of the window's logs. The logs of the check's deletions lie
// in the same folders under names of the same form (the mail's date), so a name an entry kept for a
// log the window never wrote (stopped between the entry and the log) may since be a check's log of
// another mail of that second: that one is no log of the window's, to take or to remove.
bool IsManualDeletionLog(const std::string& file) {
  const std::string line = std::string(kManualDeletionReason) + "\r\n";
  // Opened without waiting and taken only as a regular file: a fifo put at the name after the
  // caller looked at it holds nothing.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string head(line.size(), '\0');
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got == head.size() && head == line;
}

// Where the window writes a deleted mail's log: the folder resolved, and that folder a month folder
// (six digits) right below the resolved LOG folder; the name eight digits and ".TXT" or a counter
// ".001" to ".999". The path in the resolved folder (a file there or not), or "".
std::string ResolvedLogPlace(const TAppPaths& paths, const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  const std::string_view name = std::string_view(path).substr(slash + 1);
  const std::string_view extension = name.size() == 12 ? name.substr(9) : std::string_view();
  if (name.size() != 12 || !AllDigits(name.substr(0, 8)) || name[8] != '.' ||
      (extension != "TXT" && (!AllDigits(extension) || extension == "000")))
    return std::string();
  const std::string logs = RealPath(paths.At("LOG")), folder = RealPath(path.substr(0, slash));
  if (logs.empty() || folder.size() != logs.size() + 7 || folder.compare(0, logs.size() + 1, logs + "/") != 0 ||
      !AllDigits(std::string_view(folder).substr(logs.size() + 1)))
    return std::string();
  return folder + "/" + std::string(name);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A deleted mail's log as the window writes it: in its place (ResolvedLogPlace), a regular file that
// begins with the window's reason line. The path in the resolved folder, or "".
std::string ResolvedPendingLog(const TAppPaths& paths, const std::string& path) {
  if (!IsRegularFile(path)) return std::string();  // no file: nothing to resolve
  const std::string file = ResolvedLogPlace(paths, path);
  return !file.empty() && IsRegularFile(file) && IsManualDeletionLog(file) ? file : std::string();
}

}  // namespace

std::string PendingLogPath(const TAppPaths& paths, const std::string& stored) {
  if (stored.empty()) return std::string();
  const std::string path = paths.At(stored);
  return ResolvedPendingLog(paths, path).empty() ? std::string() : path;
}

void RemovePendingLog(const TAppPaths& paths, const std::string& path) {
  if (const std::string file = ResolvedPendingLog(paths, path); !file.empty()) tarn::RemoveFile(file);
}

void RemoveUnwrittenPendingLog(const TAppPaths& paths, const std::string& stored) {
  if (stored.empty()) return;
  const std::string path = paths.At(stored);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return;
  const std::string place = ResolvedLogPlace(paths, path);
  if (const std::string tmp = place + tarn::kTemporarySuffix; !place.empty() && IsRegularFile(tmp)) tarn::RemoveFile(tmp);
}

tarn::ReadStatus LoadPendingDeletions(const std::string& path, std::vector<TPendingDeletion>& entries, bool* tooLarge) {
  entries.clear();
  std::string text;
  bool large = false;
  const tarn::ReadStatus status = ReadPendingFile(path, text, large);
  if (tooLarge) *tooLarge = large;
  if (status != tarn::ReadStatus::Ok) return status;
  // No field holds a raw NUL: one is damage to its own line only, and the lines after it still stand
  // for their deletions.
  tarn::ForEachLineWhole(text, [&](std::string_view line) {
    TPendingDeletion e;
    if (line.find('\0') == std::string_view::npos && ParsePendingLine(line, e)) entries.push_back(std::move(e));
    return true;
  });
  return status;
}

bool SavePendingDeletions(const std::string& path, const std::vector<TPendingDeletion>& entries) {
  if (entries.empty()) return tarn::RemoveFile(path);
  std::vector<std::string> lines;
  for (const TPendingDeletion& e : entries) {
    char slot[16];
    std::snprintf(slot, sizeof slot, "%02d", e.Slot + 1);
    lines.push_back(std::string(slot) + "\t" + EscapeField(e.Date) + "\t" + EscapeField(e.Id) + "\t" + EscapeField(e.Log) +
                    (e.Ticked ? "" : "\t0"));
  }
  tarn::ForceDirectories(tarn::DirName(path));
  return tarn::RewriteIfChanged(path, tarn::JoinLines(lines));
}

std::string PendingDeletionsUnreadText(const std::string& path, bool tooLarge) {
  return std::string(tooLarge ? "削除未確定の記録ファイルが大きすぎるため、読み込みませんでした。"
                              : "削除未確定の記録ファイルを読み込めませんでした。") +
         "\nファイルは変更していません。\n" + tarn::PathText(path);
}

std::string DeleteTabCaption(int slot, std::string_view display, std::string_view host) {
  const std::string label = SlotLabel(slot) + ". ";
  if (display.empty()) return label + std::string(host);
  if (StartsWith(host, "=")) return label + ("=" + std::string(display));
  if (StartsWith(host, "＝")) return label + ("＝" + std::string(display));
  return label + std::string(display);
}

TSenderItems SenderItemsOf(std::string_view from) {
  TSenderItems items;
  if (!ExtractFirstAddress(from, items.Address)) return items;
  if (std::string w = DigitsAsWildcards(items.Address); w != items.Address) items.AddressWild = w;
  if (ExtractFirstDomain(items.Address, items.Domain))
    if (std::string w = DigitsAsWildcards(items.Domain); w != items.Domain) items.DomainWild = w;
  return items;
}

std::string RegisteredTextOf(std::string_view caption) {
  return std::string(caption.substr(0, caption.find(' ')));
}

std::string DeleteRowsClipboardText(const std::vector<const TDeleteRow*>& rows, char key, bool shift) {
  static const std::string kColumn = "FSTRE";
  std::string text;
  if (key == 'C' || key == 'Q') {
    const std::string quote = shift ? "" : "\"";
    static const char* const kHeadings[] = {"No.", "日付", "サイズ", "差出人", "件名", "受取人", "返信先", "エラー返信先", "許可"};
    for (size_t i = 0; i < 9; ++i) text += (i ? "," : "") + CopyField(kHeadings[i], quote);
    text += "\r\n";
    for (const TDeleteRow* row : rows) {
      text += CopyField(std::to_string(row->Number), quote);
      for (const std::string& f : row->Fields()) text += "," + CopyField(f, quote);
      text += "\r\n";
    }
    if (key == 'Q') text = shift ? ReplaceAll(text, ",=", ",'=") : ReplaceAll(text, ",\"=", ",\"'=");
  } else if (size_t column = kColumn.find(key); column != std::string::npos) {
    for (const TDeleteRow* row : rows) text += row->Fields()[column + 2] + "\r\n";
  }
  return text;
}

std::string ExtraFieldsPattern(const TDeleteRow& row) {
  return "/Return-Path:.*\\n" "Date: " + QuotePattern(row.Date) + ".*\\n" "From:.*\\n" "Reply-To:.*\\n" "To:.*\\n"
         "Subject:.*\\n" "HostName:.*\\n" ".+KB.*" + QuotePattern(row.Id) + ".*\\n/";
}

void ApplyExtraFields(std::string_view matched, TDeleteRow& row) {
  std::vector<std::string> lines = tarn::SplitLines(matched);
  if (lines.size() < 8) return;
  auto tail = [](const std::string& l, size_t n) { return l.size() > n ? l.substr(n) : std::string(); };
  row.To = tail(lines[4], 4);
  row.ReplyTo = tail(lines[3], 10);
  row.ReturnPath = tail(lines[0], 13);
  auto markAt = [&](const char* mark) {
    const size_t at = lines[7].find(mark, 2);
    return at != std::string::npos && at <= 38;
  };
  row.Allowed = markAt("KB$$") ? "yes" : markAt("KB##") ? "no" : "-";
}

namespace {

// Right-aligned in 20 places, so that text order is number order.
std::string Padded(const std::string& text) {
  const std::string padded = std::string(20, '0') + text;
  return padded.substr(padded.size() - 20);
}

std::string SortKey(const TDeleteRow& row, int column) {
  switch (column) {
    case 0: return Padded(std::to_string(row.Number));
    case 2: return Padded(ReplaceAll(row.SizeText, "* ", ""));
    case 10: return Padded(ReplaceAll(row.Size, "* ", ""));
    case 9: return row.Id;
    default: return column >= 1 && column <= 8 ? row.Fields()[static_cast<size_t>(column - 1)] : std::string();
  }
}

}  // namespace

void SortDeleteRows(std::vector<TDeleteRow>& rows, int column, int& tag) {
  if (tag == 0) tag = column == 0 ? -1 : 1;
  const int direction = tag;
  std::stable_sort(rows.begin(), rows.end(), [&](const TDeleteRow& a, const TDeleteRow& b) {
    const int c = SortKey(a, column).compare(SortKey(b, column));
    return (c < 0 ? -1 : c > 0 ? 1 : 0) * direction < 0;
  });
  tag = -tag;
}

std::string DeleteSavePanelText(bool wholeMails, bool headers) {
  if (wholeMails) return "保存機能 ： 本文ON";
  return headers ? "保存機能 ： ヘッダーON" : "保存機能 ： OFF";
}

std::string DeleteCountPanelText(std::string_view tabCaption, int unmarked) {
  return std::string(tabCaption.size() > 3 ? tabCaption.substr(3) : "") + " の件数 ： " + std::to_string(unmarked) + " 件";
}

std::string DeleteCandidatePanelText(int ticked, int unmarked, int pending, int unticked) {
  return "削除候補 ： " + std::to_string(ticked) + " / " + std::to_string(unmarked) + " 件" + PendingCountsText(pending, unticked);
}

std::string PendingCountsText(int pending, int unticked) {
  std::string notes;
  if (pending > 0) notes = "うち削除未確定 " + std::to_string(pending) + " 件";
  if (unticked > 0) notes += (notes.empty() ? "" : "、") + std::string("確認のみの削除未確定 ") + std::to_string(unticked) + " 件";
  return notes.empty() ? notes : "（" + notes + "）";
}

std::string PendingRowTip(bool ticked) {
  return ticked ? "削除未確定 ： サーバーから削除の確定を得られなかったメールです（次回の削除で確かめます）。"
                : "削除未確定 ： チェックを外したため、次回の削除ではサーバーに残っているかを確かめるだけで、削除しません。";
}
