#include "pop3/pop3transport.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// ---- plain TCP ----

class TPlainTransport final : public TPop3Transport {
 public:
  using TPop3Transport::TPop3Transport;

  bool InputReady(bool socketReadable) override { return socketReadable; }

  bool SendAll(std::string_view data) override {
    while (!data.empty()) {
      const ssize_t n = ::send(Socket(), data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  ssize_t Receive(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::recv(Socket(), buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  ssize_t Peek(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::recv(Socket(), buffer, size, MSG_PEEK);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  bool BytesWaiting() override {
    char c;
    return ::recv(Socket(), &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }
};

// ---- TLS ----

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the server has gone; the
// plain transport sends with MSG_NOSIGNAL instead. While a guard lives, SIGPIPE is blocked on this
// thread, and one raised meanwhile is taken off again before the mask is restored.
class TSigpipeGuard {
 public:
  TSigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~TSigpipeGuard() {
    sigset_t pending;
    sigpending(&pending);
    if (!alreadyPending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  TSigpipeGuard(const TSigpipeGuard&) = delete;
  TSigpipeGuard& operator=(const TSigpipeGuard&) = delete;

 private:
  sigset_t pipe_, old_;
  bool alreadyPending_ = false;
};

class TTlsTransport final : public TPop3Transport {
 public:
  TTlsTransport(int socket, SSL* ssl, std::function<bool(bool readable)> wait)
      : TPop3Transport(socket), ssl_(ssl), wait_(std::move(wait)) {}
  ~TTlsTransport() override { SSL_free(ssl_); }

  bool InputReady(bool) override {
    if (SSL_pending(ssl_) > 0 || ended_) return true;
    char c;
    const int n = Call([&] { return SSL_peek(ssl_, &c, 1); });
    return n > 0 || Ended(n);
  }

  bool SendAll(std::string_view data) override {
    while (!data.empty()) {
      size_t written = 0;
      const int r = Call([&] { return SSL_write_ex(ssl_, data.data(), data.size(), &written); });
      if (r == 1) {
        data.remove_prefix(written);
        continue;
      }
      const int error = SSL_get_error(ssl_, r);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
      if (!wait_(error == SSL_ERROR_WANT_READ)) return false;
    }
    return true;
  }

  ssize_t Receive(char* buffer, size_t size) override {
    const int want = static_cast<int>(std::min<size_t>(size, INT_MAX));
    // Bytes already decrypted are handed out without touching the socket (a status line is taken
    // from the bytes a peek decrypted).
    if (SSL_pending(ssl_) > 0) return SSL_read(ssl_, buffer, want);
    return Wait([&] { return SSL_read(ssl_, buffer, want); });
  }

  ssize_t Peek(char* buffer, size_t size) override {
    const int want = static_cast<int>(std::min<size_t>(size, INT_MAX));
    if (SSL_pending(ssl_) > 0) return SSL_peek(ssl_, buffer, want);
    return Wait([&] { return SSL_peek(ssl_, buffer, want); });
  }

  bool BytesWaiting() override {
    if (SSL_pending(ssl_) > 0) return true;
    if (ended_) return false;
    char c;
    const int n = Call([&] { return SSL_peek(ssl_, &c, 1); });
    if (n <= 0) Ended(n);
    return n > 0;
  }

 private:
  // One OpenSSL call with a clean error queue (SSL_get_error reads it) and SIGPIPE held off.
  template <class F>
  int Call(F f) {
    TSigpipeGuard guard;
    ERR_clear_error();
    return f();
  }

  // Repeats a read or peek until it gives bytes or the stream ends, waiting for the socket between
  // tries as a blocking call would.
  template <class F>
  ssize_t Wait(F readOrPeek) {
    for (;;) {
      if (ended_) return endResult_;
      const int n = Call(readOrPeek);
      if (n > 0) return n;
      if (Ended(n)) return endResult_;
      if (!wait_(SSL_get_error(ssl_, n) == SSL_ERROR_WANT_READ)) return -1;
    }
  }

  // After a read or peek that gave n <= 0: true when the stream has ended (closed or failed), which
  // every later receive then reports; false when the call only has to wait for the socket.
  bool Ended(int n) {
    const int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return false;
    // A server that closes without the close_notify alert (common after QUIT) counts as closed,
    // as on plain TCP: a reply's own terminator tells whether it arrived whole.
    ended_ = true;
    endResult_ = error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    return true;
  }

  SSL* ssl_;
  std::function<bool(bool readable)> wait_;
  bool ended_ = false;
  ssize_t endResult_ = 0;
};

std::string ErrorText(unsigned long error) {
  char text[256];
  ERR_error_string_n(error, text, sizeof text);
  // "error:0A000086:SSL routines::certificate verify failed" -> the reason after the last colon.
  std::string s = text;
  const size_t colon = s.rfind(':');
  return colon == std::string::npos ? s : s.substr(colon + 1);
}

// What made the handshake fail, in words for the trace.
std::string HandshakeFailure(SSL* ssl, int error, unsigned long queued) {
  const long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) {
    const std::string text = X509_verify_cert_error_string(verify);
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
      return "TLS certificate not for this host: " + text;
    return "TLS certificate not trusted: " + text;
  }
  if (queued != 0) return "TLS handshake failed: " + ErrorText(queued);
  if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) return "TLS handshake failed: connection closed";
  return "TLS handshake failed";
}

// A client context that verifies the server against the system's trust store.
SSL_CTX* NewClientContext() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // No renegotiation: nothing in POP3 needs it. An end without close_notify is an end: the replies
  // carry their own terminators (see Ended above).
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// The server must be the host the account names: an IPv4 address (in any form inet_aton reads) is
// matched against the certificate's IP address entries, a name against its DNS names (and sent as
// the server name, so that a server with several certificates picks the right one).
bool ExpectHost(SSL* ssl, const std::string& host) {
  in_addr address{};
  if (::inet_aton(host.c_str(), &address) != 0) {
    char dotted[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &address, dotted, sizeof dotted) != nullptr &&
           X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), dotted) == 1;
  }
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
}

}  // namespace

std::unique_ptr<TPop3Transport> MakePlainTransport(int socket) { return std::make_unique<TPlainTransport>(socket); }

void ReleaseTlsThreadState() { OPENSSL_thread_stop(); }

TTlsHandshake StartTls(int socket, const std::string& host, const std::function<bool(bool readable)>& wait) {
  TTlsHandshake out;
  // An empty name would switch the host check off.
  if (host.empty()) {
    out.reason = "TLS handshake failed: no host name to verify";
    return out;
  }
  SSL_CTX* ctx = NewClientContext();
  SSL* ssl = ctx ? SSL_new(ctx) : nullptr;
  SSL_CTX_free(ctx);  // the session holds its own reference
  const int flags = ::fcntl(socket, F_GETFL);
  if (ssl == nullptr || flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0 ||
      SSL_set_fd(ssl, socket) != 1 || !ExpectHost(ssl, host)) {
    SSL_free(ssl);
    out.reason = "TLS handshake failed: " + ErrorText(ERR_get_error());
    return out;
  }
  for (;;) {
    int r;
    {
      TSigpipeGuard guard;
      ERR_clear_error();
      r = SSL_connect(ssl);
    }
    if (r == 1) break;
    const int error = SSL_get_error(ssl, r);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      if (wait(error == SSL_ERROR_WANT_READ)) continue;
      out.reason = "TLS handshake failed: no answer within the time-out";
    } else {
      out.reason = HandshakeFailure(ssl, error, ERR_peek_last_error());
    }
    SSL_free(ssl);
    return out;
  }
  out.established = std::string("TLS session ") + SSL_get_version(ssl) + " " + SSL_get_cipher_name(ssl);
  out.transport = std::make_unique<TTlsTransport>(socket, ssl, wait);
  return out;
}
