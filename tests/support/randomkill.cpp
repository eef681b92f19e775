/*
 * Forks a child to run a body and kills it with SIGKILL after a delay, reporting whether it was
 * killed, ran to its end, and how long it took. The seed of the delays can be taken from the
 * environment.
 */
#include "tests/support/randomkill.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tarn::test {

unsigned KillSeed(unsigned own, unsigned variant) {
  const char* const other = std::getenv("TARN_KILL_SEED");
  // Example: TARN_KILL_SEED=100 and variant 3 give 103. Without the variable, own + variant; the
  // sum wraps as unsigned.
  return (other ? static_cast<unsigned>(std::strtoul(other, nullptr, 10)) : own) + variant;
}

TKilledChild RunKilledAfter(long long delayUs, const std::function<void()>& body) {
  // This exit code tells a body that ran to its end from a child that exited in any other way.
  constexpr int kEnded = 3;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(kEnded);
  }
  TKilledChild result;
  if (child < 0) return result;
  // With a delay of 0 or less, the parent only waits for the child to end by itself.
  if (delayUs > 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    ::kill(child, SIGKILL);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return result;
  result.TookUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  // Killed and Ended are read from one status, so at most one of them is true.
  result.Killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  result.Ended = WIFEXITED(status) && WEXITSTATUS(status) == kEnded;
  return result;
}

}  // namespace tarn::test
