// A private Dovecot POP3 server for tests and benchmarks.
//
// The harness writes its own configuration into a temporary folder (base_dir, state, log file, no
// system configuration, no TLS), listens on 127.0.0.1 on a free port, keeps passwd-file users with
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
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/tempdir.h"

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

  // Adds a user with a plain-text password (before or after Start).
  void AddUser(const std::string& user, const std::string& password);
  // Delivers a mail of these bytes into the user's mailbox and returns its UIDL. Mails added while
  // a session is open show up in the next session.
  std::string AddMail(const std::string& user, const std::string& bytes);
  // Mails in the user's mailbox now (what a QUIT after DELE left).
  size_t MailCount(const std::string& user) const;

  // Starts the server and waits until it greets. False with Error() set when it did not come up.
  bool Start();
  void Stop();
  int Port() const { return port_; }
  const std::string& Error() const { return error_; }
  // The server's log file, for failure messages.
  std::string Log() const;

 private:
  std::string MailDir(const std::string& user) const;
  void WriteUsers();
  bool StartOnce();

  TempDir dir_;
  std::vector<std::pair<std::string, std::string>> users_;
  pid_t pid_ = -1;
  int port_ = 0;
  unsigned mailSerial_ = 0;
  bool root_ = false;
  uid_t mailUid_ = 0;
  gid_t mailGid_ = 0;
  std::string error_;
};

}  // namespace tarn::test

// Skips the current test with a clear message when Dovecot is not installed.
#define TARN_REQUIRE_DOVECOT()                                                                            \
  do {                                                                                                    \
    if (!::tarn::test::DovecotServer::Available())                                                        \
      GTEST_SKIP() << "Dovecot is not installed (" << ::tarn::test::DovecotServer::kBinary                \
                   << "); install the Debian package dovecot-pop3d to run this test";                     \
  } while (0)
