// A private Dovecot POP3 server for tests and benchmarks.
//
// The harness writes its own configuration into a temporary folder (base_dir, state, log file, no
// system configuration, TLS only when asked for), listens on 127.0.0.1 on a free port, keeps passwd-file users with
// plain-text passwords (so both USER/PASS and APOP work) and Maildir mailboxes that the test fills,
// and stops the server when it goes away. The server runs as the current user; Dovecot refuses root
// for its login and mail processes, so under root (CI) those two run as "dovenull" and "nobody" and
// the mailboxes belong to "nobody".
//
// UIDLs are the Maildir file names (pop3_uidl_format %f), which AddMail chooses: they are the same on
// every run, and messages are numbered in the order they were added.
//
//   TARN_REQUIRE_DOVECOT();          // skips the test when Dovecot is not installed
//   DovecotServer dovecot;
//   dovecot.AddUser("alice", "secret");
//   std::string uidl = dovecot.AddMail("alice", "Subject: hi\r\n\r\nbody\r\n");
//   ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
//
// TLS: EnableTls with a certificate and key (tests/support/testcert.h makes them) before Start. The
// POP3S listener is 127.0.0.1:995, the port the program takes for TLS from the start; one server at a
// time can hold it, so Start waits for the servers of other tests to let it go (tests/support/tlsport.h). Where the port cannot be bound (not root, another program on it)
// Start fails with TlsPortUnavailable() and the reason in Error(): the test then skips.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "tests/support/tlsport.h"

namespace tarn::test {

class DovecotServer {
 public:
  // The Dovecot binary; Available() is false when it is missing.
  static constexpr const char* kBinary = "/usr/sbin/dovecot";
  static bool Available();

  DovecotServer();
  ~DovecotServer();
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  enum class Tls {
    Off,       // "ssl = no"
    Offered,   // "ssl = yes": STLS offered, plain-text logins still accepted
    Required,  // "ssl = required": logins only over TLS
  };
  // Before Start. implicitPort adds the POP3S listener on port 995 (plain port as before).
  void EnableTls(Tls mode, const std::string& certFile, const std::string& keyFile, bool implicitPort);
  // The POP3S port (995) when asked for, else 0.
  int TlsPort() const { return implicitTls_ ? TlsPortLease::kPort : 0; }
  // Start failed because 127.0.0.1:995 cannot be bound here.
  bool TlsPortUnavailable() const { return tlsPort_.Unavailable(); }

  // Before Start: listen on another loopback address than 127.0.0.1. Dovecot counts a connection
  // whose two ends have the same address as secure, and would take a plain-text login on it even
  // with "ssl = required"; from 127.0.0.1 to 127.0.0.2 it does not.
  void ListenOn(const std::string& address) { address_ = address; }
  const std::string& Address() const { return address_; }

  // Adds a user with a plain-text password (before or after Start).
  void AddUser(const std::string& user, const std::string& password);
  // Delivers a mail of these bytes into the user's mailbox and returns its UIDL. Mails added while
  // a session is open show up in the next session.
  std::string AddMail(const std::string& user, const std::string& bytes);
  // Delivers a mail again under a UIDL it had before: a server whose UIDLs come from the mail's
  // bytes gives the same mail sent again the UIDL of the one it deleted.
  void AddMailAs(const std::string& user, const std::string& uidl, const std::string& bytes);
  // Mails in the user's mailbox now (what a QUIT after DELE left).
  size_t MailCount(const std::string& user) const;
  // Their UIDLs, in the order they were added.
  std::vector<std::string> Uidls(const std::string& user) const;
  // Takes the mails of these UIDLs out of the user's mailbox, and brings them back. Once a session
  // has seen the mailbox without them, Dovecot numbers the mails brought back after all others, their
  // UIDLs kept: a server whose message order changed between sessions.
  void HoldMails(const std::string& user, const std::vector<std::string>& uidls);
  void ReturnHeldMails(const std::string& user);

  // Starts the server and waits until it greets. False with Error() set when it did not come up.
  bool Start();
  void Stop();
  int Port() const { return port_; }
  const std::string& Error() const { return error_; }
  // The server's log file, for failure messages.
  std::string Log() const;
  // Waits until every session the user logged in to has ended (its QUIT, if one came, carried out:
  // a killed client's may still be on its way). False after `seconds`.
  bool WaitForSessionsToEnd(const std::string& user, int seconds) const;

 private:
  std::string MailDir(const std::string& user) const;
  void WriteUsers();
  bool StartOnce();
  std::string TlsSettings() const;

  TempDir dir_;
  std::vector<std::pair<std::string, std::string>> users_;
  pid_t pid_ = -1;
  int port_ = 0;
  unsigned mailSerial_ = 0;
  bool root_ = false;
  uid_t mailUid_ = 0;
  gid_t mailGid_ = 0;
  std::string error_;
  Tls tls_ = Tls::Off;
  std::string certFile_, keyFile_;
  bool implicitTls_ = false;
  std::string address_ = "127.0.0.1";
  TlsPortLease tlsPort_;
};

}  // namespace tarn::test

// Skips the current test with a clear message when Dovecot is not installed.
#define TARN_REQUIRE_DOVECOT()                                                                            \
  do {                                                                                                    \
    if (!::tarn::test::DovecotServer::Available())                                                        \
      GTEST_SKIP() << "Dovecot is not installed (" << ::tarn::test::DovecotServer::kBinary                \
                   << "); install the Debian package dovecot-pop3d to run this test";                     \
  } while (0)
