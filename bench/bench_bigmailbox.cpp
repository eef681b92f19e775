// The first check of a big mailbox: the peak memory of the whole program (Ttrnmain::RunMailCheck
// with one account, on a fresh program folder: no seen-mail list, so every mail on the server is
// new and is fetched, judged, logged and recorded) per mail count, in check mode 00 and 01.
//
// The mailbox is served by a scripted POP3 server of this program's own on 127.0.0.1 (a child
// process, so that its memory is not counted): CAPA with TOP, UIDL and PIPELINING, USER/PASS, STAT,
// UIDL and LIST with and without a number, TOP, RETR, DELE, NOOP, RSET, QUIT. Mails are made on the
// fly, 30% of them from the senders of the deny list (deleted as spam). Each check runs in a child
// process of its own, so each peak is that check's: the resident set before the check (the program
// with its settings read) and its high-water mark after it, and the difference per mail.
//
//   build/bench/bench_bigmailbox [--mode 0|1] [--pad bytes] [mails ...]
//
// Default: both modes, mails 16384 65536 131072. --pad pads every line of the UIDL listing with
// blanks to that many bytes (servers that do so exist; the identifier is taken without them).
// Exit status 0 when every check ended normally and left exactly the good mails on the server.
//
// For a heap profiler, the two sides run apart:
//   build/bench/bench_bigmailbox --serve <mails> [pad]   (prints "port <n>", serves until killed)
//   heaptrack build/bench/bench_bigmailbox --check <port> <mode>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "bench/check_fixture.h"
#include "check/checkrun.h"
#include "platform/fileio.h"
#include "pop3/pop3lib.h"
#include "settings/settings.h"
#include "tests/support/loopback.h"
#include "tests/support/tempdir.h"
#include "tests/support/testmail.h"

namespace {

using Clock = std::chrono::steady_clock;

bool IsSpam(int n) { return n % 10 < 3; }

std::string MakeMail(int n) {
  const std::string sender = IsSpam(n) ? "offer" + std::to_string(n % 7) + "@spam.example.com"
                                       : "sender" + std::to_string(n) + "@example.jp";
  char date[64];
  std::snprintf(date, sizeof date, "Mon, 5 Jan 2004 %02d:%02d:%02d +0900", n / 3600 % 24, n / 60 % 60, n % 60);
  return tarn::test::RelayedMail(n, sender, date, 3);
}

std::string MailUidl(int n) {
  char uidl[32];
  std::snprintf(uidl, sizeof uidl, "%08x%08x", 0x5f000000u + static_cast<unsigned>(n), 0xb1c0000u + n * 7u);
  return uidl;
}

// ---- The scripted server (one connection at a time, in its own process) ----

class TScriptedServer {
 public:
  TScriptedServer(int count, int pad) : count_(count), pad_(pad) {
    sizes_.resize(static_cast<size_t>(count) + 1);
    for (int n = 1; n <= count; ++n) sizes_[static_cast<size_t>(n)] = MakeMail(n).size();
  }

  // Serves until the parent ends the process; writes the number of mails deleted at each QUIT to
  // report (one line per session).
  [[noreturn]] void Run(int listener, int report) {
    for (;;) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      Serve(fd, report);
      ::close(fd);
    }
  }

 private:
  void Serve(int fd, int report) {
    deleted_.assign(static_cast<size_t>(count_) + 1, false);
    std::string in, out = "+OK scripted ready\r\n";
    bool quit = false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    for (;;) {
      pollfd p{fd, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
      if (::poll(&p, 1, 60000) <= 0) return;
      if (p.revents & POLLOUT) {
        const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN) return;
        if (n > 0) sent += static_cast<size_t>(n);
        if (sent == out.size()) {
          out.clear();
          sent = 0;
          if (quit) {
            char line[32];
            const int k = std::snprintf(line, sizeof line, "%d\n", Deleted());
            if (::write(report, line, static_cast<size_t>(k)) < 0) return;
            return;
          }
        }
      }
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN)) return;
        if (n > 0) in.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t end; !quit && (end = in.find("\r\n", start)) != std::string::npos; start = end + 2)
          quit = Answer(in.substr(start, end - start), out);
        in.erase(0, start);
      }
    }
  }

  int Deleted() const { return static_cast<int>(std::count(deleted_.begin(), deleted_.end(), true)); }

  // The answer to one command into out; true for QUIT.
  bool Answer(const std::string& line, std::string& out) {
    char word[16] = {};
    int a = 0, b = 0;
    const int fields = std::sscanf(line.c_str(), "%15s %d %d", word, &a, &b);
    const std::string w = word;
    auto valid = [&] { return fields >= 2 && a >= 1 && a <= count_ && !deleted_[static_cast<size_t>(a)]; };
    if (w == "QUIT") {
      out += "+OK bye\r\n";
      return true;
    }
    if (w == "CAPA") {
      out += "+OK\r\nTOP\r\nUIDL\r\nUSER\r\nPIPELINING\r\n.\r\n";
    } else if (w == "USER" || w == "PASS" || w == "NOOP" || w == "RSET") {
      out += "+OK\r\n";
    } else if (w == "STAT") {
      out += "+OK " + std::to_string(count_) + " 0\r\n";
    } else if (w == "UIDL" && fields == 1) {
      out += "+OK\r\n";
      for (int n = 1; n <= count_; ++n) {
        if (deleted_[static_cast<size_t>(n)]) continue;
        std::string l = std::to_string(n) + " " + MailUidl(n);
        if (static_cast<int>(l.size()) < pad_) l.append(static_cast<size_t>(pad_) - l.size(), ' ');
        out += l + "\r\n";
      }
      out += ".\r\n";
    } else if (w == "LIST" && fields == 1) {
      out += "+OK\r\n";
      for (int n = 1; n <= count_; ++n)
        if (!deleted_[static_cast<size_t>(n)])
          out += std::to_string(n) + " " + std::to_string(sizes_[static_cast<size_t>(n)]) + "\r\n";
      out += ".\r\n";
    } else if (!valid()) {
      out += "-ERR no such message\r\n";
    } else if (w == "UIDL") {
      out += "+OK " + std::to_string(a) + " " + MailUidl(a) + "\r\n";
    } else if (w == "LIST") {
      out += "+OK " + std::to_string(a) + " " + std::to_string(sizes_[static_cast<size_t>(a)]) + "\r\n";
    } else if (w == "DELE") {
      deleted_[static_cast<size_t>(a)] = true;
      out += "+OK deleted\r\n";
    } else if (w == "TOP" || w == "RETR") {
      const std::string mail = MakeMail(a);
      size_t end = mail.size();
      if (w == "TOP" && fields == 3) {
        end = mail.find("\r\n\r\n") + 4;
        for (int k = 0; k < b && end < mail.size(); ++k) end = mail.find("\r\n", end) + 2;
      }
      out += "+OK\r\n";
      out.append(mail, 0, end);
      out += ".\r\n";
    } else {
      out += "-ERR unknown command\r\n";
    }
    return false;
  }

  const int count_;
  const int pad_;
  std::vector<size_t> sizes_;
  std::vector<bool> deleted_;
};

// ---- One check, in its own process ----

// The headless view records every call for the tests; the program's windows keep nothing of the
// tray's frames and the clock's ticks, and neither does this view.
class TQuietView : public THeadlessMainView {
 public:
  bool NotifyTrayIcon(TTrayIconMessage, const TTrayIconData&) override { return true; }
  void RenderBar(const TBarRender&) override {}
  void TickClock() override {}
};

long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

struct TCheckFigures {
  int result = 0;
  int accountResult = 0;
  long baseKiB = 0;   // resident before the check
  long peakKiB = 0;   // high-water mark after it
  double seconds = 0;
};

TCheckFigures RunCheck(int port, int mode) {
  tarn::test::TempDir program;
  TAppPaths paths;
  paths.SetProgramDir(program.Path());
  WriteCheckProgramFolder(paths, "bench", port, "", mode == 1 ? "COUNT_RND=1\r\n" : "");
  ResetSettings();
  ResetCheckRunState();
  TCheckFigures f;
  {
    TQuietView view;
    Ttrnmain form(paths, &view);
    TPOP3LIB pop3lib(paths);
    form.POP3LIB = &pop3lib;
    form.ReadSettings();
    f.baseKiB = StatusKiB("VmRSS:");
    const auto start = Clock::now();
    f.result = form.RunMailCheck(10);
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.accountResult = CheckRunState().AccountResult[0];
    f.peakKiB = StatusKiB("VmHWM:");
    form.POP3LIB = nullptr;
  }
  return f;
}

bool Measure(int count, int mode, int pad) {
  const int listener = tarn::test::BindLoopback(0);
  if (listener < 0 || ::listen(listener, 4) != 0) {
    std::fprintf(stderr, "bench_bigmailbox: no loopback socket\n");
    return false;
  }
  sockaddr_in address{};
  socklen_t len = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len);
  const int port = ntohs(address.sin_port);
  int report[2], figures[2];
  if (::pipe(report) != 0 || ::pipe(figures) != 0) return false;
  std::fflush(stdout);

  const pid_t server = ::fork();
  if (server == 0) {
    ::close(report[0]);
    TScriptedServer(count, pad).Run(listener, report[1]);
  }
  ::close(report[1]);
  ::close(listener);

  const pid_t check = ::fork();
  if (check == 0) {
    const TCheckFigures f = RunCheck(port, mode);
    const ssize_t written = ::write(figures[1], &f, sizeof f);
    ::_exit(written == sizeof f ? 0 : 1);
  }
  ::close(figures[1]);
  TCheckFigures f;
  const bool got = ::read(figures[0], &f, sizeof f) == sizeof f;
  int status = 0;
  ::waitpid(check, &status, 0);
  ::close(figures[0]);

  // Every session ended with QUIT writes its deletions; the check is over, so they are all there.
  int deleted = 0;
  ::fcntl(report[0], F_SETFL, O_NONBLOCK);
  char buffer[256];
  std::string text;
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  for (size_t p = 0; p < text.size();) {
    deleted += std::atoi(text.c_str() + p);
    p = text.find('\n', p);
    if (p == std::string::npos) break;
    ++p;
  }
  ::close(report[0]);
  ::kill(server, SIGKILL);
  ::waitpid(server, nullptr, 0);

  int spam = 0;
  for (int n = 1; n <= count; ++n) spam += IsSpam(n) ? 1 : 0;
  const bool ok = got && WIFEXITED(status) && f.result == 1 && f.accountResult == 1 && deleted == spam;
  const long grown = f.peakKiB - f.baseKiB;
  std::printf("  mode %02d %7d mails: peak %7.1f MiB (before the check %5.1f MiB), %6.0f bytes a mail, %7.1f s%s\n",
              mode, count, f.peakKiB / 1024.0, f.baseKiB / 1024.0, grown * 1024.0 / count, f.seconds,
              ok ? "" : "  UNEXPECTED");
  if (!ok)
    std::printf("    result %d, account result %d, %d of %d spam deleted, child status %d\n", f.result,
                f.accountResult, deleted, spam, status);
  std::fflush(stdout);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--serve") {
    const int listener = tarn::test::BindLoopback(0);
    if (listener < 0 || ::listen(listener, 4) != 0) return 1;
    sockaddr_in address{};
    socklen_t len = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len);
    TScriptedServer server(std::atoi(argv[2]), argc >= 4 ? std::atoi(argv[3]) : 0);
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    server.Run(listener, STDERR_FILENO);
  }
  if (argc == 4 && std::string(argv[1]) == "--check") {
    tarn::test::TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const TCheckFigures f = RunCheck(std::atoi(argv[2]), std::atoi(argv[3]));
    std::printf("result %d, peak %.1f MiB, %.1f s\n", f.result, f.peakKiB / 1024.0, f.seconds);
    return f.result == 1 ? 0 : 1;
  }
  std::vector<int> counts, modes = {0, 1};
  int pad = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--mode" && i + 1 < argc) modes = {std::atoi(argv[++i])};
    else if (a == "--pad" && i + 1 < argc) pad = std::atoi(argv[++i]);
    else counts.push_back(std::max(1, std::atoi(argv[i])));
  }
  if (counts.empty()) counts = {16384, 65536, 131072};
  tarn::test::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  std::printf("bench_bigmailbox: first check of a mailbox (30%% spam by the sender list), peak resident memory%s\n",
              pad > 0 ? (", UIDL listing lines padded to " + std::to_string(pad) + " bytes").c_str() : "");
  bool ok = true;
  for (int mode : modes)
    for (int count : counts) ok = Measure(count, mode, pad) && ok;
  return ok ? 0 : 1;
}
