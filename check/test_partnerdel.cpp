// The partner program's deletion requests carried out on a server: a real one (Dovecot) for the
// main path, the scripted one for the failures a real server cannot be made to show.
#include "check/partnerdel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "check/checkhost.h"
#include "check/seenlist.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"
#include "settings/settings.h"
#include "tests/support/dovecot.h"
#include "tests/support/fakepop3.h"
#include "tests/support/fastclock.h"
#include "tests/support/tempdir.h"

using tarn::test::DovecotServer;
using tarn::test::FakePop3Server;
using tarn::test::FakeReply;
using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;
using Strings = std::vector<std::string>;

namespace {

class PartnerDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetPop3Engine();
    paths.SetProgramDir(program.Path());
    form.Paths = paths;
    tarn::ForceDirectories(paths.At("HOST"));
    TAccountSettings& a = Settings().Host[0];
    a.POP3HostName = "127.0.0.1";
    a.POP3UserName = "alice";
    a.POP3Password = "s3cret";
    a.PORT_NO = 110;
    a.MBOX_PATH = partner.Path();
    Settings().Debug.RETRY_CNT = 2;
  }
  void TearDown() override {
    tarn::SetFileFaultHook(nullptr);
    ResetPop3Engine();
    ResetSettings();
  }

  std::string P(const char* name) const { return partner.File(name); }
  std::string SeenPath() const { return paths.HostLog(0); }
  void WriteSeen(const Strings& ids) const {
    TSeenMailList list;
    for (const auto& id : ids) list.Append(TSeenMailEntry::Make(false, 100, "2024/01/05 09:30:00", "a@x", "s", id));
    ASSERT_TRUE(tarn::SaveLines(SeenPath(), list.Lines()));
  }
  Strings SeenIds() const {
    std::vector<std::string> lines;
    tarn::LoadLines(SeenPath(), lines);
    Strings ids;
    for (size_t i = 1; i < lines.size(); i += 2) ids.push_back(lines[i]);
    return ids;
  }
  // The tray frames shown so far, in order.
  std::vector<int> Frames() {
    std::vector<int> frames;
    for (const auto& call : form.HeadlessView()->TrayCalls)
      if (call.Icon == 5) frames.push_back(call.Frame);
    return frames;
  }
  bool NoRequestFiles() const {
    return !tarn::FileExists(P("_DELE_.000")) && !tarn::FileExists(P("_DELE_.TMP")) &&
           !tarn::FileExists(P("_DELE_.CFG")) && !tarn::DirectoryExists(P("_LOCK_"));
  }

  TempDir program, partner;
  TAppPaths paths;
  Ttrnmain form{TAppPaths{}};
};

// ---- Against Dovecot ----

class PartnerDeleteDovecot : public PartnerDelete {
 protected:
  void SetUp() override {
    TARN_REQUIRE_DOVECOT();
    PartnerDelete::SetUp();
    // Real time for the server, no time for this program's own pauses.
    tarn::ClockHooks hooks;
    hooks.sleepMs = [](uint32_t) {};
    tarn::SetClockHooks(hooks);
    dovecot.AddUser("alice", "s3cret");
    for (const char* subject : {"one", "two", "three"})
      uidls.push_back(dovecot.AddMail("alice", std::string("Subject: ") + subject + "\r\n\r\nbody\r\n"));
    ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
    Settings().Host[0].PORT_NO = dovecot.Port();
  }
  void TearDown() override {
    tarn::ResetClockHooks();
    PartnerDelete::TearDown();
  }

  DovecotServer dovecot;
  Strings uidls;
};

TEST_F(PartnerDeleteDovecot, RequestedMailIsDeletedOnTheServerAndLeavesTheSeenList) {
  // The folder as a Windows-style setting with a trailing "\"; a blank line and a mail the server no
  // longer has in the request; the partner's index is not touched.
  Settings().Host[0].MBOX_PATH = partner.Path() + "\\";
  WriteFile(P("_DELE_.000"), uidls[1] + "\r\n\r\nGONE\r\n");
  WriteFile(P("_LIST_.000"), "+10,20240105093000.000," + uidls[0] + "\r\n");
  WriteSeen({uidls[2], uidls[1], uidls[0], "GONE"});

  THeadlessCheckHost host;
  TCheckHostScope hosted(host);
  EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), 1) << dovecot.Log();
  EXPECT_EQ(dovecot.MailCount("alice"), 2u);
  EXPECT_EQ(SeenIds(), (Strings{uidls[2], uidls[0]}));
  EXPECT_TRUE(NoRequestFiles());
  EXPECT_EQ(ReadFile(P("_LIST_.000")), "+10,20240105093000.000," + uidls[0] + "\r\n");
  EXPECT_EQ(form.Socket, -1);
  EXPECT_EQ(Frames(), (std::vector<int>{0, 1, 2, 5, 0}));
  EXPECT_EQ(std::count(host.Calls.begin(), host.Calls.end(), "TickClock"), 1);

  // With APOP as well: the second mail of the remaining two.
  Settings().Host[0].USE_APOP = 1;
  WriteFile(P("_DELE_.000"), uidls[2] + "\r\n");
  EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), 1) << dovecot.Log();
  EXPECT_EQ(dovecot.MailCount("alice"), 1u);
  EXPECT_EQ(SeenIds(), (Strings{uidls[0]}));
  EXPECT_TRUE(NoRequestFiles());
}

TEST_F(PartnerDeleteDovecot, NoRequestOrAnAccountWithoutUidlNeverReachesTheServer) {
  WriteSeen({uidls[2], uidls[1], uidls[0]});
  const std::string seen = ReadFile(SeenPath());

  // Nothing requested: no connection, nothing written.
  EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), 0);
  EXPECT_EQ(Frames(), (std::vector<int>{0}));
  EXPECT_TRUE(NoRequestFiles());

  // UIDL_NON 1: the mails cannot be matched by UIDL, so the requests are dropped unsent.
  Settings().Host[0].UIDL_NON = 1;
  WriteFile(P("_DELE_.CFG"), uidls[0] + "\r\n");
  WriteFile(P("_DELE_.000"), uidls[1] + "\r\n");
  EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), 0);
  EXPECT_EQ(Frames(), (std::vector<int>{0, 0}));
  EXPECT_TRUE(NoRequestFiles());

  EXPECT_EQ(dovecot.MailCount("alice"), 3u);
  EXPECT_EQ(ReadFile(SeenPath()), seen);
}

// ---- Against the scripted server ----

class PartnerDeleteFake : public PartnerDelete {
 protected:
  tarn::test::ScopedFastClock fastClock;
};

TEST_F(PartnerDeleteFake, IncompleteAccountTouchesNothing) {
  WriteFile(P("_DELE_.000"), "A\r\n");
  for (int field = 0; field < 4; ++field) {
    SCOPED_TRACE(field);
    TAccountSettings& a = Settings().Host[0];
    std::string& cleared = field == 0   ? a.POP3HostName
                           : field == 1 ? a.POP3UserName
                           : field == 2 ? a.POP3Password
                                        : a.MBOX_PATH;
    const std::string kept = cleared;
    cleared.clear();
    EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), 0);
    cleared = kept;
  }
  EXPECT_EQ(ProcessPartnerDeleteRequests(form, 10), 0);
  EXPECT_EQ(ProcessPartnerDeleteRequests(form, -1), 0);
  EXPECT_TRUE(Frames().empty());
  EXPECT_EQ(ReadFile(P("_DELE_.000")), "A\r\n");
}

// Whatever stops the requests on the way keeps them in the queue and the seen-mail list whole.
TEST_F(PartnerDeleteFake, FailuresKeepTheQueueAndTheSeenList) {
  const FakeReply stat2 = FakeReply::Text("+OK 2 20\r\n");
  const FakeReply listing = FakeReply::Text("+OK\r\n1 A\r\n2 B\r\n.\r\n");
  const Strings login{"CAPA", "USER alice", "PASS s3cret", "STAT"};
  struct Row {
    const char* name;
    int retries;
    std::vector<std::pair<std::string, FakeReply>> rules;
    bool refuseGreeting;
    Strings commands;
    int connections;
  };
  const std::vector<Row> rows = {
      {"no tries", 0, {}, false, {}, 0},
      {"greeting refused", 2, {}, true, {}, 2},
      {"login refused", 2, {{"PASS", FakeReply::Text("-ERR no\r\n")}}, false,
       {"CAPA", "USER alice", "PASS s3cret", "USER alice", "PASS s3cret", "QUIT"}, 1},
      {"UIDL listing refused", 2, {{"STAT", stat2}}, false, {"CAPA", "USER alice", "PASS s3cret", "STAT", "UIDL", "QUIT"}, 1},
      {"second DELE refused", 2, {{"STAT", stat2}, {"UIDL", listing}, {"DELE 2", FakeReply::Text("-ERR busy\r\n")}},
       false, {"CAPA", "USER alice", "PASS s3cret", "STAT", "UIDL", "DELE 1", "DELE 2", "DELE 2", "QUIT"}, 1},
      {"QUIT not acknowledged", 2, {{"STAT", stat2}, {"UIDL", listing}, {"QUIT", FakeReply::Drop()}}, false,
       {"CAPA", "USER alice", "PASS s3cret", "STAT", "UIDL", "DELE 1", "DELE 2", "QUIT"}, 1},
      // A DELE whose answer cannot be read cleanly may have been carried out: no second try, and no
      // QUIT, so that the server deletes none of the session's mails.
      {"second DELE answered late", 2, {{"STAT", stat2}, {"UIDL", listing}, {"DELE 2", FakeReply::Late("+OK\r\n")}},
       false, {"CAPA", "USER alice", "PASS s3cret", "STAT", "UIDL", "DELE 1", "DELE 2"}, 1},
      {"second DELE answered -ERR, then +OK", 2,
       {{"STAT", stat2}, {"UIDL", listing}, {"DELE 2", FakeReply::Text("-ERR not really\r\n+OK deleted\r\n")}}, false,
       {"CAPA", "USER alice", "PASS s3cret", "STAT", "UIDL", "DELE 1", "DELE 2"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePop3Server server;
    if (row.refuseGreeting) server.Greeting(FakeReply::Text("-ERR too busy\r\n"));
    for (const auto& [command, reply] : row.rules) server.On(command, reply);
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
    Settings().Debug.RETRY_CNT = row.retries;
    WriteFile(P("_DELE_.CFG"), "A\r\n");
    WriteFile(P("_DELE_.000"), "B\r\n");
    WriteSeen({"B", "A", "C"});

    EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), -1);
    server.Stop();
    EXPECT_EQ(server.Commands(), row.commands);
    EXPECT_EQ(server.Connections(), row.connections);
    EXPECT_EQ(ReadFile(P("_DELE_.CFG")), "A\r\nB\r\n");
    EXPECT_FALSE(tarn::FileExists(P("_DELE_.000")));
    EXPECT_EQ(SeenIds(), (Strings{"B", "A", "C"}));
    EXPECT_EQ(form.Socket, -1);
  }
}

TEST_F(PartnerDeleteFake, FailedTriesShowTheirFrames) {
  FakePop3Server server;
  server.On("STAT", FakeReply::Text("+OK 1 10\r\n"));
  server.On("UIDL", FakeReply::Text("+OK\r\n1 A\r\n.\r\n"));
  server.On("PASS", FakeReply::Text("-ERR later\r\n"), 1);
  server.On("DELE", FakeReply::Text("-ERR later\r\n"), 1);
  ASSERT_TRUE(server.Start());
  Settings().Host[0].PORT_NO = server.Port();
  WriteFile(P("_DELE_.000"), "A\r\n");
  EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), 1);
  EXPECT_EQ(Frames(), (std::vector<int>{0, 1, 2, 19, 2, 5, 22, 5, 0}));
  EXPECT_TRUE(NoRequestFiles());
}

TEST_F(PartnerDeleteFake, EmptyMailboxEmptiesTheSeenListUnlessSysMode) {
  for (int sysMode : {0, 1}) {
    SCOPED_TRACE(sysMode);
    FakePop3Server server;  // STAT answers "+OK 0 0"
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
    Settings().Tarnwick.SYS_MODE = static_cast<uint8_t>(sysMode);
    WriteFile(P("_DELE_.000"), "A\r\n");
    WriteSeen({"A", "B"});

    EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), 0);
    server.Stop();
    EXPECT_EQ(server.Commands(), (Strings{"CAPA", "USER alice", "PASS s3cret", "STAT", "QUIT"}));
    if (sysMode) {
      EXPECT_EQ(SeenIds(), (Strings{"A", "B"}));
      EXPECT_EQ(ReadFile(P("_DELE_.CFG")), "A\r\n");
    } else {
      EXPECT_TRUE(tarn::FileExists(SeenPath()));
      EXPECT_EQ(tarn::FileSize(SeenPath()), 0);
      EXPECT_TRUE(NoRequestFiles());
    }
  }
}

TEST_F(PartnerDeleteFake, OnlyWholeListingLinesInRangeWithARequestedUidlAreDeleted) {
  FakePop3Server server;
  server.On("STAT", FakeReply::Text("+OK 3 30\r\n"));
  // Number 0, a number past the count, no blank, no number, an empty UIDL; a trailing blank is no part
  // of the UIDL (the answer to UIDL n has none either).
  server.On("UIDL", FakeReply::Text("+OK\r\n0 A\r\n4 A\r\nA\r\nx A\r\n3 \r\n2 B\r\n1 C \r\n.\r\n"));
  ASSERT_TRUE(server.Start());
  Settings().Host[0].PORT_NO = server.Port();
  WriteFile(P("_DELE_.000"), "A\r\n\r\nB\r\nC\r\nB\r\n");
  WriteSeen({"A", "", "B", "C", "D"});

  EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), 2);
  server.Stop();
  EXPECT_EQ(server.Commands(),
            (Strings{"CAPA", "USER alice", "PASS s3cret", "STAT", "UIDL", "DELE 2", "DELE 1", "QUIT"}));
  // Every requested record goes, listed or not; a blank request line removes nothing.
  EXPECT_EQ(SeenIds(), (Strings{"", "D"}));
  EXPECT_TRUE(NoRequestFiles());
}

// UIDLs longer than RFC 1939's 70 characters make the UIDL listing longer than 256 bytes a mail: it
// is read all the same, and the requested mail goes.
TEST_F(PartnerDeleteFake, ALongUidlListingStillServesTheRequest) {
  const std::string id(700, 'c');
  FakePop3Server server;
  server.On("STAT", FakeReply::Text("+OK 3 30\r\n"));
  server.On("UIDL", FakeReply::Text("+OK\r\n1 " + std::string(60, 'a') + "\r\n2 " + std::string(60, 'b') + "\r\n3 " +
                                    id + "\r\n.\r\n"));
  ASSERT_TRUE(server.Start());
  Settings().Host[0].PORT_NO = server.Port();
  WriteFile(P("_DELE_.000"), id + "\r\n");
  WriteSeen({id, "D"});

  EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), 1);
  server.Stop();
  EXPECT_EQ(server.Commands(), (Strings{"CAPA", "USER alice", "PASS s3cret", "STAT", "UIDL", "DELE 3", "QUIT"}));
  EXPECT_EQ(SeenIds(), (Strings{"D"}));
  EXPECT_TRUE(NoRequestFiles());
}

TEST_F(PartnerDeleteFake, RequestFilesThatCannotBeReadOrQueuedAreKept) {
  FakePop3Server server;
  server.On("STAT", FakeReply::Text("+OK 1 10\r\n"));
  server.On("UIDL", FakeReply::Text("+OK\r\n1 A\r\n.\r\n"));
  ASSERT_TRUE(server.Start());
  Settings().Host[0].PORT_NO = server.Port();

  // The queue cannot be saved: the taken request stays as "_DELE_.TMP", nothing is sent.
  WriteFile(P("_DELE_.000"), "A\r\n");
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "write" && p == P("_DELE_.CFG"); });
  EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), -1);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(P("_DELE_.TMP")), "A\r\n");
  EXPECT_FALSE(tarn::FileExists(P("_DELE_.CFG")));

  // The taken file cannot be read: it stays, nothing is sent.
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "read" && p == P("_DELE_.TMP"); });
  EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), -1);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(P("_DELE_.TMP")), "A\r\n");
  EXPECT_EQ(server.Connections(), 0);

  // Readable again: the request is carried out.
  EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), 1);
  EXPECT_TRUE(NoRequestFiles());
  server.Stop();
  EXPECT_EQ(server.Commands(), (Strings{"CAPA", "USER alice", "PASS s3cret", "STAT", "UIDL", "DELE 1", "QUIT"}));
}

TEST_F(PartnerDeleteFake, SeenListThatCannotBeReadIsNotRewrittenAndTheQueueStays) {
  FakePop3Server server;
  server.On("STAT", FakeReply::Text("+OK 1 10\r\n"));
  server.On("UIDL", FakeReply::Text("+OK\r\n1 A\r\n.\r\n"));
  ASSERT_TRUE(server.Start());
  Settings().Host[0].PORT_NO = server.Port();
  WriteFile(P("_DELE_.000"), "A\r\n");
  WriteSeen({"A", "B"});
  const std::string seen = ReadFile(SeenPath());

  tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "read" && p == SeenPath(); });
  EXPECT_EQ(ProcessPartnerDeleteRequests(form, 0), 1);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(SeenPath()), seen);
  EXPECT_EQ(ReadFile(P("_DELE_.CFG")), "A\r\n");
}

}  // namespace
