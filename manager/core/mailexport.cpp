/*
 * Writes an individual log as a standalone .eml file. ExportLogAsEml loads the lines,
 * StripLogKeyBlock drops the key block, and NeutraliseTransferEncodings passes each line through
 * one ExportState. That state tracks whether a line lies in the main header, a part header or a
 * part body and, inside a forwarded message, in its header, body or part header. Boundaries
 * declared in headers are gathered as closing delimiters in outer for the mail and inner for the
 * enclosed message, and a line matching one starts a new part. Transfer-encoding lines in the
 * tracked headers get "X-" in front.
 */
#include "manager/core/mailexport.h"

#include <cstdio>
#include <string_view>

#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace {

// A declaration longer than this is no boundary the export follows (the stored format's limit).
constexpr size_t kDelimiterTextLimit = 1024;

// PartHeaderEnd lasts for one line, the empty line that ends a part header, before Body.
enum class Stage { MainHeader, Body, PartHeader, PartHeaderEnd };
// Follows a message/rfc822 part through its header, its body and the header of one of its own
// parts.
enum class Enclosed { None, Header, Body, PartHeader };

bool IsTransferEncodingLine(std::string_view line) {
  return tarn::StartsWithNoCase(line, "Content-Transfer-Encoding: base64") ||
         tarn::StartsWithNoCase(line, "Content-Transfer-Encoding: quoted-printable");
}

bool IsTextType(std::string_view line) { return tarn::StartsWithNoCase(line, "Content-Type: text/"); }

void Neutralise(std::string& line) { line.insert(0, "X-"); }

// The closing delimiter ("--" boundary "--") that the line declares, or "".
std::string DeclaredDelimiter(std::string_view line) {
  // The search runs on a lower-cased copy, so "Boundary=" is found too, while the value is cut
  // from the original line at the same offset, keeping its case. boundary="abc" loses the leading
  // quote and the last character and gives "--abc--".
  std::string lower = tarn::LowerAscii(line);
  size_t at = tarn::FindDbcs(lower, "boundary=");
  if (at == std::string::npos || line.size() - at >= kDelimiterTextLimit) return "";
  std::string_view value = line.substr(at + 9);
  if (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
    if (!value.empty()) value.remove_suffix(1);
  }
  return "--" + std::string(value) + "--";
}

void AddDelimiter(std::string& list, const std::string& delimiter) {
  // Delimiters are held as CR LF separated text; an empty one or one already present is not added.
  if (delimiter.empty() || list.find(delimiter) != std::string::npos) return;
  if (!list.empty()) list += "\r\n";
  list += delimiter;
}

bool IsDelimiterLine(std::string_view line, const std::string& list) {
  size_t at = line.find("--");
  if (at == std::string_view::npos || line.size() - at >= kDelimiterTextLimit) return false;
  // The text from the line's first "--" is searched as a substring of the list, so with "--abc--"
  // listed both the closing line "--abc--" and the opening line "--abc" match.
  return list.find(line.substr(at)) != std::string::npos;
}

// The line rules, one state per file.
struct ExportState {
  Stage stage = Stage::MainHeader;
  Enclosed enclosed = Enclosed::None;
  bool partIsText = false;
  bool enclosedIsText = false;
  // outer holds the mail's delimiters, inner the current enclosed message's; inner is cleared when
  // the outer part holding that message ends.
  std::string outer, inner;

  void Line(std::string& line);
  void PartLine(std::string& line);
};

void ExportState::Line(std::string& line) {
  // Boundaries are gathered before the line is judged, so a boundary declared on a line counts
  // from that line on.
  if (stage == Stage::MainHeader || stage == Stage::PartHeader) AddDelimiter(outer, DeclaredDelimiter(line));
  if (stage == Stage::Body && (enclosed == Enclosed::Header || enclosed == Enclosed::PartHeader))
    AddDelimiter(inner, DeclaredDelimiter(line));
  if (stage == Stage::MainHeader) {
    if (IsTransferEncodingLine(line)) Neutralise(line);
    else if (line.empty()) stage = Stage::Body;
    return;
  }
  // The body of a single-part mail stays as it is.
  if (!outer.empty()) PartLine(line);
}

void ExportState::PartLine(std::string& line) {
  // A delimiter line in the body starts a new outer part and resets the text flag and any
  // enclosed-message state, since the previous part and whatever it enclosed have ended.
  if (stage == Stage::Body && IsDelimiterLine(line, outer)) {
    partIsText = false;
    if (enclosed != Enclosed::None) inner.clear();
    enclosed = Enclosed::None;
    enclosedIsText = false;
    stage = Stage::PartHeader;
  } else if (stage == Stage::PartHeader && line.empty()) {
    stage = Stage::PartHeaderEnd;
  }
  if (stage == Stage::PartHeader) {
    // partIsText is set as lines arrive, so only a transfer-encoding line after "Content-Type:
    // text/" in the same part header is prefixed; one before it stays.
    if (IsTextType(line)) partIsText = true;
    else if (tarn::StartsWithNoCase(line, "Content-Type: message/rfc822")) enclosed = Enclosed::Header;
    else if (IsTransferEncodingLine(line) && (partIsText || enclosed == Enclosed::Header)) Neutralise(line);
  }
  // Inside the enclosed message's body, one of its own delimiters starts one of its part headers.
  if (stage == Stage::Body && enclosed == Enclosed::Body && !inner.empty() && IsDelimiterLine(line, inner)) {
    enclosed = Enclosed::PartHeader;
    enclosedIsText = false;
  }
  if (stage == Stage::Body && enclosed == Enclosed::PartHeader) {
    if (IsTextType(line)) enclosedIsText = true;
    else if (IsTransferEncodingLine(line) && enclosedIsText) Neutralise(line);
  }
  if (stage == Stage::Body && enclosed == Enclosed::Header) {
    if (IsTransferEncodingLine(line)) Neutralise(line);
    else if (line.empty()) enclosed = Enclosed::Body;
  }
  // The PartHeaderEnd line becomes Body only after the checks above, so the empty line itself is
  // handled neither as header nor as body.
  if (stage == Stage::PartHeaderEnd) stage = Stage::Body;
  else if (stage == Stage::Body && enclosed == Enclosed::PartHeader && line.empty()) enclosed = Enclosed::Body;
}

}  // namespace

std::string ExportFileName(const std::string& logPath) {
  std::string name = tarn::BaseName(logPath);
  std::erase(name, '.');
  std::string folder = tarn::BaseName(tarn::DirName(logPath));
  if (folder == "888888") folder.clear();
  return folder + name + ".eml";
}

bool StripLogKeyBlock(std::vector<std::string>& lines) {
  if (lines.empty()) return false;
  // For a log, the lines up to and including the first empty line are erased; a log with no empty
  // line returns false with its lines untouched.
  if (lines.front().find("理由") == std::string::npos) return true;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return true;
    }
  }
  return false;
}

void NeutraliseTransferEncodings(std::vector<std::string>& mailLines, const std::function<void()>& afterLine) {
  // One state for the whole file, so the stage and the delimiters carry from line to line;
  // afterLine runs for changed and unchanged lines alike.
  ExportState state;
  for (std::string& line : mailLines) {
    state.Line(line);
    if (afterLine) afterLine();
  }
}

bool ExportLogAsEml(const std::string& logPath, const std::string& folder, const std::function<void()>& afterLine) {
  std::vector<std::string> lines;
  if (!tarn::FileExists(logPath) || tarn::LoadLines(logPath, lines) != tarn::ReadStatus::Ok) return false;
  if (!StripLogKeyBlock(lines)) return false;
  NeutraliseTransferEncodings(lines, afterLine);
  // The result is that of SaveLines for folder/ExportFileName(logPath).
  return tarn::SaveLines(folder + "/" + ExportFileName(logPath), lines);
}

TExportOutcome ExportOutcome(int selected, int saved) {
  // saved 0 of 3 gives Failed, 2 of 3 Partial, 3 of 3 Done; saved above selected also gives Done.
  if (saved == 0) return TExportOutcome::Failed;
  return saved < selected ? TExportOutcome::Partial : TExportOutcome::Done;
}

std::string ExportResultText(int selected, int saved, bool toDesktop) {
  const char* where = toDesktop ? "デスクトップ" : "救急フォルダ [@999999] ";
  switch (ExportOutcome(selected, saved)) {
    case TExportOutcome::Failed: return "個別ログの保存に失敗しました。";
    case TExportOutcome::Partial: {
      char counts[64];
      std::snprintf(counts, sizeof counts, "選択中の個別ログ %d 件の内、%d 件を", selected, saved);
      return counts + std::string(where) + "に保存しました。";
    }
    case TExportOutcome::Done: break;
  }
  return "選択中の個別ログを" + std::string(where) + "に保存しました。";
}

std::string ExportQuestion(bool toDesktop) {
  return std::string("選択中の個別ログを") + (toDesktop ? "デスクトップ" : "救急フォルダ [@999999] ") +
         "に保存しても宜しいですか？";
}
