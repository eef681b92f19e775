// The setup's run in process: a package made with the real 7zr, the boxes and the folder choice
// scripted, HOME and the desktop's folders on a temporary folder, time on a test clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/core/shortcut.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "platform/presence.h"
#include "platform/strutil.h"
#include "setup/core/setupflow.h"
#include "tests/support/tempdir.h"
#include "tray/core/process.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

// The box texts are matched by their first characters only, because the read-me and explanation
// boxes go on past these openings.
constexpr const char kReadMeStart[] = "■■ 警 告 ■■\n\nインストール前に tarnsetup.txt を熟読して下さい。";
constexpr const char kExplanationStart[] = "インストールを継続すると [フォルダの参照] が表示されます。";
constexpr const char kCloseQuestion[] =
    "起動中の Tarnwick を終了しても宜しいですか？\nここで [いいえ] を選択するとインストールを中止します。";

// Every box and folder request is recorded, and each is answered from a script, so a test can
// check both what was shown and in what order.
class ScriptedUi : public TSetupUi {
 public:
  int ShowBox(const TMessageBoxRequest& box) override {
    // Each box is recorded before it is answered, so a box that ends the run still appears in
    // boxes.
    boxes.push_back(box);
    // onBox runs while the box counts as open, letting a test move the clock forward during a
    // question, as the 30 s close limit test does.
    if (onBox) onBox();
    if (answers.empty())
      return box.Buttons == TMessageButtons::Ok || box.Buttons == TMessageButtons::OkCancel ? kMrOk : kMrYes;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> ChooseFolder(const std::string& caption, const std::string& prompt,
                                          const std::string& initialFolder) override {
    // Indexes 0, 1 and 2 of each entry are the caption, the prompt and the initial folder, in that
    // order, as the tests read them.
    choices.push_back({caption, prompt, initialFolder});
    // An empty folder plays a cancelled dialog; tests reset it to stop a run at the folder choice.
    return folder;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TMessageBoxRequest& b : boxes) texts.push_back(b.Text);
    return texts;
  }

  std::deque<int> answers;  // then the first button
  std::optional<std::string> folder;
  std::vector<TMessageBoxRequest> boxes;
  std::vector<std::array<std::string, 3>> choices;
  // Left empty, no hook runs; tests assign it per run after replacing ui.
  std::function<void()> onBox;
};

class SetupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Packing the package and unpacking it both need the real 7zr, so without it every test here
    // is skipped instead of failing.
    if (tarn::FindProgram("7zr").empty()) GTEST_SKIP() << "7zr (Debian p7zip) is not installed";
    // Each variable is saved, absent ones as nullopt, so TearDown can restore the original
    // environment exactly, unsetting those that were not set.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DESKTOP_DIR", "TMPDIR", "PATH"}) {
      const char* value = std::getenv(name);
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", dir.File("home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    ::setenv("TMPDIR", dir.File("tmp").c_str(), 1);
    ::unsetenv("XDG_DESKTOP_DIR");
    ASSERT_TRUE(tarn::ForceDirectories(dir.File("tmp")));
    ASSERT_TRUE(tarn::ForceDirectories(dir.File("run")));
    // Window records, listeners and the check lock live under this folder, so a tarnwk running on
    // the test machine is never seen or sent a request.
    tarn::presence::SetRuntimeDirForTests(dir.File("run/tarnwk"));
    tarn::ClockHooks hooks;
    // Time is the fixture's ms: a sleep adds its length at once instead of waiting, then calls
    // onSleep, so a test can act on each of the setup's waits.
    hooks.nowMs = [this] { return ms; };
    hooks.sleepMs = [this](uint32_t d) {
      ms += d;
      if (onSleep) onSleep();
    };
    tarn::SetClockHooks(hooks);

    WritePackage();
    ASSERT_TRUE(tarn::ForceDirectories(dir.File("choice")));
    // By default the choice is an existing empty folder with no tarnwk in it, which the tests
    // treat as a first installation that gets a tarnhome subfolder.
    ui.folder = dir.File("choice");
  }
  void TearDown() override {
    // The fault hook and the clock hooks are reset before the environment is restored, so a failed
    // assertion cannot leave a fault in place for the next test.
    tarn::SetFileFaultHook(nullptr);
    tarn::ResetClockHooks();
    tarn::presence::SetRuntimeDirForTests("");
    for (const auto& [name, value] : saved)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

  // The package's files: the archive's content under src/trntemp, the others in pkg.
  void WritePackage() {
    // Files written here are packed on every Run, so a test may remove one from src before running
    // to get an archive without it.
    WriteFile(Archived("tarnwk"), "new program");
    WriteFile(Archived("HtoX32c.exe"), "new converter");
    WriteFile(Archived("tarnwk.html"), "help document");
    WriteFile(Archived("PLUS/PLS000.TXT"), "template 0");
    WriteFile(Archived("PLUS/PLS005.TXT"), "template 5");
    WriteFile(dir.File("pkg/tarnsetup"), "setup program");
    WriteFile(dir.File("pkg/tarnsetup.txt"), "read me");
  }
  std::string Archived(const std::string& name) const { return dir.File("src/trntemp/" + name); }
  // Packs src/trntemp into pkg/tarnsetup.7z and runs the setup from pkg.
  int Run() {
    // 7zr runs inside src and is given the relative name trntemp, so the archive's entries lie
    // under the top folder trntemp/ that the setup unpacks.
    EXPECT_EQ(tarn::RunAndWait("7zr", {"a", dir.File("pkg/tarnsetup.7z"), "trntemp"}, dir.File("src")), 0);
    return RunSetup(ui, dir.File("pkg"));
  }
  // Folders "*.tmp" left in the package folder or the temporary folder.
  std::vector<std::string> ExtractFoldersLeft() const {
    std::vector<std::string> left;
    // These are the two places the setup may create its "%08x.tmp" folder, so an empty result
    // means every way out removed it.
    for (const char* parent : {"pkg", "tmp"})
      for (const std::string& name : tarn::ListDirs(dir.File(parent)))
        if (name.ends_with(".tmp")) left.push_back(name);
    return left;
  }
  std::string Ini(const std::string& folder, const char* section, const char* key) const {
    // "<absent>" as the default tells a missing key apart from a key that was written empty, as
    // RunNewMail is after an update.
    return tarn::IniFile(folder + "/tarnwk.ini").ReadString(section, key, "<absent>");
  }

  TempDir dir;
  ScriptedUi ui;
  // The test clock starts at this value; the candidate names built in the race test are derived
  // from it.
  uint64_t ms = 7200000;
  std::function<void()> onSleep;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(SetupRun, UpdateMovesTheOldLayoutClearsTheViewerAndMarksTheTemplates) {
  const std::string t = dir.File("old");
  WriteFile(t + "/tarnwk", "old program");
  WriteFile(t + "/tarnwk.ini",
            "[Tarnwick]\r\nVersion=2.20\r\n[MAIL]\r\nRunNewMail=C:\\old\\TRNVIEW.EXE\r\nRunDbClick=notepad.exe\r\n"
            "[AUTO_2]\r\nRunAutoExe=C:\\old\\trnview.exe /x\r\nStrAutoExe=viewer\r\nAutoExeCnt=3\r\n"
            "[AUTO_A]\r\nRunAutoExe=D:\\tools\\表trnview.exe\r\n[AUTO_3]\r\nRunAutoExe=D:\\表\\Trnview.exe\r\n"
            "StrAutoExe=viewer\r\nAutoExeCnt=3\r\nUSE_HIDE=1\r\n");
  // HOST/HOST03.LOG exists already, so the move of SERVER_3.LOG gives way and both files keep
  // their contents.
  WriteFile(t + "/SERVER_3.LOG", "old seen list 3");
  WriteFile(t + "/HOST/HOST03.LOG", "current seen list 3");
  // A lower-case name is still found as the old layout's file and moves to HOST/HOST01.LOG.
  WriteFile(t + "/server_1.log", "old seen list 1");
  WriteFile(t + "/LIST_FM.TXT", "spam@example.com\r\n");
  WriteFile(t + "/mail.WAV", "sound");
  WriteFile(t + "/trnview.fsm", "menu font");
  WriteFile(t + "/trnview.md3", "report format 3");
  WriteFile(t + "/TRNVIEW.EXE", "retired viewer");
  WriteFile(t + "/IMG/image1.gif", "gif");
  WriteFile(t + "/PLUS/PLUS.CFG", std::string(1000, '\x01'));
  WriteFile(t + "/PLUS/PLS005.TXT", "edited by the user");
  // The start-up entry names the installed program: the folder dialog starts there.
  ASSERT_TRUE(CreateShortcut(dir.File("config/autostart/Tarnwick.desktop"), {t + "/tarnwk", "", t, "Tarnwick"}));
  // The chosen folder holds tarnwk already, so it is updated in place and no tarnhome is made
  // inside it.
  ui.folder = t;

  // No answers are scripted, so every box takes its default answer.
  ASSERT_EQ(Run(), 0);

  ASSERT_EQ(ui.choices.size(), 1u);
  EXPECT_EQ(ui.choices[0][0], "Tarnwick インストール - Install Version 2.31");
  EXPECT_EQ(ui.choices[0][1],
            "インストール先またはアップデート先フォルダを選択して下さい。\nここで [キャンセル] を選択するとインストールを中止します。");
  // The dialog starts at the folder of the program named by the start-up entry written above.
  EXPECT_EQ(ui.choices[0][2], t);

  EXPECT_EQ(ReadFile(t + "/HOST/HOST03.LOG"), "current seen list 3");
  EXPECT_EQ(ReadFile(t + "/SERVER_3.LOG"), "old seen list 3");
  EXPECT_EQ(ReadFile(t + "/HOST/HOST01.LOG"), "old seen list 1");
  EXPECT_EQ(ReadFile(t + "/LIST/LIST01.TXT"), "spam@example.com\r\n");
  EXPECT_EQ(ReadFile(t + "/WAV/MAIL.wav"), "sound");
  EXPECT_EQ(ReadFile(t + "/tarnwk.fsm"), "menu font");
  EXPECT_EQ(ReadFile(t + "/tarnwk.md3"), "report format 3");
  // These old-layout files must be gone after their move or removal; the image folder must be gone
  // as well.
  for (const char* gone : {"LIST_FM.TXT", "server_1.log", "TRNVIEW.EXE", "IMG"}) EXPECT_FALSE(tarn::FileExists(t + "/" + gone) || tarn::DirectoryExists(t + "/" + gone)) << gone;

  // RunNewMail names TRNVIEW.EXE in another letter case and is emptied, while RunDbClick names
  // another program and stays.
  EXPECT_EQ(Ini(t, "MAIL", "RunNewMail"), "");
  EXPECT_EQ(Ini(t, "MAIL", "RunDbClick"), "notepad.exe");
  EXPECT_EQ(Ini(t, "AUTO_2", "RunAutoExe"), "C:\\old\\trnview.exe /x");
  // Matched byte by byte, the trailing byte of 表 would read as a path separator before
  // trnview.exe; the value staying shows the name is matched by character.
  EXPECT_EQ(Ini(t, "AUTO_A", "RunAutoExe"), "D:\\tools\\表trnview.exe");  // 表 ends in the byte of "\\"
  // In AUTO_3 the whole entry is reset: the command and its label are emptied and the count and
  // the hidden flag become 0.
  for (auto [key, value] : {std::pair{"RunAutoExe", ""}, {"StrAutoExe", ""}, {"AutoExeCnt", "0"}, {"USE_HIDE", "0"}})
    EXPECT_EQ(Ini(t, "AUTO_3", key), value) << key;

  EXPECT_EQ(ReadFile(t + "/tarnwk"), "new program");
  struct stat st{};
  ASSERT_EQ(::stat((t + "/tarnwk").c_str(), &st), 0);
  // The installed program must be executable (0755), while the help document gets 0644.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(ReadFile(t + "/HtoX32c.exe"), "new converter");
  EXPECT_EQ(ReadFile(t + "/tarnwk.html"), "help document");
  ASSERT_EQ(::stat((t + "/tarnwk.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // the desktop's browser reads it
  EXPECT_EQ(ReadFile(t + "/tarnsetup.txt"), "read me");
  // An installed template replaces the user's edited copy; the old PLUS.CFG stays under PLUS.TMP
  // with its 1000 bytes unchanged.
  EXPECT_EQ(ReadFile(t + "/PLUS/PLS005.TXT"), "template 5");
  EXPECT_EQ(ReadFile(t + "/PLUS/PLS000.TXT"), "template 0");
  EXPECT_EQ(ReadFile(t + "/PLUS/PLUS.TMP"), std::string(1000, '\x01'));
  EXPECT_FALSE(tarn::DirectoryExists(t + "/tarnhome"));
  EXPECT_TRUE(ExtractFoldersLeft().empty());

  // An update asks no shortcut questions: after the read-me and the explanation comes only the
  // closing box.
  ASSERT_EQ(ui.boxes.size(), 3u);
  EXPECT_TRUE(ui.boxes[0].Text.starts_with(kReadMeStart));
  EXPECT_TRUE(ui.boxes[1].Text.starts_with(kExplanationStart));
  // Ver.2.20 in the closing text comes from Version=2.20 in the old tarnwk.ini.
  EXPECT_EQ(ui.boxes[2].Text,
            "Ver.2.20 → Ver.2.31 の更新を完了しました。\n以下の項目に注意しながら各設定を確認して下さい。\n"
            "\n1. Ver.1.06 未満の使用者は各アカウントのパスワードを再設定"
            "\n2. Ver.1.06 未満の使用者は［添付ファイルの…］の\n　 拡張子指定のセパレータを修正"
            "\n3. Ver.1.06 未満の使用者は［指定アドレスが…］の\n　 アドレス指定のセパレータを修正"
            "\n4. Ver.2.02 未満の使用者は許可リストの正規表現の仕様変更に注意"
            "\n5. Ver.2.10 未満の使用者は nMail.DLL →\n　 内蔵ルーチンに関する変更点に注意"
            "\n6. その他の追加事項または変更点を更新履歴で確認");
  // Unlike the Information icon of a first installation, the update box has no icon.
  EXPECT_EQ(ui.boxes[2].Icon, TMessageIcon::None);
  for (const TMessageBoxRequest& box : ui.boxes) {
    EXPECT_EQ(box.Caption, "Tarnwick インストール - Install Version 2.31");
    EXPECT_TRUE(box.TopMost);
  }
}

TEST_F(SetupRun, FirstInstallationMakesTarnhomeAndWritesTheShortcutsAskedFor) {
  // A Japanese desktop: its folder is named by the desktop's user folders, not "Desktop".
  const std::string desktop = dir.File("home/デスクトップ");
  ASSERT_TRUE(tarn::ForceDirectories(desktop));
  ASSERT_TRUE(tarn::ForceDirectories(dir.File("home/Desktop")));
  WriteFile(dir.File("config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n");
  struct Row {
    std::deque<int> shortcutAnswers;
    bool startup, desktop;
  };
  // Each row holds the answers to the start-up and desktop questions, then which entries must
  // exist afterwards.
  const Row rows[] = {{{kMrYes, kMrYes}, true, true}, {{kMrNo, kMrYes}, false, true}, {{kMrYes, kMrNo}, true, false}};
  for (const Row& row : rows) {
    // A new empty folder for each row keeps every run a first installation.
    TempDir choice;
    tarn::RemoveFile(dir.File("config/autostart/Tarnwick.desktop"));
    tarn::RemoveFile(desktop + "/Tarnwick.desktop");
    ui = ScriptedUi();
    ui.folder = choice.Path();
    // kMrOk accepts the read-me and kMrYes the explanation; the row's two shortcut answers follow.
    ui.answers = {kMrOk, kMrYes};
    ui.answers.insert(ui.answers.end(), row.shortcutAnswers.begin(), row.shortcutAnswers.end());
    ASSERT_EQ(Run(), 0);

    const std::string t = choice.File("tarnhome");
    for (const char* folder : {"HOST", "ICO", "LIST", "LOG", "WAV", "PLUS"}) EXPECT_TRUE(tarn::DirectoryExists(t + "/" + folder)) << folder;
    EXPECT_EQ(ReadFile(t + "/tarnwk"), "new program");
    // PLUS.TMP comes only from an old PLUS.CFG, so a new installation has none.
    EXPECT_FALSE(tarn::FileExists(t + "/PLUS/PLUS.TMP"));
    const std::vector<std::string> texts = ui.Texts();
    // Five boxes: read-me, explanation, the start-up question, the desktop question and the
    // completion box.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[2], "スタートアップにショートカットを登録しますか？\n（OS 起動時に Tarnwick を自動起動する）");
    EXPECT_EQ(texts[3], "デスクトップにショートカットを作成しますか？");
    EXPECT_EQ(texts[4], "Tarnwick Ver.2.31 のインストールを完了しました。");
    EXPECT_EQ(ui.boxes[4].Icon, TMessageIcon::Information);
    // Both entries must name the installed program and start it in its own folder.
    const TShortcut expected{t + "/tarnwk", "", t, "Tarnwick"};
    for (auto [file, wanted] : {std::pair{dir.File("config/autostart/Tarnwick.desktop"), row.startup},
                                {desktop + "/Tarnwick.desktop", row.desktop}}) {
      TShortcut read;
      EXPECT_EQ(ReadShortcut(file, read), wanted) << file;
      if (wanted) {
        EXPECT_EQ(read, expected) << file;
      }
    }
    // The desktop starts its entry only when it is executable.
    struct stat st{};
    if (row.desktop) {
      ASSERT_EQ(::stat((desktop + "/Tarnwick.desktop").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_TRUE(tarn::ListFiles(dir.File("home/Desktop")).empty());
    // No menu entry is written under the data folder; only the two entries asked for are made.
    EXPECT_FALSE(tarn::DirectoryExists(dir.File("data/applications")));
  }
}

// A desktop shortcut asked for that cannot be made (no desktop folder, or an entry the disk does
// not take): a box says so, and the installation, complete by then, ends as one.
TEST_F(SetupRun, ADesktopShortcutThatCannotBeMadeIsSaid) {
  // The entry lies in home/Desktop because there is no user-dirs.dirs in this test.
  const std::string entry = dir.File("home/Desktop/Tarnwick.desktop");
  struct Row {
    const char* what;
    bool writeFails;
    std::string box;
  };
  const Row rows[] = {
      {"no desktop folder", false, "デスクトップフォルダの確認に失敗しました。\nショートカットを作成できません。"},
      {"the entry not written", true, "ショートカット " + entry + " を作成できません。"},
  };
  for (const Row& row : rows) {
    // The second row makes the folder that the first row needs to be absent, so the rows must run
    // in this order.
    if (row.writeFails) {
      ASSERT_TRUE(tarn::ForceDirectories(dir.File("home/Desktop")));
      tarn::SetFileFaultHook([entry](std::string_view op, const std::string& path) { return op == "write" && path == entry; });
    }
    TempDir choice;
    ui = ScriptedUi();
    ui.folder = choice.Path();
    // Ok accepts the read-me, then Yes answers the explanation, the start-up question and the
    // desktop question.
    ui.answers = {kMrOk, kMrYes, kMrYes, kMrYes};
    EXPECT_EQ(Run(), 0) << row.what;
    // The hook is cleared at once, so the checks below read files without the fault.
    tarn::SetFileFaultHook(nullptr);
    const std::vector<std::string> texts = ui.Texts();
    // The warning box comes between the desktop question and the completion box, which still
    // follows it.
    ASSERT_EQ(texts.size(), 6u) << row.what;
    EXPECT_EQ(texts[3], "デスクトップにショートカットを作成しますか？");
    EXPECT_EQ(texts[4], row.box) << row.what;
    EXPECT_EQ(ui.boxes[4].Icon, TMessageIcon::Warning);
    EXPECT_EQ(texts[5], "Tarnwick Ver.2.31 のインストールを完了しました。");
    TShortcut read;
    EXPECT_TRUE(ReadShortcut(dir.File("config/autostart/Tarnwick.desktop"), read)) << row.what;
    EXPECT_FALSE(tarn::FileExists(entry)) << row.what;
  }
}

// Folder names are UTF-8 on the disk and CP932 in the boxes: a Japanese installation folder reads
// as itself in the box that names it.
TEST_F(SetupRun, AJapaneseInstallationFolderShowsAsItselfInTheBoxes) {
  const std::string folder = "インストール先";  // CP932: what the box must show
  // The disk gets the UTF-8 name, while folder keeps the bytes that the box text must contain.
  const std::string chosen = dir.File(tarn::ToUtf8(folder));
  ASSERT_TRUE(tarn::ForceDirectories(chosen));
  const std::string program = chosen + "/tarnhome/tarnwk";
  // A failed write of either the program or the help document ends the run, and the box names that
  // file.
  for (const std::string file : {"tarnwk", "tarnwk.html"}) {  // the program, the help document
    const std::string failing = chosen + "/tarnhome/" + file;
    tarn::SetFileFaultHook(
        [failing](std::string_view op, const std::string& path) { return op == "write" && path == failing; });
    ui = ScriptedUi();
    ui.folder = chosen;
    EXPECT_EQ(Run(), -1);
    ASSERT_FALSE(ui.boxes.empty());
    // The path in the box is built from the CP932 name, not from the UTF-8 name used on the disk.
    EXPECT_EQ(ui.boxes.back().Text,
              "インストールに失敗しました。\n\n" + dir.File(folder) + "/tarnhome/" + file + " をコピーできません。");
  }

  // With the fault gone the run completes and the start-up entry names the folder as the disk does.
  tarn::SetFileFaultHook(nullptr);
  ui = ScriptedUi();
  ui.folder = chosen;
  // Default answers say Yes to the start-up question, so the entry read below exists.
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ui.boxes.back().Text, "Tarnwick Ver.2.31 のインストールを完了しました。");
  TShortcut read;
  ASSERT_TRUE(ReadShortcut(dir.File("config/autostart/Tarnwick.desktop"), read));
  // The entry's target is the UTF-8 path as it stands on the disk.
  EXPECT_EQ(read.Target, program);
}

TEST_F(SetupRun, ClosingMessageFollowsTheStoredVersion) {
  struct Row {
    std::string ini;
    std::vector<std::string> lastTexts;
  };
  // A stored version equal to 2.31 means a reinstallation; a lower one means an update from that
  // version. An EXE_Version of 2.31 outranks Version=1.00, while an EXE_Version of 0.00 leaves
  // Version=2.05 to name the old version.
  const Row rows[] = {
      {"[Tarnwick]\r\nVersion=2.31\r\n", {"Ver.2.31 の再インストールを完了しました。"}},
      {"[Tarnwick]\r\nEXE_Version=2.31\r\nVersion=1.00\r\n", {"Ver.2.31 の再インストールを完了しました。"}},
      {"[Tarnwick]\r\nEXE_Version=0.00\r\nVersion=2.05\r\n", {"Ver.2.05 → Ver.2.31 の更新を完了しました。"}},
      // Neither key: asked as a new installation.
      {"[MAIL]\r\nMailCheckCnt=9\r\n",
       {"スタートアップにショートカットを登録しますか？\n（OS 起動時に Tarnwick を自動起動する）",
        "デスクトップにショートカットを作成しますか？", "Tarnwick Ver.2.31 のインストールを完了しました。"}},
  };
  for (const Row& row : rows) {
    TempDir t;
    WriteFile(t.File("tarnwk"), "old program");
    WriteFile(t.File("tarnwk.ini"), row.ini);
    ui = ScriptedUi();
    ui.folder = t.Path();
    // The two kMrNo answers are used only by the row asked as a new installation; the other rows
    // end before them.
    ui.answers = {kMrOk, kMrYes, kMrNo, kMrNo};
    ASSERT_EQ(Run(), 0) << row.ini;
    const std::vector<std::string> texts = ui.Texts();
    ASSERT_EQ(texts.size(), 2 + row.lastTexts.size()) << row.ini;
    for (size_t i = 0; i < row.lastTexts.size(); ++i)
      EXPECT_TRUE(texts[2 + i].starts_with(row.lastTexts[i])) << row.ini << texts[2 + i];
    // With tarnwk in the folder, even the row asked as a new installation installs into the folder
    // itself.
    EXPECT_FALSE(tarn::DirectoryExists(t.File("tarnhome")));
  }
}

TEST_F(SetupRun, SettingsFilesGetTheirExactNames) {
  struct Row {
    std::vector<std::pair<std::string, std::string>> before, after;  // name, bytes
  };
  // Letter case is made exact; tarnwk.old becomes tarnwk.ini when tarnwk.ini is missing, and is
  // expected under tarnwk.fnt when tarnwk.ini exists already.
  const Row rows[] = {
      {{{"TARNWK.INI", "ini"}, {"Tarnwk.Col", "col"}}, {{"tarnwk.ini", "ini"}, {"tarnwk.col", "col"}}},
      // A tarnwk.old left behind becomes the missing tarnwk.ini.
      {{{"tarnwk.old", "stale"}, {"tarnwk.col", "col"}}, {{"tarnwk.ini", "stale"}, {"tarnwk.col", "col"}}},
      {{{"tarnwk.old", "stale"}, {"tarnwk.ini", "ini"}, {"tarnwk.col", "col"}},
       {{"tarnwk.ini", "ini"}, {"tarnwk.col", "col"}, {"tarnwk.fnt", "stale"}}},
  };
  for (const Row& row : rows) {
    TempDir t;
    WriteFile(t.File("tarnwk"), "old program");
    for (const auto& [name, bytes] : row.before) WriteFile(t.File(name), bytes);
    ui = ScriptedUi();
    ui.folder = t.Path();
    ui.answers = {kMrOk, kMrYes, kMrNo, kMrNo};
    ASSERT_EQ(Run(), 0);
    std::vector<std::string> settings;
    // The listing is compared with the sorted expected names, so it must come in sorted order.
    for (const std::string& name : tarn::ListFiles(t.Path()))
      if (name != "tarnwk.html" &&  // the help document the package brings
          (name.starts_with("tarnwk.") || name.starts_with("TARNWK.") || name.starts_with("Tarnwk.")))
        settings.push_back(name);
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : row.after) {
      expected.push_back(name);
      EXPECT_EQ(ReadFile(t.File(name)), bytes) << name;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(settings, expected);
  }
}

TEST_F(SetupRun, AFailedFileOperationEndsTheRunNamingTheFile) {
  struct Row {
    const char* op;
    const char* file;
    std::string what;             // the box's text after its first line
    const char* programAfter;
  };
  // Which file fails decides how far the run got: a failed copy or move leaves the old program,
  // and a failed ini write leaves the new program installed.
  const Row rows[] = {
      {"write", "tarnwk", "/tarnwk をコピーできません。", "old program"},
      {"rename", "LIST_TO.TXT", "/LIST_TO.TXT を <t>/LIST/LIST02.TXT に移動できません。", "old program"},
      {"write", "tarnwk.ini", "/tarnwk.ini に書き込めません。", "new program"},
  };
  for (const Row& row : rows) {
    // The previous row's hook is cleared before this row's files are written.
    tarn::SetFileFaultHook(nullptr);
    TempDir old;
    const std::string t = old.Path();
    WriteFile(t + "/tarnwk", "old program");
    WriteFile(t + "/tarnwk.ini", "[Tarnwick]\r\nVersion=2.20\r\n[MAIL]\r\nRunNewMail=trnview.exe\r\n");
    WriteFile(t + "/LIST_TO.TXT", "old list 2");
    // The fault names the exact path, so only that one operation fails.
    const std::string failing = t + "/" + row.file;
    tarn::SetFileFaultHook([op = std::string(row.op), failing](std::string_view o, const std::string& path) {
      return o == op && path == failing;
    });
    ui = ScriptedUi();
    ui.folder = t;
    EXPECT_EQ(Run(), -1) << row.file;
    std::string what = row.what;
    // The move's target path holds the row's temporary folder, which is only known here.
    StrReplaceAll(what, "<t>", t);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().Text, "インストールに失敗しました。\n\n" + t + what);
    EXPECT_EQ(ui.boxes.back().Icon, TMessageIcon::Error);
    EXPECT_EQ(ReadFile(t + "/tarnwk"), row.programAfter) << row.file;
    // In every row the settings keep their old value, since the run stops before tarnwk.ini is
    // written.
    EXPECT_EQ(Ini(t, "MAIL", "RunNewMail"), "trnview.exe");
    EXPECT_TRUE(ExtractFoldersLeft().empty()) << row.file;
  }
}

TEST_F(SetupRun, AbortsBeforeInstallingLeaveNothingBehind) {
  struct Row {
    const char* name;
    std::function<void()> beforePacking, afterPacking;
    std::deque<int> answers;
    bool cancelFolder;
    std::vector<std::string> texts;  // "*" stands for any text
    const char* chosen = nullptr;     // the name chosen in the choice folder, else the folder itself
  };
  // (2) is the extractor's exit status, as the failing script below shows.
  const std::string unpackFailed = "アーカイブの展開に失敗しました。 (2)";
  // A 7zr that leaves the program file and then fails, as on a full disk.
  auto failing7zr = [&] {
    // The script finds the -o output folder among its arguments, leaves a partial program there
    // and exits with 2.
    WriteFile(dir.File("bin/7zr"), "#!/bin/sh\nfor a; do case \"$a\" in -o*) d=\"${a#-o}\";; esac; done\n"
                                   "mkdir -p \"$d/trntemp\" && echo part > \"$d/trntemp/tarnwk\"\nexit 2\n");
    ::chmod(dir.File("bin/7zr").c_str(), 0755);
    ::setenv("PATH", (dir.File("bin") + ":/usr/bin:/bin").c_str(), 1);
  };
  auto nothing = [] {};
  const Row rows[] = {
      {"no read-me", nothing, [&] { tarn::RemoveFile(dir.File("pkg/tarnsetup.txt")); }, {}, false,
       {"必要ファイル tarnsetup.txt が存在しません。"}},
      {"no archive", nothing, [&] { tarn::RemoveFile(dir.File("pkg/tarnsetup.7z")); }, {}, false,
       {"必要ファイル tarnsetup.7z が存在しません。"}},
      {"no program in the archive", [&] { tarn::RemoveFile(Archived("tarnwk")); }, nothing, {}, false, {unpackFailed}},
      {"7zr fails", nothing, failing7zr, {}, false, {unpackFailed}},
      {"read-me declined", nothing, nothing, {kMrCancel}, false, {"*"}},
      {"explanation declined", nothing, nothing, {kMrOk, kMrNo}, false, {"*", "*"}},
      {"folder cancelled", nothing, nothing, {}, true, {"*", "*"}},
      // A file stands at the chosen name, or the folder went while the dialog was open.
      {"a file chosen", [&] { WriteFile(dir.File("choice/tarnhome"), "not a folder"); }, nothing, {}, false,
       {"*", "*", "インストールに失敗しました。\n\n" + tarn::PathText(dir.File("choice/tarnhome")) + " はフォルダではありません。"},
       "tarnhome"},
      {"a folder gone", nothing, nothing, {}, false,
       {"*", "*", "インストールに失敗しました。\n\nフォルダ " + tarn::PathText(dir.File("choice/gone")) + " が見つかりません。"},
       "gone"},
  };
  // PATH is restored at the start of each row, because the failing 7zr row points it at its own
  // folder.
  const std::string path = std::getenv("PATH");
  for (const Row& row : rows) {
    ::setenv("PATH", path.c_str(), 1);
    // The package is rebuilt from scratch each row, since rows remove files from src or pkg.
    for (const char* sub : {"src", "pkg"}) ASSERT_EQ(tarn::RunAndWait("rm", {"-rf", dir.File(sub)}), 0);
    WritePackage();
    row.beforePacking();
    ASSERT_EQ(tarn::RunAndWait("7zr", {"a", dir.File("pkg/tarnsetup.7z"), "trntemp"}, dir.File("src")), 0);
    row.afterPacking();
    ui = ScriptedUi();
    ui.answers = row.answers;
    if (row.cancelFolder) ui.folder.reset();
    // Naming a child of choice lets a row choose either a file it planted or a folder that never
    // exists.
    if (row.chosen) ui.folder = dir.File(std::string("choice/") + row.chosen);
    EXPECT_EQ(RunSetup(ui, dir.File("pkg")), -1) << row.name;
    const std::vector<std::string> texts = ui.Texts();
    ASSERT_EQ(texts.size(), row.texts.size()) << row.name;
    for (size_t i = 0; i < texts.size(); ++i)
      EXPECT_TRUE(row.texts[i] == "*" || texts[i] == row.texts[i]) << row.name << ": " << texts[i];
    // No abort may leave a folder, tarnhome or another, in the choice folder.
    EXPECT_TRUE(tarn::ListDirs(dir.File("choice")).empty()) << row.name;
    // The file planted by the "a file chosen" row is removed, so later rows see an empty choice
    // folder.
    tarn::RemoveFile(dir.File("choice/tarnhome"));
    EXPECT_TRUE(ExtractFoldersLeft().empty()) << row.name;
  }
}

TEST_F(SetupRun, ExtractionFolderFallsBackToTheTemporaryFolder) {
  // The package folder cannot take a folder (a read-only medium): the temporary folder serves.
  std::vector<std::string> made;
  // Every attempt to make a ".tmp" folder is recorded; the hook fails those in the package folder
  // and lets the rest go through.
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) {
    if (op != "mkdir" || !path.ends_with(".tmp")) return false;
    made.push_back(path);
    return path.starts_with(dir.File("pkg/"));
  });
  ASSERT_EQ(Run(), 0);
  // 10000 refused names in pkg, then one accepted name in tmp, give 10001 attempts.
  ASSERT_EQ(made.size(), 10001u);
  EXPECT_TRUE(made.back().starts_with(dir.File("tmp/")));
  EXPECT_EQ(ReadFile(dir.File("choice/tarnhome/tarnwk")), "new program");
  EXPECT_TRUE(ExtractFoldersLeft().empty());

  // Neither can.
  tarn::SetFileFaultHook([](std::string_view op, const std::string& path) { return op == "mkdir" && path.ends_with(".tmp"); });
  ui = ScriptedUi();
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"展開先フォルダの作成に失敗しました。"});
}

TEST_F(SetupRun, AFolderOrLinkAnotherUserPutAtTheNextNameIsNeverUnpackedInto) {
  // The package folder takes no folder, so the shared temporary folder serves. Its first name is
  // taken by a folder of someone else's; at the second a link to another folder appears just before
  // the setup makes it (a race another local user can win).
  const auto candidate = [&](uint32_t step) {
    char name[32];
    // With ms at 7200000 and step 0, the value is 7210000 and the name is "tmp/006e0410.tmp". The
    // 10000 counts the package folder's refused names, as in the test above.
    std::snprintf(name, sizeof name, "tmp/%08x.tmp", static_cast<uint32_t>(ms) + 10000 + step);
    return dir.File(name);
  };
  // The folder at the first name exists with a file inside, so making it fails and the setup must
  // not use it.
  WriteFile(candidate(0) + "/theirs", "planted");
  ASSERT_TRUE(tarn::ForceDirectories(dir.File("elsewhere")));
  std::vector<std::string> made;
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) {
    if (op != "mkdir" || !path.ends_with(".tmp")) return false;
    // The link is put at the second name from inside the hook, just before the setup's own mkdir
    // runs on that name.
    if (path == candidate(1)) {
      EXPECT_EQ(::symlink(dir.File("elsewhere").c_str(), path.c_str()), 0);
    }
    if (path.starts_with(dir.File("tmp/"))) made.push_back(path);
    // Names in tmp are not failed by the hook; only the folder or link already at the name stops
    // the setup.
    return path.starts_with(dir.File("pkg/"));
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(made, (std::vector<std::string>{candidate(0), candidate(1), candidate(2)}));
  EXPECT_EQ(ReadFile(dir.File("choice/tarnhome/tarnwk")), "new program");
  // The planted folder keeps only its own file, and the folder behind the link stays empty, so
  // neither was unpacked into.
  EXPECT_EQ(tarn::ListDirs(candidate(0)), std::vector<std::string>{});
  EXPECT_EQ(tarn::ListFiles(candidate(0)), std::vector<std::string>{"theirs"});
  EXPECT_EQ(tarn::ListDirs(dir.File("elsewhere")), std::vector<std::string>{});
  EXPECT_FALSE(tarn::DirectoryExists(candidate(2)));
}

TEST_F(SetupRun, WithoutThe7zrProgramNothingIsUnpacked) {
  ::setenv("PATH", dir.File("nothing-here").c_str(), 1);
  EXPECT_EQ(RunSetup(ui, dir.File("pkg")), -1);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"必要ファイル 7zr が存在しません。"});
  // The elsewhere folder is never made in this test, so the package folder check fails.
  EXPECT_EQ(RunSetup(ui, dir.File("elsewhere")), -1);
  EXPECT_EQ(ui.Texts().back(), "インストール元フォルダの確認に失敗しました。");
}

// A running tarnwk: its hidden window, its main form and the listener for close requests.
struct RunningProgram {
  // The record of class TPOP3LIB carries the caption that tells an idle tarnwk from one in a
  // check; the Ttrnmain record stands for its main form.
  RunningProgram(const char* caption) : pop3("TPOP3LIB", caption), main("Ttrnmain", "") {}
  tarn::presence::WindowRecord pop3;
  tarn::presence::WindowRecord main;
  // Close requests sent to the program arrive here as message names such as "WM_CLOSE".
  tarn::presence::MessageListener listener;
};

TEST_F(SetupRun, ARunningProgramIsClosedAfterTheUsersYes) {
  // An idle program closes on the first request; one with its management screen open closes the
  // screen first, and the user is asked again.
  for (int requestsToClose : {1, 2}) {
    auto program = std::make_unique<RunningProgram>("POP3LIB");
    int requests = 0;
    // On each of the setup's sleeps, the requests received so far are counted; at the wanted count
    // the records are destroyed, as if the program had ended.
    onSleep = [&] {
      if (!program) return;
      // Adding the comparison counts one for each "WM_CLOSE".
      for (const std::string& m : program->listener.TakeMessages()) requests += m == "WM_CLOSE";
      if (requests == requestsToClose) program.reset();
    };
    ui = ScriptedUi();
    // The run stops at the folder choice, so only the closing steps and the first boxes are
    // checked.
    ui.folder.reset();  // stop at the folder choice
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(requests, requestsToClose);
    std::vector<std::string> texts = ui.Texts();
    // One question per close request, then the read-me and the explanation.
    ASSERT_EQ(texts.size(), requestsToClose + 2u);
    for (int i = 0; i < requestsToClose; ++i) {
      EXPECT_EQ(texts[i], kCloseQuestion);
      EXPECT_EQ(ui.boxes[i].Icon, TMessageIcon::Warning);
    }
    EXPECT_TRUE(texts[requestsToClose].starts_with(kReadMeStart));
  }
}

TEST_F(SetupRun, ClosingIsRefusedDuringACheckAfterTheTimeAndOnNo) {
  const std::string checking =
      "Tarnwick の終了に失敗しました。\n\nメールチェック中はアップデートできません。\nメールチェックが完了してからアップデートして下さい。";
  const std::string timedOut = "Tarnwick の終了に失敗しました。\n\nTarnwick を手動で終了してからアップデートして下さい。";
  {
    // The "_RUN" caption marks a check in progress, so closing is refused right after the
    // question.
    RunningProgram program("POP3LIB_RUN");
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{kCloseQuestion, checking}));
  }
  {
    // The check lock counts as a running check whatever the caption.
    RunningProgram program("POP3LIB");
    // The lock is held for the whole block, so the setup sees a running check even though the
    // caption is plain POP3LIB.
    tarn::presence::CheckLock lock;
    ASSERT_TRUE(lock.TryAcquire());
    ui = ScriptedUi();
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{kCloseQuestion, checking}));
  }
  {
    // The question left open for more than 30 s; the program does not close.
    RunningProgram program("POP3LIB");
    ui = ScriptedUi();
    // Each box moves the clock 20 s, so the second answer comes at 40 s, past the 30 s limit, and
    // the setup gives up.
    ui.onBox = [&] { ms += 20000; };
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{kCloseQuestion, kCloseQuestion, timedOut}));
    // Only one close request was sent, and the program stays open through both questions.
    EXPECT_EQ(program.listener.TakeMessages(), std::vector<std::string>{"WM_CLOSE"});
  }
  {
    RunningProgram program("POP3LIB");
    ui = ScriptedUi();
    // kMrNo to the close question aborts at once, before any request is sent.
    ui.answers = {kMrNo};
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{kCloseQuestion});
    EXPECT_TRUE(program.listener.TakeMessages().empty());
  }
  // None of the four aborts unpacked anything or made a folder in the choice folder.
  EXPECT_TRUE(ExtractFoldersLeft().empty());
  EXPECT_TRUE(tarn::ListDirs(dir.File("choice")).empty());
}

TEST_F(SetupRun, AHiddenWindowWithoutTheMainFormDoesNotStopTheSetup) {
  // The record stays for the whole test and never closes, yet the run still reaches the folder
  // choice.
  tarn::presence::WindowRecord pop3("TPOP3LIB", "POP3LIB");
  ui.folder.reset();
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(ui.Texts().size(), 3u);  // the question once, then the read-me and the explanation
  EXPECT_EQ(ui.choices.size(), 1u);
}

}  // namespace
