// The auxiliary settings without windows: the close's checks, the start-up shortcut file and what a
// confirmed close does with it, and the chime test's files.
#include "dialogs/core/auxsettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "tests/support/tempdir.h"

namespace {

TEST(AuxFields, ChecksInOrder) {
  struct Row {
    TAuxFields fields;
    const char* refusal;  // nullptr: passes
  };
  const char* kRam = "メモリ最適化の目標値は 1 ～ 2048 MB の間で指定して下さい。";
  const char* kNew = "新着＆通知メールの表示件数は 0 ～ 10 件の間で指定して下さい。";
  const char* kNtp = "時刻補正に使用するNTPサーバーが指定されていません。";
  // The fields are, in order, a flag, the NTP server, Ram, NewCnt and a deleted-mail count. With
  // the flag set and no server, the NTP refusal wins even though Ram 0 and NewCnt 11 are both out
  // of range, and "12MB" is refused like an out-of-range value.
  for (const Row& r : std::vector<Row>{
           {{false, "", "1", "5", "0"}, nullptr},
           {{false, "", "2048", "10", "10"}, nullptr},
           {{false, "", "0", "5", "5"}, kRam},
           {{false, "", "2049", "5", "5"}, kRam},
           {{false, "", "12MB", "5", "5"}, kRam},
           {{false, "", "12", "11", "5"}, kNew},
           {{false, "", "12", "5", "-1"}, "削除メールの表示件数は 0 ～ 10 件の間で指定して下さい。"},
           {{true, "", "0", "11", "5"}, kNtp},
           {{true, "ntp.example.test", "12", "5", "5"}, nullptr},
       }) {
    const auto refusal = RefuseAuxFields(r.fields);
    // Only the presence of a refusal is compared here, so a missing or extra refusal stops the
    // test before any text is checked.
    ASSERT_EQ(!refusal, !r.refusal) << r.fields.Ram << " " << r.fields.NewCnt;
    if (!refusal) continue;
    EXPECT_EQ(refusal->Text, r.refusal);
    // Only the missing NTP server gives a warning; every range refusal gives an error.
    EXPECT_EQ(refusal->Icon, r.refusal == kNtp ? TMessageIcon::Warning : TMessageIcon::Error);
  }
}

// Points HOME and XDG_CONFIG_HOME into a temporary folder, so the entry lands under
// config/autostart there. The program sits in a folder whose name has a blank.
class StartupShortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = Saved("HOME");
    config_ = Saved("XDG_CONFIG_HOME");
    setenv("HOME", dir.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str(), 1);
    program = dir.Path() + "/Tarn wick/tarnwk";
    tarn::CreateDir(dir.Path() + "/Tarn wick");
    tarn::test::WriteFile(program, "");
  }
  void TearDown() override {
    Restore("HOME", home_);
    Restore("XDG_CONFIG_HOME", config_);
  }
  // Records whether the variable was set at all, so Restore unsets a variable that was absent
  // instead of setting it empty.
  static std::pair<bool, std::string> Saved(const char* name) {
    const char* v = std::getenv(name);
    return {v != nullptr, v ? v : ""};
  }
  static void Restore(const char* name, const std::pair<bool, std::string>& v) {
    if (v.first)
      setenv(name, v.second.c_str(), 1);
    else
      unsetenv(name);
  }
  std::string Entry() const { return dir.Path() + "/config/autostart/Tarnwick.desktop"; }
  tarn::test::TempDir dir;
  std::string program;
  std::pair<bool, std::string> home_, config_;
};

TEST_F(StartupShortcut, WrittenValidReadBackAndLeftWhenUnchanged) {
  TStartupShortcut found = FindStartupShortcut(program);
  EXPECT_TRUE(found.Usable);
  EXPECT_FALSE(found.Existed);
  // The working folder keeps its trailing slash, and the read-back below expects it unchanged,
  // along with the $ and backslash of the arguments.
  ApplyStartupShortcut(found, true, "-n \"my lists\" $HOME\\x", program, dir.Path() + "/Tarn wick/");
  ASSERT_TRUE(tarn::FileExists(Entry()));
  // The validator runs only where it is installed; without it the read-back is still checked.
  if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + Entry() + "'").c_str()), 0);
  }
  TShortcut read;
  ASSERT_TRUE(ReadShortcut(Entry(), read));
  EXPECT_EQ(read, (TShortcut{program, "-n \"my lists\" $HOME\\x", dir.Path() + "/Tarn wick/", "Tarnwick"}));

  // The same arguments: untouched; others: rewritten; unticked: deleted.
  found = FindStartupShortcut(program);
  EXPECT_TRUE(found.Existed);
  // The appended marker line shows whether the next apply rewrote the file: it survives an apply
  // with the same arguments and disappears after a change.
  tarn::test::WriteFile(Entry(), tarn::test::ReadFile(Entry()) + "X-Mark=kept\n");
  ApplyStartupShortcut(found, true, found.Arguments, program, dir.Path());
  EXPECT_NE(tarn::test::ReadFile(Entry()).find("X-Mark=kept"), std::string::npos);
  ApplyStartupShortcut(found, true, "-s", program, dir.Path());
  EXPECT_EQ(tarn::test::ReadFile(Entry()).find("X-Mark=kept"), std::string::npos);
  ASSERT_TRUE(ReadShortcut(Entry(), read));
  EXPECT_EQ(read.Arguments, "-s");
  ApplyStartupShortcut(FindStartupShortcut(program), false, "", program, dir.Path());
  EXPECT_FALSE(tarn::FileExists(Entry()));
}

TEST_F(StartupShortcut, ArgumentsAreTheWordsOfACommandLine) {
  struct Row {
    const char* typed;
    const char* execArguments;  // Exec after the quoted program, as written in the file
    const char* readBack;
  };
  for (const Row& r : std::vector<Row>{
           {"-n \"my lists\" $HOME\\x", R"( "-n" "my lists" "\\$HOME\\\\x")", "-n \"my lists\" $HOME\\x"},
           {"-c:50%", R"( "-c:50%%")", "-c:50%"},
           {"\\\"quoted\\\"", R"( "\\"quoted\\"")", "\"\\\"quoted\\\"\""},
           {"\"-l表 示\"", " \"-l\xE8\xA1\xA8 \xE7\xA4\xBA\"", "\"-l表 示\""},  // UTF-8 in the entry
           {"", "", ""},
       }) {
    SCOPED_TRACE(r.typed);
    ASSERT_TRUE(CreateShortcut(Entry(), {program, r.typed, dir.Path() + "/Tarn wick/", "Tarnwick"}));
    const std::string exec = "\nExec=\"" + program + "\"" + r.execArguments + "\n";
    EXPECT_NE(tarn::test::ReadFile(Entry()).find(exec), std::string::npos) << tarn::test::ReadFile(Entry());
    if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
      EXPECT_EQ(std::system(("desktop-file-validate '" + Entry() + "'").c_str()), 0);
    }
    TShortcut read;
    ASSERT_TRUE(ReadShortcut(Entry(), read));
    EXPECT_EQ(read.Target, program);
    EXPECT_EQ(read.Arguments, r.readBack);
  }
}

// An entry whose Exec names another program file must keep every byte through both an unticked and
// a ticked apply.
TEST_F(StartupShortcut, AnotherCopysEntryIsNeverTouched) {
  const std::string other = dir.Path() + "/other/tarnwk";
  tarn::CreateDir(dir.Path() + "/other");
  tarn::test::WriteFile(other, "");
  ASSERT_TRUE(CreateShortcut(Entry(), {other, "-x", dir.Path(), "Tarnwick"}));
  const std::string before = tarn::test::ReadFile(Entry());
  const TStartupShortcut found = FindStartupShortcut(program);
  EXPECT_FALSE(found.Usable);
  ApplyStartupShortcut(found, false, "", program, dir.Path());
  ApplyStartupShortcut(found, true, "-y", program, dir.Path());
  EXPECT_EQ(tarn::test::ReadFile(Entry()), before);
  // This program's entry, looked up under another spelling of the program's path, is this copy's.
  ASSERT_TRUE(CreateShortcut(Entry(), {program, "-x", dir.Path(), "Tarnwick"}));
  // The ".." spelling names the same file, so the entry counts as this program's.
  const TStartupShortcut same = FindStartupShortcut(dir.Path() + "/Tarn wick/../Tarn wick/tarnwk");
  EXPECT_TRUE(same.Usable && same.Existed);
}

TEST(ChimeFiles, TwelveHoursWithFallbacks) {
  tarn::test::TempDir dir;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  tarn::CreateDir(paths.At("WAV"));
  // With the WAV folder empty, ChimeFiles gives twelve empty names.
  EXPECT_EQ(ChimeFiles(paths), std::vector<std::string>(12));  // every hour without a file
  for (int h = 1; h <= 12; ++h) tarn::test::WriteFile(paths.At("WAV\\JI" + std::string(h < 10 ? "0" : "") + std::to_string(h) + ".wav"), "");
  std::vector<std::string> files = ChimeFiles(paths);
  ASSERT_EQ(files.size(), 12u);
  EXPECT_EQ(files[0], paths.At("WAV\\JI12.wav"));  // hour 0
  EXPECT_EQ(files[5], paths.At("WAV\\JI05.wav"));
  tarn::test::WriteFile(paths.At("WAV\\JI13.wav"), "");
  files = ChimeFiles(paths);
  // One file for hour 13 makes the list 24 entries long. An hour without its own file, such as 14,
  // falls back to the file of the hour twelve earlier.
  ASSERT_EQ(files.size(), 24u);
  EXPECT_EQ(files[13], paths.At("WAV\\JI13.wav"));
  EXPECT_EQ(files[14], paths.At("WAV\\JI02.wav"));
  const TMessageBoxRequest ask = ChimeTestQuestion(12, 6000, false);
  EXPECT_EQ(ask.Text.rfind("再生回数は 12 回、予想再生時間は約 19 秒です。", 0), 0u);
  EXPECT_EQ(ask.Icon, TMessageIcon::Question);
  // With the last argument true, the question becomes a warning and gives no time estimate.
  const TMessageBoxRequest unknown = ChimeTestQuestion(24, 100, true);
  EXPECT_EQ(unknown.Icon, TMessageIcon::Warning);
  EXPECT_EQ(unknown.Text, "再生回数は 24 回、正確な再生時間は不明 （25 秒以上） です。\nテスト再生を実行しても宜しいですか？\n（※テスト開始後は中断不可）");
}

}  // namespace
