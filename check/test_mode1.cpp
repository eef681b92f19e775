// Check mode 01 against the scripted server: refused and stalled steps, the failure exits and what
// they leave behind for the next call.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "check/check_testkit.h"
#include "check/mode0.h"
#include "check/mode1.h"
#include "platform/fileio.h"
#include "tests/support/fakepop3.h"
#include "tests/support/fastclock.h"
#include "tests/support/tempdir.h"

namespace {

using tarn::test::FakePop3Server;
using tarn::test::FakeReply;

std::string Top(const std::string& from, const std::string& subject, const std::string& date) {
  return "+OK\r\nDate: " + date + "\r\nFrom: " + from + "\r\nTo: me@example.jp\r\nSubject: " + subject +
         "\r\nMessage-Id: <" + subject + "@example.jp>\r\n\r\n.\r\n";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Count(const std::vector<std::string>& commands, const std::string& prefix) {
  int n = 0;
  for (const auto& c : commands)
    if (c.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

// Three mails on the server; mails 1 and 3 come from a sender of the sender deny list.
class Mode1Fake : public ::testing::Test {
 protected:
  void SetUp() override {
    checktest::SetScenarioAccount(form_, program_.Path());
    Settings().Host[0].COUNT_RND = 1;
    tarn::test::WriteFile(form_.Paths.HostLog(0), kStoredSeen);
  }
  // The three mails. The first rule given for a command wins, so a test gives its own replies first.
  static void Script(FakePop3Server& server) {
    server.On("STAT", FakeReply::Text("+OK 3 300\r\n"));
    server.On("UIDL", FakeReply::Text("+OK\r\n1 u-one\r\n2 u-two\r\n3 u-three\r\n.\r\n"));
    server.On("LIST", FakeReply::Text("+OK\r\n1 100\r\n2 100\r\n3 100\r\n.\r\n"));
    server.On("TOP 1 0", FakeReply::Text(Top("spam@example.com", "one", "Mon, 5 Jan 2004 10:00:01 +0900")));
    server.On("TOP 2 0", FakeReply::Text(Top("friend@example.jp", "two", "Mon, 5 Jan 2004 10:00:02 +0900")));
    server.On("TOP 3 0", FakeReply::Text(Top("spam@example.com", "three", "Mon, 5 Jan 2004 10:00:03 +0900")));
  }
  bool Start() {
    Script(server_);
    return server_.Start();
  }
  void TearDown() override {
    tarn::SetFileFaultHook(nullptr);
    ResetSettings();
    ResetPop3Engine();
  }

  std::vector<int> Run() {
    Settings().Host[0].PORT_NO = server_.Port();
    return checktest::RunAccountFresh(form_, 0, CheckAccountMailMode1);
  }
  std::string File(const std::string& relative) const { return tarn::test::ReadFile(form_.Paths.At(relative)); }
  bool Exists(const std::string& relative) const { return tarn::FileExists(form_.Paths.At(relative)); }

  static constexpr const char* kStoredSeen = " 100 2003/12/31 00:00:00,\tx,\ty\r\nu-old\r\n";

  tarn::test::ScopedFastClock fastClock_;
  tarn::test::TempDir program_;
  Ttrnmain form_{TAppPaths{}};
  FakePop3Server server_;
};

TEST_F(Mode1Fake, NormalCallDeletesSpamLastRowFirstAndWritesEveryFile) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(Run(), std::vector<int>{1});
  const auto cmds = server_.Commands();
  // Rows: 3 (D), 2 (N), 1 (D); deletion from the last row up.
  std::vector<std::string> deletes;
  for (const auto& c : cmds)
    if (c.rfind("DELE", 0) == 0) deletes.push_back(c);
  EXPECT_EQ(deletes, (std::vector<std::string>{"DELE 1", "DELE 3"}));
  EXPECT_EQ(cmds.back(), "QUIT");
  const std::string trace = checktest::Trace();
  EXPECT_TRUE(Contains(trace, "(0: check mode 01)\r\n"));
  EXPECT_TRUE(Contains(trace, "(3: uidl u-three)\r\n"));
  EXPECT_TRUE(Contains(trace, "(0: success code 05)\r\n"));

  // The old entry of a mail gone from the server drops out; the kept mail stays known.
  std::vector<std::string> seen;
  tarn::LoadLines(form_.Paths.HostLog(0), seen);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "u-two");
  std::vector<std::string> log01, log02;
  tarn::LoadLines(form_.Paths.Log01(), log01);
  tarn::LoadLines(form_.Paths.Log02(), log02);
  ASSERT_EQ(log01.size(), 16u);
  EXPECT_EQ(log01[5], "Subject: three");  // the first handled mail on top
  EXPECT_EQ(log01[13], "Subject: one");
  ASSERT_EQ(log02.size(), 8u);
  EXPECT_EQ(log02[7].substr(40), "u-two");
  EXPECT_TRUE(Exists("LOG\\200401\\05100001.TXT"));
  EXPECT_TRUE(Exists("LOG\\200401\\05100003.TXT"));
  EXPECT_TRUE(Exists("LOG\\888888\\20040105100002.TXT"));
  EXPECT_EQ(CheckRunState().NewMailFlag[0], 1);
  EXPECT_FALSE(Exists("HOST\\ERRC01.TXT"));
}

// DELE 3 is refused after DELE 1 was accepted: the call fails with code 12, QUIT still goes out (so the
// server removes mail 1), and nothing that records mail 1 is lost, while the seen-mail list stays as
// it was and the kept mail's copy is cleaned up for the next call.
TEST_F(Mode1Fake, RefusedDeleKeepsTheRecordsOfTheAcceptedDeletion) {
  server_.On("DELE 3", FakeReply::Text("-ERR locked\r\n"));
  ASSERT_TRUE(Start());
  EXPECT_EQ(Run(), std::vector<int>{-1});
  const auto cmds = server_.Commands();
  EXPECT_EQ(Count(cmds, "DELE 3"), 2);  // RETRY_CNT tries
  EXPECT_EQ(cmds.back(), "QUIT");
  EXPECT_TRUE(Contains(checktest::Trace(), "(3: error code 12)\r\n"));
  EXPECT_FALSE(Contains(checktest::Trace(), "success code 05"));
  EXPECT_EQ(CheckRunState().AccountResult[0], 0);

  EXPECT_EQ(File("HOST\\HOST01.LOG"), kStoredSeen);
  EXPECT_TRUE(Exists("LOG\\200401\\05100001.TXT"));   // accepted: kept
  EXPECT_FALSE(Exists("LOG\\200401\\05100003.TXT"));  // still on the server: written again next time
  EXPECT_FALSE(Exists("LOG\\888888\\20040105100002.TXT"));
  std::vector<std::string> log01;
  tarn::LoadLines(form_.Paths.Log01(), log01);
  ASSERT_EQ(log01.size(), 8u);
  EXPECT_EQ(log01[5], "Subject: one");
  EXPECT_FALSE(Exists("LOG\\LOG02.TXT"));
}

// The program is asked to end (SIGTERM) while the server drips the header of the last mail: the
// fetch gives up within the grace and the call ends as when the request came between mails. The
// mails judged are recorded, the cut mail is left for the next check, and the spam judged stays on
// the server (no DELE on a session out of step).
TEST_F(Mode1Fake, EndRequestDuringADrippedHeaderEndsTheCallAsAnEarlyStop) {
  std::vector<std::string> drip{"+OK\r\nSubject: drip\r\n"};
  for (int i = 0; i < 2000; ++i) drip.push_back("X-Pad: " + std::string(980, 'x') + "\r\n");
  server_.On("TOP 1 0", FakeReply::Drip(drip, 900));
  ASSERT_TRUE(Start());
  uint64_t requestedAt = 0;
  tarn::ClockHooks hooks;
  hooks.pump = [&] {
    if (requestedAt != 0 || Count(server_.Commands(), "TOP 1 0") == 0) return;
    requestedAt = tarn::NowMs();
    form_.Tray.EndRequested = true;
    Pop3RequestEnd();
  };
  tarn::SetClockHooks(hooks);

  EXPECT_EQ(Run(), std::vector<int>{1});
  ASSERT_NE(requestedAt, 0u);
  EXPECT_LE(tarn::NowMs() - requestedAt, 2000u);
  EXPECT_EQ(Count(server_.Commands(), "DELE"), 0);
  EXPECT_EQ(CheckRunState().AccountFinished, 0);
  std::vector<std::string> seen, log02;
  tarn::LoadLines(form_.Paths.HostLog(0), seen);
  tarn::LoadLines(form_.Paths.Log02(), log02);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1], "u-two");
  EXPECT_EQ(seen[3], "u-old");  // kept for the mails the call did not reach
  ASSERT_EQ(log02.size(), 8u);
  EXPECT_EQ(log02[7].substr(40), "u-two");
  EXPECT_TRUE(Contains(checktest::Trace(), "(0: success code 05)\r\n"));
}

TEST_F(Mode1Fake, FailingListingsEndTheCallBeforeAnyFetch) {
  struct Row {
    const char* command;
    const char* line;
  } rows[] = {{"UIDL", "(0: error code y00)\r\n"}, {"LIST", "(0: error code y01)\r\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    FakePop3Server server;
    server.On(row.command, FakeReply::Text("-ERR not supported\r\n"));
    Script(server);
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
    checktest::PrepareRun(form_);
    EXPECT_EQ(checktest::RunAccount(form_, 0, CheckAccountMailMode1), std::vector<int>{-1});
    EXPECT_TRUE(Contains(checktest::Trace(), row.line));
    EXPECT_EQ(Count(server.Commands(), "TOP"), 0);
    EXPECT_EQ(server.Commands().back(), "QUIT");
    EXPECT_EQ(File("HOST\\HOST01.LOG"), kStoredSeen);
    EXPECT_EQ(form_.Socket, -1);
  }
}

// A server that stops answering in one step: the step's code, no retry after a time-out, QUIT.
TEST_F(Mode1Fake, TimeOutInEachStage) {
  struct Row {
    const char* command;
    const char* line;
    const char* counted;
    int tries;
  } rows[] = {
      {"PASS", "(0: error code 16)\r\n", "PASS", 1},  {"UIDL", "(0: error code y00)\r\n", "UIDL", 1},
      // A time-out leaves the session out of step (the answer may still come, in front of the next
      // one's): LIST 3 is not asked again on it.
      {"LIST 3", "(3: error code 00)\r\n", "LIST 3", 1}, {"TOP 3 0", "(3: error code 02)\r\n", "TOP 3", 1},
      {"RETR 2", "(2: error code 09)\r\n", "RETR 2", 1}, {"DELE 1", "(1: error code 12)\r\n", "DELE 1", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    tarn::RemoveFile(form_.Paths.At("HOST\\ERRC01.TXT"));  // the crash record of the row before
    FakePop3Server server(std::chrono::seconds(60));
    server.On(row.command, FakeReply::Silent());  // the first rule of a command wins
    server.On("STAT", FakeReply::Text("+OK 3 300\r\n"));
    server.On("UIDL", FakeReply::Text("+OK\r\n1 u-one\r\n2 u-two\r\n3 u-three\r\n.\r\n"));
    // A LIST listing without mail 3 makes the check ask LIST 3.
    server.On("LIST", FakeReply::Text("+OK\r\n1 100\r\n2 100\r\n.\r\n"));
    server.On("LIST 3", FakeReply::Text("+OK 3 100\r\n"));
    server.On("TOP 1 0", FakeReply::Text(Top("spam@example.com", "one", "Mon, 5 Jan 2004 10:00:01 +0900")));
    server.On("TOP 2 0", FakeReply::Text(Top("friend@example.jp", "two", "Mon, 5 Jan 2004 10:00:02 +0900")));
    server.On("TOP 3 0", FakeReply::Text(Top("friend@example.jp", "three", "Mon, 5 Jan 2004 10:00:03 +0900")));
    // The body stage of mail 2 only: the double-byte test wants every body, and B_LINES 0 fetches it by
    // RETR. Mails 1 and 3 answer RETR at once.
    Settings().Mail.CHK_DEL[11] = std::string(row.command) == "RETR 2" ? 1 : 0;
    server.On("RETR", FakeReply::Text("+OK\r\nFrom: x@example.jp\r\nSubject: s\r\n\r\nbody\r\n.\r\n"));
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
    checktest::PrepareRun(form_);
    checktest::PrepareAccount(form_, 0);
    EXPECT_EQ(checktest::CallOnce(form_, 0, CheckAccountMailMode1), -1);
    EXPECT_TRUE(Contains(checktest::Trace(), row.line)) << checktest::Trace();
    EXPECT_EQ(Count(server.Commands(), row.counted), row.tries);
    // The crash record keeps the step that failed for the next call.
    if (std::string(row.command) == "TOP 3 0") {
      EXPECT_TRUE(Contains(File("HOST\\ERRC01.TXT"), "header   : NG (TOP)"));
    }
    EXPECT_EQ(File("HOST\\HOST01.LOG"), kStoredSeen);
    EXPECT_EQ(form_.Socket, -1);
  }
}

TEST_F(Mode1Fake, SilentGreetingIsTriedRetryCntTimes) {
  server_.Greeting(FakeReply::Silent());
  ASSERT_TRUE(Start());
  EXPECT_EQ(Run(), std::vector<int>{-1});
  EXPECT_TRUE(Contains(checktest::Trace(), "(0: error code 15)\r\n"));
  EXPECT_EQ(server_.Connections(), 2);
  EXPECT_TRUE(server_.Commands().empty());
}

TEST_F(Mode1Fake, NoTriesMeansNoConnection) {
  Settings().Debug.RETRY_CNT = 0;
  ASSERT_TRUE(Start());
  EXPECT_EQ(Run(), std::vector<int>{-1});
  EXPECT_TRUE(Contains(checktest::Trace(), "(0: error code 15)\r\n"));
  EXPECT_EQ(server_.Connections(), 0);
}

TEST_F(Mode1Fake, SkippedAccountsAndCancelTouchNothing) {
  struct Row {
    const char* field;
    const char* line;
  } rows[] = {{"host", "(0: success code 00)"}, {"user", "(0: success code 01)"},
              {"password", "(0: success code 02)"}, {"cancel", "(0: cancelled by user)"}};
  ASSERT_TRUE(Start());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    SetUp();
    const std::string f = row.field;
    if (f == "host") Settings().Host[0].POP3HostName.clear();
    if (f == "user") Settings().Host[0].POP3UserName.clear();
    if (f == "password") Settings().Host[0].POP3Password.clear();
    form_.Tray.CancelRequested = f == "cancel";
    tarn::test::WriteFile(form_.Paths.At("HOST\\ERRC01.TXT"), "stale\r\n");
    checktest::PrepareRun(form_);
    CheckRunState().CrashRecordPath = form_.Paths.At("HOST\\ERRC01.TXT");
    EXPECT_EQ(CheckAccountMailMode1(form_, 0), 0);
    EXPECT_TRUE(Contains(checktest::Trace(), row.line));
    EXPECT_FALSE(Exists("HOST\\ERRC01.TXT"));
    EXPECT_EQ(File("HOST\\HOST01.LOG"), kStoredSeen);
  }
  form_.Tray.CancelRequested = false;
  EXPECT_EQ(server_.Connections(), 0);
}

TEST_F(Mode1Fake, EmptyMailboxEmptiesTheSeenListUnlessSysMode) {
  server_.On("STAT", FakeReply::Text("+OK 0 0\r\n"));
  ASSERT_TRUE(Start());
  Settings().Tarnwick.SYS_MODE = 1;
  EXPECT_EQ(Run(), std::vector<int>{0});
  EXPECT_EQ(File("HOST\\HOST01.LOG"), kStoredSeen);
  Settings().Tarnwick.SYS_MODE = 0;
  EXPECT_EQ(Run(), std::vector<int>{0});
  EXPECT_TRUE(Contains(checktest::Trace(), "(0: success code 03)\r\n"));
  EXPECT_TRUE(Exists("HOST\\HOST01.LOG"));
  EXPECT_EQ(File("HOST\\HOST01.LOG"), "");
}

// Files that cannot be read are never replaced by this call's records alone.
TEST_F(Mode1Fake, UnreadableStoredFilesAreNotOverwritten) {
  tarn::test::WriteFile(form_.Paths.Log02(), "old record\r\n");
  ASSERT_TRUE(Start());
  const std::string log02 = form_.Paths.Log02(), host = form_.Paths.HostLog(0);
  // LOG02: the call fails after its deletions, which keep their records; LOG02 and the seen-mail list
  // stay as they were, and the kept mail's copy goes, to be written again by the next call.
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "read" && path == log02; });
  EXPECT_EQ(Run(), std::vector<int>{-1});
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(File("LOG\\LOG02.TXT"), "old record\r\n");
  EXPECT_EQ(File("HOST\\HOST01.LOG"), kStoredSeen);
  EXPECT_TRUE(Exists("LOG\\200401\\05100001.TXT"));
  EXPECT_TRUE(Exists("LOG\\200401\\05100003.TXT"));
  EXPECT_FALSE(Exists("LOG\\888888\\20040105100002.TXT"));
  std::vector<std::string> log01;
  tarn::LoadLines(form_.Paths.Log01(), log01);
  EXPECT_EQ(log01.size(), 16u);

  // The stored seen-mail list: every mail is new, and the list is not rewritten.
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "read" && path == host; });
  EXPECT_EQ(Run(), std::vector<int>{1});
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(File("HOST\\HOST01.LOG"), kStoredSeen);
}

// MBOX_DELE: the kept mail exported to the partner folder leaves the server, but only once the
// partner's index names it; while the partner holds the lock nothing is handed over.
TEST_F(Mode1Fake, HandOverToThePartnerWaitsForItsIndex) {
  struct Row {
    const char* name;
    bool refuseDele;
    bool lockHeld;
  } rows[] = {{"handed over", false, false}, {"DELE refused", true, false}, {"lock held", false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tarn::test::TempDir partner, program;
    SetUp();
    form_.Paths.SetProgramDir(program.Path());  // a fresh program folder for the row
    tarn::test::WriteFile(form_.Paths.ListFile(1), "spam@example.com\r\n");
    tarn::test::WriteFile(form_.Paths.HostLog(0), kStoredSeen);
    Settings().Host[0].MBOX_PATH = partner.Path();
    Settings().Host[0].MBOX_DELE = 1;
    if (row.lockHeld) tarn::ForceDirectories(partner.File("_LOCK_"));
    FakePop3Server server;
    if (row.refuseDele) server.On("DELE 2", FakeReply::Text("-ERR busy\r\n"));
    server.On("RETR 2", FakeReply::Text("+OK\r\nDate: Mon, 5 Jan 2004 10:00:02 +0900\r\nFrom: friend@example.jp\r\n"
                                        "Subject: two\r\n\r\nraw body\r\n.\r\n"));
    Script(server);
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
    checktest::PrepareRun(form_);
    const std::vector<int> results = checktest::RunAccount(form_, 0, CheckAccountMailMode1);

    const auto cmds = server.Commands();
    const std::string index = tarn::test::ReadFile(partner.File("_LIST_.000"));
    EXPECT_TRUE(Contains(tarn::test::ReadFile(partner.File("20040105100002.000")), "raw body"));
    std::vector<std::string> log01;
    tarn::LoadLines(form_.Paths.Log01(), log01);
    EXPECT_EQ(log01.size(), 16u);  // the two spam mails only
    if (row.lockHeld) {
      EXPECT_EQ(results, std::vector<int>{1});
      EXPECT_EQ(Count(cmds, "DELE 2"), 0);
      EXPECT_EQ(index, "");
      EXPECT_TRUE(Contains(File("HOST\\HOST01.LOG"), "u-two"));
      EXPECT_TRUE(tarn::DirectoryExists(partner.File("_LOCK_")));
    } else {
      // The index names the mail before its DELE is sent, also when that DELE then fails.
      EXPECT_EQ(index, "+" + std::to_string(tarn::FileSize(partner.File("20040105100002.000"))) +
                           ",20040105100002.000,u-two\r\n");
      EXPECT_EQ(Count(cmds, "DELE 2"), row.refuseDele ? 2 : 1);
      EXPECT_EQ(results, std::vector<int>{row.refuseDele ? -1 : 1});
      EXPECT_FALSE(tarn::DirectoryExists(partner.File("_LOCK_")));
      if (!row.refuseDele) {
        EXPECT_FALSE(Contains(File("HOST\\HOST01.LOG"), "u-two"));
        EXPECT_TRUE(Exists("LOG\\888888\\20040105100002.TXT"));
        EXPECT_TRUE(Contains(File("LOG\\LOG02.TXT"), "Subject: two"));
      }
    }
  }
}

// A spam mail whose individual log cannot be written stays on the server, and its record leaves
// the seen-mail list so that the next check judges and logs it again.
TEST_F(Mode1Fake, SpamWithoutItsLogStaysOnTheServer) {
  const std::string log = form_.Paths.At("LOG\\200401\\05100003.TXT");
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "write" && path == log; });
  ASSERT_TRUE(Start());
  EXPECT_EQ(Run(), std::vector<int>{1});
  const auto cmds = server_.Commands();
  EXPECT_EQ(Count(cmds, "DELE 3"), 0);
  EXPECT_EQ(Count(cmds, "DELE 1"), 1);
  EXPECT_TRUE(Contains(checktest::Trace(), "(3: deleted-mail log not written)"));
  EXPECT_FALSE(Contains(File("HOST\\HOST01.LOG"), "u-three"));
  std::vector<std::string> log01;
  tarn::LoadLines(form_.Paths.Log01(), log01);
  EXPECT_EQ(log01.size(), 8u);
}

TEST_F(Mode1Fake, PreliminaryLoginOnlyBeforeTheFirstCall) {
  Settings().Host[0].PRE_LOGIN = 1;
  ASSERT_TRUE(Start());
  EXPECT_EQ(Run(), std::vector<int>{1});
  EXPECT_EQ(server_.Connections(), 2);
  const std::string trace = checktest::Trace();
  const std::string mode = "(0: check mode 01)\r\n";
  EXPECT_NE(trace.find(mode, trace.find(mode) + 1), std::string::npos);
}

// UIDLs longer than RFC 1939's 70 characters (60, 60 and 700 here) make a UIDL listing longer than
// 256 bytes a mail. Both modes read it and delete the spam with one record each; the kept mail's
// long UIDL is its record.
class LongUidlListing : public Mode1Fake, public ::testing::WithParamInterface<int> {};

TEST_P(LongUidlListing, IsReadAndEveryCallGoesThrough) {
  const std::string ids[] = {std::string(60, 'a'), std::string(60, 'b'), std::string(700, 'c')};
  std::string listing = "+OK\r\n";
  for (int n = 1; n <= 3; ++n) {
    const std::string number = std::to_string(n);
    listing += number + " " + ids[n - 1] + "\r\n";
    server_.On("UIDL " + number, FakeReply::Text("+OK " + number + " " + ids[n - 1] + "\r\n"));
    server_.On("LIST " + number, FakeReply::Text("+OK " + number + " 100\r\n"));
  }
  server_.On("UIDL", FakeReply::Text(listing + ".\r\n"));
  ASSERT_TRUE(Start());
  Settings().Host[0].PORT_NO = server_.Port();
  const std::vector<int> results =
      checktest::RunAccountFresh(form_, 0, GetParam() == 0 ? CheckAccountMailMode0 : CheckAccountMailMode1);
  EXPECT_EQ(results, std::vector<int>{1});
  EXPECT_FALSE(Contains(checktest::Trace(), "error code"));
  const auto cmds = server_.Commands();
  EXPECT_EQ(Count(cmds, "DELE"), 2);
  EXPECT_EQ(cmds.back(), "QUIT");
  std::vector<std::string> log01, seen;
  tarn::LoadLines(form_.Paths.Log01(), log01);
  ASSERT_EQ(log01.size(), 16u);
  EXPECT_EQ((std::multiset<std::string>{log01[7].substr(40), log01[15].substr(40)}),
            (std::multiset<std::string>{ids[0], ids[2]}));
  tarn::LoadLines(form_.Paths.HostLog(0), seen);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.back(), ids[1]);
}

INSTANTIATE_TEST_SUITE_P(Modes, LongUidlListing, ::testing::Values(0, 1),
                         [](const auto& info) { return "Mode0" + std::to_string(info.param); });

// A UIDL over the 1,023 bytes the stored lists keep, listed after more than one blank while UIDL n
// answers it after one: cut after the padding, it names the same mail both ways, so a second check
// knows the kept mail (no fetch, no second LOG02 record).
class PaddedLongUidl : public Mode1Fake, public ::testing::WithParamInterface<std::tuple<int, const char*>> {};

TEST_P(PaddedLongUidl, NamesTheKeptMailOnce) {
  const auto [mode, gap] = GetParam();
  const std::string id(1100, 'k');
  std::string log02;
  for (int check = 0; check < 2; ++check) {
    SCOPED_TRACE(check);
    FakePop3Server server;
    server.On("STAT", FakeReply::Text("+OK 1 100\r\n"));
    server.On("UIDL 1", FakeReply::Text("+OK 1 " + id + "\r\n"));
    server.On("UIDL", FakeReply::Text(std::string("+OK\r\n1") + gap + id + "\r\n.\r\n"));
    server.On("LIST 1", FakeReply::Text("+OK 1 100\r\n"));
    server.On("LIST", FakeReply::Text("+OK\r\n1 100\r\n.\r\n"));
    server.On("TOP 1 0", FakeReply::Text(Top("friend@example.jp", "two", "Mon, 5 Jan 2004 10:00:02 +0900")));
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
    checktest::RunAccountFresh(form_, 0, mode == 0 ? CheckAccountMailMode0 : CheckAccountMailMode1);
    if (check == 0) {
      log02 = File("LOG\\LOG02.TXT");
      EXPECT_FALSE(log02.empty()) << checktest::Trace();
    } else {
      EXPECT_EQ(Count(server.Commands(), "TOP") + Count(server.Commands(), "RETR"), 0);
      EXPECT_EQ(File("LOG\\LOG02.TXT"), log02);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Gaps, PaddedLongUidl,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values("  ", " \t")),
                         [](const auto& info) {
                           return "Mode0" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param)[1] == ' ' ? "_TwoBlanks" : "_BlankAndTab");
                         });

// A server that pads its UIDL listing lines with blanks, while UIDL n answers the bare UIDL: each
// mail has one identifier whichever command named it. The kept mail u-two, recorded by a call that
// read the padded listing or by an older version that kept the blanks, is known to the next call,
// which finds it alone on the server (mail 1 now) and named by UIDL 1 or a listing without blanks:
// no fetch, and no second LOG02 record.
class PaddedUidlListing : public Mode1Fake, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(PaddedUidlListing, NamesEachMailOnce) {
  const auto [mode, storedPadded] = GetParam();
  const auto routine = mode == 0 ? CheckAccountMailMode0 : CheckAccountMailMode1;
  if (storedPadded) {
    tarn::test::WriteFile(form_.Paths.HostLog(0),
                          "        100 2004/01/05 10:00:02,\tfriend@example.jp,\ttwo\r\nu-two  \r\n");
  } else {
    server_.On("UIDL", FakeReply::Text("+OK\r\n1 u-one  \r\n2 u-two  \r\n3 u-three \r\n.\r\n"));
    for (const char* line : {"1 u-one", "2 u-two", "3 u-three"})
      server_.On(std::string("UIDL ") + line[0], FakeReply::Text(std::string("+OK ") + line + "\r\n"));
    ASSERT_TRUE(Start());
    EXPECT_EQ(Run(), std::vector<int>{1});
    std::vector<std::string> seen;
    tarn::LoadLines(form_.Paths.HostLog(0), seen);
    EXPECT_EQ(seen, (std::vector<std::string>{seen.empty() ? "" : seen[0], "u-two"}));
  }
  const size_t log02Before = File("LOG\\LOG02.TXT").size();

  FakePop3Server later;
  later.On("STAT", FakeReply::Text("+OK 1 100\r\n"));
  later.On("UIDL", FakeReply::Text("+OK\r\n1 u-two\r\n.\r\n"));
  later.On("UIDL 1", FakeReply::Text("+OK 1 u-two\r\n"));
  later.On("LIST", FakeReply::Text("+OK\r\n1 100\r\n.\r\n"));
  later.On("LIST 1", FakeReply::Text("+OK 1 100\r\n"));
  later.On("TOP 1 0", FakeReply::Text(Top("friend@example.jp", "two", "Mon, 5 Jan 2004 10:00:02 +0900")));
  ASSERT_TRUE(later.Start());
  Settings().Host[0].PORT_NO = later.Port();
  EXPECT_EQ(checktest::RunAccountFresh(form_, 0, routine), std::vector<int>{0});
  const auto cmds = later.Commands();
  EXPECT_EQ(Count(cmds, "TOP") + Count(cmds, "RETR"), 0);
  EXPECT_EQ(cmds.back(), "QUIT");
  EXPECT_EQ(File("LOG\\LOG02.TXT").size(), log02Before);
}

INSTANTIATE_TEST_SUITE_P(Modes, PaddedUidlListing, ::testing::Combine(::testing::Values(0, 1), ::testing::Bool()),
                         [](const auto& info) {
                           return "Mode0" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_RecordsStoredWithBlanks" : "_RecordedFromThePaddedListing");
                         });

}  // namespace
