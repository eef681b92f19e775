#include "platform/presence.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "tests/support/childproc.h"
#include "tests/support/notafile.h"
#include "tests/support/tempdir.h"

namespace tarn::presence {
namespace {

using tarn::test::TempDir;

constexpr int kWaitMs = 5000;

// A presence_helper process; killed with SIGKILL at the latest when the object goes.
using Helper = tarn::test::PresenceHelper;

class PresenceTest : public ::testing::Test {
 protected:
  // The variables that choose the runtime folder; tests change them, TearDown puts them back.
  static constexpr const char* kEnvironment[] = {"XDG_RUNTIME_DIR", "XDG_STATE_HOME", "HOME"};

  void SetUp() override {
    for (const char* name : kEnvironment)
      if (const char* old = std::getenv(name)) savedEnv_[name] = old;
    ::setenv("XDG_RUNTIME_DIR", tmp_.Path().c_str(), 1);
    SetRuntimeDirForTests("");
    dir_ = tmp_.Path() + "/tarnwk";
  }
  void TearDown() override {
    SetRuntimeDirForTests("");
    ResetClockHooks();
    for (const char* name : kEnvironment) {
      if (savedEnv_.count(name)) ::setenv(name, savedEnv_[name].c_str(), 1);
      else ::unsetenv(name);
    }
  }

  std::vector<std::string> RecordFiles() {
    std::vector<std::string> found;
    for (const auto& name : ListFiles(dir_)) {
      if (name.rfind("win-", 0) == 0) found.push_back(name);
    }
    return found;
  }

  TempDir tmp_;
  std::string dir_;
  std::map<std::string, std::string> savedEnv_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(PresenceTest, RuntimeFolderIsPrivateToThisUser) {
  EXPECT_EQ(RuntimeDir(), dir_);
  EXPECT_EQ(ModeOf(dir_), 0700u);
  ::chmod(dir_.c_str(), 0755);
  EXPECT_EQ(RuntimeDir(), dir_);
  EXPECT_EQ(ModeOf(dir_), 0700u);

  // A link in place of the folder may lead anywhere: refused.
  const std::string link = tmp_.Path() + "/link";
  ASSERT_EQ(::symlink(dir_.c_str(), link.c_str()), 0);
  SetRuntimeDirForTests(link);
  EXPECT_EQ(RuntimeDir(), "");
  EXPECT_FALSE(WindowRecord("TPOP3LIB", "POP3LIB").Valid());

  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  const std::string foreign = tmp_.Path() + "/foreign";
  ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  SetRuntimeDirForTests(foreign);
  EXPECT_EQ(RuntimeDir(), "");
  EXPECT_FALSE(WindowRecord("TPOP3LIB", "POP3LIB").Valid());
  CheckLock lock;
  EXPECT_FALSE(lock.TryAcquire());
  NamedMutex mutex("TRN2EXE");
  EXPECT_FALSE(mutex.TryLock());
  MessageListener listener;
  EXPECT_FALSE(listener.Valid());
  EXPECT_TRUE(ListFiles(foreign).empty());
}

TEST_F(PresenceTest, WithoutXdgRuntimeDirTheFolderIsInTheHomeAndPrivate) {
  const std::string home = tmp_.Path() + "/home";
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(RuntimeDir(), home + "/.local/state/tarnwk");
  for (const char* made : {"/.local", "/.local/state", "/.local/state/tarnwk"})
    EXPECT_EQ(ModeOf(home + made), 0700u) << made;
  WindowRecord record("Ttrnmain", "Tarnwick");
  EXPECT_TRUE(record.Valid());
  EXPECT_TRUE(FindWindow("Ttrnmain", "Tarnwick"));

  // A relative XDG_STATE_HOME is no base folder; an absolute one is, its own folders made as well.
  ::setenv("XDG_STATE_HOME", "state", 1);
  EXPECT_EQ(RuntimeDir(), home + "/.local/state/tarnwk");
  const std::string state = tmp_.Path() + "/state/deep";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  EXPECT_EQ(RuntimeDir(), state + "/tarnwk");
  for (const std::string& made : {tmp_.Path() + "/state", state, state + "/tarnwk"})
    EXPECT_EQ(ModeOf(made), 0700u) << made;
}

TEST_F(PresenceTest, UnusableFolderTellsWhy) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string home = tmp_.Path() + "/home", state = home + "/.local/state";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_STATE_HOME");
  ASSERT_TRUE(ForceDirectories(state));
  // What another user could have placed under the name before us: a link to a folder they can read,
  // or a file.
  ASSERT_EQ(::symlink(tmp_.Path().c_str(), (state + "/tarnwk").c_str()), 0);
  RuntimeDirCheck check = CheckRuntimeDir();
  EXPECT_EQ(check.dir, state + "/tarnwk");
  EXPECT_EQ(check.problem, RuntimeDirProblem::Link);
  EXPECT_EQ(RuntimeDir(), "");
  NamedMutex mutex("TRN2EXE");
  EXPECT_FALSE(mutex.TryLock());
  EXPECT_FALSE(tarn::FileExists(tmp_.Path() + "/mutex-TRN2EXE.lock"));

  ASSERT_EQ(::unlink((state + "/tarnwk").c_str()), 0);
  tarn::test::WriteFile(state + "/tarnwk", "");
  EXPECT_EQ(CheckRuntimeDir().problem, RuntimeDirProblem::NotAFolder);

  // A base folder that cannot be made: a file in the way.
  ::setenv("XDG_STATE_HOME", (state + "/tarnwk/below").c_str(), 1);
  check = CheckRuntimeDir();
  EXPECT_EQ(check.dir, state + "/tarnwk/below/tarnwk");
  EXPECT_EQ(check.problem, RuntimeDirProblem::CannotCreate);

  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  const std::string foreign = tmp_.Path() + "/foreign";
  ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((foreign + "/tarnwk").c_str(), 0700), 0);
  ASSERT_EQ(::chown((foreign + "/tarnwk").c_str(), 65534, 65534), 0);
  ::setenv("XDG_STATE_HOME", foreign.c_str(), 1);
  EXPECT_EQ(CheckRuntimeDir().problem, RuntimeDirProblem::NotOurs);
}

TEST_F(PresenceTest, FindWindowMatchesClassAndCaption) {
  WindowRecord main("Ttrnmain", "Tarnwick v2.31");
  WindowRecord engine("TPOP3LIB", "POP3LIB");
  // Caption bytes cross as they are: CP932 text, and the record's own separators.
  WindowRecord odd("TFormPopUp", "新着メール\n%0A=1");
  ASSERT_TRUE(main.Valid() && engine.Valid() && odd.Valid());

  struct Row {
    const char* cls;
    const char* caption;
    const char* foundClass;  // nullptr: no match
  } rows[] = {
      {"Ttrnmain", "", "Ttrnmain"},
      {"", "POP3LIB", "TPOP3LIB"},
      {"TPOP3LIB", "POP3LIB", "TPOP3LIB"},
      {"TPOP3LIB", "POP3LIB_RUN", nullptr},
      {"Ttrnmain", "POP3LIB", nullptr},
      {"ttrnmain", "", nullptr},
      {"", "新着メール\n%0A=1", "TFormPopUp"},
      {"TFsetmbox1", "", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.cls) + " / " + r.caption);
    WindowInfo w;
    EXPECT_EQ(FindWindow(r.cls, r.caption, &w), r.foundClass != nullptr);
    EXPECT_EQ(w.windowClass, r.foundClass ? r.foundClass : "");
    EXPECT_EQ(w.pid, r.foundClass ? ::getpid() : 0);
  }
  EXPECT_EQ(ListWindows().size(), 3u);

  ASSERT_TRUE(engine.SetCaption("POP3LIB_RUN"));
  EXPECT_EQ(engine.Caption(), "POP3LIB_RUN");
  EXPECT_TRUE(FindWindow("TPOP3LIB", "POP3LIB_RUN"));
  EXPECT_FALSE(FindWindow("TPOP3LIB", "POP3LIB"));

  {
    WindowRecord gone("Ttrnviewer", "");
    EXPECT_TRUE(FindWindow("Ttrnviewer", ""));
  }
  EXPECT_FALSE(FindWindow("Ttrnviewer", ""));
  EXPECT_EQ(RecordFiles().size(), 6u);  // record and lock file of each of the three left
}

TEST_F(PresenceTest, RecordOfKilledProcessIsGone) {
  Helper helper({"register-window", "TFsetmbox1", "設定"});
  ASSERT_EQ(helper.ReadLine(), "ready");
  WindowInfo w;
  ASSERT_TRUE(FindWindow("TFsetmbox1", "設定", &w));
  EXPECT_EQ(w.pid, helper.Pid());

  helper.Kill();
  EXPECT_FALSE(FindWindow("TFsetmbox1", ""));
  EXPECT_TRUE(RecordFiles().empty());
}

// A scan must remove what dead processes left, and nothing that a live one is building.
TEST_F(PresenceTest, ScansRemoveLeftoversOnly) {
  ASSERT_EQ(RuntimeDir(), dir_);
  auto make = [&](const std::string& name, int ageSeconds) {
    const std::string path = dir_ + "/" + name;
    ASSERT_TRUE(WriteFileAtomic(path, "x"));
    timeval times[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
  };
  make("win-1-0-a.rec", 0);    // record without its lock file
  make("win-1-1-b.lck", 60);   // creation cut short long ago
  make("win-1-1-b.tmp", 60);
  make("win-1-2-c.tmp", 60);
  make("win-1-3-d.lck", 0);    // a creation may be under way
  make("win-1-4-e.rec", 0);    // unreadable record with a free lock
  make("win-1-4-e.lck", 0);
  make("win-1-5-f.rec", 0);    // a lock file that is a fifo with nobody at its other end, young
  ASSERT_EQ(::mkfifo((dir_ + "/win-1-5-f.lck").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir_ + "/win-1-6-g.lck").c_str(), 0600), 0);  // and alone, old
  timeval old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
  ASSERT_EQ(::utimes((dir_ + "/win-1-6-g.lck").c_str(), old), 0);
  ASSERT_EQ(tarn::test::InChild([] { return ListWindows().empty() ? 0 : 1; }), 0) << "-1: the scan waited";
  EXPECT_TRUE(ListWindows().empty());
  EXPECT_EQ(RecordFiles(), std::vector<std::string>{"win-1-3-d.lck"});

  std::atomic<bool> stop{false};
  std::thread scanner([&] {
    while (!stop) ListWindows();
  });
  for (int i = 0; i < 200; ++i) {
    WindowRecord r("Ttrndelete", std::to_string(i));
    ASSERT_TRUE(r.Valid());
    ASSERT_TRUE(FindWindow("Ttrndelete", std::to_string(i))) << i;
  }
  stop = true;
  scanner.join();
}

TEST_F(PresenceTest, CheckLockIsExclusiveAcrossProcesses) {
  CheckLock first, second;
  EXPECT_FALSE(CheckRunningAnywhere());
  ASSERT_TRUE(first.TryAcquire());
  EXPECT_FALSE(second.TryAcquire());
  EXPECT_TRUE(CheckRunningAnywhere());
  first.Release();
  EXPECT_FALSE(CheckRunningAnywhere());

  {
    Helper helper({"hold-lock"});
    ASSERT_EQ(helper.ReadLine(), "ready");
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_TRUE(CheckRunningAnywhere());
    helper.Kill();
    EXPECT_FALSE(CheckRunningAnywhere());
    EXPECT_TRUE(second.TryAcquire());
    second.Release();
  }

  // Another process's probe holds the lock for an instant; that must not make a check believe
  // that another one runs.
  std::atomic<bool> stop{false};
  std::thread prober([&] {
    while (!stop) CheckRunningAnywhere();
  });
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    if (first.TryAcquire()) first.Release();
    else ++refused;
  }
  stop = true;
  prober.join();
  EXPECT_EQ(refused, 0);
}

// Tools and a restarted instance are started while the locks are held; they must not keep them.
TEST_F(PresenceTest, StartedProgramsInheritNoLocks) {
  auto lock = std::make_unique<CheckLock>();
  auto mutex = std::make_unique<NamedMutex>("TRN2EXE");
  ASSERT_TRUE(lock->TryAcquire() && mutex->TryLock());
  Helper child({"register-window", "TFormCF3", ""});
  ASSERT_EQ(child.ReadLine(), "ready");
  lock.reset();
  mutex.reset();
  EXPECT_FALSE(CheckRunningAnywhere());
  EXPECT_TRUE(NamedMutex("TRN2EXE").TryLock());
}

TEST_F(PresenceTest, CheckCaptionsCountAsRunningCheck) {
  const struct {
    const char* caption;
    bool running;
  } rows[] = {{"POP3LIB_RUN", true}, {"SMTPLIB_RUN", true}, {"POP3LIB", false}, {"pop3lib_run", false}};
  for (const auto& r : rows) {
    Helper helper({"register-window", "TPOP3LIB", r.caption});
    ASSERT_EQ(helper.ReadLine(), "ready");
    EXPECT_EQ(CheckRunningAnywhere(), r.running) << r.caption;
    helper.Kill();
    EXPECT_FALSE(CheckRunningAnywhere()) << r.caption;
  }
}

TEST_F(PresenceTest, NamedMutexIsExclusiveAndWaitsOnTheClockHooks) {
  {
    NamedMutex a("TRN2EXE"), b("TRN2EXE"), other("OTHER");
    ASSERT_TRUE(a.TryLock());
    EXPECT_FALSE(b.TryLock());
    EXPECT_TRUE(other.TryLock());
    // A name cannot lead out of the runtime folder.
    NamedMutex escape("../escape");
    EXPECT_TRUE(escape.TryLock());
    EXPECT_FALSE(FileExists(tmp_.Path() + "/escape.lock"));
  }

  Helper helper({"hold-mutex", "TRN2EXE"});
  ASSERT_EQ(helper.ReadLine(), "ready");
  uint64_t now = 0;
  int sleeps = 0;
  bool killOnSleep = false;
  SetClockHooks({[&] { return now; },
                 [&](uint32_t ms) {
                   now += ms;
                   ++sleeps;
                   if (killOnSleep) helper.Kill();
                 },
                 {}, {}, {}, {}});
  NamedMutex m("TRN2EXE");
  EXPECT_FALSE(m.TryLock());
  EXPECT_FALSE(m.LockWithin(1000));
  EXPECT_GE(now, 1000u);
  EXPECT_LE(now, 1100u);
  EXPECT_GE(sleeps, 2);

  // The holder ends during the wait: a restarted instance gets the mutex.
  killOnSleep = true;
  now = sleeps = 0;
  EXPECT_TRUE(m.LockWithin(1000));
  EXPECT_TRUE(m.Held());
  EXPECT_LT(now, 1000u);
}

// Something other than a regular file at the name of the check lock or of the mutex (left there,
// or put there) holds no lock: taking the lock puts it aside in the runtime folder, under a name of
// its own, and takes the lock on a new file, which locks as the file always does. Where it cannot be
// put aside, the lock is not taken and the start learns which name it is.
TEST_F(PresenceTest, ALockNameThatIsNoFileIsPutAsideAndTheLockTaken) {
  using tarn::test::TNotAFile;
  ASSERT_FALSE(RuntimeDir().empty());
  const std::string checkLock = dir_ + "/check.lock", mutexFile = dir_ + "/mutex-TRN2EXE.lock";
  for (const TNotAFile kind : tarn::test::kNotAFiles) {
    for (const std::string& path : {checkLock, mutexFile}) {
      SCOPED_TRACE(path + " as a " + tarn::test::NotAFileName(kind));
      const bool isCheckLock = path == checkLock;
      tarn::test::PlantNotAFile(path, kind);
      EXPECT_FALSE(CheckRunningAnywhere());
      {
        CheckLock lock, other;
        NamedMutex mutex("TRN2EXE"), second("TRN2EXE");
        ASSERT_TRUE(isCheckLock ? lock.TryAcquire() : mutex.TryLock());
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_FALSE(isCheckLock ? other.TryAcquire() : second.TryLock());
        EXPECT_EQ(CheckRunningAnywhere(), isCheckLock);
        // What stood there is kept, beside it.
        int aside = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
          const std::string name = e.path().filename().string();
          if (name.rfind(BaseName(path) + ".aside-", 0) == 0 && tarn::test::StillPlanted(e.path().string(), kind)) {
            ++aside;
            tarn::test::RemoveNotAFile(e.path().string(), kind);
          }
        }
        EXPECT_EQ(aside, 1);
      }
      tarn::test::RemoveNotAFile(path, kind);
    }
  }

  // A name whose occupant cannot be moved: no lock, and the start is told which name it is.
  SetFileFaultHook([](std::string_view op, const std::string&) { return op == "rename"; });
  for (const std::string& path : {checkLock, mutexFile}) {
    SCOPED_TRACE(path);
    tarn::test::PlantNotAFile(path, TNotAFile::Folder);
    CheckLock lock;
    NamedMutex mutex("TRN2EXE");
    EXPECT_FALSE(path == checkLock ? lock.TryAcquire() : mutex.TryLock());
    EXPECT_EQ(UnusableLockName({"TRN2EXE"}), path);
    EXPECT_TRUE(tarn::test::StillPlanted(path, TNotAFile::Folder));
    tarn::test::RemoveNotAFile(path, TNotAFile::Folder);
  }
  SetFileFaultHook(nullptr);
  EXPECT_EQ(UnusableLockName({"TRN2EXE"}), "");
  tarn::test::PlantNotAFile(mutexFile, TNotAFile::Socket);
  EXPECT_EQ(UnusableLockName({"TRN2EXE"}), "");
  EXPECT_FALSE(tarn::test::StillPlanted(mutexFile, TNotAFile::Socket));
  tarn::test::RemoveNotAFile(mutexFile, TNotAFile::Socket);
}

TEST_F(PresenceTest, CloseRequestReachesTheOwnerOfTheWindow) {
  Helper helper({"listen", "Ttrnmain"});
  ASSERT_EQ(helper.ReadLine(), "ready");
  EXPECT_FALSE(PostMessageToWindow("Ttrnmain", "WM CLOSE"));
  EXPECT_FALSE(PostMessageToWindow("Ttrnviewer", "WM_CLOSE"));
  EXPECT_TRUE(PostMessageToWindow("Ttrnmain", "WM_CLOSE"));
  EXPECT_EQ(helper.ReadLine(), "WM_CLOSE");
  EXPECT_EQ(helper.WaitExit(), 0);

  // A window whose process takes no requests.
  Helper silent({"register-window", "TPOP3LIB", "POP3LIB"});
  ASSERT_EQ(silent.ReadLine(), "ready");
  EXPECT_FALSE(PostMessageToWindow("TPOP3LIB", "WM_CLOSE"));
}

TEST_F(PresenceTest, ListenerIgnoresMalformedMessages) {
  MessageListener listener;
  ASSERT_TRUE(listener.Valid());
  MessageListener second;
  EXPECT_FALSE(second.Valid());  // one per process

  const std::string path = dir_ + "/msg-" + std::to_string(::getpid()) + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  for (const std::string& m : {std::string(4096, 'A'), std::string(33, 'A'), std::string("WM CLOSE"),
                               std::string("WM_CLOSE\n"), std::string("\x81\x40"), std::string()}) {
    EXPECT_EQ(::sendto(fd, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr),
              static_cast<ssize_t>(m.size()));
  }
  ::close(fd);
  WindowRecord record("Ttrnmain", "Tarnwick v2.31");
  ASSERT_TRUE(PostMessageToWindow("Ttrnmain", "WM_CLOSE"));
  pollfd p{listener.Fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, kWaitMs), 1);
  EXPECT_EQ(listener.TakeMessages(), std::vector<std::string>{"WM_CLOSE"});
  EXPECT_TRUE(listener.TakeMessages().empty());
}

}  // namespace
}  // namespace tarn::presence
