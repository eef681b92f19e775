#include "tray/core/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "platform/fileio.h"

namespace tarn {

namespace {

ProcessStarter g_starter;

bool IsExecutableFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file to execute: the name itself when it holds a "/", else the first executable file of
// that name in PATH. Done before fork: the child may only make async-signal-safe calls.
std::string ResolveProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return program;
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = path.find(':');
    // An empty entry of PATH is the current folder.
    const std::string_view dir = path.substr(0, colon);
    const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return {};
    path.remove_prefix(colon + 1);
  }
}

// What the two forked processes report to the parent through the pipe: the grandchild's id (from
// the child) and a failed chdir or exec (from the grandchild). Each report is one write of less
// than PIPE_BUF bytes, so reports of the two never mix.
struct TStartReport {
  int Kind;  // kReportPid or kReportErrno
  int Value;
};
constexpr int kReportPid = 1;
constexpr int kReportErrno = 2;

// The argv of execv: the program's name as given, then its arguments.
std::vector<char*> ArgumentVector(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// In a forked child before exec: the started program gets default SIGPIPE and SIGCHLD handling and
// no blocked signals, whatever ours were.
void ResetSignalsForExec() {
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  ::sigaction(SIGCHLD, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool RealStartDetached(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                       int& pid) {
  pid = 0;
  const std::string file = ResolveProgram(program);
  if (file.empty()) return false;
  std::vector<char*> argv = ArgumentVector(program, args);

  // A successful exec closes the grandchild's end of the pipe (close-on-exec) and the child exits,
  // so the parent reads the reports up to end-of-file.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::setsid();
      ResetSignalsForExec();
      if (workDir.empty() || ::chdir(workDir.c_str()) == 0) ::execv(file.c_str(), argv.data());
      const TStartReport failed{kReportErrno, errno};
      [[maybe_unused]] ssize_t w = ::write(fds[1], &failed, sizeof failed);
      ::_exit(127);
    }
    if (grandchild > 0) {
      const TStartReport started{kReportPid, grandchild};
      [[maybe_unused]] ssize_t w = ::write(fds[1], &started, sizeof started);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    return false;
  }
  int status = 0;
  pid_t waited;
  do waited = ::waitpid(child, &status, 0);
  while (waited < 0 && errno == EINTR);
  bool execFailed = false;
  TStartReport report{};
  ssize_t n;
  while (true) {
    do n = ::read(fds[0], &report, sizeof report);
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof report)) break;
    if (report.Kind == kReportPid) pid = report.Value;
    if (report.Kind == kReportErrno) execFailed = true;
  }
  ::close(fds[0]);
  // ECHILD: someone reaps children for us; the pipe still tells the outcome.
  const bool childOk = waited < 0 ? errno == ECHILD : (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const bool ok = childOk && !execFailed && n == 0;
  if (!ok) pid = 0;
  return ok;
}

// The state letter and start time of a process from /proc/<pid>/stat; false when it is gone. The
// command name in parentheses may hold blanks and parentheses itself: the fields follow the last ")".
bool ReadProcessStat(int pid, char& state, unsigned long long& startTime) {
  if (pid <= 0) return false;
  std::string stat;
  if (tarn::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat", stat) != tarn::ReadStatus::Ok) return false;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Field 3 is the state, field 22 the start time.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 3) state = field.empty() ? '?' : field[0];
    if (index == 22) {
      const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), startTime);
      return error == std::errc() && end == field.data() + field.size();
    }
  }
  return false;
}

}  // namespace

std::string ProgramFile() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path;
}

bool StartDetached(const std::string& program, const std::vector<std::string>& args, const std::string& workDir) {
  if (g_starter) return g_starter(program, args, workDir);
  int pid = 0;
  return RealStartDetached(program, args, workDir, pid);
}

bool StartDetached(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                   TStartedProcess& started) {
  started = {};
  if (g_starter) return g_starter(program, args, workDir);
  int pid = 0;
  if (!RealStartDetached(program, args, workDir, pid)) return false;
  char state = 0;
  // A program that ended at once leaves no start time: it is no longer there to be asked.
  if (ReadProcessStat(pid, state, started.StartTime)) started.Pid = pid;
  return true;
}

bool ProcessRunning(const TStartedProcess& process) {
  char state = 0;
  unsigned long long startTime = 0;
  if (!ReadProcessStat(process.Pid, state, startTime)) return false;
  return startTime == process.StartTime && state != 'Z' && state != 'X';
}

bool AskProcessToEnd(const TStartedProcess& process) {
  return ProcessRunning(process) && ::kill(process.Pid, SIGTERM) == 0;
}

void SetProcessStarterForTests(ProcessStarter starter) { g_starter = std::move(starter); }

std::string FindProgram(const std::string& program) { return ResolveProgram(program); }

int RunAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& workDir) {
  const std::string file = ResolveProgram(program);
  if (file.empty()) return kRunFailed;
  std::vector<char*> argv = ArgumentVector(program, args);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The child reports a failed chdir or exec through the pipe, as in RealStartDetached.
  int fds[2];
  if (devNull < 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
    if (devNull >= 0) ::close(devNull);
    return kRunFailed;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ResetSignalsForExec();
    ::dup2(devNull, 1);
    if (workDir.empty() || ::chdir(workDir.c_str()) == 0) ::execv(file.c_str(), argv.data());
    const int err = errno;
    [[maybe_unused]] ssize_t w = ::write(fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(fds[1]);
  ::close(devNull);
  if (child < 0) {
    ::close(fds[0]);
    return kRunFailed;
  }
  int err = 0;
  ssize_t n;
  do n = ::read(fds[0], &err, sizeof err);
  while (n < 0 && errno == EINTR);
  ::close(fds[0]);
  int status = 0;
  pid_t waited;
  do waited = ::waitpid(child, &status, 0);
  while (waited < 0 && errno == EINTR);
  if (n != 0 || waited < 0) return kRunFailed;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      ++i;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i < line.size() && line[i] == '"') {
        word.append(n / 2, '\\');
        if (n % 2 == 1) {
          word += '"';
          ++i;
        }
      } else {
        word.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        word += '"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    word += c;
    ++i;
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace tarn
