#include "tray/core/texteditor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tray/core/process.h"

extern char** environ;

namespace tarn {

namespace {

bool StartAndWait(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_init(&attr);
  // Its own session: a terminal signal meant for us does not reach the editor, and the reverse.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // glibc reports a failed exec as the result of the call, so a missing editor is a failure here.
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  int status = 0;
  pid_t waited;
  do waited = ::waitpid(pid, &status, 0);
  while (waited < 0 && errno == EINTR);
  (void)waited;
  // ECHILD: someone else reaped it; it has ended all the same.
  return true;
}

}  // namespace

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
  commands.push_back({"xdg-open", path});
  return commands;
}

bool OpenInTextEditor(const std::string& path, bool wait) {
  for (std::vector<std::string>& words : TextEditorCommands(path)) {
    const bool started = wait ? StartAndWait(words)
                              : StartDetached(words[0], std::vector<std::string>(words.begin() + 1, words.end()));
    if (started) return true;
  }
  return false;
}

}  // namespace tarn
