// The second process of the cross-process tests: tests/presence_helper started as a child with its
// standard output on a pipe. It takes one piece of cross-process state (check lock, named mutex,
// window record, message listener) and prints "ready" once the state is in place, so a test reads
// that line before it looks at the state. The child is killed with SIGKILL and reaped at the latest
// when the object goes, so a failing test leaves no process holding a lock.
//
//   tarn::test::PresenceHelper holder({"hold-lock"});
//   ASSERT_TRUE(holder.Ready());
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarn::test {

// tests/presence_helper of this build tree: TARN_BUILD_DIR from the environment (ctest sets it),
// else the build tree the test support was configured in.
std::string PresenceHelperPath();

class PresenceHelper {
 public:
  // How long ReadLine and WaitExit wait for the child.
  static constexpr int kWaitMs = 5000;

  // Starts presence_helper with these arguments (the command and its operands).
  explicit PresenceHelper(std::vector<std::string> args);
  ~PresenceHelper();
  PresenceHelper(const PresenceHelper&) = delete;
  PresenceHelper& operator=(const PresenceHelper&) = delete;

  pid_t Pid() const { return pid_; }

  // The next line of its output without the line end; empty on time-out or end of output.
  std::string ReadLine();
  // True when the next line of its output is "ready" (not "failed", nothing, or the time-out).
  bool Ready() { return ReadLine() == "ready"; }

  // SIGKILL and reap; nothing when it is gone already.
  void Kill();
  // Exit status after the child ended by itself; -1 when it did not end within kWaitMs or was killed
  // by a signal.
  int WaitExit();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace tarn::test
