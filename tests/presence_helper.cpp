// A second process for the presence tests. It takes one piece of cross-process state, says so on
// stdout and keeps it until it is killed:
//
//   presence_helper hold-lock                        the check lock
//   presence_helper hold-mutex NAME                  the named mutex NAME
//   presence_helper register-window CLASS CAPTION    a window record
//   presence_helper listen CLASS                     a window record of CLASS and a message listener;
//                                                    prints each message received on a line of its
//                                                    own and ends with status 0 after "WM_CLOSE"
//
// It prints "ready" once the state is in place, or "failed" (status 2). The runtime folder comes
// from XDG_RUNTIME_DIR as in the program. So that a failing test never leaves it behind, it ends by
// itself when its parent dies and after 30 seconds.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/presence.h"

namespace {

void Say(const std::string& line) {
  std::string text = line + "\n";
  (void)!::write(1, text.data(), text.size());
}

[[noreturn]] void Fail() {
  Say("failed");
  ::_exit(2);
}

[[noreturn]] void WaitForKill() {
  Say("ready");
  while (true) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return 3;
  ::alarm(30);

  using namespace tarn::presence;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "hold-lock" && argc == 2) {
    static CheckLock lock;
    if (!lock.TryAcquire()) Fail();
    WaitForKill();
  }
  if (command == "hold-mutex" && argc == 3) {
    static NamedMutex mutex(argv[2]);
    if (!mutex.TryLock()) Fail();
    WaitForKill();
  }
  if (command == "register-window" && argc == 4) {
    static WindowRecord record(argv[2], argv[3]);
    if (!record.Valid()) Fail();
    WaitForKill();
  }
  if (command == "listen" && argc == 3) {
    MessageListener listener;
    WindowRecord record(argv[2], "");
    if (!listener.Valid() || !record.Valid()) Fail();
    Say("ready");
    while (true) {
      pollfd p{listener.Fd(), POLLIN, 0};
      if (::poll(&p, 1, -1) < 0) continue;
      for (const auto& m : listener.TakeMessages()) {
        Say(m);
        if (m == "WM_CLOSE") return 0;
      }
    }
  }
  Say("usage: presence_helper hold-lock | hold-mutex NAME | register-window CLASS CAPTION | listen CLASS");
  return 2;
}
