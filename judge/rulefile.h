// Rule files: the templates PLUS\PLS000.TXT to PLS999.TXT and the multi-element deny lists
// LIST\FGL000.TXT to FGL999.TXT, one rule per file, and the template switch file PLUS\PLUS.CFG.
//
// The judging (judge/rulematch.h) reads these files; the rule-file manager, its element dialog, the
// template chooser and the list assistants write them. Both sides go through this header, so that
// what one writes the other reads the same way.
//
// A rule file is CP932 text, every line ended by CR LF (read with the string-list rules: CR LF, CR
// or LF, stop at NUL). Lines, numbered from 1:
//   1  version of the writer ("2.31"; the anti-virus assistant writes "2.10"); never read
//   2  comment; a leading "=" switches the file off; handed back with the verdict
//   3  account: 0 every account, 1..10 the account slot 0..9; anything else applies to no account
//   4  elements needed: 0 (or the number of elements) = every element needed and required
//   5  stage: "H" header stage or "B" body stage, compared exactly
//   6- elements, one per line, until the end or a line whose first character is not "0".."3"
//
// Element line, written "%d%d%d00000 %s %s":
//   column 1     criterion: "0" contains, "1" does not contain, "2" equals, "3" is missing
//   column 2     case: the evaluator reads "1" as case matters; the element dialog ticks its box for
//                anything but "0"
//   column 3     required: the evaluator reads "1" as required; the dialog ticks for anything but "0"
//   columns 4-9  "00000" and a space, never read
//   column 10-   the field: "<" up to the first ">", else up to the first ":" (both included), at
//                most 1023 bytes; then one space; then the value to the end of the line, at most
//                51199 bytes (the stored format's buffers)
//
// An element line that starts with "0".."3" but does not have this shape (too short, no ">" or ":"
// after the field, something other than a space after the field, a field or value over its limit)
// is malformed: the file that holds it is not a valid rule and never holds. Reading on from a short
// line would read past its end, and cutting a value would make it match more mail than the user
// wrote.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileio.h"

// The kind argument of the evaluator: which family of files.
inline constexpr int kRuleKindDenyList = 0;  // LIST\FGL%03d.TXT
inline constexpr int kRuleKindTemplate = 1;  // PLUS\PLS%03d.TXT

inline constexpr int kRuleFileCount = 1000;      // numbers 000 to 999
inline constexpr int kRuleHeadLines = 5;         // version, comment, account, needed, stage
inline constexpr size_t kRuleFieldMax = 1023;    // field buffer of the stored format
inline constexpr size_t kRuleValueMax = 51199;   // value buffer of the stored format
inline constexpr size_t kRuleCommentMax = 51199; // the caller's comment buffer (51200 with its NUL)

// The version line the manager writes.
inline constexpr const char kRuleFileVersion[] = "2.31";

// <program>/PLUS/PLS%03d.TXT (kind 1) or <program>/LIST/FGL%03d.TXT (kind 0). The rule files lie in
// the program folder also when the list files live elsewhere with -l. Empty for a bad kind or number.
std::string RuleFilePath(const std::string& programDir, int kind, int number);
// "PLS%03d.TXT" or "FGL%03d.TXT".
std::string RuleFileName(int kind, int number);

// One element line as stored.
struct TRuleElement {
  char CriterionDigit = '0';  // '0' .. '3'
  char CaseDigit = '0';
  char RequiredDigit = '0';
  std::string Field;          // "From:", "X-Mailer:", "<body>" ... as written (case kept)
  std::string Value;          // may be empty

  int Criterion() const { return CriterionDigit - '0'; }
  // The evaluator's reading of columns 2 and 3.
  bool CaseMatters() const { return CaseDigit == '1'; }
  bool Required() const { return RequiredDigit == '1'; }
};

enum class TRuleElementParse {
  Element,    // `out` holds the element
  End,        // the first character is not "0".."3" (an empty line included): the element list ends
  Malformed,  // starts like an element but lacks its shape; the file is not a valid rule
};
TRuleElementParse ParseRuleElement(std::string_view line, TRuleElement& out);

// The element line "%d%d%d00000 %s %s". Digits outside 0..9 are written as "0".
std::string FormatRuleElement(int criterion, int caseDigit, int requiredDigit, std::string_view field,
                              std::string_view value);

// A rule file as lines.
struct TRuleFile {
  std::string Version;   // line 1
  std::string Comment;   // line 2
  std::string Account;   // line 3, as text
  std::string Needed;    // line 4, as text
  std::string Stage;     // line 5
  std::vector<std::string> ElementLines;  // line 6 to the end, as stored (terminator lines included)
};

// False (and `out` untouched) when the file has fewer than the five head lines.
bool ParseRuleFile(const std::vector<std::string>& lines, TRuleFile& out);
// The lines to write, in file order; SaveLines puts CR LF after each.
std::vector<std::string> RuleFileLines(const TRuleFile& file);

// The integer of lines 3 and 4 and of the "<size>" and "<date>" values: optional blanks, an
// optional sign and decimal digits, nothing else, within the range of int. nullopt otherwise.
std::optional<int> ParseRuleInteger(std::string_view text);

// Line 3 as the evaluator reads it: -1 every account, 0..9 that account slot; 99 (no account) for
// a text that is not an integer. Other integers give their value minus one, which no slot has.
int RuleAccountIndex(std::string_view accountLine);

// ---- The writers' side: the rule-file manager, its element dialog and the list assistants ----
//
// Files are written whole through the safe rewrite (temporary file and rename): a write that fails
// leaves the old file as it was. A rule cut short would be read as a broader rule (fewer required
// elements, or none), so a half-written file must never replace a whole one.

// The writers' messages (caption "Tarnwick"): all 1000 deny-list numbers taken (warning), needed
// count below the required count (warning), the write failed (error).
inline constexpr const char kRuleLimitMessage[] = "禁止リスト@複数要素の登録数が 1000 件に達しています。";
inline constexpr const char kRuleContradictionMessage[] = "必須要素の数と条件成立の要素数が矛盾しています。";
inline constexpr const char kRuleWriteFailedMessage[] = "禁止リスト@複数要素の登録に失敗しました。";

// The lowest number whose LIST/FGL%03d.TXT does not exist (numbers freed by a deletion are taken
// again); -1 when all 1000 exist.
int LowestFreeDenyListNumber(const std::string& programDir);

// The path of a listed file by its name: a name beginning with "PLS" lies in PLUS/, any other in
// LIST/.
std::string RuleFilePathOfName(const std::string& programDir, std::string_view name);

// How a rule file could be read for listing and editing.
enum class TRuleFileRead {
  Ok,          // `out` holds the file
  Missing,     // no such file
  Unreadable,  // exists but could not be read
  TooShort,    // fewer than the five head lines: nothing to list or edit, and nothing to rewrite
};
TRuleFileRead ReadRuleFile(const std::string& path, TRuleFile& out);

// One existing rule file of the listing.
struct TRuleFileListing {
  std::string Name;   // "FGL001.TXT", "PLS903.TXT"
  TRuleFileRead Read = TRuleFileRead::Ok;
  TRuleFile File;     // when Read is Ok
};
// Every existing LIST/FGLnnn.TXT in ascending number, then, with templates, every existing
// PLUS/PLSnnn.TXT.
std::vector<TRuleFileListing> ListRuleFiles(const std::string& programDir, bool withTemplates);

// The entry of the account choice (0 every account, 1..10 account 1 to 9 and a) for line 3: its
// integer when that is 0..10, else 0.
int RuleAccountChoice(std::string_view accountLine);

// The needed count the manager writes for the text of its needed field: the integer, or 0 for text
// that is not one, a negative number or a number not below the element count (both mean "every
// element").
int RuleNeededCount(std::string_view neededText, size_t elementCount);
// "B" when an element line has "<body" or "<file" from column 10 ("<body>", "<file-ext>",
// "<file-name>", compared exactly), else "H".
std::string RuleStage(const std::vector<std::string>& elementLines);
// The element lines whose column 3 is "1".
int RuleRequiredCount(const std::vector<std::string>& elementLines);

// What the manager's edit area holds.
struct TRuleDraft {
  std::string Comment;
  int AccountChoice = 0;  // 0..10
  std::string Needed;     // the needed field as typed
  std::vector<std::string> ElementLines;
};
enum class TRuleBuild {
  Ok,             // `out` holds the file to write
  NoElements,     // nothing to write; `out` untouched
  Contradiction,  // needed count not 0 and below the required count; only out.Needed is set
};
// The file the manager writes: "2.31", the comment, the account choice, the normalised needed count
// (also set in out.Needed on a contradiction, for the field to show), the stage, the elements as
// they stand.
TRuleBuild BuildRuleFile(const TRuleDraft& draft, TRuleFile& out);

// Writes the file (its folder created when missing) through the safe rewrite; false when that
// failed, the old file then being whole.
bool WriteRuleFile(const std::string& path, const TRuleFile& file);

// The template switch file TTemplateStateFile, PLUS\PLUS.CFG: exactly 1000 bytes, byte n for
// template n: 1 on, 0 off, 0xFF no such template when the file was written. A template takes part
// in judging only when its byte is exactly 1.
//
// Reading: every switch is set to `uncovered`, then the first 1000 bytes of the file are read over
// them. The judging's readers leave it at 1, so a missing file or the bytes a short file lacks mean
// on; the template chooser passes 0xFF, so that only the bytes the file holds bring an item into line.
// Returns the read status: Missing and Error both leave every switch at `uncovered`; the check run
// reports Error as an I/O fault.
tarn::ReadStatus LoadTemplateSwitches(const std::string& programDir, std::array<uint8_t, kRuleFileCount>& switches,
                                      uint8_t uncovered = 1);
// Writes all 1000 switches as the whole file (its folder and the file created when missing), through
// the safe rewrite; false when that failed, the old file then being whole.
bool SaveTemplateSwitches(const std::string& programDir, const std::array<uint8_t, kRuleFileCount>& switches);
std::string TemplateSwitchPath(const std::string& programDir);
