#include "platform/endsignal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace tarn {

namespace {

int g_pipe[2] = {-1, -1};
std::once_flag g_installed;
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free counter");

// The signal again, now with its default action, so that the process ends by it.
[[noreturn]] void EndNow(int sig) {
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  ::sigemptyset(&standard.sa_mask);
  ::sigaction(sig, &standard, nullptr);
  sigset_t own;
  ::sigemptyset(&own);
  ::sigaddset(&own, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached
}

// Only async-signal-safe calls here. Process signals go to any thread, so two of them can run this
// at the same time in two threads: the counter, not the handler's mask, tells the first from a
// later one.
void OnEndSignal(int sig) {
  if (g_received.fetch_add(1) > 0) EndNow(sig);
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a request.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

void Install() {
  if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  ::sigemptyset(&action.sa_mask);
  ::sigaddset(&action.sa_mask, SIGTERM);
  ::sigaddset(&action.sa_mask, SIGINT);
  // Calls that the signal interrupts in other threads (the POP3 engine's reads) go on.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int WatchEndSignals() {
  std::call_once(g_installed, Install);
  return g_pipe[0];
}

bool TakeEndSignals() {
  if (g_pipe[0] < 0) return false;
  bool any = false;
  char buf[16];
  for (;;) {
    const ssize_t n = ::read(g_pipe[0], buf, sizeof buf);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;
  }
}

}  // namespace tarn
