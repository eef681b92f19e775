// Check mode 00 end to end against a real POP3 server (Dovecot) and the scripted fake server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "check/check_testkit.h"
#include "check/mode0.h"
#include "check/seenlist.h"
#include "check/statusgrid.h"
#include "judge/htmlbridge.h"
#include "platform/clock.h"
#include "tests/support/dovecot.h"
#include "tests/support/fakepop3.h"
#include "tests/support/fastclock.h"

namespace {

using checktest::CheckRoutineTest;
using tarn::test::DovecotServer;
using tarn::test::FakePop3Server;
using tarn::test::FakeReply;

std::string Mail(const std::string& from, const std::string& subject, const std::string& date, const std::string& id) {
  return "Return-Path: <" + from + ">\r\nFrom: " + from + "\r\nTo: alice@example.jp\r\nSubject: " + subject +
         "\r\nDate: " + date + "\r\nMessage-Id: <" + id + "@example.jp>\r\n\r\nHello.\r\nSecond line.\r\n";
}

int Mode0(Ttrnmain& form, int index) { return CheckAccountMailMode0(form, index); }

bool Has(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

class Mode0Dovecot : public CheckRoutineTest {
 protected:
  void SetUp() override {
    CheckRoutineTest::SetUp();
    if (!DovecotServer::Available()) GTEST_SKIP() << "Dovecot is not installed (install dovecot-pop3d)";
    dovecot.AddUser("alice", "secret");
    ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
    SetAccount(0, dovecot.Port());
  }
  DovecotServer dovecot;
};

TEST_F(Mode0Dovecot, FirstCheckDeletesTheListedSpamAndASecondFindsNothingNew) {
  const std::string u1 = dovecot.AddMail("alice", Mail("friend@good.example", "lunch", "Mon, 05 Jan 2004 10:00:00 +0900", "a1"));
  const std::string u2 = dovecot.AddMail("alice", Mail("spam@bad.example", "buy now", "Mon, 05 Jan 2004 12:00:00 +0900", "a2"));
  const std::string u3 = dovecot.AddMail("alice", Mail("boss@good.example", "report", "Mon, 05 Jan 2004 13:00:00 +0900", "a3"));
  checktest::DenyBadSender(paths);
  Settings().Debug.LOG_HED = 1;

  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{2});
  EXPECT_EQ(dovecot.MailCount("alice"), 2u);
  EXPECT_TRUE(TraceHas("(0: check mode 00)\r\n"));
  EXPECT_TRUE(TraceHas("(0: success code 05)\r\n"));
  EXPECT_EQ(CheckRunState().AccountFinished, 1);
  EXPECT_EQ(CheckRunState().NewMailFlag[0], 1);
  // The newest mail by LIST n and UIDL n; the scan going on, one listing each answers for the rest.
  for (const char* asked : {"LIST 3\r\n", "UIDL 3\r\n", "UIDL\r\n", "LIST\r\n"}) EXPECT_TRUE(TraceHas(asked)) << asked;
  for (const char* spared : {"LIST 2", "UIDL 2", "LIST 1", "UIDL 1"}) EXPECT_FALSE(TraceHas(spared)) << spared;

  const std::vector<std::string> seen = Lines(paths.HostLog(0));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1], u3);
  EXPECT_EQ(seen[3], u1);
  EXPECT_EQ(seen[0].substr(12, 19), "2004/01/05 13:00:00");

  const std::vector<std::string> log01 = Lines(paths.Log01());
  ASSERT_EQ(log01.size(), 8u);
  EXPECT_EQ(log01[2], "From: spam@bad.example");
  EXPECT_EQ(log01[7].substr(40), u2);
  EXPECT_EQ(Lines(paths.Log02()).size(), 16u);
  EXPECT_EQ(Lines(paths.Log99()).size(), 10u);

  const std::string log = dir.File("LOG/200401/05120000.TXT");
  const std::string text = ReadFile(log);
  EXPECT_EQ(text.rfind("削除理由 ： 禁止リスト@差出人の （spam@bad.example） が From: に含まれる", 0), 0u) << text;
  EXPECT_NE(text.find("識別情報 ： " + u2 + "\r\n\r\nReturn-Path:"), std::string::npos);
  // Its DELE was accepted: the log is no longer among the files a failed call would take back.
  EXPECT_FALSE(Has(CheckRunState().CallFiles, log));
  EXPECT_FALSE(tarn::FileExists(MailTracePath(paths, 0)));

  const std::string seenBefore = ReadFile(paths.HostLog(0));
  const std::string log02Before = ReadFile(paths.Log02());
  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{0});
  EXPECT_TRUE(TraceHas("(0: success code 04)\r\n"));
  EXPECT_FALSE(TraceHas("TOP ")) << trace;
  EXPECT_FALSE(TraceHas("RETR "));
  EXPECT_EQ(ReadFile(paths.HostLog(0)), seenBefore);
  EXPECT_EQ(ReadFile(paths.Log02()), log02Before);
  EXPECT_EQ(Lines(paths.Log01()).size(), 8u);
}

TEST_F(Mode0Dovecot, EmptyMailboxEmptiesTheSeenList) {
  tarn::test::WriteFile(paths.HostLog(0), " 100 2004/01/05 10:00:00,\tx,\ty\r\nold-uidl\r\n");
  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{0});
  EXPECT_TRUE(TraceHas("(0: success code 03)\r\n"));
  EXPECT_EQ(ReadFile(paths.HostLog(0)), "");
  EXPECT_EQ(CheckRunState().AccountFinished, 1);
}

TEST_F(Mode0Dovecot, SessionLimitHandlesTheNewMailsInChunksOldestChunkFirst) {
  std::vector<std::string> uidls;
  uidls.push_back(dovecot.AddMail("alice", Mail("a@good.example", "m1", "Mon, 05 Jan 2004 10:00:01 +0900", "c1")));
  ASSERT_EQ(RunAccount(0, Mode0), std::vector<int>{1});
  for (int i = 2; i <= 6; ++i)
    uidls.push_back(dovecot.AddMail("alice", Mail("a@good.example", "m" + std::to_string(i),
                                                  "Mon, 05 Jan 2004 10:00:0" + std::to_string(i) + " +0900",
                                                  "c" + std::to_string(i))));
  Settings().Mail.SESS_CNT = 2;
  EXPECT_EQ(RunAccount(0, Mode0), (std::vector<int>{2, 2, 1}));
  const std::vector<std::string> seen = Lines(paths.HostLog(0));
  ASSERT_EQ(seen.size(), 12u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(seen[2 * i + 1], uidls[5 - i]) << i;
  // Each mail was judged once: one LOG02 record per mail.
  EXPECT_EQ(Lines(paths.Log02()).size(), 6u * 8);
}

// A scripted mailbox of up to three mails on the fake server.
class Mode0Fake : public CheckRoutineTest {
 protected:
  void SetUp() override {
    CheckRoutineTest::SetUp();
    SetAccount(0, 0);
  }
  void Box(const std::vector<std::pair<std::string, std::string>>& mails) {
    server.On("STAT", FakeReply::Text("+OK " + std::to_string(mails.size()) + " 999\r\n"));
    for (size_t i = 0; i < mails.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      const std::string& text = mails[i].second;
      const std::string header = text.substr(0, text.find("\r\n\r\n") + 2);
      server.On("LIST " + n, FakeReply::Text("+OK " + n + " " + std::to_string(text.size()) + "\r\n"));
      server.On("UIDL " + n, FakeReply::Text("+OK " + n + " " + mails[i].first + "\r\n"));
      server.On("TOP " + n + " 0", FakeReply::Text("+OK\r\n" + header + "\r\n.\r\n"));
      server.On("RETR " + n, FakeReply::Text("+OK\r\n" + text + ".\r\n"));
    }
  }
  void Start() {
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
  }
  void WriteCrashRecord(const std::string& uidl, const char* headerMark) {
    std::vector<std::string> lines = MailTraceResetLines("", "127.0.0.1");
    lines[kTraceStamp] = ">>>> 2024/01/05 09:00:00";
    lines[kTraceSize] = "SIZE     : 120";
    lines[kTraceUidl] = "UIDL     : " + uidl;
    lines[kTraceDate] = "Date     : 2024/01/05 08:59:00";
    lines[kTraceFrom] = "From     : crasher@example.jp";
    lines[kTraceSubject] = "Subject  : the mail that stopped the check";
    lines[kTraceHeader] = std::string("header   :") + headerMark;
    ASSERT_TRUE(tarn::SaveLines(MailTracePath(paths, 0), lines));
  }
  std::vector<std::string> Commands() { return server.Commands(); }

  FakePop3Server server;
};

const std::string kGood = Mail("friend@good.example", "hello", "Fri, 05 Jan 2024 10:00:00 +0900", "g");
const std::string kSpam = Mail("spam@bad.example", "offer", "Fri, 05 Jan 2024 11:00:00 +0900", "s");

TEST_F(Mode0Fake, CrashInTopFetchesThatMailWholeByRetrAndEndsTheCall) {
  Box({{"u1", kGood}, {"u2", Mail("x@good.example", "second", "Fri, 05 Jan 2024 12:00:00 +0900", "x")}});
  Start();
  tarn::test::WriteFile(paths.HostLog(0), TSeenMailEntry::FormatSummary(false, kGood.size(), "2024/01/05 10:00:00",
                                                                        "friend@good.example", "hello") +
                                              "\r\nu1\r\n");
  WriteCrashRecord("u2", kTraceNgTop);
  Settings().Debug.BODY_TOP = 1;  // the mail of the record still comes by RETR

  EXPECT_EQ(RunAccount(0, Mode0), (std::vector<int>{1, 0}));
  const std::vector<std::string> cmds = Commands();
  EXPECT_TRUE(Has(cmds, "RETR 2"));
  EXPECT_FALSE(Has(cmds, "TOP 2 0"));
  EXPECT_TRUE(TraceHas("(0: success code 04)\r\n"));
  const std::vector<std::string> seen = Lines(paths.HostLog(0));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1], "u2");
  EXPECT_EQ(seen[3], "u1");  // the stored record survives the shortened call
  EXPECT_FALSE(tarn::FileExists(MailTracePath(paths, 0)));
}

TEST_F(Mode0Fake, CrashInRetrKeepsAnErrorReportAndLeavesTheMailOnTheServer) {
  Box({{"u1", kSpam}});
  Start();
  checktest::DenyBadSender(paths);
  Settings().Debug.LOG_NEW = 1;
  WriteCrashRecord("u1", kTraceNgRetr);

  const std::vector<int> results = RunAccount(0, Mode0);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0], 1);
  const std::vector<std::string> cmds = Commands();
  EXPECT_FALSE(Has(cmds, "RETR 1"));
  EXPECT_FALSE(Has(cmds, "TOP 1 0"));
  EXPECT_FALSE(Has(cmds, "DELE 1"));
  const std::vector<std::string> log02 = Lines(paths.Log02());
  ASSERT_GE(log02.size(), 8u);
  EXPECT_EQ(log02[5], "Subject: [TRN-Error-Report] SIZE: " + std::to_string(kSpam.size()) + " / UIDL: u1");
  EXPECT_NE(log02[7].find("$$"), std::string::npos);  // kept by the unreliable-data rule
  // The kept copy carries the report: the old record's lines in its body.
  const std::vector<std::string> copies = tarn::ListFiles(dir.File("LOG/888888"));
  ASSERT_EQ(copies.size(), 1u);
  const std::string copy = ReadFile(dir.File("LOG/888888/" + copies[0]));
  EXPECT_NE(copy.find("From     : crasher@example.jp\r\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find("header   : NG (RETR)\r\n"), std::string::npos);
  EXPECT_NE(copy.find("X-TRN-POP3Engine: (error)\r\n"), std::string::npos);
  EXPECT_EQ(Lines(paths.HostLog(0))[1], "u1");
}

TEST_F(Mode0Fake, HeaderFetchTimeOutFailsWithoutDeleteAndLeavesTheSeenListAlone) {
  server.On("TOP 2 0", FakeReply::Silent());  // before the mailbox's own answer
  Box({{"u1", kGood}, {"u2", kSpam}});
  Start();
  tarn::test::ScopedFastClock fast;
  Settings().Debug.TIME_OUT = 20;
  const std::string stored = " 100 2024/01/01 00:00:00,\ta,\tb\r\nu0\r\n";
  tarn::test::WriteFile(paths.HostLog(0), stored);

  // The failed call alone: it rewrote the crash record, so the run would call again for the rerun.
  EXPECT_EQ(RunAccount(0, Mode0, 1), std::vector<int>{-1});
  EXPECT_TRUE(TraceHas("(2: error code 02)\r\n"));
  EXPECT_FALSE(TraceHas("success code 05"));
  EXPECT_EQ(ReadFile(paths.HostLog(0)), stored);
  for (const std::string& c : Commands()) EXPECT_NE(c.rfind("DELE", 0), 0u) << c;
  EXPECT_TRUE(Has(Commands(), "QUIT"));
  EXPECT_NE(ReadFile(MailTracePath(paths, 0)).find("header   : NG (TOP)\r\n"), std::string::npos);
  EXPECT_EQ(form->Socket, -1);
}

TEST_F(Mode0Fake, ADeletedMailWhoseLogCannotBeWrittenStaysOnTheServer) {
  Box({{"u1", kSpam}});
  Start();
  checktest::DenyBadSender(paths);
  Settings().Debug.LOG_HED = 1;
  tarn::SetFileFaultHook([](std::string_view op, const std::string& path) {
    return op == "write" && path.find("/LOG/202401/") != std::string::npos;
  });
  const std::vector<int> results = RunAccount(0, Mode0);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(results, std::vector<int>{0});
  EXPECT_TRUE(TraceHas("(1: deleted-mail log not written)\r\n"));
  EXPECT_FALSE(Has(Commands(), "DELE 1"));
  EXPECT_TRUE(Lines(paths.Log01()).empty());
  EXPECT_EQ(Lines(paths.HostLog(0))[1], "u1");  // still on the server, and known
}

TEST_F(Mode0Fake, DeletionsAcceptedBeforeAFailedDeleKeepTheirRecords) {
  Box({{"u1", Mail("spam@bad.example", "a", "Fri, 05 Jan 2024 11:00:01 +0900", "s1")},
       {"u2", Mail("spam@bad.example", "b", "Fri, 05 Jan 2024 11:00:02 +0900", "s2")},
       {"u3", Mail("spam@bad.example", "c", "Fri, 05 Jan 2024 11:00:03 +0900", "s3")}});
  server.On("DELE 2", FakeReply::Text("-ERR locked\r\n"));
  Start();
  checktest::DenyBadSender(paths);
  Settings().Debug.LOG_HED = 1;
  tarn::test::ScopedFastClock fast;

  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{-1});
  EXPECT_TRUE(TraceHas("(2: error code 12)\r\n"));
  // The last handled mail (number 1) is deleted first; its DELE took effect at the QUIT.
  const std::vector<std::string> cmds = Commands();
  EXPECT_TRUE(Has(cmds, "DELE 1"));
  EXPECT_FALSE(Has(cmds, "DELE 3"));
  EXPECT_EQ(cmds.back(), "QUIT");
  const std::vector<std::string> log01 = Lines(paths.Log01());
  ASSERT_EQ(log01.size(), 8u);
  EXPECT_EQ(log01[7].substr(40), "u1");
  EXPECT_TRUE(tarn::FileExists(dir.File("LOG/202401/05110001.TXT")));
  EXPECT_FALSE(tarn::FileExists(dir.File("LOG/202401/05110002.TXT")));
  EXPECT_FALSE(tarn::FileExists(dir.File("LOG/202401/05110003.TXT")));
}

// The program is asked to end (SIGTERM) while the server drips an answer about the third mail at
// about 1,100 bytes a second: its header, or the whole spam for its individual log (by then the mail
// has its verdict, its row and its seen-mail record). The fetch gives up within the grace, and the
// call ends as when the request came between mails: the two mails judged are recorded, the third is
// left for a later check (no record, no row, no log), nothing is deleted, and the gap below the
// records is noted.
class Mode0EndRequest : public Mode0Fake, public ::testing::WithParamInterface<const char*> {};

TEST_P(Mode0EndRequest, DuringADrippedAnswerTheCallEndsAsAnEarlyStop) {
  const std::string dripped = GetParam();
  std::vector<std::string> drip{"+OK\r\nSubject: drip\r\n"};
  for (int i = 0; i < 2000; ++i) drip.push_back("X-Pad: " + std::string(980, 'x') + "\r\n");
  server.On(dripped, FakeReply::Drip(drip, 900));
  Box({{"u1", kSpam},
       {"u2", Mail("x@good.example", "second", "Fri, 05 Jan 2024 12:00:00 +0900", "x")},
       {"u3", Mail("boss@good.example", "report", "Fri, 05 Jan 2024 13:00:00 +0900", "b")}});
  Start();
  checktest::DenyBadSender(paths);
  Settings().Debug.LOG_HED = 1;
  Settings().Debug.LOG_BODY2 = 1;  // the spam's log holds the whole mail
  tarn::test::ScopedFastClock fast;
  uint64_t requestedAt = 0;
  tarn::ClockHooks hooks;
  hooks.pump = [&] {
    if (requestedAt != 0 || !Has(Commands(), dripped)) return;
    requestedAt = tarn::NowMs();
    form->Tray.EndRequested = true;
    Pop3RequestEnd();
  };
  tarn::SetClockHooks(hooks);

  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{2});
  ASSERT_NE(requestedAt, 0u);
  EXPECT_LE(tarn::NowMs() - requestedAt, 2000u);
  EXPECT_TRUE(TraceHas("(1: wait given up, the program is to end)\r\n"));
  EXPECT_TRUE(TraceHas("(0: success code 05)\r\n"));
  EXPECT_EQ(CheckRunState().AccountFinished, 0);
  for (const std::string& c : Commands()) EXPECT_NE(c.rfind("DELE", 0), 0u) << c;
  const std::vector<std::string> seen = Lines(paths.HostLog(0));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1], "u3");
  EXPECT_EQ(seen[3], "u2");
  EXPECT_EQ(Lines(paths.Log02()).size(), 16u);
  EXPECT_TRUE(Lines(paths.Log01()).empty());
  EXPECT_TRUE(tarn::ListFiles(dir.File("LOG/202401")).empty());
  EXPECT_EQ(form->StringGrid1.Cell(kColNumber, 3), "");
  EXPECT_EQ(SettingsIni(paths).ReadString("HOST_1", "SEEN_GAP"), "1");
  // The crash record does not blame the mail whose fetch the end cut short.
  EXPECT_EQ(ReadFile(MailTracePath(paths, 0)).find("NG"), std::string::npos);
  EXPECT_EQ(form->Socket, -1);
}

INSTANTIATE_TEST_SUITE_P(Answer, Mode0EndRequest, ::testing::Values("TOP 1 0", "RETR 1"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Header" : "WholeMailForLog"); });

// The end is asked for while the answer to a DELE is awaited: the DELE is unclear, so the session
// ends without QUIT (the server carries out none of the call's DELEs), and the records of the DELEs
// accepted before it are taken back.
TEST_F(Mode0Fake, EndRequestDuringADeleEndsWithoutQuitAndTakesTheRecordsBack) {
  Box({{"u1", Mail("spam@bad.example", "a", "Fri, 05 Jan 2024 11:00:01 +0900", "s1")},
       {"u2", Mail("spam@bad.example", "b", "Fri, 05 Jan 2024 11:00:02 +0900", "s2")}});
  server.On("DELE 2", FakeReply::Silent());
  // The first DELE is answered slowly in real time, so that the request comes while it is in hand.
  server.On("DELE 1", FakeReply::Pieces({"+O", "K\r\n"}, 300));
  Start();
  checktest::DenyBadSender(paths);
  tarn::test::ScopedFastClock fast;
  uint64_t requestedAt = 0;
  tarn::ClockHooks hooks;
  hooks.pump = [&] {
    if (requestedAt != 0 || !Has(Commands(), "DELE 1")) return;
    requestedAt = tarn::NowMs();
    form->Tray.EndRequested = true;
    Pop3RequestEnd();
  };
  tarn::SetClockHooks(hooks);

  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{-1});
  ASSERT_NE(requestedAt, 0u);
  EXPECT_LE(tarn::NowMs() - requestedAt, 2000u);
  EXPECT_TRUE(TraceHas("(2: wait given up, the program is to end)\r\n"));
  const std::vector<std::string> cmds = Commands();
  EXPECT_EQ(cmds.back(), "DELE 2");
  EXPECT_FALSE(Has(cmds, "QUIT"));
  EXPECT_TRUE(Lines(paths.Log01()).empty());
}

// MBOX_DELE: a kept mail exported to the partner folder is deleted on the server, but only after
// the partner's index names it; while the partner holds the lock the mail stays.
class Mode0Partner : public Mode0Fake, public ::testing::WithParamInterface<bool> {};

TEST_P(Mode0Partner, HandedOverMailIsDeletedOnlyOnceTheIndexNamesIt) {
  const bool lockHeld = GetParam();
  Box({{"u1", kGood}});
  Start();
  const std::string partner = dir.File("partner");
  ASSERT_TRUE(tarn::CreateDir(partner));
  if (lockHeld) {
    ASSERT_TRUE(tarn::CreateDir(partner + "/_LOCK_"));
  }
  Settings().Host[0].MBOX_PATH = partner;
  Settings().Host[0].MBOX_DELE = 1;
  Settings().Debug.LOG_NEW = 1;
  tarn::test::ScopedFastClock fast;

  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{1});
  const std::vector<std::string> cmds = Commands();
  EXPECT_TRUE(Has(cmds, "RETR 1"));  // the export needs the whole mail
  EXPECT_EQ(Has(cmds, "DELE 1"), !lockHeld);
  EXPECT_EQ(tarn::FileExists(partner + "/_LIST_.000"), !lockHeld);
  EXPECT_EQ(Lines(paths.HostLog(0)).empty(), !lockHeld);  // a deleted mail leaves the seen list
  if (!lockHeld) {
    const std::vector<std::string> index = Lines(partner + "/_LIST_.000");
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].substr(index[0].size() - 3), ",u1");
    // The LOG\888888 copy of a mail deleted on the server survives a later failure of the call.
    EXPECT_EQ(CheckRunState().CallFiles.size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Lock, Mode0Partner, ::testing::Values(false, true));

// Only the check's own error report is exported as its text form: a mail from outside whose Subject
// merely carries the report's mark goes to the partner as the server sent it, named by its UIDL,
// and, carrying the mark, is not handed over (it stays on the server).
TEST_F(Mode0Fake, AMailThatCallsItselfAnErrorReportIsExportedAsItCame) {
  const std::string mail =
      Mail("friend@good.example", "[TRN-Error-Report] SIZE: 1 / UIDL: x", "Fri, 05 Jan 2024 10:00:00 +0900", "r");
  Box({{"u1", mail}});
  Start();
  const std::string partner = dir.File("partner");
  ASSERT_TRUE(tarn::CreateDir(partner));
  Settings().Host[0].MBOX_PATH = partner;
  Settings().Host[0].MBOX_DELE = 1;
  Settings().Debug.LOG_NEW = 1;
  tarn::test::ScopedFastClock fast;

  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{1});
  EXPECT_FALSE(Has(Commands(), "DELE 1"));
  const std::vector<std::string> index = Lines(partner + "/_LIST_.000");
  ASSERT_EQ(index.size(), 1u);
  const std::string raw = mail + ".\r\n";  // as received, its end line included
  EXPECT_EQ(index[0], "+" + std::to_string(raw.size()) + ",20240105100000.000,u1");
  EXPECT_EQ(ReadFile(partner + "/20240105100000.000"), raw);
}

TEST_F(Mode0Fake, AnOverlongUidlIsCutTheSameWayWhenStoredAndWhenCompared) {
  const std::string longId(1500, 'q');
  Box({{longId, kGood}});
  Start();
  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{1});
  const std::vector<std::string> seen = Lines(paths.HostLog(0));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], std::string(1023, 'q'));
  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{0});
  EXPECT_TRUE(TraceHas("(0: success code 04)\r\n"));
}

}  // namespace

namespace {

// An account without UIDL recognises the known mail by its date and PseudoUidl, and the oldest mail
// on the server decides which stored records are carried over.
TEST_F(Mode0Dovecot, WithoutUidlTheKnownMailIsFoundByItsHeaderAndGoneMailsAreDropped) {
  Settings().Host[0].UIDL_NON = 1;
  dovecot.AddMail("alice", Mail("a@good.example", "one", "Mon, 05 Jan 2004 10:00:01 +0900", "p1"));
  dovecot.AddMail("alice", Mail("a@good.example", "two", "Mon, 05 Jan 2004 10:00:02 +0900", "p2"));
  ASSERT_EQ(RunAccount(0, Mode0), std::vector<int>{2});
  // A record of a mail that another client has since deleted, stored below the two.
  std::string stored = ReadFile(paths.HostLog(0));
  stored += TSeenMailEntry::FormatSummary(false, 99, "2003/12/31 00:00:00", "x", "gone") + "\r\n00000000-00000000: <gone>\r\n";
  tarn::test::WriteFile(paths.HostLog(0), stored);
  dovecot.AddMail("alice", Mail("a@good.example", "three", "Mon, 05 Jan 2004 10:00:03 +0900", "p3"));

  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{1});
  const std::vector<std::string> seen = Lines(paths.HostLog(0));
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_NE(seen[0].find("three"), std::string::npos);
  EXPECT_NE(seen[2].find("two"), std::string::npos);
  EXPECT_NE(seen[4].find("one"), std::string::npos);
  EXPECT_NE(seen[5].find("<p1@example.jp>"), std::string::npos);  // PseudoUidl ends with the Message-Id
  EXPECT_EQ(Lines(paths.Log02()).size(), 3u * 8);
}

// A call of an account without UIDL that stops before it meets a known mail (the program is to end)
// leaves new mails below the ones it handled: the next call goes on past those down to the mails
// recorded before, and judges the ones in between.
TEST_F(Mode0Dovecot, WithoutUidlTheCallAfterAnEarlyEndJudgesTheMailsBelowWhereItStopped) {
  Settings().Host[0].UIDL_NON = 1;
  checktest::DenyBadSender(paths);
  dovecot.AddMail("alice", Mail("a@good.example", "old1", "Mon, 05 Jan 2004 10:00:01 +0900", "o1"));
  dovecot.AddMail("alice", Mail("a@good.example", "old2", "Mon, 05 Jan 2004 10:00:02 +0900", "o2"));
  ASSERT_EQ(RunAccount(0, Mode0), std::vector<int>{2});
  dovecot.AddMail("alice", Mail("a@good.example", "new3", "Mon, 05 Jan 2004 10:00:03 +0900", "n3"));
  dovecot.AddMail("alice", Mail("spam@bad.example", "new4", "Mon, 05 Jan 2004 10:00:04 +0900", "n4"));
  dovecot.AddMail("alice", Mail("a@good.example", "new5", "Mon, 05 Jan 2004 10:00:05 +0900", "n5"));
  dovecot.AddMail("alice", Mail("a@good.example", "new6", "Mon, 05 Jan 2004 10:00:06 +0900", "n6"));

  // The end is asked for once mail 6 has its row, while mail 5 is in hand: the call stops after it.
  tarn::ClockHooks hooks;
  hooks.pump = [this] {
    if (form->StringGrid1.Cell(kColNumber, 1) == "6") form->Tray.EndRequested = true;
  };
  tarn::SetClockHooks(hooks);
  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{2});
  tarn::ResetClockHooks();
  form->Tray.EndRequested = false;
  EXPECT_EQ(CheckRunState().AccountFinished, 0);
  EXPECT_EQ(dovecot.MailCount("alice"), 6u);

  // The next check: 4 deleted, 3 kept, none of 6, 5, 2 and 1 judged again.
  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{1});
  EXPECT_EQ(dovecot.MailCount("alice"), 5u);
  EXPECT_TRUE(TraceHas("DELE 4\r\n"));
  const std::vector<std::string> log02 = Lines(paths.Log02());
  ASSERT_EQ(log02.size(), 5u * 8);
  std::vector<std::string> subjects;
  for (const std::string& line : log02)
    if (line.rfind("Subject: ", 0) == 0) subjects.push_back(line.substr(9));
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"new3", "new5", "new6", "old1", "old2"}));
  std::vector<std::string> seen = Lines(paths.HostLog(0));
  ASSERT_EQ(seen.size(), 10u);
  const char* order[] = {"new6", "new5", "new3", "old2", "old1"};
  for (int i = 0; i < 5; ++i) EXPECT_NE(seen[2 * i].find(order[i]), std::string::npos) << i << seen[2 * i];

  // And the one after it finds nothing new.
  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{0});
  EXPECT_EQ(Lines(paths.Log02()).size(), 5u * 8);
  EXPECT_EQ(Lines(paths.HostLog(0)), seen);
}

// HOST_REF: known mails do not stop the scan; the new list holds exactly the mails on the server.
TEST_F(Mode0Dovecot, HostRefVisitsEveryMailAndJudgesOnlyTheNewOnes) {
  Settings().Mail.HOST_REF = 1;
  const std::string u1 = dovecot.AddMail("alice", Mail("a@good.example", "one", "Mon, 05 Jan 2004 10:00:01 +0900", "h1"));
  ASSERT_EQ(RunAccount(0, Mode0), std::vector<int>{1});
  tarn::test::WriteFile(paths.HostLog(0),
                        ReadFile(paths.HostLog(0)) +
                            TSeenMailEntry::FormatSummary(false, 99, "2003/12/31 00:00:00", "x", "gone") + "\r\ngone\r\n");
  const std::string u2 = dovecot.AddMail("alice", Mail("a@good.example", "two", "Mon, 05 Jan 2004 10:00:02 +0900", "h2"));
  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{1});
  const std::vector<std::string> seen = Lines(paths.HostLog(0));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1], u2);
  EXPECT_EQ(seen[3], u1);
}

}  // namespace

namespace {

// The body stage: the body list (LIST04) decides on the body fetched by RETR (B_LINES 0, after which
// the header is judged once more on the header of that fetch) or on the first B_LINES lines by TOP.
std::string BodyMail(const std::string& subject, int second, const std::string& body) {
  return "From: a@good.example\r\nTo: alice@example.jp\r\nSubject: " + subject +
         "\r\nDate: Mon, 05 Jan 2004 10:00:0" + std::to_string(second) + " +0900\r\nMessage-Id: <" + subject +
         "@example.jp>\r\n\r\n" + body;
}

std::vector<std::string> DeletedSubjects(const std::vector<std::string>& log01) {
  std::vector<std::string> subjects;
  for (const std::string& line : log01)
    if (line.rfind("Subject: ", 0) == 0) subjects.push_back(line.substr(9));
  return subjects;
}

TEST_F(Mode0Dovecot, BodyListDeletesOnTheBodyFetchedByRetrOrOnItsFirstLinesByTop) {
  const std::vector<std::string> box = {BodyMail("plain", 1, "Hello.\r\nSecond line.\r\n"),
                                        BodyMail("early", 2, "cheap watches here\r\n"),
                                        BodyMail("late", 3, "a\r\nb\r\nc\r\nd\r\ncheap watches at the end\r\n")};
  tarn::test::WriteFile(paths.ListFile(4), "cheap watches\r\n");
  Settings().Mail.CHK_DEL[6] = 1;  // body list
  Settings().Debug.LOG_HED = 1;
  Settings().Debug.LOG_BODY = 1;

  const struct {
    int bLines;
    const char* fetch;  // the body fetch of mail 3
    std::vector<std::string> deleted;  // LOG01's subjects, the first handled mail on top
  } rows[] = {
      {0, "RETR 3\r\n", {"late", "early"}},
      {3, "TOP 3 3\r\n", {"early"}},  // the match on line 5 is past the lines fetched
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bLines);
    DovecotServer server;
    server.AddUser("alice", "secret");
    for (const std::string& mail : box) server.AddMail("alice", mail);
    ASSERT_TRUE(server.Start()) << server.Error();
    Settings().Host[0].PORT_NO = server.Port();
    Settings().Mail.B_LINES = row.bLines;
    tarn::RemoveFile(paths.Log01());
    tarn::RemoveFile(paths.HostLog(0));

    EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{3 - static_cast<int>(row.deleted.size())});
    EXPECT_TRUE(TraceHas(row.fetch)) << trace;
    EXPECT_EQ(TraceHas("TOP 3 3\r\n"), row.bLines != 0);
    EXPECT_EQ(DeletedSubjects(Lines(paths.Log01())), row.deleted);
    EXPECT_EQ(server.MailCount("alice"), 3 - row.deleted.size());
    // The deleted mail's log names the body rule and holds the body that decided it.
    const std::string log = ReadFile(dir.File("LOG/200401/05100002.TXT"));
    EXPECT_EQ(log.rfind("削除理由 ： 禁止リスト@本文の文字列 （cheap watches） が本文データに含まれる", 0), 0u) << log;
    EXPECT_NE(log.find("\r\ncheap watches here\r\n"), std::string::npos) << log;
    EXPECT_FALSE(tarn::FileExists(MailTracePath(paths, 0)));
    server.Stop();
    for (const std::string& f : tarn::ListFiles(dir.File("LOG/200401"))) tarn::RemoveFile(dir.File("LOG/200401/" + f));
  }
}

// With DEBUG HTOX_ON the body of an undecided mail goes through the HTML-to-text converter we ship,
// and the converted text is judged again: a body-list phrase that only the rendered page shows
// deletes the mail, an innocent page is kept.
TEST_F(Mode0Dovecot, HtmlOnlyMailIsJudgedOnTheTextOfItsPage) {
  const char* build = std::getenv("TARN_BUILD_DIR");
  const std::string converter = std::string(build && *build ? build : TARN_BUILD_DIR) + "/" + kHtmlConverterName;
  ASSERT_TRUE(tarn::FileExists(converter)) << converter << " not built (target htox)";
  std::filesystem::copy_file(converter, dir.File(kHtmlConverterName));
  const std::string html = "MIME-Version: 1.0\r\nContent-Type: text/html; charset=us-ascii\r\n";
  auto page = [&](const std::string& subject, int second, const std::string& text) {
    return "From: a@good.example\r\nTo: alice@example.jp\r\nSubject: " + subject + "\r\nDate: Mon, 05 Jan 2004 10:00:0" +
           std::to_string(second) + " +0900\r\n" + html + "\r\n<html><head><title>x</title></head><body>\r\n" + text +
           "\r\n</body></html>\r\n";
  };
  dovecot.AddMail("alice", page("innocent", 1, "<p>See you <b>at</b> lunch.</p>"));
  dovecot.AddMail("alice", page("hidden", 2, "<p>cheap <b>wat</b>ches</p>"));
  tarn::test::WriteFile(paths.ListFile(4), "cheap watches\r\n");
  Settings().Mail.CHK_DEL[6] = 1;
  Settings().Debug.HTOX_ON = 1;
  Settings().Debug.LOG_HED = 1;

  EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{1});
  EXPECT_EQ(DeletedSubjects(Lines(paths.Log01())), std::vector<std::string>{"hidden"});
  EXPECT_EQ(dovecot.MailCount("alice"), 1u);
  const std::string log = ReadFile(dir.File("LOG/200401/05100002.TXT"));
  EXPECT_EQ(log.rfind("削除理由 ： 禁止リスト@本文の文字列 （cheap watches） が本文データに含まれる", 0), 0u) << log;
  // The converter's files live only during one conversion.
  EXPECT_FALSE(tarn::FileExists(dir.File("TEMP/TEMPTRN2.HTM")));
  EXPECT_FALSE(tarn::FileExists(dir.File("TEMP/TEMPTRN2.TXT")));
}

}  // namespace
