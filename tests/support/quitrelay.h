// A TCP relay on loopback between the program and a test server that drops a session's connection
// at its QUIT instead of forwarding it: a link that breaks at the end of a check (a phone or Wi-Fi
// connection, a NAT time-out, a server restarting). The server never reads QUIT, so (RFC 1939) it
// carries out none of the session's DELEs, while the program has sent QUIT and waits for its answer.
//
//   QuitDroppingRelay relay(dovecot.Port());
//   relay.DropQuits(2);            // the next two sessions that send QUIT lose it; later ones pass
//   SetAccount(0, relay.Port(), "alice");
//
// It can also make the server refuse UIDL (RefuseUidl): a server that names no mail by UIDL, with a
// clean "-ERR" in its place in the order of the answers, also behind pipelined commands.
//
// Everything else goes through unchanged, both ways, one session per connection.
#pragma once

#include <atomic>
#include <thread>

namespace tarn::test {

class QuitDroppingRelay {
 public:
  // Listens on a free port of 127.0.0.1 and relays each connection to 127.0.0.1:targetPort.
  explicit QuitDroppingRelay(int targetPort);
  ~QuitDroppingRelay();
  QuitDroppingRelay(const QuitDroppingRelay&) = delete;
  QuitDroppingRelay& operator=(const QuitDroppingRelay&) = delete;

  int Port() const { return port_; }
  // The QUITs of the next `sessions` sessions that send one are dropped with their connections.
  void DropQuits(int sessions) { dropsLeft_ = sessions; }
  // QUITs dropped so far.
  int Dropped() const { return dropped_; }
  // While on, every UIDL command is refused by the server.
  void RefuseUidl(bool on) { refuseUidl_ = on; }

 private:
  void Serve();
  void Relay(int client);

  int targetPort_;
  int listener_ = -1;
  int port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::atomic<int> dropsLeft_{0};
  std::atomic<int> dropped_{0};
  std::atomic<bool> refuseUidl_{false};
  std::thread thread_;
};

}  // namespace tarn::test
