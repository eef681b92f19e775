/*
 * Tests the element dialog's logic. CheckElementEntry gives an Accepted, Refused or Ignored
 * verdict with its message. An accepted entry goes through NormaliseElementEntry, which may clear
 * columns and returns notes for the user. ElementLine then writes eight flag digits, the field and
 * the value. ElementEntryFromLine reads a line back leniently so the controls can show it, and a
 * written line must read back as the normalised entry. ElementConfirmation and ValueForField give
 * the confirmation box and the default value for each field.
 */
#include "dialogs/core/ruleelement.h"

#include <gtest/gtest.h>

namespace {

constexpr const char kBadIp[] = "IPアドレスが不正か入力形式が不適切です。";
constexpr const char kDate[] = "指定フィールドが <date> の場合、日付の判定式を 30:30 の形式で指定して下さい。";
constexpr const char kSizeNumber[] =
    "指定フィールドが <size> の場合、サイズの制限値を 1 ～ 10240 KB または -1 ～ -10240 KB の間で指定して下さい。";
constexpr const char kSizeRange[] = "サイズの制限値は 1 ～ 10240 KB または -1 ～ -10240 KB の間で指定して下さい。";
constexpr const char kMismatch[] = "指定フィールドと真偽の基準が矛盾しています。";
constexpr const char kAddress[] =
    "メアドやドメイン等（@ を含む文字列）を指定する場合、［真偽の基準］は以下のどちらかです。\n\n"
    "0. 文字列が含まれる/メアド関連が一致/正規表現がマッチ\n"
    "1. 文字列が含まれない/メアド関連が一致しない/正規表現がマッチしない";
constexpr const char kRegex[] =
    "正規表現（特殊記号 ##）を指定する場合、［真偽の基準］は以下のどちらかです。\n\n"
    "0. 文字列が含まれる/メアド関連が一致/正規表現がマッチ\n"
    "1. 文字列が含まれない/メアド関連が一致しない/正規表現がマッチしない";

// One entry through the whole register command: the checks, then (when accepted) the
// normalisation, its notes and the line.
struct Row {
  TElementEntry entry;
  std::string refusal;  // empty: accepted
  std::string line;     // the line written
  // The notes NormaliseElementEntry is expected to return; empty when it changes nothing that
  // needs telling.
  std::vector<std::string> notes = {};
};

TEST(ElementDialog, ChecksNormalisationAndLines) {
  const Row rows[] = {
      // "<attachment>" takes no value and ignores the criterion and case chosen.
      {{"<attachment>", "", 2, true, false}, "", "00000000 <attachment> "},
      {{"<attachment>", "x", 1, false, true}, "", "00100000 <attachment> "},
      {{"Subject:", "ignored", 3, true, false}, "", "30000000 Subject: "},
      {{"<date>", "", 3, false, false}, kMismatch, ""},
      {{":x", "", 3, false, false}, kMismatch, ""},
      {{"<date>", ":30", 0, false, false}, kDate, ""},
      {{"<date>", "30:", 0, false, false}, kDate, ""},
      {{"<date>", "0:0", 0, false, false}, kDate, ""},
      {{"<date>", "-1:5", 0, false, false}, kDate, ""},
      {{"<date>", "30", 0, false, false}, kDate, ""},
      {{"<date>", "0:30", 2, true, true}, "", "00100000 <date> 0:30"},
      {{"<size>", "0", 0, false, false}, kSizeRange, ""},
      {{"<size>", "10241", 0, false, false}, kSizeRange, ""},
      {{"<size>", "-10241", 0, false, false}, kSizeRange, ""},
      {{"<size>", "x", 0, false, false}, kSizeNumber, ""},
      {{"<size>", "-10240", 1, true, false}, "", "00000000 <size> -10240"},
      {{"<size>", "10240", 0, false, false}, "", "00000000 <size> 10240"},
      {{"<ip-address>", "192.168.001.001", 0, false, false}, kBadIp, ""},
      {{"<ip-address>", "10.0.0.5-10.0.0.1", 0, false, false}, kBadIp, ""},
      {{"<ip-address>", "255.255.255.255", 0, false, false}, kBadIp, ""},
      {{"<ip-address>", "10.0.0.1-255.255.255.255", 0, false, false}, kBadIp, ""},
      {{"<ip-address>", " 10.0.0.1", 0, false, false}, kBadIp, ""},
      {{"<ip-address>", "10.0.0.1-10.0.0.1", 1, true, false}, "", "10000000 <ip-address> 10.0.0.1-10.0.0.1"},
      {{"<ip-address>", "10.0.0.1", 2, false, false}, kMismatch, ""},
      {{"From:", "@", 0, false, false},
       "@ で始まる文字列はドメイン指定と見なされ一致/不一致で判定されます。\n"
       "@ を含む/含まないという判定方法ではないので @ のみの指定は間違いです。",
       ""},
      {{"from:", "@dom", 2, false, false}, kAddress, ""},
      {{"Cc:", "a@dom", 1, true, true}, "", "11100000 Cc: a@dom"},
      // "@" as the trail byte of "　" (0x81 0x40) is no address.
      {{"From:", "\x81\x40", 2, false, false}, "", "20000000 From: \x81\x40"},
      {{"From:", "##/@dom/", 2, false, false}, kRegex, ""},
      {{"<header>", "##/x/", 2, false, false}, kRegex, ""},
      {{"<header>", "##/x/", 0, true, false},
       "",
       "00000000 <header> ##/x/",
       {"正規表現（特殊記号 ##）指定なので［大文字と小文字を区別］は無視しました。"}},
      {{"<body>", "^^x", 1, true, false}, "", "10000000 <body> ^^x", {"特殊記号 ^^ 指定なので［大文字と小文字を区別］は無視しました。"}},
      {{"<body>", "!!x", 2, false, false},
       "特殊記号 !! を指定する場合、［真偽の基準］は以下のどちらかです。\n\n"
       "0. 文字列が含まれる/メアド関連が一致/正規表現がマッチ\n"
       "文字列が含まれない/メアド関連が一致しない/正規表現がマッチしない",
       ""},
      {{"<body>", "$$", 2, true, false}, "", "00000000 <body> $$"},
      {{"SUBJECT:", "&&a&b", 2, false, false}, "Subject: と特殊記号 && の組み合わせで［2. 文字列が完全一致］は指定できません。", ""},
      {{"<file-ext>", "e|x", 0, false, false}, "ファイル名（または拡張子）の指定に不正な文字が含まれています。", ""},
      // "\" and "|" as trail bytes of "表" and "ポ" are part of a name.
      {{"<file-name>", "\x95\x5C\x83\x7C.exe", 0, true, false}, "", "00000000 <file-name> \x95\x5C\x83\x7C.exe"},
      {{"<foo>", "x", 0, false, false}, "未定義の擬似フィールド名が指定されています。", ""},
      // Capitals pass the pseudo-field check and are written as typed; the checks that compare
      // exactly do not see them.
      {{"<BODY>", "x", 2, true, false}, "", "21000000 <BODY> x"},
      {{"<SIZE>", "x", 0, false, false}, "", "00000000 <SIZE> x"},
      {{"", "x", 0, false, false}, "指定フィールドが入力されていません。", ""},
      {{"X-Spam:", "", 0, false, false}, "指定文字列が入力されていません。", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.entry.Field + " '" + r.entry.Value + "' " + std::to_string(r.entry.Criterion));
    // false: the dialog is adding a new element, not editing one.
    const TElementVerdict verdict = CheckElementEntry(r.entry, false);
    EXPECT_EQ(verdict.Message, r.refusal);
    EXPECT_EQ(verdict.Check, r.refusal.empty() ? TElementCheck::Accepted : TElementCheck::Refused);
    // Refused rows stop at the check, so only accepted ones are normalised and written.
    if (!r.refusal.empty()) continue;
    TElementEntry e = r.entry;
    EXPECT_EQ(NormaliseElementEntry(e), r.notes);
    EXPECT_EQ(ElementLine(e), r.line);
    // The controls show what was written: reading the line back gives the normalised entry.
    EXPECT_EQ(ElementEntryFromLine(r.line), e);
  }
}

TEST(ElementDialog, EditModeWithoutSelectionEndsQuietlyAfterTheFieldChecks) {
  // In edit mode, an empty value ends quietly with Ignored, but only after the field checks. An
  // unknown pseudo-field or a criterion that does not suit the field is still refused.
  EXPECT_EQ(CheckElementEntry({"From:", "", 0, false, false}, true).Check, TElementCheck::Ignored);
  EXPECT_EQ(CheckElementEntry({"<foo>", "", 0, false, false}, true).Check, TElementCheck::Refused);
  EXPECT_EQ(CheckElementEntry({"<size>", "", 3, false, false}, true).Check, TElementCheck::Refused);
  EXPECT_EQ(ElementConfirmation(true).Text, "既存要素を編集登録しても宜しいですか？");
  EXPECT_EQ(ElementConfirmation(true).Icon, TMessageIcon::Warning);
  EXPECT_EQ(ElementConfirmation(false).Text, "新規要素を追加登録しても宜しいですか？");
  EXPECT_EQ(ElementConfirmation(false).Icon, TMessageIcon::Question);
}

TEST(ElementDialog, LinesReadBackIntoTheControls) {
  struct Case {
    std::string line;
    TElementEntry entry;
  } cases[] = {
      {"00100000 From: @spam.example", {"From:", "@spam.example", 0, false, true}},
      {"2x900000 <body> a>b", {"<body>", "a>b", 2, true, true}},
      // Malformed for the judging, split leniently for the user to correct.
      {"90000000 X-A: v", {"X-A:", "v", 3, false, false}},
      {"00000000 From:x@spam", {"From:", "@spam", 0, false, false}},
      {"00000000 <body", {"<body", "", 0, false, false}},
      {"1", {"", "", 1, false, false}},
      {"", {"", "", 3, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(ElementEntryFromLine(c.line), c.entry) << c.line;

  // <attachment> takes an empty value and <size> a default of "100". The field name is compared
  // exactly, so "<Size>" has no default.
  EXPECT_EQ(ValueForField("<attachment>"), std::string());
  EXPECT_EQ(ValueForField("<size>"), std::string("100"));
  EXPECT_EQ(ValueForField("<Size>"), std::nullopt);
}

}  // namespace
