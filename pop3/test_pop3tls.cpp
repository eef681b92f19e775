// The engine over TLS against a real server (Dovecot with a certificate of a test authority): STLS,
// TLS from the start on port 995, and the certificates the engine must refuse.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "pop3/pop3engine.h"
#include "pop3/pop3trace.h"
#include "tests/support/dovecot.h"
#include "tests/support/tempdir.h"
#include "tests/support/testcert.h"

namespace {

using tarn::test::DovecotServer;
using Tls = DovecotServer::Tls;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Pop3Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    TARN_REQUIRE_DOVECOT();
    ASSERT_TRUE(ca_.Ok());
    ResetPop3Engine();
    Pop3SetOption(Pop3OptionTrace, 1);
  }
  void TearDown() override { ResetPop3Engine(); }

  // A server with alice's two mails and a certificate for altNames, signed by the trusted authority
  // (or by another one when untrusted).
  void StartServer(DovecotServer& server, Tls mode, bool implicitPort,
                   const std::string& altNames = "DNS:localhost,IP:127.0.0.1,IP:127.0.0.2", bool untrusted = false) {
    const auto cert = (untrusted ? stranger_ : ca_).Issue(dir_.File("server" + std::to_string(++issued_)), altNames);
    ASSERT_FALSE(cert.cert.empty());
    server.EnableTls(mode, cert.cert, cert.key, implicitPort);
    server.AddUser("alice", "s3cret");
    server.AddMail("alice", "From: a@example.jp\r\nSubject: first\r\n\r\nbody\r\n");
    server.AddMail("alice", "From: b@example.jp\r\nSubject: second\r\n\r\nbody\r\n");
    if (server.Start()) return;
    if (server.TlsPortUnavailable()) GTEST_SKIP() << server.Error();
    FAIL() << server.Error();
  }
  std::string Trace() const {
    std::string trace;
    Pop3GetTrace(1, trace, kPop3TraceMax + 1);
    return trace;
  }
  // A whole session on a mailbox of `mails`: login, header of mail 1, DELE 1, QUIT.
  void RunSession(const std::string& host, int port, int useApop, int mails = 2) {
    const int s = Pop3Connect(host, port);
    ASSERT_GE(s, 0) << Trace();
    EXPECT_EQ(Pop3Login(s, "alice", "s3cret", useApop), mails) << Trace();
    std::string subject, header;
    EXPECT_EQ(Pop3GetHeaderStr(s, 1, &subject, {}, nullptr, Pop3Buffer(header, 4096), 0), 1);
    EXPECT_EQ(subject, mails == 2 ? "first" : "second");
    EXPECT_EQ(Pop3Delete(s, 1), 1);
    EXPECT_EQ(Pop3Quit(s), 1);
  }

  tarn::test::TempDir dir_;
  tarn::test::TestCa ca_{dir_.File("ca")};
  tarn::test::TestCa stranger_{dir_.File("stranger")};
  tarn::test::ScopedTrustStore trust_{ca_.CertFile()};
  int issued_ = 0;
};

// Dovecot with "ssl = required" refuses a login in plain text; the engine takes STLS, logs in with
// USER/PASS or APOP (on the timestamp of the plain greeting), and the secrets stay masked.
TEST_F(Pop3Tls, StlsLogsInWhereTheServerRefusesPlainText) {
  DovecotServer server;
  server.ListenOn("127.0.0.2");
  StartServer(server, Tls::Required, false);
  if (HasFatalFailure() || IsSkipped()) return;

  // What a client without TLS meets.
  const int raw = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
  address.sin_port = htons(static_cast<uint16_t>(server.Port()));
  ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string got;
  char buffer[512];
  for (const char* command : {"", "USER alice\r\n", "PASS s3cret\r\n"}) {
    ::send(raw, command, std::char_traits<char>::length(command), MSG_NOSIGNAL);
    const ssize_t n = ::recv(raw, buffer, sizeof buffer, 0);
    got.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  }
  ::close(raw);
  EXPECT_EQ(got.rfind("-ERR", 0), 0u) << got;  // the answer to PASS

  for (int useApop : {0, 1}) {
    SCOPED_TRACE(useApop);
    Pop3SetOption(Pop3OptionTrace, 1);
    RunSession("127.0.0.2", server.Port(), useApop, 2 - useApop);
    const std::string trace = Trace();
    EXPECT_TRUE(Contains(trace, "CAPA\r\n+OK")) << trace;
    EXPECT_TRUE(Contains(trace, "STLS\r\n+OK")) << trace;
    EXPECT_TRUE(Contains(trace, "(-1: TLS session TLSv1.")) << trace;
    EXPECT_EQ(Pop3Engine().CapaTop, -1);  // listed before TLS: not taken for the TLS session
    EXPECT_TRUE(Contains(trace, useApop ? "APOP alice ********\r\n" : "PASS ********\r\n")) << trace;
    EXPECT_FALSE(Contains(trace, "s3cret"));
  }
  EXPECT_EQ(server.MailCount("alice"), 0u);
  EXPECT_TRUE(Contains(server.Log(), ", TLS")) << server.Log();
}

// Port 995: the handshake comes first, then the greeting; no CAPA.
TEST_F(Pop3Tls, Port995SpeaksTlsFromTheStart) {
  DovecotServer server;
  StartServer(server, Tls::Offered, true);
  if (HasFatalFailure() || IsSkipped()) return;
  RunSession("127.0.0.1", server.TlsPort(), 0);
  const std::string trace = Trace();
  EXPECT_FALSE(Contains(trace, "CAPA")) << trace;
  EXPECT_EQ(trace.find("(-1: TLS session TLSv1."), 0u) << trace;
  EXPECT_EQ(server.MailCount("alice"), 1u);
  EXPECT_TRUE(Contains(server.Log(), "Login: user=<alice>")) << server.Log();
  EXPECT_TRUE(Contains(server.Log(), ", TLS")) << server.Log();
}

// The server must be the host the account names, by DNS name or by IP address, and its certificate
// must come from a trusted authority. A refused certificate fails the connection as a refused
// connection does, with the reason in the trace, and no login command reaches the server.
TEST_F(Pop3Tls, CertificateOfAnotherHostOrAnUntrustedAuthorityFailsTheConnection) {
  const struct {
    const char* altNames;
    const char* host;
    bool untrusted;
    const char* reason;  // null: the session works
  } rows[] = {
      {"DNS:localhost", "localhost", false, nullptr},
      {"IP:127.0.0.1", "127.0.0.1", false, nullptr},
      {"DNS:localhost", "127.0.0.1", false, "(-1: TLS certificate not for this host: IP address mismatch)"},
      {"IP:127.0.0.1", "localhost", false, "(-1: TLS certificate not for this host: hostname mismatch)"},
      {"DNS:mail.example.jp", "127.0.0.1", false, "(-1: TLS certificate not for this host: "},
      {"DNS:localhost,IP:127.0.0.1", "127.0.0.1", true, "(-1: TLS certificate not trusted: "},
  };
  for (const auto& row : rows) {
    for (bool implicitPort : {false, true}) {
      SCOPED_TRACE(std::string(row.altNames) + " " + row.host + (implicitPort ? " port 995" : " STLS"));
      ResetPop3Engine();
      Pop3SetOption(Pop3OptionTrace, 1);
      DovecotServer server;
      StartServer(server, Tls::Offered, implicitPort, row.altNames, row.untrusted);
      if (HasFatalFailure() || IsSkipped()) return;
      const int port = implicitPort ? server.TlsPort() : server.Port();
      if (!row.reason) {
        RunSession(row.host, port, 0);
        continue;
      }
      EXPECT_EQ(Pop3Connect(row.host, port), -1);
      EXPECT_EQ(Pop3Engine().Socket, -1);
      const std::string trace = Trace();
      EXPECT_TRUE(Contains(trace, row.reason)) << trace;
      EXPECT_FALSE(Contains(trace, "USER alice")) << trace;
      server.Stop();  // its log is complete
      EXPECT_FALSE(Contains(server.Log(), "Login:")) << server.Log();
      EXPECT_TRUE(Contains(server.Log(), "no auth attempts")) << server.Log();
    }
  }
}

}  // namespace
