// Both check modes against a server that offers PIPELINING (the scripted server): the header
// fetches go out ahead of their answers, and the faults a window of answers on the way can meet
// (a refused TOP in the middle, the connection dropped inside the window, answers out of step, a
// DELE answered late, after a stray line or "+ok" in lower case, a server that ends its lines with
// LF alone or loses what follows the first command it reads, a listing trickled a line at a time, a
// message count no listing of which the program could hold) delete no good mail, give every mail
// the server deleted exactly one LOG01 record and no other mail one, and the next checks finish
// the rest.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <set>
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

// A fault of the first check's server; the later checks meet a sound server, or the same server
// where the fault is the server's way (Lasting).
enum class TFault {
  None,
  TopRefused,
  Dropped,
  ExtraAnswer,
  Silent,
  DeleRefused,
  DeleLate,             // DELE 5 answered "+OK" after the time-out
  DeleLateRsetRefused,  // the same, and RSET refused
  DeleRefusedLate,      // DELE 5 answered "-ERR" after the time-out
  StrayLine,            // every DELE answered by a stray line, then "+OK"
  ErrThenOk,            // every DELE answered "-ERR", then "+OK": the server deleted the mail
  LfOnly,               // every line ends with LF alone
  FirstCommandOnly,     // the server acts on the first command of each read only
  QuitRefused,          // QUIT answered "-ERR": the server may have deleted the mails all the same
  QuitLate,             // QUIT answered after the time-out
  QuitUnanswered,       // QUIT never answered
  BytesBeforeQuit,      // bytes nobody asked for arrive while the call saves LOG01, before its QUIT
  DeleLowerCase,        // every DELE answered "+ok deleted": accepted
  ListingTrickled,      // the UIDL listing comes a line every 10 s
  HugeCount,            // STAT says 100,000,000 mails and the UIDL listing never ends
};

bool Lasting(TFault fault) { return fault == TFault::LfOnly || fault == TFault::FirstCommandOnly; }

// The commands the server refused: DELEs whose mails stay, an RSET that sets nothing back.
bool Refused(TFault fault, const std::string& command) {
  if (command == "RSET") return fault == TFault::DeleLateRsetRefused;
  return (fault == TFault::DeleRefused || fault == TFault::DeleRefusedLate) && command == "DELE 5";
}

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
    // A DELE whose answer cannot be read cleanly may have been carried out: the session ends without
    // QUIT, so the server deletes none of the call's mails, and none keeps a record.
    {"DeleAnsweredLate", TFault::DeleLate, false},
    {"DeleAnsweredLateAndRsetRefused", TFault::DeleLateRsetRefused, false},
    {"DeleRefusedLateWithoutPipelining", TFault::DeleRefusedLate, false, false},
    {"StrayLineBeforeDeleAnswer", TFault::StrayLine, false},
    {"StrayLineBeforeDeleAnswerWithoutPipelining", TFault::StrayLine, false, false},
    {"ErrThenOkToDele", TFault::ErrThenOk, false},
    {"ErrThenOkToDeleWithoutPipelining", TFault::ErrThenOk, false, false},
    // The held answers are framed as the single-command reader frames them: the same deletions as
    // without PIPELINING.
    {"LfOnlyServer", TFault::LfOnly, true},
    {"LfOnlyServerWithoutPipelining", TFault::LfOnly, true, false},
    // The window times out once; the account's later sessions go one command at a time.
    {"ServerActsOnTheFirstCommandOfEachReadOnly", TFault::FirstCommandOnly, false},
    // Once QUIT went out the server may have carried out the DELEs, whatever it answered: their
    // records stay. When it does not go out after all, the server deleted nothing, and the records go.
    {"QuitRefused", TFault::QuitRefused, true},
    {"QuitAnsweredLate", TFault::QuitLate, true},
    {"QuitNeverAnsweredWithoutPipelining", TFault::QuitUnanswered, true, false},
    {"BytesArriveBeforeQuit", TFault::BytesBeforeQuit, false},
    {"BytesArriveBeforeQuitWithoutPipelining", TFault::BytesBeforeQuit, false, false},
    {"DeleAnsweredInLowerCase", TFault::DeleLowerCase, true},
    {"DeleAnsweredInLowerCaseWithoutPipelining", TFault::DeleLowerCase, true, false},
    // The first call ends at the listing: its deadline passes long before the trickle would end.
    {"ListingTrickled", TFault::ListingTrickled, false},
    {"HugeMessageCount", TFault::HugeCount, false},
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
    if (fault == TFault::DeleLate || fault == TFault::DeleLateRsetRefused)
      server.On("DELE 5", FakeReply::Late("+OK\r\n"));
    if (fault == TFault::DeleRefusedLate) server.On("DELE 5", FakeReply::Late("-ERR locked\r\n"));
    if (fault == TFault::DeleLateRsetRefused) server.On("RSET", FakeReply::Text("-ERR no\r\n"));
    if (fault == TFault::StrayLine) server.On("DELE", FakeReply::Text("hello there\r\n+OK deleted\r\n"));
    if (fault == TFault::ErrThenOk) server.On("DELE", FakeReply::Text("-ERR not really\r\n+OK deleted\r\n"));
    if (fault == TFault::DeleLowerCase) server.On("DELE", FakeReply::Text("+ok deleted\r\n"));
    if (fault == TFault::ListingTrickled) {
      std::vector<std::string> lines{"+OK\r\n"};
      for (size_t i = 0; i < mails.size(); ++i) lines.push_back(std::to_string(i + 1) + " " + mails[i].first + "\r\n");
      lines.push_back(".\r\n");
      server.On("UIDL", FakeReply::Drip(lines, 10000));
    }
    if (fault == TFault::HugeCount) {
      server.On("STAT", FakeReply::Text("+OK 100000000 999\r\n"));
      server.On("UIDL", FakeReply::Endless("+OK\r\n", "1 u1\r\n"));
    }
    if (fault == TFault::LfOnly) server.LfOnly();
    if (fault == TFault::FirstCommandOnly) server.FirstCommandOfEachRead();
    if (fault == TFault::QuitRefused) server.On("QUIT", FakeReply::Drop("-ERR some deleted messages not removed\r\n"));
    if (fault == TFault::QuitLate) server.On("QUIT", FakeReply::Late("+OK bye\r\n"));
    if (fault == TFault::QuitUnanswered) server.On("QUIT", FakeReply::Silent());
    server.On("RSET", FakeReply::Text("+OK\r\n"));
    // Two answers to one command: every later answer belongs to the command before it.
    if (fault == TFault::ExtraAnswer)
      server.On("TOP 6 0", FakeReply::Text("+OK\r\n" + Header(mails[6].second) + ".\r\n+OK\r\n" + Header(mails[5].second) +
                                            ".\r\n"));
    server.On("CAPA", FakeReply::Text(pipelining ? "+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n" : "+OK\r\nTOP\r\nUIDL\r\n.\r\n"));
    ServeMailbox(server, mails);
    for (size_t i = 0; i < mails.size(); ++i)
      server.On("TOP " + std::to_string(i + 1) + " 0", FakeReply::Text("+OK\r\n" + Header(mails[i].second) + ".\r\n"));
    // Every check of a case speaks to the same address, as an account's checks do.
    ASSERT_TRUE(server.Start(port_));
    port_ = server.Port();
    Settings().Host[0].PORT_NO = server.Port();
  }

  // One call on the box, on a server with the fault; the mails the server was told to delete in a
  // session it ended at QUIT leave the box (a session without QUIT carries out none, RSET sets back
  // the DELEs before it). The server's commands.
  std::vector<std::string> CheckBox(TBox& box, TFault fault, bool pipelining, int mode) {
    FakePop3Server server;
    Script(server, box, fault, pipelining);
    // The call's settle step has passed when it saves LOG01; the server's bytes come then.
    bool pushed = false;
    if (fault == TFault::BytesBeforeQuit)
      tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) {
        if (pushed || op != "write" || path.find("LOG01") == std::string::npos) return false;
        pushed = server.Push("+OK\r\n");
        pollfd arrived{form->Socket, POLLIN, 0};
        EXPECT_EQ(::poll(&arrived, 1, 5000), 1);
        return false;
      });
    RunAccount(0, mode == 0 ? CheckAccountMailMode0 : CheckAccountMailMode1, 1);
    tarn::SetFileFaultHook(nullptr);
    if (fault == TFault::BytesBeforeQuit) {
      EXPECT_TRUE(pushed);
    }
    const std::vector<std::string> commands = server.Commands();
    std::vector<bool> marked(box.size(), false), gone(box.size(), false);
    for (const std::string& c : commands) {
      // A session begins with CAPA.
      if ((c == "RSET" && !Refused(fault, c)) || c == "CAPA") marked.assign(box.size(), false);
      if (c == "QUIT")
        for (size_t i = 0; i < box.size(); ++i) gone[i] = gone[i] || marked[i];
      if (c.rfind("DELE ", 0) == 0 && !Refused(fault, c))
        marked[static_cast<size_t>(std::stoi(c.substr(5)) - 1)] = true;
    }
    TBox kept;
    for (size_t i = 0; i < box.size(); ++i) {
      if (gone[i]) deleted_.insert(box[i].first);
      else kept.push_back(box[i]);
    }
    box = kept;
    return commands;
  }

  // Every mail the server deleted has one LOG01 record, and every record names a mail it deleted.
  void ExpectARecordForEachDeletion() {
    const std::vector<std::string> log01 = Lines(paths.Log01());
    std::multiset<std::string> recorded;
    for (size_t i = 7; i < log01.size(); i += 8) recorded.insert(log01[i].substr(40));
    EXPECT_EQ(recorded, deleted_) << trace;
  }

  // Every good mail has one LOG02 record, and no other mail one.
  void ExpectARecordForEachGoodMail(const TBox& good) {
    const std::vector<std::string> log02 = Lines(paths.Log02());
    std::multiset<std::string> recorded, expected;
    for (size_t i = 7; i < log02.size(); i += 8) recorded.insert(log02[i].substr(40));
    for (const auto& mail : good) expected.insert(mail.first);
    EXPECT_EQ(recorded, expected) << trace;
  }

  static std::vector<std::string> Prefixed(const std::vector<std::string>& commands, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : commands)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    std::sort(out.begin(), out.end());
    return out;
  }

  tarn::test::ScopedFastClock fast_;
  int port_ = 0;
  std::multiset<std::string> deleted_;  // the UIDLs of the mails the server deleted
};

TEST_P(PipelinedCheck, NoGoodMailIsDeletedAndTheNextChecksFinishTheRest) {
  const TRow& row = std::get<0>(GetParam());
  Settings().Mail.SESS_CNT = row.sessionLimit;
  // One try of each step: a DELE answered "-ERR" is then not sent again, whose answer would be read
  // against the "+OK" that followed the first.
  if (row.fault == TFault::ErrThenOk) Settings().Debug.RETRY_CNT = 1;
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
  ExpectARecordForEachDeletion();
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

  // The first call met the trickled listing or the count and ended there; the trace tells why.
  if (row.fault == TFault::ListingTrickled || row.fault == TFault::HugeCount) {
    EXPECT_EQ(Prefixed(first, "DELE"), std::vector<std::string>{}) << trace;
    EXPECT_TRUE(TraceHas(row.fault == TFault::HugeCount ? "(-1: message count 100000000 above 524288)"
                                                         : "(-1: timeout 60s for the whole reply)"))
        << trace;
  }

  // The next checks on a sound server (the same server where the fault is its way), looking every
  // mail up as an account does once its list holds the server's UIDLs, delete what the first left,
  // each deleted mail with its one record, and keep the good mails.
  for (int i = 0; i < 3; ++i) CheckBox(box, Lasting(row.fault) ? row.fault : TFault::None, row.pipelining, 1);
  EXPECT_EQ(box, good) << trace;
  ExpectARecordForEachDeletion();
  ExpectARecordForEachGoodMail(good);
  // A server that loses what follows the first command of a read costs one time-out, in the first
  // check: the account's later sessions go one command at a time, and say so.
  if (row.fault == TFault::FirstCommandOnly) {
    EXPECT_TRUE(TraceHas("(-1: PIPELINING not used, replies fell out of step in an earlier session)")) << trace;
    EXPECT_FALSE(TraceHas("timeout")) << trace;
  }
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
