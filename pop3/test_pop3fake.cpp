// The engine against the scripted server: what real servers do wrong, time-outs, and the exact
// commands each step sends.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileio.h"
#include "pop3/md5.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3trace.h"
#include "tests/support/fakepop3.h"
#include "tests/support/fastclock.h"
#include "tests/support/tempdir.h"
#include "tests/support/tlsport.h"

namespace {

using tarn::test::FakePop3Server;
using tarn::test::FakeReply;
using Commands = std::vector<std::string>;

class Pop3Fake : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPop3Engine();
    Pop3Engine().Paths.SetProgramDir(program_.Path());
    tarn::ForceDirectories(program_.File("TEMP"));
    Pop3SetOption(Pop3OptionTrace, 1);
  }
  void TearDown() override { ResetPop3Engine(); }

  // Starts the server and connects; the connection's commands are then the server's log.
  int Connect() {
    EXPECT_TRUE(server_.Start());
    const int s = Pop3Connect("127.0.0.1", server_.Port());
    EXPECT_GE(s, 0);
    return s;
  }
  std::string Trace() const {
    std::string trace;
    Pop3GetTrace(1, trace, kPop3TraceMax + 1);
    return trace;
  }
  bool Traced(const std::string& text) const { return Trace().find(text) != std::string::npos; }

  tarn::test::ScopedFastClock fastClock_;
  tarn::test::TempDir program_;
  // Bounded well above what any case needs: the endless reply sends 64 MiB, slow under the sanitizers
  // on a busy machine. Every case stops the server when it ends.
  FakePop3Server server_{std::chrono::seconds(90)};
};

// ---- connect and login ----

TEST_F(Pop3Fake, GreetingAfterNoiseIsFoundAndErrGreetingRefused) {
  server_.Greeting(FakeReply::Pieces({"* noise before the greeting\r\nmore -", "noise\r\n+OK ready <1.2@x>\r\n"}));
  const int s = Connect();
  EXPECT_EQ(Pop3Engine().ReplyBuffer, "+OK ready <1.2@x>\r\n");
  EXPECT_EQ(Pop3Quit(s), 1);

  FakePop3Server refusing;
  refusing.Greeting(FakeReply::Text("-ERR too busy\r\n"));
  ASSERT_TRUE(refusing.Start());
  EXPECT_EQ(Pop3Connect("127.0.0.1", refusing.Port()), -1);
  EXPECT_TRUE(Traced("-ERR too busy\r\n"));
  EXPECT_EQ(Pop3Engine().Socket, -1);
}

TEST_F(Pop3Fake, ConnectFailuresGiveMinusOne) {
  EXPECT_EQ(Pop3Connect("no-such-host.invalid", 110), -1);
  server_.Greeting(FakeReply::Silent());
  ASSERT_TRUE(server_.Start());
  EXPECT_EQ(Pop3Connect("127.0.0.1", server_.Port()), -1);
  EXPECT_TRUE(Traced("(-1: timeout 60s before recv)\r\n"));
}

TEST_F(Pop3Fake, ApopSendsTheDigestAndTracesItMasked) {
  server_.On("STAT", FakeReply::Text("+OK 0 0\r\n"));
  const int s = Connect();
  EXPECT_EQ(Pop3Login(s, "u", "tanstaaf", 1), 0);
  EXPECT_EQ(server_.Commands(), (Commands{"CAPA", "APOP u c4c9334bac560ecc979e58001b3e22fb", "STAT"}));
  EXPECT_TRUE(Traced("APOP u ********\r\n"));
  EXPECT_FALSE(Traced("c4c9334b"));
}

TEST_F(Pop3Fake, ApopWithoutTimestampFailsWithoutSendingAnything) {
  server_.Greeting(FakeReply::Text("+OK no timestamp here\r\n"));
  server_.On("STAT", FakeReply::Text("+OK 3 300\r\n"));  // a lax server would even answer STAT
  const int s = Connect();
  EXPECT_EQ(Pop3Login(s, "u", "secret", 1), -2);
  EXPECT_EQ(Pop3Quit(s), 1);
  EXPECT_EQ(server_.Commands(), (Commands{"CAPA", "QUIT"}));
}

TEST_F(Pop3Fake, RefusedOrBrokenLoginStepsGiveTheirResults) {
  const struct {
    const char* command;
    FakeReply reply;
    int result;
    Commands sent;
  } rows[] = {
      {"USER", FakeReply::Text("-ERR no such user\r\n"), -2, {"CAPA", "USER u"}},
      {"PASS", FakeReply::Text("-ERR bad password\r\n"), -2, {"CAPA", "USER u", "PASS secret"}},
      {"PASS", FakeReply::Drop(), -2, {"CAPA", "USER u", "PASS secret"}},
      {"PASS", FakeReply::Silent(), -4, {"CAPA", "USER u", "PASS secret"}},
      {"STAT", FakeReply::Text("-ERR not now\r\n"), -10, {"CAPA", "USER u", "PASS secret", "STAT"}},
      {"STAT", FakeReply::Text("+ok 2 20\r\n"), 2, {"CAPA", "USER u", "PASS secret", "STAT"}},
      {"STAT", FakeReply::Text("+OK 2 20\r\n"), 2, {"CAPA", "USER u", "PASS secret", "STAT"}},
      // A count whose listing the program could not hold fails the login: the endless listing the
      // server has ready is never asked for.
      {"STAT", FakeReply::Text("+OK 524288 0\r\n"), kPop3MaxMessageCount, {"CAPA", "USER u", "PASS secret", "STAT"}},
      {"STAT", FakeReply::Text("+OK 524289 0\r\n"), -10, {"CAPA", "USER u", "PASS secret", "STAT"}},
      {"STAT", FakeReply::Text("+OK 100000000 0\r\n"), -10, {"CAPA", "USER u", "PASS secret", "STAT"}},
  };
  for (const auto& row : rows) {
    FakePop3Server server;
    server.On(row.command, row.reply);
    server.On("UIDL", FakeReply::Endless("+OK\r\n", std::string(65536, '1') + "\r\n"));
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    ASSERT_GE(s, 0);
    EXPECT_EQ(Pop3Login(s, "u", "secret", 0), row.result) << row.command;
    EXPECT_EQ(server.Commands(), row.sent) << row.command;
    Pop3Quit(s);
  }
  EXPECT_TRUE(Traced("PASS ********\r\n"));
  EXPECT_FALSE(Traced("secret"));
  EXPECT_TRUE(Traced("(-1: message count 100000000 above 524288)\r\n"));
  // The listing size of any count stays within the ceiling.
  EXPECT_EQ(Pop3ListingSize(100000000), kPop3MaxListingBytes);
}

// ---- STLS and TLS from the start ----

// Servers that leave the session in plain text: no CAPA, CAPA without STLS (a word "STLS" elsewhere
// in a line is no capability), STLS refused. The login goes on as before, APOP on the greeting's
// timestamp. The listing also tells whether the server offers TOP (CapaTop).
TEST_F(Pop3Fake, ServerWithoutStlsIsSpokenToInPlainText) {
  const struct {
    const char* name;
    const char* capa;  // null: the default "-ERR"
    const char* stls;  // null: not expected
    int capaTop;
  } rows[] = {
      {"no CAPA", nullptr, nullptr, -1},
      {"CAPA without STLS", "+OK\r\nTOP\r\nX-STLS\r\nIMPLEMENTATION no STLS here\r\n.\r\n", nullptr, 1},
      {"STLS refused", "+OK\r\ntop\r\nstls\r\n.\r\n", "-ERR not today\r\n", 1},
      {"CAPA without TOP", "+OK\r\nUSER\r\nTOPX\r\nIMPLEMENTATION TOP\r\n.\r\n", nullptr, 0},
      {"empty CAPA", "+OK\r\n.\r\n", nullptr, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakePop3Server server;
    if (row.capa) server.On("CAPA", FakeReply::Text(row.capa));
    if (row.stls) server.On("STLS", FakeReply::Text(row.stls));
    server.On("STAT", FakeReply::Text("+OK 0 0\r\n"));
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    ASSERT_GE(s, 0);
    EXPECT_EQ(Pop3Login(s, "u", "tanstaaf", 1), 0);
    Commands expected{"CAPA"};
    if (row.stls) expected.push_back("STLS");
    expected.insert(expected.end(), {"APOP u c4c9334bac560ecc979e58001b3e22fb", "STAT"});
    EXPECT_EQ(server.Commands(), expected);
    EXPECT_EQ(Pop3Engine().CapaTop, row.capaTop);
    Pop3Quit(s);
  }
  EXPECT_TRUE(Traced("STLS\r\n-ERR not today\r\n"));
  EXPECT_FALSE(Traced("TLS session"));
}

// A server that accepts STLS and then stalls in the handshake: the connection fails at the time-out,
// and nothing more is sent.
TEST_F(Pop3Fake, StalledHandshakeFailsTheConnectionAtTheTimeOut) {
  server_.On("CAPA", FakeReply::Text("+OK\r\nSTLS\r\n.\r\n"));
  server_.On("STLS", FakeReply::Hold("+OK begin TLS\r\n"));
  ASSERT_TRUE(server_.Start());
  EXPECT_EQ(Pop3Connect("127.0.0.1", server_.Port()), -1);
  EXPECT_EQ(Pop3Engine().Socket, -1);
  EXPECT_TRUE(Traced("(-1: timeout 60s before recv)\r\n(-1: TLS handshake failed: no answer within the time-out)\r\n"))
      << Trace();
  EXPECT_EQ(server_.Commands(), (Commands{"CAPA", "STLS"}));
}

// On port 995 the engine opens with the TLS handshake: a server that greets in plain text there gets
// no POP3 command at all, and the connection fails with the reason.
TEST_F(Pop3Fake, Port995StartsWithTheHandshake) {
  tarn::test::TlsPortLease lease;
  if (!lease.Take()) {
    if (lease.Unavailable()) GTEST_SKIP() << lease.Error();
    FAIL() << lease.Error();
  }
  ASSERT_TRUE(server_.Start(tarn::test::TlsPortLease::kPort));
  EXPECT_EQ(Pop3Connect("127.0.0.1", tarn::test::TlsPortLease::kPort), -1);
  server_.Stop();
  EXPECT_TRUE(Traced("(-1: TLS handshake failed: ")) << Trace();
  EXPECT_FALSE(Traced("+OK fake ready"));
  for (const std::string& line : server_.Commands()) {
    EXPECT_NE(line, "CAPA");
    EXPECT_NE(line.rfind("USER", 0), 0u);
    EXPECT_NE(line.rfind("APOP", 0), 0u);
  }
}

// ---- status lines and one-message steps ----

TEST_F(Pop3Fake, StatusLineReading) {
  server_.On("LIST 1", FakeReply::Text("noise\r\n+OK 1 4096\r\n"));
  server_.On("LIST 2", FakeReply::Text("-ERR no such message\r\n"));
  server_.On("LIST 3", FakeReply::Text("+ok 3 100\r\n"));
  server_.On("LIST 8", FakeReply::Text("+Ok 8 80\r\n"));
  server_.On("LIST 4", FakeReply::Text("x -ERR y +OK 4 77\r\n"));
  // Noise longer than one look ahead; two status lines in one write.
  server_.On("LIST 5", FakeReply::Text(std::string(700, 'x') + "\r\n+OK 5 55\r\n"));
  server_.On("LIST 6", FakeReply::Text("+OK 6 60\r\n+OK 6 66\r\n"));
  server_.On("LIST 7", FakeReply::Silent());
  server_.On("UIDL 1", FakeReply::Text("+OK 1\r\n"));
  server_.On("UIDL 2", FakeReply::Text("+OK 2 0123456789\r\n"));
  const int s = Connect();
  EXPECT_EQ(Pop3ListOne(s, 1), 4096);
  EXPECT_EQ(Pop3Engine().CurrentSize, 4096);
  EXPECT_EQ(Pop3ListOne(s, 2), -10);
  EXPECT_EQ(Pop3ListOne(s, 3), 100);  // "+OK" in any letter case
  EXPECT_EQ(Pop3ListOne(s, 8), 80);
  EXPECT_EQ(Pop3ListOne(s, 4), 77);
  EXPECT_EQ(Pop3Engine().ReplyBuffer, "+OK 4 77\r\n");
  EXPECT_EQ(Pop3ListOne(s, 5), 55);
  // The reader takes its line only: the second line of the write is there for the next command.
  EXPECT_EQ(Pop3ListOne(s, 6), 60);
  EXPECT_EQ(Pop3ListOne(s, 7), 66);
  std::string id = "stale";
  EXPECT_EQ(Pop3UidlOne(s, 1, id, 100), -10);
  EXPECT_EQ(id, "");
  EXPECT_EQ(Pop3UidlOne(s, 2, id, 6), 1);
  EXPECT_EQ(id, "01234");  // never more than the caller's buffer holds
  EXPECT_EQ(Pop3Quit(s), 1);
}

TEST_F(Pop3Fake, EndlessTextWithoutStatusLineFailsAtTheReplyBound) {
  server_.On("NOOP", FakeReply::Endless("", std::string(1000, 'x')));
  const int s = Connect();
  EXPECT_EQ(Pop3Noop(s), -10);
  EXPECT_EQ(Pop3Quit(s), -10);  // the noise is still coming: no status line for QUIT either
  EXPECT_EQ(Pop3Engine().Socket, -1);
}

TEST_F(Pop3Fake, SilentServerTimesOutWithTheTraceNumber) {
  server_.On("DELE", FakeReply::Silent());
  const int s = Connect();
  EXPECT_EQ(Pop3Delete(s, 5), -4);
  EXPECT_TRUE(Traced("(5: timeout 60s before recv)\r\n"));
}

// The test clock ends a wait in a time-out only when the server has fallen silent: a reply that
// takes longer than the time-out in real time (a loaded machine) is still read.
TEST_F(Pop3Fake, SlowReplyIsNeverTakenForATimeOut) {
  ASSERT_EQ(Pop3SetOption(Pop3OptionTimeOut, 1), 1);
  server_.On("NOOP", FakeReply::Pieces({"+O", "K slow\r\n"}, 1100));
  const int s = Connect();
  EXPECT_EQ(Pop3Noop(s), 1);
  EXPECT_EQ(Pop3Engine().ReplyBuffer, "+OK slow\r\n");
  EXPECT_FALSE(Traced("timeout"));
  EXPECT_EQ(Pop3Quit(s), 1);
}

// A server that trickles its answer, a piece every 10 s (well inside the time-out of each wait),
// cannot hold the session for good: an answer as a whole must come within the time-out plus the
// time of its bytes at the rate floor, else it is a time-out and the session is out of step. A
// server that is slow but keeps to the floor is read to the end, however long that takes.
TEST_F(Pop3Fake, AnswerTrickledPastItsDeadlineIsATimeOut) {
  std::vector<std::string> statusLine{"+OK"}, listing{"+OK\r\n"}, mail{"+OK\r\nSubject: drip\r\n\r\n"}, steady{"+OK\r\n"};
  for (int i = 1; i <= 40; ++i) {
    statusLine.push_back(" x");
    listing.push_back(std::to_string(i) + " u" + std::to_string(i) + "\r\n");
    mail.push_back("line\r\n");
  }
  statusLine.push_back("\r\n");
  listing.push_back(".\r\n");
  mail.push_back(".\r\n");
  // 12 KiB every 10 s for 100 s: above the floor all the time.
  for (int i = 1; i <= 10; ++i) steady.push_back(std::to_string(i) + " " + std::string(12 * 1024, 'u') + "\r\n");
  steady.push_back(".\r\n");
  const struct {
    const char* name;
    const char* command;
    std::vector<std::string> pieces;
    int result;
    const char* trace;
  } rows[] = {
      {"status line", "NOOP", statusLine, -4, "(-1: timeout 60s for the whole reply)\r\n"},
      {"listing", "UIDL", listing, -4, "(-1: timeout 60s for the whole reply)\r\n"},
      {"mail", "TOP", mail, -4, "(3: timeout 60s for the whole reply)\r\n(3: error code @08)\r\n"},
      {"listing at the floor", "UIDL", steady, 1, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Pop3SetOption(Pop3OptionTrace, 1);
    FakePop3Server server;
    server.On(row.command, FakeReply::Drip(row.pieces, 10000));
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    ASSERT_GE(s, 0);
    Pop3Engine().CurrentSize = 100;
    std::string text;
    const std::string command = row.command;
    const int r = command == "NOOP"   ? Pop3Noop(s)
                  : command == "UIDL" ? Pop3UidlAll(s, text, 1 << 20)
                                      : Pop3GetHeader(s, 3, {}, {}, {}, Pop3Buffer(text, 4096), 0);
    EXPECT_EQ(r, row.result);
    EXPECT_TRUE(Traced(row.trace)) << Trace();
    EXPECT_EQ(Pop3Engine().SessionOutOfStep != 0, r < 0);
    if (r < 0) {
      EXPECT_EQ(Pop3Noop(s), -10);
    }
    ::close(s);
  }
}

// What the login's STAT announced bounds what a listing may bring: more lines than the count and
// its few spare lines fail the listing and leave the session out of step (the rest is still on its
// way); of an identifier no more is kept than the stored lists hold; and the listing's deadline
// counts only the lines the count allows, so that a listing trickled faster than the rate floor
// still ends (at a count of 5: 13 lines of 256 bytes, 63 s) instead of running for hours.
TEST_F(Pop3Fake, ListingsAreBoundedByTheMessageCount) {
  auto lines = [](int count, const std::string& value) {
    std::string text = "+OK\r\n";
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + " " + value + std::to_string(i) + "\r\n";
    return text + ".\r\n";
  };
  const std::string longUidl(5000, 'a');
  std::vector<std::string> trickled{"+OK\r\n"};
  for (int i = 1; i <= 10; ++i) trickled.push_back(std::to_string(i) + " " + std::string(12 * 1024, 'u') + "\r\n");
  trickled.push_back(".\r\n");
  const struct {
    const char* name;
    int count;  // STAT's
    const char* command;
    FakeReply reply;
    int result;
    std::string listing;  // expected on success
    const char* trace;
  } rows[] = {
      {"UIDL with the spare lines", 3, "UIDL", FakeReply::Text(lines(3 + 8, "u")), 1, "", ""},
      {"UIDL one line more", 3, "UIDL", FakeReply::Text(lines(3 + 9, "u")), -10, "",
       "(-1: listing longer than 11 lines)\r\n"},
      {"LIST one line more", 3, "LIST", FakeReply::Text(lines(3 + 9, "1")), -10, "",
       "(-1: listing longer than 11 lines)\r\n"},
      {"overlong UIDL", 3, "UIDL", FakeReply::Text("+OK\r\n1 " + longUidl + "\r\n2\t" + longUidl + "b\r\n.\r\n"), 1,
       "1 " + longUidl.substr(0, kPop3UidlMax) + "\r\n2\t" + longUidl.substr(0, kPop3UidlMax), ""},
      // Blanks before the identifier are not counted: the check drops them before its own cut.
      {"overlong UIDL after padding", 3, "UIDL",
       FakeReply::Text("+OK\r\n1  " + longUidl + "\r\n2 \t" + longUidl + "\r\n.\r\n"), 1,
       "1  " + longUidl.substr(0, kPop3UidlMax) + "\r\n2 \t" + longUidl.substr(0, kPop3UidlMax), ""},
      {"trickled above the floor", 5, "UIDL", FakeReply::Drip(trickled, 10000), -4, "",
       "(-1: timeout 63s for the whole reply)\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetPop3Engine();
    Pop3SetOption(Pop3OptionTrace, 1);
    const int count = row.count;
    FakePop3Server server;
    server.On("STAT", FakeReply::Text("+OK " + std::to_string(count) + " 300\r\n"));
    server.On(row.command, row.reply);
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    ASSERT_GE(s, 0);
    ASSERT_EQ(Pop3Login(s, "u", "p", 0), count);
    std::string listing;
    const int r = std::string(row.command) == "UIDL" ? Pop3UidlAll(s, listing, Pop3ListingSize(count))
                                                      : Pop3ListAll(s, listing, Pop3ListingSize(count));
    EXPECT_EQ(r, row.result);
    EXPECT_TRUE(Traced(row.trace)) << Trace();
    EXPECT_EQ(Pop3Engine().SessionOutOfStep != 0, r < 0);
    if (r == 1 && !row.listing.empty()) {
      EXPECT_EQ(listing, row.listing);
    }
    ::close(s);
  }
}

// ---- the end request ----

// The program is asked to end while a server drips a TOP answer at about 1,100 bytes a second (its
// deadline would allow hours): the wait gives up within the grace, as a time-out, and the session is
// out of step.
TEST_F(Pop3Fake, EndRequestEndsADrippedAnswerWithinTheGrace) {
  std::vector<std::string> mail{"+OK\r\nSubject: drip\r\n\r\n"};
  for (int i = 0; i < 2000; ++i) mail.push_back(std::string(988, 'x') + "\r\n");
  mail.push_back(".\r\n");
  server_.On("TOP", FakeReply::Drip(mail, 900));
  const int s = Connect();
  Pop3Engine().CurrentSize = 100;  // no LIST 1 first
  const uint64_t start = tarn::NowMs();
  uint64_t requestedAt = 0;
  tarn::ClockHooks hooks;
  hooks.pump = [&] {
    if (requestedAt != 0 || tarn::NowMs() < start + 20000) return;
    requestedAt = tarn::NowMs();
    Pop3RequestEnd();
  };
  tarn::SetClockHooks(hooks);
  std::string header;
  EXPECT_EQ(Pop3GetHeader(s, 1, {}, {}, {}, Pop3Buffer(header, 8 << 20), 0), -4);
  ASSERT_NE(requestedAt, 0u);
  EXPECT_LE(tarn::NowMs() - requestedAt, 2000u);
  EXPECT_TRUE(Traced("(1: wait given up, the program is to end)\r\n")) << Trace().substr(0, 2000);
  EXPECT_NE(Pop3Engine().SessionOutOfStep, 0);
  // Later waits do not wait: a step that has to wait gives up at once.
  const uint64_t later = tarn::NowMs();
  EXPECT_EQ(Pop3Quit(s), -4);
  EXPECT_TRUE(Pop3QuitSent());
  EXPECT_EQ(tarn::NowMs() - later, 0u);
}

// The end is asked for while a DELE's answer is awaited: the DELE is unclear, so the session ends
// without QUIT (the server carries out none of its DELEs).
TEST_F(Pop3Fake, EndRequestDuringADeleLeavesTheSessionWithoutQuit) {
  server_.On("DELE 2", FakeReply::Silent());
  const int s = Connect();
  EXPECT_EQ(Pop3Delete(s, 1), 1);
  const uint64_t requestedAt = tarn::NowMs();
  Pop3RequestEnd();
  EXPECT_EQ(Pop3Delete(s, 2), -4);
  EXPECT_LE(tarn::NowMs() - requestedAt, 2000u);  // not the time-out of a minute
  EXPECT_TRUE(Pop3DeleteUnsettled(2));
  EXPECT_EQ(Pop3SettleDeletes(s), -10);
  EXPECT_EQ(Pop3Quit(s), -10);
  EXPECT_FALSE(Pop3QuitSent());
  EXPECT_EQ(server_.Commands().back(), "DELE 2");
}

// On the real clock: a wait already under way when the end is asked for (a silent server, a time-out
// of a minute) is woken and gives up within the grace: an answer, a greeting that never comes, a TLS
// handshake that stalls.
TEST(Pop3EndRequest, AWaitUnderWayIsWokenAndGivesUp) {
  using Clock = std::chrono::steady_clock;
  for (const char* stalled : {"answer", "greeting", "handshake"}) {
    SCOPED_TRACE(stalled);
    const bool answer = std::string(stalled) == "answer";
    ResetPop3Engine();
    FakePop3Server server(std::chrono::seconds(120));
    if (std::string(stalled) == "greeting") server.Greeting(FakeReply::Silent());
    server.On("CAPA", FakeReply::Text("+OK\r\nSTLS\r\n.\r\n"));
    server.On("STLS", std::string(stalled) == "handshake" ? FakeReply::Hold("+OK begin TLS\r\n") : FakeReply::Text("-ERR\r\n"));
    server.On("NOOP", FakeReply::Silent());
    ASSERT_TRUE(server.Start());
    const auto begin = Clock::now();
    tarn::ClockHooks hooks;
    hooks.pump = [&] {
      if (Clock::now() - begin > std::chrono::milliseconds(300)) Pop3RequestEnd();
    };
    tarn::SetClockHooks(hooks);
    if (answer) {
      const int s = Pop3Connect("127.0.0.1", server.Port());
      ASSERT_GE(s, 0);
      EXPECT_EQ(Pop3Noop(s), -4);
      ::close(s);
    } else {
      EXPECT_EQ(Pop3Connect("127.0.0.1", server.Port()), -1);
    }
    // The time-out is 60 s; the grace is one.
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(15));
    tarn::ResetClockHooks();
    ResetPop3Engine();
  }
}

TEST_F(Pop3Fake, QuitClosesTheSocketOnEveryPath) {
  server_.On("QUIT", FakeReply::Drop());
  const int s = Connect();
  EXPECT_EQ(Pop3Quit(s), -10);
  EXPECT_EQ(Pop3Engine().Socket, -1);
}

// ---- the worker ----

// Every wait for the server runs on the engine's worker: the thread and its nice value as it waits.
struct WorkerSeen {
  std::thread::id thread;
  int nice;
};
int NiceOfThisThread() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

TEST_F(Pop3Fake, StepsRunInTurnOnOneWorkerAtTheCallersPriorityMovedByTheOption) {
  std::vector<WorkerSeen> seen;
  tarn::ClockHooks hooks;
  hooks.waitFd = [&seen](pollfd& p, uint32_t ms) {
    seen.push_back({std::this_thread::get_id(), NiceOfThisThread()});
    return ::poll(&p, 1, static_cast<int>(ms));
  };
  tarn::SetClockHooks(hooks);
  server_.On("STAT", FakeReply::Text("+OK 0 0\r\n"));
  const int caller = NiceOfThisThread();
  // Below normal: five steps of nice, the same for every step (never added up step by step).
  ASSERT_EQ(Pop3SetOption(Pop3OptionWorkerPriority, 1), 1);
  const int s = Connect();
  EXPECT_EQ(Pop3Login(s, "u", "p", 0), 0);
  EXPECT_EQ(Pop3Noop(s), 1);
  EXPECT_EQ(Pop3Noop(s), 1);
  ASSERT_GE(seen.size(), 4u);
  for (const WorkerSeen& w : seen) {
    EXPECT_EQ(w.thread, seen.front().thread);
    EXPECT_EQ(w.nice, std::min(caller + 5, 19));
  }
  EXPECT_NE(seen.front().thread, std::this_thread::get_id());

  // Back to normal: the next step runs at the caller's priority again, whatever privileges the
  // process has (a new worker when the old one cannot be given it back).
  seen.clear();
  ASSERT_EQ(Pop3SetOption(Pop3OptionWorkerPriority, 0), 1);
  EXPECT_EQ(Pop3Quit(s), 1);
  ASSERT_FALSE(seen.empty());
  for (const WorkerSeen& w : seen) EXPECT_EQ(w.nice, caller);
  EXPECT_EQ(server_.Commands(), (Commands{"CAPA", "USER u", "PASS p", "STAT", "NOOP", "NOOP", "QUIT"}));
}

// ---- listings ----

TEST_F(Pop3Fake, Listings) {
  const std::string big = "1 " + std::string(100, '9');
  const struct {
    const char* name;
    FakeReply reply;
    size_t size;
    int result;
    std::string listing;
  } rows[] = {
      {"plain", FakeReply::Text("+OK\r\n1 100\r\n2 200\r\n.\r\n"), 100, 1, "1 100\r\n2 200"},
      {"terminator split", FakeReply::Pieces({"+OK 2\r\n1 100\r\n2 200\r\n.", "\r\n"}), 100, 1, "1 100\r\n2 200"},
      {"terminator split early", FakeReply::Pieces({"+OK\r\n1 100\r", "\n.\r", "\n"}), 100, 1, "1 100"},
      {"empty", FakeReply::Text("+OK\r\n.\r\n"), 100, 1, ""},
      {"empty in pieces", FakeReply::Pieces({"+OK\r\n.", "\r\n"}), 100, 1, ""},
      {"bare LF", FakeReply::Text("+OK\n1 100\n.\n"), 100, 1, "1 100"},
      {"refused", FakeReply::Text("-ERR busy\r\n"), 100, -10, ""},
      // A connection closed before the terminator is not a complete listing.
      {"cut short", FakeReply::Drop("+OK\r\n1 100\r\n2 200\r\n"), 100, -10, ""},
      // At the caller's bound and one past it: never cut to fit.
      {"fits exactly", FakeReply::Text("+OK\r\n" + big + "\r\n.\r\n"), big.size() + 1, 1, big},
      {"one byte too long", FakeReply::Text("+OK\r\n" + big + "\r\n.\r\n"), big.size(), -10, ""},
      {"endless", FakeReply::Endless("+OK\r\n", "1 100\r\n"), 100000, -10, ""},
      {"stalls", FakeReply::Text("+OK\r\n1 100\r\n"), 100, -4, "1 100\r\n"},
  };
  for (const auto& row : rows) {
    FakePop3Server server;
    server.On("UIDL", row.reply);
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    ASSERT_GE(s, 0);
    std::string listing = "stale";
    EXPECT_EQ(Pop3UidlAll(s, listing, row.size), row.result) << row.name;
    EXPECT_EQ(listing, row.listing) << row.name;
    ::close(s);
  }
}

// ---- fetch ----

const char kMail[] = "Subject: hello\r\nFrom: a@example.jp\r\n\r\nline 1\r\n..dotted\r\nline 3\r\n.\r\n";

TEST_F(Pop3Fake, FetchSendsTheCommandItsOptionsAsk) {
  const struct {
    int topMode, topPlusOne, lowMemory, currentSize, listFirst, lines;
    Commands sent;
    int result;
  } rows[] = {
      {1, 0, 0, 100, 0, 0, {"CAPA", "TOP 1 0"}, 1},
      {1, 1, 0, 100, 0, 0, {"CAPA", "TOP 1 1"}, 1},
      {1, 1, 0, 100, 0, 10, {"CAPA", "TOP 1 11"}, 1},
      {1, 1, 0, 100, 0, kPop3WholeMail, {"CAPA", "TOP 1 999999999"}, 1},
      {0, 0, 0, 100, 0, kPop3WholeMail, {"CAPA", "RETR 1"}, 1},
      {0, 0, 1, 100, 0, kPop3WholeMail, {"CAPA", "TOP 1 2000"}, 1},
      {1, 0, 1, 100, 0, 5000, {"CAPA", "TOP 1 2000"}, 1},
      {1, 0, 0, -10, 0, 0, {"CAPA", "LIST 1", "TOP 1 0"}, 1},
      {1, 0, 0, 100, 1, 0, {"CAPA", "LIST 1", "TOP 1 0"}, 321},
  };
  for (const auto& row : rows) {
    FakePop3Server server;
    server.On("LIST", FakeReply::Text("+OK 1 321\r\n"));
    server.On("TOP", FakeReply::Text(std::string("+OK\r\n") + kMail));
    server.On("RETR", FakeReply::Text(std::string("+OK\r\n") + kMail));
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    TPop3EngineState& e = Pop3Engine();
    e.TopMode = row.topMode;
    e.TopPlusOne = row.topPlusOne;
    e.LowMemory = row.lowMemory;
    e.CurrentSize = row.currentSize;
    std::string header;
    EXPECT_EQ(Pop3FetchMail(s, 1, {}, {}, {}, Pop3Buffer(header, 65536), {}, {}, row.listFirst, row.lines), row.result);
    EXPECT_EQ(server.Commands(), row.sent) << row.sent.back();
    ::close(s);
  }
}

TEST_F(Pop3Fake, FetchedMailIsUnstuffedDecodedAndReported) {
  server_.On("TOP", FakeReply::Text(std::string("+OK\r\n") + kMail));
  const int s = Connect();
  Pop3Engine().CurrentSize = 64;
  std::string subject, from, date, header, body, names;
  EXPECT_EQ(Pop3FetchMailStr(s, 1, &subject, Pop3Buffer(date, 1024), &from, Pop3Buffer(header, 65536),
                             Pop3Buffer(body, 65536), Pop3Buffer(names, 1024), 0, 10),
            1);
  EXPECT_EQ(subject, "hello");
  EXPECT_EQ(from, "a@example.jp");
  EXPECT_EQ(date, "-0000/00/00 00:00:00");
  EXPECT_EQ(body, "line 1\r\n.dotted\r\nline 3");
  EXPECT_NE(header.find("X-TRN-POP3Engine: 0.77\r\n"), std::string::npos);
  EXPECT_EQ(Pop3Engine().MailComplete, 1);
  EXPECT_TRUE(Traced("(1: success code @00)\r\n(1: timestamp -0000/00/00 00:00:00)(64 byte)\r\n"));
}

TEST_F(Pop3Fake, EmptyReplyIsCompleteAtOnce) {
  server_.On("TOP", FakeReply::Text("+OK\r\n.\r\n"));
  const int s = Connect();
  std::string header = "stale";
  Pop3Engine().CurrentSize = 0;
  EXPECT_EQ(Pop3GetHeaderStr(s, 1, nullptr, {}, nullptr, Pop3Buffer(header, 1024), 0), 1);
  EXPECT_FALSE(Traced("timeout"));
  EXPECT_EQ(Pop3Engine().MailComplete, 0);
}

TEST_F(Pop3Fake, LfOnlyMailEndsAfterNormalisingAndIsFollowedByNoop) {
  server_.On("RETR", FakeReply::Text("+OK\nSubject: lf\n\nbody\n..x\n.\n"));
  const int s = Connect();
  Pop3Engine().TopMode = 0;
  Pop3Engine().CurrentSize = 30;
  std::string header, body;
  EXPECT_EQ(Pop3GetMail(s, 1, {}, {}, {}, Pop3Buffer(header, 4096), Pop3Buffer(body, 4096), {}), 1);
  EXPECT_EQ(body, "body\r\n.x");
  EXPECT_EQ(server_.Commands(), (Commands{"CAPA", "RETR 1", "NOOP"}));
}

// A dot between a bare CR or LF inside the mail is the sender's text, which servers pass on without
// stuffing it: the fetch reads on to the real end, and the next reply is read in step.
TEST_F(Pop3Fake, DotAfterBareLineBreakInTheMailDoesNotEndTheFetch) {
  const struct {
    const char* first;
    const char* rest;
    Commands sent;
  } rows[] = {
      {"+OK\r\nSubject: a\r\n\r\nx\r.\r", "+OK\r\nSubject: forged\r\n\r\ny\r\n.\r\n", {"CAPA", "TOP 1 5", "NOOP"}},
      {"+OK\r\nSubject: a\r\n\r\nx\n.\r\n", "+OK\r\nSubject: forged\r\n\r\ny\r\n.\r\n", {"CAPA", "TOP 1 5", "NOOP"}},
      {"+OK\r\nSubject: a\r\n\r\nx\n.\n", "+OK\r\nSubject: forged\r\n\r\ny\r\n.\r\n", {"CAPA", "TOP 1 5", "NOOP"}},
      // A server of LF lines ends with LF "." LF; a bare CR around a dot is still the mail's text.
      {"+OK\nSubject: a\n\nx\r.\r", "+OK\nSubject: forged\n\ny\n.\n", {"CAPA", "TOP 1 5", "NOOP", "NOOP"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    FakePop3Server server;
    server.On("TOP", FakeReply::Pieces({row.first, row.rest}, 100));
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    Pop3Engine().CurrentSize = 60;
    std::string header, body;
    EXPECT_EQ(Pop3FetchMail(s, 1, {}, {}, {}, Pop3Buffer(header, 4096), Pop3Buffer(body, 4096), {}, 0, 5), 1);
    EXPECT_NE(body.find("forged"), std::string::npos) << body;
    EXPECT_NE(body.find("y"), std::string::npos) << body;
    EXPECT_EQ(Pop3Noop(s), 1);
    EXPECT_EQ(server.Commands(), row.sent);
    ::close(s);
  }
}

// A mail cannot end its own fetch with a line of NUL and ".": the server does not stuff that line,
// and the NUL is dropped only after the end was found, so the forged lines behind it stay the mail's
// text and the next command gets its own answer.
TEST_F(Pop3Fake, NulBeforeADotDoesNotEndTheFetch) {
  const std::string reply = std::string("+OK\r\nX-A: a\r\n\0.\r\n+OK 1 100\r\n", 26) +
                            "From: spam@bad.example\r\nSubject: forged\r\n.\r\n";
  server_.On("TOP", FakeReply::Text(reply));
  const int s = Connect();
  Pop3Engine().CurrentSize = 100;
  std::string header, body;
  EXPECT_EQ(Pop3FetchMail(s, 1, {}, {}, {}, Pop3Buffer(header, 4096), Pop3Buffer(body, 4096), {}, 0, 0), 1);
  EXPECT_EQ(header.find("forged"), std::string::npos) << header;
  EXPECT_EQ(header.find("spam@bad.example"), std::string::npos) << header;
  EXPECT_NE(header.find("X-A: a"), std::string::npos) << header;
  EXPECT_EQ(Pop3Noop(s), 1);
  EXPECT_EQ(Pop3Engine().SessionOutOfStep, 0);
  EXPECT_EQ(server_.Commands(), (Commands{"CAPA", "TOP 1 0", "NOOP"}));
  ::close(s);
}

// Whatever arrives after a multi-line reply's terminator and is not the next status line puts the
// session out of step: no later step but QUIT reaches the server, so no DELE is sent on replies
// that may belong to other commands.
TEST_F(Pop3Fake, BytesAfterAMultiLineReplyLeaveOnlyQuit) {
  const struct {
    const char* name;
    const char* command;
    FakeReply reply;
    int result;  // of the multi-line step
    int recovery;
  } rows[] = {
      {"lines after a listing's terminator", "LIST", FakeReply::Text("+OK\r\n1 100\r\n.\r\n2 200\r\n"), -10, 0},
      {"lines after a fetch's terminator", "TOP",
       FakeReply::Text("+OK\r\nSubject: a\r\n\r\nbody\r\n.\r\nSubject: forged\r\n"), -10, 0},
      // The end was clean, but what follows it is no status line: the step after it fails.
      {"late text after a fetch", "TOP",
       FakeReply::Pieces({"+OK\r\nSubject: a\r\n\r\nbody\r\n.\r\n", "From: spam@bad.example\r\n+OK\r\n"}, 100), 1, 0},
      {"late text after a listing", "UIDL", FakeReply::Pieces({"+OK\r\n1 u1\r\n.\r\n", "2 u2\r\n+OK\r\n"}, 100), 1, 0},
      // A stall rescued by NOOP: the cut at the first "+OK" may lie inside the mail.
      {"rescued by NOOP", "TOP", FakeReply::Text("+OK\r\nSubject: a\r\n\r\nline\r\n"), 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetPop3Engine();
    FakePop3Server server;
    server.On(row.command, row.reply);
    server.On("NOOP", FakeReply::Text("+OK inside the mail\r\nSubject: forged\r\n.\r\n+OK\r\n"));
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    ASSERT_GE(s, 0);
    Pop3Engine().NoopRecovery = row.recovery;
    Pop3Engine().CurrentSize = 100;
    std::string listing, header, body;
    int r;
    if (std::string(row.command) == "TOP")
      r = Pop3FetchMail(s, 1, {}, {}, {}, Pop3Buffer(header, 4096), Pop3Buffer(body, 4096), {}, 0, 5);
    else
      r = std::string(row.command) == "LIST" ? Pop3ListAll(s, listing, 4096) : Pop3UidlAll(s, listing, 4096);
    EXPECT_EQ(r, row.result);
    if (r == 1 && !row.recovery) {
      EXPECT_EQ(Pop3Noop(s), -10);  // the late text stands where its answer should
    }
    EXPECT_EQ(Pop3Engine().SessionOutOfStep, 1);
    EXPECT_EQ(Pop3Delete(s, 1), -10);
    EXPECT_EQ(Pop3UidlAll(s, listing, 4096), -10);
    EXPECT_EQ(Pop3GetHeader(s, 2, {}, {}, {}, Pop3Buffer(header, 4096), 0), -10);
    Pop3Quit(s);
    // A new session is in step again (the server serves it once the first one has ended).
    const int again = Pop3Connect("127.0.0.1", server.Port());
    EXPECT_EQ(Pop3Engine().SessionOutOfStep, 0);
    EXPECT_EQ(Pop3Noop(again), 1);
    ::close(again);
    std::vector<std::string> sent = server.Commands();
    std::erase(sent, "NOOP");
    EXPECT_EQ(sent, (Commands{"CAPA", row.command == std::string("TOP") ? "TOP 1 5" : row.command, "QUIT", "CAPA"}));
  }
}

// Only a "-ERR" read in step refuses a DELE, and "+OK" in any letter case accepts it. An answer that
// cannot be read cleanly (none in time, a stray line or any text where the answer must begin, a
// status line that is neither, "-ERR" with bytes after it, a late one inside a window of DELEs) may
// have been carried out: the session is out of step, and it ends without QUIT, so that the server
// carries out none of its DELEs. DELE 3 is answered "+ok": in a window its answer is read and
// dropped, so RSET sets it back before QUIT.
TEST_F(Pop3Fake, DeleAnswerThatCannotBeReadCleanlyEndsTheSessionWithoutQuit) {
  const struct {
    const char* name;
    FakeReply reply;     // to DELE 2
    bool afterListing;   // DELE 2 follows a multi-line reply: its status line must come first
    bool window;         // DELE 2 and 3 go out together (the server lists PIPELINING)
    int result;
    bool refused;
    bool quit;
  } rows[] = {
      {"accepted", FakeReply::Text("+OK\r\n"), false, false, 1, false, true},
      {"refused", FakeReply::Text("-ERR locked\r\n"), true, false, -10, true, true},
      {"no answer in time", FakeReply::Silent(), false, false, -4, false, false},
      {"late answer", FakeReply::Late("+OK\r\n"), false, false, -4, false, false},
      {"late answer inside a window", FakeReply::Late("+OK\r\n"), false, true, -4, false, false},
      {"stray line after a listing", FakeReply::Text("hello there\r\n+OK deleted\r\n"), true, false, -10, false, false},
      {"-ERR, then +OK", FakeReply::Text("-ERR not really\r\n+OK deleted\r\n"), false, false, -10, false, false},
      {"+ok", FakeReply::Text("+ok deleted\r\n"), false, false, 1, false, true},
      {"+Ok inside a window", FakeReply::Text("+Ok\r\n"), false, true, 1, false, true},
      {"-err", FakeReply::Text("-err locked\r\n"), false, false, -10, true, true},
      {"OK without its sign", FakeReply::Text("OK deleted\r\n"), false, false, -10, false, false},
      {"+ alone", FakeReply::Text("+\r\n"), false, false, -10, false, false},
      {"*ERR", FakeReply::Text("*ERR locked\r\n"), false, false, -10, false, false},
      {"stray line, then -ERR", FakeReply::Text("hello there\r\n-ERR locked\r\n"), false, false, -10, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetPop3Engine();
    FakePop3Server server;
    server.On("DELE 2", row.reply);
    server.On("DELE", FakeReply::Text("+ok\r\n"));
    server.On("RSET", FakeReply::Text("+OK\r\n"));
    server.On("UIDL", FakeReply::Text("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n"));
    if (row.window) server.On("CAPA", FakeReply::Text("+OK\r\nPIPELINING\r\n.\r\n"));
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    ASSERT_GE(s, 0);
    std::string listing;
    if (row.afterListing) {
      ASSERT_EQ(Pop3UidlAll(s, listing, 4096), 1);
    }
    if (row.window) Pop3PlanDeletes({2, 3});
    EXPECT_EQ(Pop3Delete(s, 2), row.result);
    EXPECT_EQ(Pop3Refused(), row.refused);
    EXPECT_EQ(Pop3DeleteUnsettled(2), !row.quit);
    EXPECT_EQ(Pop3Engine().SessionOutOfStep != 0, !row.quit);
    EXPECT_EQ(Pop3SettleDeletes(s), row.quit ? 1 : -10);
    Pop3Quit(s);
    EXPECT_EQ(Pop3QuitSent(), row.quit);
    server.Stop();
    const Commands sent = server.Commands();
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "QUIT") != sent.end(), row.quit);
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "RSET") != sent.end(), row.quit && row.window);
  }
}

// Once QUIT went out the server may have carried out the accepted DELEs, whatever it answered; the
// engine tells the caller so. Bytes nobody asked for that arrive after the caller's settle step (while
// it saves its records) still keep QUIT from going out, and the caller learns that nothing was sent.
// The caller's step before QUIT (its record that QUIT goes out) runs on the worker exactly when QUIT
// goes out, before the server has it, and not when none does.
TEST_F(Pop3Fake, QuitSentTellsWhetherTheServerMayHaveCarriedOutTheDeles) {
  const struct {
    const char* name;
    FakeReply quit;
    bool bytesAfterSettle;
    int result;
    bool sent;
  } rows[] = {
      {"acknowledged", FakeReply::Drop("+OK bye\r\n"), false, 1, true},
      {"refused", FakeReply::Drop("-ERR some deleted messages not removed\r\n"), false, -10, true},
      {"answered late", FakeReply::Late("+OK bye\r\n"), false, -4, true},
      {"never answered", FakeReply::Silent(), false, -4, true},
      {"connection closed instead", FakeReply::Drop(), false, -10, true},
      {"bytes after the settle step", FakeReply::Drop("+OK bye\r\n"), true, -10, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetPop3Engine();
    FakePop3Server server;
    server.On("QUIT", row.quit);
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    ASSERT_GE(s, 0);
    ASSERT_EQ(Pop3Delete(s, 1), 1);
    ASSERT_EQ(Pop3SettleDeletes(s), 1);
    if (row.bytesAfterSettle) {
      ASSERT_TRUE(server.Push("+OK\r\n"));
      pollfd arrived{s, POLLIN, 0};
      ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
    }
    int ran = 0;
    std::thread::id ranOn;
    bool serverHadQuit = false;
    EXPECT_EQ(Pop3Quit(s,
                       [&] {
                         ++ran;
                         ranOn = std::this_thread::get_id();
                         const Commands got = server.Commands();
                         serverHadQuit = std::find(got.begin(), got.end(), "QUIT") != got.end();
                       }),
              row.result);
    EXPECT_EQ(Pop3QuitSent(), row.sent);
    EXPECT_EQ(ran, row.sent ? 1 : 0);
    if (ran != 0) {
      EXPECT_NE(ranOn, std::this_thread::get_id());
    }
    EXPECT_FALSE(serverHadQuit);
    server.Stop();
    const Commands sent = server.Commands();
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "QUIT") != sent.end(), row.sent);
  }
}

TEST_F(Pop3Fake, TerminatorSplitAcrossWritesIsFound) {
  for (const auto& pieces : {std::vector<std::string>{"+OK\r\nSubject: s\r\n\r\nbody\r\n", ".\r\n"},
                             std::vector<std::string>{"+OK\r\nSubject: s\r\n\r\nbody\r\n.\r", "\n"},
                             std::vector<std::string>{"+OK\r\nSubject: s\r\n\r\nbody\r", "\n", ".", "\r", "\n"}}) {
    FakePop3Server server;
    server.On("TOP", FakeReply::Pieces(pieces));
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    Pop3Engine().CurrentSize = 30;
    std::string header, body;
    EXPECT_EQ(Pop3FetchMail(s, 1, {}, {}, {}, Pop3Buffer(header, 4096), Pop3Buffer(body, 4096), {}, 0, 5), 1);
    EXPECT_EQ(body, "body");
    EXPECT_EQ(server.Commands(), (Commands{"CAPA", "TOP 1 5"}));  // no NOOP: the end was seen as sent
    ::close(s);
  }
  EXPECT_FALSE(Traced("timeout"));
}

TEST_F(Pop3Fake, StalledFetchIsRescuedByNoopOnlyWhenAsked) {
  for (int recovery : {1, 0}) {
    FakePop3Server server;
    server.On("TOP", FakeReply::Text("+OK\r\nSubject: stall\r\n\r\nfirst line\r\nsecond"));
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    Pop3SetOption(Pop3OptionTrace, 1);
    Pop3Engine().NoopRecovery = recovery;
    Pop3Engine().CurrentSize = 100;
    std::string header, body;
    const int r = Pop3FetchMail(s, 7, {}, {}, {}, Pop3Buffer(header, 4096), Pop3Buffer(body, 4096), {}, 0, 50);
    if (recovery) {
      EXPECT_EQ(r, 1);
      EXPECT_TRUE(Traced("(7: timeout 60s before recv)\r\n(7: error code @08r)\r\n"));
      EXPECT_EQ(body, "first line\r\nsecond");
      EXPECT_EQ(server.Commands(), (Commands{"CAPA", "TOP 7 50", "NOOP"})) << "the NOOP of the recovery is sent, untraced";
      EXPECT_FALSE(Traced("NOOP"));
    } else {
      EXPECT_EQ(r, -4);
      EXPECT_TRUE(Traced("(7: error code @08)\r\n"));
      EXPECT_EQ(body, "");
    }
    ::close(s);
  }
}

TEST_F(Pop3Fake, FetchFailuresAreTracedWithTheirCodes) {
  const struct {
    const char* command;
    FakeReply reply;
    int listFirst, result;
    const char* code;
  } rows[] = {
      {"LIST", FakeReply::Text("-ERR no such message\r\n"), 1, -10, "(3: error code @03)\r\n"},
      {"LIST", FakeReply::Silent(), 1, -4, "(3: error code @02)\r\n"},
      {"TOP", FakeReply::Text("-ERR no such message\r\n"), 0, -10, "(3: error code @07)\r\n"},
      {"TOP", FakeReply::Drop(), 0, -10, "(3: error code @06)\r\n"},
      {"TOP", FakeReply::Drop("+OK\r\nSubject: cut\r\n"), 0, -10, "(3: error code @10)\r\n"},
  };
  for (const auto& row : rows) {
    FakePop3Server server;
    server.On(row.command, row.reply);
    server.On("LIST", FakeReply::Text("+OK 3 100\r\n"));
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    Pop3SetOption(Pop3OptionTrace, 1);
    std::string header;
    EXPECT_EQ(Pop3FetchMail(s, 3, {}, {}, {}, Pop3Buffer(header, 4096), {}, {}, row.listFirst, 0), row.result)
        << row.code;
    EXPECT_TRUE(Traced(row.code)) << Trace();
    EXPECT_EQ(Pop3Engine().MailComplete, 0);
    ::close(s);
  }
}

TEST_F(Pop3Fake, ServerThatKeepsSendingFailsTheFetchAtItsBound) {
  // The mail's own lines look like replies: once the fetch gave up, no later step may read them.
  server_.On("RETR", FakeReply::Endless("+OK\r\n", "+OK 1 100\r\n" + std::string(8180, 'x') + "\r\n"));
  const int s = Connect();
  Pop3Engine().TopMode = 0;
  Pop3Engine().CurrentSize = 100;
  std::string header;
  EXPECT_EQ(Pop3GetMail(s, 2, {}, {}, {}, Pop3Buffer(header, kPop3MaxMailBytes * 2), {}, {}), -10);
  EXPECT_TRUE(Traced("(2: error code @09)\r\n"));
  EXPECT_TRUE(header.empty());
  EXPECT_EQ(Pop3ListOne(s, 1), -10);
  EXPECT_EQ(server_.Commands(), (Commands{"CAPA", "RETR 2"}));
  ::close(s);
}

TEST_F(Pop3Fake, MailLongerThanTheCallersBufferIsCutAndIncomplete) {
  std::string mail = "+OK\r\nSubject: long\r\n\r\n";
  for (int i = 0; i < 200; ++i) mail += "body line " + std::to_string(i) + "\r\n";
  server_.On("RETR", FakeReply::Text(mail + ".\r\n"));
  const int s = Connect();
  Pop3Engine().TopMode = 0;
  Pop3Engine().CurrentSize = 100;
  std::string header, body;
  EXPECT_EQ(Pop3GetMail(s, 1, {}, {}, {}, Pop3Buffer(header, 1000), Pop3Buffer(body, 1000), {}), 1);
  EXPECT_EQ(Pop3Engine().MailComplete, 0);
  EXPECT_LE(header.size(), 999u);
  EXPECT_LE(body.size(), 999u);
  EXPECT_EQ(body.substr(0, 12), "body line 0\r");
}

TEST_F(Pop3Fake, MailCompleteOfATopCountsTheBodyLines) {
  for (const auto& [bodyLines, complete] : std::vector<std::pair<int, int>>{{3, 1}, {8, 1}, {9, 0}, {12, 0}}) {
    std::string mail = "+OK\r\nSubject: n\r\n\r\n";
    for (int i = 0; i < bodyLines; ++i) mail += "l\r\n";
    FakePop3Server server;
    server.On("TOP", FakeReply::Text(mail + ".\r\n"));
    ASSERT_TRUE(server.Start());
    const int s = Pop3Connect("127.0.0.1", server.Port());
    Pop3Engine().CurrentSize = 100;
    std::string header, body;
    EXPECT_EQ(Pop3FetchMail(s, 1, {}, {}, {}, Pop3Buffer(header, 4096), Pop3Buffer(body, 4096), {}, 0, 10), 1);
    EXPECT_EQ(Pop3Engine().MailComplete, complete) << bodyLines;
    ::close(s);
  }
}

TEST_F(Pop3Fake, ResultFilesOfTheFetch) {
  const std::string mail =
      "Status: RO\r\nX-UIDL: 17\r\nSubject: files\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "Status: old\r\n--b\r\nContent-Type: text/plain\r\n\r\n..x\r\n"
      "--b\r\nContent-Type: application/octet-stream; name=\"one.bin\"\r\n\r\nAAAA\r\n"
      "--b\r\nContent-Type: application/octet-stream; name=\"two.bin\"\r\n\r\nBBBB\r\n--b--\r\n";
  server_.On("RETR", FakeReply::Text("+OK\r\n" + mail + ".\r\n"));
  const int s = Connect();
  TPop3EngineState& e = Pop3Engine();
  e.TopMode = 0;
  e.CurrentSize = 300;
  e.SaveRawFile = e.SaveHeaderFile = e.SaveBodyFiles = 1;
  tarn::test::WriteFile(program_.File("TEMP/_trnorg.tmp"), "older copy");
  const uint32_t savedBefore = Pop3TempFilesSaved();
  std::string header, body, names;
  ASSERT_EQ(Pop3GetMail(s, 1, {}, {}, {}, Pop3Buffer(header, 8192), Pop3Buffer(body, 8192), Pop3Buffer(names, 1024)),
            1);
  EXPECT_EQ(names, "\"one.bin\",\"two.bin\"");
  const std::string raw = tarn::test::ReadFile(program_.File("TEMP/_trnorg.tmp"));
  EXPECT_EQ(raw.substr(0, 46), "X-TRN-ORGStatus: RO\r\nX-TRN-ORGX-UIDL: 17\r\nSubj");
  EXPECT_NE(raw.find("\r\n\r\nStatus: old\r\n"), std::string::npos);
  EXPECT_NE(raw.find("\r\n..x\r\n"), std::string::npos);
  EXPECT_EQ(raw.substr(raw.size() - 10), "--b--\r\n.\r\n");
  EXPECT_EQ(tarn::test::ReadFile(program_.File("TEMP/_trnhead.tmp")), header + "\r\n");
  EXPECT_EQ(tarn::test::ReadFile(program_.File("TEMP/_trnbody.tmp")), body + "\r\n");
  EXPECT_EQ(tarn::test::ReadFile(program_.File("TEMP/_trnfile.tmp")), "\"one.bin\"\r\n\"two.bin\"\r\n");
  EXPECT_NE(body.find("\r\n.x\r\n"), std::string::npos) << body;
  EXPECT_EQ(Pop3TempFilesSaved() - savedBefore, 4u);  // the check loops' sweep relies on the count
}

}  // namespace
