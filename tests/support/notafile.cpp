/*
 * Plants non-file objects (fifo, symlink to /dev/zero, folder, listening socket, sparse terabyte
 * file) at a path, checks they are still there and removes them. It also runs a step in a forked
 * child under an alarm. PlantNotAFile, StillPlanted and RemoveNotAFile are meant to be called in
 * that order for one path and kind. Sockets() is the state shared between planting and removal: it
 * keeps each socket's listening descriptor open until RemoveNotAFile closes it.
 */
#include "tests/support/notafile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace tarn::test {

namespace {

// 2^40 bytes, 1 099 511 627 776. ftruncate reaches this size without writing any data.
constexpr off_t kHugeFileBytes = off_t{1} << 40;

// Maps each planted socket's path to its listening descriptor. It is a function-local static, so
// it is built on first use.
std::map<std::string, int>& Sockets() {
  static std::map<std::string, int> fds;
  return fds;
}

}  // namespace

const char* NotAFileName(TNotAFile kind) {
  switch (kind) {
    case TNotAFile::Fifo: return "fifo";
    case TNotAFile::LinkToDevZero: return "link to /dev/zero";
    case TNotAFile::Folder: return "folder";
    case TNotAFile::Socket: return "socket";
    case TNotAFile::HugeFile: return "huge file";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

void PlantNotAFile(const std::string& path, TNotAFile kind) {
  switch (kind) {
    case TNotAFile::Fifo:
      // An ASSERT_* that fails returns from this void function, so nothing after it runs for that
      // kind.
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      break;
    case TNotAFile::LinkToDevZero:
      ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0) << path;
      break;
    case TNotAFile::Folder:
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
      break;
    case TNotAFile::Socket: {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      // sun_path must also hold the terminating NUL: a path of size n needs n + 1 bytes, and the
      // memcpy copies that NUL too.
      ASSERT_LT(path.size(), sizeof addr.sun_path) << path;
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << path;
      ASSERT_EQ(::listen(fd, 1), 0);
      Sockets()[path] = fd;
      break;
    }
    case TNotAFile::HugeFile: {
      // O_EXCL makes the open fail when path already exists, so an existing file is never
      // truncated.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0) << path;
      const int cut = ::ftruncate(fd, kHugeFileBytes);
      ::close(fd);
      ASSERT_EQ(cut, 0) << path;
      break;
    }
  }
}

bool StillPlanted(const std::string& path, TNotAFile kind) {
  struct stat st {};
  // lstat does not follow links, so the link is seen as a link and not as the device it points to.
  // A missing path gives false.
  if (::lstat(path.c_str(), &st) != 0) return false;
  switch (kind) {
    case TNotAFile::Fifo: return S_ISFIFO(st.st_mode);
    case TNotAFile::LinkToDevZero: {
      char target[32] = {};
      // readlink writes no NUL; the zeroed buffer read to at most 31 bytes stays terminated. 9 is
      // the length of "/dev/zero".
      return S_ISLNK(st.st_mode) && ::readlink(path.c_str(), target, sizeof target - 1) == 9 &&
             std::string(target) == "/dev/zero";
    }
    // The folder must also still be empty, so a step that wrote into it fails the check.
    case TNotAFile::Folder: return S_ISDIR(st.st_mode) && std::filesystem::is_empty(path);
    case TNotAFile::Socket: return S_ISSOCK(st.st_mode);
    case TNotAFile::HugeFile: return S_ISREG(st.st_mode) && st.st_size == kHugeFileBytes;
  }
  return false;
}

void RemoveNotAFile(const std::string& path, TNotAFile kind) {
  if (kind == TNotAFile::Socket) {
    auto it = Sockets().find(path);
    if (it != Sockets().end()) {
      ::close(it->second);
      Sockets().erase(it);
    }
  }
  // The error_code overload makes a missing path a silent no-op instead of a thrown exception.
  // remove_all removes a link itself, not its target.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

int InChild(const std::function<int()>& step, int seconds) {
  const pid_t pid = ::fork();
  // Child branch. After `seconds` the alarm's SIGALRM ends the child by its default action, so the
  // parent sees a signal and returns -1.
  if (pid == 0) {
    ::alarm(static_cast<unsigned>(seconds));
    // What escapes the step (a read that ran out of memory) ends the child as a signal would: it
    // must not go on into the test run's own code.
    int code = -1;
    try {
      // A step returning -1 exits with _exit(-1), which the parent reads through WEXITSTATUS as
      // 255. Only the low 8 bits of the code survive.
      code = step();
    } catch (...) {
      ::abort();
    }
    ::_exit(code);
  }
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // An exit by any signal, including the alarm or the abort of a step that threw, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarn::test
