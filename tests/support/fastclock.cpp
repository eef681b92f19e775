#include "tests/support/fastclock.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace tarn::test {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks again whether its peer has fallen silent.
constexpr int kSilenceCheckMs = 5;

// The peers of the test by the client's end of the socket (type and port on 127.0.0.1): the
// server's descriptor (-1 for a datagram request that gets no answer) and whether it waits for
// the next command.
using PeerKey = std::pair<int, uint16_t>;
struct Peer {
  int serverFd;
  bool awaitsCommand;
  bool holdsAnswer = false;  // the client's next wait ends in a time-out, then answerDue
  bool answerDue = false;
  uint32_t dripMs = 0;  // the client's next wait moves the clock on by this much, then answerDue
};
std::mutex g_peersMutex;
std::map<PeerKey, Peer> g_peers;

// The type and port of one end of a socket (its own end, or the peer's); port 0 when unknown.
PeerKey EndOf(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t len = sizeof address;
  int type = 0;
  socklen_t typeLen = sizeof type;
  const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &len)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
  if (got != 0 || address.sin_family != AF_INET || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0)
    return {0, 0};
  return {type, ntohs(address.sin_port)};
}

bool NothingToRead(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

// Nothing sent on the socket is still on its way: all of it has been acknowledged, that is, it
// lies in the other end's queue.
bool NothingInFlight(int fd) {
  int unacknowledged = 0;
  return ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
}

enum class PeerState { Unknown, Busy, Silent };

// What the peer of the client's socket is doing. Silent: it will send nothing before it is sent
// something (or, trickling, not within waitMs). A datagram server's word is used up by the wait that
// it ends. A trickling server's pause is used up by a wait long enough for it, which moves the clock
// on by dripped.
PeerState StateOfPeer(int clientFd, uint32_t waitMs, uint32_t& dripped) {
  const PeerKey key = EndOf(clientFd, false);
  std::lock_guard<std::mutex> lock(g_peersMutex);
  auto it = g_peers.find(key);
  if (it == g_peers.end()) return PeerState::Unknown;
  const Peer peer = it->second;
  if (peer.serverFd < 0) {
    g_peers.erase(it);
    return PeerState::Silent;
  }
  if (peer.holdsAnswer) {
    it->second = Peer{peer.serverFd, false, false, true};
    return PeerState::Silent;
  }
  if (peer.dripMs > 0) {
    // The piece before is still on its way (a small write may wait for an acknowledgement).
    if (!NothingInFlight(peer.serverFd) || !NothingToRead(clientFd)) return PeerState::Busy;
    if (peer.dripMs > waitMs) return PeerState::Silent;
    dripped = peer.dripMs;
    it->second = Peer{peer.serverFd, false, false, true};
    return PeerState::Busy;
  }
  // A command still on its way, or read by nobody yet, will be answered; a reply on its way will
  // be read.
  const bool silent = peer.awaitsCommand && NothingInFlight(clientFd) && NothingInFlight(peer.serverFd) &&
                      NothingToRead(peer.serverFd) && NothingToRead(clientFd);
  return silent ? PeerState::Silent : PeerState::Busy;
}

void SetPeer(int serverFd, bool awaitsCommand) {
  const PeerKey key = EndOf(serverFd, true);
  std::lock_guard<std::mutex> lock(g_peersMutex);
  g_peers[key] = Peer{serverFd, awaitsCommand};
}

}  // namespace

ScopedFastClock::ScopedFastClock() {
  ClockHooks hooks;
  hooks.nowMs = [this] { return now_.load(); };
  hooks.sleepMs = [this](uint32_t ms) {
    now_ += ms;
    std::this_thread::yield();
  };
  hooks.waitFd = [this](pollfd& p, uint32_t ms) { return Wait(p, ms); };
  SetClockHooks(hooks);
}

int ScopedFastClock::Wait(pollfd& p, uint32_t ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  uint32_t passed = 0;  // the clock's move during this wait so far
  for (;;) {
    p.revents = 0;
    const int r = ::poll(&p, 1, 0);
    if (r != 0) return r;
    // A peer of the test is waited for as long as it works on an answer; any other peer for the
    // time asked, in real time.
    uint32_t dripped = 0;
    const PeerState peer = (p.events & POLLIN) ? StateOfPeer(p.fd, ms - passed, dripped) : PeerState::Unknown;
    now_ += dripped;
    passed += dripped;
    if (peer == PeerState::Silent || (peer == PeerState::Unknown && Clock::now() >= until)) {
      now_ += ms - passed;
      return 0;
    }
    if (const int ready = ::poll(&p, 1, kSilenceCheckMs); ready != 0) return ready;
  }
}

void PeerAwaitsCommand(int serverFd) { SetPeer(serverFd, true); }

void PeerBusy(int serverFd) { SetPeer(serverFd, false); }

void PeerGone(int serverFd) {
  // By the descriptor: a connection that has ended has no peer address any more.
  std::lock_guard<std::mutex> lock(g_peersMutex);
  std::erase_if(g_peers, [serverFd](const auto& peer) { return peer.second.serverFd == serverFd; });
}

void PeerHoldsAnswer(int serverFd) {
  const PeerKey key = EndOf(serverFd, true);
  std::lock_guard<std::mutex> lock(g_peersMutex);
  g_peers[key] = Peer{serverFd, true, true, false};
}

void PeerDrips(int serverFd, uint32_t ms) {
  const PeerKey key = EndOf(serverFd, true);
  std::lock_guard<std::mutex> lock(g_peersMutex);
  Peer peer{serverFd, true};
  peer.dripMs = ms;
  g_peers[key] = peer;
}

bool PeerAnswerDue(int serverFd) {
  std::lock_guard<std::mutex> lock(g_peersMutex);
  for (const auto& [key, peer] : g_peers)
    if (peer.serverFd == serverFd && peer.answerDue) return true;
  return false;
}

void PeerWillNotAnswer(uint16_t clientPort) {
  std::lock_guard<std::mutex> lock(g_peersMutex);
  g_peers[{SOCK_DGRAM, clientPort}] = Peer{-1, true};
}

}  // namespace tarn::test
