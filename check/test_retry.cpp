// The one retry loop of every POP3 session: tries, frames and waits, and the session's opening.
#include "check/retry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pop3/pop3engine.h"
#include "tests/support/fakepop3.h"

using tarn::test::FakePop3Server;
using tarn::test::FakeReply;

namespace {

struct FrameLog {
  std::vector<int> Frames;
  void SetTrayIconFrame(int frame) { Frames.push_back(frame); }
};

// Records the waits and the event pumps instead of sleeping.
class RetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPop3Engine();
    tarn::ClockHooks hooks;
    hooks.sleepMs = [this](uint32_t ms) { sleeps.push_back(ms); };
    hooks.pump = [this] { ++pumps; };
    tarn::SetClockHooks(hooks);
  }
  void TearDown() override {
    tarn::ResetClockHooks();
    ResetPop3Engine();
  }

  uint32_t Slept() const {
    uint32_t sum = 0;
    for (uint32_t ms : sleeps) sum += ms;
    return sum;
  }

  std::vector<uint32_t> sleeps;
  int pumps = 0;
  FrameLog form;
};

constexpr TRetryLook kLook{3, 20, 500};
constexpr auto F = TTryOutcome::Failed, D = TTryOutcome::Done, R = TTryOutcome::Repeat;

TEST_F(RetryTest, TriesFramesAndWaitsFollowEachOutcome) {
  struct Row {
    const char* what;
    int tries;
    std::vector<TTryOutcome> outcomes;  // what the tries answer, in order
    bool endRequested;  // the program is to end
    bool ended;
    std::vector<int> attempts;  // the attempt number each call was given
    std::vector<int> frames;
    uint32_t slept;
  };
  const Row rows[] = {
      {"first try succeeds", 2, {D}, false, true, {0}, {3}, 0},
      {"second try succeeds", 2, {F, D}, false, true, {0, 1}, {3, 20, 3}, 500},
      // The wait follows the last failed try too.
      {"every try fails", 2, {F, F}, false, false, {0, 1}, {3, 20, 3, 20}, 1000},
      // A repeated try (TOP refused, RETR next) is not counted and not waited for.
      {"repeat is free", 2, {R, F, D}, false, true, {0, 0, 1}, {3, 3, 20, 3}, 500},
      {"no tries at all", 0, {}, false, false, {}, {}, 0},
      {"below one", -1, {}, false, false, {}, {}, 0},
      // Once the program is to end a failed try is the last, without its wait.
      {"end requested", 3, {F}, true, false, {0}, {3}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    form.Frames.clear();
    sleeps.clear();
    std::vector<int> attempts;
    size_t next = 0;
    if (row.endRequested) Pop3RequestEnd();
    else Pop3WithdrawEndRequest();
    const bool ended = RetryPop3Step(form, row.tries, kLook, [&](int attempt) {
      attempts.push_back(attempt);
      return row.outcomes.at(next++);
    });
    EXPECT_EQ(ended, row.ended);
    EXPECT_EQ(attempts, row.attempts);
    EXPECT_EQ(form.Frames, row.frames);
    EXPECT_EQ(Slept(), row.slept);
  }
}

TEST_F(RetryTest, WaitServesTheWindowEventsWhileItLasts) {
  PacedWait(1000);
  EXPECT_EQ(Slept(), 1000u);
  EXPECT_EQ(pumps, 20);
  for (uint32_t ms : sleeps) EXPECT_LE(ms, 50u);
}

TEST_F(RetryTest, AnswerOrTimeOutEndsACommandsTries) {
  EXPECT_EQ(AnsweredOrTimedOut(0), D);
  EXPECT_EQ(AnsweredOrTimedOut(3), D);
  EXPECT_EQ(AnsweredOrTimedOut(Pop3TimedOut), D);
  EXPECT_EQ(AnsweredOrTimedOut(Pop3Failure), F);
  EXPECT_EQ(AnsweredOrTimedOut(Pop3LoginRefused), F);
}

TEST_F(RetryTest, PortOfZeroOrBelowIsThePop3Port) {
  for (int port : {0, -1, -65426}) EXPECT_EQ(SessionPort(port), 110) << port;
  for (int port : {1, 110, 995, 10110}) EXPECT_EQ(SessionPort(port), port);
  // The engine is asked for that port (nothing of ours listens on it: the connect is refused).
  TLoginPlan plan{"127.0.0.1", "u", "p", 0, 0, 1, {1, 18, 1000}, {2, 19, 1000}};
  int socket = 7;
  const TLoginResult r = ConnectAndLogin(form, plan, socket);
  EXPECT_EQ(Pop3Engine().CallPort, 110);
  if (!r.Connected) {
    EXPECT_EQ(socket, -1);
    EXPECT_EQ(form.Frames, (std::vector<int>{1, 18}));
    EXPECT_EQ(Slept(), 1000u);
  } else {
    Pop3Quit(socket);  // a POP3 server of the machine answered on 110
  }
}

TEST_F(RetryTest, RefusedLoginIsTriedAgainOnTheSameConnection) {
  FakePop3Server server;
  server.On("PASS", FakeReply::Text("-ERR not now\r\n"), 1);
  ASSERT_TRUE(server.Start());
  TLoginPlan plan{"127.0.0.1", "u", "p", server.Port(), 0, 2, {1, 18, 1000}, {2, 19, 1000}};
  int socket = -1;
  const TLoginResult r = ConnectAndLogin(form, plan, socket);
  ASSERT_TRUE(r.Open());
  EXPECT_NE(socket, -1);
  EXPECT_EQ(form.Frames, (std::vector<int>{1, 2, 19, 2}));
  EXPECT_EQ(Slept(), 1000u);
  Pop3Quit(socket);
  const auto commands = server.Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER u"), 2);

  // A server that never lets the user in: both tries fail, the connection stays for the QUIT of the
  // caller's failure path.
  FakePop3Server refusing;
  refusing.On("PASS", FakeReply::Text("-ERR no\r\n"));
  ASSERT_TRUE(refusing.Start());
  plan.PortNo = refusing.Port();
  const TLoginResult failed = ConnectAndLogin(form, plan, socket);
  EXPECT_TRUE(failed.Connected);
  EXPECT_FALSE(failed.Open());
  EXPECT_NE(socket, -1);
  Pop3Quit(socket);
}

}  // namespace
