// Times the opening of the management screen on a new-mail log of 100,000 records shown whole
// (display limit "無制限"), and measures the memory it takes, on the offscreen platform and on a
// real X server (an Xvfb of its own on a free display). The screen asks the X server whether Ctrl
// is held while it reads the log; the X11 time should stay within twice the offscreen time, and
// the memory the opening adds within four times the log's size.
//
//   build/bench/bench_logopen            both platforms, one child process each
//   build/bench/bench_logopen --records N
#include <QApplication>
#include <QTreeWidget>
#include <QWindow>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "bench/manager_fixture.h"
#include "manager/trnviewer.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"
#include "tray/qtext.h"

namespace {

// A value of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// Starts the peak (VmHWM) again from the current resident size.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The child: opens the screen on the program folder and prints "rows ms heldKiB peakKiB".
int OpenScreen(const char* platform, const std::string& programDir, const std::string& runtimeDir) {
  qputenv("QT_QPA_PLATFORM", platform);
  int argc = 1;
  char name[] = "bench_logopen";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  SetupJapaneseDesktop(app);
  tarn::presence::SetRuntimeDirForTests(runtimeDir);
  TAppPaths paths;
  paths.SetProgramDir(programDir);
  Ttrnmain form(paths);
  form.StoredVersion = "2.31";
  QApplication::processEvents();

  const long before = StatusKiB("VmRSS");
  ResetPeak();
  int rows = 0;
  const double ms = Milliseconds([&] {
    auto* screen = new Ttrnviewer(form);
    screen->show();
    // Until the window is on the screen and drawn with its rows.
    for (int i = 0; i < 1000 && !(screen->windowHandle() && screen->windowHandle()->isExposed()); ++i)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
    screen->repaint();
    rows = screen->ListView1->topLevelItemCount();
  });
  const long held = StatusKiB("VmRSS") - before;
  const long peak = StatusKiB("VmHWM") - before;
  std::printf("%d %.1f %ld %ld\n", rows, ms, held, peak);
  std::fflush(stdout);
  // The screen is left to the end of the process: its teardown is no part of the opening.
  std::_Exit(0);
}

// Runs this program as a child with the arguments and the extra environment; its output.
std::optional<std::string> RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

struct TOpening {
  int Rows = 0;
  double Ms = 0;
  long HeldKiB = 0, PeakKiB = 0;
};

std::optional<TOpening> Open(const char* platform, const std::string& programDir, const std::string& runtimeDir,
                             const std::vector<std::string>& env) {
  std::vector<std::string> childEnv = env;
  childEnv.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
  const std::optional<std::string> out = RunChild({"--child", platform, programDir, runtimeDir}, childEnv);
  TOpening o;
  if (!out || std::sscanf(out->c_str(), "%d %lf %ld %ld", &o.Rows, &o.Ms, &o.HeldKiB, &o.PeakKiB) != 4) return std::nullopt;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") return OpenScreen(argv[2], argv[3], argv[4]);
  int records = 100000;
  if (argc == 3 && std::string(argv[1]) == "--records") records = std::atoi(argv[2]);

  tarn::test::TempDir dir, runtime;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  for (const char* folder : {"LIST", "LOG", "HOST"}) tarn::CreateDir(paths.At(folder));
  // The new-mail log chosen, without a display limit.
  tarn::WriteFileAtomic(paths.At("tarnwk.ini"), "[OPTION]\r\nLOG0=0\r\nLOG2=1\r\nLBOX=7\r\n");
  tarn::WriteFileAtomic(paths.Log02(), GeneralLog(records));
  const double fileMiB = static_cast<double>(tarn::FileSize(paths.Log02())) / (1024 * 1024);
  std::printf("LOG02 of %d records, %.1f MiB, shown whole\n", records, fileMiB);

  const auto report = [&](const char* label, const TOpening& o) {
    std::printf("%-10s %6d rows in %8.1f ms, memory added %6.1f MiB held, %6.1f MiB at the peak (%.2f x the log)\n", label,
                o.Rows, o.Ms, o.HeldKiB / 1024.0, o.PeakKiB / 1024.0, o.PeakKiB / 1024.0 / fileMiB);
  };
  const std::optional<TOpening> offscreen = Open("offscreen", dir.Path(), runtime.Path(), {});
  if (!offscreen) {
    std::printf("offscreen: the screen did not open\n");
    return 1;
  }
  report("offscreen", *offscreen);

  tarn::test::Xvfb x("1600x1000x24");
  if (x.Name().empty()) {
    std::printf("X11: no X server (Xvfb, Debian package xvfb) could start\n");
    return 0;
  }
  const std::optional<TOpening> x11 = Open("xcb", dir.Path(), runtime.Path(), {"DISPLAY=" + x.Name()});
  if (!x11) {
    std::printf("X11: the screen did not open on %s\n", x.Name().c_str());
    return 1;
  }
  report("X11", *x11);
  std::printf("X11 / offscreen time: %.2f (at most 2); peak memory / log size: %.2f offscreen, %.2f X11 (under 4)\n",
              x11->Ms / offscreen->Ms, offscreen->PeakKiB / 1024.0 / fileMiB, x11->PeakKiB / 1024.0 / fileMiB);
  return 0;
}
