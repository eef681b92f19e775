// The byte stream under the POP3 engine: plain TCP, or TLS (OpenSSL 3) over the same socket.
//
// The engine keeps the socket as the session's handle and does every wait with poll() on it; the
// transport does the sending and receiving. A TLS transport turns the socket non-blocking, so that
// a server that sends half a TLS record and stalls meets the engine's time-out instead of blocking
// the worker in the middle of a read; its sends and receives wait until they are done through the
// engine's wait that the handshake was given, and fail when that gives up (a time-out, the end of
// the program).
//
// A TLS session verifies the server: its certificate must chain to the system's trust store
// (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR are honoured) and name the host the
// account gives (a DNS name, or an IPv4 address as an IP address entry); TLS 1.2 is the least
// version. The session ends with the socket, without a close_notify alert of ours: the server ends
// it after its answer to QUIT (RFC 1939), and an alert sent to a socket it has closed would only
// draw a reset. A handshake that fails for any reason leaves a transport that must not be used: the
// caller closes the connection, never goes on in plain text.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TPop3Transport {
 public:
  explicit TPop3Transport(int socket) : socket_(socket) {}
  virtual ~TPop3Transport() = default;
  TPop3Transport(const TPop3Transport&) = delete;
  TPop3Transport& operator=(const TPop3Transport&) = delete;

  int Socket() const { return socket_; }
  // True when a Receive now would not wait: for plain TCP, once poll() showed the socket readable
  // (socketReadable); for TLS, when decrypted bytes or the end of the stream are already in hand,
  // whatever the socket shows (poll() cannot see what the TLS layer holds, and a readable socket may
  // hold only part of a record).
  virtual bool InputReady(bool socketReadable) = 0;
  // Sends every byte (waiting as a blocking send does); false on error.
  virtual bool SendAll(std::string_view data) = 0;
  // One receive of at most size bytes: the count, 0 when the server closed the stream, <0 on error.
  virtual ssize_t Receive(char* buffer, size_t size) = 0;
  // Copies up to size of the bytes that have arrived, without taking them, waiting as Receive does
  // when there are none: the count, 0 when the server closed the stream, <0 on error. A Receive of
  // at most that many bytes then takes exactly those bytes (the status line reader takes its line
  // and leaves what follows it on the socket).
  virtual ssize_t Peek(char* buffer, size_t size) = 0;
  // Data bytes are waiting unread; never waits.
  virtual bool BytesWaiting() = 0;

 private:
  int socket_;
};

// Plain TCP on the socket.
std::unique_ptr<TPop3Transport> MakePlainTransport(int socket);

// The outcome of a TLS handshake. reason names what failed, for the trace (empty on success);
// established names the protocol and cipher on success.
struct TTlsHandshake {
  std::unique_ptr<TPop3Transport> transport;  // null when the handshake failed
  std::string reason;
  std::string established;
};

// Runs the client handshake on a connected socket for host (the name or dotted IPv4 address the
// account gives) and verifies the server. Every wait for the server goes through wait(readable),
// which returns false when the engine's time-out ran out (the handshake then fails); the session's
// sends and receives wait through it as well.
// The socket is made non-blocking; it is never closed here.
TTlsHandshake StartTls(int socket, const std::string& host, const std::function<bool(bool readable)>& wait);

// Frees the TLS library's state of the calling thread (its error queue, its random generator), as
// the end of the thread does. The engine's worker lives on between steps, and the library's own
// clean-up at the end of the process does not reach a thread that is still running.
void ReleaseTlsThreadState();
