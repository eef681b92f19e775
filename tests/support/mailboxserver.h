// A POP3 server with a mailbox that keeps its state across sessions, for tests that run many checks
// on one mailbox and need the server's own account of what it removed: a session sees the mailbox
// as it stood when the session began, DELE marks a mail, and only a QUIT the server reads carries
// the marks out (RFC 1939). It can drop the QUITs of the next sessions with their connections (the
// server never reads them and removes nothing), refuse UIDL, leave PIPELINING out of CAPA, and
// number the newest mail 1. It listens on 127.0.0.1 only and serves one connection at a time on
// its own thread.
//
//   MailboxServer server;
//   server.Add("u1", "Subject: hi\r\n\r\nbody\r\n");
//   ASSERT_TRUE(server.Start());
//   server.DropQuits(1);
//   ... a check against server.Port() ...
//   server.WaitIdle();
//   EXPECT_EQ(server.Uidls(), ...);
//
// A test that forks the program while the server runs parks the server's thread first (Pause), so
// that the child inherits no lock that thread held, and lets it go on after the fork (Resume).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn::test {

class MailboxServer {
 public:
  MailboxServer() = default;
  ~MailboxServer();
  MailboxServer(const MailboxServer&) = delete;
  MailboxServer& operator=(const MailboxServer&) = delete;

  // Binds a free port of 127.0.0.1 and starts serving. False when no socket could be had.
  bool Start();
  int Port() const { return port_; }

  // A mail of these bytes arrives under this UIDL (the newest).
  void Add(const std::string& uidl, const std::string& bytes);
  // Another client removes the mail of this UIDL between sessions. False when none has it.
  bool Remove(const std::string& uidl);
  // The UIDLs of the mails held now, oldest first.
  std::vector<std::string> Uidls() const;

  // The QUITs of the next `sessions` sessions that send one are dropped with their connections.
  void DropQuits(int sessions) { dropsLeft_ = sessions; }
  int DropsLeft() const { return dropsLeft_; }
  int Dropped() const { return dropped_; }
  void RefuseUidl(bool on) { refuseUidl_ = on; }
  void Pipelining(bool on) { pipelining_ = on; }
  // Message 1 is the newest mail (else the oldest).
  void NewestFirst(bool on) { newestFirst_ = on; }

  // Waits until no connection is open or waiting to be accepted. False after `ms`.
  bool WaitIdle(int ms = 10000) const;
  // Parks the serving thread between connections, and lets it go on.
  void Pause();
  void Resume();

 private:
  struct TMail {
    uint64_t serial;
    std::string uidl, bytes;
  };
  void Run();
  void Serve(int fd);
  // The answer to one command line of the session; quit: the session ends after it (drop: with no
  // answer at all).
  std::string Answer(const std::string& line, std::vector<TMail>& session, std::vector<bool>& marked, bool& quit,
                     bool& drop);

  mutable std::mutex mutex_;
  std::vector<TMail> mails_;
  uint64_t serial_ = 0;
  std::atomic<int> dropsLeft_{0}, dropped_{0};
  std::atomic<bool> refuseUidl_{false}, pipelining_{true}, newestFirst_{false};
  std::atomic<bool> stop_{false}, pause_{false}, parked_{false}, serving_{false};
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tarn::test
