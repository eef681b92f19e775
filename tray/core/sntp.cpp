/*
 * Sends one SNTP request over a fresh IPv4 UDP socket and sets the system clock from the checked
 * answer. SntpSetSystemTime copies the hooks once, splits and resolves the server text, and binds
 * the local port. It then sends the SntpRequest packet carrying a nonce and polls until a
 * deadline. Finally it checks the sender and, through SntpReadAnswer, the contents before calling
 * the clock setter. The hooks are process-wide state behind one mutex, so an exchange keeps the
 * copy it took at its start even if SetSntpHooks or ResetSntpHooks run meanwhile.
 */
#include "tray/core/sntp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/clock.h"

namespace {

// Every read and write of g_hooks takes this lock.
std::mutex g_hooksMutex;
TSntpHooks g_hooks;

TSntpHooks CurrentHooks() {
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  return g_hooks;
}

bool RealSetClock(int64_t unixSeconds, int milliseconds) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(unixSeconds);
  // SntpReadAnswer yields 0 to 999 milliseconds, so tv_nsec stays below one second as
  // clock_settime requires.
  ts.tv_nsec = static_cast<long>(milliseconds) * 1000000L;
  return ::clock_settime(CLOCK_REALTIME, &ts) == 0;
}

uint64_t RealNonce() {
  uint64_t value = 0;
  // Up to four attempts; a short read or a value of 0 is retried.
  for (int tries = 0; tries < 4; ++tries) {
    if (::getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value) && value != 0) return value;
  }
  // getrandom cannot fail on a running Linux system short of a signal storm; a time-derived value
  // still keeps the echo check meaningful.
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds go to the high 32 bits; nanoseconds are below 2^30, so they fall in the low bits.
  return (static_cast<uint64_t>(ts.tv_sec) << 32) ^ static_cast<uint64_t>(ts.tv_nsec) ^ 0x9E3779B97F4A7C15ull;
}

// Bytes 01 02 03 04 give 0x01020304.
uint32_t ReadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// The first four bytes become the high half.
uint64_t ReadBe64(const uint8_t* p) { return (static_cast<uint64_t>(ReadBe32(p)) << 32) | ReadBe32(p + 4); }

// The first moment the 32-bit seconds of NTP era 0 no longer cover safely.
constexpr int64_t kUnix20360101 = 2082758400;

// Closes the socket on every way out.
struct SocketGuard {
  int fd = -1;
  // SntpSetSystemTime closes early and then sets fd to -1, so this never closes twice.
  ~SocketGuard() {
    if (fd >= 0) ::close(fd);
  }
};

bool ResolveIpv4(const std::string& host, in_addr& address) {
  // A dotted IPv4 literal skips the name lookup.
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  // Only the first result is used; the AF_INET hint makes ai_addr a sockaddr_in.
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

}  // namespace

void SetSntpHooks(TSntpHooks hooks) {
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  // An empty setClock or nonce keeps the installed one, so a test can change only timeoutMs.
  if (hooks.setClock) g_hooks.setClock = std::move(hooks.setClock);
  if (hooks.nonce) g_hooks.nonce = std::move(hooks.nonce);
  g_hooks.timeoutMs = hooks.timeoutMs;
  g_hooks.localPort = hooks.localPort;
}

void ResetSntpHooks() {
  std::lock_guard<std::mutex> lock(g_hooksMutex);
  g_hooks = TSntpHooks{};
}

bool SntpSplitServer(std::string_view server, std::string& host, uint16_t& port) {
  host.clear();
  // The outputs are reset before any check, so a refused text leaves an empty host and port 123.
  port = kSntpDefaultPort;
  if (server.size() > kSntpServerTextMax) return false;
  size_t colon = server.find(':');
  // With no colon, substr(0, npos) keeps the whole text. Only the first colon splits, so in
  // "a:b:c" the port text "b:c" fails on its colon.
  std::string_view hostPart = server.substr(0, colon);
  if (hostPart.empty() || hostPart.find('\0') != std::string_view::npos) return false;
  if (colon != std::string_view::npos) {
    std::string_view portText = server.substr(colon + 1);
    if (portText.empty() || portText.size() > kSntpPortTextMax) return false;
    unsigned long value = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      // Checked after each digit, so "70000" fails at its fifth digit and the value cannot
      // overflow.
      if (value > 65535) return false;
    }
    // "0" and "000" are refused.
    if (value == 0) return false;
    port = static_cast<uint16_t>(value);
  }
  host.assign(hostPart);
  return true;
}

std::array<uint8_t, kSntpPacketSize> SntpRequest(uint64_t transmit) {
  std::array<uint8_t, kSntpPacketSize> packet{};
  packet[0] = 0x0B;  // leap indicator 0, version 1, mode 3 (client)
  // Byte 40 gets bits 63..56 (shift 56 when i is 0), so the value is written big-endian.
  for (int i = 0; i < 8; ++i) packet[40 + i] = static_cast<uint8_t>(transmit >> (56 - 8 * i));
  return packet;
}

bool SntpReadAnswer(const uint8_t* answer, size_t size, uint64_t sentTransmit, int64_t& unixSeconds,
                    int& milliseconds) {
  if (!answer || size < kSntpPacketSize) return false;
  // The leap indicator is in the top two bits and the mode in the low three.
  const int leap = answer[0] >> 6;
  const int mode = answer[0] & 7;
  const int stratum = answer[1];
  if (leap == 3 || mode != 4 || stratum < 1 || stratum > 15) return false;
  if (ReadBe64(answer + 24) != sentTransmit) return false;  // originate must echo our request
  const uint32_t seconds = ReadBe32(answer + 40);
  const uint32_t fraction = ReadBe32(answer + 44);
  if (seconds == 0) return false;
  // Era 0 only: the 32-bit seconds wrap on 2036-02-07; the subtraction is modulo 2^32.
  const int64_t unix = static_cast<uint32_t>(seconds - kNtpToUnixSeconds);
  if (unix >= kUnix20360101) return false;
  unixSeconds = unix;
  // Scales the fraction to 1/1000: 0x80000000 gives 500.
  milliseconds = static_cast<int>((static_cast<uint64_t>(fraction) * 1000u) >> 32);
  return true;
}

int SntpSetSystemTime(std::string_view server) {
  const TSntpHooks hooks = CurrentHooks();

  // The answer's 32-bit seconds cannot express dates from February 2036 on.
  if (tarn::WallClock() >= kUnix20360101) return -1;

  std::string host;
  uint16_t port = 0;
  if (!SntpSplitServer(server, host, port)) return -1;

  SocketGuard sock;
  // CLOEXEC keeps the socket out of programs this process starts.
  sock.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock.fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(hooks.localPort));
  if (::bind(sock.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return -1;

  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (!ResolveIpv4(host, remote.sin_addr)) return -1;

  const uint64_t transmit = hooks.nonce ? hooks.nonce() : RealNonce();
  const auto request = SntpRequest(transmit);
  if (::sendto(sock.fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&remote),
               sizeof remote) != static_cast<ssize_t>(request.size())) {
    return -1;
  }

  // Wait for the answer; a signal does not lengthen the wait.
  const uint64_t deadline = tarn::NowMs() + static_cast<uint64_t>(hooks.timeoutMs > 0 ? hooks.timeoutMs : 0);
  while (true) {
    const uint64_t now = tarn::NowMs();
    // The remaining time is recomputed after each interrupted wait, so the total stays within the
    // deadline.
    const uint32_t left = now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
    pollfd p{sock.fd, POLLIN, 0};
    const int ready = tarn::WaitFd(p, left);
    if (ready > 0) break;
    if (ready == 0 || errno != EINTR) return -1;
  }

  uint8_t answer[kSntpPacketSize];
  sockaddr_in from{};
  socklen_t fromLen = sizeof from;
  const ssize_t got =
      ::recvfrom(sock.fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
  if (got < static_cast<ssize_t>(kSntpPacketSize)) return -1;
  // A datagram from any other address or port ends the exchange rather than being skipped.
  if (fromLen < sizeof from || from.sin_family != AF_INET || from.sin_addr.s_addr != remote.sin_addr.s_addr ||
      from.sin_port != remote.sin_port) {
    return -1;
  }
  ::close(sock.fd);
  sock.fd = -1;

  int64_t unixSeconds = 0;
  int milliseconds = 0;
  if (!SntpReadAnswer(answer, static_cast<size_t>(got), transmit, unixSeconds, milliseconds)) return -1;
  // Only whole seconds are compared; when they agree, the clock is left untouched.
  if (tarn::WallClock() == unixSeconds) return 0;
  const auto setClock = hooks.setClock ? hooks.setClock : RealSetClock;
  return setClock(unixSeconds, milliseconds) ? 0 : -1;
}
