// Both check modes against a server that offers PIPELINING (the scripted server): the header
// fetches go out ahead of their answers, and the faults a window of answers on the way can meet
// (a refused TOP in the middle, the connection dropped inside the window, answers out of step)
// delete no good mail, leave every record of what was deleted, and the next check finishes the rest.
#include <gtest/gtest.h>

#include <algorithm>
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

using TBox = std::vector<std::pair<std::string, std::string>>;  // (UIDL, text) in message-number order

std::string Mail(const std::string& from, const std::string& subject, int second) {
  const std::string s = (second < 10 ? "0" : "") + std::to_string(second);
  return "From: " + from + "\r\nTo: alice@example.jp\r\nSubject: " + subject + "\r\nDate: Fri, 05 Jan 2024 10:00:" + s +
         " +0900\r\nMessage-Id: <" + subject + "@example.jp>\r\n\r\nHello.\r\n";
}

std::string Header(const std::string& text) { return text.substr(0, text.find("\r\n\r\n") + 4); }

// Mails 2, 5, 7, 10 and from 12 on every third are from the listed sender.
TBox MakeBox(int count) {
  TBox box;
  for (int n = 1; n <= count; ++n) {
    const bool spam = n == 2 || n == 5 || n == 7 || n == 10 || (n > 10 && n % 3 == 0);
    box.emplace_back("u" + std::to_string(n),
                     Mail(spam ? "spam@bad.example" : "a" + std::to_string(n) + "@good.example", "m" + std::to_string(n), n));
  }
  return box;
}

// A fault of the first check's server; the second check meets a sound server.
enum class TFault { None, TopRefused, Dropped, ExtraAnswer, Silent, DeleRefused };

struct TRow {
  const char* name;
  TFault fault;
  bool allDeletedFirst;  // the first check deletes every listed sender's mail
  bool pipelining = true;
  int mails = 8;
  int sessionLimit = 0;  // SESS_CNT: the new mails of one call
};

const TRow kRows[] = {
    {"AllAnswered", TFault::None, true},
    {"TopRefusedInTheMiddle", TFault::TopRefused, true},
    {"ConnectionDroppedInsideTheWindow", TFault::Dropped, false},
    {"AnswersOutOfStep", TFault::ExtraAnswer, false},
    {"AnswerMissing", TFault::Silent, false},
    {"AnswerMissingWithoutPipelining", TFault::Silent, false, false},
    {"DeleRefusedInTheMiddle", TFault::DeleRefused, false},
    // 24 new mails, 10 a call: the limit falls where the window would have gone on.
    {"SessionLimitInsideTheWindow", TFault::None, false, true, 24, 10},
};

void PrintTo(const TRow& row, std::ostream* os) { *os << row.name; }

using TParam = std::tuple<TRow, int>;  // fault, check mode

class PipelinedCheck : public CheckRoutineTest, public ::testing::WithParamInterface<TParam> {
 protected:
  void SetUp() override {
    CheckRoutineTest::SetUp();
    SetAccount(0, 0);
    checktest::DenyBadSender(paths);
  }

  void Script(FakePop3Server& server, const TBox& mails, TFault fault, bool pipelining = true) {
    // The faults strike a mail in the middle of the window (the scan goes from the highest number);
    // a command's first rule answers first.
    if (fault == TFault::TopRefused) server.On("TOP 4 0", FakeReply::Text("-ERR busy\r\n"), 1);
    if (fault == TFault::Dropped) server.On("TOP 4 0", FakeReply::Drop("+OK\r\nFrom: x@good.example\r\n"));
    if (fault == TFault::Silent) server.On("TOP 6 0", FakeReply::Silent());
    if (fault == TFault::DeleRefused) server.On("DELE 5", FakeReply::Text("-ERR locked\r\n"));
    server.On("RSET", FakeReply::Text("+OK\r\n"));
    // Two answers to one command: every later answer belongs to the command before it.
    if (fault == TFault::ExtraAnswer)
      server.On("TOP 6 0", FakeReply::Text("+OK\r\n" + Header(mails[6].second) + ".\r\n+OK\r\n" + Header(mails[5].second) +
                                            ".\r\n"));
    server.On("CAPA", FakeReply::Text(pipelining ? "+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n" : "+OK\r\nTOP\r\nUIDL\r\n.\r\n"));
    ServeMailbox(server, mails);
    for (size_t i = 0; i < mails.size(); ++i)
      server.On("TOP " + std::to_string(i + 1) + " 0", FakeReply::Text("+OK\r\n" + Header(mails[i].second) + ".\r\n"));
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
  }

  // One call on the box, on a server with the fault; the mails the server was told to delete leave
  // the box (a dropped session carries out none). The server's commands.
  std::vector<std::string> CheckBox(TBox& box, TFault fault, bool pipelining, int mode) {
    FakePop3Server server;
    Script(server, box, fault, pipelining);
    RunAccount(0, mode == 0 ? CheckAccountMailMode0 : CheckAccountMailMode1, 1);
    const std::vector<std::string> commands = server.Commands();
    std::vector<bool> marked(box.size(), false), gone(box.size(), false);
    for (const std::string& c : commands) {
      if (c == "RSET") marked.assign(box.size(), false);
      if (c == "QUIT")
        for (size_t i = 0; i < box.size(); ++i) gone[i] = gone[i] || marked[i];
      if (c.rfind("DELE ", 0) == 0 && !(fault == TFault::DeleRefused && c == "DELE 5"))
        marked[static_cast<size_t>(std::stoi(c.substr(5)) - 1)] = true;
    }
    TBox kept;
    for (size_t i = 0; i < box.size(); ++i)
      if (!gone[i]) kept.push_back(box[i]);
    box = kept;
    return commands;
  }

  static std::vector<std::string> Prefixed(const std::vector<std::string>& commands, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : commands)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    std::sort(out.begin(), out.end());
    return out;
  }

  tarn::test::ScopedFastClock fast_;
};

TEST_P(PipelinedCheck, NoGoodMailIsDeletedAndTheNextChecksFinishTheRest) {
  const TRow& row = std::get<0>(GetParam());
  Settings().Mail.SESS_CNT = row.sessionLimit;
  TBox box = MakeBox(row.mails);
  TBox good;
  for (const auto& mail : box)
    if (mail.second.find("spam@bad.example") == std::string::npos) good.push_back(mail);

  // The first call: only listed senders' mails deleted, each with its record.
  const TBox before = box;
  const std::vector<std::string> first = CheckBox(box, row.fault, row.pipelining, std::get<1>(GetParam()));
  const std::vector<std::string> dele = Prefixed(first, "DELE");
  for (const std::string& c : dele)
    EXPECT_NE(before[static_cast<size_t>(std::stoi(c.substr(5)) - 1)].second.find("spam@bad.example"), std::string::npos)
        << c << trace;
  EXPECT_EQ(Lines(paths.Log01()).size(), (before.size() - box.size()) * 8) << trace;
  if (row.allDeletedFirst) {
    EXPECT_EQ(dele, (std::vector<std::string>{"DELE 2", "DELE 5", "DELE 7"})) << trace;
  }
  // A call with a session limit fetches the headers of that many mails and no more.
  if (row.sessionLimit != 0) {
    EXPECT_EQ(Prefixed(first, "TOP").size(), static_cast<size_t>(row.sessionLimit)) << trace;
  }
  // The commands after the silent answer's went out ahead of it only where the server offers
  // pipelining; without it the exchange is one command at a time.
  if (row.fault == TFault::Silent) {
    const std::vector<std::string> tops = Prefixed(first, "TOP");
    EXPECT_EQ(std::find(tops.begin(), tops.end(), "TOP 5 0") != tops.end(), row.pipelining);
  }

  // The next checks on a sound server, looking every mail up as an account does once its list holds
  // the server's UIDLs, delete what the first left, each deleted mail with its one record, and keep
  // the good mails.
  for (int i = 0; i < 3; ++i) CheckBox(box, TFault::None, row.pipelining, 1);
  EXPECT_EQ(box, good) << trace;
  // A refused DELE ends the first call with later DELEs already sent: they are set back by RSET.
  if (row.fault == TFault::DeleRefused) {
    EXPECT_NE(std::find(first.begin(), first.end(), "RSET"), first.end());
  }
  EXPECT_EQ(Lines(paths.Log01()).size(), (before.size() - good.size()) * 8);
  EXPECT_EQ(Lines(paths.HostLog(0)).size(), good.size() * 2);
}

std::vector<TParam> Rows() {
  std::vector<TParam> rows;
  for (const TRow& r : kRows)
    for (int mode : {0, 1}) rows.emplace_back(r, mode);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Faults, PipelinedCheck, ::testing::ValuesIn(Rows()), [](const auto& info) {
  return std::string(std::get<0>(info.param).name) + "_Mode0" + std::to_string(std::get<1>(info.param));
});

}  // namespace
