// Kills at random instants, for the tests that stop the program anywhere in a step and look at what
// it left: the seed of the instants, and a child process killed a drawn delay after its start.
#pragma once

#include <functional>

namespace tarn::test {

// The seed of a test's instants: TARN_KILL_SEED from the environment (to look further), else
// `own`, plus `variant` (one per case of the test).
unsigned KillSeed(unsigned own, unsigned variant);

// What became of a child run by RunKilledAfter.
struct TKilledChild {
  bool Killed = false;    // SIGKILL ended it (else it ran to its end)
  bool Ended = false;     // it ran body to its end
  long long TookUs = 0;   // from the fork to its end
};

// Runs body in a child process (which then ends) and kills it (SIGKILL) delayUs after the fork;
// delayUs 0: not killed. The caller stops any thread the child must not inherit first.
TKilledChild RunKilledAfter(long long delayUs, const std::function<void()>& body);

}  // namespace tarn::test
