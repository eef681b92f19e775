// Cross-process presence: which windows of interest are alive, the check lock, the single-instance
// mutex and close requests between processes.
//
// On Windows the program found its peers through window classes and captions (FindWindow), marked a
// running check by the caption "POP3LIB_RUN" of its hidden window, kept one instance through the
// mutex "TRN2EXE" and was closed by WM_CLOSE. Here one per-user runtime folder stands in for all of
// it: $XDG_RUNTIME_DIR/tarnwk, else a private folder in the user's home ($XDG_STATE_HOME/tarnwk, else
// ~/.local/state/tarnwk), never a shared /tmp name that another user could take first.
//
// - A window record is a small file (class, caption, pid) kept alive by an advisory lock that its
//   owner holds on a companion lock file; a process that dies (even by SIGKILL) drops the lock, and
//   scanners treat its record as gone and remove it. Captions change by an atomic file replace.
// - The check lock is a file lock taken atomically (an open-file-description lock, which others can
//   test without taking it), held while the owner's caption reads "POP3LIB_RUN". The foreign caption "SMTPLIB_RUN" is honoured but never set by this program.
// - A named mutex is a locked file in the runtime folder.
// - A process that takes close requests opens a local socket in the runtime folder, named after its
//   pid; a close request (WM_CLOSE) is a short message on it, which the owner reads from its event
//   loop. The folder's mode 0700 keeps other users out.
// - Every descriptor is close-on-exec, so started programs (tools, a restarted instance) inherit no
//   lock.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::presence {

// The runtime folder (created on first use, mode 0700, the folders above it in the home as needed).
// Empty when it cannot be used: it cannot be made, or it is a link, no folder or belongs to another
// user. Every operation below then fails (no record, no lock, no listener) rather than use a folder
// another user controls; the start of the program asks CheckRuntimeDir why, to say so.
std::string RuntimeDir();

enum class RuntimeDirProblem { None, CannotCreate, Link, NotAFolder, NotOurs };
struct RuntimeDirCheck {
  std::string dir;  // the folder meant; empty when the user has no home folder
  RuntimeDirProblem problem = RuntimeDirProblem::None;
};
// The runtime folder as RuntimeDir makes it, with the reason when it cannot be used.
RuntimeDirCheck CheckRuntimeDir();
// Tests point the runtime folder elsewhere; an empty path returns to the default.
void SetRuntimeDirForTests(std::string dir);

struct WindowInfo {
  std::string windowClass;
  std::string caption;
  pid_t pid = 0;
};

// A live window record owned by this process. Destroying it removes the record.
class WindowRecord {
 public:
  WindowRecord(std::string windowClass, std::string caption);
  ~WindowRecord();
  WindowRecord(const WindowRecord&) = delete;
  WindowRecord& operator=(const WindowRecord&) = delete;

  bool Valid() const;
  const std::string& WindowClass() const;
  const std::string& Caption() const;
  bool SetCaption(std::string caption);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Live windows across processes (this one included); an empty class or caption matches any.
std::vector<WindowInfo> ListWindows();
// FindWindow(class, caption): true with the first live match (in a fixed order) in *found; false
// with *found cleared. Scans remove the records of processes that died.
bool FindWindow(std::string_view windowClass, std::string_view caption, WindowInfo* found = nullptr);

// True when any process shows the caption "POP3LIB_RUN" or "SMTPLIB_RUN", or holds the check lock.
bool CheckRunningAnywhere();

// A lock is a regular file in the runtime folder. Anything else at the name of one (a folder, a
// socket, a fifo, a link) is no held lock: taking the lock renames it aside, to a name of its own in
// the same folder, and makes the file anew. At the start of the program: clears the names of the
// check lock and of the named mutexes given that way, and returns the path of the first one whose
// occupant could not be put aside (empty when every name is usable, or without a runtime folder),
// so that the start can say so instead of taking the name for a lock another process holds.
std::string UnusableLockName(const std::vector<std::string>& mutexNames);

// The check lock behind the caption "POP3LIB_RUN". TryAcquire is atomic across processes and refuses
// a second CheckLock in the same process as well; the lock ends with Release, the object or the
// process.
class CheckLock {
 public:
  CheckLock() = default;
  ~CheckLock();
  CheckLock(const CheckLock&) = delete;
  CheckLock& operator=(const CheckLock&) = delete;
  bool TryAcquire();
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A named mutex ("TRN2EXE"): held from TryLock until Unlock or the end of the process.
class NamedMutex {
 public:
  explicit NamedMutex(std::string name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  bool TryLock();
  // Waits up to timeoutMs (polling) for the mutex; used by a restarted instance.
  bool LockWithin(int timeoutMs);
  void Unlock();
  bool Held() const { return fd_ >= 0; }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  int fd_ = -1;
};

// Close requests. The receiving process opens a listener (one per process); its fd becomes readable
// when a request arrives, and TakeMessages returns the messages received ("WM_CLOSE").
class MessageListener {
 public:
  MessageListener();
  ~MessageListener();
  MessageListener(const MessageListener&) = delete;
  MessageListener& operator=(const MessageListener&) = delete;
  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  std::vector<std::string> TakeMessages();

 private:
  int fd_ = -1;
  std::string path_;
};

// Sends a message ("WM_CLOSE") to the process that owns the first live window of the class.
// False when the message is not a short word (letters, digits, '_'), when there is no such window
// or when its process does not listen. Listeners drop anything else they receive.
bool PostMessageToWindow(std::string_view windowClass, std::string_view message);

}  // namespace tarn::presence
