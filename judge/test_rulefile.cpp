/*
 * Tests the rule-file text layer. It covers parsing one element line into its three leading
 * digits, field and value, and formatting such a line back. It also covers reading and writing
 * whole files with their five head lines, integer and account-line parsing, and building a file
 * from a draft. The rest covers numbering and listing files in the LIST and PLUS folders and
 * loading the template switch bytes. Tests that touch the disk work in a TempDir and make reads or
 * writes fail through tarn::SetFileFaultHook, clearing the hook with nullptr afterwards so later
 * calls see normal file access.
 */
#include "judge/rulefile.h"

#include <gtest/gtest.h>

#include "platform/fileio.h"
#include "tests/support/tempdir.h"

namespace {

// Each case pairs one line with the parse it must give. The digit columns read as criterion (0 to
// 3), case and required. As the cases show, an empty line or one that starts with '4' or a blank
// ends the element list (End) rather than being Malformed, while a line too short to hold a field
// is Malformed.
TEST(RuleElement, LinesSplitIntoDigitsFieldAndValue) {
  struct Case {
    std::string line;
    TRuleElementParse result;
    std::string field, value;
    char criterion, caseDigit, required;
  } cases[] = {
      {"00100000 <attachment> ", TRuleElementParse::Element, "<attachment>", "", '0', '0', '1'},
      // An editor that strips trailing blanks leaves the field at the end of the line.
      {"00100000 <attachment>", TRuleElementParse::Element, "<attachment>", "", '0', '0', '1'},
      {"11000000 From: @spam.example", TRuleElementParse::Element, "From:", "@spam.example", '1', '1', '0'},
      // The field ends at the first ":" or ">"; the value keeps later ones.
      {"00000000 X-Mailer: a: b", TRuleElementParse::Element, "X-Mailer:", "a: b", '0', '0', '0'},
      {"20000000 <body> a>b", TRuleElementParse::Element, "<body>", "a>b", '2', '0', '0'},
      {"30000000 Subject: ", TRuleElementParse::Element, "Subject:", "", '3', '0', '0'},
      // Columns 2 and 3 are kept as written; columns 4 to 9 are never read.
      {"0x9abcdeXFrom: v", TRuleElementParse::Element, "From:", "v", '0', 'x', '9'},
      {"", TRuleElementParse::End, "", "", 0, 0, 0},
      {"4000000 From: a", TRuleElementParse::End, "", "", 0, 0, 0},
      {" 0000000 From: a", TRuleElementParse::End, "", "", 0, 0, 0},
      {"0", TRuleElementParse::Malformed, "", "", 0, 0, 0},
      {"000000000", TRuleElementParse::Malformed, "", "", 0, 0, 0},
      {"00000000 From a@b", TRuleElementParse::Malformed, "", "", 0, 0, 0},
      {"00000000 <body a", TRuleElementParse::Malformed, "", "", 0, 0, 0},
      // Anything but the separating blank after the field: reading one character on would drop the
      // first character of the value ("x@spam" read as "@spam" matches a whole domain).
      {"00000000 From:x@spam", TRuleElementParse::Malformed, "", "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    TRuleElement e;
    // Streaming the line into the expectation puts the failing input into the gtest message, since
    // all cases share one loop.
    EXPECT_EQ(ParseRuleElement(c.line, e), c.result) << c.line;
    // For End and Malformed the test says nothing about what the element holds, so only Element
    // results have their parts compared.
    if (c.result != TRuleElementParse::Element) continue;
    EXPECT_EQ(e.Field, c.field) << c.line;
    EXPECT_EQ(e.Value, c.value) << c.line;
    EXPECT_EQ(e.CriterionDigit, c.criterion) << c.line;
    EXPECT_EQ(e.CaseDigit, c.caseDigit) << c.line;
    EXPECT_EQ(e.RequiredDigit, c.required) << c.line;
  }
}

// The field limit is 1023 characters: 1022 'X' plus ':' is accepted and kept whole, while one more
// 'X' makes 1024 and the line is rejected rather than shortened.
TEST(RuleElement, FieldAndValueLimitsAtTheBoundAndOnePast) {
  TRuleElement e;
  std::string field1023 = std::string(1022, 'X') + ":";
  EXPECT_EQ(ParseRuleElement("00000000 " + field1023 + " v", e), TRuleElementParse::Element);
  EXPECT_EQ(e.Field.size(), 1023u);
  EXPECT_EQ(ParseRuleElement("00000000 X" + field1023 + " v", e), TRuleElementParse::Malformed);

  // The value may be exactly kRuleValueMax characters; the next check adds one character past it.
  std::string value(kRuleValueMax, 'v');
  EXPECT_EQ(ParseRuleElement("00000000 <body> " + value, e), TRuleElementParse::Element);
  EXPECT_EQ(e.Value.size(), kRuleValueMax);
  // A value cut to the buffer would be a shorter text that more mails contain.
  EXPECT_EQ(ParseRuleElement("00000000 <body> " + value + "v", e), TRuleElementParse::Malformed);
}

// FormatRuleElement writes the three digits, five zeros, a blank, the field, a blank and the
// value, so an empty value still leaves the trailing blank ("Subject: ").
TEST(RuleElement, WriterAndReaderAgree) {
  EXPECT_EQ(FormatRuleElement(3, 0, 0, "Subject:", ""), "30000000 Subject: ");
  EXPECT_EQ(FormatRuleElement(0, 1, 1, "<body>", "&&a&b"), "01100000 <body> &&a&b");
  struct Case {
    int criterion, caseDigit, required;
    std::string field, value;
  } cases[] = {
      {0, 0, 1, "<attachment>", ""},
      {1, 1, 0, "From:", "||a@b.example|@c.example"},
      {2, 0, 0, "X-Mailer:", "Spam 1.0"},
      {0, 0, 0, "<date>", "30:1"},
      {0, 0, 0, "Subject:", "未承諾広告※"},
  };
  // Each formatted line is parsed back, and the accessors turn the digits into an int criterion
  // and two bools; values holding "&&", "||", ':' or double-byte text come back unchanged.
  for (const auto& c : cases) {
    std::string line = FormatRuleElement(c.criterion, c.caseDigit, c.required, c.field, c.value);
    TRuleElement e;
    ASSERT_EQ(ParseRuleElement(line, e), TRuleElementParse::Element) << line;
    EXPECT_EQ(e.Criterion(), c.criterion);
    EXPECT_EQ(e.CaseMatters(), c.caseDigit == 1);
    EXPECT_EQ(e.Required(), c.required == 1);
    EXPECT_EQ(e.Field, c.field);
    EXPECT_EQ(e.Value, c.value);
  }
}

// TRuleFile is built in file order: version, comment, account line, needed count, stage, then the
// element lines, here including an empty one that is kept as an empty line.
TEST(RuleFile, HeadLinesAndElementsRoundTripThroughTheFile) {
  tarn::test::TempDir dir;
  TRuleFile written{kRuleFileVersion, "コメント", "0", "2", "H",
                    {FormatRuleElement(0, 0, 0, "From:", "@a.example"), "", "00000000 <size> 10"}};
  std::string path = RuleFilePath(dir.Path(), kRuleKindDenyList, 7);
  // The deny-list kind maps to the LIST folder and FGL prefix, with the number padded to three
  // digits (7 becomes 007).
  EXPECT_EQ(path, dir.Path() + "/LIST/FGL007.TXT");
  ASSERT_TRUE(tarn::ForceDirectories(dir.Path() + "/LIST"));
  ASSERT_TRUE(tarn::SaveLines(path, RuleFileLines(written)));
  // The file is CRLF-terminated lines with "2.31" first. The comment is stored as the bytes shown
  // rather than as it is spelled in the source, and reading it back below still yields the same
  // comment.
  EXPECT_EQ(tarn::test::ReadFile(path),
            "2.31\r\n\x83\x52\x83\x81\x83\x93\x83\x67\r\n0\r\n2\r\nH\r\n00000000 From: @a.example\r\n\r\n00000000 <size> 10\r\n");

  std::vector<std::string> lines;
  ASSERT_EQ(tarn::LoadLines(path, lines), tarn::ReadStatus::Ok);
  TRuleFile read;
  ASSERT_TRUE(ParseRuleFile(lines, read));
  EXPECT_EQ(read.Comment, written.Comment);
  EXPECT_EQ(read.Stage, "H");
  EXPECT_EQ(read.ElementLines, written.ElementLines);

  // A file of only four head lines fails to parse and leaves the target untouched; exactly five
  // head lines parse with no elements.
  TRuleFile untouched;
  untouched.Comment = "kept";
  EXPECT_FALSE(ParseRuleFile({"2.31", "c", "0", "0"}, untouched));
  EXPECT_EQ(untouched.Comment, "kept");
  EXPECT_TRUE(ParseRuleFile({"2.31", "c", "0", "0", "H"}, read));
  EXPECT_TRUE(read.ElementLines.empty());

  // Numbers run from 0 to 999 in the PLUS folder with the PLS prefix; 1000 and the unknown kind 2
  // give an empty path instead of a name.
  EXPECT_EQ(RuleFilePath("/p", kRuleKindTemplate, 999), "/p/PLUS/PLS999.TXT");
  EXPECT_EQ(RuleFilePath("/p", kRuleKindTemplate, 1000), "");
  EXPECT_EQ(RuleFilePath("/p", 2, 1), "");
}

// ParseRuleInteger takes leading blanks and a sign. It rejects trailing blanks, an empty or
// sign-only text, letters and anything outside the int range.
TEST(RuleFile, IntegersAndAccountLine) {
  struct Case {
    std::string text;
    std::optional<int> value;
  } cases[] = {{"0", 0},         {"12", 12},          {"-5", -5},          {" 3", 3},
               {"+4", 4},        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
               {"", std::nullopt}, {"-", std::nullopt}, {"a", std::nullopt}, {"1a", std::nullopt},
               {"3 ", std::nullopt}, {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt}};
  // The text is quoted in the message so that leading and trailing blanks show up in a failure.
  for (const auto& c : cases) EXPECT_EQ(ParseRuleInteger(c.text), c.value) << "'" << c.text << "'";

  // The account index is the line's number minus one, so "0" gives -1 and "10" gives 9.
  EXPECT_EQ(RuleAccountIndex("0"), -1);
  EXPECT_EQ(RuleAccountIndex("1"), 0);
  EXPECT_EQ(RuleAccountIndex("10"), 9);
  EXPECT_EQ(RuleAccountIndex("11"), 10);  // no account slot has it
  EXPECT_EQ(RuleAccountIndex("a"), 99);
  // A non-number gives 99, and so does the int minimum, where subtracting one would overflow.
  EXPECT_EQ(RuleAccountIndex("-2147483648"), 99);
}

// ---- Writing ----

TEST(RuleWrite, NeededCountStageAndContradiction) {
  // Two required elements and one optional element give the contradiction case: needing only 1
  // while 2 elements are required cannot be met, so BuildRuleFile returns Contradiction but still
  // writes Needed.
  const std::string req = FormatRuleElement(0, 0, 1, "From:", "@a.example");
  const std::string opt = FormatRuleElement(0, 0, 0, "Subject:", "x");
  const std::string attach = FormatRuleElement(0, 0, 0, "<attachment>", "");
  const std::string size = FormatRuleElement(0, 0, 0, "<size>", "100");
  const std::string ext = FormatRuleElement(0, 0, 0, "<file-ext>", "exe");
  struct Case {
    std::vector<std::string> elements;
    std::string needed;
    TRuleBuild result;
    std::string neededWritten, stage;
  } cases[] = {
      {{req, req, opt}, "1", TRuleBuild::Contradiction, "1", ""},
      {{req, req, opt}, "2", TRuleBuild::Ok, "2", "H"},
      {{req, req, opt}, "0", TRuleBuild::Ok, "0", "H"},
      // Text that is no count, a negative count and the element count all mean "every element".
      {{req, req, opt}, "abc", TRuleBuild::Ok, "0", "H"},
      {{req, req, opt}, "-1", TRuleBuild::Ok, "0", "H"},
      {{req, req, opt}, "3", TRuleBuild::Ok, "0", "H"},
      {{attach, size}, "0", TRuleBuild::Ok, "0", "H"},
      {{attach, size, ext}, "0", TRuleBuild::Ok, "0", "B"},
      {{FormatRuleElement(0, 0, 0, "<file-name>", "a.scr")}, "0", TRuleBuild::Ok, "0", "B"},
      {{FormatRuleElement(0, 0, 0, "<body>", "x")}, "0", TRuleBuild::Ok, "0", "B"},
      // The stage compares the field exactly: a pseudo-field typed in capitals stays in the header stage.
      {{FormatRuleElement(0, 0, 0, "<BODY>", "x")}, "0", TRuleBuild::Ok, "0", "H"},
      {{}, "0", TRuleBuild::NoElements, "", ""},
  };
  for (const auto& c : cases) {
    // The draft holds the comment, the account as an int (3, written back as the line "3"), the
    // needed text and the element lines.
    TRuleDraft draft{"c", 3, c.needed, c.elements};
    TRuleFile out;
    ASSERT_EQ(BuildRuleFile(draft, out), c.result) << c.needed << " " << c.elements.size();
    EXPECT_EQ(out.Needed, c.neededWritten) << c.needed;
    // Only an Ok build is checked for stage, version, account and elements; failures are checked
    // for Needed alone.
    if (c.result != TRuleBuild::Ok) continue;
    EXPECT_EQ(out.Stage, c.stage) << c.elements.back();
    EXPECT_EQ(RuleFileLines(out).front(), "2.31");
    EXPECT_EQ(out.Account, "3");
    EXPECT_EQ(out.ElementLines, c.elements);
  }
}

// LowestFreeDenyListNumber counts a number as taken whenever its file exists, whatever it holds:
// the two-line FGL002 still blocks 2, and 1 is the lowest free number.
TEST(RuleWrite, NumberingListingAndReading) {
  tarn::test::TempDir dir;
  const std::string p = dir.Path();
  EXPECT_EQ(LowestFreeDenyListNumber(p), 0);  // no LIST folder yet
  tarn::test::WriteFile(p + "/LIST/FGL000.TXT", "2.31\r\nfirst\r\n1\r\n0\r\nH\r\n00000000 From: @a\r\n");
  tarn::test::WriteFile(p + "/LIST/FGL002.TXT", "2.31\r\nshort\r\n");
  tarn::test::WriteFile(p + "/PLUS/PLS903.TXT", "2.10\r\n=tmpl\r\n0\r\n0\r\nB\r\n");
  EXPECT_EQ(LowestFreeDenyListNumber(p), 1);

  auto names = [](const std::vector<TRuleFileListing>& rows) {
    std::vector<std::string> n;
    for (const auto& r : rows) n.push_back(r.Name);
    return n;
  };
  // With false only LIST is listed; with true the PLUS files follow. Each row carries its read
  // status and parsed content, so the short FGL002 appears as TooShort instead of being dropped.
  EXPECT_EQ(names(ListRuleFiles(p, false)), (std::vector<std::string>{"FGL000.TXT", "FGL002.TXT"}));
  std::vector<TRuleFileListing> rows = ListRuleFiles(p, true);
  ASSERT_EQ(names(rows), (std::vector<std::string>{"FGL000.TXT", "FGL002.TXT", "PLS903.TXT"}));
  EXPECT_EQ(rows[0].Read, TRuleFileRead::Ok);
  EXPECT_EQ(rows[0].File.Comment, "first");
  EXPECT_EQ(rows[0].File.ElementLines, std::vector<std::string>{"00000000 From: @a"});
  EXPECT_EQ(rows[1].Read, TRuleFileRead::TooShort);
  // The template file written with version 2.10 is still parsed.
  EXPECT_EQ(rows[2].File.Stage, "B");

  // The folder is chosen from the name's prefix alone.
  EXPECT_EQ(RuleFilePathOfName(p, "PLS903.TXT"), p + "/PLUS/PLS903.TXT");
  EXPECT_EQ(RuleFilePathOfName(p, "FGL002.TXT"), p + "/LIST/FGL002.TXT");
  TRuleFile f;
  EXPECT_EQ(ReadRuleFile(p + "/LIST/FGL001.TXT", f), TRuleFileRead::Missing);
  // Reads of FGL000 fail from here on, so the first listed row reports Unreadable.
  tarn::SetFileFaultHook([](std::string_view op, const std::string& path) {
    return op == "read" && path.find("FGL000") != std::string::npos;
  });
  EXPECT_EQ(ListRuleFiles(p, false)[0].Read, TRuleFileRead::Unreadable);
  tarn::SetFileFaultHook(nullptr);

  // Account lines of hand-edited files: out of the choice's range is the first entry.
  for (auto [line, choice] : std::vector<std::pair<std::string, int>>{{"0", 0}, {"10", 10}, {"11", 0}, {"-1", 0}, {"x", 0}})
    EXPECT_EQ(RuleAccountChoice(line), choice) << line;
}

// Writing every number from 0 to kRuleFileCount - 1 leaves none free (-1), and removing 500 makes
// it the lowest free one again.
TEST(RuleWrite, AllNumbersTakenAndAFailedWriteKeepsTheOldFile) {
  tarn::test::TempDir dir;
  const std::string p = dir.Path();
  for (int n = 0; n < kRuleFileCount; ++n) tarn::test::WriteFile(RuleFilePath(p, kRuleKindDenyList, n), "");
  EXPECT_EQ(LowestFreeDenyListNumber(p), -1);
  ASSERT_TRUE(tarn::RemoveFile(RuleFilePath(p, kRuleKindDenyList, 500)));
  EXPECT_EQ(LowestFreeDenyListNumber(p), 500);

  const std::string path = RuleFilePath(p, kRuleKindDenyList, 7);
  const std::string old = "2.31\r\nold\r\n0\r\n0\r\nH\r\n00100000 From: @a.example\r\n00100000 Subject: x\r\n";
  tarn::test::WriteFile(path, old);
  TRuleFile file{kRuleFileVersion, "new", "0", "0", "H", {"00100000 From: @a.example"}};
  // Every write fails here. WriteRuleFile must then return false with the old bytes still in
  // place, so the old file is not emptied before the new text is written.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  EXPECT_FALSE(WriteRuleFile(path, file));
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(tarn::test::ReadFile(path), old);
  EXPECT_TRUE(WriteRuleFile(path, file));
  // A successful write replaces the whole file, dropping the old second element line.
  EXPECT_EQ(tarn::test::ReadFile(path), "2.31\r\nnew\r\n0\r\n0\r\nH\r\n00100000 From: @a.example\r\n");
}

// With no PLUS.CFG, the load reports Missing and turns every template on (1).
TEST(TemplateSwitches, FileBytesOverAllOn) {
  tarn::test::TempDir dir;
  std::array<uint8_t, kRuleFileCount> sw{};
  EXPECT_EQ(LoadTemplateSwitches(dir.Path(), sw), tarn::ReadStatus::Missing);
  for (uint8_t b : sw) ASSERT_EQ(b, 1);

  // A short file sets only the templates it covers.
  tarn::test::WriteFile(TemplateSwitchPath(dir.Path()), std::string("\x00\x01\xff\x02", 4));
  // Each byte is copied as it stands, including 0xFF and 2. Templates past the file's end come out
  // as 1.
  EXPECT_EQ(LoadTemplateSwitches(dir.Path(), sw), tarn::ReadStatus::Ok);
  EXPECT_EQ(sw[0], 0);
  EXPECT_EQ(sw[1], 1);
  EXPECT_EQ(sw[2], 0xFF);
  EXPECT_EQ(sw[3], 2);
  EXPECT_EQ(sw[4], 1);
  EXPECT_EQ(sw[999], 1);

  // Only the first 1000 bytes count.
  tarn::test::WriteFile(TemplateSwitchPath(dir.Path()), std::string(1000, '\0') + std::string(10, '\x01'));
  EXPECT_EQ(LoadTemplateSwitches(dir.Path(), sw), tarn::ReadStatus::Ok);
  // The ten bytes after the first thousand do not shift or overwrite anything, so template 999
  // takes the thousandth zero byte.
  EXPECT_EQ(sw[999], 0);

  // An unreadable file is reported and leaves every template on.
  tarn::SetFileFaultHook([](std::string_view op, const std::string& path) {
    return op == "read" && path.find("PLUS.CFG") != std::string::npos;
  });
  EXPECT_EQ(LoadTemplateSwitches(dir.Path(), sw), tarn::ReadStatus::Error);
  tarn::SetFileFaultHook(nullptr);
  // The earlier load had set these templates to 0, so a failed load resets all of them to on
  // rather than keeping the previous bytes.
  EXPECT_EQ(sw[0], 1);
  EXPECT_EQ(sw[999], 1);
}

}  // namespace
