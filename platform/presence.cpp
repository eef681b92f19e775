#include "platform/presence.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace tarn::presence {

namespace {

// Captions that mark a running check: ours, and the one of the server edition's mail engine, which
// this program honours but never sets.
constexpr std::string_view kCheckCaption = "POP3LIB_RUN";
constexpr std::string_view kForeignCheckCaption = "SMTPLIB_RUN";

// A record file is a few short fields; anything larger is not ours.
constexpr size_t kMaxRecordBytes = 4096;
// A close request is one short word ("WM_CLOSE").
constexpr size_t kMaxMessageBytes = 32;
// Messages taken per call, so that a flood cannot hold the event loop.
constexpr int kMaxMessagesPerTake = 64;
// A lock or temporary file without a record is the leftover of a process killed while creating
// its record; younger ones may belong to a creation in progress and are left alone.
constexpr int64_t kOrphanAgeSeconds = 10;
// How long NamedMutex::LockWithin waits between tries.
constexpr uint32_t kMutexPollMs = 50;

constexpr std::string_view kRecordMagic = "TARNWK-WINDOW 1";

std::mutex g_dirMutex;
std::string g_dirOverride;
std::atomic<uint64_t> g_recordSeq{0};
std::atomic<bool> g_listenerOpen{false};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads at most maxBytes + 1 bytes, so an oversized file shows up as oversized; only a regular file,
// opened without waiting (a fifo put at the name would hold every scan of the records for good).
bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char buf[1024];
  bool ok = true;
  while (out.size() <= maxBytes) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok && out.size() <= maxBytes;
}

// Record fields are one line each: control bytes and '%' are written as %XX. CP932 bytes stay as
// they are.
std::string EscapeField(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool UnescapeField(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

std::string FormatRecord(const std::string& windowClass, const std::string& caption) {
  std::string text(kRecordMagic);
  text += "\npid=" + std::to_string(::getpid());
  text += "\nclass=" + EscapeField(windowClass);
  text += "\ncaption=" + EscapeField(caption);
  text += "\n";
  return text;
}

bool ParseRecord(std::string_view text, WindowInfo& info) {
  const std::string_view keys[] = {kRecordMagic, "pid=", "class=", "caption="};
  std::string_view values[4];
  for (int i = 0; i < 4; ++i) {
    size_t eol = text.find('\n');
    if (eol == std::string_view::npos) return false;
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol + 1);
    if (line.substr(0, keys[i].size()) != keys[i]) return false;
    values[i] = line.substr(keys[i].size());
  }
  if (!values[0].empty() || !text.empty()) return false;
  if (values[1].empty() || values[1].size() > 10) return false;
  int64_t pid = 0;
  for (char c : values[1]) {
    if (c < '0' || c > '9') return false;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0 || pid > INT32_MAX) return false;
  info.pid = static_cast<pid_t>(pid);
  return UnescapeField(values[2], info.windowClass) && UnescapeField(values[3], info.caption);
}

// Makes sure dir is a folder of this user that no one else can enter; tightens the mode of our own
// folder, refuses one that belongs to someone else, is a link or no folder at all (another user
// could have placed it to catch our locks and sockets, or to keep the program from starting).
RuntimeDirProblem EnsurePrivateDir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return RuntimeDirProblem::CannotCreate;
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return RuntimeDirProblem::CannotCreate;
  if (S_ISLNK(st.st_mode)) return RuntimeDirProblem::Link;
  if (!S_ISDIR(st.st_mode)) return RuntimeDirProblem::NotAFolder;
  if (st.st_uid != ::geteuid()) return RuntimeDirProblem::NotOurs;
  // The checks again on the open folder, which cannot be swapped meanwhile.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return RuntimeDirProblem::CannotCreate;
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok ? RuntimeDirProblem::None : RuntimeDirProblem::NotOurs;
}

// The user's home: HOME, else the password database.
std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  passwd pw, *found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// Without XDG_RUNTIME_DIR: a folder in the home that only this user can reach. Relative base folders
// are invalid and are ignored, as the base directory rules say.
std::string StateDir() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
    return std::string(state) + "/tarnwk";
  const std::string home = HomeDir();
  return home.empty() ? std::string() : home + "/.local/state/tarnwk";
}

// A lock name holds a regular file of ours. Anything else found there (a folder, a socket, a fifo,
// a link) holds no lock of the program's: it is renamed aside to a name of its own in the runtime
// folder, which is this user's alone, so that the lock file can be made anew. True when the name is
// free or holds a regular file afterwards; false when what stands there could not be put aside.
bool PutAsideUnlessFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISREG(st.st_mode)) return true;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char tag[64];
  std::snprintf(tag, sizeof tag, ".aside-%ld-%llx%09ld", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(now.tv_sec), now.tv_nsec);
  if (RenamePath(path, path + tag)) return true;
  // Put aside or replaced by a file meanwhile (another instance at the same step) will do as well.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

// Opens (creating) a lock file of the runtime folder: a regular file only, never through a link and
// without waiting (a fifo); what else stands at the name is put aside first. -1 when the file cannot
// be opened or made, or the name cannot be cleared.
int OpenLockFile(const std::string& path) {
  constexpr int kTries = 3;
  for (int i = 0; i < kTries; ++i) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd >= 0) {
      struct stat st;
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
      ::close(fd);
    }
    if (!PutAsideUnlessFile(path)) return -1;
  }
  return -1;
}

// The check lock is an open-file-description lock (fcntl F_OFD_*): like flock it belongs to one
// open of the file, conflicts even with another open in the same process and ends with the process,
// but it can also be tested without being taken. A test that took the lock for an instant would
// make a check starting at that instant in another process believe that a check runs.
bool TryOfdWriteLock(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool OfdWriteLockHeld(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// True when the path still names the file open on fd; a file removed (and perhaps made anew) by
// its owner meanwhile must not be removed by a scanner.
bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

int64_t AgeSeconds(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(::time(nullptr)) - static_cast<int64_t>(st.st_mtime);
}

// Record files: <base>.lock (the owner's flock, created first and removed last), <base>.rec (the
// record, replaced by rename), <base>.tmp (a record being written).
constexpr std::string_view kRecordPrefix = "win-";

struct RecordFiles {
  bool rec = false, lock = false, tmp = false;
};

std::map<std::string, RecordFiles> ListRecordFiles(const std::string& dir) {
  std::map<std::string, RecordFiles> bases;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return bases;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.substr(0, kRecordPrefix.size()) != kRecordPrefix || name.size() < 4) continue;
    std::string_view ext = name.substr(name.size() - 4);
    std::string base = dir + "/" + std::string(name.substr(0, name.size() - 4));
    if (ext == ".rec") bases[base].rec = true;
    else if (ext == ".lck") bases[base].lock = true;
    else if (ext == ".tmp") bases[base].tmp = true;
  }
  ::closedir(d);
  return bases;
}

void RemoveRecordFiles(const std::string& base, bool withLock) {
  ::unlink((base + ".rec").c_str());
  ::unlink((base + ".tmp").c_str());
  if (withLock) ::unlink((base + ".lck").c_str());
}

// Reads one record. Live: its owner holds the lock. A record whose owner died (crash, SIGKILL) is
// removed. Returns true with info filled for a live record.
bool ReadLiveRecord(const std::string& base, WindowInfo& info) {
  const std::string lockPath = base + ".lck";
  int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // The owner creates the lock file before the record and removes it after, so a record
    // without its lock file is left over from a dead owner (or being removed by another scan).
    if (errno == ENOENT) RemoveRecordFiles(base, false);
    return false;
  }
  // This open is a file description of its own, so the test conflicts with the owner's lock even
  // when the owner is this process.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (SameFile(fd, lockPath)) RemoveRecordFiles(base, true);
    ::close(fd);
    return false;
  }
  ::close(fd);
  std::string text;
  // A record that vanished meanwhile was removed by its owner.
  return ReadSmallFile(base + ".rec", kMaxRecordBytes, text) && ParseRecord(text, info);
}

// Leftovers of a creation that was cut short: a lock file or temporary file with no record.
void RemoveOrphan(const std::string& base, const RecordFiles& files) {
  if (files.lock) {
    const std::string lockPath = base + ".lck";
    if (AgeSeconds(lockPath) < kOrphanAgeSeconds) return;
    int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, lockPath)) {
      ::unlink((base + ".tmp").c_str());
      ::unlink(lockPath.c_str());
    }
    ::close(fd);
  } else if (files.tmp && AgeSeconds(base + ".tmp") >= kOrphanAgeSeconds) {
    ::unlink((base + ".tmp").c_str());
  }
}

bool Matches(const WindowInfo& w, std::string_view windowClass, std::string_view caption) {
  return (windowClass.empty() || w.windowClass == windowClass) && (caption.empty() || w.caption == caption);
}

// Scans the live records in a fixed order (by file name); stops at the first match when firstOnly.
std::vector<WindowInfo> Scan(std::string_view windowClass, std::string_view caption, bool firstOnly) {
  std::vector<WindowInfo> found;
  const std::string dir = RuntimeDir();
  if (dir.empty()) return found;
  for (const auto& [base, files] : ListRecordFiles(dir)) {
    if (!files.rec) {
      RemoveOrphan(base, files);
      continue;
    }
    WindowInfo info;
    if (!ReadLiveRecord(base, info) || !Matches(info, windowClass, caption)) continue;
    found.push_back(std::move(info));
    if (firstOnly) break;
  }
  return found;
}

// Local socket paths are limited to sizeof(sun_path) bytes.
bool MakeSocketAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

std::string ListenerPath(const std::string& dir, pid_t pid) {
  return dir + "/msg-" + std::to_string(pid) + ".sock";
}

// Close requests are short words of letters, digits and underscores.
bool ValidMessage(std::string_view m) {
  if (m.empty() || m.size() > kMaxMessageBytes) return false;
  return std::all_of(m.begin(), m.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Mutex names become file names: anything but letters, digits, '-', '_' and '.' is written %XX,
// so a name can never leave the runtime folder (the prefix keeps "." and ".." harmless).
std::string MutexFileName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "mutex-";
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + ".lock";
}

}  // namespace

RuntimeDirCheck CheckRuntimeDir() {
  RuntimeDirCheck check;
  {
    std::lock_guard<std::mutex> lock(g_dirMutex);
    check.dir = g_dirOverride;
  }
  // A relative XDG_RUNTIME_DIR is invalid and is ignored, as the base directory rules say.
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (check.dir.empty() && xdg && xdg[0] == '/') {
    check.dir = std::string(xdg) + "/tarnwk";
  } else if (check.dir.empty()) {
    check.dir = StateDir();
    // The base folders of the home are made as the rules say: owner-only.
    if (check.dir.empty() || !ForceDirectories(DirName(check.dir))) {
      check.problem = RuntimeDirProblem::CannotCreate;
      return check;
    }
  }
  check.problem = EnsurePrivateDir(check.dir);
  return check;
}

std::string RuntimeDir() {
  RuntimeDirCheck check = CheckRuntimeDir();
  return check.problem == RuntimeDirProblem::None ? check.dir : std::string();
}

void SetRuntimeDirForTests(std::string dir) {
  std::lock_guard<std::mutex> lock(g_dirMutex);
  g_dirOverride = std::move(dir);
}

// ---- Window records ----

struct WindowRecord::Impl {
  std::mutex mutex;
  std::string base;
  int lockFd = -1;
  std::string windowClass;
  std::string caption;

  bool WriteRecord(const std::string& newCaption) {
    const std::string tmp = base + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, FormatRecord(windowClass, newCaption));
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), (base + ".rec").c_str()) != 0) {
      ::unlink(tmp.c_str());
      return false;
    }
    return true;
  }
};

WindowRecord::WindowRecord(std::string windowClass, std::string caption) : impl_(std::make_unique<Impl>()) {
  impl_->windowClass = std::move(windowClass);
  impl_->caption = std::move(caption);
  const std::string dir = RuntimeDir();
  if (dir.empty()) return;
  // pid, a sequence number and the creation time: a name is never used twice, even after the pid
  // has been reused.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char tag[40];
  std::snprintf(tag, sizeof tag, "%llx%09ld", static_cast<unsigned long long>(now.tv_sec), now.tv_nsec);
  std::string base = dir + "/" + std::string(kRecordPrefix) + std::to_string(::getpid()) + "-" +
                     std::to_string(g_recordSeq.fetch_add(1)) + "-" + tag;
  // The lock is taken before the record exists, so a scan never sees a record of a live owner
  // without its lock.
  int fd = ::open((base + ".lck").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::unlink((base + ".lck").c_str());
    ::close(fd);
    return;
  }
  impl_->base = base;
  impl_->lockFd = fd;
  if (!impl_->WriteRecord(impl_->caption)) {
    ::unlink((base + ".lck").c_str());
    ::close(fd);
    impl_->lockFd = -1;
  }
}

WindowRecord::~WindowRecord() {
  if (impl_->lockFd < 0) return;
  // Record first, lock file last, lock released at the very end: see ReadLiveRecord.
  RemoveRecordFiles(impl_->base, true);
  ::close(impl_->lockFd);
}

bool WindowRecord::Valid() const { return impl_->lockFd >= 0; }
const std::string& WindowRecord::WindowClass() const { return impl_->windowClass; }
const std::string& WindowRecord::Caption() const { return impl_->caption; }

bool WindowRecord::SetCaption(std::string caption) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->lockFd < 0) return false;
  if (!impl_->WriteRecord(caption)) return false;
  impl_->caption = std::move(caption);
  return true;
}

std::vector<WindowInfo> ListWindows() { return Scan("", "", false); }

bool FindWindow(std::string_view windowClass, std::string_view caption, WindowInfo* found) {
  auto hits = Scan(windowClass, caption, true);
  if (hits.empty()) {
    if (found) *found = WindowInfo{};
    return false;
  }
  if (found) *found = std::move(hits.front());
  return true;
}

// ---- The check lock ----

namespace {
std::string CheckLockPath(const std::string& dir) { return dir + "/check.lock"; }
}  // namespace

bool CheckRunningAnywhere() {
  const std::string dir = RuntimeDir();
  if (dir.empty()) return false;
  // The lock file is never removed: a new file would split the lock in two. Only a regular file
  // holds the lock (see OpenLockFile).
  int fd = ::open(CheckLockPath(dir).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0) {
    struct stat st;
    bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && OfdWriteLockHeld(fd);
    ::close(fd);
    if (held) return true;
  }
  for (const auto& w : ListWindows()) {
    if (w.caption == kCheckCaption || w.caption == kForeignCheckCaption) return true;
  }
  return false;
}

std::string UnusableLockName(const std::vector<std::string>& mutexNames) {
  const std::string dir = RuntimeDir();
  if (dir.empty()) return {};
  std::vector<std::string> paths{CheckLockPath(dir)};
  for (const std::string& name : mutexNames) paths.push_back(dir + "/" + MutexFileName(name));
  for (const std::string& path : paths)
    if (!PutAsideUnlessFile(path)) return path;
  return {};
}

CheckLock::~CheckLock() { Release(); }

bool CheckLock::TryAcquire() {
  if (fd_ >= 0) return true;
  const std::string dir = RuntimeDir();
  if (dir.empty()) return false;
  int fd = OpenLockFile(CheckLockPath(dir));
  if (fd < 0) return false;
  if (!TryOfdWriteLock(fd)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void CheckLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

// ---- Named mutex ----

NamedMutex::NamedMutex(std::string name) : name_(std::move(name)) {}

NamedMutex::~NamedMutex() { Unlock(); }

bool NamedMutex::TryLock() {
  if (fd_ >= 0) return true;
  const std::string dir = RuntimeDir();
  if (dir.empty()) return false;
  int fd = OpenLockFile(dir + "/" + MutexFileName(name_));
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool NamedMutex::LockWithin(int timeoutMs) {
  const uint64_t start = NowMs();
  const uint64_t limit = timeoutMs > 0 ? static_cast<uint64_t>(timeoutMs) : 0;
  while (true) {
    if (TryLock()) return true;
    const uint64_t spent = NowMs() - start;
    if (spent >= limit) return false;
    SleepMs(static_cast<uint32_t>(std::min<uint64_t>(kMutexPollMs, limit - spent)));
  }
}

void NamedMutex::Unlock() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

// ---- Close requests ----

MessageListener::MessageListener() {
  // One listener per process: its path is tied to the pid.
  if (g_listenerOpen.exchange(true)) return;
  const std::string dir = RuntimeDir();
  sockaddr_un addr;
  const std::string path = dir.empty() ? std::string() : ListenerPath(dir, ::getpid());
  if (path.empty() || !MakeSocketAddress(path, addr)) {
    g_listenerOpen = false;
    return;
  }
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    g_listenerOpen = false;
    return;
  }
  // A socket file with our pid is left over from an earlier process that had the same pid.
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    g_listenerOpen = false;
    return;
  }
  fd_ = fd;
  path_ = path;
}

MessageListener::~MessageListener() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  g_listenerOpen = false;
}

std::vector<std::string> MessageListener::TakeMessages() {
  std::vector<std::string> messages;
  if (fd_ < 0) return messages;
  char buf[kMaxMessageBytes + 1];
  for (int i = 0; i < kMaxMessagesPerTake; ++i) {
    // MSG_TRUNC makes recv report the datagram's full length, so an oversized one is seen as such.
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    std::string_view m(buf, std::min(static_cast<size_t>(n), sizeof buf));
    if (static_cast<size_t>(n) <= kMaxMessageBytes && ValidMessage(m)) messages.emplace_back(m);
  }
  return messages;
}

bool PostMessageToWindow(std::string_view windowClass, std::string_view message) {
  if (!ValidMessage(message)) return false;
  WindowInfo target;
  if (!FindWindow(windowClass, "", &target)) return false;
  const std::string dir = RuntimeDir();
  sockaddr_un addr;
  if (dir.empty() || !MakeSocketAddress(ListenerPath(dir, target.pid), addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t n = ::sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(fd);
  return n == static_cast<ssize_t>(message.size());
}

}  // namespace tarn::presence
