#include "tray/core/texteditor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
// for us does not reach it and the reverse. glibc reports a failed exec as the result of the call,
// so a missing program is a failure here. The pid, or -1.
pid_t SpawnChild(std::vector<std::string> words, int outFd) {
  if (words.empty()) return -1;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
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

std::vector<std::vector<std::string>> TextEditorCommands(const std::string& path) {
  std::vector<std::vector<std::string>> commands;
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(var);
    if (!value) continue;
    std::vector<std::string> words = SplitCommandLine(value);
    if (words.empty()) continue;
    words.push_back(path);
    commands.push_back(std::move(words));
  }
  if (std::vector<std::string> desktop = DefaultTextApplicationCommand(path); !desktop.empty())
    commands.push_back(std::move(desktop));
  commands.push_back({"xdg-open", path});
  return commands;
}

TEditorStart StartTextEditor(const std::string& path) {
  const std::vector<std::vector<std::string>> commands = TextEditorCommands(path);
  for (size_t i = 0; i < commands.size(); ++i) {
    const pid_t pid = SpawnChild(commands[i], -1);
    if (pid > 0) return TEditorStart{pid, i + 1 == commands.size()};
  }
  return {};
}

TEditorStart StartDesktopOpener(const std::string& target) {
  const pid_t pid = SpawnChild({"xdg-open", target}, -1);
  return pid > 0 ? TEditorStart{pid, true} : TEditorStart{};
}

bool OpenInTextEditor(const std::string& path) {
  for (std::vector<std::string>& words : TextEditorCommands(path))
    if (StartDetached(words[0], std::vector<std::string>(words.begin() + 1, words.end()))) return true;
  return false;
}

}  // namespace tarn
