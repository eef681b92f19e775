/*
 * Holds the element dialog's logic without a window. CheckElementEntry runs the register checks:
 * first those that need only the field and criterion, then the value-form checks in
 * ValueFormRefusal. ElementConfirmation builds the question for an accepted entry.
 * NormaliseElementEntry then adjusts the entry in place and reports cleared case boxes, and
 * ElementLine formats the result through FormatRuleElement. ElementEntryFromLine works the other
 * way, filling the controls from a line of the manager's list, and ValueForField gives the value a
 * change of field presets.
 */
#include "dialogs/core/ruleelement.h"

#include <cstdio>

#include "dialogs/core/rulemanager.h"
#include "judge/relayip.h"
#include "judge/rulefile.h"
#include "platform/cp932.h"

namespace {

constexpr const char kUnknownPseudoField[] = "未定義の擬似フィールド名が指定されています。";
constexpr const char kFieldCriterionMismatch[] = "指定フィールドと真偽の基準が矛盾しています。";
constexpr const char kNoField[] = "指定フィールドが入力されていません。";
constexpr const char kNoValue[] = "指定文字列が入力されていません。";
constexpr const char kAtSignAlone[] =
    "@ で始まる文字列はドメイン指定と見なされ一致/不一致で判定されます。\n"
    "@ を含む/含まないという判定方法ではないので @ のみの指定は間違いです。";
constexpr const char kAddressCriterion[] =
    "メアドやドメイン等（@ を含む文字列）を指定する場合、［真偽の基準］は以下のどちらかです。\n\n"
    "0. 文字列が含まれる/メアド関連が一致/正規表現がマッチ\n"
    "1. 文字列が含まれない/メアド関連が一致しない/正規表現がマッチしない";
constexpr const char kRegexCriterion[] =
    "正規表現（特殊記号 ##）を指定する場合、［真偽の基準］は以下のどちらかです。\n\n"
    "0. 文字列が含まれる/メアド関連が一致/正規表現がマッチ\n"
    "1. 文字列が含まれない/メアド関連が一致しない/正規表現がマッチしない";
constexpr const char kFoldCriterion[] =
    "特殊記号 ^^ を指定する場合、［真偽の基準］は以下のどちらかです。\n\n"
    "0. 文字列が含まれる/メアド関連が一致/正規表現がマッチ\n"
    "1. 文字列が含まれない/メアド関連が一致しない/正規表現がマッチしない";
// The second choice lacks its number in this message, as the program has always shown it.
constexpr const char kWordFoldCriterion[] =
    "特殊記号 !! を指定する場合、［真偽の基準］は以下のどちらかです。\n\n"
    "0. 文字列が含まれる/メアド関連が一致/正規表現がマッチ\n"
    "文字列が含まれない/メアド関連が一致しない/正規表現がマッチしない";
constexpr const char kSubjectAllEquals[] = "Subject: と特殊記号 && の組み合わせで［2. 文字列が完全一致］は指定できません。";
constexpr const char kSizeNotANumber[] =
    "指定フィールドが <size> の場合、サイズの制限値を 1 ～ 10240 KB または -1 ～ -10240 KB の間で指定して下さい。";
constexpr const char kSizeOutOfRange[] = "サイズの制限値は 1 ～ 10240 KB または -1 ～ -10240 KB の間で指定して下さい。";
constexpr const char kDateForm[] = "指定フィールドが <date> の場合、日付の判定式を 30:30 の形式で指定して下さい。";
constexpr const char kBadFileName[] = "ファイル名（または拡張子）の指定に不正な文字が含まれています。";
constexpr const char kBadIpAddress[] = "IPアドレスが不正か入力形式が不適切です。";
constexpr const char kRegexCaseIgnored[] = "正規表現（特殊記号 ##）指定なので［大文字と小文字を区別］は無視しました。";
constexpr const char kFoldCaseIgnored[] = "特殊記号 ^^ 指定なので［大文字と小文字を区別］は無視しました。";
constexpr const char kWordFoldCaseIgnored[] = "特殊記号 !! 指定なので［大文字と小文字を区別］は無視しました。";

constexpr size_t kNpos = std::string_view::npos;

// Compares bytes, so letter case counts: "##" matches, but a value starting " ##" does not.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool HeaderOrBody(std::string_view field) { return field == "<header>" || field == "<body>"; }
// Fields whose value may be a regular expression: "<header>", "<body>" and header names.
bool TakesPattern(std::string_view field) { return HeaderOrBody(field) || !StartsWith(field, "<"); }
// Criteria 0 and 1 are the contains / does-not-contain pair; 2 (exact match) and 3 (absent or
// empty) are excluded.
bool TwoWay(int criterion) { return criterion == 0 || criterion == 1; }

// Case is ignored, so "FROM:" counts as an address field just as "From:" does.
bool IsAddressField(std::string_view field) {
  for (const char* name : {"from:", "reply-to:", "return-path:", "to:", "cc:"})
    if (tarn::EqualsNoCase(field, name)) return true;
  return false;
}

// The pseudo-field must be one of the choices, or a part of their text (the check ignores case).
bool KnownPseudoField(std::string_view field) {
  // The choices are joined with CRLF and the field is searched for in that text. "<siz" and "ody>"
  // pass, while "<foo>" does not.
  std::string choices;
  for (const char* name : kElementFields) {
    if (!choices.empty()) choices += "\r\n";
    choices += name;
  }
  return tarn::FindDbcsNoCase(choices, field) != kNpos;
}

// The first byte of the field that is ":" must not be its first character.
bool NamesAHeader(std::string_view field) {
  const size_t colon = field.find(':');  // ":" is never a trail byte
  // A colon at index 0 fails, so ":X" names no header; "X-Foo:" passes.
  return colon != kNpos && colon >= 1;
}

bool SizeValueIs(std::string_view value, std::string& message) {
  // Only a failure sets message, so message must arrive empty. "abc" gets the number message, and
  // "0" or "20000" get the range message.
  std::optional<int> kb = ParseRuleInteger(value);
  if (!kb) message = kSizeNotANumber;
  else if (*kb < -10240 || *kb > 10240 || *kb == 0) message = kSizeOutOfRange;
  return message.empty();
}

// "N:M": two whole numbers of days, neither negative, not both 0.
bool DateValueIsValid(std::string_view value) {
  const size_t colon = value.find(':');
  // A missing colon or an empty side is refused before parsing. "30:30" and "0:5" pass; "0:0",
  // ":5" and "-1:5" fail.
  if (colon == kNpos || colon == 0 || colon + 1 == value.size()) return false;
  std::optional<int> before = ParseRuleInteger(value.substr(0, colon));
  std::optional<int> after = ParseRuleInteger(value.substr(colon + 1));
  return before && after && *before >= 0 && *after >= 0 && (*before != 0 || *after != 0);
}

bool FileNameHasBadCharacter(std::string_view value) {
  for (std::string_view bad : {"\\", "/", "*", "?", "\"", "<", ">", "|"})
    if (tarn::FindDbcs(value, bad) != kNpos) return true;
  return false;
}

// The address when the text is one in the form the address conversion prints back; the broadcast
// address is refused, as the conversion gave it as its error value.
std::optional<uint32_t> CanonicalIpv4(std::string_view text) {
  std::optional<uint32_t> ip = ParseIpv4(text);
  if (!ip || *ip == 0xFFFFFFFFu) return std::nullopt;
  char printed[16];
  std::snprintf(printed, sizeof printed, "%u.%u.%u.%u", *ip >> 24, (*ip >> 16) & 0xFF, (*ip >> 8) & 0xFF, *ip & 0xFF);
  if (text != printed) return std::nullopt;
  return ip;
}

bool IpValueIsValid(std::string_view value) {
  // With a dash, both ends must be valid addresses and the range must not run backwards; equal
  // ends give a one-address range.
  const size_t dash = value.find('-');
  if (dash == kNpos) return CanonicalIpv4(value).has_value();
  std::optional<uint32_t> first = CanonicalIpv4(value.substr(0, dash));
  std::optional<uint32_t> last = CanonicalIpv4(value.substr(dash + 1));
  return first && last && IpToNumber(value.substr(dash + 1)) >= IpToNumber(value.substr(0, dash));
}

// The checks that compare the value's form with the field and criterion; empty when they pass.
std::string ValueFormRefusal(const TElementEntry& e) {
  const std::string_view f = e.Field, v = e.Value;
  // The address checks apply only to an address field whose value holds "@" and is not a regular
  // expression. A lone "@" is refused before the criterion is looked at.
  if (IsAddressField(f) && tarn::FindDbcs(v, "@") != kNpos && !StartsWith(v, "##")) {
    if (v == "@") return kAtSignAlone;
    if (!TwoWay(e.Criterion)) return kAddressCriterion;
  }
  // A "##" value on "<header>", "<body>" or a header name needs criterion 0 or 1.
  if (TakesPattern(f) && StartsWith(v, "##") && !TwoWay(e.Criterion)) return kRegexCriterion;
  if (HeaderOrBody(f) && !TwoWay(e.Criterion)) {
    if (StartsWith(v, "^^")) return kFoldCriterion;
    if (StartsWith(v, "!!")) return kWordFoldCriterion;
  }
  if (tarn::EqualsNoCase(f, "subject:") && StartsWith(v, "&&") && e.Criterion == 2) return kSubjectAllEquals;
  std::string message;
  if (f == "<size>" && !SizeValueIs(v, message)) return message;
  if (f == "<date>" && !DateValueIsValid(v)) return kDateForm;
  if ((f == "<file-ext>" || f == "<file-name>") && FileNameHasBadCharacter(v)) return kBadFileName;
  if (f == "<ip-address>") {
    // Criterion 3 on "<ip-address>" has already been refused for naming no header, so criterion 2
    // is the case refused here.
    if (e.Criterion > 1) return kFieldCriterionMismatch;
    if (!IpValueIsValid(v)) return kBadIpAddress;
  }
  return {};
}

TElementVerdict Refuse(std::string message) { return {TElementCheck::Refused, std::move(message)}; }

}  // namespace

TElementVerdict CheckElementEntry(const TElementEntry& e, bool editWithoutSelection) {
  // Only a field containing "<" is checked against the choices, so any typed header name without
  // "<" passes this check.
  if (e.Field.find('<') != kNpos && !KnownPseudoField(e.Field)) return Refuse(kUnknownPseudoField);
  if (e.Criterion == 3 && !NamesAHeader(e.Field)) return Refuse(kFieldCriterionMismatch);
  // This comes after the two field checks, so their messages still appear in edit mode when no
  // element is selected.
  if (editWithoutSelection) return {TElementCheck::Ignored, {}};
  if (e.Field.empty()) return Refuse(kNoField);
  // "<attachment>" and criterion 3 need no value; normalisation clears it for both.
  if (e.Value.empty() && e.Field != "<attachment>" && e.Criterion != 3) return Refuse(kNoValue);
  std::string message = ValueFormRefusal(e);
  if (!message.empty()) return Refuse(std::move(message));
  // The default verdict is Accepted with no message.
  return {};
}

TMessageBoxRequest ElementConfirmation(bool editMode) {
  return TarnwickBox(editMode ? "既存要素を編集登録しても宜しいですか？" : "新規要素を追加登録しても宜しいですか？",
                     editMode ? TMessageIcon::Warning : TMessageIcon::Question, TMessageButtons::OkCancel);
}

std::vector<std::string> NormaliseElementEntry(TElementEntry& e) {
  const std::string& f = e.Field;
  // These pseudo-fields, and "$$" on "<header>", "<body>" or exactly "Subject:", force criterion 0
  // with case off whatever was chosen.
  if (f == "<attachment>") e.Value.clear();
  if (f == "<attachment>" || f == "<size>" || f == "<date>" || f == "<file-ext>" || f == "<file-name>" ||
      ((HeaderOrBody(f) || f == "Subject:") && e.Value == "$$")) {
    e.Criterion = 0;
    e.CaseSensitive = false;
  }
  // Criterion 3 tests only whether the field is absent or empty, so the value and case are
  // cleared.
  if (e.Criterion == 3) {
    e.Value.clear();
    e.CaseSensitive = false;
  }
  if (f == "<ip-address>") e.CaseSensitive = false;

  std::vector<std::string> notes;
  // A note appears only when case is still on after the steps above. There is at most one note,
  // chosen in this order: "##", then "^^", then "!!".
  if (!e.CaseSensitive) return notes;
  const char* note = nullptr;
  if (TakesPattern(f) && StartsWith(e.Value, "##")) note = kRegexCaseIgnored;
  else if (HeaderOrBody(f) && StartsWith(e.Value, "^^")) note = kFoldCaseIgnored;
  else if (HeaderOrBody(f) && StartsWith(e.Value, "!!")) note = kWordFoldCaseIgnored;
  if (note) {
    e.CaseSensitive = false;
    notes.emplace_back(note);
  }
  return notes;
}

std::string ElementLine(const TElementEntry& e) {
  return FormatRuleElement(e.Criterion, e.CaseSensitive ? 1 : 0, e.Required ? 1 : 0, e.Field, e.Value);
}

TElementEntry ElementEntryFromLine(std::string_view line) {
  TElementEntry e;
  // An empty line reads as criterion 3 with both boxes clear. "10100000 From: x" gives criterion
  // 1, case off and required on.
  const char c = line.empty() ? '3' : line[0];
  e.Criterion = c == '0' || c == '1' || c == '2' ? c - '0' : 3;
  e.CaseSensitive = line.size() > 1 && line[1] != '0';
  e.Required = line.size() > 2 && line[2] != '0';
  TRuleElement parsed;
  if (ParseRuleElement(line, parsed) == TRuleElementParse::Element) {
    e.Field = parsed.Field;
    e.Value = parsed.Value;
    return e;
  }
  // Example of the lenient split: "000000000Subject: hi" drops nine bytes, ends the field at the
  // colon, which it keeps ("Subject:"), and takes the value from two bytes later ("hi").
  std::string_view rest = line.substr(std::min<size_t>(9, line.size()));
  const size_t end = rest.find(!rest.empty() && rest[0] == '<' ? '>' : ':');
  if (end == kNpos) {
    e.Field = rest;
    return e;
  }
  e.Field = rest.substr(0, end + 1);
  if (end + 2 < rest.size()) e.Value = rest.substr(end + 2);
  return e;
}

std::optional<std::string> ValueForField(std::string_view field) {
  // An empty string clears the value box for "<attachment>", which takes no value.
  if (field == "<attachment>") return std::string();
  if (field == "<size>") return std::string("100");
  return std::nullopt;
}
