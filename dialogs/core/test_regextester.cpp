/*
 * Tests the regex tester's support code. PrepareTesterSample turns a logged mail into the text a
 * pattern is tried on. TesterStart, TesterFields and TesterEntry choose the target list, the
 * field, a preset pattern and the entry text to register. RunTesterPattern matches against one
 * field, the header or the body, timed through the clock hooks, and TesterResultBox and
 * TesterRefusal build the messages. The TesterFiles fixture covers the window place kept in the
 * ini's PERLCHK section and the exact-duplicate check against list files in the LIST folder.
 */
#include "dialogs/core/regextester.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/core/viewlist.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/regexwrap.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

namespace {

using Lines = std::vector<std::string>;
using tarn::test::ReadFile;
using tarn::test::WriteFile;

// A kept mail with a quoted-printable text part, a named base64 attachment, an unnamed base64 part
// and a named one written with "filename*" (RFC 2231).
const Lines kLog = {
    "新着理由 ： 許可リスト （##/sale/） が Subject: に含まれる",
    "アカウント ： Main (pop.isp.example)",
    "",
    "From: a@example.com",
    "Subject: sale",
    "Content-Type: multipart/mixed;",
    "\tboundary=\"=_b1\"",
    "",
    "--=_b1",
    "Content-Type: text/plain; charset=\"iso-2022-jp\"",
    "Content-Transfer-Encoding: quoted-printable",
    "",
    "=1B$B$3$s$K$A$O=1B(B",
    "second line",
    "--=_b1",
    "Content-Type: application/zip; name=\"a.zip\"",
    "Content-Transfer-Encoding: base64",
    "",
    "UEsDBBQAAAAIAA==",
    "AAAA",
    "",
    "--=_b1",
    "Content-Type: application/octet-stream",
    "Content-Transfer-Encoding: base64",
    "",
    "AAEC",
    "--=_b1",
    "Content-Type: application/pdf",
    "Content-Disposition: attachment; filename*=utf-8''%E3%81%82.pdf",
    "Content-Transfer-Encoding: base64",
    "",
    "JVBERi0x",
    "--=_b1--",
    "",
};

TEST(TesterSample, CutsNamedAttachmentsKeepsTextAndEmptiesDelimiters) {
  // The reason block and the blank line after it are dropped, and each boundary line becomes an
  // empty line. The bodies of the named a.zip and pdf parts are replaced by one "?" line, while
  // the unnamed part's body and the quoted-printable text are kept undecoded.
  const Lines expected = {
      "From: a@example.com",
      "Subject: sale",
      "Content-Type: multipart/mixed;",
      "\tboundary=\"=_b1\"",
      "",
      "",
      "Content-Type: text/plain; charset=\"iso-2022-jp\"",
      "Content-Transfer-Encoding: quoted-printable",
      "",
      "=1B$B$3$s$K$A$O=1B(B",
      "second line",
      "",
      "Content-Type: application/zip; name=\"a.zip\"",
      "Content-Transfer-Encoding: base64",
      "",
      "?",
      "",
      "",
      "Content-Type: application/octet-stream",
      "Content-Transfer-Encoding: base64",
      "",
      "AAEC",
      "",
      "Content-Type: application/pdf",
      "Content-Disposition: attachment; filename*=utf-8''%E3%81%82.pdf",
      "Content-Transfer-Encoding: base64",
      "",
      "?",
      "",
      "",
  };
  EXPECT_EQ(PrepareTesterSample(kLog), expected);
}

TEST(TesterSample, LogsWithoutKeyBlockOrMail) {
  // A log that does not begin with its reason is a mail from its first line.
  EXPECT_EQ(PrepareTesterSample({"From: a@b", "", "body"}), (Lines{"From: a@b", "", "body"}));
  EXPECT_TRUE(PrepareTesterSample({}).empty());
  // A reason block with no mail after it gives an empty sample.
  EXPECT_TRUE(PrepareTesterSample({"削除理由 ： x", "アカウント ： y"}).empty());
  // The cut marker never reaches the sample, even as a line of the mail.
  EXPECT_EQ(PrepareTesterSample({"削除理由 ： x", "", "a", "_#カット#_", "b"}), (Lines{"a", "b"}));
}

TEST(TesterSample, LongLinesEndOnACharacterBoundary) {
  std::string kana;
  while (kana.size() < 1200) kana += "あ";  // 82 A0
  struct Row {
    std::string line;
    // For a cut line, the sample line is these bytes followed by " ...".
    size_t kept;  // bytes before " ..."; 0: the line stays as it is
  } rows[] = {
      {kana, 996},                      // byte 996 is the second byte of "あ"
      {"a" + kana.substr(0, 1198), 995}, // byte 996 begins a character
      {std::string(1001, 'x'), 995},
      {std::string(1000, 'x'), 0},
  };
  for (const Row& r : rows) {
    const Lines sample = PrepareTesterSample({"From: a@b", "", r.line});
    ASSERT_EQ(sample.size(), 3u);
    if (!r.kept) {
      EXPECT_EQ(sample[2], r.line);
      continue;
    }
    EXPECT_EQ(sample[2], r.line.substr(0, r.kept) + " ...") << r.kept;
    // Checks that the kept part never ends in the middle of a double-byte character.
    EXPECT_TRUE(tarn::IsCharBoundary(r.line, r.kept));
  }
}

TEST(TesterStart, TargetFieldAndPresetPattern) {
  struct Row {
    int listNo;
    std::string label;
    int target;
    std::string field, pattern;
  } rows[] = {
      {9, "", 1, "From:", ""},
      {-1, "", 1, "From:", ""},
      {3, "", 3, "Subject:", ""},
      {6, "", 6, "<header>", ""},
      {5, "新着理由 ： 許可リスト （##/sale/i） が Subject: に含まれる", 0, "<header>", "/sale/i"},
      {2, "新着理由 ： 許可リスト （##<body>/特価<body>/k） が本文に含まれる", 0, "<body>", "/特価/k"},
      // A deleted mail's reason presets nothing.
      {2, "削除理由 ： 禁止リスト@正規表現 （##/x/）", 2, "To:", ""},
  };
  for (const Row& r : rows) {
    const TTesterStart start = TesterStart(r.listNo, r.label);
    EXPECT_EQ(start.Target, r.target) << r.label;
    EXPECT_EQ(start.Field, r.field) << r.label;
    EXPECT_EQ(start.Pattern, r.pattern) << r.label;
  }
  // Target 0 offers only the two pseudo-fields, while target 7 offers 14 choices.
  EXPECT_EQ(TesterFields(0).Choices, (Lines{"<header>", "<body>"}));
  EXPECT_EQ(TesterFields(7).Choices.size(), 14u);
  EXPECT_EQ(TesterTargetNames().back(), "禁止リスト@複数要素");
}

TEST(TesterEntry, FormatPerTarget) {
  struct Row {
    int target;
    std::string field;
    bool noNotify;
    std::string comment, entry;
  } rows[] = {
      {0, "<header>", false, "", "##/a/"},
      {0, "<body>", true, "", "%%##<body>/a/"},
      {3, "Subject:", true, "", "##/a/"},
      {6, "Subject:", false, "", ", Subject:, /a/"},
      {6, "<body>", false, "特売", "特売, <body>, /a/"},
      {7, "From:", false, "", "##/a/"},
  };
  for (const Row& r : rows) EXPECT_EQ(TesterEntry(r.target, r.field, "/a/", r.noNotify, r.comment), r.entry);
}

TEST(TesterRun, FieldsHeaderAndBody) {
  // The header ends at the blank fourth line. The last line is body text, even though it looks
  // like a header.
  const Lines sample = {"From: a@example.com", "SUBJECT:xSale now", "Subject: other", "", "body text", "Subject: in body"};
  struct Row {
    std::string field, pattern;
    bool hit;
    std::string match;
  } rows[] = {
      // The value starts at the second character after the colon, capitals or not.
      {"Subject:", "/^Sale/", true, "Sale"},
      {"subject:", "/^xSale/", false, ""},
      {"Subject:", "/other/", true, "other"},
      {"<header>", "/a@example\\.com\\nSUBJECT/", true, "a@example.com\nSUBJECT"},
      {"<header>", "/in body/", false, ""},
      {"<body>", "/text\\nSubject/", true, "text\nSubject"},
      {"To:", "/./", false, ""},
  };
  for (const Row& r : rows) {
    const TTesterRun run = RunTesterPattern(sample, r.field, r.pattern);
    EXPECT_EQ(run.Hit, r.hit) << r.field << " " << r.pattern;
    EXPECT_EQ(run.Match, r.match) << r.field << " " << r.pattern;
  }
}

TEST(TesterRun, MatchesRunBetweenTheLinesLeaveTheHitAlone) {
  // The events served between the lines run a match of their own.
  tarn::ClockHooks hooks;
  // The yield hook runs a separate regex match between the lines the tester checks.
  hooks.yield = [] { RegexMatch("other", "/other/"); };
  tarn::SetClockHooks(hooks);
  // The hit is on the second line, after the hook has already run; the tester's result must still
  // be its own match.
  const TTesterRun run = RunTesterPattern({"Subject: none", "Subject: Sale", "Subject: more", ""}, "Subject:", "/Sale/");
  tarn::ResetClockHooks();
  EXPECT_TRUE(run.Hit);
  EXPECT_EQ(run.Match, "Sale");
}

TEST(TesterRun, ResultBoxesAndTheSlowTestNote) {
  // Every reading of the clock is 31 seconds after the one before.
  uint64_t now = 0;
  tarn::ClockHooks hooks;
  // Each call adds 31000 ms, so two readings of the clock are 31 seconds apart.
  hooks.nowMs = [&] { return now += 31000; };
  tarn::SetClockHooks(hooks);
  const TTesterRun slow = RunTesterPattern({"Subject: x", ""}, "<header>", "/x/");
  tarn::ResetClockHooks();
  EXPECT_EQ(slow.Seconds, 31u);
  const TMessageBoxRequest slowBox = TesterResultBox(slow);
  EXPECT_EQ(slowBox.Text,
            "文字列 （x） が\n正規表現パターンに一致しました。\n\n確認に要する時間が 31 秒以上です。\n"
            "タイムアウトの原因となる可能性があります。");
  EXPECT_EQ(slowBox.Icon, TMessageIcon::Warning);
  EXPECT_TRUE(slowBox.TopMost);
  EXPECT_EQ(slowBox.Caption, "Tarnwick");
  // 29 seconds gives no slow-test note, so the box is informational.
  EXPECT_EQ(TesterResultBox({true, "x", 29}).Icon, TMessageIcon::Information);
  const TMessageBoxRequest miss = TesterResultBox({false, "", 0});
  EXPECT_EQ(miss.Text, "正規表現パターンに一致する文字列は含まれていません。");
  // A miss is shown as a warning.
  EXPECT_EQ(miss.Icon, TMessageIcon::Warning);
}

TEST(TesterRefusal, InTheirOrder) {
  // The order is shown by the cases: a false first flag is refused first, then a true second flag,
  // then an empty pattern. With the first flag true, an empty field text is not refused.
  EXPECT_EQ(TesterRefusal(true, true, "", ""), "対象データが入力されていません。");
  EXPECT_EQ(TesterRefusal(false, true, "", ""), "対象フィールドが指定されていません。");
  EXPECT_EQ(TesterRefusal(true, false, "From:", ""), "正規表現パターンが指定されていません。");
  EXPECT_EQ(TesterRefusal(true, false, "From:", "/a/"), "");
}

class TesterFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.SetProgramDir(dir.Path());
    // List files are written under LIST, so the folder must exist before the tests write them.
    tarn::CreateDir(paths.At("LIST"));
  }
  void TearDown() override { tarn::SetFileFaultHook(nullptr); }
  tarn::test::TempDir dir;
  TAppPaths paths;
};

TEST_F(TesterFiles, PlaceKeptInPerlchk) {
  // With no ini, the default target is 1.
  EXPECT_EQ(ReadTesterPlace(paths).Target, 1);
  WriteFile(paths.IniFile(), "[PERLCHK]\r\nPOS_X=12\r\nPOS_Y=-4\r\nLIST_NO=9\r\n");
  TTesterPlace place = ReadTesterPlace(paths);
  EXPECT_EQ(place.Left, 12);
  EXPECT_EQ(place.Top, -4);
  // LIST_NO=9 is out of range and is read back as target 1.
  EXPECT_EQ(place.Target, 1);
  EXPECT_EQ(TesterStart(place.Target, "").Field, "From:");
  WriteTesterPlace(paths, 30, 40, -1);  // no target chosen: LIST_NO stays
  // Only the position keys change, and the keys keep their order in the file.
  EXPECT_EQ(ReadFile(paths.IniFile()), "[PERLCHK]\r\nPOS_X=30\r\nPOS_Y=40\r\nLIST_NO=9\r\n");
  WriteTesterPlace(paths, 30, 40, 7);
  EXPECT_EQ(ReadTesterPlace(paths).Target, 7);
}

TEST_F(TesterFiles, DuplicatesAreExactAndAnUnreadableListIsTold) {
  // A list that does not exist yet gives no duplicate and is not treated as unreadable.
  EXPECT_EQ(CheckTesterEntry(paths, 3, "##/Sale/"), std::nullopt);  // no list yet
  WriteFile(ListFilePath(paths, 3), "##/Sale/\r\nspam\r\n");
  EXPECT_EQ(CheckTesterEntry(paths, 3, "##/Sale/"), TListRegister::Duplicate);
  // The comparison is exact, so a change in letter case is not a duplicate, even inside an
  // address.
  EXPECT_EQ(CheckTesterEntry(paths, 3, "##/sale/"), std::nullopt);
  WriteFile(ListFilePath(paths, 1), "##/a@B.example/\r\n");
  EXPECT_EQ(CheckTesterEntry(paths, 1, "##/a@b.example/"), std::nullopt);
  // Every read fails here, so an existing list cannot be checked and Unreadable is returned.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "read"; });
  EXPECT_EQ(CheckTesterEntry(paths, 3, "##/x/"), TListRegister::Unreadable);
}

}  // namespace
