/*
 * Tests that drive a headless main form through settings reloads, the conversion of older
 * seen-mail lists, notification-bar setup, tray icon calls and activation. The MainForm fixture
 * points the form at a fresh temporary program folder and resets the global settings before and
 * after each test. Results are checked in three places: what was written back to the settings file
 * and other files on disk, the global Settings(), and the call log of the headless view. The state
 * tests further down build their own form on default paths, so they need no folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "platform/fileio.h"
#include "settings/fontfile.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

class MainForm : public ::testing::Test {
 protected:
  // The program folder is set on the paths before they are given to the form, so the form resolves
  // every file inside the temporary folder.
  void SetUp() override {
    ResetSettings();
    paths.SetProgramDir(dir.Path());
    form.Paths = paths;
    tarn::ForceDirectories(paths.At("HOST"));
  }
  void TearDown() override {
    // A failed ASSERT can end a test before it clears its own fault hook, so TearDown clears it to
    // keep injected failures out of later tests.
    tarn::SetFileFaultHook(nullptr);
    ResetSettings();
  }
  void WriteIni(const std::string& text) const { WriteFile(paths.IniFile(), text); }
  std::string IniValue(const char* section, const char* key) const {
    // The "<absent>" default lets a check tell a missing key apart from a key stored with an empty
    // value.
    return SettingsIni(paths).ReadString(section, key, "<absent>");
  }
  THeadlessMainView& View() { return *form.HeadlessView(); }

  TempDir dir;
  TAppPaths paths;
  Ttrnmain form{TAppPaths{}};  // a headless form on the test's program folder (SetUp)
};

// ---- Full reload ----

TEST_F(MainForm, NewInstallationGetsDefaultsAndAnOwnerOnlyFile) {
  ASSERT_FALSE(tarn::FileExists(paths.IniFile()));
  // A reload with no settings file writes a new one holding the version and the defaults.
  form.ReadSettings();
  EXPECT_EQ(IniValue("Tarnwick", "Version"), "2.31");
  struct stat st{};
  ASSERT_EQ(::stat(paths.IniFile().c_str(), &st), 0);
  // Only the permission bits are compared: 0600 means read and write for the owner and nothing for
  // anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Settings().Debug.TIME_OUT, 60);
  EXPECT_EQ(View().Calls.back(), "MenuMarksChanged");
}

TEST_F(MainForm, TimeOutClampIsWrittenBackAndOtherBytesStay) {
  // TIME_OUT=19 lies below the floor of 20. The raised value must be written back while the
  // comment, the CRLF endings and an unknown key holding non-ASCII bytes stay byte for byte.
  WriteIni("; settings\r\n[DEBUG]\r\nTIME_OUT=19\r\nUNKNOWN=\x81\x40\r\n[Tarnwick]\r\nVersion=2.31\r\n");
  form.ReadSettings();
  EXPECT_EQ(Settings().Debug.TIME_OUT, 20);
  EXPECT_EQ(ReadFile(paths.IniFile()),
            "; settings\r\n[DEBUG]\r\nTIME_OUT=20\r\nUNKNOWN=\x81\x40\r\n[Tarnwick]\r\nVersion=2.31\r\n");
}

TEST_F(MainForm, PauseMarksComeFromTheFileButAUserPauseStays) {
  // HOST_1 maps to index 0, HOST_3 to index 2 and HOST_A to index 9. Stored values 1 and 2 both
  // set a pause, while 0 does not clear a pause already set from the menu.
  WriteIni("[HOST_1]\r\nMailCheckPause=0\r\n[HOST_3]\r\nMailCheckPause=1\r\n[HOST_A]\r\nMailCheckPause=2\r\n"
           "[MAIL]\r\nMailCheckPause=0\r\n");
  form.AccountPauseChecked[0] = true;  // paused from the tray menu since the last reload
  form.N3Checked = true;
  form.ReadSettings();
  EXPECT_TRUE(form.AccountPauseChecked[0]);
  // HOST_2 has no section, so account 2 stays unpaused.
  EXPECT_FALSE(form.AccountPauseChecked[1]);
  EXPECT_TRUE(form.AccountPauseChecked[2]);
  EXPECT_TRUE(form.AccountPauseChecked[9]);
  EXPECT_FALSE(form.N3Checked);  // the all-accounts pause takes the stored value either way
  WriteIni("[MAIL]\r\nMailCheckPause=1\r\n");
  form.ReadSettings();
  EXPECT_TRUE(form.N3Checked);
}

// ---- Seen-mail lists of older versions ----

struct MigrationCase {
  const char* name;
  int account;  // 1..10
  std::vector<std::string> before, after;
};

TEST_F(MainForm, OldSeenMailListsAreConvertedOnceInPlace) {
  // The prefix is ten spaces, a "0" and a space: the size column put in front of each line of the
  // oldest layout.
  const std::string pad = "          0 ";
  const std::vector<MigrationCase> cases = {
      {"oldest layout, accounts 1-5: size column, then identifier lines", 2,
       {"2002/07/20 10:00:00 a@example.jp", "2002/07/21 11:00:00 b@example.jp"},
       {pad + "2002/07/20 10:00:00 a@example.jp", "#", pad + "2002/07/21 11:00:00 b@example.jp", "#"}},
      {"one line per mail", 8,
       {"        607 2002/07/20 10:00:00 x", "*      1234 2002/07/21 11:00:00 y"},
       {"        607 2002/07/20 10:00:00 x", "#", "*      1234 2002/07/21 11:00:00 y", "#"}},
      {"a single line becomes that line and #", 10, {"anything at all"}, {"anything at all", "#"}},
      {"a single digit-first line in accounts 1-5 gets both", 1, {"123"}, {pad + "123", "#"}},
      {"oldest layout outside accounts 1-5 is left alone", 6,
       {"2002/07/20 10:00:00 a", "2002/07/21 11:00:00 b"}, {"2002/07/20 10:00:00 a", "2002/07/21 11:00:00 b"}},
      {"present layout: identifier line second", 3,
       {"          0 2002/07/20 10:00:00 a", "UIDL-0001", "*      2345 2002/07/21 11:00:00 b", "#"},
       {"          0 2002/07/20 10:00:00 a", "UIDL-0001", "*      2345 2002/07/21 11:00:00 b", "#"}},
      {"short second line", 4, {" x", " y"}, {" x", " y"}},
      {"an empty first line is a line like any other", 7, {"", "        607 2002/07/20 10:00:00 x"},
       {"", "#", "        607 2002/07/20 10:00:00 x", "#"}},
      {"a single empty line", 9, {""}, {"", "#"}},
  };
  // Accounts are numbered from 1 but HostLog takes a zero-based index, so account 2 is HostLog(1).
  for (const MigrationCase& c : cases) {
    ASSERT_TRUE(tarn::SaveLines(paths.HostLog(c.account - 1), c.before)) << c.name;
  }
  // HostLog(4) is account 5, which no case uses, so the empty file is checked on its own.
  WriteFile(paths.HostLog(4), "");  // an empty list is not touched
  form.ReadSettings();
  // Converted lists now have a "#" second line, so a second reload must leave them as they are.
  form.ReadSettings();  // a converted list meets neither test again
  for (const MigrationCase& c : cases) {
    std::vector<std::string> lines;
    ASSERT_EQ(tarn::LoadLines(paths.HostLog(c.account - 1), lines), tarn::ReadStatus::Ok) << c.name;
    EXPECT_EQ(lines, c.after) << c.name;
  }
  EXPECT_EQ(ReadFile(paths.HostLog(4)), "");
}

TEST_F(MainForm, SeenMailListThatCannotBeReadOrWrittenIsLeftAlone) {
  const std::string oldest = "2002/07/20 10:00:00 a\r\n2002/07/21 11:00:00 b\r\n";
  WriteFile(paths.HostLog(0), oldest);
  WriteFile(paths.HostLog(1), oldest);
  const std::string unreadable = paths.HostLog(0), unwritable = paths.HostLog(1);
  // The hook returns true for the operation and path that should fail. Here that is reads of
  // account 1's list and writes of account 2's list.
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) {
    return (op == "read" && path == unreadable) || (op == "write" && path == unwritable);
  });
  form.ReadSettings();
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(unreadable), oldest);
  EXPECT_EQ(ReadFile(unwritable), oldest);
  // Both lists stay in the oldest layout because one could not be read and the other could not be
  // written.
  EXPECT_EQ(IniValue("Tarnwick", "Version"), "2.31");  // the reload went on
}

// ---- Notification bar ----

TEST_F(MainForm, BarShowsTheStoredCountAndKeepsCounting) {
  // TEXT_02 comes from POPUPX while TEXT_01 keeps its default. FS_HIDE=7 is stored as 1. A stored
  // COUNT of 3 renders the TEXT_02 template with count 3 and sets the count state to 1.
  WriteIni("[POPUPX]\r\nTEXT_02=着信 %n 件\r\nCHK_03=1\r\nFS_HIDE=7\r\n[POPUP]\r\nCOUNT=3\r\nCHK_02=1\r\n");
  form.ReadBarSettings();
  EXPECT_EQ(form.Bar.TEXT_01, "%d %w %t");
  EXPECT_EQ(form.Bar.CHK[3], 1);
  EXPECT_EQ(form.Bar.FS_HIDE, 1);
  EXPECT_TRUE(form.MenuItem4Checked);
  ASSERT_EQ(View().BarRenders.size(), 1u);
  EXPECT_EQ(View().BarRenders[0].Template, "着信 %n 件");
  EXPECT_EQ(View().BarRenders[0].Count, 3);
  EXPECT_EQ(form.Tray.BarCountState, 1);

  // New mail adds to the stored count and is saved at once: 3 + 2 = 5, and that is what a later
  // reload shows.
  form.UpdateBarText(2);
  EXPECT_EQ(View().BarRenders.back().Count, 5);
  EXPECT_EQ(IniValue("POPUP", "COUNT"), "5");
  form.ReadBarSettings();  // as after a restart
  EXPECT_EQ(View().BarRenders.back().Count, 5);

  // A count of zero resets the total to 0, returns the bar to the TEXT_01 template and clears the
  // count state.
  form.UpdateBarText(0);
  EXPECT_EQ(View().BarRenders.back().Template, "%d %w %t");
  EXPECT_EQ(View().BarRenders.back().Count, 0);
  EXPECT_EQ(form.Tray.BarCountState, 0);
  EXPECT_EQ(IniValue("POPUP", "COUNT"), "0");

  WriteIni("[POPUP]\r\nCOUNT=2147483647\r\n");  // hand-edited: the total saturates
  form.ReadBarSettings();
  form.UpdateBarText(1);
  // 2147483647 + 1 would overflow an int, so the total stays at its maximum.
  EXPECT_EQ(form.Tray.BarNewMailTotal, 2147483647);
}

TEST_F(MainForm, BarFontAndColourFilesApplyWhenValid) {
  // These values, read before any file exists, are the built-in font and colour that an invalid
  // file must leave in place.
  const TFontSpec design = form.FontDialog1;
  EXPECT_EQ(design.Name, "ＭＳ ゴシック");
  EXPECT_EQ(design.Height, 16);
  EXPECT_EQ(design.Color, kColorAqua);

  // Each invalid font file is paired with a colour file whose value is not a number, and in every
  // case the colour ends up as kColorBlack.
  const std::vector<std::string> invalidFonts = {
      "TPF0\x0BTFontDialog\x0B" "FontDialog1",  // a stream of the Windows program
      "[Font]\r\nHeight=12\r\nColor=0\r\n",        // no name
      "[Font]\r\nName=IPAGothic\r\nHeight=0\r\nColor=0\r\n",
      "[Font]\r\nName=IPAGothic\r\nHeight=12\r\n",  // no colour
      "[Font]\r\nName=IPAGothic\r\nHeight=12\r\nColor=0\r\nStyle=BX\r\n",
      "[Font]\r\nName=IPAGothic\r\nHeight=12\r\nColor=0\r\nCharset=abc\r\n",
      "",
  };
  for (const std::string& bad : invalidFonts) {
    WriteFile(paths.At("tarnwk.fnt"), bad);
    WriteFile(paths.At("tarnwk.col"), "[Color]\r\nColor=red\r\n");
    form.ReadBarSettings();
    EXPECT_EQ(form.FontDialog1, design) << bad;
    EXPECT_EQ(form.ColorDialog1, kColorBlack);
  }

  // A font and colour saved by the same module load back equal and reach the bar's render as its
  // font and background.
  TFontSpec font{"ＭＳ Ｐゴシック", 12, 0x0000FF, kShiftJisCharset, true, false, true, false};
  ASSERT_TRUE(SaveFontFile(paths.At("tarnwk.fnt"), font));
  ASSERT_TRUE(SaveColorFile(paths.At("tarnwk.col"), 0x808000));
  form.ReadBarSettings();
  EXPECT_EQ(form.FontDialog1, font);
  EXPECT_EQ(form.ColorDialog1, 0x808000);
  EXPECT_EQ(View().BarRenders.back().Font, font);
  EXPECT_EQ(View().BarRenders.back().Background, 0x808000);
}

// ---- Shared state ----

TEST(MainFormState, WorkingTableHasItsTitlesAndStaysInBounds) {
  Ttrnmain form(TAppPaths{});
  // The header row has 14 columns, one for each column of the grid, and the last five titles are
  // empty.
  const char* titles[] = {"Delete:", "Count:", "Return-Path:", "Date:", "From:", "Reply-To:", "To:",
                          "Subject:", "HostName:", "", "", "", "", ""};
  for (int col = 0; col < TStringGrid::ColCount; ++col) EXPECT_EQ(form.StringGrid1.Cell(col, 0), titles[col]);
  TStringGrid& g = form.StringGrid1;
  g.SetRowCount(5);
  // Column 13 is the last column. Writes to column 14 or to a negative row are ignored, and reads
  // out of range return an empty string.
  g.SetCell(13, 4, "123");
  EXPECT_EQ(g.Cell(13, 4), "123");
  g.SetCell(14, 1, "x");   // no such column
  g.SetCell(0, -1, "x");
  EXPECT_EQ(g.Cell(14, 1), "");
  EXPECT_EQ(g.Cell(0, 99), "");
  // Writing row 7 of a 5-row table grows it to 7 + 1 = 8 rows.
  g.SetCell(0, 7, "D");    // past the end: the table grows to hold it
  EXPECT_EQ(g.RowCount(), 8);
  // Setting zero rows still keeps the title row, so the count is 1 and the titles survive.
  g.SetRowCount(0);
  EXPECT_EQ(g.RowCount(), 1);
  EXPECT_EQ(g.Cell(0, 0), "Delete:");
  EXPECT_EQ(form.Socket, -1);
  EXPECT_TRUE(form.RegexUsable);
  EXPECT_TRUE(form.N32Visible);
}

TEST(MainFormState, TrayIconCallsCarryBusyStateTipAndCancelledFrames) {
  Ttrnmain form(TAppPaths{});
  THeadlessMainView& view = *form.HeadlessView();
  // Adding the icon makes two calls: an add with an empty tip, then a modify with the tip cut from
  // 100 to 63 characters and the busy callback.
  form.Tray.TipText = std::string(100, 't');
  form.Tray.Busy = true;
  EXPECT_TRUE(form.AddTrayIcon());
  ASSERT_EQ(view.TrayCalls.size(), 2u);
  EXPECT_TRUE(view.TrayCalls[0].Tip.empty());
  EXPECT_EQ(view.TrayCalls[1].Tip.size(), 63u);
  EXPECT_EQ(view.TrayCalls[1].CallbackMessage, kTrayCallbackBusy);
  EXPECT_EQ(view.TrayCalls[1].IconId, 1006);

  struct Case {
    int frame, plain, cancelled;
  } cases[] = {{0, 0, 23}, {5, 5, 28}, {6, 6, 6}, {16, 16, 16}, {17, 17, 29}, {22, 22, 34}, {23, 23, 23}};
  for (const Case& c : cases) {
    form.Tray.CancelRequested = false;
    form.SetTrayIconFrame(c.frame);
    EXPECT_EQ(view.TrayCalls.back().Frame, c.plain);
    form.Tray.CancelRequested = true;
    form.SetTrayIconFrame(c.frame);
    EXPECT_EQ(view.TrayCalls.back().Frame, c.cancelled);
    // While busy, icon 5 is shown whatever the frame.
    EXPECT_EQ(view.TrayCalls.back().Icon, 5);
  }
  form.Tray.Busy = false;
  form.SetTrayIconState(3);
  EXPECT_EQ(view.TrayCalls.back().Icon, 3);
  EXPECT_EQ(view.TrayCalls.back().CallbackMessage, kTrayCallbackIdle);
  view.TrayResult = false;
  EXPECT_FALSE(form.AddTrayIcon());
  // When the add fails, no modify call follows, so the last call in the log is the add.
  EXPECT_EQ(view.Calls.back(), "NotifyTrayIcon Add");  // no modify after a failed add
}

}  // namespace

namespace {

// A window whose order keeping fails: the activation still reaches the bar's band.
class FailingOrderView : public THeadlessMainView {
 public:
  // The restore throws after counting, to show that activation carries on past a failure in the
  // window system.
  void RestoreDialogZOrder() override {
    ++Restores;
    throw std::runtime_error("no window system");
  }
  int Restores = 0;
};

TEST(MainFormState, ActivationKeepsTheDialogOrderAndSurvivesItsFailure) {
  // This test has no fixture, so it resets the global settings itself.
  ResetSettings();
  FailingOrderView view;
  Ttrnmain form(TAppPaths{}, &view);
  form.Bar.CHK[3] = 1;
  view.BarShown = true;
  form.ApplicationEvents1Activate();
  EXPECT_EQ(view.Restores, 1);
  // With CHK[3] set and the bar shown, activation still makes the bar topmost after the restore
  // has thrown.
  EXPECT_TRUE(view.BarTopMost);
}

}  // namespace
