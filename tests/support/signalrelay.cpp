/*
 * Relays one loopback POP3 connection at a time between the program and a server on a background
 * thread. It records everything the program sends, and once the watched command has been sent, it
 * signals the target when the server's next data arrives and before that data is forwarded. Run
 * accepts connections and Relay copies bytes both ways. all_, sentAtSignal_, signalledAt_ and
 * workAtSignal_ are written there under mutex_ and read by the accessors. WorkDoneBy reads the
 * process's CPU time and I/O counters from /proc.
 */
#include "tests/support/signalrelay.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "tests/support/loopback.h"

namespace tarn::test {

namespace {

// Reads the whole file; a file that cannot be opened gives an empty string.
std::string ProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Example: "rchar: 4096\n" with key "rchar: " gives 4096. A missing key gives -1.
long long Counter(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size());
}

}  // namespace

TWorkDone WorkDoneBy(pid_t pid) {
  TWorkDone work;
  // The fields after the command name's closing parenthesis (the name may hold blanks): the state
  // is field 3 of the line, utime field 14 and stime field 15.
  const std::string stat = ProcFile(pid, "stat");
  // rfind finds the last ')', so a command name holding ')' or blanks does not shift the fields.
  if (const size_t close = stat.rfind(')'); close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> field{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    // The state is index 0 here, so utime (field 14) is index 11 and stime (field 15) is index 12.
    if (field.size() > 12) {
      const long ticks = ::sysconf(_SC_CLK_TCK);
      // Example: 30 + 20 ticks at 100 ticks per second give 500 ms. A failing sysconf falls back
      // to 100.
      work.CpuMs = (std::atoll(field[11].c_str()) + std::atoll(field[12].c_str())) * 1000 / (ticks > 0 ? ticks : 100);
    }
  }
  const std::string io = ProcFile(pid, "io");
  work.ReadBytes = Counter(io, "rchar: ");
  work.WrittenBytes = Counter(io, "wchar: ");
  return work;
}

SignalRelay::SignalRelay(int serverPort, int signal, std::string command)
    : serverPort_(serverPort), signal_(signal), command_(std::move(command)) {
  listener_ = ListenLoopback(&port_);
  thread_ = std::thread([this] { Run(); });
}

// stop_ is checked after each poll, and each poll times out after 100 ms, so join waits for at
// most about that plus the pass in progress.
SignalRelay::~SignalRelay() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::chrono::steady_clock::time_point SignalRelay::SignalledAt() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signalledAt_;
}

TWorkDone SignalRelay::WorkAtSignal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return workAtSignal_;
}

size_t SignalRelay::Sent(const std::string& line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t count = 0;
  // Only matches at the start of all_ or right after a '\n' count, so "XDELE 1\r\n" is not taken
  // for "DELE 1\r\n". Matches are counted without overlap.
  for (size_t at = 0; (at = all_.find(line, at)) != std::string::npos; at += line.size())
    count += at == 0 || all_[at - 1] == '\n' ? 1 : 0;
  return count;
}

std::string SignalRelay::SentAfterSignal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signalled_ ? all_.substr(sentAtSignal_) : std::string();
}

void SignalRelay::Run() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The timeout lets the loop see stop_ even when no connection comes.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int client = ::accept(listener_, nullptr, nullptr);
    const int server = ConnectLoopback(serverPort_);
    if (client >= 0 && server >= 0) Relay(client, server);
    ::close(client);
    ::close(server);
  }
}

// sent is this session's own text, so arming starts over with each connection. all_ keeps every
// session.
void SignalRelay::Relay(int client, int server) {
  std::string sent;
  bool armed = false;
  char buffer[65536];
  while (!stop_) {
    pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(p, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
      // End of file or an error on either end ends the session; Run then closes both sockets.
      if (n <= 0) return;
      if (i == 0) {
        sent.append(buffer, static_cast<size_t>(n));
        // The whole session text is searched each time, so a command split across two reads is
        // still found.
        armed = armed || sent.find(command_) != std::string::npos;
        std::lock_guard<std::mutex> lock(mutex_);
        all_.append(buffer, static_cast<size_t>(n));
      } else if (armed && signal_ != 0 && !signalled_) {
        {
          // The time, the offset into all_ and the counters are taken under one lock, so the
          // readers see them together.
          std::lock_guard<std::mutex> lock(mutex_);
          signalledAt_ = std::chrono::steady_clock::now();
          sentAtSignal_ = all_.size();
          // Read before the signal: what the program does in between counts as done after it.
          workAtSignal_ = WorkDoneBy(target_);
        }
        ::kill(target_, signal_);
        // signalled_ is never reset, so only one signal goes out over all sessions. It is set
        // after the kill.
        signalled_ = true;
      }
      ::send(p[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
    }
  }
}

}  // namespace tarn::test
