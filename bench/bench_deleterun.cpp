// The manual deletion of ticked mails over a link with a round-trip time (default 30 ms): N mails on
// the Dovecot fixture, every other one ticked, deleted once with PIPELINING offered and once with it
// hidden from the CAPA answer. A delay proxy of this program's own on 127.0.0.1 holds every piece of
// data for half the round-trip time in each direction and counts the round trips (the connection,
// and each time the client sends after the server has answered). The program's own pauses (the
// half second after an account) are skipped, so the time is the dialogue's. Afterwards each mailbox
// must hold exactly the mails not ticked.
//
//   build/bench/bench_deleterun [mails] [rtt-ms]      (default 200 mails, 30 ms)
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "app/trnmain.h"
#include "manager/core/deleterun.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"
#include "settings/settings.h"
#include "tests/support/dovecot.h"
#include "tests/support/loopback.h"
#include "tests/support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

// One connection at a time, to 127.0.0.1:target, each direction delayed by half the round trip.
class DelayProxy {
 public:
  DelayProxy(int target, int rttMs, bool hidePipelining)
      : target_(target), delay_(std::chrono::microseconds(rttMs * 500)), hide_(hidePipelining) {
    listener_ = tarn::test::BindLoopback(0);
    sockaddr_in address{};
    socklen_t len = sizeof address;
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &len);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~DelayProxy() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }
  int TakeRoundTrips() { return trips_.exchange(0); }

 private:
  struct Piece {
    Clock::time_point due;
    std::string data;
  };
  void Run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(target_));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) Serve(client, server);
      ::close(server);
      ::close(client);
    }
  }
  // Both directions in one loop: what arrives is queued with its due time and sent when it is due.
  void Serve(int client, int server) {
    ++trips_;  // the connection (and its greeting)
    bool answered = false;
    const int fds[2] = {client, server};
    std::deque<Piece> queue[2];  // [0] towards the server, [1] towards the client
    bool open[2] = {true, true};
    while (!stop_ && (open[0] || open[1] || !queue[0].empty() || !queue[1].empty())) {
      const Clock::time_point now = Clock::now();
      for (int d = 0; d < 2; ++d)
        while (!queue[d].empty() && queue[d].front().due <= now) {
          const std::string& data = queue[d].front().data;
          if (::send(fds[1 - d], data.data(), data.size(), MSG_NOSIGNAL) < 0) return;
          queue[d].pop_front();
        }
      for (int d = 0; d < 2; ++d)
        if (!open[d] && queue[d].empty()) ::shutdown(fds[1 - d], SHUT_WR);
      int wait = 20;
      for (int d = 0; d < 2; ++d)
        if (!queue[d].empty())
          wait = std::min<int>(wait, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          queue[d].front().due - now).count()) + 1);
      pollfd p[2] = {{client, static_cast<short>(open[0] ? POLLIN : 0), 0},
                     {server, static_cast<short>(open[1] ? POLLIN : 0), 0}};
      if (::poll(p, 2, std::max(wait, 0)) <= 0) continue;
      for (int d = 0; d < 2; ++d) {
        if (!(p[d].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[65536];
        const ssize_t n = ::recv(fds[d], buffer, sizeof buffer, 0);
        if (n <= 0) {
          open[d] = false;
          continue;
        }
        std::string data(buffer, static_cast<size_t>(n));
        if (d == 0 && answered) {
          ++trips_;
          answered = false;
        }
        if (d == 1) {
          answered = true;
          if (hide_)
            for (size_t at; (at = data.find("\r\nPIPELINING\r\n")) != std::string::npos;) data.erase(at, 12);
        }
        queue[d].push_back({Clock::now() + delay_, std::move(data)});
      }
    }
  }

  int target_;
  std::chrono::microseconds delay_;
  bool hide_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> trips_{0};
  std::thread thread_;
};

std::string MailDate(int n) {
  char date[64];
  std::snprintf(date, sizeof date, "Mon, 5 Jan 2004 %02d:%02d:%02d +0900", 8 + n / 3600, n / 60 % 60, n % 60);
  return date;
}

std::string RowDate(int n) {
  char date[32];
  std::snprintf(date, sizeof date, "2004/01/05 %02d:%02d:%02d", 8 + n / 3600, n / 60 % 60, n % 60);
  return date;
}

struct TPass {
  bool ok = false;
  double seconds = 0;
  int trips = 0;
};

// Deletes every other mail of `user` through the proxy; the rows are the mails' UIDLs, dates and sizes.
TPass DeletePass(tarn::test::DovecotServer& dovecot, const std::string& user, const std::vector<std::string>& uidls,
                 int rttMs, bool hide) {
  tarn::test::TempDir program;
  TAppPaths paths;
  paths.SetProgramDir(program.Path());
  for (const char* dir : {"HOST", "LOG", "TEMP"}) tarn::ForceDirectories(paths.At(dir));
  ResetSettings();
  ResetPop3Engine();
  const int mails = static_cast<int>(uidls.size());

  // The listed sizes, straight from the server.
  std::vector<std::string> sizes(static_cast<size_t>(mails) + 1);
  {
    const int socket = Pop3Connect("127.0.0.1", dovecot.Port());
    std::string listing;
    if (socket < 0 || Pop3Login(socket, user, "bench-password", 0) != mails ||
        Pop3ListAll(socket, listing, static_cast<size_t>(mails) * 256) < 0)
      return {};
    Pop3Quit(socket);
    for (const std::string& line : tarn::SplitLines(listing)) {
      const size_t blank = line.find(' ');
      const int n = std::atoi(line.substr(0, blank).c_str());
      if (n >= 1 && n <= mails) sizes[static_cast<size_t>(n)] = line.substr(blank + 1);
    }
  }

  DelayProxy proxy(dovecot.Port(), rttMs, hide);
  TAccountSettings& a = Settings().Host[0];
  a.POP3HostName = "127.0.0.1";
  a.PORT_NO = proxy.Port();
  a.POP3UserName = user;
  a.POP3Password = "bench-password";
  Settings().Debug.RETRY_CNT = 3;
  Settings().Debug.TIME_OUT = 60;
  Settings().Debug.LOG_HED = 1;
  Ttrnmain form(paths);
  TManualDeleteView view;
  TManualDeletion run(form, view);
  run.TabShown[0] = true;
  int ticked = 0;
  for (int n = 1; n <= mails; ++n) {
    TDeleteRow row;
    row.Number = n;
    row.Date = RowDate(n);
    row.Id = uidls[static_cast<size_t>(n - 1)];
    row.Size = sizes[static_cast<size_t>(n)];
    row.Subject = "mail " + std::to_string(n);
    row.Checked = n % 2 == 0;
    ticked += row.Checked ? 1 : 0;
    run.Tabs[0].push_back(row);
  }

  proxy.TakeRoundTrips();
  const auto start = Clock::now();
  run.Delete1Click();
  TPass pass;
  pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  pass.trips = proxy.TakeRoundTrips();
  const size_t left = dovecot.MailCount(user);
  const std::string summary =
      "1. 127.0.0.1 から " + std::to_string(ticked) + " / " + std::to_string(ticked) + " 件のメールを削除しました。\n";
  pass.ok = left == static_cast<size_t>(mails - ticked) && run.Summary == summary;
  if (!pass.ok) std::printf("  UNEXPECTED: %zu left on the server, summary \"%s\"\n", left, run.Summary.c_str());
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  const int mails = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
  const int rttMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 30;
  if (!tarn::test::DovecotServer::Available()) {
    std::printf("bench_deleterun: skipped, Dovecot is not installed (%s)\n", tarn::test::DovecotServer::kBinary);
    return 0;
  }
  tarn::test::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);

  tarn::test::DovecotServer dovecot;
  std::vector<std::string> uidls[2];
  const char* users[2] = {"pipelined", "serial"};
  for (int u = 0; u < 2; ++u) {
    dovecot.AddUser(users[u], "bench-password");
    for (int n = 1; n <= mails; ++n)
      uidls[u].push_back(dovecot.AddMail(users[u], "Date: " + MailDate(n) + "\r\nFrom: sender" + std::to_string(n) +
                                                       "@example.jp\r\nTo: me@example.jp\r\nSubject: mail " +
                                                       std::to_string(n) + "\r\n\r\nHello.\r\n"));
  }
  if (!dovecot.Start()) {
    std::fprintf(stderr, "bench_deleterun: Dovecot did not start: %s\n", dovecot.Error().c_str());
    return 1;
  }
  tarn::ClockHooks hooks;
  hooks.sleepMs = [](uint32_t) {};
  tarn::SetClockHooks(hooks);
  std::printf("bench_deleterun: %d mails, %d ticked, round trip %d ms\n", mails, mails / 2, rttMs);
  bool ok = true;
  for (int u = 0; u < 2; ++u) {
    const TPass pass = DeletePass(dovecot, users[u], uidls[u], rttMs, u == 1);
    ok = ok && pass.ok;
    std::printf("  PIPELINING %-8s %6.2f s  %4d round trips\n", u == 0 ? "offered" : "hidden", pass.seconds, pass.trips);
  }
  tarn::ResetClockHooks();
  return ok ? 0 : 1;
}
