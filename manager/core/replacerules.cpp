/*
 * Checks, applies and saves the replacement rules of three files. Each rule is one line, either
 * "search,replacement" or "##" followed by a regular-expression substitution. TReplaceFileEditor
 * loads its file once at construction. Save refuses everything when that load failed; otherwise it
 * checks the lines with CheckReplaceLines, drops empty lines, writes the rest and keeps them as
 * its lines. ApplyReplaceLines runs the rules in order, each on the result of the one before.
 */
#include "manager/core/replacerules.h"

#include <string_view>

#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/strutil.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"

const char* const kReplaceFileUnreadableText =
    "登録データの読み込みに失敗しました。\n\nファイルを確認してから登録し直して下さい。";

namespace {

constexpr const char* kSaveFailed = "登録データの保存に失敗しました。";

constexpr const char* kNoComma = "置換前後の文字列がカンマで区切られていません。";
constexpr const char* kNoSearch = "置換前の文字列が指定されていません。";
constexpr const char* kSearchInReplacement = "置換前の文字列が置換後の文字列に含まれています。";

// In the mask file "##" lines are left unchecked; in the other files they go through the ordinary
// check.
bool IsSubstitution(std::string_view line) { return line.substr(0, 2) == "##"; }

// The replacement (after the comma) holds the search text (before it) as StrReplaceAll finds it: at
// a character boundary, so "\n,ソn" is no loop (the 0x5C of "ソ" is a trail byte).
bool ReplacementHoldsSearch(std::string_view line, size_t comma) {
  return tarn::FindDbcs(line.substr(comma + 1), line.substr(0, comma)) != std::string_view::npos;
}

// The mask file's rules are all checked; the others only where a replacement could loop.
std::string CheckMaskLine(std::string_view line) {
  size_t comma = line.find(',');
  if (comma == std::string_view::npos) return kNoComma;
  // A mask rule needs a comma and a non-empty search text; an empty replacement such as "abc," is
  // accepted.
  if (comma == 0) return kNoSearch;
  if (ReplacementHoldsSearch(line, comma)) return kSearchInReplacement;
  return "";
}

std::string CheckOtherLine(std::string_view line) {
  size_t comma = line.find(',');
  // Lines without a comma, with an empty search or with an empty replacement are not refused here.
  // Only a replacement holding its search text is refused, as in "ab,xaby".
  if (comma == std::string_view::npos || comma == 0 || comma + 1 == line.size()) return "";
  if (ReplacementHoldsSearch(line, comma)) return kSearchInReplacement;
  return "";
}

}  // namespace

const char* ReplaceFileName(TReplaceFile file) {
  switch (file) {
    case TReplaceFile::Mask: return "tarnwk.msk";
    case TReplaceFile::Shift: return "tarnwk.sft";
    case TReplaceFile::Null: break;
  }
  // Null, and any value outside the cases above, falls to tarnwk.nul.
  return "tarnwk.nul";
}

std::string CheckReplaceLines(TReplaceFile file, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    // Empty lines never refuse. The first refusal found is returned, and later lines are not
    // checked.
    if (line.empty()) continue;
    std::string refusal;
    if (file == TReplaceFile::Mask) {
      if (!IsSubstitution(line)) refusal = CheckMaskLine(line);
    } else {
      refusal = CheckOtherLine(line);
    }
    if (!refusal.empty()) return refusal;
  }
  return "";
}

std::vector<std::string> WithoutEmptyLines(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines)
    if (!line.empty()) kept.push_back(line);
  return kept;
}

void ApplyReplaceLines(std::string& text, const std::vector<std::string>& rules) {
  for (const std::string& rule : rules) {
    if (IsSubstitution(rule)) {
      // "g" is appended, so "##s/a/b/" runs as "s/a/b/g". The text changes only when
      // RegexSubstitute reports success, and it takes its result from
      // MailHeaderFields().LastMatch.
      if (RegexSubstitute(text, rule.substr(2) + "g")) text = MailHeaderFields().LastMatch;
      continue;
    }
    size_t comma = rule.find(',');
    // A rule with no comma or an empty search is skipped here without any message.
    if (comma == std::string::npos || comma == 0) continue;
    // StrReplaceAll refuses a replacement holding its search text, which skips such a rule.
    StrReplaceAll(text, std::string_view(rule).substr(0, comma), std::string_view(rule).substr(comma + 1));
  }
}

TReplaceFileEditor::TReplaceFileEditor(const TAppPaths& paths, TReplaceFile file)
    : file_(file), path_(paths.At(ReplaceFileName(file))) {
  tarn::ReadStatus status = tarn::LoadLines(path_, lines_);
  // Only a read error marks the file unreadable, and Save then refuses to write, so such a file is
  // never overwritten. A missing file simply starts with no lines.
  unreadable_ = status == tarn::ReadStatus::Error;
  if (status != tarn::ReadStatus::Ok) lines_.clear();
}

TReplaceFileEditor::TSaveResult TReplaceFileEditor::Save(const std::vector<std::string>& lines, std::string& message) {
  message.clear();
  if (unreadable_) {
    message = kReplaceFileUnreadableText;
    return TSaveResult::Unreadable;
  }
  message = CheckReplaceLines(file_, lines);
  if (!message.empty()) return TSaveResult::Refused;
  std::vector<std::string> kept = WithoutEmptyLines(lines);
  // On a failed write lines_ keeps its previous content.
  if (!tarn::SaveLines(path_, kept)) {
    message = kSaveFailed;
    return TSaveResult::WriteFailed;
  }
  lines_ = std::move(kept);
  return TSaveResult::Saved;
}
