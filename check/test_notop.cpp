// Both check modes against servers without TOP (the scripted server): every mail is fetched whole by
// RETR and judged on the first check (a body rule too), the listed senders and the listed body text
// are deleted, the rest announced, and a second check finds nothing new.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "check/check_testkit.h"
#include "check/mode0.h"
#include "check/mode1.h"
#include "tests/support/fakepop3.h"
#include "tests/support/fastclock.h"

namespace {

using checktest::CheckRoutineTest;
using tarn::test::FakePop3Server;
using tarn::test::FakeReply;

std::string Mail(const std::string& from, const std::string& subject, int second, const std::string& body = "Hello.\r\n") {
  const std::string s = (second < 10 ? "0" : "") + std::to_string(second);
  return "From: " + from + "\r\nTo: alice@example.jp\r\nSubject: " + subject + "\r\nDate: Fri, 05 Jan 2024 10:00:" + s +
         " +0900\r\nMessage-Id: <" + subject + "@example.jp>\r\n\r\n" + body;
}

struct TServer {
  const char* name;
  const char* capa;   // the CAPA answer; null: refused
  bool uidl;          // UIDL answered
  const char* why;    // the trace line that tells why the mails came by RETR
};

const TServer kServers[] = {
    {"CapaWithoutTop", "+OK\r\nUSER\r\nUIDL\r\n.\r\n", true,
     "(0: no TOP in the server's CAPA, mails fetched whole by RETR)\r\n"},
    {"NoCapaTopRefused", nullptr, true, "(6: TOP refused by the server, mails fetched whole by RETR)\r\n"},
    {"CapaListsTopButRefusesIt", "+OK\r\nTOP\r\nUIDL\r\n.\r\n", true,
     "(6: TOP refused by the server, mails fetched whole by RETR)\r\n"},
    {"NoTopNoUidl", nullptr, false, "(6: TOP refused by the server, mails fetched whole by RETR)\r\n"},
};

using TParam = std::tuple<TServer, int>;  // server, check mode

class NoTopServer : public CheckRoutineTest, public ::testing::WithParamInterface<TParam> {
 protected:
  void SetUp() override {
    CheckRoutineTest::SetUp();
    SetAccount(0, 0);
    checktest::DenyBadSender(paths);
    // The body list, on the first lines of the body: asked for by TOP where the server has it.
    tarn::test::WriteFile(paths.ListFile(4), "cheap watches\r\n");
    Settings().Mail.CHK_DEL[6] = 1;
    Settings().Mail.B_LINES = 3;
    Settings().Debug.LOG_HED = 1;
  }

  // The mailbox: (UIDL, text) in message-number order, on a server as the row describes.
  void Script(FakePop3Server& server, const std::vector<std::pair<std::string, std::string>>& mails) {
    const TServer& row = std::get<0>(GetParam());
    if (row.capa) server.On("CAPA", FakeReply::Text(row.capa));
    ServeMailbox(server, mails, row.uidl != 0);
    server.On("TOP", FakeReply::Text("-ERR unknown command\r\n"));
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
  }

  std::vector<int> Check() {
    return RunAccount(0, std::get<1>(GetParam()) == 0 ? CheckAccountMailMode0 : CheckAccountMailMode1);
  }

  static std::vector<std::string> Prefixed(const std::vector<std::string>& commands, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : commands)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  tarn::test::ScopedFastClock fast_;
};

TEST_P(NoTopServer, EveryMailIsJudgedOnTheFirstCheckAndTheSecondFindsNothingNew) {
  const TServer& row = std::get<0>(GetParam());
  const std::vector<std::pair<std::string, std::string>> box = {
      {"u1", Mail("a@good.example", "one", 1)},   {"u2", Mail("spam@bad.example", "two", 2)},
      {"u3", Mail("b@good.example", "three", 3, "cheap watches\r\n")}, {"u4", Mail("c@good.example", "four", 4)},
      {"u5", Mail("spam@bad.example", "five", 5)}, {"u6", Mail("d@good.example", "six", 6)}};
  FakePop3Server first;
  Script(first, box);

  EXPECT_EQ(Check(), std::vector<int>{3});
  EXPECT_TRUE(TraceHas(row.why)) << trace;
  EXPECT_TRUE(TraceHas("(0: success code 05)\r\n"));
  const std::vector<std::string> cmds = first.Commands();
  // A server that lists its capabilities without TOP is never asked for it; the others once.
  EXPECT_EQ(Prefixed(cmds, "TOP").size(), row.capa && std::string(row.capa).find("TOP") == std::string::npos ? 0u : 1u);
  EXPECT_EQ(Prefixed(cmds, "RETR"), (std::vector<std::string>{"RETR 6", "RETR 5", "RETR 4", "RETR 3", "RETR 2", "RETR 1"}));
  EXPECT_EQ(Prefixed(cmds, "DELE"), (std::vector<std::string>{"DELE 2", "DELE 3", "DELE 5"}));
  EXPECT_EQ(Lines(paths.Log01()).size(), 3u * 8);
  EXPECT_EQ(Lines(paths.Log02()).size(), 3u * 8);  // the three announced mails
  EXPECT_EQ(Lines(paths.HostLog(0)).size(), 3u * 2);
  EXPECT_EQ(CheckRunState().NewMailFlag[0], 1);
  EXPECT_FALSE(tarn::FileExists(MailTracePath(paths, 0)));

  // The server after the deletions: the three kept mails, numbered anew.
  const std::vector<std::string> seen = Lines(paths.HostLog(0));
  FakePop3Server second;
  Script(second, {box[0], box[3], box[5]});
  EXPECT_EQ(Check(), std::vector<int>{0});
  EXPECT_TRUE(Prefixed(second.Commands(), "DELE").empty());
  EXPECT_EQ(Lines(paths.Log02()).size(), 3u * 8);
  EXPECT_EQ(Lines(paths.HostLog(0)), seen);
}

std::vector<TParam> Rows() {
  std::vector<TParam> rows;
  for (const TServer& s : kServers)
    for (int mode : {0, 1})
      if (mode == 0 || s.uidl) rows.emplace_back(s, mode);  // mode 01 knows mails by their UIDL only
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Servers, NoTopServer, ::testing::ValuesIn(Rows()), [](const auto& info) {
  return std::string(std::get<0>(info.param).name) + "_Mode0" + std::to_string(std::get<1>(info.param));
});

}  // namespace
