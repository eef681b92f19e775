// A check killed (SIGKILL) at any instant of a call that deletes spam leaves, once the next check has
// done its work, one individual log per deleted mail and one LOG\888888 copy per kept mail: in both
// check modes, with PIPELINING and without, against Dovecot. The logs the killed call wrote for
// deletions the server never made, and the copies of mails the next check judges again, are gone;
// those of deletions a QUIT may have made final, and of mails whose seen-mail records stand, stay.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/checkstate.h"
#include "check/callend.h"
#include "check/check_testkit.h"
#include "check/mode0.h"
#include "check/mode1.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"
#include "settings/settings.h"
#include "tests/support/dovecot.h"
#include "tests/support/testmail.h"

namespace {

using checktest::CheckRoutineTest;
using tarn::test::DovecotServer;
using TIds = std::multiset<std::string>;

// Nine new mails; 3, 6 and 9 from the listed sender. The scan takes the newest first.
constexpr int kMails = 9;
bool IsSpam(int n) { return n % 3 == 0; }
constexpr size_t kSpam = 3;

enum class TKillAt {
  DuringTheScan,         // the second spam's log written, the scan still going
  AfterFirstDele,        // the server accepted the first DELE
  AfterLastDele,         // every DELE accepted, the deletion log about to be saved
  BeforeQuit,            // the deletion log saved, QUIT waits for the socket
  AfterQuitsFirstByte,   // QUIT sent, its answer not read
  AfterLog02,            // QUIT answered, LOG02 written, the seen-mail list waiting beside the stored one
};

bool QuitWentOut(TKillAt at) { return at == TKillAt::AfterQuitsFirstByte || at == TKillAt::AfterLog02; }

using TCase = std::tuple<int, bool, TKillAt>;  // check mode, PIPELINING, where the kill falls

class KilledCallFiles : public CheckRoutineTest, public ::testing::WithParamInterface<TCase> {
 protected:
  void SetUp() override {
    CheckRoutineTest::SetUp();
    if (!DovecotServer::Available()) GTEST_SKIP() << "Dovecot is not installed (install dovecot-pop3d)";
    checktest::DenyBadSender(paths);
    Settings().Debug.LOG_HED = 1;
    Settings().Debug.LOG_NEW = 1;
    dovecot.AddUser("alice", "secret");
    for (int n = 1; n <= kMails; ++n) {
      const std::string from = IsSpam(n) ? "spam@bad.example" : "a" + std::to_string(n) + "@good.example";
      const std::string uidl = dovecot.AddMail("alice", tarn::test::DatedMail(from, "m" + std::to_string(n), n));
      (IsSpam(n) ? spam : good).insert(uidl);
    }
    ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
    SetAccount(0, dovecot.Port());
    // The engine speaks one command at a time to a server it has on this list.
    if (!std::get<1>(GetParam()))
      Pop3Engine().WithoutPipelining.insert("127.0.0.1:" + std::to_string(dovecot.Port()) + ":alice");
  }
  int Routine(Ttrnmain& form, int account) const {
    return std::get<0>(GetParam()) == 1 ? CheckAccountMailMode1(form, account) : CheckAccountMailMode0(form, account);
  }
  // The account's check in a child process killed where the case says.
  void RunKilled(TKillAt at) {
    Pop3Cleanup();  // the child starts the engine's worker of its own
    const pid_t child = ::fork();
    if (child == 0) {
      Arm(at);
      checktest::RunAccountFresh(*form, 0, [this](Ttrnmain& f, int a) { return Routine(f, a); });
      ::_exit(3);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  // In the child: the hooks that kill it. The call's state is read on the main thread between its
  // steps (pump) and on the engine's worker while the main thread waits for it (waitFd).
  void Arm(TKillAt at) {
    const std::string log01 = paths.Log01(), log99 = paths.Log99();
    static std::atomic<bool> log01Saved{false}, quitSent{false};
    tarn::SetFileFaultHook([=](std::string_view op, const std::string& path) {
      if (op == "write" && path == log01) {
        if (at == TKillAt::AfterLastDele) ::raise(SIGKILL);
        log01Saved = true;
      }
      if (at == TKillAt::AfterLog02 && op == "write" && path == log99) ::raise(SIGKILL);
      return false;
    });
    static TKillAt killAt;
    killAt = at;
    static const auto killIfDue = [] {
      const TCheckRunState& st = CheckRunState();
      size_t logs = 0;
      for (const std::string& path : st.CallFiles) logs += path.find("/888888/") == std::string::npos ? 1 : 0;
      // A DELE the server accepted makes its mail's log final at QUIT.
      if ((killAt == TKillAt::DuringTheScan && logs >= 2) ||
          (killAt == TKillAt::AfterFirstDele && !st.FilesFinalAtQuit.empty()))
        ::raise(SIGKILL);
    };
    tarn::ClockHooks hooks;
    hooks.pump = [] { killIfDue(); };
    // After the deletion log is saved, the first wait for a socket that is to take data is QUIT's,
    // and the next wait for data is for its answer.
    hooks.waitFd = [at](pollfd& p, uint32_t ms) {
      killIfDue();
      if (log01Saved && (p.events & POLLOUT) != 0) {
        if (at == TKillAt::BeforeQuit) ::raise(SIGKILL);
        quitSent = true;
      } else if (quitSent && (p.events & POLLIN) != 0 && at == TKillAt::AfterQuitsFirstByte) {
        ::raise(SIGKILL);
      }
      return ::poll(&p, 1, static_cast<int>(ms));
    };
    tarn::SetClockHooks(hooks);
  }
  // The identifiers of the individual logs of deleted mails (LOG\yyyymm) and of kept mails
  // (LOG\888888), one per file.
  void ReadLogs(TIds& deleted, TIds& kept) {
    constexpr std::string_view kKey = "識別情報 ： ";
    for (const auto& folder : std::filesystem::directory_iterator(paths.At("LOG"))) {
      const std::string name = folder.path().filename().string();
      if (!folder.is_directory() || name == "DEBUG") continue;
      for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
        const std::string text = tarn::test::ReadFile(file.path().string());
        const size_t key = text.find(kKey);
        const size_t end = text.find("\r\n", key);
        const std::string id = key == std::string::npos ? file.path().string()
                                                         : text.substr(key + kKey.size(), end - key - kKey.size());
        (name == "888888" ? kept : deleted).insert(id);
      }
    }
  }

  DovecotServer dovecot;
  TIds spam, good;
};

TEST_P(KilledCallFiles, TheNextCheckLeavesOneLogPerDeletedMailAndOneCopyPerKeptMail) {
  const TKillAt at = std::get<2>(GetParam());
  ASSERT_NO_FATAL_FAILURE(RunKilled(at));
  // The server deletes at QUIT or not at all; the QUIT of a killed program may still be on its way.
  const size_t left = QuitWentOut(at) ? good.size() : good.size() + spam.size();
  for (int i = 0; i < 200 && dovecot.MailCount("alice") != left; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(dovecot.MailCount("alice"), left);

  // The good mails are announced once: by the next check, or by the killed call when their
  // seen-mail records were about to stand.
  int announced = 0;
  for (int n : RunAccount(0, [this](Ttrnmain& f, int a) { return Routine(f, a); })) announced += n;
  EXPECT_EQ(announced, at == TKillAt::AfterLog02 ? 0 : static_cast<int>(good.size()));
  EXPECT_EQ(Pop3Engine().CapaPipelining, std::get<1>(GetParam()) ? 1 : 0) << trace;
  EXPECT_EQ(dovecot.MailCount("alice"), good.size());
  TIds deleted, kept;
  ReadLogs(deleted, kept);
  EXPECT_EQ(deleted, spam);
  EXPECT_EQ(kept, good);
  EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0)));
}

std::string CaseName(const ::testing::TestParamInfo<TCase>& info) {
  static const char* const kAt[] = {"DuringTheScan", "AfterFirstDele", "AfterLastDele",
                                    "BeforeQuit",    "AfterQuitsFirstByte", "AfterLog02"};
  return "Mode" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "Pipelining" : "OneByOne") +
         kAt[static_cast<int>(std::get<2>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Kill, KilledCallFiles,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Bool(),
                                            ::testing::Values(TKillAt::DuringTheScan, TKillAt::AfterFirstDele,
                                                              TKillAt::AfterLastDele, TKillAt::BeforeQuit,
                                                              TKillAt::AfterQuitsFirstByte, TKillAt::AfterLog02)),
                         CaseName);

}  // namespace
