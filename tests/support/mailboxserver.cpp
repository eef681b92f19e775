/*
 * Runs a POP3 server on its own thread. Run accepts one loopback connection at a time, Serve
 * splits the client's bytes into lines, and Answer turns each line into a reply. It answers
 * against a per-session copy of the mailbox plus a vector of deletion marks. The shared mails_ is
 * guarded by mutex_ and changes only through Add, Remove and an answered QUIT, which deletes the
 * marked mails by serial. Atomic flags let the test thread stop, park and watch the serving thread
 * without taking the lock.
 */
#include "tests/support/mailboxserver.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "tests/support/loopback.h"

namespace tarn::test {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The mail's lines, dot-stuffed, up to `bodyLines` lines after the header (-1: all), and the end.
std::string MultiLine(const std::string& bytes, long bodyLines) {
  // Begins with the status line, so the result is the whole reply to RETR or TOP.
  std::string out = "+OK\r\n";
  bool inBody = false;
  long body = 0;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    const std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // A last line without CRLF is still taken, and at moves to the end.
    at = end == std::string::npos ? bytes.size() : end + 2;
    // Only lines after the blank line ending the header are counted: with bodyLines 2, body lines
    // one and two pass and the third breaks out.
    if (inBody && bodyLines >= 0 && body++ >= bodyLines) break;
    // Dot-stuffing: a line starting with '.' gets one more, so the client does not mistake it for
    // the terminator.
    out += (line.starts_with(".") ? "." : "") + line + "\r\n";
    if (line.empty()) inBody = true;
  }
  return out + ".\r\n";
}

bool SendAll(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    // MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE; a short send resumes where it
    // stopped, and an error or zero gives false.
    const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

MailboxServer::~MailboxServer() {
  stop_ = true;
  pause_ = false;
  // Joined before listener_ is closed, since Run polls it.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

bool MailboxServer::Start() {
  listener_ = ListenLoopback(&port_);
  if (listener_ < 0) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void MailboxServer::Add(const std::string& uidl, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Serials start at 1 and only grow, so a mail removed and added again under the same UIDL is a
  // different mail to QUIT's deletion.
  mails_.push_back({++serial_, uidl, bytes});
}

bool MailboxServer::Remove(const std::string& uidl) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the first mail with this UIDL goes; a session already open keeps its own copy.
  const auto it = std::find_if(mails_.begin(), mails_.end(), [&](const TMail& m) { return m.uidl == uidl; });
  if (it == mails_.end()) return false;
  mails_.erase(it);
  return true;
}

std::vector<std::string> MailboxServer::Uidls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const TMail& m : mails_) out.push_back(m.uidl);
  return out;
}

bool MailboxServer::WaitIdle(int ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int quiet = 0;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{listener_, POLLIN, 0};
    // A connection waiting in the listener's backlog counts as busy, so a client that has
    // connected but is not yet accepted is not missed.
    const bool waiting = ::poll(&p, 1, 0) > 0;
    // Three quiet samples in a row, about 2 ms apart, are needed, so the short gap between two
    // connections does not end the wait.
    quiet = serving_ || waiting ? 0 : quiet + 1;
    if (quiet >= 3) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void MailboxServer::Pause() {
  // Returns once Run has seen pause_ and set parked_, or the server stops; Run checks pause_ only
  // between connections, so an open session is finished first.
  pause_ = true;
  while (!parked_ && !stop_) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void MailboxServer::Resume() { pause_ = false; }

void MailboxServer::Run() {
  while (!stop_) {
    if (pause_) {
      parked_ = true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    parked_ = false;
    pollfd p{listener_, POLLIN, 0};
    // The 5 ms poll keeps stop_ and pause_ checked often while no client connects.
    if (::poll(&p, 1, 5) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serving_ = true;
    Serve(fd);
    ::close(fd);
    serving_ = false;
  }
  parked_ = true;
}

void MailboxServer::Serve(int fd) {
  std::vector<TMail> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The session works on a copy taken under the lock, so Add and Remove during a session leave
    // its numbering alone.
    session = mails_;
  }
  // Message 1 is then the mail added last.
  if (newestFirst_) std::reverse(session.begin(), session.end());
  std::vector<bool> marked(session.size(), false);
  if (!SendAll(fd, "+OK mailbox ready\r\n")) return;
  std::string pending;
  auto lastData = std::chrono::steady_clock::now();
  while (!stop_) {
    // Lines already buffered are answered before reading more, so commands pipelined in one packet
    // are each answered in order.
    const size_t lf = pending.find('\n');
    if (lf != std::string::npos) {
      std::string line = pending.substr(0, lf);
      pending.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      bool quit = false, drop = false;
      const std::string answer = Answer(line, session, marked, quit, drop);
      // A dropped QUIT closes the connection with no reply and no deletion.
      if (drop) return;
      if (!SendAll(fd, answer) || quit) return;
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) {
      // A client that says nothing for a minute is gone.
      if (std::chrono::steady_clock::now() - lastData > std::chrono::seconds(60)) return;
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // The client closed or failed: the session ends and its marks are never applied.
    if (n <= 0) return;
    lastData = std::chrono::steady_clock::now();
    pending.append(buffer, static_cast<size_t>(n));
  }
}

std::string MailboxServer::Answer(const std::string& line, std::vector<TMail>& session, std::vector<bool>& marked,
                                  bool& quit, bool& drop) {
  const std::string upper = Upper(line);
  // The whole line is upper-cased, arguments included; UIDLs in replies come from the session, not
  // from the line.
  const std::string word = upper.substr(0, upper.find(' '));
  const std::string rest = upper.find(' ') == std::string::npos ? "" : upper.substr(upper.find(' ') + 1);
  // Message n of the session, not marked; 0 when there is none.
  long arg = 0, second = -1;
  {
    char* end = nullptr;
    // strtol gives 0 for a missing or non-numeric argument, which valid rejects; "TOP 2 5" gives
    // arg 2 and second 5, and without a second number second stays -1.
    arg = std::strtol(rest.c_str(), &end, 10);
    if (end && *end == ' ') second = std::strtol(end + 1, nullptr, 10);
  }
  const bool hasArg = !rest.empty();
  // A message marked by DELE is hidden from LIST, UIDL, TOP, RETR and a second DELE until RSET.
  const auto valid = [&](long n) { return n >= 1 && n <= static_cast<long>(session.size()) && !marked[n - 1]; };
  const auto size = [&](long n) { return std::to_string(session[n - 1].bytes.size()); };
  // Any user and password are accepted.
  if (word == "USER" || word == "PASS" || word == "NOOP") return "+OK\r\n";
  if (word == "CAPA") {
    return std::string("+OK\r\nTOP\r\nUSER\r\n") + (refuseUidl_ ? "" : "UIDL\r\n") + (pipelining_ ? "PIPELINING\r\n" : "") +
           ".\r\n";
  }
  if (word == "STAT") {
    size_t count = 0, octets = 0;
    for (size_t i = 0; i < session.size(); ++i)
      if (!marked[i]) ++count, octets += session[i].bytes.size();
    return "+OK " + std::to_string(count) + " " + std::to_string(octets) + "\r\n";
  }
  // With refuseUidl_ set, UIDL falls through to the unknown-command error.
  if (word == "LIST" || (word == "UIDL" && !refuseUidl_)) {
    const auto item = [&](long n) { return std::to_string(n) + " " + (word == "LIST" ? size(n) : session[n - 1].uidl); };
    if (hasArg) return valid(arg) ? "+OK " + item(arg) + "\r\n" : "-ERR no such message\r\n";
    std::string out = "+OK\r\n";
    for (long n = 1; n <= static_cast<long>(session.size()); ++n)
      if (valid(n)) out += item(n) + "\r\n";
    return out + ".\r\n";
  }
  if (word == "TOP" || word == "RETR") {
    if (!valid(arg) || (word == "TOP" && second < 0)) return "-ERR no such message\r\n";
    return MultiLine(session[arg - 1].bytes, word == "TOP" ? second : -1);
  }
  if (word == "DELE") {
    if (!valid(arg)) return "-ERR no such message\r\n";
    marked[arg - 1] = true;
    return "+OK marked\r\n";
  }
  if (word == "RSET") {
    std::fill(marked.begin(), marked.end(), false);
    return "+OK\r\n";
  }
  if (word == "QUIT") {
    quit = true;
    // quit is set before the drop check so Serve ends the session either way.
    if (dropsLeft_ > 0) {
      --dropsLeft_;
      ++dropped_;
      drop = true;
      return {};
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Marks are matched by serial, not position, because Add or Remove may have changed mails_
    // since the session's copy was taken.
    for (size_t i = 0; i < session.size(); ++i) {
      if (!marked[i]) continue;
      const uint64_t serial = session[i].serial;
      mails_.erase(std::remove_if(mails_.begin(), mails_.end(), [&](const TMail& m) { return m.serial == serial; }),
                   mails_.end());
    }
    return "+OK bye\r\n";
  }
  return "-ERR unknown command\r\n";
}

}  // namespace tarn::test
