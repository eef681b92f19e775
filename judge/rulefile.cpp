/*
 * Names, reads, parses, builds and writes rule files and the template switch file. RuleFileName
 * and RuleFilePath give the paths. ReadRuleFile loads the lines, ParseRuleFile splits off the five
 * head lines and ParseRuleElement reads the element lines one by one. On the writing side,
 * FormatRuleElement makes element lines, BuildRuleFile normalises a draft with RuleNeededCount,
 * RuleRequiredCount and RuleStage, and WriteRuleFile saves it through RuleFileLines.
 * ParseRuleInteger is the one integer reader behind the account and needed lines.
 */
#include "judge/rulefile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

std::string RuleFileName(int kind, int number) {
  if (number < 0 || number >= kRuleFileCount) return {};
  if (kind != kRuleKindDenyList && kind != kRuleKindTemplate) return {};
  char name[16];
  // The range checks keep the number at three digits, so 7 gives "FGL007.TXT" or "PLS007.TXT" and
  // the name fits the 16-byte buffer.
  std::snprintf(name, sizeof name, kind == kRuleKindTemplate ? "PLS%03d.TXT" : "FGL%03d.TXT", number);
  return name;
}

std::string RuleFilePath(const std::string& programDir, int kind, int number) {
  std::string name = RuleFileName(kind, number);
  if (name.empty()) return {};
  // A bad kind or number gives an empty path rather than the bare folder.
  return programDir + (kind == kRuleKindTemplate ? "/PLUS/" : "/LIST/") + name;
}

std::string TemplateSwitchPath(const std::string& programDir) { return programDir + "/PLUS/PLUS.CFG"; }

TRuleElementParse ParseRuleElement(std::string_view line, TRuleElement& out) {
  // The first line that does not start with "0".."3" ends the element list.
  if (line.empty() || line[0] < '0' || line[0] > '3') return TRuleElementParse::End;
  // Columns 1 to 9, then at least one character of field.
  constexpr size_t kFieldStart = 9;
  if (line.size() <= kFieldStart) return TRuleElementParse::Malformed;
  // ">" and ":" are below 0x40, so they are never the trail byte of a double-byte character and a
  // plain byte search finds only real ones.
  const char close = line[kFieldStart] == '<' ? '>' : ':';
  size_t end = line.find(close, kFieldStart);
  if (end == std::string_view::npos) return TRuleElementParse::Malformed;
  // The field length includes its closing character.
  size_t fieldLen = end + 1 - kFieldStart;
  if (fieldLen > kRuleFieldMax) return TRuleElementParse::Malformed;
  // The value starts after the separating space. A line that ends with the field has an empty value
  // (the written form "... <attachment> " with its trailing space stripped by an editor).
  std::string_view value;
  if (end + 1 < line.size()) {
    // Only a single space may follow the field; anything else makes the element malformed.
    if (line[end + 1] != ' ') return TRuleElementParse::Malformed;
    value = line.substr(end + 2);
  }
  if (value.size() > kRuleValueMax) return TRuleElementParse::Malformed;
  out.CriterionDigit = line[0];
  out.CaseDigit = line.size() > 1 ? line[1] : '0';
  out.RequiredDigit = line.size() > 2 ? line[2] : '0';
  out.Field.assign(line.substr(kFieldStart, fieldLen));
  out.Value.assign(value);
  return TRuleElementParse::Element;
}

std::string FormatRuleElement(int criterion, int caseDigit, int requiredDigit, std::string_view field,
                              std::string_view value) {
  // Values outside 0..9 are written as '0', so each digit column stays one byte wide.
  auto digit = [](int d) { return static_cast<char>(d >= 0 && d <= 9 ? '0' + d : '0'); };
  std::string line;
  line.reserve(10 + field.size() + value.size());
  line += digit(criterion);
  line += digit(caseDigit);
  line += digit(requiredDigit);
  // The filler columns and the space before the field, which the reader skips by position.
  line += "00000 ";
  line += field;
  line += ' ';
  line += value;
  return line;
}

bool ParseRuleFile(const std::vector<std::string>& lines, TRuleFile& out) {
  // Fewer than the five head lines returns false and leaves out untouched.
  if (lines.size() < static_cast<size_t>(kRuleHeadLines)) return false;
  out.Version = lines[0];
  out.Comment = lines[1];
  out.Account = lines[2];
  out.Needed = lines[3];
  out.Stage = lines[4];
  // Element lines are kept as stored, including any that follow a terminating line.
  out.ElementLines.assign(lines.begin() + kRuleHeadLines, lines.end());
  return true;
}

std::vector<std::string> RuleFileLines(const TRuleFile& file) {
  std::vector<std::string> lines{file.Version, file.Comment, file.Account, file.Needed, file.Stage};
  lines.insert(lines.end(), file.ElementLines.begin(), file.ElementLines.end());
  return lines;
}

std::optional<int> ParseRuleInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Text that is empty, or only blanks and a sign, is no integer. Trailing blanks are not allowed
  // either, so "12 " fails.
  if (i >= text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // INT_MAX + 1 is let through so "-2147483648" parses; the early stop also keeps the long long
    // from overflowing. A positive INT_MAX + 1 is rejected after the sign is applied.
    if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

int RuleAccountIndex(std::string_view accountLine) {
  std::optional<int> n = ParseRuleInteger(accountLine);
  // INT_MIN is excluded because subtracting one would overflow. "0" gives -1 (every account) and
  // "3" gives slot 2.
  if (!n || *n == INT_MIN) return 99;
  return *n - 1;
}

int LowestFreeDenyListNumber(const std::string& programDir) {
  for (int n = 0; n < kRuleFileCount; ++n)
    if (!tarn::FileExists(RuleFilePath(programDir, kRuleKindDenyList, n))) return n;
  return -1;
}

std::string RuleFilePathOfName(const std::string& programDir, std::string_view name) {
  // The "PLS" prefix is compared case-sensitively.
  const bool tmpl = name.substr(0, 3) == "PLS";
  return programDir + (tmpl ? "/PLUS/" : "/LIST/") + std::string(name);
}

TRuleFileRead ReadRuleFile(const std::string& path, TRuleFile& out) {
  std::vector<std::string> lines;
  switch (tarn::LoadLines(path, lines)) {
    case tarn::ReadStatus::Missing: return TRuleFileRead::Missing;
    case tarn::ReadStatus::Error: return TRuleFileRead::Unreadable;
    case tarn::ReadStatus::Ok: break;
  }
  return ParseRuleFile(lines, out) ? TRuleFileRead::Ok : TRuleFileRead::TooShort;
}

std::vector<TRuleFileListing> ListRuleFiles(const std::string& programDir, bool withTemplates) {
  std::vector<TRuleFileListing> rows;
  for (int kind : {kRuleKindDenyList, kRuleKindTemplate}) {
    // Templates are the second kind of the loop, so break ends the listing after the deny lists.
    if (kind == kRuleKindTemplate && !withTemplates) break;
    for (int n = 0; n < kRuleFileCount; ++n) {
      TRuleFileListing row;
      row.Read = ReadRuleFile(RuleFilePath(programDir, kind, n), row.File);
      // Only missing files are left out; unreadable and too-short files are listed with their
      // status.
      if (row.Read == TRuleFileRead::Missing) continue;
      row.Name = RuleFileName(kind, n);
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

int RuleAccountChoice(std::string_view accountLine) {
  std::optional<int> n = ParseRuleInteger(accountLine);
  // Out-of-range or non-integer text falls back to 0, every account.
  return n && *n >= 0 && *n <= 10 ? *n : 0;
}

int RuleNeededCount(std::string_view neededText, size_t elementCount) {
  std::optional<int> n = ParseRuleInteger(neededText);
  // With 3 elements, "2" gives 2, while "3", "-1" or "x" give 0, meaning every element.
  if (!n || *n < 0 || static_cast<size_t>(*n) >= elementCount) return 0;
  return *n;
}

std::string RuleStage(const std::vector<std::string>& elementLines) {
  for (const std::string& line : elementLines) {
    // The min guard gives lines shorter than nine bytes an empty field.
    std::string_view field = std::string_view(line).substr(std::min<size_t>(9, line.size()));
    if (field.substr(0, 5) == "<body" || field.substr(0, 5) == "<file") return "B";
  }
  return "H";
}

int RuleRequiredCount(const std::vector<std::string>& elementLines) {
  int count = 0;
  for (const std::string& line : elementLines)
    if (line.size() > 2 && line[2] == '1') ++count;
  return count;
}

TRuleBuild BuildRuleFile(const TRuleDraft& draft, TRuleFile& out) {
  if (draft.ElementLines.empty()) return TRuleBuild::NoElements;
  const int needed = RuleNeededCount(draft.Needed, draft.ElementLines.size());
  // Needed is set before the contradiction check, so the caller can show the normalised value even
  // on failure.
  out.Needed = std::to_string(needed);
  // A needed count of 0 means every element and never contradicts. For example, needed 1 with two
  // required elements is a contradiction.
  if (needed != 0 && needed < RuleRequiredCount(draft.ElementLines)) return TRuleBuild::Contradiction;
  out.Version = kRuleFileVersion;
  out.Comment = draft.Comment;
  out.Account = std::to_string(draft.AccountChoice);
  out.Stage = RuleStage(draft.ElementLines);
  out.ElementLines = draft.ElementLines;
  return TRuleBuild::Ok;
}

bool WriteRuleFile(const std::string& path, const TRuleFile& file) {
  const size_t slash = path.rfind('/');
  // The parent folder is created first; if that fails, nothing is written.
  if (slash != std::string::npos && !tarn::ForceDirectories(path.substr(0, slash))) return false;
  return tarn::SaveLines(path, RuleFileLines(file));
}

tarn::ReadStatus LoadTemplateSwitches(const std::string& programDir, std::array<uint8_t, kRuleFileCount>& switches,
                                      uint8_t uncovered) {
  // Every switch is filled first, so a missing, unreadable or short file leaves the uncovered
  // value in place.
  switches.fill(uncovered);
  std::string bytes;
  tarn::ReadStatus status = tarn::ReadFileBytes(TemplateSwitchPath(programDir), bytes);
  if (status != tarn::ReadStatus::Ok) return status;
  // Bytes past the 1000th are ignored.
  for (size_t i = 0; i < bytes.size() && i < switches.size(); ++i) switches[i] = static_cast<uint8_t>(bytes[i]);
  return status;
}

bool SaveTemplateSwitches(const std::string& programDir, const std::array<uint8_t, kRuleFileCount>& switches) {
  if (!tarn::ForceDirectories(programDir + "/PLUS")) return false;
  // The switches are written as 1000 raw bytes, one per template number.
  return tarn::WriteFileAtomic(TemplateSwitchPath(programDir),
                               std::string_view(reinterpret_cast<const char*>(switches.data()), switches.size()));
}
