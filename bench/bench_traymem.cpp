// The resident program's memory while a notification area shows its icon: the built tarnwk,
// installed into a temporary program folder, runs on a desktop of its own (Xvfb, openbox, trayer;
// tests/x11desktop_fixture.h) against a private Dovecot on 127.0.0.1 that holds one mail. It checks
// every minute: the first check announces the mail (the icon blinks from then on, unacknowledged),
// the later ones find nothing new. Its resident set size is read every 5 seconds; the slope from the
// end of the first check on is fitted by least squares and must stay under 0.2 KB/s.
//
//   build/bench/bench_traymem [minutes [tarnwk]]    (default 10 minutes, the tarnwk of this build)
//
// Exit status 0 when the icon was docked, the checks ran and the slope is flat. While it runs, a heap
// profiler can be attached to the printed pid (heaptrack -p PID).
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileio.h"
#include "platform/presence.h"
#include "settings/password.h"
#include "tests/support/dovecot.h"
#include "tests/support/tempdir.h"
#include "tests/support/testmail.h"
#include "tests/x11desktop_fixture.h"

namespace {

using desktoptest::TX11Desktop;
using tarn::test::DovecotServer;
using tarn::test::TempDir;
using tarn::test::WriteFile;

constexpr double kFlatKBPerSecond = 0.2;
constexpr int kSampleSeconds = 5;

// VmRSS of the process in KB, or -1 when it has gone.
long RssKB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

bool Alive(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Whether the window's WM_CLASS class is trayer's (its panel says "trayer", its leader "Trayer").
bool TrayerWindow(Display* d, Window w) {
  XClassHint hint{};
  if (!XGetClassHint(d, w, &hint)) return false;
  const bool trayer = hint.res_class && strcasecmp(hint.res_class, "trayer") == 0;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return trayer;
}

// Whether a window of the process (_NET_WM_PID) sits inside trayer's window: the icon is docked.
bool IconDocked(Display* d, pid_t pid) {
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  auto ownedBy = [&](Window w) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool owned = XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                     Success && data && n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    return owned;
  };
  // Depth-first below each top-level window of trayer.
  auto search = [&](auto& self, Window w) -> bool {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) found = ownedBy(children[i]) || self(self, children[i]);
    if (children) XFree(children);
    return found;
  };
  Window root, parent, *tops = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &tops, &count)) return false;
  bool docked = false;
  for (unsigned i = 0; i < count && !docked; ++i) {
    // openbox frames its clients: trayer's panel is one level down.
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, tops[i], &r, &p, &kids, &n)) continue;
    for (unsigned k = 0; k < n && !docked; ++k)
      if (TrayerWindow(d, kids[k])) docked = search(search, kids[k]);
    if (kids) XFree(kids);
  }
  if (tops) XFree(tops);
  return docked;
}

pid_t StartProgram(const std::string& program, const std::vector<std::string>& environment, const std::string& errors) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) ::dup2(fd, 2);
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  ::execve(program.c_str(), argv, envp.data());
  ::_exit(127);
}

// Least-squares slope of (seconds, KB) in KB/s.
double Slope(const std::vector<std::pair<double, double>>& points) {
  double st = 0, sr = 0;
  for (const auto& [t, r] : points) st += t, sr += r;
  const double mt = st / points.size(), mr = sr / points.size();
  double num = 0, den = 0;
  for (const auto& [t, r] : points) num += (t - mt) * (r - mr), den += (t - mt) * (t - mt);
  return den > 0 ? num / den : 0;
}

// Dovecot's log lines of logins: one per session the program opened.
int Sessions(const DovecotServer& dovecot) {
  const std::string log = dovecot.Log();
  int n = 0;
  for (size_t at = 0; (at = log.find("pop3-login: Info: Login:", at)) != std::string::npos; ++at) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string built = argc > 2 ? argv[2] : TARNWK_PROGRAM;
  if (minutes < 1) {
    std::fprintf(stderr, "usage: bench_traymem [minutes [tarnwk]]\n");
    return 2;
  }
  if (!DovecotServer::Available()) {
    std::fprintf(stderr, "Dovecot is not installed (%s)\n", DovecotServer::kBinary);
    return 2;
  }
  TX11Desktop& desktop = TX11Desktop::Get();
  if (!desktop.Failure().empty()) {
    std::fprintf(stderr, "no desktop: %s\n", desktop.Failure().c_str());
    return 2;
  }

  DovecotServer dovecot;
  dovecot.AddUser("alice", "s3cret");
  dovecot.AddMail("alice", tarn::test::DatedMail("Friend <friend@example.jp>", "Lunch on Friday", 1));
  if (!dovecot.Start()) {
    std::fprintf(stderr, "Dovecot did not start: %s\n", dovecot.Error().c_str());
    return 2;
  }

  TempDir dir;
  const std::string program = dir.File("prog/tarnwk");
  tarn::ForceDirectories(dir.File("prog"));
  if (!tarn::CopyFileBytes(built, program, false)) {
    std::fprintf(stderr, "cannot install %s\n", built.c_str());
    return 2;
  }
  ::chmod(program.c_str(), 0755);
  // Settings as the dialogs leave them (no first-run windows); a check every minute, the first one
  // 5 seconds after the start; the sound off (no sound device here), the icon's blinking on.
  WriteFile(dir.File("prog/tarnwk.ini"),
            "[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nMailCheckCnt=1\r\nMailStartUp=5\r\nCHK_NEW_1=0\r\n"
            "[DEBUG]\r\nTIME_OUT=20\r\n[HOST_1]\r\nPOP3HostName=127.0.0.1\r\nPOP3UserName=alice\r\nPOP3Password=" +
                EncodeStoredPassword("s3cret") + "\r\nPORT_NO=" + std::to_string(dovecot.Port()) + "\r\n");
  const std::string xdg = dir.File("xdg");
  tarn::ForceDirectories(xdg);
  ::chmod(xdg.c_str(), 0700);
  tarn::presence::SetRuntimeDirForTests(xdg + "/tarnwk");
  const std::vector<std::string> environment = {
      "DISPLAY=" + std::string(std::getenv("DISPLAY")), "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + xdg,
      "HOME=" + dir.Path(), "PATH=/usr/bin:/bin", "TARNWK_TEST_DIALOG_LOG=" + dir.File("dialogs.log")};
  const pid_t pid = StartProgram(program, environment, dir.File("stderr.txt"));
  std::printf("tarnwk pid %d, program folder %s\n", static_cast<int>(pid), dir.File("prog").c_str());
  std::fflush(stdout);

  using Clock = std::chrono::steady_clock;
  auto waitFor = [&](auto ready, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
      if (Clock::now() > end || !Alive(pid)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
  };
  int status = 0;
  const bool docked = waitFor([&] { return IconDocked(desktop.D(), pid); }, 60);
  // The end of the first check: the seen-mail list is written.
  const bool checked = docked && waitFor([&] { return tarn::FileExists(dir.File("prog/HOST/HOST01.LOG")); }, 120);
  if (!docked || !checked) {
    std::fprintf(stderr, "%s\n", !docked ? "the icon was not docked in the notification area"
                                         : "the first check did not end within 2 minutes");
    status = 2;
  } else {
    const int firstSessions = Sessions(dovecot);
    const auto start = Clock::now();
    std::vector<std::pair<double, double>> samples;
    std::printf("%8s %10s %10s\n", "seconds", "RSS KB", "checks");
    for (int i = 0; i <= minutes * 60 / kSampleSeconds; ++i) {
      std::this_thread::sleep_until(start + std::chrono::seconds(i * kSampleSeconds));
      const long rss = RssKB(pid);
      if (rss < 0 || !Alive(pid)) break;
      const double t = std::chrono::duration<double>(Clock::now() - start).count();
      samples.emplace_back(t, static_cast<double>(rss));
      if (i % (60 / kSampleSeconds) == 0) {
        std::printf("%8.0f %10ld %10d\n", t, rss, Sessions(dovecot) - firstSessions + 1);
        std::fflush(stdout);
      }
    }
    const int checks = Sessions(dovecot) - firstSessions + 1;
    // A check a minute, give or take the last one.
    const bool ran = static_cast<int>(samples.size()) > minutes * 60 / kSampleSeconds && checks >= minutes - 1;
    const double slope = samples.size() > 1 ? Slope(samples) : 0;
    std::printf("RSS slope after the first check: %.3f KB/s over %.0f s, %d checks (limit %.1f KB/s): %s\n", slope,
                samples.empty() ? 0.0 : samples.back().first, checks, kFlatKBPerSecond,
                !ran ? "RUN INCOMPLETE" : slope < kFlatKBPerSecond ? "flat" : "GROWS");
    if (!ran || slope >= kFlatKBPerSecond) status = 1;
  }

  const std::string dialogs = tarn::test::ReadFile(dir.File("dialogs.log"));
  if (!dialogs.empty()) std::printf("boxes shown:\n%s", dialogs.c_str());
  // A close request ends it in order; what is left is killed.
  tarn::presence::PostMessageToWindow("Ttrnmain", "WM_CLOSE");
  for (int i = 0; i < 100 && Alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (Alive(pid)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  tarn::presence::SetRuntimeDirForTests("");
  return status;
}
