// End-to-end: the built tarnwk installed (copied) into a temporary program folder and run there
// under the offscreen platform, with its own runtime folder and its dialogs scripted (each box and
// modal window is written to a log and answered at once).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileio.h"
#include "platform/inifile.h"
#include "platform/presence.h"
#include "tests/support/tempdir.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    program = dir.File("prog/tarnwk");
    ASSERT_TRUE(tarn::ForceDirectories(dir.File("prog")));
    ASSERT_TRUE(tarn::CopyFileBytes(TARNWK_PROGRAM, program, false));
    ::chmod(program.c_str(), 0755);
    xdg = dir.File("xdg");
    ASSERT_TRUE(tarn::CreateDir(xdg));
    ::chmod(xdg.c_str(), 0700);
    tarn::presence::SetRuntimeDirForTests(xdg + "/tarnwk");
  }
  void TearDown() override {
    for (pid_t pid : running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    tarn::presence::SetRuntimeDirForTests("");
  }

  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + xdg,
                                    "TARNWK_TEST_DIALOG_LOG=" + dir.File("dialogs.log"), "HOME=" + dir.Path(),
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = args;
    all.insert(all.begin(), program);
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
  // The exit code, or -1 when the process had not ended within the time.
  int Wait(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  static bool WaitFor(const std::function<bool()>& condition, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string DialogLog() const { return ReadFile(dir.File("dialogs.log")); }
  // Running with its first tick done: the first-run windows have been through.
  bool Ready(pid_t pid) {
    tarn::presence::WindowInfo info;
    return tarn::presence::FindWindow("Ttrnmain", "", &info) && info.pid == pid &&
           DialogLog().find("TFormKaisetu") != std::string::npos;
  }
  std::string Ini(const char* section, const char* key) const {
    return tarn::IniFile(dir.File("prog/tarnwk.ini")).ReadString(section, key, "<absent>");
  }

  TempDir dir;
  std::string program, xdg;
  std::vector<pid_t> running;
};

TEST_F(Installed, NewInstallationSecondStartMissingListFolderAndCloseRequest) {
  const pid_t first = Start({});
  ASSERT_TRUE(WaitFor([&] { return Ready(first); }, 30)) << DialogLog();

  for (const char* folder : {"HOST", "ICO", "LIST", "LOG", "WAV", "PLUS", "TEMP"})
    EXPECT_TRUE(tarn::DirectoryExists(dir.File(std::string("prog/") + folder))) << folder;
  for (const char* file : {"LIST/LIST01.TXT", "LIST/LIST07.TXT", "LOG/LOG01.TXT", "LOG/LOG02.TXT"})
    EXPECT_TRUE(tarn::FileExists(dir.File(std::string("prog/") + file))) << file;
  EXPECT_EQ(Ini("Tarnwick", "Version"), "2.31");
  // The new-installation message first and the hint window last; the management screen's
  // first-run mode between them has questions of its own.
  const std::string log = DialogLog();
  EXPECT_EQ(log.rfind("MessageBox\tTarnwick\t新規にインストールされました。\\n簡易設定ウィザードを開始します。\t1\n", 0), 0u);
  EXPECT_TRUE(log.ends_with("\nTFormKaisetu\n"));
  tarn::presence::WindowInfo pop3;
  EXPECT_TRUE(tarn::presence::FindWindow("TPOP3LIB", "POP3LIB", &pop3));

  // A second instance is refused.
  EXPECT_EQ(Wait(Start({}), 30), 1);
  // A list folder that does not exist: the message, then exit code 1.
  EXPECT_EQ(Wait(Start({"-c", "-l" + dir.File("nolists")}), 30), 1);
  EXPECT_NE(DialogLog().find("MessageBox\tTarnwick\t指定フォルダ （" + dir.File("nolists") + "\\） が存在しません。\t1\n"),
            std::string::npos);

  // A close request from another process ends it; the destruction writes the bar's switch.
  EXPECT_TRUE(tarn::presence::PostMessageToWindow("Ttrnmain", "WM_CLOSE"));
  EXPECT_EQ(Wait(first, 30), 0);
  EXPECT_EQ(Ini("POPUP", "CHK_02"), "0");
  EXPECT_FALSE(tarn::presence::FindWindow("Ttrnmain", ""));
}

TEST_F(Installed, UpgradeFromAnOldVersion) {
  WriteFile(dir.File("prog/tarnwk.ini"),
            "[Tarnwick]\r\nEXE_Version=2.05\r\n[POPUP]\r\nTEXT_02=着信\r\nTEXT_03=件\r\nCHK_07=1\r\n[MAIL]\r\nMailCheckCnt=9\r\n");
  WriteFile(dir.File("prog/trnview.ini"), "[Tarnwick]\r\nVersion=1.20\r\n[FORM]\r\nWIN_W=640\r\n");
  WriteFile(dir.File("prog/LOG/LOG99.TXT"), "left by the last run");
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitFor([&] { return Ready(pid); }, 30)) << DialogLog();

  const std::string log = DialogLog();
  EXPECT_EQ(log.rfind("MessageBox\tTarnwick\tバージョンの更新を検知しました。", 0), 0u) << log;
  EXPECT_NE(log.find("6. その他の追加事項または変更点を更新履歴で確認\t1\n"), std::string::npos);
  EXPECT_EQ(Ini("Tarnwick", "Version"), "2.31");
  EXPECT_EQ(Ini("Tarnwick", "EXE_Version"), "<absent>");
  EXPECT_EQ(Ini("POPUPX", "TEXT_01"), "%d %w %t");
  EXPECT_EQ(Ini("POPUPX", "TEXT_02"), "着信 %n 件");
  EXPECT_EQ(Ini("FORM", "WIN_W"), "640");  // the former viewer's settings
  EXPECT_EQ(Ini("MAIL", "MailCheckCnt"), "9");
  EXPECT_FALSE(tarn::FileExists(dir.File("prog/trnview.ini")));
  EXPECT_FALSE(tarn::FileExists(dir.File("prog/LOG/LOG99.TXT")));

  EXPECT_TRUE(tarn::presence::PostMessageToWindow("Ttrnmain", "WM_CLOSE"));
  EXPECT_EQ(Wait(pid, 30), 0);
}

TEST_F(Installed, RestartedInstanceTakesOverTheMutex) {
  WriteFile(dir.File("prog/tarnwk.ini"), "[Tarnwick]\r\nVersion=2.31\r\n");
  const pid_t old = Start({});
  ASSERT_TRUE(WaitFor([&] { tarn::presence::WindowInfo i; return tarn::presence::FindWindow("Ttrnmain", "", &i) && i.pid == old; }, 30));
  // What a restart starts: the new instance waits for the old one to end.
  const pid_t successor = Start({"-reset"});
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(tarn::presence::PostMessageToWindow("Ttrnmain", "WM_CLOSE"));
  EXPECT_EQ(Wait(old, 30), 0);
  ASSERT_TRUE(WaitFor([&] { tarn::presence::WindowInfo i; return tarn::presence::FindWindow("Ttrnmain", "", &i) && i.pid == successor; }, 30));
  // It holds the mutex: a later ordinary start is refused.
  EXPECT_EQ(Wait(Start({}), 30), 1);
  EXPECT_TRUE(tarn::presence::PostMessageToWindow("Ttrnmain", "WM_CLOSE"));
  EXPECT_EQ(Wait(successor, 30), 0);
}

}  // namespace
