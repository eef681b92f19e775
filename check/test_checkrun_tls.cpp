// Check runs over TLS against a real POP3 server (Dovecot with a certificate of a test authority):
// they judge and delete as over plain text, and a certificate the program refuses fails the account
// the way a connection that cannot be made does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/checkstate.h"
#include "check/check_testkit.h"
#include "check/mode0.h"
#include "check/mode1.h"
#include "platform/fileio.h"
#include "tests/support/dovecot.h"
#include "tests/support/fastclock.h"
#include "tests/support/tempdir.h"
#include "tests/support/testcert.h"
#include "tests/support/testmail.h"

namespace {

using tarn::test::DatedMail;
using tarn::test::DovecotServer;
using tarn::test::TempDir;
using tarn::test::TestCa;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The certificates of the server: one from the authority the tests trust, one from a stranger.
struct Certificates {
  TempDir dir;
  TestCa ca{dir.File("ca")}, stranger{dir.File("stranger")};
  tarn::test::ScopedTrustStore trust{ca.CertFile()};
  TestCa::Issued Server(bool trusted) const {
    return (trusted ? ca : stranger).Issue(dir.File(trusted ? "server" : "untrusted"), "IP:127.0.0.1");
  }
};

// Starts the server, or skips where port 995 cannot be bound here.
#define START_OR_SKIP(server)                                       \
  do {                                                              \
    if (!(server).Start()) {                                        \
      if ((server).TlsPortUnavailable()) GTEST_SKIP() << (server).Error(); \
      FAIL() << (server).Error();                                   \
    }                                                               \
  } while (0)

// Whole check runs of the scenario (spam from a sender on the deny list) over STLS and over TLS from
// the start on port 995.
class CheckRunTls : public checktest::ScenarioRunTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Transports, CheckRunTls, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Port995" : "Stls"); });

TEST_P(CheckRunTls, DeletesOnlyTheListedSendersMailAsOverPlainText) {
  const bool implicitPort = GetParam();
  Certificates certs;
  const TestCa::Issued cert = certs.Server(true);
  ASSERT_FALSE(cert.cert.empty());
  // "ssl = required": a login in plain text would be refused.
  dovecot_.EnableTls(DovecotServer::Tls::Required, cert.cert, cert.key, implicitPort);
  dovecot_.AddMail("alice", DatedMail("friend@example.jp", "first", 1));
  const std::string spam = dovecot_.AddMail("alice", DatedMail("Offer <spam@example.com>", "offer", 2));
  dovecot_.AddMail("bob", DatedMail("colleague@example.jp", "minutes", 3));
  START_OR_SKIP(dovecot_);
  tarn::test::WriteFile(paths_.IniFile(), checktest::ScenarioIni(implicitPort ? dovecot_.TlsPort() : dovecot_.Port()));
  form_.ReadSettings();

  EXPECT_EQ(form_.RunMailCheck(10), 1);
  EXPECT_EQ(dovecot_.MailCount("alice"), 1u);
  EXPECT_EQ(dovecot_.MailCount("bob"), 1u);
  EXPECT_EQ(CheckRunState().AccountResult[0], 1);
  EXPECT_EQ(CheckRunState().AccountResult[1], 1);
  const std::string log01 = tarn::test::ReadFile(paths_.Log01());
  EXPECT_TRUE(Contains(log01, "From: Offer <spam@example.com>\r\n")) << log01;
  EXPECT_TRUE(Contains(log01, spam));
  EXPECT_FALSE(Contains(log01, "friend@example.jp"));
  // Both logins went over TLS.
  const std::string log = dovecot_.Log();
  EXPECT_EQ(Count(log, "Login: user=<"), 2u) << log;
  EXPECT_EQ(Count(log, ", TLS"), 2u) << log;
}

// A certificate from an untrusted authority: the account's calls fail as against a port where no
// server listens (the same results, status texts and trace lines of the check), the trace adds the
// dialogue up to STLS and the reason, and no login command reaches the server.
class CheckRoutineTls : public checktest::CheckRoutineTest, public ::testing::WithParamInterface<int> {
 protected:
  tarn::test::ScopedNoPauses noPauses_;  // the pauses between tries
};
INSTANTIATE_TEST_SUITE_P(Modes, CheckRoutineTls, ::testing::Values(0, 1),
                         [](const auto& info) { return "Mode0" + std::to_string(info.param); });

TEST_P(CheckRoutineTls, RefusedCertificateFailsTheAccountAsAConnectionThatCannotBeMade) {
  TARN_REQUIRE_DOVECOT();
  const checktest::TRoutine routine = GetParam() == 0 ? CheckAccountMailMode0 : CheckAccountMailMode1;
  Settings().Host[0].UIDL_FLAG = GetParam();
  Certificates certs;
  const TestCa::Issued cert = certs.Server(false);
  ASSERT_FALSE(cert.cert.empty());

  struct Outcome {
    std::vector<int> results;
    std::string trace, tip, status;
    int accountResult;
  };
  auto check = [&](int port) {
    SetAccount(0, port, "alice", "s3cret");
    Settings().Host[0].UIDL_FLAG = GetParam();
    Outcome o;
    o.results = RunAccount(0, routine);
    o.trace = trace;
    o.tip = CheckRunState().TipSummary;
    o.status = CheckRunState().AccountStatusText[0];
    o.accountResult = CheckRunState().AccountResult[0];
    return o;
  };

  int closedPort;
  {
    DovecotServer gone;  // a port that was free a moment ago
    ASSERT_TRUE(gone.Start()) << gone.Error();
    closedPort = gone.Port();
  }
  const Outcome refused = check(closedPort);

  DovecotServer server;
  checktest::AddScenarioUsers(server);
  server.AddMail("alice", DatedMail("Offer <spam@example.com>", "offer", 1));
  server.EnableTls(DovecotServer::Tls::Offered, cert.cert, cert.key, false);
  ASSERT_TRUE(server.Start()) << server.Error();
  const Outcome untrusted = check(server.Port());

  EXPECT_EQ(untrusted.results, refused.results);
  EXPECT_EQ(untrusted.accountResult, refused.accountResult);
  EXPECT_EQ(untrusted.tip, refused.tip);
  EXPECT_EQ(untrusted.status, refused.status);
  // Every connection attempt: the greeting, CAPA, STLS and the reason, then the lines of the check
  // as for the closed port.
  std::string lines = untrusted.trace;
  const std::string reason = "(-1: TLS certificate not trusted: unable to get local issuer certificate)\r\n";
  EXPECT_TRUE(Contains(lines, reason)) << lines;
  for (size_t start; (start = lines.find("+OK Dovecot")) != std::string::npos;) {
    const size_t end = lines.find(reason, start);
    ASSERT_NE(end, std::string::npos) << lines;
    lines.erase(start, end + reason.size() - start);
  }
  EXPECT_EQ(lines, refused.trace);
  EXPECT_FALSE(Contains(untrusted.trace, "USER alice"));
  server.Stop();
  EXPECT_FALSE(Contains(server.Log(), "Login:")) << server.Log();
}

}  // namespace
