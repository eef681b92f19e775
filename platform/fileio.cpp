#include "platform/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/lines.h"

namespace tarn {

namespace {

std::mutex g_hookMutex;
FileFaultHook g_hook;

bool WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

std::vector<std::string> ListEntries(const std::string& dir, bool wantDirs) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::stat((dir + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) == wantDirs) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Opens a name of the program's for reading or writing without waiting (a fifo without its other
// end would hold the open for good) and keeps it only when it is a regular file. -1 otherwise, errno
// kept for a failed open and EINVAL for a name that is no regular file. st (when given): what fstat
// said of the file kept.
int OpenRegular(const std::string& path, int flags, mode_t mode = 0, struct stat* st = nullptr) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat own;
  if (!st) st = &own;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

void SetFileFaultHook(FileFaultHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hook = std::move(hook);
}

bool FileFaultInjected(std::string_view op, const std::string& path) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  return g_hook && g_hook(op, path);
}

namespace {

// The one read loop of the readers below. A file whose size already passes maxBytes is not read at
// all (*tooLarge true, Error): the size a regular file claims is known before its first byte, and a
// sparse file of a terabyte would cost the whole bound in memory and time otherwise. One that turns
// out longer while it is read is Error (*tooLarge true) after the pieces of its first maxBytes bytes.
ReadStatus ReadPieces(const std::string& path, size_t maxBytes, const std::function<bool(std::string_view)>& piece,
                      size_t* claimedSize, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  struct stat st;
  const int fd = OpenRegular(path, O_RDONLY, 0, &st);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Error;
  if (claimedSize) *claimedSize = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  ReadStatus status = ReadStatus::Ok;
  bool large = false;
  if (FileFaultInjected("read", path)) {
    status = ReadStatus::Error;
  } else if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) > maxBytes) {
    status = ReadStatus::Error;
    large = true;
  }
  char buf[65536];
  for (size_t read = 0; status == ReadStatus::Ok;) {
    // Never more than one byte past the bound: that byte tells a longer file.
    const size_t room = maxBytes - read;
    const ssize_t n = ::read(fd, buf, room < sizeof buf ? room + 1 : sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) status = ReadStatus::Error;
    else if ((read += static_cast<size_t>(n)) > maxBytes) status = ReadStatus::Error, large = true;
    if (n <= 0 || status != ReadStatus::Ok) break;
    if (!piece(std::string_view(buf, static_cast<size_t>(n)))) break;
  }
  ::close(fd);
  if (tooLarge) *tooLarge = large;
  return status;
}

}  // namespace

ReadStatus ReadFileBytes(const std::string& path, std::string& out, size_t maxBytes, bool* tooLarge) {
  out.clear();
  size_t claimed = 0;
  const ReadStatus status = ReadPieces(
      path, maxBytes,
      [&](std::string_view bytes) {
        // The size the file claims only sizes the buffer: the read itself finds the end, or the bound.
        if (out.empty()) out.reserve(std::min(claimed, maxBytes));
        out.append(bytes);
        return true;
      },
      &claimed, tooLarge);
  if (status != ReadStatus::Ok) out.clear();
  return status;
}

ReadStatus ReadFilePieces(const std::string& path, size_t maxBytes,
                          const std::function<bool(std::string_view)>& piece, size_t* claimedSize) {
  return ReadPieces(path, maxBytes, piece, claimedSize, nullptr);
}

ReadStatus ReadFileHead(const std::string& path, std::string& out, size_t maxBytes) {
  out.clear();
  size_t claimed = 0;
  const ReadStatus status = ReadPieces(
      path, SIZE_MAX,
      [&](std::string_view bytes) {
        if (out.empty()) out.reserve(std::min(claimed, maxBytes));
        out.append(bytes.substr(0, maxBytes - out.size()));
        return out.size() < maxBytes;
      },
      &claimed, nullptr);
  if (status != ReadStatus::Ok) out.clear();
  return status;
}

TFileLines::TFileLines(const std::string& path, size_t maxBytes) : left_(maxBytes) {
  if (FileFaultInjected("read", path)) return;
  fd_ = OpenRegular(path, O_RDONLY);
}

TFileLines::~TFileLines() {
  if (fd_ >= 0) ::close(fd_);
}

bool TFileLines::Next(std::string& line) {
  line.clear();
  if (fd_ < 0) return false;
  for (;;) {
    const size_t lf = buf_.find('\n', pos_);
    if (lf != std::string::npos) {
      line.assign(buf_, pos_, lf - pos_);
      pos_ = lf + 1;
      return true;
    }
    if (end_) {
      if (pos_ >= buf_.size()) return false;
      line.assign(buf_, pos_, std::string::npos);
      pos_ = buf_.size();
      return true;
    }
    buf_.erase(0, pos_);
    pos_ = 0;
    char chunk[16384];
    const ssize_t n = left_ == 0 ? 0 : ::read(fd_, chunk, std::min(sizeof chunk, left_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      end_ = true;
      continue;
    }
    buf_.append(chunk, static_cast<size_t>(n));
    left_ -= static_cast<size_t>(n);
  }
}

namespace {

// A breadcrumb goes over the old bytes of its own file, which is then cut to the new length. A new
// file per save would cost more than the step it records: ext4 gives every new file an inode that
// it looks for past each one freed lately, and a check frees one per save. The file is opened
// before it is looked at, and cut only when it was longer, so that a save costs its write and little
// more. A kept file keeps its mode unless forceMode. -1 when the file cannot be opened for writing
// (the caller renames a new one into place instead), else 1 or 0 for the outcome; a fifo or a device
// put there meanwhile is neither waited for nor written into (0).
int RewriteInPlace(const std::string& path, std::string_view data, mode_t mode, bool forceMode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  bool ok = true;
  if (fd >= 0) {
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return 0;
    }
    const mode_t kept = forceMode ? mode : mode & st.st_mode & 07777;
    if (kept != (st.st_mode & 07777)) ok = ::fchmod(fd, kept) == 0;
  } else if (errno == ENXIO) {
    return 0;  // a fifo without a reader
  } else if (errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    st.st_size = 0;
    ok = ::fchmod(fd, mode) == 0;  // O_CREAT's mode is cut by the umask
  } else {
    return -1;
  }
  ok = ok && WriteAll(fd, data) &&
       (st.st_size <= static_cast<off_t>(data.size()) || ::ftruncate(fd, static_cast<off_t>(data.size())) == 0);
  ok = (::close(fd) == 0) && ok;
  return ok ? 1 : 0;
}

// The temporary file of a rewrite, always a new file of our own: whatever stands at its name (the
// leftover of a killed process, or a link someone planted there) is removed first, and the file is
// created exclusively without following a link, so a rewrite never writes through a link into a
// file outside the program folder, nor renames a link into the real name. Another process that puts
// something there between the two steps makes the next try remove it again; a few tries, then the
// rewrite fails and the old file stays whole. -1 on failure.
int CreateTemporary(const std::string& tmp, mode_t mode) {
  constexpr int kTries = 3;
  for (int i = 0; i < kTries; ++i) {
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return -1;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

TWrittenFile WrittenFileOf(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
          static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ULL +
              static_cast<unsigned long long>(st.st_mtim.tv_nsec)};
}

// Only a regular file is replaced: whatever else stands at the name (a fifo, a device, a folder, or
// a link to one) is no file of ours, and it fails the write. False then; st: what stands there.
bool ReplaceableAt(const std::string& path, struct stat& st, bool& exists) {
  exists = ::stat(path.c_str(), &st) == 0;
  return !exists || S_ISREG(st.st_mode);
}

// The new file written by fill(fd) under the temporary name, then renamed over the old one.
bool ReplaceByTemporary(const std::string& path, const struct stat* old, mode_t mode, bool forceMode,
                        Durability durability, const std::function<bool(int)>& fill,
                        const std::function<void(const TWrittenFile&)>* named = nullptr) {
  if (!forceMode && old) mode &= old->st_mode & 07777;
  const std::string tmp = path + kTemporarySuffix;
  const int fd = CreateTemporary(tmp, mode);
  if (fd < 0) return false;
  ::fchmod(fd, mode);  // O_CREAT's mode is cut by the umask; a kept mode must stay as it was
  const bool breadcrumb = durability == Durability::Breadcrumb;
  bool ok = fill(fd) && (breadcrumb || ::fsync(fd) == 0);
  struct stat written;
  if (ok && named) {
    ok = ::fstat(fd, &written) == 0;
    if (ok) (*named)(WrittenFileOf(written));
  }
  ok = (::close(fd) == 0) && ok;
  // ext4 writes a file's data out at once when a rename replaces another file (auto_da_alloc, its
  // guard for programs that skip the flush), which is the flush a breadcrumb goes without: the old
  // file goes first. Killed between the two, the program leaves no breadcrumb, as before its step.
  if (ok && breadcrumb) ::unlink(path.c_str());
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// WriteFileAtomic past the fault seam.
bool Rewrite(const std::string& path, std::string_view data, mode_t mode, bool forceMode, Durability durability,
             const std::function<void(const TWrittenFile&)>* named = nullptr) {
  struct stat st;
  bool exists = false;
  if (!ReplaceableAt(path, st, exists)) return false;
  if (durability == Durability::Breadcrumb) {
    const int done = RewriteInPlace(path, data, mode, forceMode);
    if (done >= 0) return done == 1;
  }
  return ReplaceByTemporary(path, exists ? &st : nullptr, mode, forceMode, durability,
                            [data](int fd) { return WriteAll(fd, data); }, named);
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode, bool forceMode,
                     Durability durability) {
  if (FileFaultInjected("write", path)) return false;
  return Rewrite(path, data, mode, forceMode, durability);
}

bool WriteFileAtomicNamed(const std::string& path, std::string_view data,
                          const std::function<void(const TWrittenFile&)>& named) {
  if (FileFaultInjected("write", path)) return false;
  return Rewrite(path, data, 0600, false, Durability::PowerCut, &named);
}

bool WriteFileAtomicPieces(const std::string& path, const std::function<bool(const TPutBytes& put)>& write,
                           mode_t mode) {
  if (FileFaultInjected("write", path)) return false;
  struct stat st;
  bool exists = false;
  if (!ReplaceableAt(path, st, exists)) return false;
  return ReplaceByTemporary(path, exists ? &st : nullptr, mode, false, Durability::PowerCut, [&](int fd) {
    // Small pieces (a line each) go out together.
    std::string buffer;
    constexpr size_t kBuffer = size_t{256} << 10;
    bool ok = true;
    const TPutBytes put = [&](std::string_view bytes) {
      if (!ok) return false;
      if (buffer.size() + bytes.size() > kBuffer) {
        ok = WriteAll(fd, buffer) && (bytes.size() < kBuffer || WriteAll(fd, bytes));
        buffer.clear();
        if (bytes.size() >= kBuffer) return ok;
      }
      buffer.append(bytes);
      return ok;
    };
    return write(put) && ok && WriteAll(fd, buffer);
  });
}

bool WrittenFileAt(const std::string& path, TWrittenFile& file) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  file = WrittenFileOf(st);
  return true;
}

namespace {

// The file's bytes are exactly data (read past the fault seam: this is no read of the caller's).
bool HoldsExactly(const std::string& path, std::string_view data) {
  const int fd = OpenRegular(path, O_RDONLY);
  if (fd < 0) return false;
  std::string bytes(data.size() + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got == data.size() && std::string_view(bytes).substr(0, got) == data;
}

}  // namespace

bool RewriteIfChanged(const std::string& path, std::string_view data, mode_t mode, bool forceMode) {
  if (FileFaultInjected("write", path)) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == data.size() &&
      (forceMode ? mode : mode & st.st_mode & 07777) == (st.st_mode & 07777) && HoldsExactly(path, data))
    return true;
  return Rewrite(path, data, mode, forceMode, Durability::PowerCut);
}

bool AppendFileBytes(const std::string& path, std::string_view data) {
  if (FileFaultInjected("append", path)) return false;
  // A file that is there, or a link to one, is appended to; a new file is made at the name itself,
  // never through a link that points nowhere (which would create its target, wherever it points).
  int fd = OpenRegular(path, O_WRONLY | O_APPEND);
  if (fd < 0 && errno == ENOENT) {
    fd = OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) fd = OpenRegular(path, O_WRONLY | O_APPEND);  // made meanwhile
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  return (::close(fd) == 0) && ok;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, std::string_view lineEnd) {
  size_t total = 0;
  for (const auto& l : lines) total += l.size() + lineEnd.size();
  std::string out;
  out.reserve(total);
  for (const auto& l : lines) {
    out += l;
    out += lineEnd;
  }
  return out;
}

ReadStatus LoadLines(const std::string& path, std::vector<std::string>& lines, size_t maxBytes, bool* tooLarge) {
  std::string bytes;
  ReadStatus st = ReadFileBytes(path, bytes, maxBytes, tooLarge);
  // The string list would end the text at a NUL, and a list or log rewritten from what was read
  // would then lose everything behind it. A NUL in one of our files is damage (a partner program,
  // a crash): it is read as a blank so that every line survives the next rewrite.
  for (char& c : bytes)
    if (c == '\0') c = ' ';
  lines = st == ReadStatus::Ok ? SplitLines(bytes) : std::vector<std::string>{};
  return st;
}

bool SaveLines(const std::string& path, const std::vector<std::string>& lines, mode_t mode, Durability durability) {
  return WriteFileAtomic(path, JoinLines(lines), mode, false, durability);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& path) {
  if (FileFaultInjected("mkdir", path)) return false;
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  return errno == EEXIST && DirectoryExists(path);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty() || DirectoryExists(path)) return !path.empty();
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(path.substr(0, slash))) return false;
  return CreateDir(path);
}

bool RemoveFile(const std::string& path) {
  if (FileFaultInjected("remove", path)) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool RemoveDir(const std::string& path) {
  if (FileFaultInjected("remove", path)) return false;
  return ::rmdir(path.c_str()) == 0;
}

bool RenamePath(const std::string& from, const std::string& to) {
  if (FileFaultInjected("rename", from)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool CopyFileBytes(const std::string& from, const std::string& to, bool failIfExists) {
  if (failIfExists && (FileExists(to) || DirectoryExists(to))) return false;
  std::string bytes;
  if (ReadFileBytes(from, bytes) != ReadStatus::Ok) return false;
  return WriteFileAtomic(to, bytes);
}

long long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

long long FileAge(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool SetFileAge(const std::string& path, long long age) {
  if (age < 0) return false;
  const struct timespec stamp = {static_cast<time_t>(age / 1000000000LL), static_cast<long>(age % 1000000000LL)};
  const struct timespec times[2] = {stamp, stamp};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::vector<std::string> ListFiles(const std::string& dir) { return ListEntries(dir, false); }
std::vector<std::string> ListDirs(const std::string& dir) { return ListEntries(dir, true); }

}  // namespace tarn
