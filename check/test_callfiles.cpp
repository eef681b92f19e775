// A check killed (SIGKILL) at any instant of a call that deletes spam leaves, once the next check has
// done its work, one individual log per deleted mail and one LOG\888888 copy per kept mail: in both
// check modes, with PIPELINING and without, against Dovecot. The logs the killed call wrote for
// deletions the server never made, and the copies of mails the next check judges again, are gone;
// those of deletions a QUIT may have made final, and of mails whose seen-mail records stand, stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/checkstate.h"
#include "check/callend.h"
#include "check/check_testkit.h"
#include "check/generallog.h"
#include "check/mode0.h"
#include "check/mode1.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"
#include "settings/settings.h"
#include "tests/support/dovecot.h"
#include "tests/support/quitrelay.h"
#include "tests/support/randomkill.h"
#include "tests/support/testmail.h"

namespace {

using checktest::CheckRoutineTest;
using tarn::test::DovecotServer;
using TIds = std::multiset<std::string>;

// The UIDLs of the mails of the check before, which the tests' counts leave out.
constexpr std::string_view kEarlierMail = "earlier-";
bool Earlier(const std::string& id) { return id.compare(0, kEarlierMail.size(), kEarlierMail) == 0; }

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
  // QUIT's mark: the crash record says it goes out, and then
  AtQuitMark,            // the list's QUIT line is about to be appended
  AtQuitFlush,           // the line is appended, its flush about to run
  AfterQuitFlush,        // the line is on the disk, QUIT's first byte about to go
  AtQuitsAnswer,         // QUIT answered and its mark cleared, the list about to go
};

bool QuitWentOut(TKillAt at) { return at == TKillAt::AfterQuitsFirstByte || at == TKillAt::AfterLog02; }

// The identifiers of the individual logs of deleted mails (LOG\yyyymm) and of kept mails
// (LOG\888888) below the program folder, one per file (a file without one by its path).
void ReadLogs(const TAppPaths& paths, TIds& deleted, TIds& kept) {
  deleted.clear(), kept.clear();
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
      if (!Earlier(id)) (name == "888888" ? kept : deleted).insert(id);
    }
  }
}

// The number of the test mail an identifier names: its UIDL ("1000000003.M3P0.tarnwk") or its
// PseudoUidl ("000011E3-00000029: <m3@example.jp>"); 0 for neither.
int MailNumberOf(const std::string& id) {
  for (const char* key : {".M", "<m"}) {
    const size_t at = id.find(key);
    if (at != std::string::npos) return std::atoi(id.c_str() + at + 2);
  }
  return 0;
}

// The identifiers of the deletion log's records.
TIds DeletionRecords(const TAppPaths& paths) {
  TIds records;
  std::vector<std::string> lines;
  tarn::LoadLines(paths.Log01(), lines);
  for (const TGeneralLogRecord& r : ParseGeneralLog(lines)) {
    TGeneralLogKey key;
    if (ParseGeneralLogKeyLine(r.KeyLine, key) && !Earlier(key.Identifier)) records.insert(key.Identifier);
  }
  return records;
}

// A check of account 0 against Dovecot in check mode std::get<0> of the case, with the bad sender
// listed and the logs of deleted and new mails on; a mailbox of kMails mails, those IsSpam names
// from that sender.
template <typename TParam>
class KillFixture : public CheckRoutineTest, public ::testing::WithParamInterface<TParam> {
 protected:
  void SetUp() override {
    CheckRoutineTest::SetUp();
    if (!DovecotServer::Available()) GTEST_SKIP() << "Dovecot is not installed (install dovecot-pop3d)";
    checktest::DenyBadSender(paths);
    Settings().Debug.LOG_HED = 1;
    Settings().Debug.LOG_NEW = 1;
    ASSERT_NO_FATAL_FAILURE(CheckBefore());
  }
  // The program folder has checked before: a check of an earlier mailbox left the records of its
  // spam on the deletion log and their logs, dated as the tests' spam are (so that their logs' names
  // come again), and the copies of its good mails. Its account's files went with that mailbox.
  void CheckBefore() {
    DovecotServer earlier;
    earlier.AddUser("earlier", "secret");
    for (const int n : {3, 4, 6})
      earlier.AddMailAs("earlier", std::string(kEarlierMail) + std::to_string(n),
                        tarn::test::DatedMail(n == 4 ? "old@good.example" : "spam@bad.example", "e" + std::to_string(n), n));
    ASSERT_TRUE(earlier.Start()) << earlier.Error();
    SetAccount(0, earlier.Port(), "earlier");
    RunAccount(0, [](Ttrnmain& f, int a) { return CheckAccountMailMode0(f, a); });
    ASSERT_EQ(earlier.MailCount("earlier"), 1u) << trace;
    std::filesystem::remove_all(paths.At("HOST"));
    tarn::CreateDir(paths.At("HOST"));
    ResetCheckRunState();
    trace.clear();
  }
  int Routine(Ttrnmain& form, int account) const {
    return std::get<0>(this->GetParam()) == 1 ? CheckAccountMailMode1(form, account) : CheckAccountMailMode0(form, account);
  }
  void FillMailbox(const std::string& user, int mails = kMails) {
    spam.clear(), good.clear();
    for (int n = 1; n <= mails; ++n) {
      const std::string from = IsSpam(n) ? "spam@bad.example" : "a" + std::to_string(n) + "@good.example";
      const std::string uidl = dovecot.AddMail(user, tarn::test::DatedMail(from, "m" + std::to_string(n), n));
      (IsSpam(n) ? spam : good).insert(uidl);
    }
  }
  // Alice's mailbox on the started server, checked in calls of sessCnt mails (0: one call).
  void StartAlice(int sessCnt, int mails = kMails) {
    Settings().Mail.SESS_CNT = sessCnt;
    dovecot.AddUser("alice", "secret");
    FillMailbox("alice", mails);
    ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  }
  // With pipelining false, the engine speaks one command at a time to the user's server.
  void SetAccountOf(const std::string& user, bool pipelining) {
    SetAccount(0, dovecot.Port(), user);
    if (!pipelining) Pop3Engine().WithoutPipelining.insert("127.0.0.1:" + std::to_string(dovecot.Port()) + ":" + user);
  }

  // The account's check in a child process killed where the case says.
  // inChild: a step the child takes first (a relay of its own: see KilledAtQuitMarkThenNoUidl).
  void RunKilled(TKillAt at, const std::function<void()>& inChild = {}) {
    Pop3Cleanup();  // the child starts the engine's worker of its own
    const pid_t child = ::fork();
    if (child == 0) {
      if (inChild) inChild();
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
    const std::string log01 = paths.Log01(), log99 = paths.Log99(), list = CallFilesListPath(paths, 0);
    static std::atomic<bool> log01Saved{false}, quitSent{false};
    tarn::SetFileFaultHook([=](std::string_view op, const std::string& path) {
      // The deletion log saved before QUIT: after a DELE (a take-back of the scan saves it too).
      if (op == "write" && path == log01 && !CheckRunState().FilesFinalAtQuit.empty()) {
        if (at == TKillAt::AfterLastDele) ::raise(SIGKILL);
        log01Saved = true;
      }
      // After the deletion log is saved, the list's only append is its QUIT line, and its flush.
      if (log01Saved && path == list && ((op == "append" && at == TKillAt::AtQuitMark) ||
                                         (op == "sync" && at == TKillAt::AtQuitFlush)))
        ::raise(SIGKILL);
      if (log01Saved && path == list && op == "sync" && at == TKillAt::AfterQuitFlush) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ::fdatasync(fd);
        ::raise(SIGKILL);
      }
      if (at == TKillAt::AfterLog02 && op == "write" && path == log99) ::raise(SIGKILL);
      if (at == TKillAt::AtQuitsAnswer && log01Saved && op == "remove" && path == list) ::raise(SIGKILL);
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
  // `checks` checks of the account in a row, each call of which succeeds: the good mails they
  // announced.
  int RunChecks(int checks) {
    int announced = 0;
    for (int check = 0; check < checks; ++check)
      for (int n : RunAccount(0, [this](Ttrnmain& f, int a) { return Routine(f, a); })) {
        EXPECT_GE(n, 0) << trace;
        announced += std::max(n, 0);
      }
    return announced;
  }
  // After the next check: only the good mails on the server, one log and one deletion record per
  // spam, one copy per good mail, and nothing of the killed call left to settle.
  void ExpectOneLogAndRecordPerSpam() {
    EXPECT_EQ(dovecot.MailCount("alice"), good.size());
    TIds deleted, kept;
    ReadLogs(paths, deleted, kept);
    EXPECT_EQ(deleted, spam);
    EXPECT_EQ(kept, good);
    EXPECT_EQ(DeletionRecords(paths), spam);
    EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0)));
    EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
  }

  DovecotServer dovecot;
  TIds spam, good;
};

using TCase = std::tuple<int, bool, TKillAt, int>;  // check mode, PIPELINING, where the kill falls, SESS_CNT

class KilledCallFiles : public KillFixture<TCase> {
 protected:
  void SetUp() override {
    KillFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(StartAlice(std::get<3>(GetParam())));
    SetAccountOf("alice", std::get<1>(GetParam()));
  }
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
  ExpectOneLogAndRecordPerSpam();
}

std::string CaseName(const ::testing::TestParamInfo<TCase>& info) {
  static const char* const kAt[] = {"DuringTheScan", "AfterFirstDele",      "AfterLastDele", "BeforeQuit",
                                    "AfterQuitsFirstByte", "AfterLog02", "AtQuitMark", "AtQuitFlush",
                                    "AfterQuitFlush", "AtQuitsAnswer"};
  return "Mode" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "Pipelining" : "OneByOne") +
         kAt[static_cast<int>(std::get<2>(info.param))] +
         (std::get<3>(info.param) ? "SessCnt" + std::to_string(std::get<3>(info.param)) : "");
}

INSTANTIATE_TEST_SUITE_P(Kill, KilledCallFiles,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Bool(),
                                            ::testing::Values(TKillAt::DuringTheScan, TKillAt::AfterFirstDele,
                                                              TKillAt::AfterLastDele, TKillAt::BeforeQuit,
                                                              TKillAt::AfterQuitsFirstByte, TKillAt::AfterLog02),
                                            ::testing::Values(0)),
                         CaseName);

// Killed between QUIT's mark and QUIT's first byte: the server deleted nothing, and the next check
// takes the call's records and logs back before it deletes the mails again (check mode 00 also with
// short sessions, whose first call deletes two of the three spam).
INSTANTIATE_TEST_SUITE_P(KillAtQuitMark, KilledCallFiles,
                         ::testing::Values(TCase{0, true, TKillAt::AtQuitMark, 0}, TCase{0, false, TKillAt::AtQuitMark, 0},
                                           TCase{0, true, TKillAt::AtQuitFlush, 4}, TCase{0, false, TKillAt::AtQuitFlush, 0},
                                           TCase{0, true, TKillAt::AfterQuitFlush, 0},
                                           TCase{0, false, TKillAt::AfterQuitFlush, 4},
                                           TCase{0, true, TKillAt::AtQuitMark, 4}, TCase{0, false, TKillAt::AtQuitMark, 4},
                                           TCase{1, true, TKillAt::AtQuitMark, 0}, TCase{1, false, TKillAt::AtQuitMark, 0},
                                           TCase{1, true, TKillAt::AtQuitFlush, 0}, TCase{1, false, TKillAt::AtQuitFlush, 0},
                                           TCase{1, true, TKillAt::AfterQuitFlush, 0},
                                           TCase{1, false, TKillAt::AfterQuitFlush, 0}),
                         CaseName);

// Killed at QUIT's mark (the server deleted nothing), and the next check cannot name mails by UIDL:
// the server refuses UIDL and every UIDL n, or the account never asks (UIDL_NON=1). Its scan knows
// mails by their header, and takes back the killed call's record and log of each spam it meets by
// that identity before it judges the mail again: one log and one record per deletion.
using TNoUidlCase = std::tuple<int, bool, int, bool>;  // check mode 00, PIPELINING, SESS_CNT, UIDL_NON (else UIDL refused)

class KilledAtQuitMarkThenNoUidl : public KillFixture<TNoUidlCase> {
 protected:
  void SetUp() override {
    KillFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(StartAlice(std::get<2>(GetParam())));
    SetAccountOf("alice", std::get<1>(GetParam()));
    Settings().Host[0].UIDL_NON = std::get<3>(GetParam()) ? 1 : 0;
  }
  // The checks after the kill go through a relay that makes the server refuse UIDL (with UIDL_NON,
  // which asks for none, it changes nothing). Made only now: the killed check is a child forked from
  // this process, and a fork while the relay's thread runs may leave the child a lock that thread
  // held (seen under the sanitizers' allocator).
  void ThroughRelay() {
    relay = std::make_unique<tarn::test::QuitDroppingRelay>(dovecot.Port());
    relay->RefuseUidl(!std::get<3>(GetParam()));
    SetAccount(0, relay->Port(), "alice");
    if (!std::get<1>(GetParam())) Pop3Engine().WithoutPipelining.insert("127.0.0.1:" + std::to_string(relay->Port()) + ":alice");
  }
  std::unique_ptr<tarn::test::QuitDroppingRelay> relay;
};

TEST_P(KilledAtQuitMarkThenNoUidl, TheScanTakesBackTheDeletionsOfTheSpamItMeetsByHeader) {
  ASSERT_NO_FATAL_FAILURE(RunKilled(TKillAt::AtQuitMark));
  ASSERT_TRUE(dovecot.WaitForSessionsToEnd("alice", 5)) << dovecot.Log();
  ASSERT_EQ(dovecot.MailCount("alice"), static_cast<size_t>(kMails));
  ResetCheckRunState();
  SettleUnfinishedCallEnds(paths);
  ASSERT_TRUE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
  ThroughRelay();
  const int announced = RunChecks(2);
  EXPECT_EQ(announced, static_cast<int>(good.size())) << trace;
  // The logs and records of the mails judged again name them by their header: by mail number.
  const auto numbers = [](const TIds& ids) {
    std::multiset<int> n;
    for (const std::string& id : ids) n.insert(MailNumberOf(id));
    return n;
  };
  EXPECT_EQ(dovecot.MailCount("alice"), good.size());
  TIds deleted, kept;
  ReadLogs(paths, deleted, kept);
  EXPECT_EQ(numbers(deleted), numbers(spam));
  EXPECT_EQ(numbers(kept), numbers(good));
  EXPECT_EQ(numbers(DeletionRecords(paths)), numbers(spam));
  EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0)));
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

INSTANTIATE_TEST_SUITE_P(KillAtQuitMark, KilledAtQuitMarkThenNoUidl,
                         ::testing::Combine(::testing::Values(0), ::testing::Bool(), ::testing::Values(0, 4),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<1>(info.param) ? "Pipelining" : "OneByOne") + "SessCnt" +
                                  std::to_string(std::get<2>(info.param)) +
                                  (std::get<3>(info.param) ? "UidlNon" : "UidlRefused");
                         });

// The same with two identical spam (the same header, one mail sent twice), one of which another
// client removes before the next check: the scan meets the one left, and takes back one deletion of
// that identity; the other stays a deletion made, with its record and log, once the whole scan has
// not met it. Each deletion keeps exactly one log and one record.
TEST_P(KilledAtQuitMarkThenNoUidl, IdenticalSpamTakeBackOneDeletionPerMailMet) {
  const std::string twin = tarn::test::DatedMail("spam@bad.example", "twin", 50);
  const std::string first = dovecot.AddMail("alice", twin), second = dovecot.AddMail("alice", twin);
  spam.insert(first);
  spam.insert(second);
  ASSERT_NO_FATAL_FAILURE(RunKilled(TKillAt::AtQuitMark));
  ASSERT_TRUE(dovecot.WaitForSessionsToEnd("alice", 5)) << dovecot.Log();
  dovecot.HoldMails("alice", {second});
  ResetCheckRunState();
  SettleUnfinishedCallEnds(paths);
  ThroughRelay();
  for (int n : RunAccount(0, [this](Ttrnmain& f, int a) { return Routine(f, a); })) EXPECT_GE(n, 0) << trace;
  EXPECT_EQ(dovecot.MailCount("alice"), good.size());
  TIds deleted, kept;
  ReadLogs(paths, deleted, kept);
  const TIds records = DeletionRecords(paths);
  EXPECT_EQ(deleted, records);
  // Short sessions that name mails by UIDL: the killed call's first chunk held neither twin, and the
  // one removed was never deleted by the check.
  const bool twinsInKilledCall = std::get<2>(GetParam()) == 0 || std::get<3>(GetParam());
  EXPECT_EQ(deleted.size(), spam.size() - (twinsInKilledCall ? 0 : 1)) << trace;
  EXPECT_EQ(kept.size(), good.size());
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

// Two checks in a row killed at QUIT's mark (the server deleted nothing either time), the second
// naming mails by header: it met each spam, took the first call's deletion back, deleted the spam
// again, and left its entry beside the first call's, which the kill kept without its record. The
// check after them meets each spam once, and settles the entries of both calls: one log and one
// record per deletion.
TEST_P(KilledAtQuitMarkThenNoUidl, TwoKilledChecksInARowLeaveOneLogAndOneRecordPerDeletion) {
  ASSERT_NO_FATAL_FAILURE(RunKilled(TKillAt::AtQuitMark));
  ASSERT_TRUE(dovecot.WaitForSessionsToEnd("alice", 5)) << dovecot.Log();
  ResetCheckRunState();
  SettleUnfinishedCallEnds(paths);
  // The second check goes through a relay of the child's own (see ThroughRelay).
  ASSERT_NO_FATAL_FAILURE(RunKilled(TKillAt::AtQuitMark, [this] { ThroughRelay(); }));
  ASSERT_TRUE(dovecot.WaitForSessionsToEnd("alice", 5)) << dovecot.Log();
  ASSERT_EQ(dovecot.MailCount("alice"), static_cast<size_t>(kMails));
  ResetCheckRunState();
  SettleUnfinishedCallEnds(paths);
  ThroughRelay();
  EXPECT_EQ(RunChecks(2), static_cast<int>(good.size())) << trace;
  EXPECT_EQ(dovecot.MailCount("alice"), good.size());
  TIds deleted, kept;
  ReadLogs(paths, deleted, kept);
  EXPECT_EQ(deleted.size(), spam.size()) << trace;
  EXPECT_EQ(DeletionRecords(paths).size(), spam.size()) << trace;
  EXPECT_EQ(kept.size(), good.size());
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

// Killed at QUIT's mark, after which another client removes a kept mail and a spam of the call (the
// server numbers the mails left anew: UIDL n at a spam's old number names another mail). The spam
// still there lose the call's records and logs and are deleted again with one each; the spam the
// other client removed keeps its record and log (it is not told apart from one the call deleted).
class KilledAtQuitMarkThenMailsGone : public KilledCallFiles {};

TEST_P(KilledAtQuitMarkThenMailsGone, MailsStillThereAreJudgedAfreshAndMailsGoneKeepTheirRecords) {
  ASSERT_NO_FATAL_FAILURE(RunKilled(std::get<2>(GetParam())));
  ASSERT_TRUE(dovecot.WaitForSessionsToEnd("alice", 5)) << dovecot.Log();
  const std::vector<std::string> uidls = dovecot.Uidls("alice");
  ASSERT_EQ(uidls.size(), static_cast<size_t>(kMails));
  dovecot.HoldMails("alice", {uidls[0], uidls[2]});  // mails 1 (kept) and 3 (spam)
  good.erase(good.find(uidls[0]));

  for (int n : RunAccount(0, [this](Ttrnmain& f, int a) { return Routine(f, a); })) EXPECT_GE(n, 0) << trace;
  ExpectOneLogAndRecordPerSpam();
}

INSTANTIATE_TEST_SUITE_P(KillAtQuitMark, KilledAtQuitMarkThenMailsGone,
                         ::testing::Values(TCase{0, true, TKillAt::AtQuitMark, 0}, TCase{0, false, TKillAt::AfterQuitFlush, 0},
                                           TCase{1, true, TKillAt::AtQuitMark, 0}),
                         CaseName);

}  // namespace

namespace {

// A server that computes UIDLs from the mail's bytes gives a spam sent again the UIDL of the one the
// first check deleted, whose record is identical line for line. The second check deletes it and is
// killed as QUIT is answered (the server carried out the DELEs), before its list went: QUIT's outcome
// is not known, and the deletion is handed on without the lines below its records. The next check
// finds the mail gone: both deletions keep their record and log.
class ReusedUidl : public KillFixture<std::tuple<int>> {};

TEST_P(ReusedUidl, KilledAtQuitsAnswerKeepsTheRecordAndLogOfEachDeletion) {
  ASSERT_NO_FATAL_FAILURE(StartAlice(0));
  SetAccountOf("alice", true);
  RunChecks(1);
  ASSERT_EQ(dovecot.MailCount("alice"), good.size());
  const std::string again = *spam.begin();
  dovecot.AddMailAs("alice", again, tarn::test::DatedMail("spam@bad.example", "m3", 3));
  ASSERT_NO_FATAL_FAILURE(RunKilled(TKillAt::AtQuitsAnswer));
  ASSERT_TRUE(dovecot.WaitForSessionsToEnd("alice", 5)) << dovecot.Log();
  ASSERT_EQ(dovecot.MailCount("alice"), good.size());
  EXPECT_EQ(RunChecks(1), 0);
  TIds deleted, kept;
  ReadLogs(paths, deleted, kept);
  TIds twice = spam;
  twice.insert(again);
  EXPECT_EQ(deleted, twice) << trace;
  EXPECT_EQ(DeletionRecords(paths), twice) << trace;
  EXPECT_EQ(kept, good);
  EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0)));
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

INSTANTIATE_TEST_SUITE_P(Kill, ReusedUidl, ::testing::Values(std::tuple<int>{0}, std::tuple<int>{1}),
                         [](const auto& info) { return "Mode" + std::to_string(std::get<0>(info.param)); });

// A link that drops at the end of a check (a phone or Wi-Fi connection, a NAT time-out, a server
// restarting): QUIT leaves the program and never reaches the server, which deletes nothing. The
// deletions keep their records and logs only until the account's next session (in the same check
// when short sessions leave further calls) finds the mails still there and judges them afresh: after
// the checks, every spam gone with one log and one record, every good mail announced once.
using TQuitCase = std::tuple<int, bool, int>;  // check mode, PIPELINING, SESS_CNT

class QuitThatNeverArrives : public KillFixture<TQuitCase> {
 protected:
  void SetUp() override {
    KillFixture::SetUp();
    if (IsSkipped()) return;
    // With short sessions the mailbox takes three calls a check.
    ASSERT_NO_FATAL_FAILURE(StartAlice(std::get<2>(GetParam()), std::get<2>(GetParam()) != 0 ? 25 : kMails));
    relay = std::make_unique<tarn::test::QuitDroppingRelay>(dovecot.Port());
    SetAccount(0, relay->Port(), "alice");
    if (!std::get<1>(GetParam())) Pop3Engine().WithoutPipelining.insert("127.0.0.1:" + std::to_string(relay->Port()) + ":alice");
  }
  std::unique_ptr<tarn::test::QuitDroppingRelay> relay;
};

TEST_P(QuitThatNeverArrives, LeavesOneLogAndOneRecordPerDeletion) {
  // The first two sessions lose their QUIT; then the link holds.
  relay->DropQuits(2);
  const int announced = RunChecks(4);
  EXPECT_EQ(relay->Dropped(), 2);
  EXPECT_EQ(announced, static_cast<int>(good.size()));
  ExpectOneLogAndRecordPerSpam();
}

INSTANTIATE_TEST_SUITE_P(Link, QuitThatNeverArrives,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Bool(), ::testing::Values(0, 10)),
                         [](const auto& info) {
                           return "Mode" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Pipelining" : "OneByOne") + "SessCnt" +
                                  std::to_string(std::get<2>(info.param));
                         });

// The QUIT of the first check is lost, so its spam stay on the server without seen-mail records;
// then another client (a phone) removes two recorded good mails above them. The seen-mail list now
// holds as many records as the server holds mails, and the newest mail is the newest record, as on
// a check with nothing new. The next session finds the spam still there and takes their records and
// logs back: it must then judge and delete them again, not take the mailbox for unchanged.
class QuitLostThenAnotherClient : public KillFixture<TQuitCase> {
 protected:
  void SetUp() override {
    KillFixture::SetUp();
    if (IsSkipped()) return;
    dovecot.AddUser("alice", "secret");
    // Ten mails, spam 2 and 3: the other client's removals above them leave their numbers as they were.
    for (int n = 1; n <= 10; ++n) {
      const bool isSpam = n == 2 || n == 3;
      const std::string from = isSpam ? "spam@bad.example" : "a" + std::to_string(n) + "@good.example";
      uidls.push_back(dovecot.AddMail("alice", tarn::test::DatedMail(from, "m" + std::to_string(n), n)));
      (isSpam ? spam : good).insert(uidls.back());
    }
    ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
    relay = std::make_unique<tarn::test::QuitDroppingRelay>(dovecot.Port());
    SetAccount(0, relay->Port(), "alice");
    if (!std::get<1>(GetParam())) Pop3Engine().WithoutPipelining.insert("127.0.0.1:" + std::to_string(relay->Port()) + ":alice");
  }
  std::unique_ptr<tarn::test::QuitDroppingRelay> relay;
  std::vector<std::string> uidls;
};

TEST_P(QuitLostThenAnotherClient, TheSpamFoundStillThereAreDeletedAgain) {
  relay->DropQuits(1);
  int announced = RunChecks(1);
  ASSERT_EQ(relay->Dropped(), 1);
  ASSERT_EQ(dovecot.MailCount("alice"), 10u);
  dovecot.HoldMails("alice", {uidls[4], uidls[5]});
  good.erase(uidls[4]), good.erase(uidls[5]);
  announced += RunChecks(3);
  EXPECT_EQ(announced, 8) << trace;
  EXPECT_EQ(dovecot.MailCount("alice"), good.size()) << trace;
  TIds deleted, kept;
  ReadLogs(paths, deleted, kept);
  EXPECT_EQ(deleted, spam);
  EXPECT_EQ(DeletionRecords(paths), spam);
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

INSTANTIATE_TEST_SUITE_P(Link, QuitLostThenAnotherClient,
                         ::testing::Values(TQuitCase{0, true, 0}, TQuitCase{0, false, 0}, TQuitCase{1, true, 0}),
                         [](const auto& info) {
                           return "Mode" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Pipelining" : "OneByOne");
                         });

// An account that hands its mails to a partner program (MBOX_DELE): the first check exports the
// good mails, writes their index lines and deletes them with the spam, and its QUIT is lost, so the
// server keeps them all. The partner program holds each good mail once already: the later checks
// neither export nor announce one again, and delete the spam with one log and one record each.
// The handed-over mails stay on the server, known by their seen-mail records.
class QuitLostWithHandedOverMails : public QuitThatNeverArrives {};

TEST_P(QuitLostWithHandedOverMails, EachGoodMailIsHandedOverAndAnnouncedOnce) {
  const std::string partner = dir.File("partner");
  ASSERT_TRUE(tarn::CreateDir(partner));
  Settings().Host[0].MBOX_PATH = partner;
  Settings().Host[0].MBOX_DELE = 1;
  relay->DropQuits(1);
  const int announced = RunChecks(3);
  EXPECT_EQ(relay->Dropped(), 1);
  EXPECT_EQ(announced, static_cast<int>(good.size())) << trace;
  EXPECT_EQ(Lines(partner + "/_LIST_.000").size(), good.size());
  EXPECT_EQ(dovecot.Uidls("alice"), std::vector<std::string>(good.begin(), good.end()));
  TIds deleted, kept;
  ReadLogs(paths, deleted, kept);
  EXPECT_EQ(deleted, spam);
  EXPECT_EQ(kept, good);
  EXPECT_EQ(DeletionRecords(paths), spam);
}

INSTANTIATE_TEST_SUITE_P(Link, QuitLostWithHandedOverMails,
                         ::testing::Values(TQuitCase{0, true, 0}, TQuitCase{1, true, 0}),
                         [](const auto& info) { return "Mode" + std::to_string(std::get<0>(info.param)); });

// The same, with the kill at uniform random instants of the call (seeded, so that a failure names
// its instant and comes back): each round a new mailbox of nine mails and an empty program folder,
// a check killed after a delay drawn from the length of an unkilled one, the settling a start does,
// then the next check. Before the next check no log has gone whose deletion the server may have
// made final, and each deleted mail's log goes with its deletion record; after it, one log per
// deleted mail and one copy per kept mail, also after a kill between the crash record's QUIT mark
// and QUIT's first byte, where the server deleted nothing (the next check takes the call's records
// and logs back before it deletes again).
constexpr int kKills = 10;  // per case

// Check mode, PIPELINING, and short sessions (SESS_CNT 4: the nine mails take three calls) with the
// whole mails fetched into the logs (LOG_BODY, LOG_BODY2).
using TRandomCase = std::tuple<int, bool, bool>;

class KilledAtRandom : public KillFixture<TRandomCase> {
 protected:
  void SetUp() override {
    KillFixture::SetUp();
    if (IsSkipped()) return;
    if (std::get<2>(GetParam())) {
      Settings().Mail.SESS_CNT = 4;
      Settings().Debug.LOG_BODY = 1;
      Settings().Debug.LOG_BODY2 = 1;
    }
    // Every round's user before the start: the server may not see a user added within the second
    // of the one before.
    for (int round = 0; round <= kKills; ++round) dovecot.AddUser("k" + std::to_string(round), "secret");
    ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  }
  // A new mailbox for the round, on a program folder that has checked before: the earlier rounds'
  // deletion log and logs stay (their mails' dates, and so their logs' names, come again), their
  // account's files go.
  void NewRound(int round) {
    user = "k" + std::to_string(round);
    FillMailbox(user);
    for (const char* d : {"HOST", "TEMP"}) {
      std::filesystem::remove_all(paths.At(d));
      tarn::CreateDir(paths.At(d));
    }
    SetAccountOf(user, std::get<1>(GetParam()));
  }
  // Deletion logs (LOG\yyyymm) and LOG\888888 copies by identifier, and LOG01's records, of the
  // round's mails.
  void Count(TIds& deleted, TIds& kept, TIds& records) {
    ReadLogs(paths, deleted, kept);
    records = DeletionRecords(paths);
    for (TIds* ids : {&deleted, &kept, &records})
      for (auto it = ids->begin(); it != ids->end();)
        it = spam.count(*it) != 0 || good.count(*it) != 0 ? std::next(it) : ids->erase(it);
  }

  std::string user;
};

TEST_P(KilledAtRandom, EachDeletionKeepsOneLogWithItsRecord) {
  const unsigned seed = tarn::test::KillSeed(
      20261216u, static_cast<unsigned>(std::get<0>(GetParam()) * 4 + std::get<1>(GetParam()) * 2 + std::get<2>(GetParam())));
  std::mt19937 random(seed);
  long long unkilledUs = 0;
  int killed = 0, twice = 0;  // rounds killed; deletions made twice
  for (int round = 0; round <= kKills; ++round) {
    NewRound(round);
    // Round 0 runs unkilled: its length is the range of the later rounds' instants.
    const long long delayUs =
        round == 0 ? 0 : std::uniform_int_distribution<long long>(1, std::max<long long>(unkilledUs, 2))(random);
    const std::string at = "seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", killed after " +
                           std::to_string(delayUs) + " us";
    Pop3Cleanup();  // the child starts the engine's worker of its own
    const tarn::test::TKilledChild child = tarn::test::RunKilledAfter(
        delayUs, [this] { checktest::RunAccountFresh(*form, 0, [this](Ttrnmain& f, int a) { return Routine(f, a); }); });
    ASSERT_TRUE(child.Killed || child.Ended) << at;
    killed += child.Killed ? 1 : 0;
    if (round == 0) unkilledUs = child.TookUs;
    ASSERT_FALSE(HasFailure()) << at;
    ASSERT_TRUE(dovecot.WaitForSessionsToEnd(user, 5)) << at << "\n" << dovecot.Log();

    // The start of the next program.
    ResetCheckRunState();
    SettleUnfinishedCallEnds(paths);
    EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0))) << at;
    const std::vector<std::string> onServer = dovecot.Uidls(user);
    TIds deleted, kept, records;
    Count(deleted, kept, records);
    for (const std::string& id : spam) {
      const bool gone = std::find(onServer.begin(), onServer.end(), id) == onServer.end();
      EXPECT_TRUE(!gone || deleted.count(id) == 1) << at << ": the log of a final deletion went, " << id;
      EXPECT_EQ(deleted.count(id), records.count(id)) << at << ": " << id;
      EXPECT_LE(deleted.count(id), 1u) << at << ": " << id;
    }

    for (int n : RunAccount(0, [this](Ttrnmain& f, int a) { return Routine(f, a); })) EXPECT_GE(n, 0) << at << trace;
    const std::vector<std::string> left = dovecot.Uidls(user);
    Count(deleted, kept, records);
    int unreliable = 0;
    for (const std::string& id : good) {
      EXPECT_EQ(kept.count(id), 1u) << at << ": " << id;
      EXPECT_NE(std::find(left.begin(), left.end(), id), left.end()) << at << ": " << id;
    }
    for (const std::string& id : spam) {
      if (std::find(left.begin(), left.end(), id) != left.end()) {
        // The mail in hand when the program was killed: the next check keeps it as unreliable,
        // with its copy, and deletes nothing of it.
        ++unreliable;
        EXPECT_EQ(kept.count(id), 1u) << at << ": " << id;
        EXPECT_EQ(deleted.count(id) + records.count(id), 0u) << at << ": " << id;
        continue;
      }
      EXPECT_EQ(kept.count(id), 0u) << at << ": " << id;
      EXPECT_EQ(deleted.count(id), records.count(id)) << at << ": " << id;
      EXPECT_EQ(deleted.count(id), 1u) << at << ": " << id;
      twice += deleted.count(id) > 1 ? 1 : 0;
    }
    EXPECT_LE(unreliable, 1) << at << "\n" << trace;
    EXPECT_EQ(kept.size() + deleted.size(), good.size() + records.size() + static_cast<size_t>(unreliable)) << at;
    EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0))) << at;
    if (HasFailure()) return;
  }
  RecordProperty("killed", killed);
  RecordProperty("deletedTwice", twice);
}

INSTANTIATE_TEST_SUITE_P(Kill, KilledAtRandom,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return "Mode" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Pipelining" : "OneByOne") +
                                  (std::get<2>(info.param) ? "ShortSessionsWholeMails" : "");
                         });


// A killed call deleted spam, and before the next check a mail of a deleted spam's identity is on the
// server: each spam sent again under the UIDL of the one deleted (a server that computes UIDLs from
// the bytes), or with the same header and the same body or another (named by header, UIDL_NON=1), or
// the twin of a deleted spam that the killed call's short session left for its next chunk (named by
// UIDL then, by header at the next check, whose server refuses UIDL). Where the killed call's QUIT
// took effect (killed as the server received it) that mail is another one: every deletion made keeps its
// record and log, and the mail sent again gets its own. The control is the call killed at QUIT's
// mark (QUIT not carried out): its deletions are taken back once, and the spam deleted again, with
// one record and log each. In the end one record and one log per deletion the server made.
enum class TSameIdentity { SameUidl, SameHeader, SameHeaderOtherBody, KeptTwin };
using TSameIdentityCase = std::tuple<int, TSameIdentity, bool>;  // check mode, the mail, QUIT carried out

std::string KindName(TSameIdentity kind) {
  static const char* const kNames[] = {"SameUidl", "SameHeader", "SameHeaderOtherBody", "KeptTwin"};
  return kNames[static_cast<int>(kind)];
}

class SameIdentityAtTheNextCheck : public KillFixture<TSameIdentityCase> {
 protected:
  TSameIdentity Kind() const { return std::get<1>(GetParam()); }
  bool Carried() const { return std::get<2>(GetParam()); }
  // The identity a log or record names a mail by: its UIDL, or with UIDL_NON its test mail number
  // (the twins: 50).
  std::string IdOf(const std::string& id) const {
    return Kind() == TSameIdentity::SameUidl ? id : std::to_string(MailNumberOf(id));
  }
  TIds IdsOf(const TIds& ids) const {
    TIds out;
    for (const std::string& id : ids) out.insert(IdOf(id));
    return out;
  }
};

TEST_P(SameIdentityAtTheNextCheck, KeepsOneRecordAndLogPerDeletionTheServerMade) {
  const bool twins = Kind() == TSameIdentity::KeptTwin;
  TIds expected;  // the deletions the server makes, by IdOf
  if (twins) {
    // Seven mails, the twins 4 and 5: the short session of a first check takes the oldest four,
    // deletes spam 2 and the twin 4, and leaves the twin 5 for its next chunk.
    Settings().Mail.SESS_CNT = 4;
    dovecot.AddUser("alice", "secret");
    const std::string twin = tarn::test::DatedMail("spam@bad.example", "m50", 50);
    for (int n = 1; n <= 7; ++n) {
      const bool isTwin = n == 4 || n == 5, isSpam = isTwin || n == 2;
      const std::string bytes = isTwin ? twin
                                : isSpam ? tarn::test::DatedMail("spam@bad.example", "m" + std::to_string(n), n)
                                         : tarn::test::DatedMail("a" + std::to_string(n) + "@good.example",
                                                                 "m" + std::to_string(n), n);
      (isSpam ? spam : good).insert(dovecot.AddMail("alice", bytes));
    }
    ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  } else {
    // A folder that has checked before: an older spam's record and log.
    Settings().Mail.SESS_CNT = 0;
    dovecot.AddUser("alice", "secret");
    const std::string older = dovecot.AddMail("alice", tarn::test::DatedMail("spam@bad.example", "m90", 90));
    ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
    SetAccountOf("alice", true);
    RunChecks(1);
    ASSERT_EQ(DeletionRecords(paths), TIds{older}) << trace;
    expected.insert(IdOf(older));
    FillMailbox("alice");
  }
  SetAccountOf("alice", true);
  if (Kind() == TSameIdentity::SameHeader || Kind() == TSameIdentity::SameHeaderOtherBody)
    Settings().Host[0].UIDL_NON = 1;
  // Killed as the server received QUIT (its answer not read: the outcome is not known, and the
  // deletions are handed on); the control at QUIT's mark.
  ASSERT_NO_FATAL_FAILURE(RunKilled(Carried() ? TKillAt::AfterQuitsFirstByte : TKillAt::AtQuitMark));
  ASSERT_TRUE(dovecot.WaitForSessionsToEnd("alice", 5)) << dovecot.Log();
  if (twins) {
    // Spam 2 and the twin 4, known by their UIDLs (which name them by their numbers), then the twin
    // 5 by its header (50); deleted again by header where the killed call's QUIT did not take effect.
    // Where it did, the twin 5 stands at the twin 4's very place (right above mail 3), one message
    // delivered twice whose header the short session never read: the two share one record.
    expected = Carried() ? TIds{"2", "50"} : TIds{"2", "50", "50"};
  } else {
    // By header the records name the test mail's number, one less than the server's serial in
    // its UIDL (the older spam came first).
    for (const std::string& id : spam)
      expected.insert(Kind() == TSameIdentity::SameUidl ? id : std::to_string(MailNumberOf(id) - 1));
  }
  if (!twins) {
    // Each spam again.
    for (int n = 3; n <= kMails; n += 3) {
      const std::string bytes = tarn::test::DatedMail("spam@bad.example", "m" + std::to_string(n), n);
      if (Kind() == TSameIdentity::SameUidl) {
        // The same UIDL only once the server deleted the first: in the control the first is there.
        if (!Carried()) continue;
        // (The server's serial: the older spam came first.)
        const std::string uidl = std::to_string(1000000000 + n + 1) + ".M" + std::to_string(n + 1) + "P0.tarnwk";
        ASSERT_EQ(spam.count(uidl), 1u);
        dovecot.AddMailAs("alice", uidl, bytes);
        expected.insert(uidl);
      } else {
        dovecot.AddMail("alice", Kind() == TSameIdentity::SameHeader ? bytes : bytes + "and another body.\r\n");
        expected.insert(std::to_string(n));
      }
    }
  }
  std::unique_ptr<tarn::test::QuitDroppingRelay> relay;
  if (twins) {
    relay = std::make_unique<tarn::test::QuitDroppingRelay>(dovecot.Port());
    relay->RefuseUidl(true);
    SetAccount(0, relay->Port(), "alice");
  }
  RunChecks(twins ? 2 : 1);
  EXPECT_EQ(dovecot.MailCount("alice"), good.size()) << trace;
  TIds deleted, kept;
  ReadLogs(paths, deleted, kept);
  EXPECT_EQ(IdsOf(deleted), expected) << trace;
  EXPECT_EQ(IdsOf(DeletionRecords(paths)), expected) << trace;
  EXPECT_EQ(kept.size(), good.size());
  EXPECT_FALSE(tarn::FileExists(CallFilesListPath(paths, 0)));
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

INSTANTIATE_TEST_SUITE_P(Kill, SameIdentityAtTheNextCheck,
                         ::testing::Values(TSameIdentityCase{0, TSameIdentity::SameUidl, true},
                                           TSameIdentityCase{1, TSameIdentity::SameUidl, true},
                                           TSameIdentityCase{0, TSameIdentity::SameUidl, false},
                                           TSameIdentityCase{1, TSameIdentity::SameUidl, false},
                                           TSameIdentityCase{0, TSameIdentity::SameHeader, true},
                                           TSameIdentityCase{0, TSameIdentity::SameHeader, false},
                                           TSameIdentityCase{0, TSameIdentity::SameHeaderOtherBody, true},
                                           TSameIdentityCase{0, TSameIdentity::SameHeaderOtherBody, false},
                                           TSameIdentityCase{0, TSameIdentity::KeptTwin, true},
                                           TSameIdentityCase{0, TSameIdentity::KeptTwin, false}),
                         [](const auto& info) {
                           return "Mode" + std::to_string(std::get<0>(info.param)) + KindName(std::get<1>(info.param)) +
                                  (std::get<2>(info.param) ? "QuitCarriedOut" : "QuitNotCarriedOut");
                         });

// On a program folder that has checked before (its deletion log holds records, LOG\yyyymm logs),
// QUIT is lost once or twice in a row: the program killed as QUIT's mark is set (the server never
// sees it), or the link dropping QUIT. The newest mail is spam, the other spam lies between good
// mails; the account names mails by UIDL or never asks (UIDL_NON), in whole or short sessions. Once
// the link holds, every spam the server removed has one record and one log, and every good mail was
// announced once.
enum class TLost { Killed, DroppedOnce, DroppedTwice };
// check mode, SESS_CNT, UIDL_NON, how QUIT is lost, the new mail one spam alone (else good, spam,
// good, spam)
using TLivedInCase = std::tuple<int, int, bool, TLost, bool>;
std::string LostName(TLost lost) {
  return lost == TLost::Killed ? "Killed" : lost == TLost::DroppedOnce ? "DroppedOnce" : "DroppedTwice";
}

class LivedInFolder : public KillFixture<TLivedInCase> {
 protected:
  void SetUp() override {
    KillFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(StartAlice(std::get<1>(GetParam()), 6));
    Settings().Host[0].UIDL_NON = std::get<2>(GetParam()) ? 1 : 0;
  }
  // The account through a relay (made after any fork: see KilledAtQuitMarkThenNoUidl).
  void ThroughRelay() {
    if (relay) return;
    relay = std::make_unique<tarn::test::QuitDroppingRelay>(dovecot.Port());
    SetAccount(0, relay->Port(), "alice");
  }
  // New mail: good, spam, good, spam (the newest); or a spam alone.
  void NewMail() {
    const bool alone = std::get<4>(GetParam());
    for (int n = 7; n <= (alone ? 7 : 10); ++n) {
      const bool isSpam = alone || n % 2 == 0;
      const std::string from = isSpam ? "spam@bad.example" : "a" + std::to_string(n) + "@good.example";
      const std::string uidl = dovecot.AddMail("alice", tarn::test::DatedMail(from, "m" + std::to_string(n), n));
      (isSpam ? spam : good).insert(uidl);
    }
  }
  std::unique_ptr<tarn::test::QuitDroppingRelay> relay;
};

TEST_P(LivedInFolder, OneRecordAndOneLogPerDeletionTheServerMade) {
  const bool byHeader = std::get<2>(GetParam());
  SetAccountOf("alice", true);
  int announced = RunChecks(1);
  ASSERT_EQ(DeletionRecords(paths).size(), spam.size()) << trace;
  NewMail();
  const TLost lost = std::get<3>(GetParam());
  if (lost == TLost::Killed) {
    ASSERT_NO_FATAL_FAILURE(RunKilled(TKillAt::AtQuitMark));
    ASSERT_TRUE(dovecot.WaitForSessionsToEnd("alice", 5)) << dovecot.Log();
    ResetCheckRunState();
    SettleUnfinishedCallEnds(paths);
    ThroughRelay();
  } else {
    ThroughRelay();
    relay->DropQuits(lost == TLost::DroppedOnce ? 1 : 2);
  }
  announced += RunChecks(3);
  EXPECT_EQ(announced, static_cast<int>(good.size())) << trace;
  EXPECT_EQ(dovecot.MailCount("alice"), good.size());
  // By header the logs and records name the mails by their PseudoUidl: compare mail numbers.
  const auto numbers = [&](const TIds& ids) {
    std::multiset<int> n;
    for (const std::string& id : ids) n.insert(MailNumberOf(id));
    return n;
  };
  TIds deleted, kept;
  ReadLogs(paths, deleted, kept);
  EXPECT_EQ(numbers(deleted), numbers(spam)) << trace;
  EXPECT_EQ(numbers(DeletionRecords(paths)), numbers(spam)) << trace;
  if (!byHeader) {
    EXPECT_EQ(DeletionRecords(paths), spam);
  }
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

INSTANTIATE_TEST_SUITE_P(
    Lost, LivedInFolder,
    ::testing::Values(TLivedInCase{0, 0, false, TLost::Killed, false}, TLivedInCase{0, 4, false, TLost::Killed, false},
                      TLivedInCase{1, 0, false, TLost::Killed, false}, TLivedInCase{0, 0, false, TLost::DroppedOnce, false},
                      TLivedInCase{0, 0, false, TLost::DroppedTwice, false},
                      TLivedInCase{1, 0, false, TLost::DroppedTwice, false},
                      TLivedInCase{0, 4, false, TLost::DroppedTwice, false}, TLivedInCase{0, 0, true, TLost::Killed, false},
                      TLivedInCase{0, 0, true, TLost::DroppedTwice, false},
                      TLivedInCase{0, 4, true, TLost::DroppedTwice, false}, TLivedInCase{0, 0, false, TLost::Killed, true},
                      TLivedInCase{0, 4, false, TLost::Killed, true}, TLivedInCase{1, 0, false, TLost::Killed, true},
                      TLivedInCase{0, 0, false, TLost::DroppedOnce, true},
                      TLivedInCase{0, 0, false, TLost::DroppedTwice, true},
                      TLivedInCase{0, 0, true, TLost::DroppedTwice, true}),
    [](const auto& info) {
      return "Mode" + std::to_string(std::get<0>(info.param)) + "SessCnt" + std::to_string(std::get<1>(info.param)) +
             (std::get<2>(info.param) ? "UidlNon" : "ByUidl") + LostName(std::get<3>(info.param)) +
             (std::get<4>(info.param) ? "SpamAlone" : "");
    });

}  // namespace
