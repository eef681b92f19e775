#include "tray/core/texteditor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "tray/core/process.h"

extern char** environ;

namespace tarn {

namespace {

// xdg-mime is a shell script that asks the desktop; it answers at once or not at all.
constexpr int kQueryTimeoutMs = 5000;

// Starts words[0] (looked up in PATH) with its standard input from /dev/null and its standard
// output into outFd when that is not -1, in a session of its own, so that a terminal signal meant
// for us does not reach it and the reverse; with ownTerminal it keeps this program's standard
// input, output and session instead. glibc reports a failed exec as the result of the call, so a
// missing program is a failure here. The pid, or -1.
pid_t SpawnChild(std::vector<std::string> words, int outFd, bool ownTerminal = false) {
  if (words.empty()) return -1;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (!ownTerminal) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  }
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// What `xdg-mime query default text/plain` names (a desktop file id such as "gedit.desktop");
// empty when xdg-mime is missing, fails or does not answer in time.
std::string DefaultTextApplication() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = SpawnChild({"xdg-mime", "query", "default", "text/plain"}, fds[1]);
  ::close(fds[1]);
  std::string out;
  if (pid > 0) {
    char buf[512];
    while (out.size() < 4096) {
      pollfd p{fds[0], POLLIN, 0};
      const int ready = ::poll(&p, 1, kQueryTimeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        ::kill(pid, SIGKILL);
        out.clear();
        break;
      }
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    Reap(pid);
  }
  ::close(fds[0]);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  // Only a plain file name: anything else is no answer.
  if (out.find('/') != std::string::npos || out.find('\n') != std::string::npos || !out.ends_with(".desktop"))
    return {};
  return out;
}

// The key file's escapes of a string value: \s \n \t \r \\.
std::string UnescapeValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char c = value[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The command of the default text/plain application's desktop entry; empty when there is none, it
// is hidden, it needs a terminal or it has no Exec line.
std::vector<std::string> DefaultTextApplicationCommand(const std::string& path) {
  const std::string id = DefaultTextApplication();
  if (id.empty()) return {};
  for (const std::string& dataDir : XdgDataDirs()) {
    std::vector<std::string> lines;
    if (LoadLines(dataDir + "/applications/" + id, lines) != ReadStatus::Ok) continue;
    std::string exec;
    bool inEntry = false, passOver = false;
    for (const std::string& line : lines) {
      if (line.starts_with("[")) {
        inEntry = line == "[Desktop Entry]";
        continue;
      }
      if (!inEntry) continue;
      if (line.starts_with("Exec=")) exec = line.substr(5);
      if (line == "Terminal=true" || line == "Hidden=true") passOver = true;
    }
    // The first entry of that name is the desktop's, usable or not.
    if (passOver) return {};
    return DesktopExecWords(exec, path);
  }
  return {};
}

}  // namespace

std::vector<std::string> DesktopExecWords(const std::string& execValue, const std::string& path) {
  const std::string exec = UnescapeValue(execValue);
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false, fileCode = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord && !word.empty()) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\' && i + 1 < exec.size()) {
      word += exec[++i];
    } else if (c == '%' && i + 1 < exec.size()) {
      const char code = exec[++i];
      if (code == '%') {
        word += '%';
      } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
        word += path;
        fileCode = true;
      }
      // %i, %c, %k and the deprecated codes stand for nothing here.
    } else {
      word += c;
    }
  }
  if (quoted) return {};
  if (inWord && !word.empty()) words.push_back(word);
  if (words.empty()) return {};
  if (!fileCode) words.push_back(path);
  return words;
}

std::vector<TOpenCommand> TextEditorCommands(const std::string& path, bool startedFromTerminal) {
  std::vector<TOpenCommand> commands;
  if (std::vector<std::string> desktop = DefaultTextApplicationCommand(path); !desktop.empty())
    commands.push_back({std::move(desktop)});
  commands.push_back({{"xdg-open", path}});
  // The terminal emulator the user named, else the system's.
  std::vector<std::string> terminal;
  if (const char* named = std::getenv("TERMINAL")) terminal = SplitCommandLine(named);
  if (terminal.empty() || FindProgram(terminal[0]).empty()) terminal = {"x-terminal-emulator"};
  if (FindProgram(terminal[0]).empty()) terminal.clear();
  if (terminal.empty() && !startedFromTerminal) return commands;
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(var);
    if (!value) continue;
    std::vector<std::string> editor = SplitCommandLine(value);
    if (editor.empty()) continue;
    TOpenCommand command;
    command.OwnTerminal = terminal.empty();
    if (!terminal.empty()) {
      command.Words = terminal;
      command.Words.push_back("-e");
    }
    command.Words.insert(command.Words.end(), editor.begin(), editor.end());
    command.Words.push_back(path);
    commands.push_back(std::move(command));
  }
  return commands;
}

std::vector<TOpenCommand> TextEditorCommands(const std::string& path) {
  return TextEditorCommands(path, ::isatty(0) == 1);
}

std::vector<TOpenCommand> DesktopOpenerCommands(const std::string& target) { return {{{"xdg-open", target}}}; }

std::string OpenFailureText(const std::string& label, const std::string& path) {
  return label + "のオープンに失敗しました。\n" + PathText(path);
}

bool EndedWithoutOpening(int status, uint64_t ranMs) {
  const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  return failed && ranMs < kQuickEndMs;
}

namespace {

void RunFrom(const TChildWatch& watch, std::shared_ptr<const std::vector<TOpenCommand>> commands, size_t next,
             std::function<void(bool opened)> done) {
  for (; next < commands->size(); ++next) {
    const TOpenCommand& command = (*commands)[next];
    const pid_t pid = SpawnChild(command.Words, -1, command.OwnTerminal);
    if (pid < 0) continue;
    const uint64_t started = NowMs();
    watch(pid, [watch, commands, next, done, started](int status) {
      if (EndedWithoutOpening(status, NowMs() - started)) return RunFrom(watch, commands, next + 1, done);
      done(true);
    });
    return;
  }
  done(false);
}

}  // namespace

void RunOpenCommands(const TChildWatch& watch, std::vector<TOpenCommand> commands, std::function<void(bool opened)> done) {
  RunFrom(watch, std::make_shared<const std::vector<TOpenCommand>>(std::move(commands)), 0, std::move(done));
}

}  // namespace tarn
