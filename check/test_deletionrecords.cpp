// Deletions in both check modes: a mail that leaves the server keeps its deletion-log record and its
// individual log even when the call fails in the deletion phase, whatever the run does after a
// failed call; and no mail's text can make the check delete another mail.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "check/callend.h"
#include "check/check_testkit.h"
#include "check/checkmail.h"
#include "check/mode0.h"
#include "check/mode1.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"
#include "tests/support/fakepop3.h"
#include "tests/support/fastclock.h"
#include "tests/support/tempdir.h"

namespace {

using tarn::test::FakePop3Server;
using tarn::test::FakeReply;

std::string Header(const std::string& subject, const std::string& date) {
  return "Return-Path: <spam@bad.example>\r\nFrom: spam@bad.example\r\nTo: alice@example.jp\r\nSubject: " + subject +
         "\r\nDate: " + date + "\r\nMessage-Id: <" + subject + "@bad.example>\r\n";
}

struct TMode {
  const char* name;
  std::function<int(Ttrnmain&, int)> routine;
};
void PrintTo(const TMode& mode, std::ostream* os) { *os << mode.name; }

class DeletionRecords : public ::testing::TestWithParam<TMode> {
 protected:
  void SetUp() override {
    ResetSettings();
    form_.Paths.SetProgramDir(program_.Path());
    auto& h = Settings().Host[0];
    h.POP3HostName = "127.0.0.1";
    h.POP3UserName = "alice";
    h.POP3Password = "secret";
    h.UIDL_FLAG = 0;
    Settings().Debug.RETRY_CNT = 2;
    Settings().Debug.TIME_OUT = 20;
    Settings().Debug.LOG_HED = 1;
    Settings().Mail.CHK_DEL[2] = 1;  // sender list on From:
    checktest::PrepareRun(form_);
    tarn::test::WriteFile(form_.Paths.ListFile(1), "spam@bad.example\r\n");
  }
  void TearDown() override {
    ResetSettings();
    ResetPop3Engine();
  }

  // Two spam mails, answered to the per-mail commands of check mode 00 and the listings of 01.
  // withGoodMail: a good mail above them (message 3); goodMailOnly: that good mail alone (message 1),
  // as the mailbox stands once the spam went.
  void Script() { Script(server_); }
  static void Script(FakePop3Server& server, bool withGoodMail = false, bool goodMailOnly = false) {
    const std::string good = "Return-Path: <friend@good.example>\r\nFrom: friend@good.example\r\nTo: alice@example.jp\r\n"
                             "Subject: three\r\nDate: Fri, 05 Jan 2024 11:00:03 +0900\r\nMessage-Id: <three@good.example>\r\n";
    const std::vector<std::string> mails =
        goodMailOnly ? std::vector<std::string>{good}
                     : withGoodMail ? std::vector<std::string>{Header("one", "Fri, 05 Jan 2024 11:00:01 +0900"),
                                                               Header("two", "Fri, 05 Jan 2024 11:00:02 +0900"), good}
                                    : std::vector<std::string>{Header("one", "Fri, 05 Jan 2024 11:00:01 +0900"),
                                                               Header("two", "Fri, 05 Jan 2024 11:00:02 +0900")};
    const auto uidlOf = [&](size_t n) { return goodMailOnly ? std::string("u3") : "u" + std::to_string(n); };
    std::string uidl = "+OK\r\n", list = "+OK\r\n";
    for (size_t n = 1; n <= mails.size(); ++n) {
      uidl += std::to_string(n) + " " + uidlOf(n) + "\r\n";
      list += std::to_string(n) + " 100\r\n";
    }
    server.On("STAT", FakeReply::Text("+OK " + std::to_string(mails.size()) + " " + std::to_string(100 * mails.size()) + "\r\n"));
    server.On("UIDL", FakeReply::Text(uidl + ".\r\n"));
    server.On("LIST", FakeReply::Text(list + ".\r\n"));
    for (size_t n = 1; n <= mails.size(); ++n) {
      const std::string number = std::to_string(n);
      server.On("UIDL " + number, FakeReply::Text("+OK " + number + " " + uidlOf(n) + "\r\n"));
      server.On("LIST " + number, FakeReply::Text("+OK " + number + " 100\r\n"));
      server.On("TOP " + number + " 0", FakeReply::Text("+OK\r\n" + mails[n - 1] + "\r\n.\r\n"));
    }
  }

  // A call on server killed between QUIT's mark and QUIT's first byte (the crash record says QUIT
  // goes out, the list's QUIT line is about to be appended): the server got no QUIT.
  void KillAtQuitsMark(FakePop3Server& server) {
    Settings().Host[0].PORT_NO = server.Port();
    Pop3Cleanup();  // the child starts the engine's worker of its own
    const pid_t child = ::fork();
    if (child == 0) {
      static bool log01Saved = false;
      const std::string log01 = form_.Paths.Log01(), list = CallFilesListPath(form_.Paths, 0);
      tarn::SetFileFaultHook([=](std::string_view op, const std::string& path) {
        if (op == "write" && path == log01) log01Saved = true;
        if (log01Saved && op == "append" && path == list) ::raise(SIGKILL);
        return false;
      });
      CallOnce(server);
      ::_exit(3);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(Log01().size(), 16u);
    EXPECT_EQ(server.Commands().back(), "DELE 2");
  }

  int CallOnce() { return CallOnce(server_); }
  int CallOnce(FakePop3Server& server) {
    Settings().Host[0].PORT_NO = server.Port();
    checktest::PrepareRun(form_);
    checktest::PrepareAccount(form_, 0);
    return checktest::CallOnce(form_, 0, GetParam().routine);
  }

  std::vector<std::string> Log01() {
    std::vector<std::string> lines;
    tarn::LoadLines(form_.Paths.Log01(), lines);
    return lines;
  }
  // Both mails deleted once: one record and one log each, no ".001", nothing left to settle.
  void ExpectOneRecordAndOneLogEach() {
    const std::vector<std::string> log01 = Log01();
    ASSERT_EQ(log01.size(), 16u);
    EXPECT_EQ(log01[7].substr(40), "u2");
    EXPECT_EQ(log01[15].substr(40), "u1");
    for (const char* name : {"05110001.TXT", "05110002.TXT"}) EXPECT_TRUE(LogExists(name)) << name;
    for (const char* name : {"05110001.001", "05110002.001"}) EXPECT_FALSE(LogExists(name)) << name;
    EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(form_.Paths, 0)));
  }
  bool LogExists(const char* name) { return tarn::FileExists(form_.Paths.At(std::string("LOG\\202401\\") + name)); }

  tarn::test::ScopedFastClock fastClock_;
  tarn::test::TempDir program_;
  Ttrnmain form_{TAppPaths{}};
  FakePop3Server server_{std::chrono::seconds(60)};
};

// Mail 1 is deleted first (the last row), then DELE 2 gets no answer. The server may yet carry it
// out, and its late answer would be read as the answer to the next command: the session ends
// without QUIT, so the server deletes neither mail, and neither keeps a record (LOG01, its individual
// log). The next call, on a server that answers, deletes both with one record each.
TEST_P(DeletionRecords, DeleWithoutAnswerEndsTheSessionWithoutQuitAndWithoutRecords) {
  server_.On("DELE 2", FakeReply::Silent(), 1);
  Script();
  ASSERT_TRUE(server_.Start());

  EXPECT_EQ(CallOnce(), -1);
  const std::string trace = checktest::Trace();
  EXPECT_NE(trace.find("(2: error code 12)\r\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("(2: deletion not taken up, session ended without QUIT)\r\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("(0: answer to DELE not read cleanly, session ended without QUIT, no mail deleted)"),
            std::string::npos)
      << trace;
  std::vector<std::string> commands = server_.Commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[commands.size() - 2], "DELE 1");
  EXPECT_EQ(commands.back(), "DELE 2");
  EXPECT_TRUE(Log01().empty());
  EXPECT_EQ(CheckRunState().LoadedLists[kLoadedLog01], std::vector<std::string>{});
  EXPECT_FALSE(LogExists("05110001.TXT"));
  EXPECT_FALSE(LogExists("05110002.TXT"));

  EXPECT_GE(CallOnce(), 0);
  commands = server_.Commands();
  EXPECT_EQ(commands.back(), "QUIT");
  const std::vector<std::string> log01 = Log01();
  ASSERT_EQ(log01.size(), 16u);
  EXPECT_EQ(log01[7].substr(40), "u2");
  EXPECT_EQ(log01[15].substr(40), "u1");
  EXPECT_TRUE(LogExists("05110001.TXT"));
  EXPECT_TRUE(LogExists("05110002.TXT"));
}

// Killed between QUIT's mark and QUIT's first byte (the crash record says QUIT goes out, the list's
// QUIT line is about to be appended): the server got no QUIT and keeps both mails. The next call
// looks them up before it judges a mail, finds the good mail the killed call kept above them where
// it stood (so the call's QUIT did not take effect), takes the killed call's records and logs back,
// and deletes the mails again with one record and one log each, no ".001".
TEST_P(DeletionRecords, KilledAtQuitsMarkTheNextCallDeletesWithOneRecordAndOneLogEach) {
  Script(server_, true);
  ASSERT_TRUE(server_.Start());
  KillAtQuitsMark(server_);
  if (HasFatalFailure()) return;

  EXPECT_GE(CallOnce(), 0);
  const std::vector<std::string> commands = server_.Commands();
  EXPECT_EQ(commands.back(), "QUIT");
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 1);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "DELE 1"), 2);
  ExpectOneRecordAndOneLogEach();
}

// Killed at QUIT's mark, then the next call meets an odd answer while it looks the mails up (UIDL n
// in mode 00, the listing in mode 01 and where UIDL n does not show the mail): whatever it makes of
// it, no mail gets a second record or log, and a later call on a server that answers (and shows the
// mailbox as the odd call left it) ends with one record and one log per mail.
TEST_P(DeletionRecords, AnOddAnswerWhileTheNextCallLooksTheMailsUpNeverDoublesARecord) {
  const struct {
    const char* command;
    FakeReply reply;
    const char* alsoCommand = nullptr;  // and a second odd answer, once
    FakeReply alsoReply = {};
  } cases[] = {
      {"UIDL 1", FakeReply::Text("-ERR no such message\r\n")},
      {"UIDL 1", FakeReply::Text("+OK 2 u2\r\n")},
      {"UIDL 1", FakeReply::Text("+OK 1 u1\n")},
      {"UIDL 1", FakeReply::Late("+OK 1 u1\r\n")},
      {"UIDL 1", FakeReply::Drop()},
      {"UIDL 1", FakeReply::Text("+OK 1 u3\r\n")},
      {"UIDL", FakeReply::Text("-ERR not now\r\n")},
      {"UIDL", FakeReply::Text("+OK\n1 u1\n2 u2\n.\n")},
      {"UIDL", FakeReply::Drop("+OK\r\n1 u1\r\n")},
      {"UIDL", FakeReply::Silent()},
      {"UIDL", FakeReply::Text("+OK\r\n1 u1\r\n.\r\n")},
      {"UIDL 1", FakeReply::Text("-ERR busy\r\n"), "UIDL", FakeReply::Text("-ERR busy\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " <- " + (c.reply.pieces.empty() ? "" : c.reply.pieces[0]));
    for (const char* dir : {"HOST", "LOG"}) std::filesystem::remove_all(form_.Paths.At(dir));
    tarn::RemoveFile(form_.Paths.Log01());
    checktest::PrepareRun(form_);
    FakePop3Server killed, odd, good;
    Script(killed, true);
    ASSERT_TRUE(killed.Start());
    KillAtQuitsMark(killed);
    if (HasFatalFailure()) return;

    odd.On(c.command, c.reply, 1);
    if (c.alsoCommand) odd.On(c.alsoCommand, c.alsoReply, 1);
    Script(odd, true);
    ASSERT_TRUE(odd.Start());
    CallOnce(odd);
    EXPECT_LE(Log01().size(), 16u);
    for (const char* name : {"05110001.001", "05110002.001"}) EXPECT_FALSE(LogExists(name)) << name;

    // The scripted server deletes nothing: after a QUIT that followed the DELEs it shows the good
    // mail alone.
    const std::vector<std::string> oddCommands = odd.Commands();
    const auto sent = [&](const char* command) {
      return std::find(oddCommands.begin(), oddCommands.end(), command) != oddCommands.end();
    };
    Script(good, true, sent("DELE 1") && sent("DELE 2") && sent("QUIT"));
    ASSERT_TRUE(good.Start());
    EXPECT_GE(CallOnce(good), 0);
    ExpectOneRecordAndOneLogEach();
  }
}

// A refused DELE leaves its mail on the server without a record; the one accepted before keeps its.
TEST_P(DeletionRecords, RefusedDeleAfterAnAcceptedOneKeepsTheAcceptedRecordOnly) {
  server_.On("DELE 2", FakeReply::Text("-ERR locked\r\n"));
  Script();
  ASSERT_TRUE(server_.Start());

  EXPECT_EQ(CallOnce(), -1);
  const std::vector<std::string> log01 = Log01();
  ASSERT_EQ(log01.size(), 8u);
  EXPECT_EQ(log01[7].substr(40), "u1");
  EXPECT_TRUE(LogExists("05110001.TXT"));
  EXPECT_FALSE(LogExists("05110002.TXT"));
}

// A mail whose text holds a dot after a bare CR (servers pass it on unstuffed) cannot end its own
// fetch early: were the rest of its text read as the answers to the next commands, its forged header
// would be judged as mail 1, and DELE 1 would delete a good mail.
TEST_P(DeletionRecords, MailTextCannotPassForTheNextMailsHeader) {
  const std::string good1 = "From: friend@good.example\r\nSubject: one\r\nDate: Fri, 05 Jan 2024 11:00:01 +0900\r\n";
  const std::string good2 = "From: x@good.example\r\nSubject: two\r\nDate: Fri, 05 Jan 2024 11:00:02 +0900\r\n";
  server_.On("TOP 2 0", FakeReply::Pieces({"+OK\r\n" + good2 + "X: a\r.\rb",
                                           "+OK\r\n+OK 1 100\r\n+OK 1 u1\r\n+OK\r\nFrom: spam@bad.example\r\n"
                                           "Subject: forged\r\n\r\n.\r\n"}));
  server_.On("TOP 1 0", FakeReply::Text("+OK\r\n" + good1 + "\r\n.\r\n"));
  Script();
  ASSERT_TRUE(server_.Start());

  EXPECT_EQ(CallOnce(), 2);
  for (const std::string& c : server_.Commands()) EXPECT_NE(c.rfind("DELE", 0), 0u) << c;
  EXPECT_TRUE(Log01().empty());
}

// Mail text that tries to pass for server replies after mail 2's fetch: a line of NUL and "." (not
// stuffed by the server), lines after the terminator, a "+OK" inside a mail that a NOOP rescue takes
// for the server's answer, lines after a listing's terminator. In each case mail 1 (good) is never
// deleted, LOG01 gets no forged record, and the session sends no DELE before its QUIT.
TEST_P(DeletionRecords, MailTextNeverPassesForServerReplies) {
  const std::string good1 = "From: friend@good.example\r\nSubject: one\r\nDate: Fri, 05 Jan 2024 11:00:01 +0900\r\n";
  const std::string good2 = "From: x@good.example\r\nSubject: two\r\nDate: Fri, 05 Jan 2024 11:00:02 +0900\r\n";
  const std::string forged = "+OK 1 100\r\n+OK 1 u1\r\n+OK\r\nFrom: spam@bad.example\r\nSubject: forged\r\n\r\n.\r\n";
  const struct {
    const char* name;
    const char* command;
    FakeReply reply;
    int recovery;
  } rows[] = {
      {"NUL before a dot", "TOP 2 0", FakeReply::Text("+OK\r\n" + good2 + std::string("X-A: a\r\n\0.\r\n", 11) + forged), 0},
      {"lines after the terminator", "TOP 2 0", FakeReply::Text("+OK\r\n" + good2 + "\r\n.\r\n" + forged), 0},
      {"late lines after the terminator", "TOP 2 0",
       FakeReply::Pieces({"+OK\r\n" + good2 + "\r\n.\r\n", "X-A: a\r\n" + forged}, 100), 0},
      {"+OK inside a mail rescued by NOOP", "TOP 2 0", FakeReply::Text("+OK\r\n" + good2 + "X-A: a\r\n"), 1},
      {"lines after a listing's terminator", "UIDL", FakeReply::Text("+OK\r\n1 u1\r\n2 u2\r\n.\r\n" + forged), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    tarn::RemoveFile(form_.Paths.Log01());
    tarn::RemoveFile(form_.Paths.At("HOST\\ERRC01.TXT"));
    FakePop3Server server(std::chrono::seconds(60));
    server.On(row.command, row.reply);
    server.On("NOOP", FakeReply::Text(forged + "+OK\r\n"));
    server.On("TOP 1 0", FakeReply::Text("+OK\r\n" + good1 + "\r\n.\r\n"));
    server.On("TOP 2 0", FakeReply::Text("+OK\r\n" + good2 + "\r\n.\r\n"));
    server.On("STAT", FakeReply::Text("+OK 2 200\r\n"));
    server.On("UIDL", FakeReply::Text("+OK\r\n1 u1\r\n2 u2\r\n.\r\n"));
    server.On("LIST", FakeReply::Text("+OK\r\n1 100\r\n2 100\r\n.\r\n"));
    for (const char* n : {"1", "2"}) {
      server.On(std::string("UIDL ") + n, FakeReply::Text(std::string("+OK ") + n + " u" + n + "\r\n"));
      server.On(std::string("LIST ") + n, FakeReply::Text(std::string("+OK ") + n + " 100\r\n"));
    }
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
    Settings().Host[0].LM_CONTINUE = row.recovery;
    Settings().Mail.SESS_CNT = 10;  // check mode 00 reads the listings too
    checktest::PrepareRun(form_);
    checktest::PrepareAccount(form_, 0);
    Pop3SetOption(Pop3OptionNoopRecovery, row.recovery);
    checktest::CallOnce(form_, 0, GetParam().routine);
    const std::vector<std::string> commands = server.Commands();
    for (const std::string& c : commands) EXPECT_NE(c.rfind("DELE", 0), 0u) << c;
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "QUIT");
    EXPECT_TRUE(Log01().empty());
    EXPECT_EQ(form_.Socket, -1);
  }
}

// QUIT answered "+OK", and the connection reset right behind the answer (a server or a middlebox
// that drops connections hard): the server carried the DELEs out, as it said. The call counts QUIT
// as answered: the deletions are final, with nothing handed to the next session to look up.
TEST_P(DeletionRecords, AQuitAnsweredThenResetCountsAsAnswered) {
  Script();
  server_.On("QUIT", FakeReply::Reset("+OK bye\r\n"));
  ASSERT_TRUE(server_.Start());
  // The reset reaches the program before it closes its side: it reads the answer behind it.
  tarn::ClockHooks hooks;
  hooks.waitFd = [](pollfd& p, uint32_t ms) {
    const int ready = ::poll(&p, 1, static_cast<int>(ms));
    if (ready > 0 && (p.events & POLLIN) != 0 && Pop3Engine().CommandBuffer == "QUIT\r\n") {
      pollfd reset{p.fd, POLLRDHUP, 0};
      for (int i = 0; i < 200 && (reset.revents & (POLLERR | POLLHUP)) == 0; ++i) ::poll(&reset, 1, 10);
      p.revents = static_cast<short>(p.revents | reset.revents);
    }
    return ready;
  };
  tarn::SetClockHooks(hooks);
  EXPECT_EQ(CallOnce(), 0);
  const std::string trace = checktest::Trace();
  EXPECT_NE(trace.find("+OK bye"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(kQuitUnanswered), std::string::npos) << trace;
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(form_.Paths, 0)));
  EXPECT_EQ(Log01().size(), 16u);
}

// A deletion log that cannot be written (a full disk) leaves the session without QUIT: the server
// carries out no DELE, the call fails, and the run learns of it.
TEST_P(DeletionRecords, UnwritableDeletionLogDropsTheSessionWithoutQuit) {
  Script();
  ASSERT_TRUE(server_.Start());
  const std::string log01 = form_.Paths.Log01();
  tarn::test::WriteFile(log01, "old record\r\n");
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) {
    return (op == "write" || op == "rename") && path.find("LOG01") != std::string::npos;
  });
  EXPECT_EQ(CallOnce(), -1);
  tarn::SetFileFaultHook(nullptr);
  const std::vector<std::string> commands = server_.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "DELE 1"), commands.end());
  EXPECT_EQ(std::find(commands.begin(), commands.end(), "QUIT"), commands.end());
  EXPECT_NE(checktest::Trace().find("(0: deleted-mail log LOG01 not written, no mail deleted)"), std::string::npos)
      << checktest::Trace();
  EXPECT_TRUE(CheckRunState().DeletionLogUnwritten);
  // The log, on disk and in memory, names no deletion that did not happen.
  EXPECT_EQ(Log01(), std::vector<std::string>{"old record"});
  EXPECT_EQ(CheckRunState().LoadedLists[kLoadedLog01], std::vector<std::string>{"old record"});
}

INSTANTIATE_TEST_SUITE_P(BothModes, DeletionRecords,
                         ::testing::Values(TMode{"Mode0", CheckAccountMailMode0}, TMode{"Mode1", CheckAccountMailMode1}),
                         [](const ::testing::TestParamInfo<TMode>& info) { return std::string(info.param.name); });

}  // namespace
