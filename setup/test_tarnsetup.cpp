// End-to-end: the built tarnsetup run from a package that scripts/make-package.sh makes of this build
// tree, as a user runs it, with its boxes and folder choice scripted (written to a log and answered
// at once), HOME and the desktop's folders on a temporary folder; then the installed tarnwk itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "platform/presence.h"
#include "settings/password.h"
#include "tests/support/childproc.h"
#include "tests/support/dovecot.h"
#include "tests/support/tempdir.h"
#include "tray/core/process.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

constexpr const char kTitle[] = "Tarnwick インストール - Install Version 2.31";
constexpr const char kCloseQuestion[] =
    "起動中の Tarnwick を終了しても宜しいですか？\\nここで [いいえ] を選択するとインストールを中止します。";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Package : public ::testing::Test {
 protected:
  // One package for the whole binary: packing the program takes a while.
  static void SetUpTestSuite() {
    packageStore = new TempDir;
    const int made = tarn::RunAndWait("bash", {std::string(TARN_SOURCE_DIR) + "/scripts/make-package.sh",
                                               BuildDir(), packageStore->File("pkg")});
    if (made != 0) packageError = "scripts/make-package.sh ended with " + std::to_string(made);
  }
  static void TearDownTestSuite() {
    delete packageStore;
    packageStore = nullptr;
  }
  static std::string BuildDir() {
    const char* build = std::getenv("TARN_BUILD_DIR");
    return build && *build ? build : TARN_BUILD_DIR;
  }

  void SetUp() override {
    if (tarn::FindProgram("7zr").empty()) GTEST_SKIP() << "7zr (Debian p7zip) is not installed";
    ASSERT_TRUE(packageError.empty()) << packageError;
    ASSERT_EQ(tarn::RunAndWait("cp", {"-a", packageStore->File("pkg"), dir.Path()}), 0);
    for (const char* folder : {"run", "tmp", "D"}) ASSERT_TRUE(tarn::CreateDir(dir.File(folder)));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    savedRuntime = runtime ? runtime : "";
    // Our presence look-ups and the helper processes see the programs' runtime folder.
    ::setenv("XDG_RUNTIME_DIR", dir.File("run").c_str(), 1);
    tarn::presence::SetRuntimeDirForTests(dir.File("run/tarnwk"));
    environment = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir.File("run"), "HOME=" + dir.File("home"),
                   "XDG_CONFIG_HOME=" + dir.File("config"), "XDG_DATA_HOME=" + dir.File("data"),
                   "TMPDIR=" + dir.File("tmp"), "PATH=/usr/bin:/bin"};
  }
  void TearDown() override {
    for (pid_t pid : running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    tarn::presence::SetRuntimeDirForTests("");
    savedRuntime.empty() ? ::unsetenv("XDG_RUNTIME_DIR") : ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  }

  // Starts a program with the environment and these more variables.
  pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& more) {
    std::vector<std::string> env = environment, all = args;
    for (const std::string& var : more) {
      const std::string name = var.substr(0, var.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
      env.push_back(var);
    }
    all.insert(all.begin(), program);
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    running.push_back(pid);
    return pid;
  }
  // The exit code, or -1 when the process had not ended within the time (0: has it ended?).
  int Wait(pid_t pid, int seconds) {
    for (int i = 0;; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (i >= seconds * 20) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Runs the package's tarnsetup to its end: answers are button numbers, folder the folder chosen
  // (the prompt's answer).
  int RunSetup(const std::string& answers, const std::string& folder, const std::vector<std::string>& more = {}) {
    std::vector<std::string> vars = {"TARNWK_TEST_DIALOG_LOG=" + dir.File("setup.log"),
                                     "TARNWK_TEST_DIALOG_ANSWERS=" + answers + ",=" + folder};
    vars.insert(vars.end(), more.begin(), more.end());
    return Wait(Start(dir.File("pkg/tarnsetup"), {}, vars), 60);
  }
  std::string SetupLog() const { return ReadFile(dir.File("setup.log")); }
  // A box of the setup as the log has it.
  static std::string Box(const std::string& text, int answer) {
    return "MessageBox\t" + std::string(kTitle) + "\t" + text + "\t" + std::to_string(answer) + "\n";
  }
  std::vector<std::string> ExtractFoldersLeft() const {
    std::vector<std::string> left;
    for (const char* parent : {"pkg", "tmp"})
      for (const std::string& name : tarn::ListDirs(dir.File(parent))) left.push_back(name);
    return left;
  }
  // A tarnwk installed in folder (settings of the version installed: no first-run windows), started.
  pid_t StartInstalled(const std::string& folder) {
    EXPECT_TRUE(tarn::CopyFileBytes(BuildDir() + "/tarnwk", folder + "/tarnwk", false));
    ::chmod((folder + "/tarnwk").c_str(), 0755);
    WriteFile(folder + "/tarnwk.ini", "[Tarnwick]\r\nVersion=2.31\r\n");
    const pid_t pid = Start(folder + "/tarnwk", {}, {"TARNWK_TEST_DIALOG_LOG=" + dir.File("tarnwk.log")});
    for (int i = 0; i < 600; ++i) {
      tarn::presence::WindowInfo info;
      if (tarn::presence::FindWindow("Ttrnmain", "", &info) && info.pid == pid &&
          tarn::presence::FindWindow("TPOP3LIB", ""))
        return pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "tarnwk did not come up: " << ReadFile(dir.File("tarnwk.log"));
    return pid;
  }

  static inline TempDir* packageStore = nullptr;
  static inline std::string packageError;
  TempDir dir;
  std::string savedRuntime;
  std::vector<std::string> environment;
  std::vector<pid_t> running;
};

TEST_F(Package, FirstInstallationThenTheInstalledProgramChecks) {
  TARN_REQUIRE_DOVECOT();
  // A Japanese user: a Japanese desktop folder and installation folder.
  const std::string desktop = dir.File("home/デスクトップ");
  ASSERT_TRUE(tarn::ForceDirectories(desktop));
  WriteFile(dir.File("config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n");
  const std::string chosen = dir.File("D/" + tarn::ToUtf8("アプリ"));
  ASSERT_TRUE(tarn::CreateDir(chosen));
  ASSERT_EQ(RunSetup("", chosen), 0) << SetupLog();

  const std::string t = chosen + "/tarnhome";
  for (const char* folder : {"HOST", "ICO", "LIST", "LOG", "WAV", "PLUS"})
    EXPECT_TRUE(tarn::DirectoryExists(t + "/" + folder)) << folder;
  for (const char* file : {"tarnwk", "HtoX32c.exe", "tarnsetup.txt", "PLUS/PLS000.TXT", "PLUS/PLS001.TXT"})
    EXPECT_TRUE(tarn::FileExists(t + "/" + file)) << file;
  EXPECT_EQ(ReadFile(t + "/tarnwk"), ReadFile(BuildDir() + "/tarnwk"));
  // The help document as the help tests know it, whose sections they find.
  EXPECT_EQ(ReadFile(t + "/tarnwk.html"), ReadFile(std::string(TARN_SOURCE_DIR) + "/program/tarnwk.html"));
  EXPECT_EQ(ReadFile(t + "/tarnsetup.txt"), ReadFile(dir.File("pkg/tarnsetup.txt")));
  for (const std::string& entry : {dir.File("config/autostart/Tarnwick.desktop"), desktop + "/Tarnwick.desktop"}) {
    EXPECT_TRUE(Contains(ReadFile(entry), "Exec=\"" + t + "/tarnwk\"\n")) << entry;
    EXPECT_EQ(tarn::RunAndWait("desktop-file-validate", {entry}), 0) << entry;
  }
  EXPECT_EQ(::access((desktop + "/Tarnwick.desktop").c_str(), X_OK), 0);
  const std::string log = SetupLog();
  EXPECT_TRUE(log.starts_with("MessageBox\t" + std::string(kTitle) + "\t■■ 警 告 ■■")) << log;
  EXPECT_TRUE(Contains(log, "Prompt\t" + std::string(kTitle) + "\tインストール先またはアップデート先フォルダを選択して下さい。"));
  EXPECT_TRUE(log.ends_with(Box("Tarnwick Ver.2.31 のインストールを完了しました。", 1))) << log;
  EXPECT_TRUE(ExtractFoldersLeft().empty());

  // The installed program checks a mailbox.
  tarn::test::DovecotServer dovecot;
  dovecot.AddUser("alice", "s3cret");
  dovecot.AddMail("alice", "From: friend@example.jp\r\nSubject: lunch\r\nMessage-Id: <1@example.jp>\r\n\r\nhi\r\n");
  dovecot.AddMail("alice", "From: spam@example.com\r\nSubject: won\r\nMessage-Id: <2@example.jp>\r\n\r\nwon\r\n");
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  WriteFile(t + "/LIST/LIST01.TXT", "spam@example.com\r\n");
  WriteFile(t + "/tarnwk.ini", "[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nCHK_DEL_2=1\r\n[DEBUG]\r\nTIME_OUT=20\r\n"
                               "[HOST_1]\r\nPOP3HostName=127.0.0.1\r\nPOP3UserName=alice\r\nPOP3Password=" +
                                   EncodeStoredPassword("s3cret") + "\r\nPORT_NO=" + std::to_string(dovecot.Port()) +
                                   "\r\n");
  EXPECT_EQ(Wait(Start(t + "/tarnwk", {"-c"}, {"TARNWK_TEST_DIALOG_LOG=" + dir.File("tarnwk.log")}), 60), 0)
      << ReadFile(dir.File("tarnwk.log"));
  EXPECT_EQ(dovecot.MailCount("alice"), 1u) << dovecot.Log();
  EXPECT_TRUE(Contains(ReadFile(t + "/LOG/LOG01.TXT"), "spam@example.com"));
}

TEST_F(Package, UpdateMarksTheTemplatesAndTheNextStartCarriesTheSwitchesOver) {
  const std::string t = dir.File("D/old");
  ASSERT_TRUE(tarn::ForceDirectories(t + "/PLUS"));
  WriteFile(t + "/tarnwk", "old program");
  WriteFile(t + "/tarnwk.ini", "[Tarnwick]\r\nVersion=2.20\r\n");
  // The user had template 1 switched off.
  WriteFile(t + "/PLUS/PLUS.CFG", std::string(1, '\x01') + std::string(1, '\x00') + std::string(998, '\x01'));
  ASSERT_EQ(RunSetup("", t), 0) << SetupLog();
  EXPECT_TRUE(Contains(SetupLog(), "\tVer.2.20 → Ver.2.31 の更新を完了しました。\\n")) << SetupLog();
  EXPECT_TRUE(tarn::FileExists(t + "/PLUS/PLUS.TMP"));

  // The next start (a one-off check with no account) runs the template pass and drops the marker.
  EXPECT_EQ(Wait(Start(t + "/tarnwk", {"-c"}, {"TARNWK_TEST_DIALOG_LOG=" + dir.File("tarnwk.log")}), 60), 0)
      << ReadFile(dir.File("tarnwk.log"));
  EXPECT_FALSE(tarn::FileExists(t + "/PLUS/PLUS.TMP"));
  const std::string cfg = ReadFile(t + "/PLUS/PLUS.CFG");
  ASSERT_EQ(cfg.size(), 1000u);
  EXPECT_EQ(cfg.substr(0, 3), std::string("\x01\x00\xff", 3));  // two templates, the second still off
  EXPECT_TRUE(ReadFile(t + "/PLUS/PLS001.TXT").starts_with("2.31\r\n=No Message-Id: header\r\n"));
}

TEST_F(Package, ARunningProgramIsClosedOnlyWhenTheUserAgreesAndNoCheckRuns) {
  const std::string t = dir.File("D/tarnhome");
  ASSERT_TRUE(tarn::CreateDir(t));
  const pid_t program = StartInstalled(t);

  // No: nothing touched, the program runs on.
  EXPECT_EQ(RunSetup("7", t), 255);
  EXPECT_EQ(SetupLog(), Box(kCloseQuestion, 7));
  EXPECT_EQ(Wait(program, 0), -1);
  EXPECT_FALSE(tarn::FileExists(t + "/tarnsetup.txt"));
  EXPECT_TRUE(ExtractFoldersLeft().empty());

  // A check running in another process holds the lock: no update.
  {
    tarn::test::PresenceHelper holder({"hold-lock"});
    ASSERT_TRUE(holder.Ready());
    tarn::RemoveFile(dir.File("setup.log"));
    EXPECT_EQ(RunSetup("", t), 255);
    EXPECT_EQ(SetupLog(), Box(kCloseQuestion, 6) +
                              Box("Tarnwick の終了に失敗しました。\\n\\nメールチェック中はアップデートできません。\\n"
                                  "メールチェックが完了してからアップデートして下さい。",
                                  1));
    EXPECT_EQ(Wait(program, 0), -1);
  }

  // One Yes closes it; the update goes on over the folder it ran from.
  tarn::RemoveFile(dir.File("setup.log"));
  EXPECT_EQ(RunSetup("", t), 0) << SetupLog();
  EXPECT_EQ(Wait(program, 30), 0);
  const std::string log = SetupLog();
  EXPECT_TRUE(log.starts_with(Box(kCloseQuestion, 6) + "MessageBox\t" + kTitle + "\t■■ 警 告 ■■")) << log;
  EXPECT_TRUE(log.ends_with(Box("Ver.2.31 の再インストールを完了しました。", 1))) << log;
  EXPECT_EQ(ReadFile(t + "/tarnwk"), ReadFile(BuildDir() + "/tarnwk"));
  EXPECT_TRUE(ExtractFoldersLeft().empty());
}

TEST_F(Package, AnUnpackThatCannotBeDoneInstallsNothing) {
  // A 7zr that unpacks the program file alone and fails, as on a full disk.
  WriteFile(dir.File("bin/7zr"), "#!/bin/sh\n/usr/bin/7zr \"$@\" trntemp/tarnwk >/dev/null\nexit 2\n");
  ::chmod(dir.File("bin/7zr").c_str(), 0755);
  struct Row {
    const char* path;  // "bin": that 7zr first on PATH; "": none on PATH
    const char* message;
  };
  const Row rows[] = {{"", "必要ファイル 7zr が存在しません。"},
                      {"bin", "アーカイブの展開に失敗しました。 (2)"}};
  for (const Row& row : rows) {
    tarn::RemoveFile(dir.File("setup.log"));
    const std::string path = *row.path ? dir.File("bin") + ":/usr/bin:/bin" : dir.File("empty");
    EXPECT_EQ(RunSetup("", dir.File("D"), {"PATH=" + path}), 255) << row.message;
    EXPECT_EQ(SetupLog(), Box(row.message, 1));
    EXPECT_TRUE(tarn::ListDirs(dir.File("D")).empty());
    EXPECT_TRUE(ExtractFoldersLeft().empty()) << row.message;
  }
}

}  // namespace
