// End-to-end: the built tarnwk installed (copied) into a temporary program folder and run there
// under the offscreen platform, with its own runtime folder and its dialogs scripted (each box and
// modal window is written to a log and answered at once).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <linux/landlock.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "check/callend.h"
#include "check/generallog.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "platform/presence.h"
#include "pop3/codecs.h"
#include "settings/password.h"
#include "tests/support/dovecot.h"
#include "tests/support/fakepop3.h"
#include "tests/support/loopback.h"
#include "tests/support/notafile.h"
#include "tests/support/randomkill.h"
#include "tests/support/signalrelay.h"
#include "tests/support/tempdir.h"
#include "tests/support/testmail.h"

using tarn::test::DovecotServer;
using tarn::test::ReadFile;
using tarn::test::SignalRelay;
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
    environment = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + xdg,
                   "TARNWK_TEST_DIALOG_LOG=" + dir.File("dialogs.log"), "HOME=" + dir.Path(), "PATH=/usr/bin:/bin"};
  }
  void TearDown() override {
    for (pid_t pid : running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    tarn::presence::SetRuntimeDirForTests("");
  }

  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> env = environment;
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = args;
    all.insert(all.begin(), program);
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!errorFile.empty()) {
        const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) ::dup2(fd, 2);
      }
      if (beforeExec && !beforeExec()) ::_exit(126);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    running.push_back(pid);
    return pid;
  }
  // The exit code, or -1 when the process had not ended within the time. peakKb: the most memory
  // the ended process had in use at once; workDone: what it did in all.
  int Wait(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      struct rusage usage {};
      siginfo_t ended{};
      // What it did in all is read while it is not yet reaped.
      if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid)
        workDone = tarn::test::WorkDoneBy(pid);
      if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
        std::erase(running, pid);
        peakKb = usage.ru_maxrss;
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
  std::vector<std::string> environment;  // of the started program
  std::string errorFile;                 // where its error output goes; empty: ours
  std::function<bool()> beforeExec;      // run in the child before the program; false: exit 126
  std::vector<pid_t> running;
  long peakKb = -1;                      // of the last process Wait saw end
  tarn::test::TWorkDone workDone;        // by the last process Wait saw end, in all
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
  // A list folder that does not exist: the message naming it as typed (in UTF-8), then exit code 1.
  EXPECT_EQ(Wait(Start({"-c", "-l" + dir.File(tarn::ToUtf8("リスト無し"))}), 30), 1);
  EXPECT_NE(DialogLog().find("MessageBox\tTarnwick\t指定フォルダ （" + dir.File("リスト無し") + "） が存在しません。\t1\n"),
            std::string::npos);

  // A close request from another process ends it; the destruction writes the bar's switch.
  EXPECT_TRUE(tarn::presence::PostMessageToWindow("Ttrnmain", "WM_CLOSE"));
  EXPECT_EQ(Wait(first, 30), 0);
  EXPECT_EQ(Ini("POPUP", "CHK_02"), "0");
  EXPECT_FALSE(tarn::presence::FindWindow("Ttrnmain", ""));
}

TEST_F(Installed, NewInstallationRunsTheQuickSetupWizardFromScriptedAnswers) {
  // The boxes: the announcement, Yes to start the wizard (the screen's construction runs it), No
  // for dial-up, editor and body log, OK to store; the prompts: host, user, password, no display
  // name, port. The wizard stores the header and new-mail logs on, so the screen's offer of them,
  // which comes after the wizard, is not made.
  WriteFile(dir.File("answers.txt"), "1\n6\n=pop.example.test\n=bob\n=pw12345\n=\n=110\n7\n7\n7\n1\n");
  environment.push_back("TARNWK_TEST_DIALOG_ANSWERS=@" + dir.File("answers.txt"));
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitFor([&] { return Ready(pid); }, 30)) << DialogLog();
  EXPECT_EQ(Ini("HOST_1", "POP3HostName"), "pop.example.test");
  EXPECT_EQ(Ini("HOST_1", "POP3UserName"), "bob");
  EXPECT_EQ(DecodeStoredPassword(Ini("HOST_1", "POP3Password")), "pw12345");
  EXPECT_EQ(Ini("HOST_1", "PORT_NO"), "110");
  EXPECT_EQ(Ini("OTHER", "DIAL_USER"), "0");
  EXPECT_EQ(Ini("Tarnwick", "Version"), "2.31");
  const std::string log = DialogLog();
  EXPECT_NE(log.find("Prompt\t簡易設定ウィザード\tPOPパスワードを入力して下さい。\t*\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("引き続き、詳細設定を行ないますか？"), std::string::npos);  // not on a new installation
  EXPECT_EQ(log.find("\t以下の設定項目が OFF の場合、"), std::string::npos) << log;
  EXPECT_EQ(Ini("DEBUG", "LOG_HED"), "1");
  EXPECT_EQ(Ini("DEBUG", "LOG_NEW"), "1");
}

TEST_F(Installed, UnusableRuntimeFolderIsSaidNotTakenForASecondInstance) {
  // Without XDG_RUNTIME_DIR the folder is in the home; someone has put a link in its place.
  std::erase_if(environment, [](const std::string& e) { return e.starts_with("XDG_RUNTIME_DIR="); });
  const std::string folder = dir.File(".local/state/tarnwk");
  ASSERT_TRUE(tarn::ForceDirectories(dir.File(".local/state")));
  ASSERT_EQ(::symlink(xdg.c_str(), folder.c_str()), 0);
  WriteFile(dir.File("prog/tarnwk.ini"), "[Tarnwick]\r\nVersion=2.31\r\n");
  const std::string text =
      "実行状態を記録するフォルダ （" + folder + "） を使用できません。シンボリックリンクになっています。";
  EXPECT_EQ(Wait(Start({}), 30), 1);
  EXPECT_EQ(DialogLog(), "MessageBox\tTarnwick\t" + text + "\t1\n");
  // A command-line check says it on its error output, with no box to wait for.
  errorFile = dir.File("stderr.txt");
  EXPECT_EQ(Wait(Start({"-c"}), 30), 1);
  // (Qt warns of the missing XDG_RUNTIME_DIR first.)
  const std::string errors = ReadFile(errorFile);
  EXPECT_NE(errors.find("tarnwk: " + tarn::ToUtf8(text) + "\n"), std::string::npos) << errors;
  EXPECT_EQ(DialogLog(), "MessageBox\tTarnwick\t" + text + "\t1\n");
  EXPECT_TRUE(tarn::ListFiles(xdg).empty());

  // Without the link the folder is made, owner-only, and the check runs.
  ASSERT_EQ(::unlink(folder.c_str()), 0);
  EXPECT_EQ(Wait(Start({"-c"}), 60), 0) << ReadFile(errorFile) << DialogLog();
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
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

bool Running(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Counts the opens of a file, watched from before the first: a try to take a mutex opens its file.
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& path) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    // Closes are watched too, so that two opens in a row are never merged into one event.
    ok_ = fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) >= 0;
  }
  ~OpenCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return ok_; }
  int Opens() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens_;
  }

 private:
  int fd_;
  bool ok_ = false;
  int opens_ = 0;
};

TEST_F(Installed, RestartedInstanceTakesOverTheMutex) {
  WriteFile(dir.File("prog/tarnwk.ini"), "[Tarnwick]\r\nVersion=2.31\r\n");
  const pid_t old = Start({});
  ASSERT_TRUE(WaitFor([&] { tarn::presence::WindowInfo i; return tarn::presence::FindWindow("Ttrnmain", "", &i) && i.pid == old; }, 30));
  // What a restart starts: the new instance waits for the old one to end. It has tried the mutex
  // twice and is still there, while the old one still runs its window.
  OpenCounter tries(xdg + "/tarnwk/mutex-TRN2EXE.lock");
  ASSERT_TRUE(tries.Ok());
  const pid_t successor = Start({"-reset"});
  ASSERT_TRUE(WaitFor([&] { return tries.Opens() >= 2; }, 30));
  EXPECT_TRUE(Running(successor));
  tarn::presence::WindowInfo main;
  EXPECT_TRUE(tarn::presence::FindWindow("Ttrnmain", "", &main));
  EXPECT_EQ(main.pid, old);
  EXPECT_TRUE(tarn::presence::PostMessageToWindow("Ttrnmain", "WM_CLOSE"));
  EXPECT_EQ(Wait(old, 30), 0);
  ASSERT_TRUE(WaitFor([&] { tarn::presence::WindowInfo i; return tarn::presence::FindWindow("Ttrnmain", "", &i) && i.pid == successor; }, 30));
  // It holds the mutex: a later ordinary start is refused.
  EXPECT_EQ(Wait(Start({}), 30), 1);
  EXPECT_TRUE(tarn::presence::PostMessageToWindow("Ttrnmain", "WM_CLOSE"));
  EXPECT_EQ(Wait(successor, 30), 0);
}

// The command-line checks of the installed program against a private Dovecot: one account, a deny
// list of two senders, settings as the dialogs leave them (so no first-run windows).
std::string EnglishMail(const std::string& from, const std::string& subject, int minute) {
  return "Date: Mon, 5 Jan 2004 10:" + std::to_string(10 + minute) + ":00 +0900\r\nFrom: " + from +
         "\r\nTo: alice@example.jp\r\nSubject: " + subject + "\r\nMessage-Id: <" + std::to_string(minute) +
         "@example.jp>\r\n\r\nHello,\r\nthis is about " + subject + ".\r\n";
}

// A Japanese mail as mail programs send it: name and subject as Base64 encoded words, the body in
// the charset itself (ISO-2022-JP, 7 bit) or in Base64 (UTF-8). Texts are given in CP932.
std::string JapaneseMail(const std::string& name, const std::string& address, const std::string& subject,
                         const std::string& body, const char* charset, int minute) {
  auto bytes = [&](const std::string& text) {
    std::string out;
    EXPECT_TRUE(tarn::IconvConvert(text, "CP932", charset, out)) << charset;
    return out;
  };
  auto base64 = [](const std::string& data) {
    std::string out;
    EXPECT_GE(Base64EncodeString(data, out, 4 * (data.size() / 3 + 1) + 1), 0);
    return out;
  };
  auto word = [&](const std::string& text) { return "=?" + std::string(charset) + "?B?" + base64(bytes(text)) + "?="; };
  const bool jis = std::string(charset) == "ISO-2022-JP";
  return "Date: Mon, 5 Jan 2004 10:" + std::to_string(10 + minute) + ":00 +0900\r\nFrom: " + word(name) + " <" +
         address + ">\r\nTo: alice@example.jp\r\nSubject: " + word(subject) + "\r\nMessage-Id: <" +
         std::to_string(minute) + "@example.jp>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=" +
         charset + "\r\nContent-Transfer-Encoding: " + (jis ? "7bit" : "base64") + "\r\n\r\n" +
         (jis ? bytes(body) : base64(bytes(body))) + "\r\n";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class InstalledCheck : public Installed {
 protected:
  void SetUp() override {
    TARN_REQUIRE_DOVECOT();
    Installed::SetUp();
    dovecot.AddUser("alice", "s3cret");
    WriteFile(dir.File("prog/LIST/LIST01.TXT"), "spam@example.com\r\ndeals@spam.example\r\n");
  }
  // After dovecot.Start(): its port goes into the account. debug: more keys of [DEBUG].
  void WriteSettings(const std::string& debug = "") {
    WriteFile(dir.File("prog/tarnwk.ini"),
              "[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nMailCheckCnt=15\r\nCHK_DEL_2=1\r\n"
              "[DEBUG]\r\nTIME_OUT=20\r\nLOG_HED=1\r\nLOG_NEW=1\r\n" + debug +
              "[HOST_1]\r\nPOP3HostName=127.0.0.1\r\nPOP3UserName=alice\r\nPOP3Password=" +
                  EncodeStoredPassword("s3cret") + "\r\nPORT_NO=" + std::to_string(dovecot.Port()) + "\r\n");
  }
  std::vector<TGeneralLogRecord> Records(const char* log) const {
    std::vector<std::string> lines;
    tarn::LoadLines(dir.File(std::string("prog/LOG/") + log), lines);
    return ParseGeneralLog(lines);
  }
  std::string Seen() const { return ReadFile(dir.File("prog/HOST/HOST01.LOG")); }
  // The identifiers of the records of a general log, and of the seen-mail list.
  std::multiset<std::string> LoggedIds(const char* log) const {
    std::multiset<std::string> ids;
    for (const TGeneralLogRecord& r : Records(log)) ids.insert(r.KeyLine.substr(40));
    return ids;
  }
  std::multiset<std::string> SeenIds() const {
    std::vector<std::string> lines;
    tarn::LoadLines(dir.File("prog/HOST/HOST01.LOG"), lines);
    std::multiset<std::string> ids;
    for (size_t i = 1; i < lines.size(); i += 2) ids.insert(lines[i]);
    return ids;
  }

  DovecotServer dovecot;
};

TEST_F(InstalledCheck, CheckOnceDeletesTheListedSpamKeepsTheRestAndEnds) {
  const std::string lunch = dovecot.AddMail("alice", EnglishMail("Friend <friend@example.jp>", "Lunch on Friday", 1));
  const std::string meeting = dovecot.AddMail(
      "alice", JapaneseMail("山田", "yamada@example.jp", "会議の件", "明日の会議は十時からです。", "ISO-2022-JP", 2));
  dovecot.AddMail("alice", EnglishMail("Offer <spam@example.com>", "You have won", 3));
  dovecot.AddMail("alice", JapaneseMail("特価センター", "deals@spam.example", "限定セール", "今すぐクリック", "UTF-8", 4));
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  WriteSettings();

  EXPECT_EQ(Wait(Start({"-c"}), 60), 0) << DialogLog();
  EXPECT_EQ(dovecot.MailCount("alice"), 2u);
  std::multiset<std::string> deleted, kept;
  for (const TGeneralLogRecord& r : Records("LOG01.TXT")) deleted.insert(r.From);
  for (const TGeneralLogRecord& r : Records("LOG02.TXT")) kept.insert(r.Subject);
  EXPECT_EQ(deleted, (std::multiset<std::string>{"Offer <spam@example.com>", "特価センター <deals@spam.example>"}));
  EXPECT_EQ(kept, (std::multiset<std::string>{"Lunch on Friday", "会議の件"}));
  EXPECT_TRUE(Contains(Seen(), "\r\n" + lunch + "\r\n") && Contains(Seen(), "\r\n" + meeting + "\r\n")) << Seen();
  EXPECT_EQ(DialogLog(), "");
  // It ended in order: no window left behind and the mutex free again.
  EXPECT_FALSE(tarn::presence::FindWindow("Ttrnmain", ""));
  EXPECT_FALSE(tarn::presence::FindWindow("TPOP3LIB", ""));
  tarn::presence::NamedMutex mutex("TRN2EXE");
  EXPECT_TRUE(mutex.TryLock());
  mutex.Unlock();

  // Nothing new on the server: the next -c changes nothing and ends with 0 as well.
  const std::string log01 = ReadFile(dir.File("prog/LOG/LOG01.TXT")), log02 = ReadFile(dir.File("prog/LOG/LOG02.TXT"));
  EXPECT_EQ(Wait(Start({"-c"}), 60), 0) << DialogLog();
  EXPECT_EQ(dovecot.MailCount("alice"), 2u);
  EXPECT_EQ(ReadFile(dir.File("prog/LOG/LOG01.TXT")), log01);
  EXPECT_EQ(ReadFile(dir.File("prog/LOG/LOG02.TXT")), log02);
}

// "tarnwk -c -l<folder>" with the folder named in Japanese, as a terminal passes it (UTF-8): the
// lists are those of that folder.
TEST_F(InstalledCheck, ListFolderNamedInJapaneseHoldsTheLists) {
  dovecot.AddMail("alice", EnglishMail("Offer <spam@example.com>", "You have won", 1));
  dovecot.AddMail("alice", EnglishMail("Deals <deals@spam.example>", "Sale", 2));
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  WriteSettings();
  const std::string lists = dir.File(tarn::ToUtf8("リスト"));
  ASSERT_TRUE(tarn::CreateDir(lists));
  WriteFile(lists + "/LIST01.TXT", "spam@example.com\r\n");

  EXPECT_EQ(Wait(Start({"-c", "-l" + lists}), 60), 0) << DialogLog();
  std::multiset<std::string> deleted;
  for (const TGeneralLogRecord& r : Records("LOG01.TXT")) deleted.insert(r.From);
  EXPECT_EQ(deleted, std::multiset<std::string>{"Offer <spam@example.com>"});
  EXPECT_EQ(dovecot.MailCount("alice"), 1u);
}

// Killed (or asked to end) at the very moment the server has carried out its deletions: every
// deleted mail already has its record in the deletion log, as the records go to disk before QUIT.
class InstalledCheckKilledAtQuit : public InstalledCheck, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Signals, InstalledCheckKilledAtQuit, ::testing::Values(SIGKILL, SIGTERM),
                         [](const auto& info) { return std::string(info.param == SIGKILL ? "SIGKILL" : "SIGTERM"); });

// The individual logs below the installed program's LOG: of deleted mails (LOG\yyyymm) and of kept
// ones (LOG\888888).
void CountIndividualLogs(const std::string& logFolder, size_t& deleted, size_t& kept) {
  deleted = kept = 0;
  for (const auto& folder : std::filesystem::directory_iterator(logFolder)) {
    const std::string name = folder.path().filename().string();
    if (!folder.is_directory() || name == "DEBUG") continue;
    const auto files = std::distance(std::filesystem::directory_iterator(folder.path()), {});
    (name == "888888" ? kept : deleted) += static_cast<size_t>(files);
  }
}

TEST_P(InstalledCheckKilledAtQuit, EveryDeletionIsRecorded) {
  for (int i = 0; i < 20; ++i)
    dovecot.AddMail("alice", EnglishMail("Offer <spam@example.com>", "Offer " + std::to_string(i), i));
  dovecot.AddMail("alice", EnglishMail("Friend <friend@example.jp>", "Lunch on Friday", 59));
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  SignalRelay relay(dovecot.Port(), GetParam(), "QUIT\r\n");
  ASSERT_GT(relay.Port(), 0);
  WriteSettings();
  tarn::IniFile(dir.File("prog/tarnwk.ini")).WriteInteger("HOST_1", "PORT_NO", relay.Port());

  const pid_t pid = Start({"-c"});
  relay.Target(pid);
  EXPECT_NE(Wait(pid, 60), -1);
  EXPECT_TRUE(relay.Signalled());
  EXPECT_EQ(dovecot.MailCount("alice"), 1u);
  EXPECT_EQ(Records("LOG01.TXT").size(), 20u);

  // The next check keeps the logs of the deletions and leaves the kept mail one copy.
  tarn::IniFile(dir.File("prog/tarnwk.ini")).WriteInteger("HOST_1", "PORT_NO", dovecot.Port());
  EXPECT_EQ(Wait(Start({"-c"}), 60), 0) << DialogLog();
  size_t deleted = 0, kept = 0;
  CountIndividualLogs(dir.File("prog/LOG"), deleted, kept);
  EXPECT_EQ(deleted, 20u);
  EXPECT_EQ(kept, 1u);
}

// Killed (SIGKILL) once the server has accepted the first DELE: no QUIT went out, the server keeps
// every mail, and the next start leaves no log of the deletions that did not happen, so that the
// next check writes one log per spam it deletes, and one copy of the mail it keeps.
TEST_F(InstalledCheck, KilledWhileDeletingLeavesOneLogPerDeletion) {
  for (int i = 0; i < 20; ++i)
    dovecot.AddMail("alice", EnglishMail("Offer <spam@example.com>", "Offer " + std::to_string(i), i));
  dovecot.AddMail("alice", EnglishMail("Friend <friend@example.jp>", "Lunch on Friday", 59));
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  SignalRelay relay(dovecot.Port(), SIGKILL, "DELE ");
  ASSERT_GT(relay.Port(), 0);
  WriteSettings();
  tarn::IniFile(dir.File("prog/tarnwk.ini")).WriteInteger("HOST_1", "PORT_NO", relay.Port());

  const pid_t pid = Start({"-c"});
  relay.Target(pid);
  EXPECT_EQ(Wait(pid, 60), 128 + SIGKILL);
  ASSERT_TRUE(relay.Signalled());
  EXPECT_EQ(dovecot.MailCount("alice"), 21u);

  tarn::IniFile(dir.File("prog/tarnwk.ini")).WriteInteger("HOST_1", "PORT_NO", dovecot.Port());
  EXPECT_EQ(Wait(Start({"-c"}), 60), 0) << DialogLog();
  EXPECT_EQ(dovecot.MailCount("alice"), 1u);
  EXPECT_EQ(Records("LOG01.TXT").size(), 20u);
  size_t deleted = 0, kept = 0;
  CountIndividualLogs(dir.File("prog/LOG"), deleted, kept);
  EXPECT_EQ(deleted, 20u);
  EXPECT_EQ(kept, 1u);
}

// More than tarnwk -c ever holds at once (Qt, fonts, a check), far less than the bound of a file's
// read: a file read up to that bound shows.
constexpr long kProgramPeakKb = 400 * 1024;

// Anything but a file at the name of one of the program's files (a fifo with nobody at its other
// end, a link to /dev/zero, a folder, a socket), or a file that claims a terabyte, is an unreadable
// file: a check ends as it ends on one (a list or the deletion log unreadable: no account is
// checked, nothing deleted), nothing waits on it or reads it to its end, and it is neither written
// into nor replaced. The crash record and the killed call's list of files are the account's to
// remove (each mail's starts afresh).
TEST_F(InstalledCheck, AProgramFileThatIsNoFileIsUnreadableAndHoldsNoCheck) {
  using tarn::test::TNotAFile;
  dovecot.AddMail("alice", EnglishMail("Friend <friend@example.jp>", "Lunch on Friday", 1));
  dovecot.AddMail("alice", EnglishMail("Offer <spam@example.com>", "You have won", 2));
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  const struct {
    const char* file;
    bool nothingChecked;  // the run checks no account
    bool mayGo;           // the program may remove it
  } files[] = {{"tarnwk.ini", true, false},      {"LIST/LIST02.TXT", true, false}, {"LOG/LOG01.TXT", true, false},
               {"LOG/LOG02.TXT", false, false},  {"HOST/HOST01.LOG", false, false}, {"HOST/ERRC01.TXT", false, true},
               {"HOST/ERRC01.FIL", false, true}};
  for (const auto& f : files) {
    for (const TNotAFile kind : tarn::test::kNotAFilesAndHuge) {
      SCOPED_TRACE(std::string(f.file) + " as a " + tarn::test::NotAFileName(kind));
      WriteSettings();
      const std::string path = dir.File(std::string("prog/") + f.file);
      tarn::RemoveFile(path);
      tarn::test::PlantNotAFile(path, kind);
      const size_t mails = dovecot.MailCount("alice");
      tarn::RemoveFile(dir.File("dialogs.log"));
      const pid_t pid = Start({"-c"});
      // -1: it had not ended (it waits on the planted name), and is killed.
      if (Wait(pid, 30) == -1) {
        ADD_FAILURE() << "it waited";
        ::kill(pid, SIGKILL);
        Wait(pid, 30);
      }
      EXPECT_TRUE(tarn::test::StillPlanted(path, kind) || (f.mayGo && !std::filesystem::exists(path)));
      // A terabyte file is refused by its size: none of it is read into memory.
      if (kind == TNotAFile::HugeFile) {
        EXPECT_TRUE(peakKb > 0 && peakKb < kProgramPeakKb) << peakKb;
      }
      if (f.nothingChecked) {
        EXPECT_EQ(dovecot.MailCount("alice"), mails);
      }
      tarn::test::RemoveNotAFile(path, kind);
    }
  }
}

// HOST\ERRC01.DEL and ERRC01.FIL as large as their bound lets them be read (about 60 MiB of entries
// of a killed call's deletions, each naming another mail, most of them gone from the server), and a
// DEL of 8 MiB whose entries all name one mail still on the server: a check settles them in little
// memory and asks the server about that mail once; asked to end (SIGTERM) while it settles them, it
// ends after little work and leaves each file as it was or settled, never half-written. (How soon it
// ends on an idle machine is bench/bench_endrequest's figure.)
class InstalledCheckCallEndFiles : public InstalledCheck {
 protected:
  // The records of mails 1 and 2 of the mailbox, which a killed call deleted (its QUIT never reached
  // the server): on top of the deletion log, above older records, and their logs.
  void SetUp() override {
    InstalledCheck::SetUp();
    if (IsSkipped()) return;
    for (int n = 1; n <= 2; ++n)
      there.push_back(
          dovecot.AddMail("alice", EnglishMail("Friend <friend@example.jp>", "Mail " + std::to_string(n), n)));
    dovecot.AddMail("alice", EnglishMail("Offer <spam@example.com>", "You have won", 3));
    ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
    WriteSettings();
    ASSERT_TRUE(tarn::ForceDirectories(dir.File("prog/LOG/200312")));
    ASSERT_TRUE(tarn::ForceDirectories(dir.File("prog/HOST")));
  }
  // A deletion record as the deletion log holds it, about 800 bytes.
  static std::vector<std::string> Record(const std::string& id, int i) {
    const std::string n = std::to_string(i);
    return {"Return-Path: <bulk" + n + "@spam.example>",
            "Date: 2004/01/05 10:11:" + std::to_string(10 + i % 50),
            "From: Offer " + n + " <bulk" + n + "@spam.example>",
            "Reply-To: ",
            "To: alice@example.jp",
            "Subject: " + std::string(500, 'a' + i % 26) + " " + n,
            "HostName: 127.0.0.1",
            " 1KB------------------------------------" + id};
  }
  static std::string LogName(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "LOG\\200401\\%02d%02d%02d%02d.TXT", 1 + i / 86400 % 28, i / 3600 % 24,
                  i / 60 % 60, i % 60);
    return name;
  }
  // The lines of a mail deleted by a killed call, as HOST\ERRC01.DEL or the call's list holds them.
  // written: the identity of its log.
  static std::string Entry(int number, const std::string& uidl, const std::string& log, int i, bool list,
                           const std::string& written) {
    std::string lines;
    if (list) lines += "FILE     : " + log + "\r\nWRITTEN  : " + log + " " + written + "\r\nDELE     : " + log + "\r\n";
    lines += "MAIL     : " + std::to_string(number) + " U " + log + " " + uidl + "\r\n";
    lines += "HEADER   : 2004/01/05 10:11:" + std::to_string(10 + i % 50) + "\t0A1B2C3D-" +
             std::to_string(10000000 + i) + "\r\n";
    for (const std::string& line : Record(uidl, i)) lines += "RECORD   : " + line + "\r\n";
    if (!list) lines += "WRITTEN  : " + log + " " + written + "\r\n";
    return lines;
  }
  // Mails 1 and 2 with their logs and records, then mails that are gone up to `bytes` (repetitive:
  // mail 1 again and again; told: as this version hands them on, each with its call and the
  // neighbours it tells). What was planted is told by its digest: the file is not held (this
  // process's memory when it starts the program counts in the program's peak).
  size_t Plant(size_t bytes, bool list, bool repetitive = false, bool told = false) {
    std::vector<std::string> log01;
    std::string text;
    for (int n = 1; n <= 2; ++n) {
      const std::string log = "LOG\\200312\\0510000" + std::to_string(n) + ".TXT";
      const std::string path = dir.File("prog/" + std::string(log).replace(3, 1, "/").replace(10, 1, "/"));
      WriteFile(path, "log of mail " + std::to_string(n));
      tarn::TWrittenFile file;
      EXPECT_TRUE(tarn::WrittenFileAt(path, file));
      const std::vector<std::string> record = Record(there[static_cast<size_t>(n - 1)], n);
      log01.insert(log01.end(), record.begin(), record.end());
      text += Entry(n, there[static_cast<size_t>(n - 1)], log, n, list,
                    std::to_string(file.Inode) + " " + std::to_string(file.Size) + " " + std::to_string(file.MtimeNs));
    }
    for (int i = 0; i < 50; ++i) {
      const std::vector<std::string> older = Record("older" + std::to_string(i), 100 + i);
      log01.insert(log01.end(), older.begin(), older.end());
    }
    EXPECT_TRUE(tarn::SaveLines(dir.File("prog/LOG/LOG01.TXT"), log01));
    const std::string first = text.substr(0, text.find("MAIL     : 2 "));
    for (int i = 3; text.size() < bytes; ++i) {
      std::string entry = repetitive ? first
                                     : Entry(3 + i % 1000, "gone-" + std::to_string(i) + "-0123456789abcdef", LogName(i), i,
                                             list, "4242 " + std::to_string(1000 + i) + " 17");
      if (told) {
        char lines[160];
        std::snprintf(lines, sizeof lines, "CALL     : %d\r\nBESIDE   : %016X %016X %016X %016X -\r\n", 2 + i / 64,
                      4 * i + 2, 4 * i + 3, 4 * i + 4, 4 * i + 5);
        entry.insert(entry.find("\r\n") + 2, lines);
      }
      text += entry;
    }
    if (list) text += "QUIT     : OK\r\n";
    WriteFile(dir.File(list ? "prog/HOST/ERRC01.FIL" : "prog/HOST/ERRC01.DEL"), text);
    return std::hash<std::string>{}(text);
  }
  size_t Digest(const std::string& path) const { return std::hash<std::string>{}(ReadFile(path)); }
  // Mails 1 and 2 are taken back: their records left the deletion log (the older ones stay) and
  // their logs are gone.
  void ExpectTakenBack() {
    const std::multiset<std::string> logged = LoggedIds("LOG01.TXT");
    for (const std::string& id : there) EXPECT_EQ(logged.count(id), 0u) << id;
    EXPECT_EQ(logged.count("older0"), 1u);
    EXPECT_FALSE(tarn::FileExists(dir.File("prog/LOG/200312/05100001.TXT")));
  }

  std::vector<std::string> there;  // the UIDLs of mails 1 and 2
};

// The program's peak for the settle of files at their bound: the program itself (Qt, fonts, a
// check) and one of them, as read.
constexpr long kCallEndFilesPeakKb = 256 * 1024;

// Files of valid-looking entries; entries of a MAIL line and little more (the most entries the bound
// lets a file hold, each known by its header only: the scan of check mode 00 looks for them all),
// bare or as this version writes them, each telling its call and its neighbours; one line as long as
// the file.
TEST_F(InstalledCheckCallEndFiles, LargeFilesAreSettledInBoundedMemory) {
  for (const bool list : {false, true}) {
    SCOPED_TRACE(list ? "ERRC01.FIL" : "ERRC01.DEL");
    Plant(60u << 20, list);
    EXPECT_EQ(Wait(Start({"-c"}), 300), 0) << DialogLog();
    EXPECT_TRUE(peakKb > 0 && peakKb <= kCallEndFilesPeakKb) << peakKb;
    EXPECT_FALSE(tarn::FileExists(dir.File("prog/HOST/ERRC01.DEL")));
    EXPECT_FALSE(tarn::FileExists(dir.File("prog/HOST/ERRC01.FIL")));
    ExpectTakenBack();
  }
  const std::string small = "MAIL     : 7 P - x\r\nHEADER   : d\tp\r\n";
  // This version's entry: its call, and the neighbours it tells (each entry others: the verdicts
  // keep what they may ask about for every one).
  const auto told = [](size_t i) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "MAIL     : 7 P - x\r\nCALL     : %zu\r\nHEADER   : d\tp%zu\r\n"
                  "BESIDE   : %016zX %016zX %016zX %016zX H\r\n",
                  1 + i / 64, i, 4 * i + 1, 4 * i + 2, 4 * i + 3, 4 * i + 4);
    return std::string(line);
  };
  const struct {
    const char* name;
    const char* file;
    const char* end;  // of the one line ("": many small entries)
    bool beside;      // the small entries tell their neighbours
  } shapes[] = {{"small entries", "ERRC01.DEL", "", false},       {"small entries", "ERRC01.FIL", "", false},
                {"small entries told", "ERRC01.DEL", "", true},   {"one line", "ERRC01.DEL", "\r\n", false},
                {"one line", "ERRC01.FIL", "\r\nQUIT     : OK\r\n", false}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::string(shape.name) + " in " + shape.file);
    {
      std::string text;
      if (*shape.end) {
        text = "MAIL     : 1 U - " + std::string(60u << 20, 'i') + shape.end;
      } else {
        text.reserve(kCallFilesListMaxBytes);
        for (size_t i = 0;; ++i) {
          const std::string entry = shape.beside ? told(i) : small;
          if (text.size() + entry.size() >= kCallFilesListMaxBytes - 100) break;
          text += entry;
        }
        if (std::string(shape.file) == "ERRC01.FIL") text += "QUIT     : OK\r\n";
      }
      WriteFile(dir.File("prog/HOST/") + shape.file, text);
    }
    EXPECT_EQ(Wait(Start({"-c"}), 300), 0) << DialogLog();
    EXPECT_TRUE(peakKb > 0 && peakKb <= kCallEndFilesPeakKb) << peakKb;
    EXPECT_FALSE(tarn::FileExists(dir.File("prog/HOST/ERRC01.DEL")));
    EXPECT_FALSE(tarn::FileExists(dir.File("prog/HOST/ERRC01.FIL")));
  }
}

TEST_F(InstalledCheckCallEndFiles, AnUnsettledMailRepeatedIsAskedForOnce) {
  Plant(8u << 20, false, true);
  SignalRelay relay(dovecot.Port(), 0, "");
  tarn::IniFile(dir.File("prog/tarnwk.ini")).WriteInteger("HOST_1", "PORT_NO", relay.Port());
  EXPECT_EQ(Wait(Start({"-c"}), 300), 0) << DialogLog();
  EXPECT_TRUE(peakKb > 0 && peakKb <= kCallEndFilesPeakKb) << peakKb;
  EXPECT_LE(relay.Sent("UIDL 1\r\n"), 1u);
  EXPECT_FALSE(tarn::FileExists(dir.File("prog/HOST/ERRC01.DEL")));
  EXPECT_EQ(LoggedIds("LOG01.TXT").count(there[0]), 0u);
}

// The same mail repeated as this version hands entries on, each of another call with neighbours of
// its own: the verdicts ask about the one mail without going over every pair of its entries.
TEST_F(InstalledCheckCallEndFiles, AnUnsettledMailRepeatedWithNeighboursIsSettledInLittleWork) {
  Plant(8u << 20, false, true, true);
  SignalRelay relay(dovecot.Port(), 0, "");
  tarn::IniFile(dir.File("prog/tarnwk.ini")).WriteInteger("HOST_1", "PORT_NO", relay.Port());
  EXPECT_EQ(Wait(Start({"-c"}), 60), 0) << DialogLog();
  EXPECT_TRUE(peakKb > 0 && peakKb <= kCallEndFilesPeakKb) << peakKb;
  EXPECT_FALSE(tarn::FileExists(dir.File("prog/HOST/ERRC01.DEL")));
}

// What the program may still do once it was asked to end, whatever the load of the machine (each
// bound far below what one more pass over the file costs): end the pass over HOST\ERRC01.DEL in
// hand, reading the file once more at most, besides its settings and logs; write its trace and
// little else (no file rewritten); send the server QUIT and little else (no look-up of the
// entries). The wall clock only guards against a hang.
constexpr long long kReadAfterEndRequest = 4 << 20;  // besides the file once
constexpr long long kWrittenAfterEndRequest = 1 << 20;
constexpr size_t kLinesSentAfterEndRequest = 4;
constexpr int kEndRequestHangSeconds = 60;

// SIGTERM once the session has logged in (the look-up about to begin) or sent its first UIDL (the
// look-up under way), with the large file (bare, or as this version hands its entries on) and the
// repetitive one; and SIGTERM while the start settles
// the large list (its signals are not watched yet: the program ends at once, in the read in hand).
TEST_F(InstalledCheckCallEndFiles, SigtermWhileSettlingEndsTheProgramAfterLittleWork) {
  const struct {
    const char* name;
    size_t bytes;
    bool repetitive;
    const char* command;  // the signal once the server answered it
    bool told = false;    // the entries as this version hands them on
  } cases[] = {{"large, at login", 60u << 20, false, "PASS "},
               {"large, at the first UIDL", 60u << 20, false, "UIDL"},
               {"repetitive, at the first UIDL", 8u << 20, true, "UIDL"},
               {"told, at the first UIDL", 60u << 20, false, "UIDL", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t planted = Plant(c.bytes, false, c.repetitive, c.told);
    const long long size = static_cast<long long>(tarn::FileSize(dir.File("prog/HOST/ERRC01.DEL")));
    SignalRelay relay(dovecot.Port(), SIGTERM, c.command);
    tarn::IniFile(dir.File("prog/tarnwk.ini")).WriteInteger("HOST_1", "PORT_NO", relay.Port());
    const pid_t pid = Start({"-c"});
    relay.Target(pid);
    ASSERT_NE(Wait(pid, kEndRequestHangSeconds), -1);
    ASSERT_TRUE(relay.Signalled());
    const tarn::test::TWorkDone before = relay.WorkAtSignal();
    ASSERT_TRUE(before.ReadBytes >= 0 && workDone.ReadBytes >= 0);
    EXPECT_LE(workDone.ReadBytes - before.ReadBytes, size + kReadAfterEndRequest);
    EXPECT_LE(workDone.WrittenBytes - before.WrittenBytes, kWrittenAfterEndRequest);
    const std::string sent = relay.SentAfterSignal();
    EXPECT_LE(static_cast<size_t>(std::count(sent.begin(), sent.end(), '\n')), kLinesSentAfterEndRequest) << sent;
    EXPECT_TRUE(peakKb > 0 && peakKb <= kCallEndFilesPeakKb) << peakKb;
    // As it was, or settled.
    const std::string del = dir.File("prog/HOST/ERRC01.DEL");
    if (tarn::FileExists(del)) {
      EXPECT_EQ(Digest(del), planted) << "half-written";
    } else {
      ExpectTakenBack();
    }
    EXPECT_FALSE(tarn::FileExists(del + tarn::kTemporarySuffix));
    tarn::RemoveFile(del);
    ASSERT_TRUE(dovecot.WaitForSessionsToEnd("alice", 20));
  }

  const size_t list = Plant(60u << 20, true);
  tarn::IniFile(dir.File("prog/tarnwk.ini")).WriteInteger("HOST_1", "PORT_NO", dovecot.Port());
  const pid_t pid = Start({"-c"});
  // The start's settle holds the check lock.
  ASSERT_TRUE(WaitFor([] { return tarn::presence::CheckRunningAnywhere(); }, 30));
  const tarn::test::TWorkDone before = tarn::test::WorkDoneBy(pid);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_NE(Wait(pid, kEndRequestHangSeconds), -1);
  ASSERT_TRUE(before.ReadBytes >= 0 && workDone.ReadBytes >= 0);
  EXPECT_LE(workDone.ReadBytes - before.ReadBytes, kReadAfterEndRequest);
  EXPECT_LE(workDone.WrittenBytes - before.WrittenBytes, kWrittenAfterEndRequest);
  if (tarn::FileExists(dir.File("prog/HOST/ERRC01.FIL"))) {
    EXPECT_EQ(Digest(dir.File("prog/HOST/ERRC01.FIL")), list) << "half-written";
  }
}

// The deletion log, or the new-mail log, is a fifo with nobody at its other end: a check whose
// program is asked to end (SIGTERM) ends at once (no step waits on the fifo), and the fifo stays.
TEST_F(InstalledCheck, SigtermEndsACheckWhoseLogIsAFifo) {
  dovecot.AddMail("alice", EnglishMail("Friend <friend@example.jp>", "Lunch on Friday", 1));
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  WriteSettings();
  for (const char* log : {"prog/LOG/LOG01.TXT", "prog/LOG/LOG02.TXT"}) {
    SCOPED_TRACE(log);
    ASSERT_TRUE(tarn::ForceDirectories(dir.File("prog/LOG")));
    tarn::RemoveFile(dir.File(log));
    tarn::test::PlantNotAFile(dir.File(log), tarn::test::TNotAFile::Fifo);
    const pid_t pid = Start({"-c"});
    // Under way (its window is there), or over already.
    int code = -1, status = 0;
    WaitFor([&] {
      tarn::presence::WindowInfo i;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running, pid);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      }
      return tarn::presence::FindWindow("Ttrnmain", "", &i) && i.pid == pid;
    }, 30);
    if (code == -1) {
      ::kill(pid, SIGTERM);
      code = Wait(pid, 30);
    }
    EXPECT_NE(code, -1) << "it had not ended";
    if (code == -1) {
      ::kill(pid, SIGKILL);
      Wait(pid, 30);
    }
    EXPECT_TRUE(tarn::test::StillPlanted(dir.File(log), tarn::test::TNotAFile::Fifo));
    tarn::test::RemoveNotAFile(dir.File(log), tarn::test::TNotAFile::Fifo);
  }
}

// tarnwk -c killed (SIGKILL) or asked to end (SIGTERM) at uniform random instants of its check
// (seeded: a failure names its round and instant), then started again: each round a mailbox of
// four spam mails and two good ones, on a program folder that has checked before (the earlier
// rounds' deletion log and logs stay, their mails' dates come again; their account files go). After
// the second check each deleted mail has one individual log and one deletion record, and each kept
// mail one copy. A mail the killed check had in hand may be kept as unreliable, with its copy and no
// log.
TEST_F(InstalledCheck, KilledOrAskedToEndAtRandomInstantsLeavesOneLogPerDeletion) {
  constexpr int kRounds = 9;
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  WriteSettings();
  const unsigned seed = tarn::test::KillSeed(20261216u, 0);
  std::mt19937 random(seed);
  long long unkilledUs = 0;
  for (int round = 0; round <= kRounds; ++round) {
    dovecot.HoldMails("alice", dovecot.Uidls("alice"));
    std::filesystem::remove_all(dir.File("prog/HOST"));
    std::set<std::string> spam, good;
    for (int i = 0; i < 6; ++i)
      (i % 3 == 2 ? good : spam)
          .insert(dovecot.AddMail("alice", EnglishMail(i % 3 == 2 ? "Friend <friend@example.jp>" : "Offer <spam@example.com>",
                                                       "Mail " + std::to_string(i), i)));
    const int signal = round % 2 ? SIGKILL : SIGTERM;
    // Rounds 0 and 1 run unkilled: the second one's length (the first warms the caches) is the range of
    // the later rounds' instants.
    const long long delayUs =
        round < 2 ? 0 : std::uniform_int_distribution<long long>(1, std::max<long long>(unkilledUs, 2))(random);
    const std::string at = "seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", " +
                           (signal == SIGKILL ? "SIGKILL" : "SIGTERM") + " after " + std::to_string(delayUs) + " us";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Start({"-c"});
    if (delayUs > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      ::kill(pid, signal);
    }
    const int status = Wait(pid, 60);
    ASSERT_NE(status, -1) << at;
    if (round < 2) {
      ASSERT_EQ(status, 0) << DialogLog();
      unkilledUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    }
    // The server ends the session (a QUIT on its way deletes at its end).
    ASSERT_TRUE(dovecot.WaitForSessionsToEnd("alice", 20)) << at;

    ASSERT_NE(Wait(Start({"-c"}), 60), -1) << at;
    const std::vector<std::string> left = dovecot.Uidls("alice");
    std::multiset<std::string> deleted, kept;
    for (const auto& folder : std::filesystem::directory_iterator(dir.File("prog/LOG"))) {
      const std::string name = folder.path().filename().string();
      if (!folder.is_directory() || name == "DEBUG") continue;
      for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
        const std::string text = ReadFile(file.path().string());
        constexpr std::string_view kKey = "識別情報 ： ";
        const size_t key = text.find(kKey);
        const std::string id = key == std::string::npos ? file.path().string()
                                                         : text.substr(key + kKey.size(), text.find("\r\n", key) - key - kKey.size());
        if (spam.count(id) != 0 || good.count(id) != 0) (name == "888888" ? kept : deleted).insert(id);
      }
    }
    std::multiset<std::string> records = LoggedIds("LOG01.TXT");
    for (auto it = records.begin(); it != records.end();)
      it = spam.count(*it) != 0 ? std::next(it) : records.erase(it);
    int unreliable = 0;
    for (const std::string& id : good) {
      EXPECT_EQ(kept.count(id), 1u) << at << ": " << id;
      EXPECT_EQ(std::count(left.begin(), left.end(), id), 1) << at << ": " << id;
    }
    for (const std::string& id : spam) {
      if (std::count(left.begin(), left.end(), id) == 1) {
        ++unreliable;
        EXPECT_EQ(kept.count(id), 1u) << at << ": " << id;
        EXPECT_EQ(deleted.count(id) + records.count(id), 0u) << at << ": " << id;
        continue;
      }
      EXPECT_EQ(deleted.count(id), 1u) << at << ": " << id;
      EXPECT_EQ(records.count(id), 1u) << at << ": " << id;
    }
    EXPECT_LE(unreliable, 1) << at;
    EXPECT_EQ(left.size(), good.size() + static_cast<size_t>(unreliable)) << at;
    EXPECT_EQ(kept.size(), good.size() + static_cast<size_t>(unreliable)) << at;
    EXPECT_EQ(deleted.size(), records.size()) << at;
    if (HasFailure()) return;
  }
}

TEST_F(InstalledCheck, FilesOfTheCheckAreOwnerOnly) {
  dovecot.AddMail("alice", EnglishMail("Friend <friend@example.jp>", "Lunch on Friday", 1));
  dovecot.AddMail("alice", EnglishMail("Offer <spam@example.com>", "You have won", 2));
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  WriteSettings("NMAIL_LOG=1\r\n");  // with the POP3 traces
  // What the test put there is left as an installer would (0755, 0644) and is not judged below.
  const std::set<std::string> installed = {"tarnwk", "tarnwk.ini", "LIST", "LIST/LIST01.TXT"};
  for (const char* path : {"prog", "prog/LIST"}) ::chmod(dir.File(path).c_str(), 0755);
  for (const char* path : {"prog/tarnwk.ini", "prog/LIST/LIST01.TXT"}) ::chmod(dir.File(path).c_str(), 0644);

  ASSERT_EQ(Wait(Start({"-c"}), 60), 0) << DialogLog();
  ASSERT_EQ(dovecot.MailCount("alice"), 1u);
  // Every file the program made 0600, every folder 0700: the table of what it left behind.
  std::string table, expected;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.File("prog"))) {
    const std::string name = e.path().string().substr(dir.File("prog/").size());
    if (installed.count(name)) continue;
    struct stat st {};
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    char line[32];
    std::snprintf(line, sizeof line, " %04o\n", static_cast<unsigned>(st.st_mode & 07777));
    table += name + line;
    expected += name + (S_ISDIR(st.st_mode) ? " 0700\n" : " 0600\n");
  }
  EXPECT_EQ(table, expected);
  // The table holds the mail: logs, the seen-mail list, an individual log and the trace.
  for (const char* file : {"LOG/LOG01.TXT", "LOG/LOG02.TXT", "HOST/HOST01.LOG", "LOG/888888", "LOG/DEBUG/DEBUG01.TXT"})
    EXPECT_TRUE(Contains("\n" + table, std::string("\n") + file + " ")) << file << "\n" << table;
}

// Something other than a file at the name of the check lock or of the mutex in the runtime folder
// (a fifo, a link, a folder, a socket) is no lock another process holds: tarnwk -c puts it aside and
// checks the mailbox. One that cannot be put aside (here a folder where the kernel lets no folder be
// moved, by a Landlock rule on the program) is said on the error output, and the check ends with 1.
TEST_F(InstalledCheck, ALockNameThatIsNoFileIsPutAsideAndTheMailboxChecked) {
  using tarn::test::TNotAFile;
  dovecot.AddMail("alice", EnglishMail("Friend <friend@example.jp>", "Lunch on Friday", 1));
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  WriteSettings();
  const std::string runtime = xdg + "/tarnwk";
  ASSERT_TRUE(tarn::CreateDir(runtime));
  int minute = 2;
  for (const char* name : {"check.lock", "mutex-TRN2EXE.lock"}) {
    const std::string path = runtime + "/" + name;
    for (const TNotAFile kind : tarn::test::kNotAFiles) {
      SCOPED_TRACE(std::string(name) + " as a " + tarn::test::NotAFileName(kind));
      tarn::RemoveFile(path);
      tarn::test::PlantNotAFile(path, kind);
      dovecot.AddMail("alice", EnglishMail("Offer <spam@example.com>", "Offer", minute++));
      EXPECT_EQ(Wait(Start({"-c"}), 60), 0) << DialogLog();
      EXPECT_EQ(dovecot.MailCount("alice"), 1u);
      tarn::test::RemoveNotAFile(path, kind);
    }
  }

  // No folder can be moved (renamed) by the program.
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) GTEST_SKIP() << "Landlock is not available: the refusal to move a folder is not shown";
  beforeExec = [] {
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = LANDLOCK_ACCESS_FS_REMOVE_DIR;
    const int rules = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    return rules >= 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_landlock_restrict_self, rules, 0) == 0;
  };
  errorFile = dir.File("stderr.txt");
  dovecot.AddMail("alice", EnglishMail("Offer <spam@example.com>", "Offer", minute++));
  for (const char* name : {"check.lock", "mutex-TRN2EXE.lock"}) {
    SCOPED_TRACE(name);
    const std::string path = runtime + "/" + name;
    tarn::RemoveFile(path);
    ASSERT_TRUE(tarn::CreateDir(path));
    EXPECT_EQ(Wait(Start({"-c"}), 60), 1);
    const std::string text =
        "実行状態を記録するファイル （" + path + "） を使用できません。ファイルではなく、別の名前に移すこともできません。";
    EXPECT_NE(ReadFile(errorFile).find("tarnwk: " + tarn::ToUtf8(text) + "\n"), std::string::npos)
        << ReadFile(errorFile);
    EXPECT_EQ(dovecot.MailCount("alice"), 2u);
    EXPECT_TRUE(tarn::RemoveDir(path));
  }
}

// A rewrite killed between its temporary file and the rename leaves the temporary file beside the
// file it rewrote; the next start removes it, also when the file is not rewritten again (no new
// mail: LOG03 stays as it is). A file of the user's with another name stays, and so does a link
// with such a name, and what it points to.
TEST_F(InstalledCheck, StartRemovesTheTemporaryFilesOfAKilledRewrite) {
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  WriteSettings();
  ASSERT_TRUE(tarn::ForceDirectories(dir.File("prog/LOG")));
  WriteFile(dir.File("prog/LOG/LOG03.TXT.tmp~"), "half a copy of LOG99");
  WriteFile(dir.File("prog/LOG/mine.tmp~"), "the user's");
  WriteFile(dir.File("elsewhere"), "not the program's");
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("prog/LOG/LOG50.TXT.tmp~").c_str()), 0);

  EXPECT_EQ(Wait(Start({"-c"}), 60), 0) << DialogLog();
  EXPECT_FALSE(std::filesystem::exists(dir.File("prog/LOG/LOG03.TXT.tmp~")));
  EXPECT_EQ(ReadFile(dir.File("prog/LOG/mine.tmp~")), "the user's");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("prog/LOG/LOG50.TXT.tmp~")));
  EXPECT_EQ(ReadFile(dir.File("elsewhere")), "not the program's");
}

TEST_F(InstalledCheck, CheckAndStayStaysResidentAfterNotifiedMailUntilAskedToClose) {
  const std::string quote = dovecot.AddMail(
      "alice", JapaneseMail("佐藤", "sato@example.jp", "お見積もりの件", "よろしくお願いします。", "UTF-8", 1));
  dovecot.AddMail("alice", EnglishMail("Offer <spam@example.com>", "You have won", 2));
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  WriteSettings();

  const pid_t pid = Start({"-cs"});
  // The check is over once the seen-mail list names the kept mail and nobody holds the check lock.
  ASSERT_TRUE(WaitFor([&] { return Contains(Seen(), quote) && !tarn::presence::CheckRunningAnywhere(); }, 60))
      << DialogLog();
  EXPECT_EQ(dovecot.MailCount("alice"), 1u);
  EXPECT_TRUE(Contains(ReadFile(dir.File("prog/LOG/LOG03.TXT")), "Subject: お見積もりの件"));  // notified
  // Resident: still there a while after the check, with its main window.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(Running(pid));
  tarn::presence::WindowInfo main;
  EXPECT_TRUE(tarn::presence::FindWindow("Ttrnmain", "", &main));
  EXPECT_EQ(main.pid, pid);
  EXPECT_EQ(DialogLog(), "");

  EXPECT_TRUE(tarn::presence::PostMessageToWindow("Ttrnmain", "WM_CLOSE"));
  EXPECT_EQ(Wait(pid, 30), 0);
  EXPECT_FALSE(tarn::presence::FindWindow("Ttrnmain", ""));
}

TEST_F(InstalledCheck, CheckAndStayEndsWhenNoMailWasNotified) {
  dovecot.AddMail("alice", EnglishMail("Offer <spam@example.com>", "You have won", 1));
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  WriteSettings();

  EXPECT_EQ(Wait(Start({"-cs"}), 60), 0) << DialogLog();
  EXPECT_EQ(dovecot.MailCount("alice"), 0u);
  ASSERT_EQ(Records("LOG01.TXT").size(), 1u);
  EXPECT_EQ(Records("LOG01.TXT")[0].Subject, "You have won");
  EXPECT_FALSE(tarn::presence::FindWindow("Ttrnmain", ""));
}

// A logout during a check: SIGTERM ends tarnwk -c soon, after the mail in hand, as a session limit
// ends a call: the spam judged so far deleted and logged, QUIT, the lists written, the check lock
// given back, exit status 0. The next check then finishes the mailbox and judges every mail once.
TEST_F(InstalledCheck, SigtermEndsACheckAfterTheMailInHandWithListsAndLogsConsistent) {
  constexpr int kMails = 500;
  std::multiset<std::string> spam, kept;
  for (int n = 1; n <= kMails; ++n) {
    const bool isSpam = n % 4 == 0;
    const char* from = isSpam ? "spam@example.com" : "friend@example.jp";
    const std::string uidl = dovecot.AddMail("alice", tarn::test::DatedMail(from, "m" + std::to_string(n), n));
    (isSpam ? spam : kept).insert(uidl);
  }
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  WriteSettings();

  const pid_t pid = Start({"-c"});
  // Under way: the copies of the first kept mails are there.
  ASSERT_TRUE(WaitFor([&] { return tarn::ListFiles(dir.File("prog/LOG/888888")).size() >= 20; }, 60)) << DialogLog();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(Wait(pid, 60), 0) << DialogLog();

  // It stopped early: spam is left on the server.
  const std::multiset<std::string> deleted = LoggedIds("LOG01.TXT");
  EXPECT_LT(deleted.size(), spam.size());
  // Every mail the server no longer has is in the deletion log, once, and was spam.
  EXPECT_EQ(dovecot.MailCount("alice"), kMails - deleted.size());
  EXPECT_EQ(std::set<std::string>(deleted.begin(), deleted.end()).size(), deleted.size());
  for (const std::string& id : deleted) EXPECT_EQ(spam.count(id), 1u) << id;
  // The seen-mail list names just the kept mails that were judged (and logged in LOG02): none of the
  // deleted ones, none that was not judged.
  const std::multiset<std::string> seen = SeenIds();
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(seen, LoggedIds("LOG02.TXT"));
  for (const std::string& id : seen) EXPECT_EQ(kept.count(id), 1u) << id;
  // Nothing is left held: no window, the check lock and the mutex free.
  EXPECT_FALSE(tarn::presence::FindWindow("Ttrnmain", ""));
  EXPECT_FALSE(tarn::presence::CheckRunningAnywhere());
  tarn::presence::NamedMutex mutex("TRN2EXE");
  EXPECT_TRUE(mutex.TryLock());
  mutex.Unlock();

  // The next check takes the lock and does the rest: every spam deleted and logged once, every kept
  // mail on the server and logged once.
  EXPECT_EQ(Wait(Start({"-c"}), 300), 0) << DialogLog();
  EXPECT_EQ(dovecot.MailCount("alice"), kept.size());
  EXPECT_EQ(LoggedIds("LOG01.TXT"), spam);
  EXPECT_EQ(LoggedIds("LOG02.TXT"), kept);
}

// A second signal ends the program at once, also while the orderly end still waits for a server that
// does not answer.
TEST_F(Installed, SecondSignalEndsTheProgramAtOnce) {
  tarn::test::FakePop3Server server(std::chrono::seconds(120));
  server.On("USER", tarn::test::FakeReply::Silent());
  ASSERT_TRUE(server.Start());
  WriteFile(dir.File("prog/tarnwk.ini"),
            "[Tarnwick]\r\nVersion=2.31\r\n[DEBUG]\r\nTIME_OUT=60\r\n[HOST_1]\r\nPOP3HostName=127.0.0.1\r\n"
            "POP3UserName=alice\r\nPOP3Password=" + EncodeStoredPassword("s3cret") + "\r\nPORT_NO=" +
                std::to_string(server.Port()) + "\r\n");
  const pid_t pid = Start({"-c"});
  const auto loggingIn = [&] {
    for (const std::string& command : server.Commands())
      if (command == "USER alice") return true;
    return false;
  };
  ASSERT_TRUE(WaitFor(loggingIn, 60)) << DialogLog();  // waits for the login

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  // Ended by the later of the two signals, not by the orderly end after the time-out.
  const int status = Wait(pid, 90);
  EXPECT_TRUE(status == 128 + SIGTERM || status == 128 + SIGINT) << status;
  EXPECT_FALSE(tarn::presence::CheckRunningAnywhere());
}

}  // namespace
