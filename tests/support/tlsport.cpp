#include "tests/support/tlsport.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/loopback.h"

namespace tarn::test {

namespace {

// 0 when 127.0.0.1:port can be bound now, else the errno of the bind.
int BindError(int port) {
  const int fd = BindLoopback(port);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

}  // namespace

bool TlsPortLease::Take() {
  if (Held()) return true;
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnwk-tests-port-995.lock";
  lock_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) {
    error_ = "cannot lock " + path + ": " + std::strerror(errno);
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
    return false;
  }
  const int error = BindError(kPort);
  if (error == 0) return true;
  unavailable_ = true;
  error_ = error == EACCES ? "binding 127.0.0.1:995 needs root (or CAP_NET_BIND_SERVICE)"
                           : "127.0.0.1:995 cannot be bound here: " + std::string(std::strerror(error));
  ::close(lock_);
  lock_ = -1;
  return false;
}

void TlsPortLease::Release() {
  if (!Held()) return;
  // A server's processes may still hold the listener a moment after it was told to stop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (BindError(kPort) == EADDRINUSE && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ::close(lock_);  // releases the lock
  lock_ = -1;
}

}  // namespace tarn::test
