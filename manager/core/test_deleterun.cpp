// Deleting the ticked mails on the server: a real check run's list against Dovecot, and the
// server answers Dovecot cannot give from the scripted server.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "check/callend.h"
#include "check/check_testkit.h"
#include "manager/core/deleterun.h"
#include "platform/cp932.h"
#include "pop3/headerutil.h"
#include "pop3/pop3lib.h"
#include "pop3/pop3trace.h"
#include "tests/support/fakepop3.h"
#include "tests/support/fastclock.h"
#include "tests/support/loopback.h"
#include "tests/support/randomkill.h"
#include "tests/support/tempdir.h"

namespace {

// A log as the window writes it: its reason line first.
std::string ManualLog(const std::string& rest = "log") { return std::string(kManualDeletionReason) + "\r\n" + rest; }

// Answers the questions from Answers, then with yes, and records the boxes and what the window was
// asked to do; Hook runs when an account starts.
class TRecordingView : public TManualDeleteView {
 public:
  int ShowBox(const TMessageBoxRequest& box) override {
    Boxes.push_back(box.Text);
    if (box.Buttons == TMessageButtons::YesNo && !Answers.empty()) {
      const int answer = Answers.front();
      Answers.erase(Answers.begin());
      return answer;
    }
    return TManualDeleteView::ShowBox(box);
  }
  void ShowAccount(int tab, const std::string&, const std::string&) override {
    if (tab >= 0 && Hook) Hook();
  }
  void Restore() override { Restored = true; }
  void CloseSoon() override { ClosedSoon = true; }
  std::vector<std::string> Boxes;
  std::vector<int> Answers;
  std::function<void()> Hook;
  bool Restored = false, ClosedSoon = false;
};

std::string MailOf(const std::string& date, const std::string& subject) {
  return "Date: " + date + "\r\nFrom: sender@example.jp\r\nTo: me@example.jp\r\nSubject: " + subject + "\r\n\r\nHello.\r\n";
}

// ---- Against Dovecot, on the list a check run left ----

class ManualDeleteDovecot : public checktest::ScenarioRunTest {};

TEST_F(ManualDeleteDovecot, TheTickedMailGoesAndTheOthersStay) {
  for (int i = 1; i <= 3; ++i)
    dovecot_.AddMail("alice", MailOf("Mon, 5 Jan 2004 10:00:0" + std::to_string(i) + " +0900", "mail " + std::to_string(i)));
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  WriteScenarioSettings();
  form_.UpdateToolMenu();
  form_.TrayMenuClick("NC1");
  ASSERT_EQ(dovecot_.MailCount("alice"), 3u);
  const std::string before = tarn::test::ReadFile(paths_.HostLog(0));
  Settings().Debug.NMAIL_LOG = 1;

  TRecordingView view;
  TManualDeletion run(form_, view);
  ASSERT_EQ(LoadDeleteRows(paths_.HostLog(0), run.Tabs[0]), tarn::ReadStatus::Ok);
  ASSERT_EQ(run.Tabs[0].size(), 3u);
  run.TabShown[0] = true;
  for (TDeleteRow& row : run.Tabs[0]) row.Checked = row.Date == "2004/01/05 10:00:02";
  const std::vector<TTrayIconData>& tray = form_.HeadlessView()->TrayCalls;
  const size_t trayBefore = tray.size();
  ASSERT_TRUE(run.Delete1Click());

  EXPECT_EQ(dovecot_.MailCount("alice"), 2u);
  EXPECT_EQ(run.Summary, "1. 127.0.0.1 から 1 / 1 件のメールを削除しました。\n");
  EXPECT_EQ(run.Tag, 0);
  const std::string log = tarn::test::ReadFile(paths_.At("LOG\\200401\\05100002.TXT"));
  EXPECT_EQ(log.rfind("削除理由 ： 手動削除\r\nアカウント ： 127.0.0.1\r\nサイズ ： 1KB\r\n\r\n", 0), 0u) << log;
  EXPECT_NE(log.find("Subject: mail 2"), std::string::npos);
  const std::string trace = tarn::test::ReadFile(paths_.At("LOG\\DEBUG\\DEBUG01.TXT"));
  for (const char* command : {"PASS ********", "TOP 2 0", "DELE 2"}) EXPECT_NE(trace.find(command), std::string::npos) << command;
  EXPECT_EQ(trace.find("s3cret"), std::string::npos);

  // The tray: the run's tip over its steps (connect, login and listing, header, DELE), then the
  // paused look.
  std::vector<int> frames;
  for (size_t i = trayBefore; i < tray.size(); ++i)
    if (tray[i].Icon == 5 && (frames.empty() || frames.back() != tray[i].Frame)) {
      frames.push_back(tray[i].Frame);
      EXPECT_EQ(tray[i].Tip, "メール削除を実行中");
    }
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 5, 0}));
  ASSERT_GT(tray.size(), trayBefore);
  EXPECT_EQ(tray.back().Icon, 2);
  EXPECT_EQ(tray.back().Tip, "Tarnwick 停止中");

  // The window's close: the deleted mail's record goes, the others stay as the check wrote them.
  ASSERT_TRUE(PruneSeenMailList(paths_.HostLog(0), run.Tabs[0]));
  std::vector<std::string> lines = tarn::SplitLines(before), kept;
  for (size_t i = 0; i + 1 < lines.size(); i += 2)
    if (lines[i].find("2004/01/05 10:00:02") == std::string::npos) kept.insert(kept.end(), {lines[i], lines[i + 1]});
  EXPECT_EQ(tarn::test::ReadFile(paths_.HostLog(0)), tarn::JoinLines(kept));
}

// A check run's list of the mails `mails` (added to alice's mailbox), loaded into the run's first tab.
class ManualDeleteAfterCheck : public ManualDeleteDovecot {
 protected:
  void CheckAndLoad(const std::vector<std::string>& mails, TManualDeletion& run) {
    for (const std::string& mail : mails) dovecot_.AddMail("alice", mail);
    ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
    WriteScenarioSettings();
    form_.UpdateToolMenu();
    form_.TrayMenuClick("NC1");
    ASSERT_EQ(dovecot_.MailCount("alice"), mails.size());
    ASSERT_EQ(LoadDeleteRows(paths_.HostLog(0), run.Tabs[0]), tarn::ReadStatus::Ok) << dovecot_.Log();
    ASSERT_EQ(run.Tabs[0].size(), mails.size());
    run.TabShown[0] = true;
  }
  static void Tick(TManualDeletion& run, const std::string& date) {
    for (TDeleteRow& row : run.Tabs[0]) row.Checked = row.Date == date;
  }
  // A window's run over its first `tabs` tabs with the rows `tick` ticks, as the killed program makes it.
  void RunTicked(TManualDeleteView& view, int tabs, const std::function<void(TManualDeletion&)>& tick) {
    TManualDeletion window(form_, view);
    for (int t = 0; t < tabs; ++t) {
      window.TabShown[static_cast<size_t>(t)] = true;
      window.LoadTab(t);
    }
    tick(window);
    window.Delete1Click();
  }
};

// Body1: the whole mail is fetched before its DELE, and its log keeps the attachment's name and the
// body; the header log switch is not needed for it.
TEST_F(ManualDeleteAfterCheck, WholeMailsGoIntoTheLogWithTheirAttachmentNames) {
  const std::string multipart =
      "Date: Mon, 5 Jan 2004 10:00:02 +0900\r\nFrom: sender@example.jp\r\nTo: me@example.jp\r\nSubject: with file\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nBody line.\r\n"
      "--b1\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
      "--b1--\r\n";
  TRecordingView view;
  TManualDeletion run(form_, view);
  CheckAndLoad({MailOf("Mon, 5 Jan 2004 10:00:01 +0900", "plain"), multipart}, run);
  Settings().Debug.LOG_HED = 0;
  Settings().Debug.NMAIL_LOG = 1;
  run.WholeMails = true;
  Tick(run, "2004/01/05 10:00:02");
  ASSERT_TRUE(run.Delete1Click());

  EXPECT_EQ(dovecot_.MailCount("alice"), 1u);
  const std::string log = tarn::test::ReadFile(paths_.At("LOG\\200401\\05100002.TXT"));
  EXPECT_EQ(log.rfind("削除理由 ： 手動削除\r\nアカウント ： 127.0.0.1\r\nサイズ ： * 1KB\r\n添付ファイル名 ： \"a.bin\"\r\n\r\n", 0), 0u)
      << log;
  EXPECT_NE(log.find("Subject: with file"), std::string::npos);
  EXPECT_NE(log.find("Body line."), std::string::npos) << log;
  const std::string trace = tarn::test::ReadFile(paths_.At("LOG\\DEBUG\\DEBUG01.TXT"));
  EXPECT_LT(trace.find("RETR 2"), trace.find("DELE 2")) << trace;
}

// Dovecot lists PIPELINING: the headers of the ticked mails are fetched ahead of their answers, then
// the whole mails, then the DELEs; the same mails go, each with its log.
TEST_F(ManualDeleteAfterCheck, APipelinedRunDeletesTheTickedMailsWithTheirLogs) {
  TRecordingView view;
  TManualDeletion run(form_, view);
  std::vector<std::string> mails;
  for (int i = 1; i <= 4; ++i) mails.push_back(MailOf("Mon, 5 Jan 2004 10:00:0" + std::to_string(i) + " +0900", "m" + std::to_string(i)));
  CheckAndLoad(mails, run);
  Settings().Debug.NMAIL_LOG = 1;
  run.WholeMails = true;
  for (TDeleteRow& row : run.Tabs[0]) row.Checked = row.Date != "2004/01/05 10:00:03";
  ASSERT_TRUE(run.Delete1Click());

  EXPECT_EQ(run.Summary, "1. 127.0.0.1 から 3 / 3 件のメールを削除しました。\n");
  EXPECT_EQ(dovecot_.MailCount("alice"), 1u);
  for (int i : {1, 2, 4}) {
    const std::string log = tarn::test::ReadFile(paths_.At("LOG\\200401\\0510000" + std::to_string(i) + ".TXT"));
    EXPECT_NE(log.find("Subject: m" + std::to_string(i)), std::string::npos) << log;
    EXPECT_NE(log.find("Hello."), std::string::npos) << log;
  }
  const std::string trace = tarn::test::ReadFile(paths_.At("LOG\\DEBUG\\DEBUG01.TXT"));
  ASSERT_NE(trace.find("PIPELINING"), std::string::npos) << trace;
  EXPECT_LT(trace.rfind("TOP "), trace.find("RETR ")) << trace;
  EXPECT_LT(trace.rfind("RETR "), trace.find("DELE ")) << trace;
  EXPECT_EQ(trace.find("TOP 3 0"), std::string::npos) << trace;
}

// IDLE_CHK: the run goes at idle priority with the short pacing; both come back when it ends.
TEST_F(ManualDeleteAfterCheck, IdleCheckLowersThePriorityAndThePacingForTheRunOnly) {
  TRecordingView view;
  TManualDeletion run(form_, view);
  CheckAndLoad({MailOf("Mon, 5 Jan 2004 10:00:01 +0900", "1"), MailOf("Mon, 5 Jan 2004 10:00:02 +0900", "2")}, run);
  const int niceBefore = ::getpriority(PRIO_PROCESS, 0);
  struct Case {
    int idle;
    const char* date;
    int pacing;
  } cases[] = {{0, "2004/01/05 10:00:01", 5}, {1, "2004/01/05 10:00:02", 2}};
  for (const Case& c : cases) {
    Settings().Debug.IDLE_CHK = c.idle;
    Pop3Engine().PacingFactor = 7;
    int pacing = 0, nice = 0;
    view.Hook = [&] {
      pacing = Pop3Engine().PacingFactor;
      nice = ::getpriority(PRIO_PROCESS, 0);
    };
    Tick(run, c.date);
    ASSERT_TRUE(run.Delete1Click());
    EXPECT_EQ(run.Summary, "1. 127.0.0.1 から 1 / 1 件のメールを削除しました。\n") << c.idle;
    EXPECT_EQ(pacing, c.pacing) << c.idle;
    EXPECT_EQ(nice, c.idle ? 19 : niceBefore) << c.idle;
    EXPECT_EQ(Pop3Engine().PacingFactor, 5) << c.idle;
  }
  // Raising the priority again needs the right to (root has it; an ordinary user's process stays low).
  if (::geteuid() == 0) {
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), 0);
  }
  EXPECT_EQ(dovecot_.MailCount("alice"), 0u);
}

// Another instance's check rewrote the list while the window was open (a new mail came in): the
// close removes no record but the deleted mail's, and that one is gone already.
TEST_F(ManualDeleteAfterCheck, PruningAfterAnotherCheckRewroteTheListKeepsTheNewMail) {
  TRecordingView view;
  TManualDeletion run(form_, view);
  CheckAndLoad({MailOf("Mon, 5 Jan 2004 10:00:01 +0900", "1"), MailOf("Mon, 5 Jan 2004 10:00:02 +0900", "2")}, run);
  Tick(run, "2004/01/05 10:00:02");
  ASSERT_TRUE(run.Delete1Click());
  ASSERT_EQ(run.Tabs[0][0].Date, kDeletedMark);
  dovecot_.AddMail("alice", MailOf("Mon, 5 Jan 2004 10:00:03 +0900", "3"));
  form_.TrayMenuClick("NC1");
  const std::string rewritten = tarn::test::ReadFile(paths_.HostLog(0));
  ASSERT_EQ(rewritten.find("2004/01/05 10:00:03"), 12u) << rewritten;  // the new mail's record is the first

  ASSERT_TRUE(PruneSeenMailList(paths_.HostLog(0), run.Tabs[0]));
  EXPECT_EQ(tarn::test::ReadFile(paths_.HostLog(0)), rewritten);
}

// A pending deletion the user unticks: an earlier window's DELE of mail 2 whose QUIT went unanswered
// (its entry and its log as that run left them; Dovecot always answers QUIT). The untick holds
// through the window's close, a reopening and a restart, and the mail is not deleted again. The next
// run of the account (for mail 1) looks it up only: still there, the deletion did not happen (its log
// and its entry go, the row is an ordinary one again); gone, it was deleted then (marked, its log
// kept, not counted); a refused login leaves it pending and says so.
struct TUntickedCase {
  const char* name;
  bool mailGone, loginRefused;
  size_t mailsAfter;
  const char* dateAfter;  // mail 2's date field after the run; nullptr unchanged
  bool pendingAfter;      // its row, its log and its entry stay pending
  std::string summary;    // after "1. 127.0.0.1 から "
};

void PrintTo(const TUntickedCase& c, std::ostream* os) { *os << c.name; }

class ManualDeleteUntickedPending : public ManualDeleteAfterCheck, public ::testing::WithParamInterface<TUntickedCase> {
 protected:
  static size_t RowAt(const TManualDeletion& window, const std::string& date) {
    const auto& rows = window.Tabs[0];
    return static_cast<size_t>(std::find_if(rows.begin(), rows.end(), [&](const TDeleteRow& r) { return r.Date == date; }) -
                               rows.begin());
  }
  static TDeleteRow& RowOf(TManualDeletion& window, const std::string& date) { return window.Tabs[0][RowAt(window, date)]; }
  std::unique_ptr<TManualDeletion> Open(Ttrnmain& form, TManualDeleteView& view) {
    auto window = std::make_unique<TManualDeletion>(form, view);
    window->TabShown[0] = true;
    EXPECT_EQ(window->LoadTab(0), tarn::ReadStatus::Ok);
    return window;
  }
};

TEST_P(ManualDeleteUntickedPending, TheUntickHoldsAndTheNextRunOnlyLooksTheMailUp) {
  const TUntickedCase& c = GetParam();
  const std::string first = "2004/01/05 10:00:01", second = "2004/01/05 10:00:02";
  TRecordingView view;
  {
    TManualDeletion checked(form_, view);
    std::vector<std::string> mails;
    for (int i = 1; i <= 3; ++i) mails.push_back(MailOf("Mon, 5 Jan 2004 10:00:0" + std::to_string(i) + " +0900", "m"));
    CheckAndLoad(mails, checked);
  }
  const std::string log = "LOG\\200401\\05100002.TXT", pendingFile = paths_.At(kPendingDeletionsFile);
  tarn::ForceDirectories(paths_.At("LOG\\200401"));
  tarn::test::WriteFile(paths_.At(log), ManualLog("the log of the first DELE"));
  const std::string id = dovecot_.Uidls("alice")[1];
  tarn::test::WriteFile(pendingFile, "01\t" + second + "\t" + id + "\t" + log + "\r\n");
  std::unique_ptr<TManualDeletion> window = Open(form_, view);
  ASSERT_TRUE(RowOf(*window, second).Checked);
  ASSERT_TRUE(window->SetTick(0, RowAt(*window, second), false));
  const std::string unticked = tarn::test::ReadFile(pendingFile);

  // The close, a reopening; the close, a restart.
  Ttrnmain restarted{TAppPaths{}};
  restarted.Paths = paths_;
  for (Ttrnmain* form : {&form_, &restarted}) {
    ASSERT_TRUE(window->SavePending());
    ASSERT_TRUE(PruneSeenMailList(paths_.HostLog(0), window->Tabs[0]));
    window.reset();
    if (form == &restarted) ResetPop3Engine();
    window = Open(*form, view);
    const TDeleteRow& row = RowOf(*window, second);
    EXPECT_FALSE(row.Checked);
    EXPECT_TRUE(row.Pending);
    EXPECT_EQ(row.PendingLog, paths_.At(log));
  }

  if (c.mailGone) dovecot_.HoldMails("alice", {id});
  if (c.loginRefused) Settings().Host[0].POP3Password = "wrong";
  RowOf(*window, first).Checked = true;
  ASSERT_TRUE(window->Delete1Click());
  EXPECT_EQ(window->Summary, "1. 127.0.0.1 から " + c.summary);
  EXPECT_EQ(dovecot_.MailCount("alice"), c.mailsAfter);
  const TDeleteRow& row = RowOf(*window, c.dateAfter ? c.dateAfter : second);
  EXPECT_FALSE(row.Checked);
  EXPECT_EQ(row.Pending, c.pendingAfter);
  EXPECT_EQ(tarn::FileExists(paths_.At(log)), c.pendingAfter || c.mailGone);
  EXPECT_EQ(tarn::FileExists(pendingFile) ? tarn::test::ReadFile(pendingFile) : "", c.pendingAfter ? unticked : "");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ManualDeleteUntickedPending,
    ::testing::Values(TUntickedCase{"MailStillThere", false, false, 2, nullptr, false,
                                    "1 / 1 件のメールを削除しました。\n"
                                    "　チェックを外した削除未確定の 1 件のメールはサーバーに残っていたため、削除していません。\n"},
                      TUntickedCase{"MailGone", true, false, 1, kDeletedMark, false,
                                    "1 / 1 件のメールを削除しました。\n"
                                    "　チェックを外した削除未確定の 1 件のメールは、すでにサーバーから削除されていました（ログは残しています）。\n"},
                      // The unticked row is no candidate: the line counts it apart from them.
                      TUntickedCase{"LoginRefused", false, true, 3, nullptr, true,
                                    "-1 / 1 件のメールを削除しました。\n"
                                    "　ログインに失敗したため、チェックを外した削除未確定の 1 件のメールはそのまま残しています（次回の削除で確かめます）。\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Between a run in a child process and Dovecot: relays the dialogue line by line and kills the child
// (SIGKILL) at the chosen instant of the client's `nth` command beginning with `command`: as it
// arrives (sent on to the server first when `forward`), when the client sends its next command
// (not sent on: the child had read the answer and gone on), or once the server's next line was passed
// to the client. Without QUIT sent on, the server's connection is closed at once (the server carries
// out no DELE); after it, the server is read to its end, so its deletions are over. hidePipelining:
// the CAPA answer loses its PIPELINING line.
class TKillingRelay {
 public:
  enum class TWhen { Arrival, NextCommand, Answered };
  struct TKillAt {
    const char* command;
    int nth;
    bool forward;
    TWhen when;
  };
  TKillingRelay(int serverPort, TKillAt at, bool hidePipelining) : serverPort_(serverPort), at_(at), hide_(hidePipelining) {
    listener_ = tarn::test::ListenLoopback(&port_);
    thread_ = std::thread([this] { Run(); });
    // The test forks the program right after: a thread still starting then may hold a lock of the
    // allocator (the sanitizers' among them) that the child would wait for for good.
    while (!running_) std::this_thread::yield();
  }
  ~TKillingRelay() {
    stop_ = true;
    Join();
    ::close(listener_);
  }
  int Port() const { return port_; }
  void Target(pid_t pid) { target_ = pid; }
  // The relay is over: the child's connection and the server's end of it.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool Killed() const { return killed_; }
  bool QuitSent() const { return quitSent_; }
  // The message numbers of the DELEs passed to the server (after Join).
  const std::vector<int>& Deles() const { return deles_; }

 private:
  using Clock = std::chrono::steady_clock;
  void Run() {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    pollfd p{listener_, POLLIN, 0};
    running_ = true;
    while (!stop_ && ::poll(&p, 1, 100) <= 0)
      if (Clock::now() > deadline) return;
    if (stop_) return;
    const int client = ::accept(listener_, nullptr, nullptr);
    const int server = tarn::test::ConnectLoopback(serverPort_);
    if (client >= 0 && server >= 0) Relay(client, server, deadline);
    ::close(client);
    ::close(server);
  }
  void Kill() {
    while (target_ == 0) std::this_thread::yield();
    ::kill(target_, SIGKILL);
    killed_ = true;
  }
  static void Send(int fd, const std::string& line) { ::send(fd, line.data(), line.size(), MSG_NOSIGNAL); }
  void FromClient(int server, const std::string& line) {
    if (killed_) return;
    if (armed_ && at_.when == TWhen::NextCommand) return Kill();
    const bool trigger = line.rfind(at_.command, 0) == 0 && ++seen_ == at_.nth;
    if (trigger && !at_.forward) return Kill();
    Send(server, line);
    if (line.rfind("DELE ", 0) == 0) deles_.push_back(std::atoi(line.c_str() + 5));
    if (line.rfind("QUIT", 0) == 0) quitSent_ = true;
    if (trigger && at_.when == TWhen::Arrival) Kill();
    armed_ = armed_ || trigger;
  }
  void FromServer(int client, const std::string& line) {
    if (hide_ && line == "PIPELINING\r\n") return;
    if (killed_) return;
    Send(client, line);
    if (armed_ && at_.when == TWhen::Answered) Kill();
  }
  void Relay(int client, int server, Clock::time_point deadline) {
    std::string in[2];
    char buffer[65536];
    while (!stop_ && Clock::now() < deadline) {
      if (killed_ && !quitSent_) return;
      pollfd p[2] = {{killed_ ? -1 : client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          if (i == 1 || !quitSent_) return;
          killed_ = true;  // the child is gone: the server's answer to its QUIT is read to the end
          continue;
        }
        in[i].append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = in[i].find('\n')) != std::string::npos;) {
          const std::string line = in[i].substr(0, end + 1);
          in[i].erase(0, end + 1);
          i == 0 ? FromClient(server, line) : FromServer(client, line);
        }
      }
    }
  }

  int serverPort_, listener_ = -1, port_ = 0;
  TKillAt at_;
  bool hide_;
  int seen_ = 0;
  bool armed_ = false;
  std::vector<int> deles_;
  std::atomic<pid_t> target_{0};
  std::atomic<bool> killed_{false}, quitSent_{false}, stop_{false}, running_{false};
  std::thread thread_;
};

// The program killed while its run deletes mails 1 to 3 of four, at each instant from the first DELE
// to QUIT's "+OK", with PIPELINING and one command at a time. Whatever the instant, each DELE that
// reached the server has its row pending with its log in the next window, and no log stands for a
// mail that nothing names. The next run, for mails 1 and 3 (ticked again where they are not pending)
// with mail 2 unticked, settles it all: one log for each mail gone, none for a mail still there, and
// nothing left pending.
struct TKillCase {
  const char* name;
  TKillingRelay::TKillAt at;
  bool quitReached;  // the server got the QUIT: the DELEs it took were carried out
};

void PrintTo(const TKillCase& c, std::ostream* os) { *os << c.name; }

class ManualDeleteKilled : public ManualDeleteAfterCheck, public ::testing::WithParamInterface<std::tuple<TKillCase, bool>> {};

TEST_P(ManualDeleteKilled, EachDeletionHasOneLogWhateverInstantTheProgramStopsAt) {
  const auto& [c, pipelined] = GetParam();
  std::vector<std::string> mails;
  for (int n = 1; n <= 4; ++n) mails.push_back(MailOf("Mon, 5 Jan 2004 10:00:0" + std::to_string(n) + " +0900", "m" + std::to_string(n)));
  TRecordingView view;
  {
    TManualDeletion checked(form_, view);
    CheckAndLoad(mails, checked);
  }
  const std::vector<std::string> uidls = dovecot_.Uidls("alice");
  // Mail n's row (1 to 4; the list holds the newest first).
  auto rowOf = [&](TManualDeletion& window, int n) -> TDeleteRow& {
    auto& rows = window.Tabs[0];
    return *std::find_if(rows.begin(), rows.end(), [&](const TDeleteRow& r) { return r.Id == uidls[static_cast<size_t>(n - 1)]; });
  };
  Settings().Debug.LOG_HED = 1;
  TKillingRelay relay(dovecot_.Port(), c.at, !pipelined);
  Settings().Host[0].PORT_NO = relay.Port();
  Pop3Cleanup();  // the child starts the engine's worker of its own
  const pid_t child = ::fork();
  if (child == 0) {
    RunTicked(view, 1, [&](TManualDeletion& window) {
      for (int n = 1; n <= 3; ++n) rowOf(window, n).Checked = true;
    });
    for (;;) ::pause();  // killed by the relay
  }
  ASSERT_GT(child, 0);
  relay.Target(child);
  int status = 0;
  for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
    if (waited == 6000) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "not killed";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  relay.Join();
  ASSERT_TRUE(relay.Killed());
  ASSERT_EQ(relay.QuitSent(), c.quitReached);
  // The relay's session with the server ends at the QUIT's answer; the server's own end of it may
  // still be on its way.
  ASSERT_TRUE(dovecot_.WaitForSessionsToEnd("alice", 10)) << dovecot_.Log();
  ASSERT_EQ(dovecot_.MailCount("alice"), c.quitReached ? 1u : 4u) << dovecot_.Log();
  auto onServer = [&](int n) { return !c.quitReached || n == 4; };
  const std::string day = paths_.At("LOG\\200401");
  auto logOf = [&](int n) { return day + "/0510000" + std::to_string(n) + ".TXT"; };

  // The next window: every DELE that reached the server is pending with its log, unless its mail
  // is gone; every log is a pending row's, unless its mail is gone.
  Settings().Host[0].PORT_NO = dovecot_.Port();
  TManualDeletion next(form_, view);
  next.TabShown[0] = true;
  ASSERT_EQ(next.LoadTab(0), tarn::ReadStatus::Ok);
  ASSERT_EQ(next.Tabs[0].size(), 4u);
  for (int n = 1; n <= 4; ++n) {
    const TDeleteRow& row = rowOf(next, n);
    const bool deleSent = std::count(relay.Deles().begin(), relay.Deles().end(), n) > 0;
    if (deleSent && onServer(n)) {
      EXPECT_TRUE(row.Pending && row.Checked) << n;
      EXPECT_EQ(row.PendingLog, logOf(n)) << n;
    }
    if (tarn::FileExists(logOf(n)) && onServer(n)) {
      EXPECT_EQ(row.PendingLog, logOf(n)) << n;
    }
  }

  // The user ticks mails 1 and 3 again where they are not pending, and takes mail 2's tick off.
  for (int n : {1, 3}) rowOf(next, n).Checked = true;
  if (rowOf(next, 2).Pending) {
    ASSERT_TRUE(next.SetTick(0, static_cast<size_t>(&rowOf(next, 2) - next.Tabs[0].data()), false));
  }
  ASSERT_TRUE(next.Delete1Click());
  EXPECT_EQ(dovecot_.MailCount("alice"), c.quitReached ? 1u : 2u);
  std::vector<std::string> logs;
  for (int n = 1; n <= 3; ++n)
    if (n != 2 || c.quitReached) logs.push_back("0510000" + std::to_string(n) + ".TXT");
  EXPECT_EQ(tarn::ListFiles(day), logs) << "one log for each mail gone, none for a mail still there";
  EXPECT_FALSE(tarn::FileExists(paths_.At(kPendingDeletionsFile))) << "nothing left pending";
  for (const TDeleteRow& row : next.Tabs[0]) EXPECT_FALSE(row.Pending) << row.Id;
}

INSTANTIATE_TEST_SUITE_P(
    Kills, ManualDeleteKilled,
    ::testing::Combine(
        ::testing::Values(
            TKillCase{"AtTheFirstDele", {"DELE", 1, true, TKillingRelay::TWhen::Arrival}, false},
            TKillCase{"AfterTheFirstDelesAnswer", {"DELE", 1, true, TKillingRelay::TWhen::NextCommand}, false},
            TKillCase{"AtTheLastDele", {"DELE", 3, true, TKillingRelay::TWhen::Arrival}, false},
            TKillCase{"AfterTheLastDelesAnswer", {"DELE", 3, true, TKillingRelay::TWhen::NextCommand}, false},
            TKillCase{"RightBeforeQuit", {"QUIT", 1, false, TKillingRelay::TWhen::Arrival}, false},
            TKillCase{"AfterQuitsFirstByte", {"QUIT", 1, true, TKillingRelay::TWhen::Arrival}, true},
            TKillCase{"AfterQuitsOk", {"QUIT", 1, true, TKillingRelay::TWhen::Answered}, true}),
        ::testing::Bool()),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Pipelined" : ""); });

// The same at uniform random instants (seeded: a failure names its round and instant), over one
// account and over two (alice's and bob's, one run for both): each round four new mails in each
// mailbox and the pending deletions and logs of the earlier rounds gone, a window's run for mails 1
// to 3 of each account killed after a delay drawn from the length of an unkilled run, then the
// next window and its run as above. Before that run no log has gone whose mail is gone, and every
// log is a pending row's or its mail's who is gone; after it, one log for each mail gone, none for
// a mail still there, no other file, and nothing pending.
class ManualDeleteKilledAtRandom : public ManualDeleteAfterCheck, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(ManualDeleteKilledAtRandom, EachDeletionHasOneLog) {
  const auto [pipelined, accounts] = GetParam();
  constexpr int kKills = 10;
  const unsigned seed = tarn::test::KillSeed(20261216u, (pipelined ? 1 : 0) + 2 * static_cast<unsigned>(accounts));
  std::mt19937 random(seed);
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  WriteScenarioSettings();
  form_.UpdateToolMenu();
  const std::string users[] = {"alice", "bob"};
  for (int t = 0; t < accounts && !pipelined; ++t)
    Pop3Engine().WithoutPipelining.insert("127.0.0.1:" + std::to_string(dovecot_.Port()) + ":" + users[t]);
  const std::string day = paths_.At("LOG\\200401");
  // Mail n of account t: dated 10:00:0n (alice) or 10:00:1n (bob), its log named so.
  auto logOf = [&](int t, int n) { return "051000" + std::to_string(t) + std::to_string(n) + ".TXT"; };
  TRecordingView view;
  long long unkilledUs = 0;
  for (int round = 0; round <= kKills; ++round) {
    // Mailboxes of four new mails, checked, and nothing of the earlier rounds.
    std::filesystem::remove_all(day);
    tarn::RemoveFile(paths_.At(kPendingDeletionsFile));
    std::vector<std::vector<std::string>> uidls;
    for (int t = 0; t < accounts; ++t) {
      dovecot_.HoldMails(users[t], dovecot_.Uidls(users[t]));
      for (int n = 1; n <= 4; ++n)
        dovecot_.AddMail(users[t], MailOf("Mon, 5 Jan 2004 10:00:" + std::to_string(t) + std::to_string(n) + " +0900",
                                          "m" + std::to_string(n)));
      uidls.push_back(dovecot_.Uidls(users[t]));
      ASSERT_EQ(uidls.back().size(), 4u);
    }
    for (int t = 0; t < accounts; ++t) form_.TrayMenuClick("NC" + std::to_string(t + 1));
    Settings().Debug.LOG_HED = 1;
    auto rowOf = [&](TManualDeletion& window, int t, int n) -> TDeleteRow& {
      auto& rows = window.Tabs[static_cast<size_t>(t)];
      const std::string& id = uidls[static_cast<size_t>(t)][static_cast<size_t>(n - 1)];
      return *std::find_if(rows.begin(), rows.end(), [&](const TDeleteRow& r) { return r.Id == id; });
    };
    auto gone = [&](int t, int n) {
      const std::vector<std::string> left = dovecot_.Uidls(users[t]);
      return std::find(left.begin(), left.end(), uidls[static_cast<size_t>(t)][static_cast<size_t>(n - 1)]) == left.end();
    };
    const long long delayUs =
        round == 0 ? 0 : std::uniform_int_distribution<long long>(1, std::max<long long>(unkilledUs, 2))(random);
    const std::string at = "seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", killed after " +
                           std::to_string(delayUs) + " us";
    Pop3Cleanup();  // the child starts the engine's worker of its own
    const tarn::test::TKilledChild child = tarn::test::RunKilledAfter(delayUs, [&] {
      RunTicked(view, accounts, [&](TManualDeletion& window) {
        for (int t = 0; t < accounts; ++t)
          for (int n = 1; n <= 3; ++n) rowOf(window, t, n).Checked = true;
      });
    });
    ASSERT_TRUE(child.Killed || child.Ended) << at;
    if (round == 0) {
      ASSERT_TRUE(child.Ended) << at;
      unkilledUs = child.TookUs;
    }
    // The server ends the killed run's sessions (a QUIT on its way deletes at its end).
    for (int t = 0; t < accounts; ++t)
      ASSERT_TRUE(dovecot_.WaitForSessionsToEnd(users[t], 5)) << at << "\n" << dovecot_.Log();

    TManualDeletion next(form_, view);
    const std::vector<std::string> files = tarn::ListFiles(day);
    for (int t = 0; t < accounts; ++t) {
      next.TabShown[static_cast<size_t>(t)] = true;
      ASSERT_EQ(next.LoadTab(t), tarn::ReadStatus::Ok) << at;
      ASSERT_EQ(next.Tabs[static_cast<size_t>(t)].size(), 4u) << at;
      for (int n = 1; n <= 4; ++n) {
        const bool logged = std::count(files.begin(), files.end(), logOf(t, n)) == 1;
        if (gone(t, n)) {
          EXPECT_TRUE(logged) << at << ": the log of a deletion the server made went, mail " << t << "/" << n;
        } else if (logged) {
          EXPECT_EQ(rowOf(next, t, n).PendingLog, day + "/" + logOf(t, n)) << at << ": a log nothing names, mail " << t << "/" << n;
        }
      }
    }
    // Mail 2 of each account, pending or not, is left unticked: the run deletes it no more.
    std::vector<bool> goneBefore2;
    for (int t = 0; t < accounts; ++t) {
      goneBefore2.push_back(gone(t, 2));
      for (int n : {1, 3}) rowOf(next, t, n).Checked = true;
      if (rowOf(next, t, 2).Pending) {
        const auto& rows = next.Tabs[static_cast<size_t>(t)];
        ASSERT_TRUE(next.SetTick(t, static_cast<size_t>(&rowOf(next, t, 2) - rows.data()), false)) << at;
      }
    }
    ASSERT_TRUE(next.Delete1Click()) << at;
    std::vector<std::string> logs;
    for (int t = 0; t < accounts; ++t)
      for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(gone(t, n), n == 1 || n == 3 || (n == 2 && goneBefore2[static_cast<size_t>(t)])) << at << ": mail " << t << "/" << n;
        if (gone(t, n)) logs.push_back(logOf(t, n));
      }
    std::sort(logs.begin(), logs.end());
    EXPECT_EQ(tarn::ListFiles(day), logs) << at << ": one log for each mail gone, none for a mail still there";
    EXPECT_FALSE(tarn::FileExists(paths_.At(kPendingDeletionsFile))) << at;
    for (int t = 0; t < accounts; ++t)
      for (const TDeleteRow& row : next.Tabs[static_cast<size_t>(t)]) EXPECT_FALSE(row.Pending) << at << row.Id;
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Kills, ManualDeleteKilledAtRandom, ::testing::Combine(::testing::Bool(), ::testing::Values(1, 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Pipelined" : "OneCommandAtATime") +
                                  (std::get<1>(info.param) == 2 ? "TwoAccounts" : "");
                         });

// ---- Against the scripted server ----

using tarn::test::FakeReply;

class ManualDeleteFake : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.SetProgramDir(dir.Path());
    tarn::CreateDir(dir.File("LOG"));
    tarn::presence::SetRuntimeDirForTests(runtime.Path());
    ResetSettings();
    ResetPop3Engine();
    form.Paths = paths;
    server.Greeting(FakeReply::Text("+OK ready\r\n"));
  }
  void TearDown() override {
    tarn::presence::SetRuntimeDirForTests("");
    ResetPop3Engine();
  }

  void Start(int messages) {
    server.On("STAT", FakeReply::Text("+OK " + std::to_string(messages) + " 1000\r\n"));
    ASSERT_TRUE(server.Start());
    TAccountSettings& a = Settings().Host[0];
    a.POP3HostName = "127.0.0.1";
    a.PORT_NO = server.Port();
    a.POP3UserName = "u";
    a.POP3Password = "p";
    Settings().Debug.RETRY_CNT = 1;
    Settings().Debug.TIME_OUT = 60;
    run.TabShown[0] = true;
  }
  // Mail n's header for TOP n 0, and its size for LIST n.
  void Top(int n, const std::string& date, long long size = 100) {
    server.On("TOP " + std::to_string(n) + " 0", FakeReply::Text("+OK\r\n" + MailOf(date, "s").substr(0, MailOf(date, "s").find("\r\n\r\n") + 4) + ".\r\n"));
    server.On("LIST " + std::to_string(n), FakeReply::Text("+OK " + std::to_string(n) + " " + std::to_string(size) + "\r\n"));
  }
  TDeleteRow& Row(const std::string& id, long long size = 100, const std::string& date = "2004/01/05 10:00:01") {
    TDeleteRow row;
    row.Number = static_cast<int>(run.Tabs[0].size() + 1);
    row.Date = date;
    row.Id = id;
    row.Size = std::to_string(size);
    row.Subject = "s";
    row.Checked = true;
    run.Tabs[0].push_back(row);
    return run.Tabs[0].back();
  }
  // Four mails of four dates (10:00:01 to 10:00:04), each with its row, ticked; the server started.
  void StartWithFourTickedMails() {
    server.On("UIDL", FakeReply::Text("+OK\r\n1 u1\r\n2 u2\r\n3 u3\r\n4 u4\r\n.\r\n"));
    for (int n = 1; n <= 4; ++n) {
      Top(n, "Mon, 5 Jan 2004 10:00:0" + std::to_string(n) + " +0900");
      Row("u" + std::to_string(n), 100, "2004/01/05 10:00:0" + std::to_string(n));
    }
    Start(4);
  }
  // The server lists PIPELINING (with TOP and UIDL) in its CAPA answer.
  void OfferPipelining() { server.On("CAPA", FakeReply::Text("+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n")); }
  // The messages the server deleted, in ascending order: those of the DELEs of each session before
  // the QUIT that ended it (RSET sets them back; a session without QUIT deletes none). A session
  // begins with CAPA. refused: DELEs (and RSET) it answered with -ERR.
  std::vector<int> Gone(const std::vector<std::string>& refused = {}) const {
    auto taken = [&](const std::string& c) { return std::find(refused.begin(), refused.end(), c) == refused.end(); };
    std::vector<int> gone, marked;
    for (const std::string& c : server.Commands()) {
      if ((c == "RSET" && taken(c)) || c == "CAPA") marked.clear();
      if (c == "QUIT") {
        gone.insert(gone.end(), marked.begin(), marked.end());
        marked.clear();
      }
      if (c.rfind("DELE ", 0) == 0 && taken(c)) marked.push_back(std::stoi(c.substr(5)));
    }
    std::sort(gone.begin(), gone.end());
    return gone;
  }
  bool Sent(const std::string& command) const {
    for (const std::string& c : server.Commands())
      if (c == command) return true;
    return false;
  }

  tarn::test::ScopedFastClock clock;
  tarn::test::TempDir dir, runtime;
  TAppPaths paths;
  Ttrnmain form{TAppPaths{}};
  tarn::test::FakePop3Server server;
  TRecordingView view;
  TManualDeletion run{form, view};
};
const char* const kDate = "Mon, 5 Jan 2004 10:00:01 +0900";

// What the server does with the deletions, and what the window then shows, logs, says and prunes.
// Every mail has the same date; the window's list holds a record of each mail, and the rows
// `ticked` are ticked. A row stands for one mail only when exactly one mail verifies; the rows are
// marked, logged and pruned only after the server acknowledged the QUIT. A server that offers
// pipelining gets the same outcome.
struct TServerCase {
  const char* name;
  bool uidl;  // UIDL mode, else LIST mode (PseudoUidl records)
  struct Mail {
    std::string uidl;
    long long size;
    std::string received;  // the id in its Received: line
  };
  std::vector<Mail> mails;
  std::vector<int> ticked;  // message numbers whose rows are ticked
  std::vector<std::pair<std::string, FakeReply>> replies;
  std::vector<std::string> deles;  // the DELE commands sent
  std::vector<std::string> marks;  // each row's date field afterwards ("" unchanged)
  std::string summary;
  std::string summaryPipelined = {};  // "" the same
};

void PrintTo(const TServerCase& c, std::ostream* os) { *os << c.name; }

class ManualDeleteServerBehaviour : public ManualDeleteFake,
                                    public ::testing::WithParamInterface<std::tuple<TServerCase, bool>> {
 protected:
  static std::string Header(const std::string& received) {
    return "Return-Path: <sender@example.jp>\r\nReceived: from mx.example.jp by pop.example.jp with id " + received +
           "\r\nDate: Mon, 5 Jan 2004 10:00:01 +0900\r\nFrom: sender@example.jp\r\nSubject: s\r\n";
  }
};

TEST_P(ManualDeleteServerBehaviour, OnlyAnAcknowledgedDeletionOfAnUnambiguousMailCounts) {
  const TServerCase& c = std::get<0>(GetParam());
  if (std::get<1>(GetParam())) OfferPipelining();
  Settings().Host[0].UIDL_NON = c.uidl ? 0 : 1;
  Settings().Debug.LOG_HED = 1;
  std::string listing = "+OK\r\n", list;
  for (size_t i = 0; i < c.mails.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const TServerCase::Mail& m = c.mails[i];
    listing += n + " " + (c.uidl ? m.uidl : std::to_string(m.size)) + "\r\n";
    server.On("TOP " + n + " 0", FakeReply::Text("+OK\r\n" + Header(m.received) + "\r\n.\r\n"));
    server.On("LIST " + n, FakeReply::Text("+OK " + n + " " + std::to_string(m.size) + "\r\n"));
    std::string id = m.uidl;
    if (!c.uidl) MakeHeaderChecksumId(Header(m.received), id);
    char summary[64];
    std::snprintf(summary, sizeof summary, " %10lld 2004/01/05 10:00:01,\tsender@example.jp,\ts", m.size);
    list += summary + std::string("\r\n") + id + "\r\n";
  }
  server.On(c.uidl ? "UIDL" : "LIST", FakeReply::Text(listing + ".\r\n"));
  for (const auto& [command, reply] : c.replies) server.On(command, reply);
  Start(static_cast<int>(c.mails.size()));
  tarn::CreateDir(dir.File("HOST"));
  tarn::test::WriteFile(paths.HostLog(0), list);
  ASSERT_EQ(LoadDeleteRows(paths.HostLog(0), run.Tabs[0]), tarn::ReadStatus::Ok);
  for (int n : c.ticked) run.Tabs[0][static_cast<size_t>(n - 1)].Checked = true;

  ASSERT_TRUE(run.Delete1Click()) << c.name;
  std::vector<std::string> deles;
  for (const std::string& command : server.Commands())
    if (command.rfind("DELE", 0) == 0) deles.push_back(command);
  EXPECT_EQ(deles, c.deles) << c.name;
  const bool pipelined = std::get<1>(GetParam());
  EXPECT_EQ(run.Summary, pipelined && !c.summaryPipelined.empty() ? c.summaryPipelined : c.summary) << c.name;
  std::vector<std::string> kept = tarn::SplitLines(list), left;
  bool deleted = false;
  for (size_t r = 0; r < run.Tabs[0].size(); ++r) {
    const TDeleteRow& row = run.Tabs[0][r];
    const bool ticked = std::find(c.ticked.begin(), c.ticked.end(), static_cast<int>(r + 1)) != c.ticked.end();
    EXPECT_EQ(row.Date, c.marks[r].empty() ? "2004/01/05 10:00:01" : c.marks[r]) << c.name << " row " << r + 1;
    EXPECT_EQ(row.Checked, ticked && c.marks[r].empty()) << c.name << " row " << r + 1;
    if (c.marks[r].empty()) left.insert(left.end(), {kept[2 * r], kept[2 * r + 1]});
    deleted = deleted || c.marks[r] == kDeletedMark;
  }
  // A row left ticked with its deletion pending keeps its log as well.
  const bool pending = std::any_of(run.Tabs[0].begin(), run.Tabs[0].end(), [](const TDeleteRow& r) { return r.Pending; });
  EXPECT_EQ(tarn::FileExists(paths.At("LOG\\200401\\05100001.TXT")), deleted || pending) << c.name;
  ASSERT_TRUE(PruneSeenMailList(paths.HostLog(0), run.Tabs[0]));
  EXPECT_EQ(tarn::test::ReadFile(paths.HostLog(0)), tarn::JoinLines(left)) << c.name;
}

const std::string kDone = "1. 127.0.0.1 から ";
const std::string kAmbiguous = "　同じ識別情報のメールがサーバーに複数あるため、1 件は削除しませんでした。\n";
const std::string kKept = "　サーバーが削除を確定しなかったため、1 件のメールはサーバーに残っています。\n";
std::string LeftTicked(int n) {
  return "　サーバーから削除の確定を得られなかったため、" + std::to_string(n) +
         " 件のメールはチェックを付けたまま残しています（次回の削除で確かめます）。\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManualDeleteServerBehaviour,
    ::testing::Combine(::testing::Values(
        // The server repeats a UIDL: the listed size tells its mails apart.
        TServerCase{"repeated UIDL, other size", true, {{"X", 100, "1"}, {"X", 5000, "2"}}, {2}, {}, {"DELE 2"},
                    {"", kDeletedMark}, kDone + "1 / 1 件のメールを削除しました。\n"},
        // ... nothing does when both have the same size and date: neither goes.
        TServerCase{"repeated UIDL, same size", true, {{"X", 5000, "1"}, {"X", 5000, "2"}}, {2}, {}, {},
                    {"", kNotFoundMark}, kDone + "0 / 1 件のメールを削除しました。\n" + kAmbiguous},
        // Two headers whose selected bytes differ only in their order have one PseudoUidl.
        TServerCase{"PseudoUidl collision", false, {{"", 300, "12"}, {"", 300, "21"}}, {2}, {}, {},
                    {"", kNotFoundMark}, kDone + "0 / 1 件のメールを削除しました。\n" + kAmbiguous},
        // The connection drops after the first DELE: whether a server took the QUIT sent after it
        // cannot be told, and the mail is still listed: its deletion stays pending with its log.
        // Pipelined, the second DELE went out with it and its answer was lost: no QUIT goes out.
        TServerCase{"dropped after DELE", true, {{"a", 100, "1"}, {"b", 100, "2"}}, {1, 2},
                    {{"DELE 1", FakeReply::Drop("+OK\r\n")}}, {"DELE 1"}, {"", ""},
                    kDone + "-1 / 2 件のメールを削除しました。\n" + LeftTicked(1),
                    kDone + "-1 / 2 件のメールを削除しました。\n" + kKept},
        TServerCase{"QUIT refused", true, {{"a", 100, "1"}}, {1},
                    {{"QUIT", FakeReply::Drop("-ERR some deleted messages not removed\r\n")}}, {"DELE 1"}, {""},
                    kDone + "-1 / 1 件のメールを削除しました。\n" + kKept},
        // A refused DELE ends the account; the QUIT makes the deletion before it final.
        TServerCase{"DELE refused after a deletion", true, {{"a", 100, "1"}, {"b", 100, "2"}}, {1, 2},
                    {{"DELE 2", FakeReply::Text("-ERR locked\r\n")}}, {"DELE 1", "DELE 2"}, {kDeletedMark, ""},
                    kDone + "-1 / 2 件のメールを削除しました。\n　交信エラーで中断しましたが、1 件のメールは削除されました。\n"}),
                       ::testing::Bool()),
    [](const auto& info) {
      std::string name;
      for (char ch : std::string(std::get<0>(info.param).name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name + (std::get<1>(info.param) ? "_Pipelined" : "");
    });

// A server that offers pipelining gets the header fetches of all rows ahead of their answers and the
// DELEs in one window; one that does not gets one command at a time. Either way the same mails go.
// The pending-deletion file is written once per DELE window.
class ManualDeleteRoundTrips : public ManualDeleteFake, public ::testing::WithParamInterface<bool> {};

TEST_P(ManualDeleteRoundTrips, TheCommandsOfARunGoOutAheadOfTheirAnswersWherePipeliningIsOffered) {
  constexpr int kMails = 20;
  const bool pipelined = GetParam();
  Settings().Debug.LOG_HED = 1;
  std::string uidl = "+OK\r\n";
  for (int n = 1; n <= kMails; ++n) {
    Top(n, "Mon, 5 Jan 2004 10:00:" + std::string(n < 10 ? "0" : "") + std::to_string(n) + " +0900");
    uidl += std::to_string(n) + " u" + std::to_string(n) + "\r\n";
  }
  server.On("UIDL", FakeReply::Text(uidl + ".\r\n"));
  if (pipelined) OfferPipelining();
  Start(kMails);
  // Every other mail ticked, and one row of a mail no longer on the server.
  for (int n = 1; n <= kMails; ++n)
    Row("u" + std::to_string(n), 100, "2004/01/05 10:00:" + std::string(n < 10 ? "0" : "") + std::to_string(n)).Checked =
        n % 2 == 0;
  Row("gone", 100);
  // The pending-deletion file's writes: the rows of each DELE window stored before it (the ten at
  // once with pipelining, each on its own without), and their entries settled after the QUIT.
  int stores = 0;
  const std::string pendingFile = paths.At(kPendingDeletionsFile);
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) {
    stores += path == pendingFile && (op == "write" || op == "remove");
    return false;
  });
  ASSERT_TRUE(run.Delete1Click());
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(stores, pipelined ? 2 : kMails / 2 + 1);

  std::vector<int> even;
  for (int n = 2; n <= kMails; n += 2) even.push_back(n);
  EXPECT_EQ(Gone(), even);
  EXPECT_EQ(run.Summary, kDone + "10 / 11 件のメールを削除しました。\n");
  EXPECT_EQ(run.Tabs[0][kMails].Date, kNotFoundMark);
  for (int n = 1; n <= kMails; ++n) EXPECT_EQ(run.Tabs[0][n - 1].Date == kDeletedMark, n % 2 == 0) << n;
  // CAPA, USER, PASS, STAT, UIDL, the window of the LIST n and TOP n 0, the DELEs, QUIT; one command
  // at a time, three round trips per ticked mail (LIST, TOP, DELE).
  if (pipelined) {
    EXPECT_LE(server.RoundTrips(), 9);
  } else {
    EXPECT_GE(server.RoundTrips(), 3 * kMails / 2);
  }
  std::vector<std::string> order;
  for (const std::string& c : server.Commands())
    if (c.rfind("TOP", 0) == 0 || c.rfind("DELE", 0) == 0) order.push_back(c.substr(0, c.find(' ')));
  EXPECT_EQ(std::is_sorted(order.begin(), order.end(), std::greater<>()), pipelined) << "every TOP before every DELE";
}

INSTANTIATE_TEST_SUITE_P(Servers, ManualDeleteRoundTrips, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pipelined" : "OneCommandAtATime"; });

// A server fault in the middle of the rows: four mails of four dates, every row ticked. The server
// deletes exactly the mails whose rows are marked deleted, each with its log; no row is marked for
// a mail that stays. One command at a time, the DELEs of the rows before the fault went out and the
// QUIT makes them final where the server still takes it (where it may, a mail still listed stays
// ticked with its deletion pending and its log); pipelined, no DELE goes out before every
// header was answered in step, so a session out of step or lost deletes nothing and marks nothing.
struct TFaultCase {
  const char* name;
  std::vector<std::pair<std::string, FakeReply>> replies;
  // One command at a time [0] and pipelined [1]: the rows afterwards (D deleted, N not found, -
  // unchanged) and the summary's lines after "1. 127.0.0.1 から ".
  std::array<std::string, 2> marks;
  std::array<std::string, 2> summary;
};

void PrintTo(const TFaultCase& c, std::ostream* os) { *os << c.name; }

class ManualDeleteFaults : public ManualDeleteFake, public ::testing::WithParamInterface<std::tuple<TFaultCase, bool>> {};

TEST_P(ManualDeleteFaults, TheServerDeletesExactlyTheMailsOfTheRowsMarkedDeleted) {
  const TFaultCase& c = std::get<0>(GetParam());
  const bool pipelined = std::get<1>(GetParam());
  Settings().Debug.LOG_HED = 1;
  if (pipelined) OfferPipelining();
  for (const auto& [command, reply] : c.replies) server.On(command, reply);  // before the sound answers
  StartWithFourTickedMails();
  ASSERT_TRUE(run.Delete1Click());

  std::string marks;
  std::vector<int> deleted;
  for (int n = 1; n <= 4; ++n) {
    const TDeleteRow& row = run.Tabs[0][static_cast<size_t>(n - 1)];
    marks += row.Date == kDeletedMark ? 'D' : row.Date == kNotFoundMark ? 'N' : '-';
    if (row.Date == kDeletedMark) deleted.push_back(n);
    EXPECT_EQ(row.Checked, !row.Marked()) << n;
    EXPECT_EQ(tarn::FileExists(paths.At("LOG\\200401\\0510000" + std::to_string(n) + ".TXT")),
              row.Date == kDeletedMark || row.Pending)
        << n;
  }
  EXPECT_EQ(marks, c.marks[pipelined]);
  EXPECT_EQ(Gone(), deleted);
  EXPECT_EQ(run.Summary, kDone + c.summary[pipelined]);
}

const std::string kFour = "-1 / 4 件のメールを削除しました。\n";
std::string Header(int n) {
  const std::string mail = MailOf("Mon, 5 Jan 2004 10:00:0" + std::to_string(n) + " +0900", "s");
  return mail.substr(0, mail.find("\r\n\r\n") + 4);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ManualDeleteFaults,
    ::testing::Combine(
        ::testing::Values(
            TFaultCase{"AllAnswered", {}, {"DDDD", "DDDD"}, {"4 / 4 件のメールを削除しました。\n", "4 / 4 件のメールを削除しました。\n"}},
            // "+ok" accepts a DELE as "+OK" does: the server deletes the mails, and their rows say so.
            TFaultCase{"DeleAnsweredInLowerCase",
                       {{"DELE", FakeReply::Text("+ok deleted\r\n")}},
                       {"DDDD", "DDDD"},
                       {"4 / 4 件のメールを削除しました。\n", "4 / 4 件のメールを削除しました。\n"}},
            // The tries end at a refused header fetch; the mails before it go.
            TFaultCase{"TopRefusedInTheMiddle",
                       {{"TOP 3 0", FakeReply::Text("-ERR busy\r\n")}},
                       {"DD--", "DD--"},
                       {kFour + "　交信エラーで中断しましたが、2 件のメールは削除されました。\n",
                        kFour + "　交信エラーで中断しましたが、2 件のメールは削除されました。\n"}},
            TFaultCase{"ConnectionDroppedInsideTheWindow",
                       {{"TOP 3 0", FakeReply::Drop("+OK\r\nReturn-Path: <sender@example.jp>\r\n")}},
                       {"----", "----"},
                       {kFour + LeftTicked(2), kFour}},
            // Two answers to one command: every later answer belongs to the command before it.
            TFaultCase{"AnswersOutOfStep",
                       {{"TOP 2 0", FakeReply::Text("+OK\r\n" + Header(2) + ".\r\n+OK\r\n" + Header(2) + ".\r\n")}},
                       {"D---", "----"},
                       {kFour + "　交信エラーで中断しましたが、1 件のメールは削除されました。\n", kFour}},
            // No answer to one command: every later answer belongs to the command after it.
            TFaultCase{"AnswerMissing",
                       {{"TOP 2 0", FakeReply::Silent()}},
                       {"D---", "----"},
                       {kFour + "　交信エラーで中断しましたが、1 件のメールは削除されました。\n", kFour}}),
        ::testing::Bool()),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Pipelined" : ""); });

// A DELE whose answer cannot be read cleanly (late, after a stray line, or lost with the commands
// behind the first of a window) may have been carried out: the session ends without QUIT, so the
// server deletes none of its mails, and no row is marked or logged. In every run the server deletes
// exactly the mails of the rows marked deleted, each with its log, and a second run deletes every
// ticked mail (one command at a time on a server whose window was lost, as its trace says).
struct TUnclearCase {
  const char* name;
  const char* command;  // "" none
  FakeReply reply;      // its first answer
  bool firstCommandOnly;
};

void PrintTo(const TUnclearCase& c, std::ostream* os) { *os << c.name; }

class ManualDeleteUnclearAnswers : public ManualDeleteFake,
                                   public ::testing::WithParamInterface<std::tuple<TUnclearCase, bool>> {
 protected:
  void ExpectMarksMatchTheServer() {
    std::vector<int> marked;
    for (int n = 1; n <= 4; ++n) {
      const bool deleted = run.Tabs[0][static_cast<size_t>(n - 1)].Date == kDeletedMark;
      if (deleted) marked.push_back(n);
      EXPECT_EQ(tarn::FileExists(paths.At("LOG\\200401\\0510000" + std::to_string(n) + ".TXT")), deleted) << n;
    }
    EXPECT_EQ(marked, Gone({"RSET"}));  // the scripted server refuses RSET
  }
};

TEST_P(ManualDeleteUnclearAnswers, TheServerDeletesExactlyTheMailsOfTheRowsMarkedDeleted) {
  const TUnclearCase& c = std::get<0>(GetParam());
  const bool pipelined = std::get<1>(GetParam());
  Settings().Debug.LOG_HED = 1;
  if (pipelined) OfferPipelining();
  if (*c.command != '\0') server.On(c.command, c.reply, 1);
  if (c.firstCommandOnly) server.FirstCommandOfEachRead();
  StartWithFourTickedMails();
  ASSERT_TRUE(run.Delete1Click());
  ExpectMarksMatchTheServer();

  Pop3SetOption(Pop3OptionTrace, 1);
  run.Delete1Click();  // the rows still ticked
  ExpectMarksMatchTheServer();
  EXPECT_EQ(Gone({"RSET"}), (std::vector<int>{1, 2, 3, 4}));
  if (c.firstCommandOnly && pipelined) {
    std::string trace;
    Pop3GetTrace(1, trace, kPop3TraceMax + 1);
    EXPECT_NE(trace.find("(-1: PIPELINING not used, replies fell out of step in an earlier session)"), std::string::npos)
        << trace;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ManualDeleteUnclearAnswers,
    ::testing::Combine(
        ::testing::Values(TUnclearCase{"FirstDeleAnsweredLate", "DELE 1", FakeReply::Late("+OK\r\n"), false},
                          TUnclearCase{"StrayLineBeforeDeleAnswer", "DELE 2",
                                       FakeReply::Text("hello there\r\n+OK deleted\r\n"), false},
                          TUnclearCase{"ErrThenOkToDele", "DELE 2",
                                       FakeReply::Text("-ERR not really\r\n+OK deleted\r\n"), false},
                          TUnclearCase{"ServerActsOnTheFirstCommandOfEachReadOnly", "", FakeReply{}, true}),
        ::testing::Bool()),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Pipelined" : ""); });

// QUIT went out and its "+OK" did not come back. A QUIT answered "-ERR" says that the server
// carried out none of the DELEs: each mail stays ticked without a log, and a mail gone all the same
// was removed by another client (not found, no log). A QUIT late or never answered may have been
// carried out, also later than the server's next session: a new session asks the server, each mail it
// no longer lists is marked deleted with its log, and each it still lists (or every mail, when it cannot
// be asked) stays ticked and keeps its log and its pending deletion, with individual logs off as well.
// The next run settles those: a mail gone was deleted then, a mail still there is deleted again with
// the same log. Four mails of four dates, every row ticked; the server's later sessions hold the
// mails not removed, numbered anew.
struct TQuitCase {
  const char* name;
  FakeReply quit;            // the answer to the first QUIT
  std::vector<int> removed;  // the mails gone after it (the server's doing, or another client's)
  bool removedLate;          // ... only once the next session was served (the server still at the QUIT)
  bool askable;              // the next session can log in
  const char* marks;         // the rows afterwards: D deleted, N not found, - unchanged (ticked)
  bool pending;              // the unchanged rows keep their logs: their deletions' fate is unknown
  std::string summary;       // after "1. 127.0.0.1 から "
  const char* marksAfter;    // the rows after a second run
  std::string summaryAfter;  // its summary after "1. 127.0.0.1 から "; "" nothing left to run
};

void PrintTo(const TQuitCase& c, std::ostream* os) { *os << c.name; }

// The scripted server's sessions over four mails of four dates (UIDLs u1 to u4).
class ManualDeleteSessions : public ManualDeleteFake {
 protected:
  std::string Marks() const { return MarksOf(run); }
  static std::string MarksOf(const TManualDeletion& window) {
    std::string marks;
    for (const TDeleteRow& row : window.Tabs[0]) {
      marks += row.Date == kDeletedMark ? 'D' : row.Date == kNotFoundMark ? 'N' : '-';
      EXPECT_EQ(row.Checked, !row.Marked()) << row.Number;
    }
    return marks;
  }
  // The seen-mail list a check left for the four mails, loaded into the window's first tab.
  void LoadFourMails(TManualDeletion& window) {
    std::string list;
    for (int n = 1; n <= 4; ++n)
      list += "        100 2004/01/05 10:00:0" + std::to_string(n) + ",\tsender@example.jp,\ts\r\nu" + std::to_string(n) + "\r\n";
    tarn::test::WriteFile(paths.HostLog(0), list);
    window.TabShown[0] = true;
    ASSERT_EQ(window.LoadTab(0), tarn::ReadStatus::Ok);
    ASSERT_EQ(window.Tabs[0].size(), 4u);
  }
  // The mails of a session: those numbered in `mails`, numbered anew from 1. times: 0 every later session.
  void Serve(const std::vector<int>& mails, int times) {
    std::string listing = "+OK\r\n";
    for (size_t i = 0; i < mails.size(); ++i) {
      const std::string k = std::to_string(i + 1);
      listing += k + " u" + std::to_string(mails[i]) + "\r\n";
      server.On("LIST " + k, FakeReply::Text("+OK " + k + " 100\r\n"), times);
      server.On("TOP " + k + " 0", FakeReply::Text("+OK\r\n" + Header(mails[i]) + ".\r\n"), times);
    }
    server.On("STAT", FakeReply::Text("+OK " + std::to_string(mails.size()) + " 400\r\n"), times);
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"), times);
  }
};

// Between the two runs the window stays open, or it is closed (its close prunes the marked rows) and
// opened again on the files, or the program is restarted as well (a new main form, the engine's
// state anew). Only the pending deletions come back ticked; the user ticks the other rows again.
enum class TBetweenRuns { SameWindow, Reopened, Restarted };

class ManualDeleteQuitAnswers : public ManualDeleteSessions,
                                public ::testing::WithParamInterface<std::tuple<TQuitCase, bool, bool, TBetweenRuns>> {};

TEST_P(ManualDeleteQuitAnswers, EveryMailTheServerRemovedIsMarkedWithItsLogAndTheRestStayTicked) {
  const auto& [c, pipelined, logs, between] = GetParam();
  Settings().Debug.LOG_HED = logs ? 1 : 0;
  if (pipelined) OfferPipelining();
  const std::vector<int> all{1, 2, 3, 4};
  std::vector<int> left;
  for (int n : all)
    if (std::find(c.removed.begin(), c.removed.end(), n) == c.removed.end()) left.push_back(n);
  Serve(all, 1);  // the first session
  LoadFourMails(run);
  for (TDeleteRow& row : run.Tabs[0]) row.Checked = true;
  server.On("QUIT", c.quit, 1);
  if (!c.askable) {
    server.On("PASS", FakeReply::Text("+OK\r\n"), 1);
    server.On("PASS", FakeReply::Text("-ERR not now\r\n"), 1);
  }
  if (c.removedLate) Serve(all, 1);
  Serve(left, 0);
  Start(4);
  const std::string day = paths.At("LOG\\200401");
  auto logsOf = [&](const std::string& marks) {
    std::vector<std::string> files;
    for (int n = 1; n <= 4; ++n)
      if (logs && (marks[n - 1] == 'D' || (marks[n - 1] == '-' && c.pending)))
        files.push_back("0510000" + std::to_string(n) + ".TXT");
    return files;
  };

  ASSERT_TRUE(run.Delete1Click());
  EXPECT_EQ(Marks(), c.marks);
  EXPECT_EQ(run.Summary, kDone + c.summary);
  EXPECT_EQ(tarn::ListFiles(day), logsOf(c.marks));
  const std::string pendingFile = paths.At(kPendingDeletionsFile);
  EXPECT_EQ(tarn::FileExists(pendingFile), c.pending);

  std::string marksAfter = c.marksAfter;
  Ttrnmain restarted{TAppPaths{}};
  restarted.Paths = paths;
  std::unique_ptr<TManualDeletion> reopened;
  TManualDeletion* window = &run;
  if (between != TBetweenRuns::SameWindow) {
    ASSERT_TRUE(PruneSeenMailList(paths.HostLog(0), run.Tabs[0]));
    if (between == TBetweenRuns::Restarted) ResetPop3Engine();
    reopened = std::make_unique<TManualDeletion>(between == TBetweenRuns::Restarted ? restarted : form, view);
    window = reopened.get();
    window->TabShown[0] = true;
    ASSERT_EQ(window->LoadTab(0), tarn::ReadStatus::Ok);  // the list as the close left it
    marksAfter.clear();
    std::vector<int> left;
    for (int n = 1; n <= 4; ++n)
      if (c.marks[n - 1] == '-') {
        marksAfter += c.marksAfter[n - 1];
        left.push_back(n);
      }
    ASSERT_EQ(window->Tabs[0].size(), left.size());
    for (size_t r = 0; r < left.size(); ++r) {
      TDeleteRow& row = window->Tabs[0][r];
      const std::string log = "LOG\\200401\\0510000" + std::to_string(left[r]) + ".TXT";
      EXPECT_EQ(row.Id, "u" + std::to_string(left[r]));
      EXPECT_EQ(row.Checked, c.pending) << row.Id;
      EXPECT_EQ(row.Pending, c.pending) << row.Id;
      EXPECT_EQ(row.PendingLog, c.pending && logs ? paths.At(log) : "") << row.Id;
      row.Checked = true;  // the user ticks the rest again
    }
  }
  EXPECT_EQ(window->Delete1Click(), !c.summaryAfter.empty());
  EXPECT_EQ(MarksOf(*window), marksAfter);
  if (!c.summaryAfter.empty()) {
    EXPECT_EQ(window->Summary, kDone + c.summaryAfter);
  }
  EXPECT_EQ(tarn::ListFiles(day), logsOf(c.marksAfter)) << "one log for each deleted mail";
  EXPECT_FALSE(tarn::FileExists(pendingFile)) << "every pending deletion settled";
}

const std::string kQuitFailed = "-1 / 4 件のメールを削除しました。\n";
std::string DeletedAfterAll(int n) {
  return "　交信エラーで中断しましたが、" + std::to_string(n) + " 件のメールは削除されました。\n";
}
std::string KeptByServer(int n) {
  return "　サーバーが削除を確定しなかったため、" + std::to_string(n) + " 件のメールはサーバーに残っています。\n";
}
std::string DeletedOf(int n, int candidates) {
  return std::to_string(n) + " / " + std::to_string(candidates) + " 件のメールを削除しました。\n";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ManualDeleteQuitAnswers,
    ::testing::Combine(
        ::testing::Values(
            // "-ERR" while another client removes two of the mails: they are not this run's.
            TQuitCase{"QuitRefusedSomeRemoved", FakeReply::Drop("-ERR some deleted messages not removed\r\n"), {1, 3},
                      false, true, "N-N-", false, kQuitFailed + KeptByServer(2), "NDND", DeletedOf(2, 2)},
            TQuitCase{"QuitRefusedNoneRemoved", FakeReply::Drop("-ERR not removed\r\n"), {}, false, true, "----", false,
                      kQuitFailed + KeptByServer(4), "DDDD", DeletedOf(4, 4)},
            TQuitCase{"QuitRefusedAndTheServerCannotBeAsked", FakeReply::Drop("-ERR not removed\r\n"), {1, 3}, false,
                      false, "----", false, kQuitFailed + KeptByServer(4), "NDND", DeletedOf(2, 4)},
            TQuitCase{"QuitAnsweredLate", FakeReply::Late("+OK bye\r\n"), {1, 2, 3, 4}, false, true, "DDDD", false,
                      kQuitFailed + DeletedAfterAll(4), "DDDD", ""},
            TQuitCase{"QuitNeverAnswered", FakeReply::Drop(), {1, 2, 3, 4}, false, true, "DDDD", false,
                      kQuitFailed + DeletedAfterAll(4), "DDDD", ""},
            // A slow server: QUIT answered after the time-out, the mails removed only after the next session.
            TQuitCase{"QuitAnsweredLateMailsRemovedAfterTheNextSession", FakeReply::Late("+OK bye\r\n"), {1, 2, 3, 4},
                      true, true, "----", true, kQuitFailed + LeftTicked(4), "DDDD", DeletedOf(4, 4)},
            TQuitCase{"QuitNeverAnsweredMailsStayListed", FakeReply::Silent(), {}, false, true, "----", true,
                      kQuitFailed + LeftTicked(4), "DDDD", DeletedOf(4, 4)},
            TQuitCase{"QuitNeverAnsweredAndTheServerCannotBeAsked", FakeReply::Silent(), {1, 3}, false, false, "----",
                      true, kQuitFailed + LeftTicked(4), "DDDD", DeletedOf(4, 4)}),
        ::testing::Bool(), ::testing::Bool(),
        ::testing::Values(TBetweenRuns::SameWindow, TBetweenRuns::Reopened, TBetweenRuns::Restarted)),
    [](const auto& info) {
      const TBetweenRuns between = std::get<3>(info.param);
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Pipelined" : "") +
             (std::get<2>(info.param) ? "" : "_NoLogs") +
             (between == TBetweenRuns::Reopened ? "_Reopened" : between == TBetweenRuns::Restarted ? "_Restarted" : "");
    });

// A deletion of unknown fate stays pending through a later run whose QUIT is refused: the server may
// still carry it out, and then the mail goes with the log written for it.
TEST_F(ManualDeleteSessions, APendingDeletionOutlivesARefusedQuitAndKeepsItsLog) {
  Settings().Debug.LOG_HED = 1;
  const std::vector<int> all{1, 2, 3, 4};
  for (int n : all) Row("u" + std::to_string(n), 100, "2004/01/05 10:00:0" + std::to_string(n));
  for (int session = 1; session <= 3; ++session) Serve(all, 1);
  Serve({2, 3, 4}, 0);  // the first run's deletion of mail 1 carried out at last
  server.On("QUIT", FakeReply::Silent(), 1);
  server.On("QUIT", FakeReply::Text("+OK\r\n"), 1);
  server.On("QUIT", FakeReply::Drop("-ERR not removed\r\n"), 1);
  Start(4);
  const std::string day = paths.At("LOG\\200401");
  const std::vector<std::string> logs{"05100001.TXT", "05100002.TXT", "05100003.TXT", "05100004.TXT"};

  ASSERT_TRUE(run.Delete1Click());
  EXPECT_EQ(Marks(), "----");
  EXPECT_EQ(tarn::ListFiles(day), logs);
  ASSERT_TRUE(run.Delete1Click());  // every mail deleted again, the QUIT refused
  EXPECT_EQ(Marks(), "D---");
  EXPECT_EQ(run.Summary, kDone + "-1 / 4 件のメールを削除しました。\n" +
                             "　交信エラーで中断しましたが、1 件のメールは削除されました。\n" +
                             "　サーバーが削除を確定しなかったため、3 件のメールはサーバーに残っています。\n");
  EXPECT_EQ(tarn::ListFiles(day), logs);
  ASSERT_TRUE(run.Delete1Click());
  EXPECT_EQ(Marks(), "DDDD");
  EXPECT_EQ(tarn::ListFiles(day), logs);
}

// Pending rows the user unticked, on a server with and without PIPELINING: the run for another mail
// looks them up and sends them no DELE. Mail 2 is gone (deleted then: marked, its log kept, not
// counted), mail 3 is still there (its deletion did not happen: its log goes).
class ManualDeleteLookOnly : public ManualDeleteSessions, public ::testing::WithParamInterface<bool> {};

TEST_P(ManualDeleteLookOnly, UntickedPendingRowsAreLookedUpButNeverDeleted) {
  if (GetParam()) OfferPipelining();
  Settings().Debug.LOG_HED = 1;
  const std::string log2 = "LOG\\200401\\05100002.TXT", log3 = "LOG\\200401\\05100003.TXT";
  for (const std::string& log : {log2, log3}) tarn::test::WriteFile(paths.At(log), ManualLog());
  tarn::test::WriteFile(paths.At(kPendingDeletionsFile), "01\t2004/01/05 10:00:02\tu2\t" + log2 + "\t0\r\n" +
                                                             "01\t2004/01/05 10:00:03\tu3\t" + log3 + "\t0\r\n");
  Serve({1, 3, 4}, 0);
  Start(3);
  LoadFourMails(run);
  run.Tabs[0][0].Checked = true;
  ASSERT_TRUE(run.Delete1Click());
  EXPECT_EQ(run.Summary, kDone + "1 / 1 件のメールを削除しました。\n" +
                             "　チェックを外した削除未確定の 1 件のメールはサーバーに残っていたため、削除していません。\n" +
                             "　チェックを外した削除未確定の 1 件のメールは、すでにサーバーから削除されていました（ログは残しています）。\n");
  EXPECT_EQ(Gone(), std::vector<int>{1});
  std::string marks;
  for (const TDeleteRow& row : run.Tabs[0]) {
    marks += row.Date == kDeletedMark ? 'D' : row.Marked() ? 'N' : '-';
    EXPECT_FALSE(row.Checked || row.Pending) << row.Id;
  }
  EXPECT_EQ(marks, "DD--");
  EXPECT_TRUE(tarn::FileExists(paths.At(log2)));
  EXPECT_FALSE(tarn::FileExists(paths.At(log3)));
  EXPECT_FALSE(tarn::FileExists(paths.At(kPendingDeletionsFile)));
}

INSTANTIATE_TEST_SUITE_P(Servers, ManualDeleteLookOnly, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pipelined" : "OneCommandAtATime"; });

// A pending entry whose log lies elsewhere (a damaged or crafted file): its row, unticked, is looked
// up and its mail is still there, so its deletion is over and the entry goes; but the file it names
// stays, since it is no log of the window's: outside the program folder, through a linked folder or
// as a link, or one of the program's own logs. The entry's log is not taken at the load either; a
// month folder turned into a link after the load leads nowhere at the removal. The program folder
// lies in `outer`, beside the folder "outside".
struct TForeignLog {
  const char* name;
  const char* stored;  // the entry's log field
  const char* file;    // the file that must stay, below outer
  bool takenAtLoad;
};

void PrintTo(const TForeignLog& c, std::ostream* os) { *os << c.name; }

class ManualDeleteForeignLog : public ManualDeleteSessions, public ::testing::WithParamInterface<TForeignLog> {};

TEST_P(ManualDeleteForeignLog, StaysAndTheEntryIsSettled) {
  const TForeignLog& c = GetParam();
  tarn::test::TempDir outer;
  paths.SetProgramDir(outer.File("prog"));
  form.Paths = paths;
  tarn::ForceDirectories(paths.At("LOG\\200401"));
  tarn::ForceDirectories(outer.File("outside"));
  for (const char* name : {"outside/victim.txt", "outside/05100003.TXT", "prog/LOG/LOG01.TXT"})
    tarn::test::WriteFile(outer.File(name), "not the window's");
  ASSERT_EQ(::symlink(outer.File("outside").c_str(), paths.At("LOG\\linked").c_str()), 0);
  ASSERT_EQ(::symlink(outer.File("outside/victim.txt").c_str(), paths.At("LOG\\200401\\05100004.TXT").c_str()), 0);
  if (c.takenAtLoad) tarn::test::WriteFile(paths.At(c.stored), ManualLog("the window's log"));
  tarn::test::WriteFile(paths.At(kPendingDeletionsFile), std::string("01\t2004/01/05 10:00:03\tu3\t") + c.stored + "\t0\r\n");
  Serve({1, 2, 3, 4}, 0);
  Start(4);
  LoadFourMails(run);
  ASSERT_TRUE(run.Tabs[0][2].Pending);
  EXPECT_EQ(run.Tabs[0][2].PendingLog, c.takenAtLoad ? paths.At(c.stored) : "");
  if (c.takenAtLoad) {
    // The month folder becomes a link to the folder outside.
    ASSERT_TRUE(tarn::RenamePath(paths.At("LOG\\200401"), paths.At("LOG\\200401.old")));
    ASSERT_EQ(::symlink(outer.File("outside").c_str(), paths.At("LOG\\200401").c_str()), 0);
  }
  run.Tabs[0][0].Checked = true;
  ASSERT_TRUE(run.Delete1Click());
  EXPECT_EQ(run.Summary, kDone + "1 / 1 件のメールを削除しました。\n"
                                 "　チェックを外した削除未確定の 1 件のメールはサーバーに残っていたため、削除していません。\n");
  EXPECT_EQ(Gone(), std::vector<int>{1});
  EXPECT_FALSE(run.Tabs[0][2].Pending || run.Tabs[0][2].Checked);
  EXPECT_FALSE(tarn::FileExists(paths.At(kPendingDeletionsFile)));
  EXPECT_EQ(tarn::test::ReadFile(outer.File(c.file)), "not the window's");
}

INSTANTIATE_TEST_SUITE_P(
    Files, ManualDeleteForeignLog,
    ::testing::Values(TForeignLog{"OutsideTheProgramFolder", "..\\outside\\victim.txt", "outside/victim.txt", false},
                      TForeignLog{"UpFromAMonthFolder", "LOG\\200401\\..\\..\\..\\outside\\05100003.TXT",
                                  "outside/05100003.TXT", false},
                      TForeignLog{"ThroughALinkedFolder", "LOG\\linked\\05100003.TXT", "outside/05100003.TXT", false},
                      TForeignLog{"ALinkedFile", "LOG\\200401\\05100004.TXT", "outside/victim.txt", false},
                      TForeignLog{"TheProgramsOwnLog", "LOG\\LOG01.TXT", "prog/LOG/LOG01.TXT", false},
                      TForeignLog{"AMonthFolderLinkedAfterTheLoad", "LOG\\200401\\05100003.TXT", "outside/05100003.TXT",
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A log that cannot be written: no DELE goes out without its log on the disk, neither that row's nor
// one after it. The rows before it are deleted with their logs; the others stay ticked as they
// were, pending nothing, and the summary names the log.
class ManualDeleteUnwrittenLog : public ManualDeleteSessions, public ::testing::WithParamInterface<bool> {};

TEST_P(ManualDeleteUnwrittenLog, StopsTheDeletionsBeforeItsDele) {
  if (GetParam()) OfferPipelining();
  Settings().Debug.LOG_HED = 1;
  Serve({1, 2, 3, 4}, 0);
  Start(4);
  LoadFourMails(run);
  for (TDeleteRow& row : run.Tabs[0]) row.Checked = true;
  const std::string log3 = paths.At("LOG\\200401\\05100003.TXT");
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "write" && path == log3; });
  run.Delete1Click();
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(Gone(), std::vector<int>({1, 2}));
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(tarn::FileExists(paths.At("LOG\\200401\\0510000" + std::to_string(n) + ".TXT")), n <= 2) << n;
  EXPECT_EQ(Marks(), "DD--");
  for (size_t r = 2; r < 4; ++r) EXPECT_FALSE(run.Tabs[0][r].Pending) << r;
  EXPECT_NE(run.Summary.find("　個別ログを書き込めなかったため、残りのメールは削除しませんでした。\n　" + tarn::PathText(log3) + "\n"),
            std::string::npos)
      << run.Summary;
  EXPECT_FALSE(tarn::FileExists(paths.At(kPendingDeletionsFile)));
}

INSTANTIATE_TEST_SUITE_P(Files, ManualDeleteUnwrittenLog, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pipelined" : "OneCommandAtATime"; });

// A run stopped while it wrote a log, before the file took its name: the entry names a log that is
// not there, and the temporary file of its write holds the mail. The next load forgets the name and
// removes that file; a link in its place, or one whose entry's log is there, stays.
TEST_F(ManualDeleteSessions, TheLoadRemovesTheTemporaryFileOfALogNeverWritten) {
  tarn::test::TempDir outside;
  tarn::test::WriteFile(outside.File("victim"), "elsewhere");
  const std::string log2 = "LOG\\200401\\05100002.TXT", log3 = "LOG\\200401\\05100003.TXT";
  const std::string log4 = "LOG\\200401\\05100004.TXT";
  tarn::ForceDirectories(paths.At("LOG\\200401"));
  tarn::test::WriteFile(paths.At(log2) + tarn::kTemporarySuffix, "削除理由");
  ASSERT_EQ(::symlink(outside.File("victim").c_str(), (paths.At(log3) + tarn::kTemporarySuffix).c_str()), 0);
  tarn::test::WriteFile(paths.At(log4), ManualLog());
  tarn::test::WriteFile(paths.At(log4) + tarn::kTemporarySuffix, "another write's");
  tarn::test::WriteFile(paths.At(kPendingDeletionsFile), "01\t2004/01/05 10:00:02\tu2\t" + log2 + "\t0\r\n" +
                                                             "01\t2004/01/05 10:00:03\tu3\t" + log3 + "\r\n" +
                                                             "01\t2004/01/05 10:00:04\tu4\t" + log4 + "\r\n");
  LoadFourMails(run);
  EXPECT_EQ(run.Tabs[0][1].PendingLog, "");
  EXPECT_EQ(run.Tabs[0][3].PendingLog, paths.At(log4));
  EXPECT_FALSE(tarn::FileExists(paths.At(log2) + tarn::kTemporarySuffix));
  EXPECT_EQ(tarn::test::ReadFile(outside.File("victim")), "elsewhere");
  EXPECT_TRUE(tarn::FileExists(paths.At(log3) + tarn::kTemporarySuffix));
  EXPECT_TRUE(tarn::FileExists(paths.At(log4) + tarn::kTemporarySuffix));
}

// The logs of the window and of the check share their folders and their names (the mail's date).
// A run stopped between storing a row's entry and writing its log left a name without a file; a
// check since deleted a mail of that second and wrote its log under that name. The row's next run,
// ticked or not, neither takes that log for the row's nor removes it: the ticked row's DELE gets a
// log of its own.
class ManualDeleteNameTakenSince : public ManualDeleteSessions, public ::testing::WithParamInterface<bool> {};

TEST_P(ManualDeleteNameTakenSince, TheChecksLogStays) {
  const bool ticked = GetParam();
  Settings().Debug.LOG_HED = 1;
  const std::string log3 = "LOG\\200401\\05100003.TXT";
  const std::string checks = "削除理由 ： 禁止リスト@差出人の （spam@example.jp） が From: に含まれる\r\nアカウント ： a\r\n";
  tarn::test::WriteFile(paths.At(log3), checks);
  tarn::test::WriteFile(paths.At(kPendingDeletionsFile),
                        "01\t2004/01/05 10:00:03\tu3\t" + log3 + (ticked ? "" : "\t0") + "\r\n");
  Serve({1, 2, 3, 4}, 0);
  Start(4);
  LoadFourMails(run);
  ASSERT_TRUE(run.Tabs[0][2].Pending);
  EXPECT_EQ(run.Tabs[0][2].PendingLog, "");
  run.Tabs[0][0].Checked = true;
  ASSERT_TRUE(run.Delete1Click());
  EXPECT_EQ(Gone(), ticked ? std::vector<int>({1, 3}) : std::vector<int>({1}));
  EXPECT_EQ(tarn::test::ReadFile(paths.At(log3)), checks);
  const std::string own = paths.At("LOG\\200401\\05100003.001");
  EXPECT_EQ(tarn::FileExists(own), ticked);
  if (ticked) {
    EXPECT_EQ(tarn::test::ReadFile(own).rfind(ManualLog(""), 0), 0u);
  }
  EXPECT_FALSE(tarn::FileExists(paths.At(kPendingDeletionsFile)));
}

INSTANTIATE_TEST_SUITE_P(Files, ManualDeleteNameTakenSince, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ticked" : "Unticked"; });

// A check killed right after it named in its list the deletion log of a mail of the same second,
// before the file was written (another instance of the program ran meanwhile, so no start settled
// the list yet). The run writes its log under that name; the next start, which settles the killed
// call's list, leaves the log of the deletion the server made final.
TEST_F(ManualDeleteSessions, AKilledChecksListLeavesTheRunsLogOfTheSameName) {
  Settings().Debug.LOG_HED = 1;
  tarn::ForceDirectories(paths.At("HOST"));
  tarn::test::WriteFile(CallFilesListPath(paths, 0), "FILE     : LOG\\200401\\05100003.TXT\r\n");
  Serve({1, 2, 3, 4}, 0);
  Start(4);
  LoadFourMails(run);
  run.Tabs[0][2].Checked = true;
  ASSERT_TRUE(run.Delete1Click());
  EXPECT_EQ(Gone(), std::vector<int>{3});
  SettleUnfinishedCallEnds(paths);
  const std::string log = paths.At("LOG\\200401\\05100003.TXT");
  ASSERT_TRUE(tarn::FileExists(log));
  EXPECT_EQ(tarn::test::ReadFile(log).rfind(ManualLog(""), 0), 0u);
}

// A pending row whose record two mails on the server answer to (the server lists mail 2's UIDL on
// two lines): its earlier deletion may have been carried out, with a like mail come since, or not.
// Its fate is unknown, so the row stays pending as the user left it, ticked or not, with its log and
// its entry; no DELE goes out for it.
class ManualDeleteAmbiguousPending : public ManualDeleteSessions, public ::testing::WithParamInterface<bool> {};

TEST_P(ManualDeleteAmbiguousPending, StaysPendingWithItsLog) {
  const bool ticked = GetParam();
  const std::string log2 = "LOG\\200401\\05100002.TXT", file = paths.At(kPendingDeletionsFile);
  tarn::test::WriteFile(paths.At(log2), ManualLog());
  const std::string entry = "01\t2004/01/05 10:00:02\tu2\t" + log2 + (ticked ? "" : "\t0") + "\r\n";
  tarn::test::WriteFile(file, entry);
  Serve({1, 2, 2, 4}, 0);
  Start(4);
  LoadFourMails(run);
  run.Tabs[0][0].Checked = true;
  ASSERT_TRUE(run.Delete1Click());
  EXPECT_EQ(run.Summary, kDone + (ticked ? "1 / 2 件のメールを削除しました。\n" + kAmbiguous
                                          : "1 / 1 件のメールを削除しました。\n"
                                            "　確かめられなかったため、チェックを外した削除未確定の 1 件のメールはそのまま残しています（次回の削除で確かめます）。\n"));
  EXPECT_EQ(Gone(), std::vector<int>{1});
  const TDeleteRow& row = run.Tabs[0][1];
  EXPECT_EQ(row.Date, "2004/01/05 10:00:02");
  EXPECT_EQ(row.Checked, ticked);
  EXPECT_TRUE(row.Pending);
  EXPECT_EQ(row.PendingLog, paths.At(log2));
  EXPECT_TRUE(tarn::FileExists(paths.At(log2)));
  EXPECT_EQ(tarn::test::ReadFile(file), entry);
}

INSTANTIATE_TEST_SUITE_P(Rows, ManualDeleteAmbiguousPending, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ticked" : "Unticked"; });

// Two windows on one program folder (a second instance), both opened before either runs: a save
// changes only the entries of the rows its own window settled or made pending. A's pending deletion
// of mail 1 outlives B's run, and B's of mail 3 outlives A's settling of its own.
TEST_F(ManualDeleteSessions, TwoWindowsOnOneFolderKeepEachOthersPendingDeletions) {
  Settings().Debug.LOG_HED = 1;
  for (int session = 1; session <= 4; ++session) Serve({1, 2, 3, 4}, 1);
  Serve({2, 3, 4}, 0);  // A's deletion of mail 1 carried out at last
  for (int run = 0; run < 2; ++run) {
    server.On("QUIT", FakeReply::Silent(), 1);
    server.On("QUIT", FakeReply::Text("+OK\r\n"), 1);  // the session that asks what was deleted
  }
  Start(4);
  TManualDeletion& a = run;
  TRecordingView viewB;
  TManualDeletion b(form, viewB);
  LoadFourMails(a);
  LoadFourMails(b);
  auto tickOnly = [](TManualDeletion& window, size_t ticked) {
    for (size_t r = 0; r < 4; ++r) window.Tabs[0][r].Checked = r == ticked;
  };
  const std::string file = paths.At(kPendingDeletionsFile);
  const std::string entry1 = "01\t2004/01/05 10:00:01\tu1\tLOG\\200401\\05100001.TXT\r\n";
  const std::string entry3 = "01\t2004/01/05 10:00:03\tu3\tLOG\\200401\\05100003.TXT\r\n";

  tickOnly(a, 0);
  ASSERT_TRUE(a.Delete1Click());
  tickOnly(b, 2);
  ASSERT_TRUE(b.Delete1Click());
  EXPECT_TRUE(b.Tabs[0][2].Pending);
  EXPECT_EQ(tarn::test::ReadFile(file), entry1 + entry3);
  ASSERT_TRUE(a.Delete1Click());  // mail 1 is gone: deleted then
  EXPECT_EQ(a.Tabs[0][0].Date, kDeletedMark);
  EXPECT_EQ(tarn::test::ReadFile(file), entry3);
  EXPECT_TRUE(b.SavePending());  // B's close
  EXPECT_EQ(tarn::test::ReadFile(file), entry3);
}

// Two windows that both show mail 1's pending deletion ticked: the user unticks it in A, then runs B
// for mail 3 without looking at mail 1 there. B takes A's untick from the file before its run: no
// second DELE of mail 1 goes out, and B's look finds it still there, so its deletion is over.
TEST_F(ManualDeleteSessions, AnUntickInOneWindowHoldsForTheRunOfAnother) {
  Serve({1, 2, 3, 4}, 0);
  server.On("QUIT", FakeReply::Silent(), 1);
  server.On("QUIT", FakeReply::Text("+OK\r\n"), 0);
  Start(4);
  TManualDeletion& a = run;
  TRecordingView viewB;
  TManualDeletion b(form, viewB);
  LoadFourMails(a);
  a.Tabs[0][0].Checked = true;
  ASSERT_TRUE(a.Delete1Click());
  ASSERT_TRUE(a.Tabs[0][0].Pending);
  LoadFourMails(b);
  ASSERT_TRUE(b.Tabs[0][0].Pending && b.Tabs[0][0].Checked);

  ASSERT_TRUE(a.SetTick(0, 0, false));
  b.Tabs[0][2].Checked = true;
  ASSERT_TRUE(b.Delete1Click());
  std::vector<std::string> deles;
  for (const std::string& c : server.Commands())
    if (c.rfind("DELE", 0) == 0) deles.push_back(c);
  EXPECT_EQ(deles, (std::vector<std::string>{"DELE 1", "DELE 3"}));
  EXPECT_FALSE(b.Tabs[0][0].Pending || b.Tabs[0][0].Checked);
  EXPECT_FALSE(tarn::FileExists(paths.At(kPendingDeletionsFile)));
}

// The pending-deletion file cannot be stored: a write fault (a full disk, a read-only file), a folder
// in its place, or a damaged file too large to be read (and never rewritten). No DELE goes out, since
// nothing would name its log if the program stopped before the QUIT settled it: the summary says so
// and names the file, and the row stays ticked as it was, without a log.
enum class TUnstored { WriteFault, Folder, TooLarge };
constexpr long long kDamagedSize = 100LL << 20;

class ManualDeleteUnstoredPending : public ManualDeleteSessions, public ::testing::WithParamInterface<TUnstored> {};

TEST_P(ManualDeleteUnstoredPending, NoDeleGoesOutAndTheSummaryNamesTheFile) {
  Settings().Debug.LOG_HED = 1;
  const std::string file = paths.At(kPendingDeletionsFile);
  tarn::ForceDirectories(paths.At("HOST"));
  switch (GetParam()) {
    case TUnstored::WriteFault:
      tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "write" && path == file; });
      break;
    case TUnstored::Folder: tarn::CreateDir(file); break;
    case TUnstored::TooLarge:
      tarn::test::WriteFile(file, "x");
      ASSERT_EQ(::truncate(file.c_str(), kDamagedSize), 0);
      break;
  }
  Serve({1, 2, 3, 4}, 0);
  server.On("QUIT", FakeReply::Silent(), 1);
  Start(4);
  LoadFourMails(run);
  run.Tabs[0][1].Checked = true;
  ASSERT_TRUE(run.Delete1Click());
  tarn::SetFileFaultHook(nullptr);
  const std::string summary = kDone + "-1 / 1 件のメールを削除しました。\n" +
                              "　削除未確定の記録ファイルに書き込めなかったため、残りのメールは削除しませんでした。\n　" +
                              file + "\n";
  EXPECT_EQ(run.Summary, summary);
  ASSERT_FALSE(view.Boxes.empty());
  EXPECT_EQ(view.Boxes.back(), summary);
  EXPECT_FALSE(Sent("DELE 2"));
  EXPECT_TRUE(run.Tabs[0][1].Checked);
  EXPECT_FALSE(run.Tabs[0][1].Pending);
  EXPECT_TRUE(tarn::ListFiles(paths.At("LOG\\200401")).empty());
  switch (GetParam()) {
    case TUnstored::WriteFault: EXPECT_FALSE(tarn::FileExists(file)); break;
    case TUnstored::Folder: EXPECT_TRUE(tarn::DirectoryExists(file)); break;
    case TUnstored::TooLarge:
      EXPECT_EQ(run.PendingFileWarning, PendingDeletionsUnreadText(file, true));
      EXPECT_EQ(tarn::FileSize(file), kDamagedSize);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ManualDeleteUnstoredPending,
                         ::testing::Values(TUnstored::WriteFault, TUnstored::Folder, TUnstored::TooLarge),
                         [](const auto& info) {
                           return info.param == TUnstored::WriteFault ? "WriteFault"
                                  : info.param == TUnstored::Folder   ? "Folder"
                                                                      : "TooLarge";
                         });

// The pending deletions as a later window reads them: each entry ticks the row of its record, found
// by date and identifier wherever the record now stands, with its log. An entry whose record has left
// the list ticks nothing and goes, its log kept, and so does a second entry of one record (else it
// would tick the row again once the first is settled); a log the user removed is forgotten; the
// entries of a list that cannot be read stay; a line of another form goes; identifiers keep a tab
// and a "%". An unreadable file ticks nothing and is left as it is.
TEST_F(ManualDeleteFake, PendingEntriesFollowTheirRecordsAndTheirLogs) {
  const std::string summary = ",\tsender@example.jp,\ts\r\n";
  tarn::test::WriteFile(paths.HostLog(0), "        100 2004/01/05 10:00:03" + summary + "u3\r\n" +
                                              "        100 2004/01/05 10:00:01" + summary + "u\t1%0A\r\n" +
                                              "        100 2004/01/05 10:00:04" + summary + "u4\r\n");
  tarn::test::WriteFile(paths.HostLog(1), "        100 2004/01/05 10:00:09" + summary + "x\r\n");
  for (const char* log : {"LOG\\200401\\05100001.TXT", "LOG\\200401\\05100002.TXT"}) tarn::test::WriteFile(paths.At(log), ManualLog());
  const std::string file = paths.At(kPendingDeletionsFile);
  const std::string entries =
      "01\t2004/01/05 10:00:01\tu%091%250A\tLOG\\200401\\05100001.TXT\r\n"
      "01\t2004/01/05 10:00:02\tu2\tLOG\\200401\\05100002.TXT\r\n"
      "01\t2004/01/05 10:00:03\tu3\tLOG\\200401\\05100003.TXT\r\n"
      "01\t2004/01/05 10:00:03\tu3\tLOG\\200401\\05100003.TXT\r\n"
      "not an entry\r\n"
      "02\t2004/01/05 10:00:09\tx\t\r\n";
  tarn::test::WriteFile(file, entries);
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "read" && path == file; });
  ASSERT_EQ(run.LoadTab(0), tarn::ReadStatus::Ok);
  EXPECT_FALSE(run.Tabs[0][1].Checked || run.Tabs[0][1].Pending);
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "read" && path == paths.HostLog(1); });
  EXPECT_EQ(run.LoadTab(1), tarn::ReadStatus::Error);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(tarn::test::ReadFile(file), entries);

  ASSERT_EQ(run.LoadTab(0), tarn::ReadStatus::Ok);
  ASSERT_EQ(run.Tabs[0].size(), 3u);
  struct Expected {
    std::string id;
    bool pending;
    std::string log;
  } expected[] = {{"u3", true, ""}, {"u\t1%0A", true, paths.At("LOG\\200401\\05100001.TXT")}, {"u4", false, ""}};
  for (size_t r = 0; r < 3; ++r) {
    const TDeleteRow& row = run.Tabs[0][r];
    EXPECT_EQ(row.Id, expected[r].id);
    EXPECT_EQ(row.Checked, expected[r].pending) << row.Id;
    EXPECT_EQ(row.Pending, expected[r].pending) << row.Id;
    EXPECT_EQ(row.PendingLog, expected[r].log) << row.Id;
  }
  EXPECT_EQ(tarn::test::ReadFile(file), "01\t2004/01/05 10:00:01\tu%091%250A\tLOG\\200401\\05100001.TXT\r\n"
                                        "01\t2004/01/05 10:00:03\tu3\t\r\n"
                                        "02\t2004/01/05 10:00:09\tx\t\r\n");
  EXPECT_TRUE(tarn::FileExists(paths.At("LOG\\200401\\05100002.TXT")));
}

TEST_F(ManualDeleteFake, AnIdThatBeginsAnotherUidlNeverMakesThatMailACandidate) {
  server.On("UIDL", FakeReply::Text("+OK\r\n1 abcdef\r\n2 abc\r\n.\r\n"));
  Top(1, kDate);
  Top(2, kDate);
  Start(2);
  Row("abc");
  EXPECT_EQ(run.DeleteCheckedMailsOfAccount(0, 1), 1);
  EXPECT_FALSE(Sent("TOP 1 0"));
  EXPECT_TRUE(Sent("DELE 2"));
  EXPECT_FALSE(Sent("DELE 1"));
  EXPECT_EQ(run.Tabs[0][0].Date, kDeletedMark);
}

// A server whose UIDLs hold a tab or a blank, listed after a blank or a tab: a row's identifier names
// the mail of that whole UIDL only, and a row that holds the first word of such a UIDL names none of
// them.
TEST_F(ManualDeleteFake, AUidlWithATabOrABlankInsideNamesOneMail) {
  server.On("UIDL", FakeReply::Text("+OK\r\n1 Ua1\t0001\r\n2\tUa1 0002 \r\n3 Ua1\r\n.\r\n"));
  for (int n = 1; n <= 3; ++n) Top(n, kDate);
  Start(3);
  Row("Ua1 0002");
  Row("Ua1");
  EXPECT_EQ(run.DeleteCheckedMailsOfAccount(0, 2), 2);
  EXPECT_EQ(Gone(), (std::vector<int>{2, 3}));
  EXPECT_FALSE(Sent("TOP 1 0"));
}

// UIDLs longer than RFC 1939's 70 characters make the UIDL listing longer than 256 bytes a mail: it
// is read all the same, and the row's mail is found by its UIDL.
TEST_F(ManualDeleteFake, ALongUidlListingStillFindsTheRowsMail) {
  const std::string id(700, 'c');
  const std::string shorter = "1 " + std::string(60, 'a') + "\r\n2 " + std::string(60, 'b') + "\r\n";
  server.On("UIDL", FakeReply::Text("+OK\r\n" + shorter + "3 " + id + "\r\n.\r\n"));
  Top(3, kDate);
  Start(3);
  Row(id);
  EXPECT_EQ(run.DeleteCheckedMailsOfAccount(0, 1), 1);
  EXPECT_EQ(Gone(), std::vector<int>{3});
  EXPECT_EQ(run.Tabs[0][0].Date, kDeletedMark);
}

// A server that pads its UIDL listing lines with blanks: the row's mail is found by its UIDL as the
// checks take it (without them).
TEST_F(ManualDeleteFake, APaddedUidlListingStillFindsTheRowsMail) {
  server.On("UIDL", FakeReply::Text("+OK\r\n1 a  \r\n2 b  \r\n3 c \r\n.\r\n"));
  Top(3, kDate);
  Start(3);
  Row("c");
  EXPECT_EQ(run.DeleteCheckedMailsOfAccount(0, 1), 1);
  EXPECT_EQ(Gone(), std::vector<int>{3});
  EXPECT_EQ(run.Tabs[0][0].Date, kDeletedMark);
}

TEST_F(ManualDeleteFake, AFailedUidlListingFallsBackToListAndAUidlRowNeverVerifies) {
  server.On("UIDL", FakeReply::Text("-ERR not here\r\n"));
  server.On("LIST", FakeReply::Text("+OK\r\n1 100\r\n.\r\n"));
  Top(1, kDate);
  Start(1);
  Row("abc");
  EXPECT_EQ(run.DeleteCheckedMailsOfAccount(0, 1), 0);
  EXPECT_TRUE(Sent("TOP 1 0"));
  EXPECT_FALSE(Sent("DELE 1"));
  EXPECT_EQ(run.Tabs[0][0].Date, kNotFoundMark);
  EXPECT_FALSE(run.Tabs[0][0].Checked);
}

TEST_F(ManualDeleteFake, ListedSizesThatMakeACandidate) {
  Settings().Host[0].UIDL_NON = 1;
  server.On("LIST", FakeReply::Text("+OK\r\n1 109\r\n2 110\r\n3 111\r\n4 112\r\n5 113\r\n.\r\n"));
  for (int n = 1; n <= 5; ++n) Top(n, "Tue, 6 Jan 2004 10:00:01 +0900");  // another date: none verifies
  Start(5);
  Row("x", 100);
  EXPECT_EQ(run.DeleteCheckedMailsOfAccount(0, 1), 0);
  std::vector<std::string> tops;
  for (const std::string& c : server.Commands())
    if (c.rfind("TOP", 0) == 0) tops.push_back(c);
  EXPECT_EQ(tops, (std::vector<std::string>{"TOP 2 0", "TOP 3 0", "TOP 4 0"}));
}

TEST_F(ManualDeleteFake, ARefusedDeleEndsTheAccountAndEarlierDeletionsStayMarked) {
  server.On("UIDL", FakeReply::Text("+OK\r\n1 a\r\n2 b\r\n.\r\n"));
  server.On("DELE 2", FakeReply::Text("-ERR locked\r\n"));
  Top(1, kDate);
  Top(2, kDate);
  Start(2);
  Row("a");
  Row("b");
  EXPECT_EQ(run.DeleteCheckedMailsOfAccount(0, 2), -1);
  EXPECT_EQ(run.Tabs[0][0].Date, kDeletedMark);
  EXPECT_NE(run.Tabs[0][1].Date, kDeletedMark);
  EXPECT_TRUE(Sent("QUIT"));
}

TEST_F(ManualDeleteFake, TwoRowsOfOneMailDeleteItOnce) {
  server.On("UIDL", FakeReply::Text("+OK\r\n1 a\r\n.\r\n"));
  Top(1, kDate);
  Start(1);
  Row("a");
  Row("a");
  EXPECT_EQ(run.DeleteCheckedMailsOfAccount(0, 2), 1);
  EXPECT_EQ(run.Tabs[0][0].Date, kDeletedMark);
  EXPECT_EQ(run.Tabs[0][1].Date, kNotFoundMark);
}

TEST_F(ManualDeleteFake, ASecondStartDuringARunIsRefused) {
  server.On("UIDL", FakeReply::Text("+OK\r\n1 a\r\n.\r\n"));
  Top(1, kDate);
  Start(1);
  Row("a");
  bool second = true;
  view.Hook = [&] { second = run.Delete1Click(); };
  EXPECT_TRUE(run.Delete1Click());
  EXPECT_FALSE(second);
  EXPECT_EQ(run.Summary, "1. 127.0.0.1 から 1 / 1 件のメールを削除しました。\n");
}

TEST_F(ManualDeleteFake, TheCheckLockHeldElsewhereStopsTheRunBeforeAnyCommand) {
  Start(1);
  Row("a");
  TPOP3LIB pop3lib(paths);
  form.POP3LIB = &pop3lib;
  ASSERT_TRUE(pop3lib.TakeCheckLock());  // a check in progress
  EXPECT_FALSE(run.Delete1Click());
  form.POP3LIB = nullptr;
  ASSERT_FALSE(view.Boxes.empty());
  EXPECT_EQ(view.Boxes.back(), "別の Tarnwick がメールチェック中です。\nトラブル防止の為、指定メールの削除を中止します。");
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(run.Tag, 0);
}

// No mail on the server: no row stands for one any more, ticked or not.
TEST_F(ManualDeleteFake, AnEmptyMailboxMarksEveryRowOfTheTab) {
  Start(0);
  Row("a");
  Row("b").Checked = false;
  Row("c").Date = kDeletedMark;
  EXPECT_EQ(run.DeleteCheckedMailsOfAccount(0, 1), 0);
  EXPECT_EQ(run.Tabs[0][0].Date, kNotFoundMark);
  EXPECT_EQ(run.Tabs[0][1].Date, kNotFoundMark);
  EXPECT_EQ(run.Tabs[0][2].Date, kDeletedMark);
  EXPECT_FALSE(Sent("UIDL"));
}

// Closing after the run: a failed account asks first; Yes keeps the window (restored) to look at,
// No closes it all the same. The check lock is free either way.
TEST_F(ManualDeleteFake, AutoEndAfterAFailureAsksWhetherToStay) {
  TAccountSettings& a = Settings().Host[0];
  a.POP3HostName = "=pop.example.jp";  // not checked: the account returns -2
  a.POP3UserName = "u";
  a.POP3Password = "p";
  TPOP3LIB pop3lib(paths);
  form.POP3LIB = &pop3lib;
  for (int answer : {kMrYes, kMrNo}) {
    TRecordingView asked;
    asked.Answers = {kMrYes, answer};
    TManualDeletion closing(form, asked);
    closing.TabShown[0] = true;
    closing.AutoEnd = true;
    TDeleteRow row;
    row.Date = "2004/01/05 10:00:01";
    row.Checked = true;
    closing.Tabs[0].push_back(row);
    ASSERT_TRUE(closing.Delete1Click());
    const std::string summary = "1. =pop.example.jp から -2 / 1 件のメールを削除しました。\n";
    ASSERT_EQ(asked.Boxes.size(), 2u);
    EXPECT_EQ(asked.Boxes[1], summary + "\n交信エラーが原因で削除処理が完了しませんでした。\n自動終了をキャンセルして状況を確認しますか？");
    EXPECT_EQ(asked.Restored, answer == kMrYes);
    EXPECT_EQ(asked.ClosedSoon, answer == kMrNo);
    EXPECT_EQ(closing.Tag, answer == kMrYes ? 0 : 2);
    EXPECT_FALSE(pop3lib.CheckLockHeld());
  }
  form.POP3LIB = nullptr;
}

// NMAIL_LOG: the account's trace file keeps the first 51,199 bytes of its dialogue and a line break.
TEST_F(ManualDeleteFake, TheTraceFileKeepsTheFirst51199Bytes) {
  TAccountSettings& a = Settings().Host[0];
  a.POP3HostName = "=pop.example.jp";
  a.POP3UserName = "u";
  a.POP3Password = "p";
  Settings().Debug.NMAIL_LOG = 1;
  run.TabShown[0] = true;
  Row("a");
  std::string dialogue;
  for (int i = 0; dialogue.size() <= 51199; ++i) dialogue += "+OK line " + std::to_string(i) + "\r\n";
  view.Hook = [&] { Pop3Trace(dialogue); };  // the account's start, once the trace is on
  ASSERT_TRUE(run.Delete1Click());
  EXPECT_EQ(tarn::test::ReadFile(paths.At("LOG\\DEBUG\\DEBUG01.TXT")), dialogue.substr(0, 51199) + "\r\n");
}

TEST_F(ManualDeleteFake, ErrorReportsAndMarkedRowsAreNeverCandidates) {
  Start(1);
  Row("a").Subject = "x [TRN-Error-Report] y";
  Row("b").Date = kNotFoundMark;
  EXPECT_FALSE(run.Delete1Click());
  EXPECT_EQ(view.Boxes, (std::vector<std::string>{"削除候補が 0 件です。"}));
  EXPECT_FALSE(run.Tabs[0][0].Checked);
  EXPECT_EQ(server.Connections(), 0);
}

}  // namespace
