// The settings dialogs' shared rules without windows: where a dialog opens, the whole numbers of
// its fields, the first bad field of a validating close, the store and its failure, the account
// slots and refusals, and the user's special folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/core/account.h"
#include "dialogs/core/connectiontest_fixture.h"
#include "dialogs/core/settingsframe.h"
#include "platform/shellfolder.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

namespace {

using tarn::test::TempDir;

TEST(DialogPlacement, HiddenScreenPlacesByTheDesktopCentre) {
  const TRect desktop{0, 0, 1280, 1024};
  struct Row {
    int x, y, width, height;
    TDialogPosition expected;
  };
  for (const Row& r : std::vector<Row>{
           {800, 600, 600, 401, {500, 400}},
           {kCentreOnDesktop, kCentreOnDesktop, 600, 401, {340, 311}},
           {kCentreOnDesktop, 600, 600, 401, {-999999 - 300, 400}},  // only both mean the desktop
           {801, 601, 601, 401, {501, 401}},                          // halves toward zero
       })
    EXPECT_EQ(HiddenScreenDialogPosition(r.x, r.y, r.width, r.height, desktop), r.expected) << r.x << "," << r.y;
}

TEST(DialogFields, WholeNumbersAndTheFirstBadField) {
  struct Row {
    const char* text;
    bool ok;
  };
  for (const Row& r : std::vector<Row>{{"0", true},      {"96", true},   {"-0", true},     {"+7", true},
                                       {"97", false},    {"-1", false},  {"12MB", false},  {"abc", false},
                                       {" 5", false},    {"5 ", false},  {"$1F", false},   {"", false},
                                       {"4294967296", false}, {"９", false}}) {
    int value = -77;
    EXPECT_EQ(ReadWholeNumber(r.text, 0, 96, value), r.ok) << r.text;
    if (!r.ok) {
      EXPECT_EQ(value, -77) << r.text;
    }
  }

  // In the dialog's order: the first bad field names itself, whatever follows.
  std::vector<TNumberField> fields = {{"10", 1, 60, "first", TMessageIcon::Error},
                                      {"x", 0, 9, "second", TMessageIcon::Warning},
                                      {"99", 0, 9, "third", TMessageIcon::Error}};
  auto bad = FirstBadField(fields);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->Text, "second");
  EXPECT_EQ(bad->Icon, TMessageIcon::Warning);
  EXPECT_EQ(bad->Caption, "Tarnwick");
  fields[1].Text = "3";
  EXPECT_EQ(FirstBadField(fields)->Text, "third");
  fields[2].Text = "9";
  EXPECT_FALSE(FirstBadField(fields));
}

TEST(AccountSlots, LabelsAndRefusals) {
  TAccountSettings work, hostOnly, empty;
  work.POP3HostName = "pop.example.jp";
  work.POP3Display = "Work";
  hostOnly.POP3HostName = "=pop.example.jp";
  EXPECT_EQ(AccountSlotLabel(2, work), "3. Work");
  EXPECT_EQ(AccountSlotLabel(3, hostOnly), "4. =pop.example.jp");
  EXPECT_EQ(AccountSlotLabel(4, empty), "5. 未登録");
  EXPECT_EQ(AccountSlotLabel(9, empty), "a. 未登録");

  TAccountFields good;
  good.Host = " ";  // only emptiness counts
  good.User = "u";
  good.Password = "p";
  struct Row {
    int slot;
    std::string chkCnt, port;
    bool emptyHost;
    const char* refusal;  // nullptr: accepted
  };
  const char* kMultiplier = "間隔倍率の指定が不正です。";
  const char* kPort = "ポート番号の指定が不正です。";
  for (const Row& r : std::vector<Row>{
           {0, "1", "110", false, nullptr},
           {0, "0", "0", false, nullptr},
           {0, "96", "995", false, nullptr},
           {-1, "1", "110", false, "登録番号が指定されていません。"},
           {0, "1", "110", true, "POPサーバー，ユーザー名，パスワードまたはポート番号が指定されていません。"},
           {0, "1", "", false, "POPサーバー，ユーザー名，パスワードまたはポート番号が指定されていません。"},
           {0, "97", "110", false, kMultiplier},
           {0, "-1", "110", false, kMultiplier},
           {0, "x", "110", false, kMultiplier},
           {0, "97", "11a", false, kMultiplier},  // the multiplier comes first
           {0, "1", "-1", false, kPort},
           {0, "1", "11a", false, kPort},
       }) {
    TAccountFields f = good;
    f.ChkCnt = r.chkCnt;
    f.PortNo = r.port;
    if (r.emptyHost) f.Host.clear();
    const auto refusal = RefuseAccountFields(r.slot, f, false);
    if (!r.refusal) {
      EXPECT_FALSE(refusal) << r.chkCnt << " " << r.port;
      continue;
    }
    ASSERT_TRUE(refusal) << r.refusal;
    EXPECT_EQ(refusal->Text, r.refusal);
    const bool warning = r.slot < 0 || r.emptyHost || r.port.empty();
    EXPECT_EQ(refusal->Icon, warning ? TMessageIcon::Warning : TMessageIcon::Error) << r.refusal;
  }
  // Delete stores the emptied fields: nothing to refuse but the missing slot.
  EXPECT_FALSE(RefuseAccountFields(0, TAccountFields{}, true));
  EXPECT_TRUE(RefuseAccountFields(-1, TAccountFields{}, true));

  // The test takes multipliers up to 20 only.
  TAccountFields test = good;
  test.ChkCnt = "20";
  EXPECT_TRUE(AccountFieldsTestable(test));
  test.ChkCnt = "21";
  EXPECT_FALSE(AccountFieldsTestable(test));
}

TEST(DialogStore, AFailedWriteIsNoStore) {
  TempDir dir;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  ResetSettings();
  LoadSettings(paths);
  Settings().Host[0].POP3HostName = "pop.example.jp";
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "rename" || op == "write"; });
  const auto failure = StoreSettings(paths);
  tarn::SetFileFaultHook(nullptr);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Icon, TMessageIcon::Error);
  EXPECT_EQ(failure->Text.rfind("設定の書き込みに失敗しました。\n", 0), 0u) << failure->Text;
  // What the dialog put into the record stays for the next try.
  EXPECT_EQ(Settings().Host[0].POP3HostName, "pop.example.jp");
  EXPECT_FALSE(StoreSettings(paths));
  EXPECT_EQ(SettingsIni(paths).ReadString("HOST_1", "POP3HostName"), "pop.example.jp");
  ResetSettings();
}

TEST(SpecialFolders, FromTheDesktopsUserFolders) {
  TempDir home;
  connectiontest::ScopedEnv env;
  env.Set("HOME", home.Path());
  env.Unset("XDG_CONFIG_HOME");
  env.Unset("XDG_DATA_HOME");
  env.Unset("XDG_DESKTOP_DIR");
  std::string path = "old";

  // No desktop folder yet: nothing to save into.
  EXPECT_FALSE(GetSpecialFolderPath(kCsidlDesktop, path));
  EXPECT_EQ(path, "");
  ASSERT_TRUE(tarn::ForceDirectories(home.File("Desktop")));
  EXPECT_TRUE(GetSpecialFolderPath(kCsidlDesktopDirectory, path));
  EXPECT_EQ(path, home.File("Desktop"));
  // user-dirs.dirs names another one ("$HOME/..." or absolute).
  tarn::test::WriteFile(home.File(".config/user-dirs.dirs"),
                        "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n");
  EXPECT_FALSE(GetSpecialFolderPath(kCsidlDesktop, path));  // named but missing
  ASSERT_TRUE(tarn::ForceDirectories(home.File("デスクトップ")));
  EXPECT_TRUE(GetSpecialFolderPath(kCsidlDesktop, path));
  EXPECT_EQ(path, home.File("デスクトップ"));
  tarn::test::WriteFile(home.File("xdg/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"" + home.File("Desktop") + "/\"\n");
  env.Set("XDG_CONFIG_HOME", home.File("xdg"));
  EXPECT_TRUE(GetSpecialFolderPath(kCsidlDesktop, path));
  EXPECT_EQ(path, home.File("Desktop"));

  // The file as xdg-user-dirs writes and GLib reads it: blanks, escapes, the last valid line.
  env.Unset("XDG_CONFIG_HOME");
  ASSERT_TRUE(tarn::ForceDirectories(home.File("My \"Desk\"")));
  struct Row {
    std::string dirs, expected;
  };
  const Row rows[] = {
      {"  XDG_DESKTOP_DIR = \"$HOME/デスクトップ\"\n", home.File("デスクトップ")},
      {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", home.File("My \"Desk\"")},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n", home.File("デスクトップ")},
      {"XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\nXDG_DESKTOP_DIR=\"$HOMEWORK\"\nXDG_DESKTOP_DIR=Desk\n",
       home.File("デスクトップ")},
      {"#XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\nXDG_DESKTOP_DIRS=\"$HOME/デスクトップ\"\n", home.File("Desktop")},
  };
  for (const Row& r : rows) {
    tarn::test::WriteFile(home.File(".config/user-dirs.dirs"), r.dirs);
    EXPECT_TRUE(GetSpecialFolderPath(kCsidlDesktop, path)) << r.dirs;
    EXPECT_EQ(path, r.expected) << r.dirs;
  }

  // XDG_DESKTOP_DIR of the environment, as xdg-user-dir takes it: below a line of the file, above
  // ~/Desktop, an absolute path as it is.
  ASSERT_TRUE(tarn::ForceDirectories(home.File("Schreibtisch")));
  struct EnvRow {
    std::string dirs, env, expected;  // expected "": no desktop
  };
  const EnvRow envRows[] = {
      {"", home.File("Schreibtisch"), home.File("Schreibtisch")},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", home.File("Schreibtisch") + "/", home.File("Schreibtisch")},
      {"XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n", home.File("Schreibtisch"), home.File("デスクトップ")},
      {"", "Schreibtisch", home.File("Desktop")},  // not a path
      {"", "", home.File("Desktop")},
      {"", home.File("gone"), ""},  // named but missing
  };
  for (const EnvRow& r : envRows) {
    tarn::test::WriteFile(home.File(".config/user-dirs.dirs"), r.dirs);
    env.Set("XDG_DESKTOP_DIR", r.env);
    EXPECT_EQ(GetSpecialFolderPath(kCsidlDesktop, path), !r.expected.empty()) << r.env;
    EXPECT_EQ(path, r.expected) << r.env;
  }
  env.Unset("XDG_DESKTOP_DIR");
  env.Set("XDG_CONFIG_HOME", home.File("xdg"));

  // Startup need not exist.
  EXPECT_TRUE(GetSpecialFolderPath(kCsidlStartup, path));
  EXPECT_EQ(path, home.File("xdg/autostart"));

  // No home to name them from; an unknown folder number.
  env.Unset("HOME");
  env.Unset("XDG_CONFIG_HOME");
  for (int folder : {kCsidlDesktop, kCsidlStartup, 0x0002, 0x0005}) {
    EXPECT_FALSE(GetSpecialFolderPath(folder, path)) << folder;
    EXPECT_EQ(path, "");
  }
}

}  // namespace
