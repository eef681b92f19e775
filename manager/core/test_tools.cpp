/*
 * Tests the management screen's tool and add-on menus. The covered paths are: choosing a target
 * path from the current view and selection, expanding "%f" and "%d" in a tool command, and handing
 * the result either to the file opener or to a started process. They also cover storing tool slots
 * in the settings file, and starting and ending add-on processes. The Tools fixture swaps the
 * process starter for a recorder, so a started program leaves a "start [...]" line in calls.
 * Opener calls come from a THeadlessFileOpener, and both are compared as one list. The Addons
 * tests start real processes installed by FixtureAddons.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/opener.h"
#include "manager/core/addon_fixture.h"
#include "manager/core/addons.h"
#include "manager/core/logs_fixture.h"
#include "manager/core/toolmenu.h"
#include "manager/core/viewersetup.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/fastclock.h"
#include "tests/support/tempdir.h"
#include "tray/core/process.h"

using tarn::test::WriteFile;

namespace {

// Fixture adding LIST, LOG and LOG/202401 with one log file, and recording process starts instead
// of running them.
class Tools : public managertest::LogFolder {
 protected:
  void SetUp() override {
    LogFolder::SetUp();
    for (const char* folder : {"LIST", "LOG", "LOG/202401"}) tarn::CreateDir(paths.At(folder));
    log = paths.At("LOG/202401/15103000.TXT");
    WriteFile(log, "x");
    tarn::SetProcessStarterForTests([this](const std::string& program, const std::vector<std::string>& args,
                                           const std::string&) {
      // Each word is bracketed so empty words and words with blanks stay visible, as in "start
      // [editor] []". Returning true reports a successful start.
      std::string call = "start [" + program + "]";
      for (const std::string& a : args) call += " [" + a + "]";
      calls.push_back(call);
      return true;
    });
  }
  // Removes the recorder, whose lambda captures this and would otherwise outlive calls.
  void TearDown() override { tarn::SetProcessStarterForTests(nullptr); }

  std::string log;
  std::vector<std::string> calls;
};

// A row holds view, entry text, selected row count and file, plus the expected tool and add-on
// paths. One selected existing file gives that file, a vanished file or several rows give "". With
// no row, a month view gives its folder. View 9 gives LOG/ to a tool and "" to an add-on. List
// views give their list file, and views 7 and 8 give their log file whatever the row count.
TEST_F(Tools, TargetPathFollowsViewAndSelection) {
  struct Row {
    int view;
    const char* entry;
    int rows;
    std::string file;
    std::string tool, addon;
  };
  const std::string logFolder = paths.At("LOG") + "/";
  const std::vector<Row> rows = {
      {12, "@202401", 1, log, log, log},                             // one log selected
      {12, "@202401", 1, log + ".gone", "", ""},                     // its file has gone
      {9, "個別ログ", 1, log, log, log},
      {9, "個別ログ", 0, "", logFolder, ""},                          // all folders: LOG for a tool only
      {12, "@202401", 0, "", paths.At("LOG/202401") + "/", paths.At("LOG/202401") + "/"},
      {12, "@202401", 3, "", "", ""},                                // several rows: nothing
      {1, "禁止リスト@差出人", 0, "", paths.At("LIST/LIST01.TXT"), paths.At("LIST/LIST01.TXT")},
      {7, "新着ログ", 2, "", paths.Log02(), paths.Log02()},
      {8, "削除ログ", 0, "", paths.Log01(), paths.Log01()},
  };
  for (const Row& r : rows) {
    const TToolSelection sel{r.view, r.entry, r.rows, r.file};
    EXPECT_EQ(ToolTargetPath(paths, sel, false), r.tool) << r.view << " " << r.rows;
    EXPECT_EQ(ToolTargetPath(paths, sel, true), r.addon) << r.view << " " << r.rows;
  }
  // A file gives its folder with a trailing "/", a folder stays as it is, and "" stays "".
  EXPECT_EQ(ToolTargetFolder(log), paths.At("LOG/202401") + "/");
  EXPECT_EQ(ToolTargetFolder(logFolder), logFolder);
  EXPECT_EQ(ToolTargetFolder(""), "");
}

// One left-to-right pass: text put in for "%f" or "%d" is never searched again, so a path holding
// "%d%f" comes out literally. Only lowercase "%f" and "%d" count, and a lone trailing "%" is
// copied.
TEST(ToolPlaceholders, OnePassThatNeverSearchesWhatItPutIn) {
  struct Row {
    const char* text;
    const char* path;
    const char* folder;
    const char* expected;
  };
  const Row rows[] = {
      {"edit %f", "/p/a.TXT", "/p/", "edit /p/a.TXT"},
      {"%d|%f|%f", "/p/a", "/p/", "/p/|/p/a|/p/a"},
      {"tool %f", "/x/%d%f", "/x/", "tool /x/%d%f"},  // a path holding placeholders goes in as it is
      {"100% %F %x %", "/p", "/", "100% %F %x %"},      // only "%f" and "%d" are placeholders
      {"表%f", "/p", "/", "表/p"},
  };
  for (const Row& r : rows) EXPECT_EQ(ExpandToolPlaceholders(r.text, r.path, r.folder), r.expected) << r.text;
}

// What a command does: a name of an address, file or folder after the replacement goes to the
// opener, an executable file is run, anything else becomes an argument vector.
TEST_F(Tools, CommandGoesToTheOpenerOrBecomesArguments) {
  // Blanks in folder and file names check that a quoted program or a substituted path stays one
  // argument.
  const std::string spaced = dir.Path() + "/my logs";
  tarn::CreateDir(spaced);
  const std::string spacedLog = spaced + "/a b.TXT";
  WriteFile(spacedLog, "x");
  // Made executable so that the bare path is run, not opened.
  const std::string program = dir.Path() + "/run me";
  WriteFile(program, "#!/bin/sh\n");
  ::chmod(program.c_str(), 0755);
  // The u8 literal is char8_t in C++20, hence the cast to reach its UTF-8 bytes as char.
  const std::string japanese = dir.Path() + reinterpret_cast<const char*>(u8"/ツール");
  WriteFile(japanese, "#!/bin/sh\n");
  ::chmod(japanese.c_str(), 0755);
  struct Row {
    std::string command, path, expected;
  };
  // Each row expects exactly one action. When the expansion is only a path, folder or address, it
  // goes to the opener as "assoc"; the scheme matches in any letter case. When a program word
  // comes first, the command is split into arguments, even if one of them is an address.
  const std::vector<Row> rows = {
      {"editor %f", spacedLog, "start [editor] [" + spacedLog + "]"},
      {"touch %f.seen", log, "start [touch] [" + log + ".seen]"},
      {"\"" + program + "\" -d %d --", spacedLog, "start [" + program + "] [-d] [" + spaced + "/] [--]"},
      {"%d", spacedLog, "assoc " + spaced + "/"},
      {"%f", spacedLog, "assoc " + spacedLog},
      {"http://example.com/?q=%f", "", "assoc http://example.com/?q="},
      {"HTTPS://example.com/", "", "assoc HTTPS://example.com/"},
      // A program given an address is a command line, not an address.
      {"browser https://www.example.com/search?q=%f", log, "start [browser] [https://www.example.com/search?q=" + log + "]"},
      {"viewer -u file:///tmp/a.htm", "", "start [viewer] [-u] [file:///tmp/a.htm]"},
      {program, "", "start [" + program + "]"},
      {"editor %f \"\"", "", "start [editor] []"},  // the empty path leaves no word; a written "" stays
      // The setting's CP932 text names the program by the folder's UTF-8 name, beside the path.
      {tarn::PathText(japanese) + " %f", log, "start [" + japanese + "] [" + log + "]"},
      {tarn::PathText(japanese), "", "start [" + japanese + "]"},
  };
  // A new opener and an empty calls list per row, so only this row's action is compared.
  for (const Row& r : rows) {
    THeadlessFileOpener opener;
    calls.clear();
    EXPECT_TRUE(RunToolCommand(r.command, r.path, opener)) << r.command;
    std::vector<std::string> all = opener.Calls;
    all.insert(all.end(), calls.begin(), calls.end());
    EXPECT_EQ(all, std::vector<std::string>{r.expected}) << r.command;
  }
  THeadlessFileOpener opener;
  // An empty command does nothing and returns false.
  EXPECT_FALSE(RunToolCommand("", log, opener));
}

// Slot index 9 is written under the key suffix "a", the hex digit, and its menu line reads "a. ".
// Emptying a slot keeps both keys with empty values and hides the item. Slot 0, never stored,
// stays visible as a disabled placeholder.
TEST_F(Tools, SlotsAreWrittenInHexAndDeletedAsEmptyKeys) {
  tarn::IniFile ini = SettingsIni(paths);
  ASSERT_TRUE(StoreToolSlot(ini, 9, "十番目", "editor %f"));
  EXPECT_EQ(ini.ReadString("TOOL", "MEI_a"), "十番目");
  EXPECT_EQ(ini.ReadString("TOOL", "EXE_a"), "editor %f");
  TToolSlots slots = ReadToolSlots(ini);
  EXPECT_EQ(slots.Names[9], "十番目");
  EXPECT_EQ(ToolSlotLine(9, slots.Names[9]), "a. 十番目");
  EXPECT_TRUE(ToolMenuItems(ini)[9].Visible);

  ASSERT_TRUE(StoreToolSlot(ini, 9, "", ""));
  EXPECT_TRUE(ini.ValueExists("TOOL", "MEI_a") && ini.ValueExists("TOOL", "EXE_a"));
  EXPECT_EQ(ini.ReadString("TOOL", "EXE_a"), "");
  EXPECT_EQ(ToolSlotLine(9, ""), "a. 未登録");
  const std::vector<TMenuItem> items = ToolMenuItems(ini);
  EXPECT_FALSE(items[9].Visible);
  EXPECT_EQ(items[0].Caption, "（未登録）");
  EXPECT_FALSE(items[0].Enabled);

  // Every operation but reading fails, so writing the settings file fails and StoreToolSlot
  // returns false.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op != "read"; });
  EXPECT_FALSE(StoreToolSlot(ini, 0, "x", "y"));
  tarn::SetFileFaultHook(nullptr);
}

// ---- add-ons, with real processes ----

class Addons : public managertest::LogFolder {
 protected:
  // Installs helper programs into the program folder and records the argument and process id each
  // one gets.
  managertest::FixtureAddons fixture;
};

TEST_F(Addons, ArgumentIsOneWordAndTheDecoderReplacesItsPredecessor) {
  // The add-on number is read in hex: 3 is addon3.exe and 10 is addona.exe.
  const std::string addon = fixture.Install(paths, "addon3.exe");
  const std::string decoder = fixture.Install(paths, "emaildec.exe");
  TAddonProcesses addons;
  EXPECT_EQ(AddonProgramPath(paths, 3), addon);
  EXPECT_EQ(AddonProgramPath(paths, 10), paths.At("addona.exe"));
  EXPECT_FALSE(addons.Start(paths, 10, "x"));  // no such program: nothing happens

  // The argument is one word, blanks included, after "1|"; without a path it is "0|".
  ASSERT_TRUE(addons.Start(paths, 3, "/p/my log.TXT"));
  EXPECT_EQ(fixture.Argument(addon), "1|/p/my log.TXT");
  ASSERT_TRUE(addons.Start(paths, kDecoderAddonTag, ""));
  EXPECT_EQ(fixture.Argument(decoder), "0|");
  const int first = fixture.Pid(decoder);
  // Removing the old argument file makes the next check read only the new decoder's argument.
  tarn::RemoveFile(decoder + ".arg");
  ASSERT_TRUE(addons.Start(paths, kDecoderAddonTag, "/p/x"));
  EXPECT_EQ(fixture.Argument(decoder), "1|/p/x");
  // A new process id shows the earlier decoder was replaced, not reused.
  EXPECT_NE(fixture.Pid(decoder), first);
  EXPECT_TRUE(fixture.Running(addon));  // other add-ons are left alone
  // The first add-on and the new decoder.
  EXPECT_EQ(addons.Running(), 2u);

  // EndAll returns how many processes did not end; 0 means both are gone.
  EXPECT_EQ(addons.EndAll(), 0u);
  EXPECT_FALSE(fixture.Running(addon));
  EXPECT_FALSE(fixture.Running(decoder));
}

TEST_F(Addons, OneThatIgnoresTheRequestIsLeftAfterTheWait) {
  // The true flag installs an add-on that ignores the end request.
  const std::string stubborn = fixture.Install(paths, "addon1.exe", true);
  TAddonProcesses addons;
  ASSERT_TRUE(addons.Start(paths, 1, ""));
  ASSERT_EQ(fixture.Argument(stubborn), "0|");
  tarn::test::ScopedFastClock clock;  // the bounded wait passes at once
  // After the wait, the one still running is counted and dropped from the list.
  EXPECT_EQ(addons.EndAll(), 1u);
  EXPECT_TRUE(fixture.Running(stubborn));
  EXPECT_EQ(addons.Running(), 0u);  // forgotten: the screen that started it is gone
}

}  // namespace
