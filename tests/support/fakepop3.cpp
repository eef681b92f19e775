/*
 * Runs a scripted POP3 server on its own thread, serving one loopback connection after another
 * until Stop or the time limit. Each command line is logged, matched against rules set with On,
 * and answered by Send, which can pause, trickle, delay, stall, flood, close or reset. Rules and
 * the command log are shared with the test thread under mutex_; stop_, serving_ and the counters
 * are atomics. Each wait for a command, and each delayed answer, is reported to the test clock
 * with the connection's fd.
 */
#include "tests/support/fakepop3.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <future>

#include "tests/support/fastclock.h"
#include "tests/support/loopback.h"

namespace tarn::test {

namespace {

// Rule keys and lookups both go through this, which makes matching case-insensitive.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

FakePop3Server::FakePop3Server(std::chrono::milliseconds limit)
    : limit_(limit), greeting_(FakeReply::Text("+OK fake ready <1896.697170952@dbc.mtview.ca.us>\r\n")) {}

FakePop3Server::~FakePop3Server() { Stop(); }

void FakePop3Server::Greeting(FakeReply reply) { greeting_ = std::move(reply); }

void FakePop3Server::On(const std::string& command, FakeReply reply, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Rules for one key are kept in the order given; ReplyFor takes the first one not used up.
  rules_[Upper(command)].push_back(Rule{std::move(reply), times});
}

void FakePop3Server::ClearRules() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
}

bool FakePop3Server::Start(int port) {
  listener_ = BindLoopback(port);
  if (listener_ < 0) return false;
  sockaddr_in address{};
  socklen_t len = sizeof address;
  // Backlog 4 is enough because connections are served one at a time. On failure the listener is
  // closed and Start reports false.
  if (::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  port_ = ntohs(address.sin_port);
  // The time limit counts from Start, not from construction.
  deadline_ = std::chrono::steady_clock::now() + limit_;
  // The server's thread is serving before Start returns: a test that forks the program next never
  // forks while the new thread is still being set up (under the address sanitizer its allocator's
  // lock, held then, would stay held in the child).
  std::promise<void> serving;
  std::future<void> up = serving.get_future();
  thread_ = std::thread([this, &serving] {
    serving.set_value();
    Run();
  });
  up.wait();
  return true;
}

void FakePop3Server::Stop() {
  stop_ = true;
  // Run sees stop_ within one 20 ms poll, unless Send is in the middle of a send that blocks.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

std::vector<std::string> FakePop3Server::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

bool FakePop3Server::TimeLeft() const { return !stop_ && std::chrono::steady_clock::now() < deadline_; }

void FakePop3Server::Run() {
  while (TimeLeft()) {
    pollfd p{listener_, POLLIN, 0};
    // The 20 ms poll lets the loop notice stop_ and the deadline between connections.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int connection = ++connections_;
    // The hook runs before Serve, so rules it sets apply from that connection's greeting on.
    if (onConnection_) onConnection_(connection);
    Serve(fd);
    ::close(fd);
  }
}

FakeReply FakePop3Server::ReplyFor(const std::string& line) {
  const std::string upper = Upper(line);
  const std::string word = upper.substr(0, upper.find(' '));
  std::lock_guard<std::mutex> lock(mutex_);
  // The whole line is looked up first, then its first word, so "LIST 1" beats "LIST".
  for (const std::string& key : {upper, word}) {
    auto it = rules_.find(key);
    if (it == rules_.end()) continue;
    for (Rule& rule : it->second) {
      // times 0 never runs out, so such a rule hides every rule after it under the same key.
      if (rule.times == 0) return rule.reply;
      if (rule.times > 0) {
        --rule.times;
        // A count that reaches 0 is set to -1, so it is not read as "unlimited". For example,
        // On("USER", A, 1) then On("USER", B) answers A once and B from then on.
        if (rule.times == 0) rule.times = -1;  // used up
        return rule.reply;
      }
    }
  }
  // With no rule, the server gives a generic answer; QUIT's "+OK bye" also closes the connection.
  if (word == "USER" || word == "PASS" || word == "APOP" || word == "NOOP" || word == "DELE") return FakeReply::Text("+OK\r\n");
  if (word == "STAT") return FakeReply::Text("+OK 0 0\r\n");
  if (word == "QUIT") return FakeReply::Drop("+OK bye\r\n");
  return FakeReply::Text("-ERR unknown command\r\n");
}

// The turn of a late answer (dripMs 0), or of the next piece of a trickled one.
bool FakePop3Server::AwaitTurn(int fd, int dripMs) {
  if (dripMs > 0) PeerDrips(fd, static_cast<uint32_t>(dripMs));
  else PeerHoldsAnswer(fd);
  while (TimeLeft()) {
    if (PeerAnswerDue(fd)) {
      PeerBusy(fd);
      return true;
    }
    // Whatever the client sends meanwhile waits for its turn; a client that closes is gone, even
    // with a command of it still unread.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 2) > 0) {
      if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return false;
      char c;
      // Peeking leaves a waiting command unread for ServeCommands; only a close or a real error
      // ends the wait.
      const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return false;
}

bool FakePop3Server::Send(int fd, const FakeReply& reply) {
  // A late reply first waits its turn, and if the client leaves meanwhile, the reply is dropped.
  if (reply.late && !AwaitTurn(fd, 0)) return false;
  for (size_t i = 0; i < reply.pieces.size(); ++i) {
    if (i > 0 && reply.dripMs > 0) {
      if (!AwaitTurn(fd, reply.dripMs)) return false;
    } else if (i > 0) {
      // A pause between pieces, cut short when the server is asked to stop.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.pauseMs);
      while (TimeLeft() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string piece = reply.pieces[i];
    if (lfOnly_)
      for (size_t crlf = piece.find("\r\n"); crlf != std::string::npos; crlf = piece.find("\r\n", crlf))
        piece.erase(crlf, 1);
    std::string_view data = piece;
    // send may write only part of the data, so the loop resends the rest.
    while (!data.empty()) {
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
  }
  if (reply.endless) {
    while (TimeLeft()) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      if (p.revents & (POLLERR | POLLHUP)) return false;
      // Non-blocking sends keep the time limit checked; a full socket (EAGAIN) just means trying
      // again later.
      if (::send(fd, reply.filler.data(), reply.filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) {
        return false;
      }
    }
    // An endless reply always ends the connection, whether the client left or time ran out.
    return false;
  }
  if (reply.hold) {
    // Silent for good: whatever the client sends is read and never answered.
    while (TimeLeft()) {
      PeerAwaitsCommand(fd);
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char ignored[512];
      if (::recv(fd, ignored, sizeof ignored, 0) <= 0) return false;
    }
    return false;
  }
  if (reply.reset) {
    // Closed with a linger time of 0: the close that ends the connection sends RST, not FIN.
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    // Returning false makes Run close the socket, and that close sends the reset.
    return false;
  }
  return !reply.close;
}

void FakePop3Server::Serve(int fd) {
  PeerBusy(fd);
  // serving_ is published for Push, which runs on another thread, and is cleared before the client
  // is marked gone.
  serving_ = fd;
  ServeCommands(fd);
  serving_ = -1;
  PeerGone(fd);
}

bool FakePop3Server::Push(const std::string& text) {
  const int fd = serving_.load();
  if (fd < 0) return false;
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

void FakePop3Server::ServeCommands(int fd) {
  // The greeting goes out through Send too, so every FakeReply behaviour applies to it.
  if (!Send(fd, greeting_)) return;
  std::string pending;
  char buffer[4096];
  while (TimeLeft()) {
    const size_t lf = pending.find('\n');
    // Lines already buffered are answered before anything more is read, which keeps pipelined
    // commands in order.
    if (lf != std::string::npos) {
      std::string line = pending.substr(0, lf);
      pending.erase(0, lf + 1);
      // A trailing CR is dropped, so CRLF and bare-LF clients log the same command.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(line);
      }
      if (!Send(fd, ReplyFor(line))) return;
      continue;
    }
    // Everything asked has been answered: until the next command, the client's clock may take
    // this server's silence for what it is.
    PeerAwaitsCommand(fd);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    PeerBusy(fd);
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    // A read that arrives with nothing left pending counts as one round trip. For example, "USER
    // u\r\nPASS p\r\n" in one read counts 1.
    if (pending.empty()) ++roundTrips_;
    pending.append(buffer, static_cast<size_t>(n));
    if (firstCommandOnly_)
      if (const size_t lf = pending.find('\n'); lf != std::string::npos) pending.resize(lf + 1);
  }
}

void ServeMailbox(FakePop3Server& server, const std::vector<std::pair<std::string, std::string>>& mails, bool uidl) {
  // STAT reports the real message count with a fixed octet total.
  server.On("STAT", FakeReply::Text("+OK " + std::to_string(mails.size()) + " 999\r\n"));
  std::string uidls = "+OK\r\n", list = "+OK\r\n";
  for (size_t i = 0; i < mails.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string& text = mails[i].second;
    uidls += n + " " + mails[i].first + "\r\n";
    // Sizes are those of the texts alone, without the "+OK" line or the ".\r\n" terminator.
    list += n + " " + std::to_string(text.size()) + "\r\n";
    server.On("LIST " + n, FakeReply::Text("+OK " + n + " " + std::to_string(text.size()) + "\r\n"));
    if (uidl) server.On("UIDL " + n, FakeReply::Text("+OK " + n + " " + mails[i].first + "\r\n"));
    // The text is sent unchanged, followed by ".\r\n", with no dot-stuffing.
    server.On("RETR " + n, FakeReply::Text("+OK\r\n" + text + ".\r\n"));
  }
  if (uidl) server.On("UIDL", FakeReply::Text(uidls + ".\r\n"));
  server.On("LIST", FakeReply::Text(list + ".\r\n"));
}

}  // namespace tarn::test
