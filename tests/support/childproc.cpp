/*
 * Runs tests/presence_helper as a child with its standard output on a pipe, reads that output one
 * line at a time with a time-out, and ends the child by waiting for its own exit or by SIGKILL and
 * reaping. Once the child is reaped, pid_ is -1, so later Kill or WaitExit calls do nothing.
 */
#include "tests/support/childproc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tarn::test {

std::string PresenceHelperPath() {
  if (const char* build = std::getenv("TARN_BUILD_DIR"); build && *build)
    return std::string(build) + "/tests/presence_helper";
  return std::string(TARN_BUILD_DIR) + "/tests/presence_helper";
}

PresenceHelper::PresenceHelper(std::vector<std::string> args) {
  args.insert(args.begin(), PresenceHelperPath());
  std::vector<char*> argv;
  // argv is built before the fork, so the child has only dup2 and exec left to run.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  out_ = fds[0];
}

PresenceHelper::~PresenceHelper() {
  Kill();
  if (out_ >= 0) ::close(out_);
}

std::string PresenceHelper::ReadLine() {
  std::string line;
  char c;
  while (true) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) <= 0 || ::read(out_, &c, 1) != 1) return "";
    if (c == '\n') return line;
    line += c;
  }
}

void PresenceHelper::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int PresenceHelper::WaitExit() {
  if (pid_ <= 0) return -1;
  // 5000 / 10 gives 500 polls of 10 ms each, so the wait is about kWaitMs in all.
  for (int i = 0; i < kWaitMs / 10; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::usleep(10000);
  }
  return -1;
}

}  // namespace tarn::test
