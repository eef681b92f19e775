// The engine against a real POP3 server (Dovecot, started privately for each test).
#include <gtest/gtest.h>

#include <string>

#include "platform/fileio.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3trace.h"
#include "tests/support/dovecot.h"
#include "tests/support/tempdir.h"

namespace {

using tarn::test::DovecotServer;

const std::string kMail1 =
    "From: Alice <alice@example.jp>\r\n"
    "To: bob@example.jp\r\n"
    "Subject: first\r\n"
    "Date: Mon, 5 Jan 2004 12:34:56 +0900\r\n"
    "\r\n"
    "line 1\r\n"
    ".dotted line\r\n"
    "line 3\r\n";
const std::string kMail2 =
    "From: carol@example.jp\r\n"
    "Subject: second\r\n"
    "\r\n"
    "only line\r\n";

class Pop3Dovecot : public ::testing::Test {
 protected:
  // The engine is reset before its program directory is set, so the trace file goes into this
  // test's own temporary directory. Users and mails are added before Start. AddMail returns the
  // identifier that the server later reports for UIDL.
  void SetUp() override {
    TARN_REQUIRE_DOVECOT();
    ResetPop3Engine();
    Pop3Engine().Paths.SetProgramDir(program_.Path());
    dovecot_.AddUser("alice", "s3cret");
    uidl1_ = dovecot_.AddMail("alice", kMail1);
    uidl2_ = dovecot_.AddMail("alice", kMail2);
    // If the server fails to start, this ends the test and shows the server's error text.
    ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  }
  void TearDown() override { ResetPop3Engine(); }

  // Returns the socket of the new connection. The tests treat a negative value as failure.
  int Connect() { return Pop3Connect("127.0.0.1", dovecot_.Port()); }
  std::string TraceFile() const { return tarn::test::ReadFile(program_.File("LOG/DEBUG/DEBUG99.TXT")); }
  std::string Trace() const {
    std::string trace;
    // The capacity is one more than kPop3TraceMax, so the whole trace buffer fits.
    Pop3GetTrace(1, trace, kPop3TraceMax + 1);
    return trace;
  }

  tarn::test::TempDir program_;
  DovecotServer dovecot_;
  std::string uidl1_, uidl2_;
};

TEST_F(Pop3Dovecot, UserPassSessionGivesEveryStepsResult) {
  Pop3SetOption(Pop3OptionTrace, 1);
  const int s = Connect();
  ASSERT_GE(s, 0) << dovecot_.Log();
  // Tracing is switched on before connecting, so every command of the session is recorded. A
  // successful USER/PASS login returns 2.
  ASSERT_EQ(Pop3Login(s, "alice", "s3cret", 0), 2);

  std::string listing;
  ASSERT_EQ(Pop3ListAll(s, listing, 4096), 1);
  // The mails are already written with CRLF line ends, so each listed size is the string's byte
  // length. The joined listing has no closing line end and no terminating dot.
  const int size1 = static_cast<int>(kMail1.size()), size2 = static_cast<int>(kMail2.size());
  EXPECT_EQ(listing, "1 " + std::to_string(size1) + "\r\n2 " + std::to_string(size2));
  EXPECT_EQ(Pop3ListOne(s, 2), size2);
  // LIST n also leaves the size in CurrentSize.
  EXPECT_EQ(Pop3Engine().CurrentSize, size2);

  ASSERT_EQ(Pop3UidlAll(s, listing, 4096), 1);
  EXPECT_EQ(listing, "1 " + uidl1_ + "\r\n2 " + uidl2_);
  std::string id;
  EXPECT_EQ(Pop3UidlOne(s, 1, id, 1024), 1);
  EXPECT_EQ(id, uidl1_);

  // Header only: TOP 1 0.
  Pop3Engine().TopMode = 0;
  // `date` starts as 1024 'x' characters, so the exact-match check below proves that the call
  // replaces the string rather than appending to it.
  std::string subject, from, date(1024, 'x'), header;
  EXPECT_EQ(Pop3GetHeaderStr(s, 1, &subject, Pop3Buffer(date, 1024), &from, Pop3Buffer(header, 65536), 0), 1);
  EXPECT_EQ(subject, "first");
  EXPECT_EQ(from, "Alice <alice@example.jp>");
  // The Date header is rewritten as YYYY/MM/DD hh:mm:ss. The clock time stays as written and is
  // not shifted by the +0900 offset.
  EXPECT_EQ(date, "2004/01/05 12:34:56");
  EXPECT_NE(header.find("Subject: first\r\n"), std::string::npos);
  EXPECT_EQ(Pop3Engine().MailComplete, 0);

  // The whole mail by RETR (TopMode 0): the stuffed dot is removed from the body.
  std::string body, names;
  EXPECT_EQ(Pop3GetMail(s, 1, {}, {}, {}, Pop3Buffer(header, 65536), Pop3Buffer(body, 65536), Pop3Buffer(names, 1024)),
            1);
  EXPECT_EQ(Pop3Engine().MailComplete, 1);
  // The server sends ".dotted line" with its leading dot doubled. Finding it here with a single
  // dot shows that the stuffing was removed.
  EXPECT_NE(body.find("line 1\r\n.dotted line\r\nline 3"), std::string::npos) << body;

  // TOP 2 5 on a mail of one body line is complete.
  EXPECT_EQ(Pop3FetchMailStr(s, 2, nullptr, {}, nullptr, Pop3Buffer(header, 65536), Pop3Buffer(body, 65536), {}, 1, 5),
            size2);
  EXPECT_EQ(Pop3Engine().MailComplete, 1);

  EXPECT_EQ(Pop3Delete(s, 1), 1);
  EXPECT_EQ(Pop3Noop(s), 1);
  EXPECT_EQ(Pop3Quit(s), 1);
  // QUIT also clears the engine's socket to -1.
  EXPECT_EQ(Pop3Engine().Socket, -1);
  // DELE takes effect at QUIT, so only one of the two mails is left on the server.
  EXPECT_EQ(dovecot_.MailCount("alice"), 1u);

  const std::string trace = Trace();
  for (const char* line : {"USER alice\r\n", "PASS ********\r\n", "STAT\r\n", "LIST\r\n", "LIST 2\r\n", "UIDL\r\n",
                           "UIDL 1\r\n", "TOP 1 0\r\n", "RETR 1\r\n", "TOP 2 5\r\n", "DELE 1\r\n", "NOOP\r\n",
                           "QUIT\r\n", "(1: success code @00)\r\n", "(1: timestamp 2004/01/05 12:34:56)"}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  }
  // The password must be absent from both the in-memory trace and the trace file. Only the masked
  // form may appear.
  EXPECT_EQ(trace.find("s3cret"), std::string::npos);
  const std::string file = TraceFile();
  EXPECT_NE(file.find("PASS ********\r\n"), std::string::npos);
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
}

TEST_F(Pop3Dovecot, ApopLoginWorksAndIsMasked) {
  Pop3SetOption(Pop3OptionTrace, 1);
  const int s = Connect();
  ASSERT_GE(s, 0);
  EXPECT_EQ(Pop3Login(s, "alice", "s3cret", 1), 2) << dovecot_.Log();
  EXPECT_EQ(Pop3Quit(s), 1);
  const std::string trace = Trace();
  EXPECT_NE(trace.find("APOP alice ********\r\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("s3cret"), std::string::npos);
}

TEST_F(Pop3Dovecot, WrongPasswordIsLoginFailure) {
  Pop3SetOption(Pop3OptionTrace, 1);
  for (int apop : {0, 1}) {
    const int s = Connect();
    ASSERT_GE(s, 0);
    // A wrong password returns -2 for both USER/PASS and APOP. QUIT still succeeds on the same
    // connection afterwards.
    EXPECT_EQ(Pop3Login(s, "alice", "wrong", apop), -2) << "apop " << apop;
    EXPECT_EQ(Pop3Quit(s), 1);
  }
  EXPECT_EQ(Trace().find("wrong"), std::string::npos);
  // Both mails are still there after the failed logins.
  EXPECT_EQ(dovecot_.MailCount("alice"), 2u);
}

}  // namespace
