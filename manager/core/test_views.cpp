// The management screen's view list, list files (load, guarded save, tidying) and saved state on
// temporary program folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/core/listfile.h"
#include "manager/core/tidylist.h"
#include "manager/core/viewersetup.h"
#include "manager/core/viewlist.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

// Fixture that gives a program folder with LIST and LOG folders and resets the global settings
// that later tests change through Settings().
class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.SetProgramDir(dir.Path());
    tarn::CreateDir(paths.At("LIST"));
    tarn::CreateDir(paths.At("LOG"));
    ResetSettings();
  }
  void TearDown() override { tarn::SetFileFaultHook(nullptr); }
  // BuildLogFolderList puts the ten fixed views first. The helper checks them and returns only the
  // folder entries after them.
  std::vector<std::string> Folders(int months, tarn::CivilTime today) {
    std::vector<std::string> entries = BuildLogFolderList(paths, months, today);
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 10), FixedViewEntries());
    return std::vector<std::string>(entries.begin() + 10, entries.end());
  }

  TempDir dir;
  TAppPaths paths;
};

// Day 15 sits in mid-month; only year and month matter to the month limit.
tarn::CivilTime Month(int year, int month) {
  tarn::CivilTime t;
  t.year = year, t.month = month, t.day = 15;
  return t;
}

using Lines = std::vector<std::string>;

// Folders are listed as "@name" in sorted order, and DEBUG is not listed. An empty folder is
// deleted from disk, and 888888 and 999999 are always listed, being created when missing. A limit
// of 0 lists every month.
TEST_F(ProgramFolder, ViewListHoldsTheFixedViewsThenTheLogFoldersInOrder) {
  EXPECT_EQ(FixedViewEntries().front(), "許可リスト");
  EXPECT_EQ(FixedViewEntries()[6], "禁止リスト@正規表現");
  EXPECT_EQ(FixedViewEntries().back(), "個別ログ");
  for (const char* folder : {"202402", "000000", "202401", "888001", "DEBUG"})
    WriteFile(paths.At("LOG\\") + folder + "/x.TXT", "x");
  tarn::CreateDir(paths.At("LOG\\202312"));  // empty: removed from disk, not listed

  EXPECT_EQ(Folders(0, Month(2024, 3)), (Lines{"@000000", "@202401", "@202402", "@888001", "@888888", "@999999"}));
  EXPECT_FALSE(tarn::DirectoryExists(paths.At("LOG\\202312")));
  EXPECT_TRUE(tarn::DirectoryExists(paths.At("LOG\\888888")));
  EXPECT_TRUE(tarn::DirectoryExists(paths.At("LOG\\999999")));
}

// With 3 months up to March 2024 the first month is 3 - 3 + 1 = 1, so 202311 and 202312 drop out.
// Folders outside the month pattern are kept.
TEST_F(ProgramFolder, MonthLimitListsTheLastMonthsAndAlwaysTheFixedFolders) {
  for (const char* folder : {"202311", "202312", "202401", "202402", "202403", "000000", "888001"})
    WriteFile(paths.At("LOG\\") + folder + "/x.TXT", "x");
  EXPECT_EQ(Folders(3, Month(2024, 3)),
            (Lines{"@000000", "@202401", "@202402", "@202403", "@888001", "@888888", "@999999"}));
  // January: the limit label's month "00" stands for December of the year before.
  EXPECT_EQ(Folders(2, Month(2024, 1)), (Lines{"@000000", "@202312", "@202401", "@202402", "@202403", "@888001",
                                               "@888888", "@999999"}));
}

// A saved index below the count is kept, one at or beyond it becomes the last index (count - 1),
// and -1 stays -1.
TEST(ViewList, StartSelectionFromLbox) {
  EXPECT_EQ(InitialViewIndex(3, 13), 3);
  EXPECT_EQ(InitialViewIndex(13, 13), 12);  // beyond the end: "@999999", the last entry
  EXPECT_EQ(InitialViewIndex(-1, 13), -1);  // nothing selected
}

// ListDir overrides where list files lie. The load reads lines without line ends and records the
// file in state.ShownFile. The save writes every line with CRLF, the last included, and touches
// neither the program folder's copy nor other lists.
TEST_F(ProgramFolder, ListFilesLieInTheListFolderOfTheCommandLine) {
  TempDir other;
  paths.ListDir = other.Path();
  WriteFile(paths.At("LIST\\LIST01.TXT"), "program folder\r\n");
  WriteFile(other.File("LIST01.TXT"), "a@example.com\r\nb@example.com\r\n");
  TViewerState state;
  Lines lines;
  ASSERT_EQ(LoadListFile(paths, 1, state, lines), tarn::ReadStatus::Ok);
  EXPECT_EQ(lines, (Lines{"a@example.com", "b@example.com"}));
  EXPECT_EQ(state.ShownFile, other.File("LIST01.TXT"));

  lines.push_back("c@example.com");
  EXPECT_EQ(SaveListFile(paths, 1, lines, state), TListSave::Saved);
  EXPECT_EQ(ReadFile(other.File("LIST01.TXT")), "a@example.com\r\nb@example.com\r\nc@example.com\r\n");
  EXPECT_EQ(ReadFile(paths.At("LIST\\LIST01.TXT")), "program folder\r\n");
  EXPECT_FALSE(tarn::FileExists(paths.At("LIST\\LIST05.TXT")));
}

// The load records the file's age in state. A save writes only while the file still has that age,
// and takes the new age after writing.
TEST_F(ProgramFolder, SaveIsRefusedWhenAnotherProgramChangedTheList) {
  const std::string file = paths.At("LIST\\LIST05.TXT");
  WriteFile(file, "x@example.com\r\n");
  TViewerState state;
  Lines lines;
  LoadListFile(paths, 0, state, lines);
  // The program's own save takes the new age: a second save in the same view writes again.
  lines.push_back("y@example.com");
  ASSERT_EQ(SaveListFile(paths, 0, lines, state), TListSave::Saved);
  lines.push_back("z@example.com");
  ASSERT_EQ(SaveListFile(paths, 0, lines, state), TListSave::Saved);

  // Two writes within one tick of the file system's clock get the same time: the other program's
  // write is dated 5 s later, as a later write would be.
  WriteFile(file, "changed elsewhere\r\n");
  // The age is in nanoseconds: 5'000'000'000 is 5 s.
  ASSERT_TRUE(tarn::SetFileAge(file, state.ShownFileAge + 5'000'000'000LL));
  lines.push_back("w@example.com");
  // A refused save leaves both the file and the edited lines as they were.
  EXPECT_EQ(SaveListFile(paths, 0, lines, state), TListSave::ChangedOnDisk);
  EXPECT_EQ(ReadFile(file), "changed elsewhere\r\n");
  EXPECT_EQ(lines.back(), "w@example.com");
  EXPECT_NE(ListSaveErrorText(TListSave::ChangedOnDisk, file), "");
}

TEST_F(ProgramFolder, MissingListIsCreatedAndMissingFolderRefused) {
  TViewerState state;
  Lines lines;
  // A missing list sets ShownFileAge to -1, and saving then creates the file.
  EXPECT_EQ(LoadListFile(paths, 3, state, lines), tarn::ReadStatus::Missing);
  EXPECT_EQ(state.ShownFileAge, -1);
  lines = {"spam"};
  EXPECT_EQ(SaveListFile(paths, 3, lines, state), TListSave::Saved);
  EXPECT_EQ(ReadFile(paths.At("LIST\\LIST07.TXT")), "spam\r\n");

  paths.ListDir = dir.File("gone");
  // A list folder that does not exist is refused before any write.
  EXPECT_EQ(SaveListFile(paths, 3, lines, state), TListSave::NoFolder);
}

TEST_F(ProgramFolder, FailedWriteAndUnreadableListLeaveTheFileAsItWas) {
  const std::string file = paths.At("LIST\\LIST04.TXT");
  WriteFile(file, "body\r\n");
  TViewerState state;
  Lines lines;
  LoadListFile(paths, 5, state, lines);
  lines.push_back("more");
  tarn::SetFileFaultHook([&](std::string_view op, const std::string&) { return op == "write"; });
  // A failed write leaves the file and the caller's lines as they were.
  EXPECT_EQ(SaveListFile(paths, 5, lines, state), TListSave::WriteFailed);
  EXPECT_EQ(ReadFile(file), "body\r\n");
  EXPECT_EQ(lines, (Lines{"body", "more"}));

  tarn::SetFileFaultHook([&](std::string_view op, const std::string&) { return op == "read"; });
  // The failed load leaves state not matching the file, so the following save is refused and what
  // was typed cannot replace the real contents.
  EXPECT_EQ(LoadListFile(paths, 5, state, lines), tarn::ReadStatus::Error);
  tarn::SetFileFaultHook(nullptr);
  lines = {"typed into an editor that showed nothing"};
  EXPECT_EQ(SaveListFile(paths, 5, lines, state), TListSave::ChangedOnDisk);
  EXPECT_EQ(ReadFile(file), "body\r\n");
}

// Without a settings file, lines are saved as typed. With LIST_SEIRI set to 2, duplicates and
// empty lines go, and the tidied lines are also returned through lines.
TEST_F(ProgramFolder, SaveTidiesByListSeiriOnlyWhenTheIniExists) {
  const Lines typed = {"a@example.com", "", "a@example.com"};
  TViewerState state;
  Lines lines = typed;
  ASSERT_EQ(SaveListFile(paths, 1, lines, state), TListSave::Saved);
  EXPECT_EQ(ReadFile(paths.At("LIST\\LIST01.TXT")), "a@example.com\r\n\r\na@example.com\r\n");

  SettingsIni(paths).WriteInteger("OTHER", "LIST_SEIRI", 2);
  lines = typed;
  ASSERT_EQ(SaveListFile(paths, 1, lines, state), TListSave::Saved);
  EXPECT_EQ(lines, (Lines{"a@example.com"}));
  EXPECT_EQ(ReadFile(paths.At("LIST\\LIST01.TXT")), "a@example.com\r\n");
}

// Mode 0 drops only empty lines, and mode 2 also drops duplicates compared without letter case.
// Mode 1 further drops addresses covered by the domain entry "@example.com", in any case, but
// keeps the subdomain address and the "##" entry.
TEST(TidyList, ModesOnTheSenderList) {
  const Lines list = {"a@Example.com", "",      "A@example.com", "b@sub.example.com", "c@example.com",
                      "@example.com",  "##x@y", "z@q.jp"};
  struct Case {
    int mode;
    Lines kept;
  } cases[] = {
      {1, {"b@sub.example.com", "@example.com", "##x@y", "z@q.jp"}},
      {3, {"b@sub.example.com", "@example.com", "##x@y", "z@q.jp"}},  // any other value acts as 1
      {2, {"a@Example.com", "b@sub.example.com", "c@example.com", "@example.com", "##x@y", "z@q.jp"}},
      {0, {"a@Example.com", "A@example.com", "b@sub.example.com", "c@example.com", "@example.com", "##x@y", "z@q.jp"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TidyList(1, c.mode, list), c.kept) << "mode " << c.mode;
}

TEST(TidyList, KindsDecideCaseAndMarks) {
  // The subject list compares byte for byte; the coverage by "@part" applies in every kind.
  EXPECT_EQ(TidyList(3, 2, {"Spam", "spam", "Spam"}), (Lines{"Spam", "spam"}));
  EXPECT_EQ(TidyList(3, 1, {"text@Part", "@part"}), (Lines{"@part"}));
  // The allow list's "%%" is not part of the entry; "@@" is not a domain entry that covers.
  EXPECT_EQ(TidyList(0, 2, {"%%a@b.jp", "A@B.jp", "c@d.jp"}), (Lines{"%%a@b.jp", "c@d.jp"}));
  EXPECT_EQ(TidyList(1, 1, {"a@jp", "@@jp"}), (Lines{"a@jp", "@@jp"}));
  // "ァ" is 0x83 0x40: its trail byte is no "@", so the entry is no address (compared byte for
  // byte, not covered by the domain entry "@").
  EXPECT_EQ(TidyList(3, 1, {"xァ", "@"}), (Lines{"xァ", "@"}));
  EXPECT_EQ(TidyList(1, 2, {"Xァ", "xァ"}), (Lines{"Xァ", "xァ"}));
  // Lines of blanks are not empty: one is kept and its duplicate dropped.
  EXPECT_EQ(TidyList(1, 1, {"  ", "", "  "}), (Lines{"  "}));
  EXPECT_EQ(TidyList(1, 0, {"", ""}), Lines{});
}

// With no settings the defaults apply. LOG0 off turns the limit into the own count, 7500 by
// default. LOG2 on makes it 0, and LOGM's 300 is ignored.
TEST_F(ProgramFolder, SavedStateHasItsDefaultsAndLimits) {
  tarn::IniFile ini = SettingsIni(paths);
  TViewerOptions o = ReadViewerOptions(ini);
  EXPECT_EQ(o.DisplayLimit, 2500);
  EXPECT_EQ(o.ColumnWidths[5], 280);
  EXPECT_EQ(o.ReportCaptions[9], "a. 新規書式");
  EXPECT_EQ(o.LogAgeCaption, "個別ログの表示期限 （0 日）...");

  ini.WriteBool("OPTION", "LOG0", false);
  o = ReadViewerOptions(ini);
  EXPECT_EQ(o.DisplayLimit, 7500);
  EXPECT_EQ(o.OwnLimitCaption, "指定件数 （7500 件）...");
  ini.WriteInteger("OPTION", "LOGM", 300);
  ini.WriteBool("OPTION", "LOG2", true);
  EXPECT_EQ(ReadViewerOptions(ini).DisplayLimit, 0);  // "無制限": LOGM is not read
  // Key suffixes are hex: ITEM_A is caption 9 and COL_c is column 12.
  ini.WriteString("MAILTO", "ITEM_A", "苦情");
  ini.WriteInteger("FORM", "COL_c", 99);
  o = ReadViewerOptions(ini);
  EXPECT_EQ(o.ReportCaptions[9], "a. 苦情");
  EXPECT_EQ(o.ColumnWidths[12], 99);
}

// The decimal key suffix 10 becomes hex "a", empty slots get keys, and other sections are
// untouched. A second run returns false and leaves the file's bytes identical.
TEST_F(ProgramFolder, OldToolSectionIsMigratedOnce) {
  tarn::IniFile ini = SettingsIni(paths);
  ini.WriteString("TOOL", "MEI_1", "メモ帳");
  ini.WriteString("TOOL", "EXE_1", "notepad");
  ini.WriteString("TOOL", "MEI_10", "十番");
  ini.WriteString("TOOL", "EXE_10", "ten");
  ini.WriteString("OPTION", "LBOX", "2");
  ASSERT_TRUE(MigrateToolSection(ini));
  EXPECT_FALSE(ini.ValueExists("TOOL", "EXE_10"));
  EXPECT_EQ(ini.ReadString("TOOL", "MEI_a"), "十番");
  EXPECT_EQ(ini.ReadString("TOOL", "EXE_a"), "ten");
  EXPECT_EQ(ini.ReadString("TOOL", "EXE_1"), "notepad");
  EXPECT_TRUE(ini.ValueExists("TOOL", "EXE_5"));  // empty slots are written too
  EXPECT_EQ(ini.ReadString("OPTION", "LBOX"), "2");
  const std::string migrated = ReadFile(paths.IniFile());
  EXPECT_FALSE(MigrateToolSection(ini));
  EXPECT_EQ(ReadFile(paths.IniFile()), migrated);

  const std::vector<TMenuItem> tools = ToolMenuItems(ini);
  EXPECT_EQ(tools[0].Caption, "メモ帳");
  EXPECT_TRUE(tools[9].Visible);
  EXPECT_FALSE(tools[4].Visible);
}

// A trace item is named by display name or host, keeping a leading "=". It is enabled only when
// its DEBUG file exists, slot 9 matching DEBUG10.TXT, and hidden for a slot without a password.
TEST_F(ProgramFolder, TraceAddonAndCrashRecordItems) {
  TSettings& s = Settings();
  s.Host[0] = {};
  s.Host[0].POP3HostName = "pop.example.jp";
  s.Host[0].POP3UserName = "u";
  s.Host[0].POP3Password = "p";
  s.Host[9] = s.Host[0];
  s.Host[9].POP3HostName = "=pop.example.jp";
  s.Host[9].POP3Display = "仕事";
  s.Host[3] = s.Host[0];
  s.Host[3].POP3Password.clear();
  WriteFile(paths.At("LOG\\DEBUG\\DEBUG10.TXT"), "trace");
  bool any = false;
  std::vector<TMenuItem> trace = TraceMenuItems(paths, s, any);
  EXPECT_TRUE(any);
  EXPECT_EQ(trace[0].Caption, "1. pop.example.jp の表示");
  EXPECT_FALSE(trace[0].Enabled);
  EXPECT_EQ(trace[9].Caption, "a. =仕事 の表示");
  EXPECT_TRUE(trace[9].Enabled);
  EXPECT_FALSE(trace[3].Visible);
  EXPECT_FALSE(trace[10].Enabled);  // Debugb: no DEBUG99.TXT

  EXPECT_FALSE(AnyCrashRecord(paths));
  // Any ERRC file in HOST counts as a crash record.
  WriteFile(paths.At("HOST\\ERRC07.TXT"), "x");
  EXPECT_TRUE(AnyCrashRecord(paths));

  // An add-on's caption is the first line of its text file when that line has no leading "="; with
  // "=" the program name is shown instead. A text file without its program gives a hidden item.
  WriteFile(paths.At("addon2.exe"), "");
  WriteFile(paths.At("addon2.txt"), "変換ツール\r\n");
  WriteFile(paths.At("addona.exe"), "");
  WriteFile(paths.At("addona.txt"), "=off\r\n");
  WriteFile(paths.At("addon3.txt"), "no program\r\n");
  std::vector<TMenuItem> addons = AddonMenuItems(paths);
  EXPECT_EQ(addons[1].Caption, "変換ツール");
  EXPECT_TRUE(addons[1].Visible);
  EXPECT_EQ(addons[9].Caption, "addona.exe");
  EXPECT_FALSE(addons[2].Visible);
  EXPECT_EQ(addons[10].Caption, "Vivir Udavazo");
}

}  // namespace
