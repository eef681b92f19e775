/*
 * Tests for the INI store, each writing a fixture into a temporary folder, opening an IniFile on
 * it and checking either the values read back or the exact bytes left on disk. The reads cover
 * case-blind section and key matching, first-occurrence-wins lookups, trimming and quote
 * stripping, and strict whole-number parsing. The writes cover in-place edits that keep unrelated
 * bytes, deletion, and a file that cannot be read never being overwritten. Two stores on one path
 * are expected to see each other's writes straight away.
 */
#include "platform/inifile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fileio.h"
#include "tests/support/hex.h"
#include "tests/support/notafile.h"
#include "tests/support/tempdir.h"

using namespace tarn;
using tarn::test::Hex;
using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

// Only the first of two case-variant keys and of two case-variant sections counts. ReadSectionKeys
// still lists every key of the first section in file order, duplicates and original case included.
TEST(IniFile, ReadsWithProfileSemantics) {
  TempDir dir;
  WriteFile(dir.File("t.ini"),
            "; comment\r\n"
            "[Mail]\r\n"
            "  Key1 =  spaced value  \r\n"
            "KEY1=second occurrence loses\r\n"
            "quoted=\"  kept blanks \"\r\n"
            "single='x'\r\n"
            "num= -42abc\r\n"
            "bad=abc\r\n"
            "huge=99999999999\r\n"
            "[ host_1 ]\r\n"
            "POP3HostName=pop.example.jp\r\n"
            "[mail]\r\n"
            "late=duplicate section is not read\r\n");
  IniFile ini(dir.File("t.ini"));
  EXPECT_EQ(ini.ReadString("MAIL", "key1"), "spaced value");
  EXPECT_EQ(ini.ReadString("MAIL", "quoted"), "  kept blanks ");
  EXPECT_EQ(ini.ReadString("MAIL", "single"), "x");
  // The value must be a number throughout, so "-42abc" gives the default rather than -42.
  EXPECT_EQ(ini.ReadInteger("MAIL", "num", 7), 7);  // digits then junk: not an integer
  EXPECT_EQ(ini.ReadInteger("MAIL", "bad", 7), 7);
  // A value outside the int range also gives the default instead of wrapping around.
  EXPECT_EQ(ini.ReadInteger("MAIL", "huge", 7), 7);
  EXPECT_EQ(ini.ReadInteger("MAIL", "missing", 7), 7);
  EXPECT_EQ(ini.ReadString("HOST_1", "pop3hostname"), "pop.example.jp");
  EXPECT_EQ(ini.ReadString("MAIL", "late", "def"), "def");
  EXPECT_EQ(ini.ReadSectionKeys("mail"),
            (std::vector<std::string>{"Key1", "KEY1", "quoted", "single", "num", "bad", "huge"}));
}

TEST(IniFile, IntegersAreWholeNumbersOrTheDefault) {
  struct Row {
    std::string value;
    int expected;  // kDef: the caller's default
  };
  constexpr int kDef = 7;
  // Quotes are stripped before parsing, but blanks inside them are kept, so "\" 16\"" fails.
  // Full-width digits and hex fail too, and both int limits parse exactly.
  const std::vector<Row> rows = {
      {"16", 16},          {" 16 ", 16},          {"\"16\"", 16},       {"'16'", 16},
      {"+16", 16},         {"-3", -3},            {"0", 0},             {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},           {"0x10", kDef},       {"1x", kDef},
      {"", kDef},          {"\"\"", kDef},        {"-", kDef},          {"+", kDef},
      {"１６", kDef},      {"99999999999", kDef}, {"2147483648", kDef}, {"-2147483649", kDef},
      {"1.5", kDef},       {"1 6", kDef},         {"\" 16\"", kDef},    {"--3", kDef},
  };
  TempDir dir;
  std::string text = "[S]\r\n";
  // Every row becomes key k<i> in the one section, so a single file serves the whole table.
  for (size_t i = 0; i < rows.size(); ++i) text += "k" + std::to_string(i) + "=" + rows[i].value + "\r\n";
  WriteFile(dir.File("t.ini"), text);
  IniFile ini(dir.File("t.ini"));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("value <" + rows[i].value + ">");
    EXPECT_EQ(ini.ReadInteger("S", "k" + std::to_string(i), kDef), rows[i].expected);
  }
}

TEST(IniFile, LongValuesAreCutAtACharacterBoundary) {
  TempDir dir;
  // 2046 single-byte characters are followed by two multi-byte ones. The expected result keeps
  // none of the multi-byte characters, so the cut drops a character whole rather than leaving part
  // of its bytes.
  std::string v = std::string(2046, 'a') + "表表";
  WriteFile(dir.File("t.ini"), "[S]\r\nk=" + v + "\r\n");
  IniFile ini(dir.File("t.ini"));
  EXPECT_EQ(ini.ReadString("S", "k"), std::string(2046, 'a'));
}

TEST(IniFile, WritesInPlaceAndKeepsEveryOtherByte) {
  TempDir dir;
  // These lines have no '=', an unclosed bracket, undecodable key bytes and an embedded NUL, and
  // all must survive the rewrite byte for byte.
  std::string odd = "garbage line without equals\r\n"
                    "[unterminated\r\n" +
                    Hex("83 5C 82") + "=broken sjis\r\n" +
                    std::string("nul=a\0b\r\n", 9);
  // The input uses bare LF, but the expected output ends every line with CRLF and puts a blank
  // line before the appended section.
  WriteFile(dir.File("t.ini"), "[A]\nx=1\n" + odd + "[B]\ny=2\n");
  IniFile ini(dir.File("t.ini"));
  // Reading a value stops at the NUL byte.
  EXPECT_EQ(ini.ReadString("A", "nul"), "a");
  ASSERT_TRUE(ini.WriteString("A", "x", "10"));
  // Section "a" matches [A], so the new key goes at the end of that section, after the odd lines.
  ASSERT_TRUE(ini.WriteString("a", "new", "n"));
  ASSERT_TRUE(ini.WriteInteger("C", "z", 3));
  EXPECT_EQ(ReadFile(dir.File("t.ini")),
            "[A]\r\nx=10\r\n" + odd + "new=n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nz=3\r\n");
  // A second store on the same file sees the writes of the first at once.
  IniFile other(dir.File("t.ini"));
  EXPECT_EQ(other.ReadInteger("C", "z", 0), 3);
  // A false bool is stored as "0", and the first store reads it without reopening.
  ASSERT_TRUE(other.WriteBool("B", "y", false));
  EXPECT_EQ(ini.ReadString("B", "y"), "0");
}

TEST(IniFile, DeletesKeysAndSections) {
  TempDir dir;
  WriteFile(dir.File("t.ini"), "[Tarnwick]\r\nEXE_Version=2.00\r\n; note\r\n[MAIL]\r\nk=v\r\n");
  IniFile ini(dir.File("t.ini"));
  ASSERT_TRUE(ini.DeleteKey("MAIL", "k"));
  ASSERT_TRUE(ini.DeleteKey("MAIL", "absent"));
  // Erasing a section also removes the comment lines inside it, and deleting an absent key still
  // reports success.
  ASSERT_TRUE(ini.EraseSection("TARNWICK"));
  EXPECT_EQ(ReadFile(dir.File("t.ini")), "[MAIL]\r\n");
  EXPECT_FALSE(ini.SectionExists("Tarnwick"));
  EXPECT_TRUE(ini.SectionExists("mail"));
  EXPECT_FALSE(ini.ValueExists("MAIL", "k"));
}

TEST(IniFile, UnreadableFileIsNeverRewritten) {
  TempDir dir;
  std::string path = dir.File("t.ini");
  WriteFile(path, "[S]\r\nkeep=me\r\nother=1\r\n");
  IniFile ini(path);
  // Reads of this path fail, so the store reports itself unreadable, returns defaults and refuses
  // writes instead of writing out a file it never loaded.
  SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "read" && p == path; });
  EXPECT_FALSE(ini.Readable());
  EXPECT_EQ(ini.ReadString("S", "keep", "def"), "def");
  EXPECT_FALSE(ini.WriteString("S", "x", "1"));
  SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(path), "[S]\r\nkeep=me\r\nother=1\r\n");
  // A failed write leaves the file and the store's view as they were.
  SetFileFaultHook([&](std::string_view op, const std::string&) { return op == "write"; });
  EXPECT_FALSE(ini.WriteString("S", "keep", "lost"));
  SetFileFaultHook(nullptr);
  EXPECT_EQ(ini.ReadString("S", "keep"), "me");
  // A file that claims a terabyte (sparse) is unreadable at once, and stays as it is.
  RemoveFile(path);
  tarn::test::PlantNotAFile(path, tarn::test::TNotAFile::HugeFile);
  // The check runs in a child process, so running out of memory or time shows up as -1 rather than
  // bringing down the test runner.
  EXPECT_EQ(tarn::test::InChild([&] {
              IniFile huge(path);
              return !huge.Readable() && huge.ReadString("S", "keep", "def") == "def" && !huge.WriteString("S", "x", "1")
                         ? 0
                         : 1;
            }),
            0)
      << "-1: it ran out of memory or time";
  EXPECT_TRUE(tarn::test::StillPlanted(path, tarn::test::TNotAFile::HugeFile));
}

TEST(IniFile, NewFileGetsTheRequestedMode) {
  TempDir dir;
  IniFile ini(dir.File("tarnwk.ini"), 0600, true);
  EXPECT_FALSE(ini.Exists());
  ASSERT_TRUE(ini.WriteString("HOST_1", "POP3Password", "x"));
  struct stat st;
  ASSERT_EQ(stat(dir.File("tarnwk.ini").c_str(), &st), 0);
  // Only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(dir.File("tarnwk.ini")), "[HOST_1]\r\nPOP3Password=x\r\n");
}
