// Check mode 00 on a server with UIDLs (an account whose UIDL_FLAG is 0, as the run writes it once a
// call fell back to PseudoUidls): what the next calls do after a call that ended early above mails
// it had not judged (the program was to end or was killed, the session went out of step), after
// another client (webmail, a phone) deleted recorded mails, and after a call in which UIDL n
// failed, in check mode 00 and, once the run has switched the account to check mode 01, in that
// mode. Each mail is judged once: every spam is deleted with one record, every good mail is logged
// and announced once, and nothing else leaves the server but what the other client deleted.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/checkstate.h"
#include "check/callend.h"
#include "check/check_testkit.h"
#include "check/checkmail.h"
#include "check/checkrun.h"
#include "check/mailtrace.h"
#include "check/mode0.h"
#include "check/mode1.h"
#include "check/statusgrid.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3lib.h"
#include "settings/settings.h"
#include "tests/support/dovecot.h"
#include "tests/support/fakepop3.h"
#include "tests/support/fastclock.h"
#include "tests/support/tempdir.h"
#include "tests/support/testmail.h"

namespace {

using checktest::CheckRoutineTest;
using tarn::test::DovecotServer;
using tarn::test::FakePop3Server;
using tarn::test::FakeReply;
using TIds = std::multiset<std::string>;

int Mode0(Ttrnmain& form, int index) { return CheckAccountMailMode0(form, index); }

// Mail n: every third from the listed sender, each with a date and a Message-Id of its own.
bool IsSpam(int n) { return n % 3 == 0; }
std::string Subject(int n) { return "m" + std::to_string(n); }
std::string MailText(int n) {
  const std::string from = IsSpam(n) ? "spam@bad.example" : "a" + std::to_string(n) + "@good.example";
  return tarn::test::DatedMail(from, Subject(n), n);
}

// The records of a general log (stride 8) or of the notification list (stride 5): the identifier
// from column 41 of each key line, by the record's Subject.
std::vector<std::pair<std::string, std::string>> KeyIds(const std::vector<std::string>& lines, size_t stride) {
  std::vector<std::pair<std::string, std::string>> ids;
  const size_t subject = stride == 8 ? 5 : 2;
  for (size_t i = 0; i + stride <= lines.size(); i += stride)
    ids.emplace_back(lines[i + subject].substr(9), lines[i + stride - 1].substr(40));
  return ids;
}
TIds Ids(const std::vector<std::pair<std::string, std::string>>& records) {
  TIds ids;
  for (const auto& r : records) ids.insert(r.second);
  return ids;
}

class Mode0NextCalls : public CheckRoutineTest {
 protected:
  void SetUp() override {
    CheckRoutineTest::SetUp();
    checktest::DenyBadSender(paths);
  }
  void Note(int n, const std::string& uidl) {
    (IsSpam(n) ? spam : good).insert(uidl);
    uidls.resize(static_cast<size_t>(n) + 1);
    uidls[static_cast<size_t>(n)] = uidl;
  }
  TIds SeenIds() {
    const std::vector<std::string> lines = Lines(paths.HostLog(0));
    TIds ids;
    for (size_t i = 1; i < lines.size(); i += 2) ids.insert(lines[i]);
    return ids;
  }
  // After the checks, with onServer the UIDLs the server still holds: the checks deleted exactly
  // the spam, each deletion has its one LOG01 record and each record its deletion, every good mail
  // has one LOG02 record and one LOG99 record, and every good mail still on the server its seen-mail
  // record (with recordsOfGoneMailsMayStay, beside records of mails another client deleted, which a
  // listing that leaves a mail out cannot tell gone).
  void ExpectEachMailJudgedOnce(const TIds& onServer, bool recordsOfGoneMailsMayStay = false) {
    TIds deleted, kept;
    for (const TIds* set : {&spam, &good})
      for (const std::string& id : *set)
        if (onServer.count(id) == 0 && gone.count(id) == 0) deleted.insert(id);
    for (const std::string& id : good)
      if (gone.count(id) == 0) kept.insert(id);
    EXPECT_EQ(Ids(KeyIds(Lines(paths.Log01()), 8)), deleted);
    EXPECT_EQ(deleted, spam);
    EXPECT_EQ(Ids(KeyIds(Lines(paths.Log02()), 8)), good);
    TIds announced = good;
    for (const std::string& id : unannounced) announced.erase(id);
    EXPECT_EQ(Ids(KeyIds(Lines(paths.Log99()), 5)), announced);
    TIds seen = SeenIds();
    if (recordsOfGoneMailsMayStay)
      for (const std::string& id : gone) seen.erase(id);
    EXPECT_EQ(seen, kept);
    EXPECT_EQ(onServer, kept);
  }

  TIds spam, good;
  TIds gone;  // good mails another client deleted after a check had announced them
  TIds unannounced;  // good mails logged by a call that was killed before it could announce them
  std::vector<std::string> uidls;  // by mail number
};

// ---- Against Dovecot ----

class Mode0NextCallsDovecot : public Mode0NextCalls {
 protected:
  void SetUp() override {
    Mode0NextCalls::SetUp();
    if (!DovecotServer::Available()) GTEST_SKIP() << "Dovecot is not installed (install dovecot-pop3d)";
    dovecot.AddUser("alice", "secret");
    ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
    SetAccount(0, dovecot.Port());
    // Four mails checked completely, then sixteen new ones.
    AddMails(1, 4);
    EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{3});
    AddMails(5, 20);
  }
  void AddMails(int first, int last) {
    for (int n = first; n <= last; ++n) Note(n, dovecot.AddMail("alice", MailText(n)));
  }
  TIds OnServer() const {
    const std::vector<std::string> ids = dovecot.Uidls("alice");
    return TIds(ids.begin(), ids.end());
  }
  // Another client deletes these (good) mails: a POP3 session of its own, DELE by the UIDL
  // listing, QUIT.
  void OtherClientDeletes(const std::vector<int>& mails) {
    std::set<std::string> wanted;
    for (int n : mails) {
      ASSERT_FALSE(IsSpam(n));
      wanted.insert(uidls[static_cast<size_t>(n)]);
      gone.insert(uidls[static_cast<size_t>(n)]);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(dovecot.Port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    std::string in;
    // The answer to the last command: up to its line end, or for a listing up to ".".
    auto answer = [&](const std::string& command, bool listing) {
      if (!command.empty()) {
        EXPECT_EQ(::send(fd, command.data(), command.size(), 0), static_cast<ssize_t>(command.size()));
      }
      const std::string end = listing ? "\r\n.\r\n" : "\r\n";
      char buf[4096];
      while (in.find(end) == std::string::npos) {
        const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
        if (got <= 0) break;
        in.append(buf, static_cast<size_t>(got));
      }
      const size_t cut = in.find(end);
      std::string text = in.substr(0, cut == std::string::npos ? in.size() : cut);
      in.erase(0, cut == std::string::npos ? in.size() : cut + end.size());
      EXPECT_EQ(text.rfind("+OK", 0), 0u) << command << text;
      return text;
    };
    answer("", false);
    answer("USER alice\r\n", false);
    answer("PASS secret\r\n", false);
    std::vector<std::string> lines = tarn::SplitLines(answer("UIDL\r\n", true));
    for (size_t i = 1; i < lines.size(); ++i) {
      const size_t blank = lines[i].find(' ');
      if (blank != std::string::npos && wanted.count(lines[i].substr(blank + 1)))
        answer("DELE " + lines[i].substr(0, blank) + "\r\n", false);
    }
    answer("QUIT\r\n", false);
    ::close(fd);
    for (int n : mails) EXPECT_EQ(OnServer().count(uidls[static_cast<size_t>(n)]), 0u) << n;
  }
  // The checks after the early end: the first judges the mails below it, the next finds nothing new.
  void CheckUntilNothingIsNew() {
    RunAccount(0, Mode0);
    EXPECT_EQ(RunAccount(0, Mode0), std::vector<int>{0});
    EXPECT_TRUE(TraceHas("(0: success code 04)\r\n")) << trace;
    ExpectEachMailJudgedOnce(OnServer());
  }
  // A check that the program is asked to end (SIGTERM sets the end flag) once grid row `row` holds
  // mail n: the call ends after the mail in hand.
  void CheckAskedToEndAt(int row, int n) {
    tarn::ClockHooks hooks;
    hooks.pump = [this, row, n] {
      if (form->StringGrid1.Cell(kColUidl, row) == uidls[static_cast<size_t>(n)]) form->Tray.EndRequested = true;
    };
    tarn::SetClockHooks(hooks);
    RunAccount(0, Mode0);
    tarn::ResetClockHooks();
    form->Tray.EndRequested = false;
  }
  // A run in a child process, with arm() installing what kills it (SIGKILL) on the way.
  void RunKilled(const std::function<void()>& arm) {
    Pop3Cleanup();  // the child starts the engine's worker of its own
    const pid_t child = ::fork();
    if (child == 0) {
      arm();
      checktest::RunAccountFresh(*form, 0, Mode0);
      ::_exit(3);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }

  DovecotServer dovecot;
};

// The program is asked to end (SIGTERM) once the third new mail is judged: the call ends after the
// mail in hand, with its records written, above a dozen mails it never looked at.
TEST_F(Mode0NextCallsDovecot, EndRequestedAboveUnjudgedMails) {
  CheckAskedToEndAt(3, 18);
  EXPECT_EQ(CheckRunState().AccountFinished, 0);
  EXPECT_LT(Lines(paths.Log02()).size(), good.size() * 8);  // good mails left unjudged
  CheckUntilNothingIsNew();
}

// The program is asked to end once the thirteenth new mail (mail 8) is judged: the call ends after
// the mail in hand, above mails 6 and 5. Then another client deletes the three old mails and one of
// those the early call recorded, so that the stored records outnumber the mails on the server: the
// next check still walks down to the mails below the early end (the gap noted in tarnwk.ini),
// passing the recorded ones by UIDL. With HOST_REF, which visits every mail and records those below
// the first known one without judging them, the mails of the gap are judged too.
class Mode0GapAndDeletions : public Mode0NextCallsDovecot, public ::testing::WithParamInterface<bool> {};

TEST_P(Mode0GapAndDeletions, AnotherClientsDeletionsDoNotHideMailsBelowAnEarlyEnd) {
  Settings().Mail.HOST_REF = GetParam() ? 1 : 0;
  CheckAskedToEndAt(13, 8);
  ASSERT_EQ(CheckRunState().AccountFinished, 0);
  ASSERT_EQ(SeenIds().count(uidls[5]), 0u);
  EXPECT_EQ(SettingsIni(paths).ReadString("HOST_1", "SEEN_GAP"), "1");

  OtherClientDeletes({1, 2, 4, 10});
  ASSERT_LE(OnServer().size(), Lines(paths.HostLog(0)).size() / 2);
  CheckUntilNothingIsNew();
  EXPECT_EQ(SettingsIni(paths).ReadString("HOST_1", "SEEN_GAP", "absent"), "absent");
}

INSTANTIATE_TEST_SUITE_P(HostRef, Mode0GapAndDeletions, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// SESS_CNT 5: the sixteen new mails come in chunks of five, oldest first. Then another client
// deletes the newest mail (and three new mails arrive): the next check starts above the newest mail
// still recorded, and no known mail is judged or announced again.
TEST_F(Mode0NextCallsDovecot, ChunksStartAboveTheNewestRecordedMailWhenTheNewestIsGone) {
  Settings().Mail.SESS_CNT = 5;
  EXPECT_GE(RunAccount(0, Mode0).size(), 3u);
  ExpectEachMailJudgedOnce(OnServer());

  OtherClientDeletes({20});
  AddMails(21, 23);
  CheckUntilNothingIsNew();
}

// The server hands out its mails in another order than at the last check (Dovecot numbers a mail
// that left the folder and came back after all others, its UIDL kept): good mails old and new move
// above the newest recorded one. With SESS_CNT the next call meets one of them at once; it keeps the
// record of every mail its listing names, wherever the mail stands now, and no mail is judged or
// announced again.
TEST_F(Mode0NextCallsDovecot, AReorderedMailboxKeepsTheRecordOfEveryListedMail) {
  Settings().Mail.SESS_CNT = 5;
  RunAccount(0, Mode0);
  ExpectEachMailJudgedOnce(OnServer());

  std::vector<std::string> moved;
  for (int n : {1, 2, 4, 7, 8, 16}) moved.push_back(uidls[static_cast<size_t>(n)]);
  dovecot.HoldMails("alice", moved);
  OtherClientDeletes({});  // a session that sees the mailbox without them
  dovecot.ReturnHeldMails("alice");
  AddMails(21, 26);
  CheckUntilNothingIsNew();
}

// The same without SESS_CNT and with nothing new: another client deleted two recorded mails, and
// mail 17 (the third newest record) came back on top. The call meets it first; the mails below it
// number no more than the records down to the oldest one, so it walks no further and reads no
// listing for new mails. The records of mails 20 and 19, now below it, must stay all the same (the
// call on the next day reads the listing for the seen-mail list, and drops the two deleted mails);
// when new mails come, neither is judged or announced again.
TEST_F(Mode0NextCallsDovecot, AReorderedMailboxWithoutNewMailsKeepsTheRecordsBelowTheTopMail) {
  RunAccount(0, Mode0);
  dovecot.HoldMails("alice", {uidls[17]});
  OtherClientDeletes({5, 7});
  dovecot.ReturnHeldMails("alice");
  tarn::ClockHooks tomorrow;
  tomorrow.wallClock = [] { return ::time(nullptr) + 24 * 3600; };
  tarn::SetClockHooks(tomorrow);
  RunAccount(0, Mode0);
  tarn::ResetClockHooks();
  EXPECT_EQ(SeenIds().count(uidls[20]), 1u);
  EXPECT_EQ(SeenIds().count(uidls[19]), 1u);
  AddMails(21, 22);
  CheckUntilNothingIsNew();
}

// A new spam and a new good mail arrive; then the newest recorded mail leaves the folder and comes
// back, so that Dovecot numbers it above them, and another client deletes two recorded mails: the
// stored records are as many as the mails on the server, and the newest mail is the newest record.
// The call with SESS_CNT reads the UIDL listing, which shows the two mails without a record below
// the known one; the first check judges both, with HOST_REF (every mail visited, those below the
// first known one recorded unjudged) and without.
class Mode0ReturnedNewestMail : public Mode0NextCallsDovecot, public ::testing::WithParamInterface<bool> {};

TEST_P(Mode0ReturnedNewestMail, NewMailsBelowItAreJudgedAtTheFirstCheck) {
  Settings().Mail.SESS_CNT = 10;
  Settings().Mail.HOST_REF = GetParam() ? 1 : 0;
  RunAccount(0, Mode0);
  AddMails(21, 22);
  dovecot.HoldMails("alice", {uidls[20]});
  OtherClientDeletes({1, 2});
  dovecot.ReturnHeldMails("alice");
  ASSERT_EQ(Lines(paths.HostLog(0)).size(), 2 * OnServer().size());
  RunAccount(0, Mode0);
  EXPECT_EQ(OnServer().count(uidls[21]), 0u) << trace;
  EXPECT_EQ(Ids(KeyIds(Lines(paths.Log99()), 5)).count(uidls[22]), 1u) << trace;
  CheckUntilNothingIsNew();
}

INSTANTIATE_TEST_SUITE_P(HostRef, Mode0ReturnedNewestMail, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// Another client (a phone) deletes good mails between known ones while the oldest mails stay: the
// seen-mail list drops their records whenever a call reads the UIDL listing (a walk of new mails,
// SESS_CNT chunks, the walk below an early end), and otherwise at the first call of a day, which reads
// the listing for that alone; a second call that day reads none. Parameters: MAIL SESS_CNT, the new
// mails after the deletions, whether the first check had ended early above mails 6 and 5 (the gap
// noted), whether the next check comes on the next day, and the mails the other client deletes (with
// the newest, mail 20, the next check meets a known mail first and reads no listing for new mails).
struct TSyncCase {
  const char* name;
  int sessions;
  int newMails;
  bool earlyEnd;
  bool nextDay;
  std::vector<int> gone;
};
class Mode0SeenSync : public Mode0NextCallsDovecot, public ::testing::WithParamInterface<TSyncCase> {
 protected:
  // The last run asked for the UIDL listing (the server's capabilities name UIDL too).
  bool ListingRead() const { return TraceHas("\r\nUIDL\r\n+OK"); }
};

TEST_P(Mode0SeenSync, RecordsOfMailsDeletedElsewhereLeaveTheSeenList) {
  const TSyncCase c = GetParam();
  Settings().Mail.SESS_CNT = c.sessions;
  if (c.earlyEnd) CheckAskedToEndAt(13, 8);
  else RunAccount(0, Mode0);
  OtherClientDeletes(c.gone);
  AddMails(21, 20 + c.newMails);
  tarn::ClockHooks tomorrow;
  tomorrow.wallClock = [] { return ::time(nullptr) + 24 * 3600; };
  if (c.nextDay) tarn::SetClockHooks(tomorrow);
  RunAccount(0, Mode0);
  EXPECT_TRUE(ListingRead()) << trace;
  TIds listed = OnServer();
  for (const std::string& id : spam) listed.erase(id);
  EXPECT_EQ(SeenIds(), listed);

  // Nothing new the same day: no listing (but for SESS_CNT's), nothing judged again.
  RunAccount(0, Mode0);
  RunAccount(0, Mode0);
  tarn::ResetClockHooks();
  EXPECT_EQ(ListingRead(), c.sessions != 0) << trace;
  EXPECT_TRUE(TraceHas("(0: success code 04)\r\n")) << trace;
  ExpectEachMailJudgedOnce(OnServer());
}

INSTANTIATE_TEST_SUITE_P(Calls, Mode0SeenSync,
                         ::testing::Values(TSyncCase{"WalkOfNewMails", 0, 2, false, false, {2, 7, 11}},
                                           TSyncCase{"SessionChunks", 5, 1, false, false, {2, 7, 11}},
                                           TSyncCase{"WalkBelowAnEarlyEnd", 0, 0, true, false, {2, 11}},
                                           TSyncCase{"NewestGoneNextDay", 0, 0, false, true, {2, 7, 11, 20}},
                                           TSyncCase{"NothingNewNextDay", 0, 0, false, true, {2, 7, 11}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program is killed (SIGKILL) while the header of mail 14 is on its way: nothing of that call is
// written but the crash record naming mail 14. The next run's first call ends after that mail
// (fetched whole), above the mails between it and the four checked before.
TEST_F(Mode0NextCallsDovecot, KilledDuringAFetchLeavesACrashRecord) {
  const std::string victim = uidls[14];
  ASSERT_NO_FATAL_FAILURE(RunKilled([&victim] {
    tarn::ClockHooks hooks;
    hooks.pump = [&victim] {
      const std::vector<std::string>& record = CheckRunState().MailTraceLines;
      if (record.size() > kTraceHeader && record[kTraceUidl] == "UIDL     : " + victim &&
          record[kTraceHeader].find(" NG") != std::string::npos)
        ::raise(SIGKILL);
    };
    tarn::SetClockHooks(hooks);
  }));
  ASSERT_NE(tarn::test::ReadFile(MailTracePath(paths, 0)).find("UIDL     : " + victim), std::string::npos);
  EXPECT_EQ(dovecot.MailCount("alice"), 19u);  // no deletion of the killed session took effect
  EXPECT_EQ(Lines(paths.HostLog(0)).size(), 3 * 2u);

  CheckUntilNothingIsNew();
  EXPECT_FALSE(tarn::FileExists(MailTracePath(paths, 0)));
}

// The program is killed (SIGKILL) while the call of the sixteen new mails ends: right after the
// deletion log was saved, before QUIT went out (the server deleted nothing); while the engine's
// worker waits for the socket to take QUIT (nothing of it sent); after QUIT was answered, before
// its mark left the crash record; after QUIT, before LOG02 was read; after LOG02 was written,
// before LOG99 and the seen-mail list. The next run takes the records of the deletions that never
// happened back, and records the mails whose LOG02 records stand as seen without logging or
// announcing them again: each spam ends with one LOG01 record and each good mail with one LOG02
// record, and no mail is announced twice.
enum class TKillAt { Log01Saved, QuitWaitsForTheSocket, QuitAnswered, Log02Read, Log02Written };
struct TKillCase {
  const char* name;
  TKillAt at;
};
class Mode0KilledWhileEnding : public Mode0NextCallsDovecot, public ::testing::WithParamInterface<TKillCase> {};

TEST_P(Mode0KilledWhileEnding, TheNextRunLeavesEachMailOneRecord) {
  const TKillAt at = GetParam().at;
  const std::string log01 = paths.Log01(), log02 = paths.Log02(), log99 = paths.Log99();
  const std::string record = MailTracePath(paths, 0);
  std::atomic<bool> log01Saved{false};
  std::atomic<int> recordWrites{0};  // writes and removals of the crash record since
  ASSERT_NO_FATAL_FAILURE(RunKilled([&] {
    tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) {
      if (at == TKillAt::Log01Saved && op == "write" && path == log01) {
        // The save itself (past the hook, which holds its lock), then the kill.
        std::ofstream(log01 + ".new", std::ios::binary) << tarn::JoinLines(CheckRunState().LoadedLists[kLoadedLog01]);
        ::rename((log01 + ".new").c_str(), log01.c_str());
        ::raise(SIGKILL);
      }
      if (op == "write" && path == log01) log01Saved = true;
      // The first write after the save marks QUIT as gone out; the next one clears the mark.
      if (at == TKillAt::QuitAnswered && log01Saved && (op == "write" || op == "remove") && path == record &&
          ++recordWrites == 2)
        ::raise(SIGKILL);
      if ((at == TKillAt::Log02Read && op == "read" && path == log02) ||
          (at == TKillAt::Log02Written && op == "write" && path == log99))
        ::raise(SIGKILL);
      return false;
    });
    // After the save, the first wait for a socket that is to take data is QUIT's.
    tarn::ClockHooks hooks;
    hooks.waitFd = [&](pollfd& p, uint32_t ms) {
      if (at == TKillAt::QuitWaitsForTheSocket && log01Saved && (p.events & POLLOUT) != 0) ::raise(SIGKILL);
      return ::poll(&p, 1, static_cast<int>(ms));
    };
    tarn::SetClockHooks(hooks);
  }));
  const bool quitOut = at != TKillAt::Log01Saved && at != TKillAt::QuitWaitsForTheSocket;
  EXPECT_EQ(dovecot.MailCount("alice"), quitOut ? 14u : 19u);  // the five new spam gone, or none

  int newGood = 0;
  for (int n = 5; n <= 20; ++n) {
    if (IsSpam(n)) continue;
    ++newGood;
    if (at == TKillAt::Log02Written) unannounced.insert(uidls[static_cast<size_t>(n)]);
  }
  const std::vector<int> next = RunAccount(0, Mode0);
  int announced = 0;
  for (int n : next) announced += n;
  EXPECT_EQ(announced, at == TKillAt::Log02Written ? 0 : newGood);
  CheckUntilNothingIsNew();
  EXPECT_FALSE(tarn::FileExists(MailTracePath(paths, 0)));
  EXPECT_FALSE(tarn::FileExists(WaitingSeenListPath(paths, 0)));
}

INSTANTIATE_TEST_SUITE_P(Kill, Mode0KilledWhileEnding,
                         ::testing::Values(TKillCase{"AfterLog01SavedBeforeQuit", TKillAt::Log01Saved},
                                           TKillCase{"WhileQuitWaitsForTheSocket", TKillAt::QuitWaitsForTheSocket},
                                           TKillCase{"AfterQuitAnsweredBeforeItsMarkIsCleared", TKillAt::QuitAnswered},
                                           TKillCase{"AfterQuitBeforeLog02", TKillAt::Log02Read},
                                           TKillCase{"AfterLog02BeforeTheSeenList", TKillAt::Log02Written}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Against the scripted server ----

// The server's capabilities: TOP and UIDL, and PIPELINING when offered.
void OfferPipelining(FakePop3Server& server, bool pipelining) {
  server.On("CAPA", FakeReply::Text(pipelining ? "+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n" : "+OK\r\nTOP\r\nUIDL\r\n.\r\n"));
}

class Mode0NextCallsFake : public Mode0NextCalls {
 protected:
  using TBox = std::vector<std::pair<std::string, std::string>>;
  void SetUp() override {
    Mode0NextCalls::SetUp();
    SetAccount(0, 0);
  }
  void AddMails(int first, int last) {
    for (int n = first; n <= last; ++n) {
      box.emplace_back("u" + std::to_string(n), MailText(n));
      Note(n, box.back().first);
    }
  }
  // The message number mail n has on the server now.
  int Number(int n) const {
    for (size_t i = 0; i < box.size(); ++i)
      if (box[i].first == uidls[static_cast<size_t>(n)]) return static_cast<int>(i) + 1;
    return 0;
  }
  // One call on a server that serves the box (rules of a fault first); the mails it was told to
  // delete before its QUIT leave the box. The commands it received.
  std::vector<std::string> Call(const std::function<void(FakePop3Server&)>& fault = {}) {
    FakePop3Server server;
    if (fault) fault(server);
    ServeBox(server, box);
    EXPECT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
    CheckOnce();
    const std::vector<std::string> commands = server.Commands();
    box = KeptAfter(box, commands);
    return commands;
  }
  // The mailbox `mails` with TOP n 0 and NOOP, after the rules given before.
  static void ServeBox(FakePop3Server& server, const TBox& mails) {
    server.On("NOOP", FakeReply::Text("+OK\r\n"));
    tarn::test::ServeMailbox(server, mails);
    for (size_t i = 0; i < mails.size(); ++i) {
      const std::string& text = mails[i].second;
      const std::string header = text.substr(0, text.find("\r\n\r\n") + 4);
      server.On("TOP " + std::to_string(i + 1) + " 0", FakeReply::Text("+OK\r\n" + header + ".\r\n"));
    }
  }
  // What is left of `mails` after a call that sent these commands: the mails it told to delete go
  // once it sent QUIT.
  static TBox KeptAfter(const TBox& mails, const std::vector<std::string>& commands) {
    std::vector<bool> marked(mails.size(), false);
    TBox kept;
    bool quit = false;
    for (const std::string& c : commands) {
      if (c.rfind("DELE ", 0) == 0) marked[static_cast<size_t>(std::stoi(c.substr(5)) - 1)] = true;
      quit = quit || c == "QUIT";
    }
    for (size_t i = 0; i < mails.size(); ++i)
      if (!quit || !marked[i]) kept.push_back(mails[i]);
    return kept;
  }
  TIds OnServer() const {
    TIds ids;
    for (const auto& mail : box) ids.insert(mail.first);
    return ids;
  }
  // A change of `mails` between two sessions or two checks: 0, mail `next` arrives (next moves on);
  // 1, another client deletes the oldest good mail; else nothing.
  void ChangeBox(TBox& mails, int change, int& next) {
    if (change == 0) {
      mails.emplace_back("u" + std::to_string(next), MailText(next));
      Note(next++, mails.back().first);
    } else if (change == 1) {
      const auto old = std::find_if(mails.begin(), mails.end(), [&](const auto& m) { return good.count(m.first) != 0; });
      gone.insert(old->first);
      mails.erase(old);
    }
  }
  // One call of the routine (a fixture of whole check runs makes it a run).
  virtual void CheckOnce() { RunAccount(0, Mode0, 1); }
  // The commands of a call, a session each (each begins with CAPA): a session whose answers fell out
  // of step is ended without QUIT and the call goes on in a new one, so only the last session of the
  // call deletes and ends with QUIT.
  static void ExpectNoDeleBeforeTheLastSession(const std::vector<std::string>& commands) {
    const auto last = std::find(commands.rbegin(), commands.rend(), "CAPA");
    for (auto c = last; c != commands.rend(); ++c) {
      EXPECT_NE(c->rfind("DELE", 0), 0u) << *c;
      EXPECT_NE(*c, "QUIT");
    }
  }

  TBox box;  // (UIDL, text) by message number
  tarn::test::ScopedFastClock fast;
};

// The answer to UIDL of a server serving box whose listing leaves out the mail of this UIDL: its
// line missing ("LineLeftOut"), holding only its number ("NumberOnly"), given twice ("GivenTwice"),
// or giving the UIDL of the newest mail ("NewestMailsUidl", which leaves that mail out too).
FakeReply ListingLeavingOut(const std::vector<std::pair<std::string, std::string>>& box, const std::string& uidl,
                            const std::string& how) {
  std::string listing = "+OK\r\n";
  for (size_t i = 0; i < box.size(); ++i) {
    const std::string number = std::to_string(i + 1), line = number + " " + box[i].first + "\r\n";
    if (box[i].first != uidl) listing += line;
    else if (how == "NumberOnly") listing += number + "\r\n";
    else if (how == "GivenTwice") listing += line + line;
    else if (how == "NewestMailsUidl") listing += number + " " + box.back().first + "\r\n";
  }
  return FakeReply::Text(listing + ".\r\n");
}

// The answer to the header fetch of mail 17 stops halfway and is rescued by NOOP (LM_CONTINUE): the
// session is out of step, so the call ends after that mail and sends no DELE. The spam it judged
// (mail 18) stays on the server without a record; the next calls judge it again with the mails
// below.
TEST_F(Mode0NextCallsFake, AnAnswerOutOfStepEndsTheCallAboveUnjudgedMails) {
  Settings().Host[0].LM_CONTINUE = 1;
  AddMails(1, 4);
  Call();
  AddMails(5, 20);
  const std::string header = MailText(17).substr(0, MailText(17).find("\r\n\r\n") + 2);
  const std::vector<std::string> cut = Call([&](FakePop3Server& server) {
    server.On("TOP " + std::to_string(Number(17)) + " 0", FakeReply::Text("+OK\r\n" + header), 1);
  });
  EXPECT_TRUE(TraceHas(": replies out of step)")) << trace;
  EXPECT_EQ(CheckRunState().AccountFinished, 0);
  for (const std::string& c : cut) EXPECT_NE(c.rfind("DELE", 0), 0u) << c;
  EXPECT_EQ(SeenIds().count(uidls[18]), 0u);

  Call();
  Call();
  EXPECT_TRUE(TraceHas("(0: success code 04)\r\n")) << trace;
  ExpectEachMailJudgedOnce(OnServer());
}

// A server with short UIDLs ("u1", "u10") moved mail 1 above the others; the next check met it first
// and made its record the newest. Then new mails come, with SESS_CNT 2: the chunk starts above the
// number the UIDL listing gives the newest recorded mail, found by its whole UIDL, not at the first
// listed UIDL that begins with it ("u10"). Otherwise every call starts at that recorded mail, ends
// there, and the new mails are never judged.
TEST_F(Mode0NextCallsFake, SessionChunksStartAboveTheNewestRecordNamedByItsWholeUidl) {
  AddMails(1, 11);
  Call();
  std::rotate(box.begin(), box.begin() + 1, box.end());
  Call();
  ASSERT_EQ(Lines(paths.HostLog(0)).at(1), "u1");
  Settings().Mail.SESS_CNT = 2;
  AddMails(12, 16);
  for (int call = 0; call < 4; ++call) Call();
  EXPECT_TRUE(TraceHas("(0: success code 04)\r\n")) << trace;
  ExpectEachMailJudgedOnce(OnServer());
}

// A server whose UIDLs hold a tab or a blank (outside RFC 1939; such servers exist): the UIDL listing
// and UIDL n name each mail alike, in both modes, with PIPELINING and without. Over four checks with
// new mails between them (each first of its day, so that each reads the listing for the seen-mail
// list), every mail is judged and announced once, and the seen-mail list names every good mail on the
// server once.
class UidlWithBlankInside : public Mode0NextCallsFake,
                            public ::testing::WithParamInterface<std::tuple<int, const char*, bool>> {
 protected:
  void CheckOnce() override { RunAccount(0, std::get<0>(GetParam()) == 0 ? Mode0 : CheckAccountMailMode1, 1); }
  void AddOddMails(int first, int last) {
    for (int n = first; n <= last; ++n) {
      box.emplace_back("Ua" + std::to_string(n) + std::get<1>(GetParam()) + "000" + std::to_string(n), MailText(n));
      Note(n, box.back().first);
    }
  }
};

TEST_P(UidlWithBlankInside, NamesEachMailOnceOverFourChecks) {
  const bool pipelining = std::get<2>(GetParam());
  const auto capa = [pipelining](FakePop3Server& server) { OfferPipelining(server, pipelining); };
  time_t day = ::time(nullptr);
  tarn::ClockHooks hooks;
  hooks.wallClock = [&day] { return day; };
  tarn::SetClockHooks(hooks);
  int next = 1;
  for (const int newMails : {4, 5, 0, 2}) {
    AddOddMails(next, next + newMails - 1);
    next += newMails;
    Call(capa);
    day += 24 * 3600;
  }
  tarn::ResetClockHooks();
  ExpectEachMailJudgedOnce(OnServer());
}

INSTANTIATE_TEST_SUITE_P(Servers, UidlWithBlankInside,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values("\t", " "), ::testing::Bool()),
                         [](const auto& info) {
                           return "Mode0" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param)[0] == '\t' ? "_Tab" : "_Blank") +
                                  (std::get<2>(info.param) ? "_Pipelining" : "");
                         });

// The server moved recorded mail 1 above the others and three new mails came, with SESS_CNT 2; the
// UIDL listing leaves mail 2 out (its line missing, holding only its number, or given twice). The
// first chunk meets mail 1 above the newest record and ends there, the record of mail 2 outside the
// range it carries over: UIDL 2 fills the listing in, which then names mail 2, and the record stays
// (a listing left incomplete cannot tell that this record's mail is gone, and keeps it too).
// Dropped, the later call that walks down to mail 2 would judge and announce it again.
class RecordOfAMailLeftOut : public Mode0NextCallsFake, public ::testing::WithParamInterface<const char*> {};

TEST_P(RecordOfAMailLeftOut, StaysWhenTheChunkEndsAboveIt) {
  AddMails(1, 4);
  Call();
  std::rotate(box.begin(), box.begin() + 1, box.end());
  Settings().Mail.SESS_CNT = 2;
  AddMails(5, 7);
  const auto leaveOut = [&](FakePop3Server& server) {
    server.On("UIDL", ListingLeavingOut(box, uidls[2], GetParam()));
  };
  for (int call = 0; call < 4; ++call) Call(leaveOut);
  EXPECT_EQ(CheckRunState().AccountFinished, 1);
  ExpectEachMailJudgedOnce(OnServer());
}

INSTANTIATE_TEST_SUITE_P(Servers, RecordOfAMailLeftOut, ::testing::Values("LineLeftOut", "NumberOnly", "GivenTwice"),
                         [](const auto& info) { return std::string(info.param); });

// Servers whose UIDL listing does not give mail n on line n (RFC 1939 fixes no order): the lines in
// descending order, the line of mail 1 left out, or mail 1's UIDL holding a lone CR (UIDL 1 answers
// the same), which splits its line in two; one whose listing cannot name the newest recorded mail
// (its line holds only its number), where the call cannot tell where its chunk would start; and
// listings that lie while UIDL n tells the truth: mail 1's line gives mail 2's UIDL, or extra lines
// name mail 2 a second time, mail 0 and a mail past the last. Over four checks with new mails
// between them, each a run's calls for the account (at most 8), in check mode 00 with SESS_CNT 2 and
// 10, the newest mail last or first (COUNT_RV), without SESS_CNT, and in check mode 01: every spam
// is deleted, every good mail judged and announced once, and recorded by its own UIDL.
enum class TListingFault { Descending, LineLeftOut, NumberOnly, LoneCr, AnotherMailsUidl, ExtraLines };
struct TListingRoutine {
  const char* name;
  int mode;
  int sessions;
  bool upwards;
};
class OddUidlListing : public Mode0NextCallsFake,
                       public ::testing::WithParamInterface<std::tuple<TListingFault, TListingRoutine>> {
 protected:
  void CheckOnce() override { RunAccount(0, std::get<1>(GetParam()).mode == 0 ? Mode0 : CheckAccountMailMode1, 1); }
  void Serve(FakePop3Server& server) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < box.size(); ++i) lines.push_back(std::to_string(i + 1) + " " + box[i].first);
    switch (std::get<0>(GetParam())) {
      case TListingFault::Descending: std::reverse(lines.begin(), lines.end()); break;
      case TListingFault::LineLeftOut: lines.erase(lines.begin()); break;
      case TListingFault::NumberOnly: {
        const std::vector<std::string> seen = Lines(paths.HostLog(0));
        for (std::string& line : lines)
          if (seen.size() >= 2 && line.substr(line.find(' ') + 1) == seen[1]) line.resize(line.find(' '));
        break;
      }
      case TListingFault::LoneCr:
        lines[0] += "\rx";
        server.On("UIDL 1", FakeReply::Text("+OK " + lines[0] + "\r\n"));
        break;
      case TListingFault::AnotherMailsUidl:
        if (box.size() >= 2) lines[0] = "1 " + box[1].first;
        break;
      case TListingFault::ExtraLines:
        lines.insert(lines.end(), {"2 x", "0 y", std::to_string(box.size() + 1) + " z"});
        break;
    }
    std::string listing = "+OK\r\n";
    for (const std::string& line : lines) listing += line + "\r\n";
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
  }
};

TEST_P(OddUidlListing, EveryMailIsJudgedOnce) {
  const TListingRoutine routine = std::get<1>(GetParam());
  Settings().Mail.SESS_CNT = routine.sessions;
  Settings().Host[0].COUNT_RV = routine.upwards ? 1 : 0;
  int next = 1;
  for (const int newMails : {6, 14, 0, 12}) {
    for (int n = next; n < next + newMails; ++n) {
      const std::pair<std::string, std::string> mail("u" + std::to_string(n), MailText(n));
      box.insert(routine.upwards ? box.begin() : box.end(), mail);
      Note(n, mail.first);
    }
    next += newMails;
    for (int call = 0; call < 8; ++call) {
      Call([this](FakePop3Server& server) { Serve(server); });
      if (CheckRunState().AccountFinished == 1) break;
    }
  }
  ExpectEachMailJudgedOnce(OnServer());
}

const char* const kListingFaults[] = {"Descending", "LineLeftOut",      "NumberOnly",
                                      "LoneCr",     "AnotherMailsUidl", "ExtraLines"};

INSTANTIATE_TEST_SUITE_P(
    Servers, OddUidlListing,
    ::testing::Combine(::testing::Values(TListingFault::Descending, TListingFault::LineLeftOut,
                                         TListingFault::NumberOnly, TListingFault::LoneCr,
                                         TListingFault::AnotherMailsUidl, TListingFault::ExtraLines),
                       ::testing::Values(TListingRoutine{"Mode00_Sessions2", 0, 2, false},
                                         TListingRoutine{"Mode00_Sessions2_Upwards", 0, 2, true},
                                         TListingRoutine{"Mode00_Sessions10", 0, 10, false},
                                         TListingRoutine{"Mode00_Sessions10_Upwards", 0, 10, true},
                                         TListingRoutine{"Mode00", 0, 0, false},
                                         TListingRoutine{"Mode01", 1, 0, false})),
    [](const auto& info) {
      return std::string(kListingFaults[static_cast<int>(std::get<0>(info.param))]) + "_" +
             std::get<1>(info.param).name;
    });

// Many checks in a row on a server that hands out its mails in another order now and then (a few
// moved to the newest end, or the whole mailbox shuffled), while another client deletes a good mail
// and new mails arrive above the others, in both modes and six kinds of UIDL listing: plain
// UIDLs, UIDLs with a tab or a blank inside, a listing whose lines read "n<TAB>uidl" with
// trailing blanks and now and then an empty line among them (UIDL n answers "+OK n uidl"), and
// listings in another order at every session (the LIST listing too) that leave one mail out (its
// line missing, holding only its number, or given twice) but at the first check of a day; half of
// them number the newest mail 1 (COUNT_RV) and half offer PIPELINING. MAIL SESS_CNT and HOST_REF
// change from round to round. After each round's checks (and a first check of a day, which reads
// the listing for the seen-mail list) every mail is judged once. The seed is fixed; the rounds are
// bounded.
class ReorderedMailboxSoak : public Mode0NextCallsFake, public ::testing::WithParamInterface<std::tuple<int, int>> {
 protected:
  void CheckOnce() override { RunAccount(0, std::get<0>(GetParam()) == 0 ? Mode0 : CheckAccountMailMode1, 1); }
  // Not padded: "u1" begins "u10".
  std::string UidlOf(int n) const {
    const std::string digits = std::to_string(n);
    switch (std::get<1>(GetParam())) {
      case 1: return "Ua" + std::string(digits) + "\t" + digits;
      case 2: return "Ua" + std::string(digits) + " " + digits;
      default: return "u" + std::string(digits);
    }
  }
};

const char* const kSoakListings[] = {"Plain",
                                     "TabInside_Upwards_Pipelining",
                                     "BlankInside_Pipelining",
                                     "TabListing_Upwards",
                                     "ShuffledListingLeavesAMailOut",
                                     "ShuffledListingLeavesAMailOut_Upwards_Pipelining"};

TEST_P(ReorderedMailboxSoak, EveryMailIsJudgedOnce) {
  const auto [mode, style] = GetParam();
  const bool upwards = style % 2 == 1, pipelining = style == 1 || style == 2 || style == 5;
  Settings().Host[0].COUNT_RV = upwards ? 1 : 0;
  std::mt19937 rng(static_cast<unsigned>(4711 + 10 * mode + style));
  bool wholeListing = false;
  const auto serve = [&](FakePop3Server& server) {
    OfferPipelining(server, pipelining);
    if (style >= 4) {
      std::vector<std::string> uidls, sizes;
      for (size_t i = 0; i < box.size(); ++i) {
        uidls.push_back(std::to_string(i + 1) + " " + box[i].first);
        sizes.push_back(std::to_string(i + 1) + " " + std::to_string(box[i].second.size()));
      }
      std::shuffle(uidls.begin(), uidls.end(), rng);
      std::shuffle(sizes.begin(), sizes.end(), rng);
      if (!wholeListing && !uidls.empty()) {
        std::string& line = uidls[rng() % uidls.size()];
        switch (rng() % 3) {
          case 0: line = uidls.back(), uidls.pop_back(); break;  // left out
          case 1: line.resize(line.find(' ')); break;
          default: uidls.push_back(line); break;
        }
      }
      std::string uidlListing = "+OK\r\n", listListing = "+OK\r\n";
      for (const std::string& line : uidls) uidlListing += line + "\r\n";
      for (const std::string& line : sizes) listListing += line + "\r\n";
      server.On("UIDL", FakeReply::Text(uidlListing + ".\r\n"));
      server.On("LIST", FakeReply::Text(listListing + ".\r\n"));
      return;
    }
    if (style != 3) return;
    std::string listing = "+OK\r\n";
    const size_t empty = rng() % (box.size() + 1);
    for (size_t i = 0; i < box.size(); ++i)
      listing += std::string(i == empty ? "\r\n" : "") + std::to_string(i + 1) + "\t" + box[i].first + "  \r\n";
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
  };
  const auto newest = [&](std::pair<std::string, std::string> mail) {
    box.insert(upwards ? box.begin() : box.end(), std::move(mail));
  };
  std::string rounds;
  int next = 1;
  for (int round = 0; round < 10 && !HasFailure(); ++round) {
    Settings().Mail.SESS_CNT = round % 4 == 1 ? (mode == 0 ? 2 : 10) : round % 4 == 3 ? 10 : 0;
    Settings().Mail.HOST_REF = round % 4 >= 2 ? 1 : 0;
    const unsigned change = rng() % 8;
    if (change < 3 && box.size() > 1) {
      for (unsigned moves = 1 + rng() % 3; moves > 0; --moves) {
        const long i = static_cast<long>(rng() % box.size());
        const auto mail = box[static_cast<size_t>(i)];
        box.erase(box.begin() + i);
        newest(mail);
      }
    } else if (change == 3) {
      std::shuffle(box.begin(), box.end(), rng);
    }
    if (rng() % 4 == 0 && !box.empty()) {
      const size_t i = rng() % box.size();
      if (good.count(box[i].first) != 0) {
        gone.insert(box[i].first);
        box.erase(box.begin() + static_cast<long>(i));
      }
    }
    for (unsigned added = rng() % 5; added > 0; --added, ++next) {
      newest({UidlOf(next), MailText(next)});
      Note(next, UidlOf(next));
    }
    rounds += " " + std::to_string(change) + "/" + std::to_string(box.size());
    for (int call = 0; call < 8; ++call) {
      bool fetched = false;
      for (const std::string& c : Call(serve)) fetched = fetched || c.rfind("TOP", 0) == 0 || c.rfind("RETR", 0) == 0;
      if (CheckRunState().AccountFinished == 1 && !fetched) break;
    }
    SettingsIni(paths).DeleteKey("HOST_1", "SEEN_SYNC");
    wholeListing = true;
    Call(serve);
    wholeListing = false;
    ExpectEachMailJudgedOnce(OnServer());
  }
  EXPECT_FALSE(HasFailure()) << "rounds (change/mails):" << rounds;
}

INSTANTIATE_TEST_SUITE_P(Servers, ReorderedMailboxSoak,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Range(0, 6)),
                         [](const auto& info) {
                           return "Mode0" + std::to_string(std::get<0>(info.param)) + "_" +
                                  kSoakListings[std::get<1>(info.param)];
                         });

// The first check of a day asks for the UIDL listing to match the seen-mail list against it, and the
// day is stamped (SEEN_SYNC) whatever came back: a server that refuses the listing, or sends one
// that leaves a mail out, is asked once a day, not at every check.
class SeenSyncListing : public Mode0NextCallsFake, public ::testing::WithParamInterface<bool> {};

TEST_P(SeenSyncListing, IsAskedForOnceADayWhateverItHolds) {
  const bool refused = GetParam();
  AddMails(1, 4);
  const auto listing = [&](FakePop3Server& server) {
    if (refused) server.On("UIDL", FakeReply::Text("-ERR not now\r\n"));
    else server.On("UIDL", FakeReply::Text("+OK\r\n1 " + box[0].first + "\r\n3 " + box[2].first + "\r\n.\r\n"));
  };
  const auto listingsAsked = [](const std::vector<std::string>& commands) {
    return std::count(commands.begin(), commands.end(), "UIDL");
  };
  time_t day = ::time(nullptr);
  tarn::ClockHooks hooks;
  hooks.wallClock = [&day] { return day; };
  tarn::SetClockHooks(hooks);
  Call(listing);
  EXPECT_EQ(listingsAsked(Call(listing)), 0);  // nothing new the same day
  day += 24 * 3600;
  EXPECT_EQ(listingsAsked(Call(listing)), 1);
  EXPECT_TRUE(TraceHas("(0: success code 04)\r\n")) << trace;
  EXPECT_EQ(listingsAsked(Call(listing)), 0);
  tarn::ResetClockHooks();
  ExpectEachMailJudgedOnce(OnServer());
}

INSTANTIATE_TEST_SUITE_P(Listings, SeenSyncListing, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Refused" : "LeavesAMailOut"; });

// The commands of a call from its UIDL listing on: the listing and the UIDL n that follow it at once.
std::vector<std::string> ListingCommands(const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  auto c = std::find(commands.begin(), commands.end(), "UIDL");
  for (; c != commands.end() && c->rfind("UIDL", 0) == 0; ++c) out.push_back(*c);
  return out;
}

// Without SESS_CNT: a new spam and a new good mail arrive, the newest recorded mail comes back above
// them (the server numbers it last), and another client deletes two recorded mails, so that the
// records are as many as the mails and the newest mail is the newest record: no count shows the two
// new mails. The day's first check reads the UIDL listing due for the seen-mail list before it
// decides that nothing is new, and the listing shows them: the spam goes at that check, with the
// one listing the check reads anyway. On the next day, with nothing new, the check ends as before:
// the size and UIDL of the newest mail, the listing, QUIT.
TEST_F(Mode0NextCallsFake, TheDaysListingShowsNewMailsBelowAReturnedNewestRecord) {
  time_t day = ::time(nullptr);
  tarn::ClockHooks hooks;
  hooks.wallClock = [&day] { return day; };
  tarn::SetClockHooks(hooks);
  AddMails(1, 5);
  Call();
  AddMails(6, 7);
  std::rotate(box.begin() + Number(5) - 1, box.begin() + Number(5), box.end());
  for (int n : {1, 2}) gone.insert(uidls[static_cast<size_t>(n)]);
  box.erase(box.begin(), box.begin() + 2);
  ASSERT_EQ(box.back().first, uidls[5]);
  ASSERT_EQ(Lines(paths.HostLog(0)).size(), 2 * box.size());

  day += 24 * 3600;
  std::vector<std::string> commands = Call();
  EXPECT_EQ(OnServer().count(uidls[6]), 0u) << trace;
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "UIDL"), 1);
  ExpectEachMailJudgedOnce(OnServer());

  day += 24 * 3600;
  commands = Call();
  tarn::ResetClockHooks();
  EXPECT_TRUE(TraceHas("(0: success code 04)\r\n")) << trace;
  const std::string top = std::to_string(box.size());
  EXPECT_EQ(std::vector<std::string>(commands.end() - 4, commands.end()),
            (std::vector<std::string>{"LIST " + top, "UIDL " + top, "UIDL", "QUIT"}));
  ExpectEachMailJudgedOnce(OnServer());
}

// A server whose UIDL listing always leaves mail 1 out (its line missing, holding only its number,
// given twice, or giving the UIDL of the newest mail, which leaves that mail out too), while another
// client deletes a recorded mail every day and two new mails come on two days of three, over
// sixteen daily checks (a walk of new mails, or the newest mail known): each asks UIDL n for the
// mails its listing left out, and the listing filled in names every mail, so the records of the
// mails the other client deleted leave the seen-mail list instead of staying for good.
struct TLeftOutCase {
  const char* name;
  size_t fillIns;  // the mails the listing leaves out
};
class MailLeftOutOfEveryListing : public Mode0NextCallsFake, public ::testing::WithParamInterface<TLeftOutCase> {};

TEST_P(MailLeftOutOfEveryListing, TheSeenListDropsTheMailsDeletedElsewhere) {
  time_t day = ::time(nullptr);
  tarn::ClockHooks hooks;
  hooks.wallClock = [&day] { return day; };
  tarn::SetClockHooks(hooks);
  const auto serve = [this](FakePop3Server& server) {
    server.On("UIDL", ListingLeavingOut(box, uidls[1], GetParam().name));
  };
  AddMails(1, 8);
  Call(serve);
  int next = 9;
  for (int d = 0; d < 16 && !HasFailure(); ++d) {
    day += 24 * 3600;
    // The other client deletes a recorded good mail from the middle of the mailbox.
    const TIds seen = SeenIds();
    for (size_t i = box.size() / 2; i < box.size(); ++i)
      if (good.count(box[i].first) != 0 && seen.count(box[i].first) != 0 && i != 0) {
        gone.insert(box[i].first);
        box.erase(box.begin() + static_cast<long>(i));
        break;
      }
    if (d % 3 != 2) {
      AddMails(next, next + 1);
      next += 2;
    }
    const std::vector<std::string> listed = ListingCommands(Call(serve));
    EXPECT_EQ(listed.size(), 1 + GetParam().fillIns) << "day " << d << trace;
    EXPECT_EQ(TraceHas("(0: success code 04)\r\n"), d % 3 == 2) << "day " << d << trace;
    ExpectEachMailJudgedOnce(OnServer());
  }
  tarn::ResetClockHooks();
}

INSTANTIATE_TEST_SUITE_P(Servers, MailLeftOutOfEveryListing,
                         ::testing::Values(TLeftOutCase{"LineLeftOut", 1}, TLeftOutCase{"NumberOnly", 1},
                                           TLeftOutCase{"GivenTwice", 1}, TLeftOutCase{"NewestMailsUidl", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The day after a check, another client has deleted a recorded mail, and the UIDL listing leaves
// out the lines of the oldest five or six mails: five are filled in by UIDL n; six are more than the
// fill-in asks for, and the scan, which walks down to the mails the listing leaves out, asks UIDL n
// for each as it meets it. Either way every mail left out is accounted for and the record of the
// deleted mail leaves the seen-mail list, and no mail is judged again.
class ManyMailsLeftOut : public Mode0NextCallsFake, public ::testing::WithParamInterface<int> {};

TEST_P(ManyMailsLeftOut, AreFilledInUpToABound) {
  const int leftOut = GetParam();
  AddMails(1, 14);
  Call();
  const TIds seenBefore = SeenIds();
  const size_t judged = Lines(paths.Log02()).size();
  gone.insert(uidls[5]);
  box.erase(box.begin() + Number(5) - 1);
  tarn::ClockHooks tomorrow;
  tomorrow.wallClock = [] { return ::time(nullptr) + 24 * 3600; };
  tarn::SetClockHooks(tomorrow);
  Call([&](FakePop3Server& server) {
    std::string listing = "+OK\r\n";
    for (size_t i = static_cast<size_t>(leftOut); i < box.size(); ++i)
      listing += std::to_string(i + 1) + " " + box[i].first + "\r\n";
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
  });
  tarn::ResetClockHooks();
  EXPECT_EQ(Lines(paths.Log02()).size(), judged);
  TIds expected = seenBefore;
  expected.erase(uidls[5]);
  EXPECT_EQ(SeenIds(), expected) << trace;
}

INSTANTIATE_TEST_SUITE_P(Listings, ManyMailsLeftOut, ::testing::Values(5, 6),
                         [](const auto& info) { return std::to_string(info.param) + "LeftOut"; });

// The day after a check, another client has deleted a recorded mail, a new spam has come, and the
// UIDL listing leaves out the lines of the oldest three mails; UIDL 2, asked to fill it in, is
// answered out of the common way: refused (once), late (past the time-out), dropped, with a line nobody
// asked for behind it, with another mail's number (a UIDL of its own, or mail 3's), or by LF
// alone. No record of a mail still on the server leaves the
// seen-mail list, nothing is deleted in a session whose answers fell out of step (the call goes on in
// a new one), and with the checks of the next day every mail is judged, deleted or announced once.
struct TFillInCase {
  const char* name;
  std::function<tarn::test::FakeReply(const std::string& uidl2, const std::string& uidl3)> reply;
  bool lfOnly = false;
  int times = 0;  // the fault answers UIDL 2 this many times (0: every time)
};
class FillInAnswer : public Mode0NextCallsFake, public ::testing::WithParamInterface<TFillInCase> {};

TEST_P(FillInAnswer, LosesNoRecordAndJudgesNoMailTwice) {
  AddMails(1, 14);
  Call();
  const TIds seenBefore = SeenIds();
  gone.insert(uidls[5]);
  box.erase(box.begin() + Number(5) - 1);
  AddMails(15, 15);
  tarn::ClockHooks tomorrow;
  tomorrow.wallClock = [] { return ::time(nullptr) + 24 * 3600; };
  tarn::SetClockHooks(tomorrow);
  const std::string uidl2 = box[1].first, uidl3 = box[2].first;
  const std::vector<std::string> commands = Call([&](FakePop3Server& server) {
    if (GetParam().lfOnly) server.LfOnly();
    std::string listing = "+OK\r\n";
    for (size_t i = 3; i < box.size(); ++i) listing += std::to_string(i + 1) + " " + box[i].first + "\r\n";
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
    server.On("UIDL 2", GetParam().reply(uidl2, uidl3), GetParam().times);
  });
  TIds kept;
  for (const std::string& id : seenBefore)
    if (OnServer().count(id) != 0) kept.insert(id);
  TIds seen = SeenIds();
  seen.erase(uidls[5]);
  seen.erase(uidls[15]);
  EXPECT_EQ(seen, kept) << trace;
  ExpectNoDeleBeforeTheLastSession(commands);
  // The next day's listing names every mail: the record of the mail deleted elsewhere goes too.
  tarn::ClockHooks dayAfter;
  dayAfter.wallClock = [] { return ::time(nullptr) + 48 * 3600; };
  tarn::SetClockHooks(dayAfter);
  Call();
  Call();
  tarn::ResetClockHooks();
  ExpectEachMailJudgedOnce(OnServer());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FillInAnswer,
    ::testing::Values(
        TFillInCase{"RefusedOnce", [](const std::string&, const std::string&) { return FakeReply::Text("-ERR no such message\r\n"); }, false, 1},
        TFillInCase{"Late", [](const std::string& u2, const std::string&) { return FakeReply::Late("+OK 2 " + u2 + "\r\n"); }},
        TFillInCase{"Dropped", [](const std::string&, const std::string&) { return FakeReply::Drop(); }},
        TFillInCase{"StrayLineBehind",
                    [](const std::string& u2, const std::string&) { return FakeReply::Text("+OK 2 " + u2 + "\r\n+OK 9 stray\r\n"); }},
        TFillInCase{"OtherNumberOwnUidl", [](const std::string&, const std::string&) { return FakeReply::Text("+OK 9 other\r\n"); }},
        TFillInCase{"OtherMailsAnswer", [](const std::string&, const std::string& u3) { return FakeReply::Text("+OK 3 " + u3 + "\r\n"); }},
        TFillInCase{"LfOnly", [](const std::string& u2, const std::string&) { return FakeReply::Text("+OK 2 " + u2 + "\r\n"); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// At every check the UIDL listing leaves out the oldest one to five mails, and the server answers
// each UIDL n for them out of the common way: refused, with another mail's line, with a line nobody
// asked for behind the answer (also behind a refusal or an answer without UIDL), dropped, with
// several lines, late (past the time-out), or by LF alone; checks alternate with PIPELINING offered.
// Over five checks with new mails (three the first of their day with a walk of new mails, one the
// first of its day with nothing new, one more that day), no call ends out of step: a session the
// fill-in put out of step is ended without QUIT or DELE and the call goes on in a new one. Every spam
// is deleted, every good mail announced once, and the seen-mail list holds the good mails on the server.
struct TOddAnswer {
  const char* name;
  std::function<FakeReply(int n, const std::string& own, const std::string& next)> reply;
  bool lfOnly = false;
};
// The answers that put a session out of step, for mail n (own: its UIDL; next: another mail's).
const TOddAnswer kAnotherMailsLine{"AnotherMailsLine", [](int n, const std::string&, const std::string& next) {
                                     return FakeReply::Text("+OK " + std::to_string(n + 1) + " " + next + "\r\n");
                                   }};
const TOddAnswer kStrayLineBehind{"StrayLineBehind", [](int n, const std::string& own, const std::string&) {
                                    return FakeReply::Text("+OK " + std::to_string(n) + " " + own + "\r\n+OK 99 stray\r\n");
                                  }};
const TOddAnswer kLateAnswer{"Late", [](int n, const std::string& own, const std::string&) {
                               return FakeReply::Late("+OK " + std::to_string(n) + " " + own + "\r\n");
                             }};
const TOddAnswer kSeveralLines{"SeveralLines", [](int n, const std::string& own, const std::string&) {
                                 return FakeReply::Text("+OK\r\n" + std::to_string(n) + " " + own + "\r\n.\r\n");
                               }};
class OddFillInAnswers : public Mode0NextCallsFake,
                         public ::testing::WithParamInterface<std::tuple<TOddAnswer, int>> {};

TEST_P(OddFillInAnswers, CostNoCheck) {
  const auto& [answer, leftOut] = GetParam();
  time_t day = ::time(nullptr);
  tarn::ClockHooks hooks;
  hooks.wallClock = [&day] { return day; };
  tarn::SetClockHooks(hooks);
  AddMails(1, 8);
  Call();
  int next = 9;
  for (int check = 0; check < 5 && !HasFailure(); ++check) {
    if (check != 4) day += 24 * 3600;
    if (check != 3) {
      AddMails(next, next + 1);
      next += 2;
    }
    const std::vector<std::string> commands = Call([&](FakePop3Server& server) {
      if (answer.lfOnly) server.LfOnly();
      OfferPipelining(server, check % 2 == 1);
      std::string listing = "+OK\r\n";
      for (size_t i = static_cast<size_t>(leftOut); i < box.size(); ++i)
        listing += std::to_string(i + 1) + " " + box[i].first + "\r\n";
      server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
      for (int n = 1; n <= leftOut; ++n)
        server.On("UIDL " + std::to_string(n),
                  answer.reply(n, box[static_cast<size_t>(n - 1)].first, box[static_cast<size_t>(n)].first));
    });
    EXPECT_FALSE(TraceHas(kCallEndedOutOfStep)) << "check " << check << trace;
    EXPECT_EQ(TraceHas(kResumedAfterOutOfStep), std::string(answer.name) != "Refused" && !answer.lfOnly)
        << "check " << check << trace;
    ExpectNoDeleBeforeTheLastSession(commands);
    ExpectEachMailJudgedOnce(OnServer());
  }
  tarn::ResetClockHooks();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OddFillInAnswers,
    ::testing::Combine(
        ::testing::Values(
            TOddAnswer{"Refused", [](int, const std::string&, const std::string&) { return FakeReply::Text("-ERR no such message\r\n"); }},
            kAnotherMailsLine, kStrayLineBehind, kLateAnswer,
            TOddAnswer{"RefusedWithALineBehind",
                       [](int n, const std::string& own, const std::string&) {
                         return FakeReply::Text("-ERR no such message\r\n+OK " + std::to_string(n) + " " + own + "\r\n");
                       }},
            TOddAnswer{"EmptyWithALineBehind",
                       [](int n, const std::string& own, const std::string&) {
                         return FakeReply::Text("+OK\r\n+OK " + std::to_string(n) + " " + own + "\r\n");
                       }},
            TOddAnswer{"Dropped", [](int, const std::string&, const std::string&) { return FakeReply::Drop(); }},
            kSeveralLines,
            TOddAnswer{"LfOnly",
                       [](int n, const std::string& own, const std::string&) {
                         return FakeReply::Text("+OK " + std::to_string(n) + " " + own + "\r\n");
                       },
                       true}),
        ::testing::Range(1, 6)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::to_string(std::get<1>(info.param)) + "LeftOut";
    });

// UIDL n fails (no UIDL listing either) for the first mail of a call, or for the second: the call
// goes on with PseudoUidls from that mail on. Each mail's key lines in LOG01, LOG02 and LOG99 name
// it as its seen-mail record does (the UIDL for a mail handled before the failure, else the
// PseudoUidl). A later call with UIDLs back knows the mails recorded by PseudoUidl by their header
// and judges none of them again.
class Mode0UidlFails : public Mode0NextCallsFake, public ::testing::WithParamInterface<int> {};

TEST_P(Mode0UidlFails, MailsRecordedByPseudoUidlStayKnown) {
  const int failing = GetParam();
  AddMails(1, 3);
  Call([&](FakePop3Server& server) {
    server.On("UIDL", FakeReply::Text("-ERR not now\r\n"));
    server.On("UIDL " + std::to_string(failing), FakeReply::Text("-ERR not now\r\n"));
  });
  // Mail 3 deleted, 2 and 1 kept.
  std::vector<std::pair<std::string, std::string>> keys = KeyIds(Lines(paths.Log01()), 8);
  for (const auto& k : KeyIds(Lines(paths.Log02()), 8)) keys.push_back(k);
  for (const auto& k : KeyIds(Lines(paths.Log99()), 5)) keys.push_back(k);
  ASSERT_EQ(keys.size(), 5u);
  const std::vector<std::string> seen = Lines(paths.HostLog(0));
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& [subject, id] : keys) {
    const int n = std::stoi(subject.substr(1));
    if (n > failing) {
      EXPECT_EQ(id, uidls[static_cast<size_t>(n)]) << subject;
    } else {
      EXPECT_NE(id.find(": <" + subject + "@example.jp>"), std::string::npos) << subject << " " << id;
    }
    if (n != 3) {
      EXPECT_EQ(seen[n == 2 ? 1 : 3], id) << subject;
    }
  }

  AddMails(4, 4);
  Call();
  EXPECT_EQ(box.size(), 3u);
  auto subjects = [](const std::vector<std::pair<std::string, std::string>>& records) {
    TIds out;
    for (const auto& r : records) out.insert(r.first);
    return out;
  };
  EXPECT_EQ(subjects(KeyIds(Lines(paths.Log01()), 8)), (TIds{"m3"}));
  EXPECT_EQ(subjects(KeyIds(Lines(paths.Log02()), 8)), (TIds{"m1", "m2", "m4"}));
  EXPECT_EQ(subjects(KeyIds(Lines(paths.Log99()), 5)), (TIds{"m1", "m2", "m4"}));
  EXPECT_EQ(Lines(paths.HostLog(0)).size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(AtMail, Mode0UidlFails, ::testing::Values(3, 2));

// At every check the newest mail is new, and the server answers its UIDL n with another mail's line,
// or refuses it with a line nobody asked for behind the refusal (no clean refusal: the next command
// would take that line for its answer): the scan goes on with PseudoUidls in a new session, and the
// spam goes there. Over three checks no call ends out of step, no DELE or QUIT reaches a session out
// of step, every spam is deleted and every good mail announced.
struct TScanAnswer {
  const char* name;
  std::function<std::string(const std::string& top, const std::string& first, const std::string& newest)> reply;
};
class ScanUidlNOutOfStep : public Mode0NextCallsFake, public ::testing::WithParamInterface<TScanAnswer> {};

TEST_P(ScanUidlNOutOfStep, GoesOnInANewSession) {
  AddMails(1, 4);
  Call();
  for (int check = 0, next = 5; check < 3 && !HasFailure(); ++check, next += 2) {
    AddMails(next, next + 1);
    const std::string top = std::to_string(box.size());
    const std::vector<std::string> commands = Call([&](FakePop3Server& server) {
      server.On("UIDL " + top, FakeReply::Text(GetParam().reply(top, box.front().first, box.back().first)));
    });
    EXPECT_TRUE(TraceHas(kResumedAfterOutOfStep)) << trace;
    EXPECT_FALSE(TraceHas(kCallEndedOutOfStep)) << trace;
    ExpectNoDeleBeforeTheLastSession(commands);
  }
  auto subjects = [](const std::vector<std::pair<std::string, std::string>>& records) {
    std::set<std::string> out;
    for (const auto& r : records) out.insert(r.first);
    return out;
  };
  std::set<std::string> goodSubjects, spamSubjects, left;
  for (int n = 1; n <= 10; ++n) (IsSpam(n) ? spamSubjects : goodSubjects).insert(Subject(n));
  for (const auto& mail : box) left.insert(mail.second.substr(mail.second.find("Subject: ") + 9, 3));
  EXPECT_EQ(subjects(KeyIds(Lines(paths.Log01()), 8)), spamSubjects);
  EXPECT_EQ(subjects(KeyIds(Lines(paths.Log99()), 5)), goodSubjects);
  EXPECT_EQ(OnServer(), good);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ScanUidlNOutOfStep,
    ::testing::Values(TScanAnswer{"AnotherMailsLine",
                                  [](const std::string&, const std::string& first, const std::string&) {
                                    return "+OK 1 " + first + "\r\n";
                                  }},
                      TScanAnswer{"RefusedWithALineBehind",
                                  [](const std::string& top, const std::string&, const std::string& newest) {
                                    return "-ERR no such message\r\n+OK " + top + " " + newest + "\r\n";
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// One odd answer to a UIDL n at one check in three or at every check, over ten checks with new mails
// at each: another mail's line, a line nobody asked for behind the answer, several lines, or the
// answer late. It answers the scan's UIDL n of the newest mail, or the fill-in's for the newest
// mail, which the listing leaves out at every check (SESS_CNT 10, so that the listing and its
// fill-in come first; or without it, once the scan has named and judged that mail). Every session
// lists its lines in another order; in the new session after the odd answer (else before the check)
// a new mail has arrived, another client has deleted an old good mail, or nothing changed. The call
// goes on in the new session (or starts over there when it lists other mails) and no call fails:
// every spam is deleted with one record and one log, every good mail announced once with one copy,
// no DELE or QUIT reaches a session out of step, and the seen-mail list holds every good mail on the
// server by its UIDL (and, until a listing that names every mail is read, the records of mails the
// other client deleted).
enum class TOddPlace { ScanOfNewest, FillInOfNewest, FillInAfterJudged };
std::string PlaceName(TOddPlace place) {
  static const char* const names[] = {"ScanOfNewest", "FillInOfNewest", "FillInAfterJudged"};
  return names[static_cast<int>(place)];
}
class OddUidlAnswers : public Mode0NextCallsFake,
                       public ::testing::WithParamInterface<std::tuple<TOddAnswer, TOddPlace, int>> {
 protected:
  // One check; with odd, the first session's UIDL n of the newest mail gets the odd answer, and
  // later sessions find the box `after`.
  std::vector<std::string> CheckWithOddAnswer(bool odd, const TBox& after, unsigned seed) {
    const auto& [kind, place, every] = GetParam();
    const TBox before = box;
    std::mt19937 order(seed);  // used on the server's thread only
    FakePop3Server server;
    server.OnConnection([&, kind = kind, place = place](int connection) {
      const TBox& mails = connection == 1 ? before : after;
      const int top = static_cast<int>(mails.size());
      server.ClearRules();
      OfferPipelining(server, seed % 2 == 1);
      const std::string uidlTop = "UIDL " + std::to_string(top);
      if (connection == 1 && odd) {
        if (place == TOddPlace::FillInAfterJudged)
          server.On(uidlTop, FakeReply::Text("+OK " + std::to_string(top) + " " + mails.back().first + "\r\n"), 1);
        server.On(uidlTop, kind.reply(top, mails.back().first, mails[mails.size() - 2].first), 1);
      }
      std::vector<std::string> lines;
      for (int n = 1; n <= top; ++n)
        if (n != top || place == TOddPlace::ScanOfNewest)
          lines.push_back(std::to_string(n) + " " + mails[static_cast<size_t>(n - 1)].first + "\r\n");
      std::shuffle(lines.begin(), lines.end(), order);
      std::string listing = "+OK\r\n";
      for (const std::string& line : lines) listing += line;
      server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
      ServeBox(server, mails);
    });
    EXPECT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
    CheckOnce();
    const std::vector<std::string> commands = server.Commands();
    // Only the last session deletes (ExpectNoDeleBeforeTheLastSession).
    box = KeptAfter(server.Connections() >= 2 ? after : before, commands);
    return commands;
  }
};

TEST_P(OddUidlAnswers, CostNoMailButTheirOwn) {
  const auto& [kind, place, every] = GetParam();
  if (place == TOddPlace::FillInOfNewest) Settings().Mail.SESS_CNT = 10;
  // An individual log for every deleted spam, a LOG\888888 copy and a partner copy with its index
  // line for every good mail: one each, also when a call started over after it had written them.
  Settings().Debug.LOG_HED = Settings().Debug.LOG_NEW = 1;
  const std::string partner = dir.File("partner");
  ASSERT_TRUE(tarn::CreateDir(partner));
  Settings().Host[0].MBOX_PATH = partner;
  auto files = [this](const char* folder) { return tarn::ListFiles(paths.At(folder)).size(); };
  AddMails(1, 8);
  Call();
  int next = 9;
  for (int check = 0; check < 10 && !HasFailure(); ++check) {
    AddMails(next, next + check % 2);
    next += 1 + check % 2;
    const bool odd = check % every == 0;
    // Between the sessions of a check with the odd answer, else before the check: a new mail,
    // another client's deletion of the oldest good mail, or nothing.
    const int change = (check / every) % 3;
    TBox after = box;
    ChangeBox(odd ? after : box, change, next);
    if (!odd) after = box;
    const std::vector<std::string> commands = CheckWithOddAnswer(odd, after, static_cast<unsigned>(check));
    const std::string at = "check " + std::to_string(check) + trace;
    EXPECT_TRUE(TraceHas("(0: success code 05)")) << at;
    EXPECT_FALSE(TraceHas(kCallEndedOutOfStep)) << at;
    EXPECT_EQ(TraceHas(kResumedAfterOutOfStep), odd) << at;
    if (odd && change != 2) {
      EXPECT_TRUE(TraceHas(kMailboxChangedAfterOutOfStep)) << at;
    }
    // The same mails listed in another order: the call goes on where it stood.
    if (odd && change == 2 && place != TOddPlace::FillInAfterJudged) {
      EXPECT_FALSE(TraceHas(kMailboxChangedAfterOutOfStep)) << at;
    }
    ExpectNoDeleBeforeTheLastSession(commands);
    ExpectEachMailJudgedOnce(OnServer(), true);
    EXPECT_EQ(files("LOG\\200401"), spam.size()) << at;
    EXPECT_EQ(files("LOG\\888888"), good.size()) << at;
    EXPECT_EQ(tarn::ListFiles(partner).size(), good.size() + 1) << at;
    EXPECT_EQ(Lines(partner + "/_LIST_.000").size(), good.size()) << at;
  }
  // A check without odd answers, with a new mail, fills the listing in, and the records of the
  // deleted mails go.
  AddMails(next, next);
  CheckWithOddAnswer(false, box, 10);
  ExpectEachMailJudgedOnce(OnServer());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OddUidlAnswers,
    ::testing::Combine(
        ::testing::Values(kAnotherMailsLine, kStrayLineBehind, kSeveralLines, kLateAnswer),
        ::testing::Values(TOddPlace::ScanOfNewest, TOddPlace::FillInOfNewest, TOddPlace::FillInAfterJudged),
        ::testing::Values(1, 3)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + PlaceName(std::get<1>(info.param)) +
             (std::get<2>(info.param) == 1 ? "EveryCheck" : "EveryThirdCheck");
    });

// The newest mail, which the listing leaves out, gets an answer out of step to its UIDL n twice, in
// the first session and in the second: no answer names it, so it alone goes by its header in a third
// session. It is announced once, and its seen-mail record holds its PseudoUidl; the rest of the call
// stays on UIDLs. The next call, whose server names it, knows it by its header and records it by its
// UIDL, and announces nothing again.
TEST_F(Mode0NextCallsFake, AMailThatNoAnswerNamesAloneGoesByItsHeader) {
  AddMails(1, 4);
  Call();
  AddMails(5, 7);
  std::string listing = "+OK\r\n";
  for (size_t i = 0; i + 1 < box.size(); ++i) listing += std::to_string(i + 1) + " " + box[i].first + "\r\n";
  const std::string top = std::to_string(box.size()), below = std::to_string(box.size() - 1);
  Call([&](FakePop3Server& server) {
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
    server.On("UIDL " + top, FakeReply::Text("+OK " + below + " " + box[box.size() - 2].first + "\r\n"), 2);
  });
  size_t resumed = 0;
  for (size_t at = trace.find(kResumedAfterOutOfStep); at != std::string::npos;
       at = trace.find(kResumedAfterOutOfStep, at + 1))
    ++resumed;
  EXPECT_EQ(resumed, 2u) << trace;
  EXPECT_FALSE(TraceHas(kMailboxChangedAfterOutOfStep)) << trace;
  EXPECT_TRUE(TraceHas("(0: success code 05)")) << trace;
  const std::vector<std::string> seen = Lines(paths.HostLog(0));
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_NE(seen[1].find(": <m7@example.jp>"), std::string::npos) << seen[1];
  TIds byUidl;
  for (size_t i = 3; i < seen.size(); i += 2) byUidl.insert(seen[i]);
  EXPECT_EQ(byUidl, (TIds{uidls[1], uidls[2], uidls[4], uidls[5]}));
  EXPECT_EQ(OnServer(), good);

  const std::string log99 = ReadFile(paths.Log99());
  Call();
  EXPECT_EQ(ReadFile(paths.Log99()), log99);
  EXPECT_EQ(SeenIds(), good);
  std::multiset<std::string> announced;
  for (const auto& record : KeyIds(Lines(paths.Log99()), 5)) announced.insert(record.first);
  EXPECT_EQ(announced, (std::multiset<std::string>{"m1", "m2", "m4", "m5", "m7"}));
}

// Every session finds one new mail more, leaves it out of its listing, and answers its UIDL n out
// of step: each new session lists other mails, and the call starts over there. After three new
// sessions the call logs in no more, and asks no more: the new mail the fourth session's listing
// leaves out goes by its header, and the call judges every mail there and deletes the spam, as a
// call that ends as normal. The next call, on a server that names every mail, judges none again.
TEST_F(Mode0NextCallsFake, ACallLogsInThreeTimesMoreAtMost) {
  AddMails(1, 4);
  Call();
  const size_t known = box.size();
  AddMails(5, 8);
  FakePop3Server server;
  server.OnConnection([&](int connection) {
    const TBox mails(box.begin(), box.begin() + static_cast<long>(known) + connection);
    const std::string top = std::to_string(mails.size());
    std::string listing = "+OK\r\n";
    for (size_t i = 0; i + 1 < mails.size(); ++i) listing += std::to_string(i + 1) + " " + mails[i].first + "\r\n";
    server.ClearRules();
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
    server.On("UIDL " + top, FakeReply::Text("+OK " + top + " " + mails.back().first + "\r\n+OK 99 stray\r\n"));
    ServeBox(server, mails);
  });
  ASSERT_TRUE(server.Start());
  Settings().Host[0].PORT_NO = server.Port();
  CheckOnce();
  const std::vector<std::string> commands = server.Commands();
  EXPECT_EQ(server.Connections(), 4);
  EXPECT_TRUE(TraceHas("(0: success code 05)")) << trace;
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "UIDL " + std::to_string(box.size())), 0);
  ExpectNoDeleBeforeTheLastSession(commands);
  box = KeptAfter(box, commands);
  for (const auto& mail : box) EXPECT_EQ(spam.count(mail.first), 0u) << mail.first;
  const std::string log99 = ReadFile(paths.Log99());
  std::multiset<std::string> announced;
  for (const auto& record : KeyIds(Lines(paths.Log99()), 5)) announced.insert(record.first);
  EXPECT_EQ(announced, (std::multiset<std::string>{"m1", "m2", "m4", "m5", "m7", "m8"}));
  Call();
  EXPECT_EQ(ReadFile(paths.Log99()), log99);
}

// A server whose UIDL listing leaves out several mails, the same ones at every session of a check (the
// newest and others spread below it), and answers their UIDL n with another mail's line, with a line
// nobody asked for behind, with several lines, or refuses it, at every check or at one in three, over
// ten checks with new mails: the odd answers come in the scan (the newest mail, asked before any
// listing) and in the fill-in (SESS_CNT 10, the listing first), and between the sessions of a check
// a new mail arrives (the call starts over), another client deletes an old good mail (so do the
// numbers), or nothing changes but the order of the listing's lines. What the check learned of a
// mail's answers outlives the new sessions and the start-overs: each check judges every mail, deletes
// every spam with one record, and announces every good mail (twice only a mail the listing left out,
// which goes by its header), never reads as normal with a mail left unjudged, and logs in at most
// twice more for each mail left out (its answer, and the answer when it is asked once more), four
// times at most in all.
class ManyOddUidlAnswers : public Mode0NextCallsFake,
                           public ::testing::WithParamInterface<std::tuple<TOddAnswer, int, int, bool>> {
 protected:
  // The mails of `mails` the listing leaves out: the newest, and the others spread below it.
  static std::set<std::string> LeftOut(const TBox& mails, int leftOut) {
    std::set<std::string> out;
    const int size = static_cast<int>(mails.size());
    for (int i = 0; i < leftOut && i < size; ++i)
      out.insert(mails[static_cast<size_t>(size - 1 - i * size / leftOut)].first);
    return out;
  }
  // Serves `mails`; with odd, its listing (its lines in an order of the seed) leaves `out` out and
  // their UIDL n get the odd answer.
  void Serve(FakePop3Server& server, const TBox& mails, const std::set<std::string>& out, unsigned seed) {
    const TOddAnswer& answer = std::get<0>(GetParam());
    std::mt19937 order(seed);
    server.ClearRules();
    OfferPipelining(server, seed % 2 == 1);
    std::vector<std::string> lines;
    for (size_t i = 0; i < mails.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      if (out.count(mails[i].first) == 0) {
        lines.push_back(n + " " + mails[i].first + "\r\n");
        continue;
      }
      server.On("UIDL " + n, answer.reply(static_cast<int>(i) + 1, mails[i].first, mails[i == 0 ? 1 : i - 1].first));
    }
    std::shuffle(lines.begin(), lines.end(), order);
    std::string listing = "+OK\r\n";
    for (const std::string& line : lines) listing += line;
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
    ServeBox(server, mails);
  }
  static std::multiset<std::string> Subjects(const std::vector<std::string>& log, size_t stride) {
    std::multiset<std::string> out;
    for (const auto& record : KeyIds(log, stride)) out.insert(record.first);
    return out;
  }
  static std::string SubjectOf(const std::string& uidl) { return "m" + uidl.substr(1); }
};

TEST_P(ManyOddUidlAnswers, CostOnlyTheirOwnMails) {
  const auto& [answer, leftOut, every, fillIn] = GetParam();
  if (fillIn) Settings().Mail.SESS_CNT = 10;
  const bool refused = std::string(answer.name) == "Refused";
  AddMails(1, 12);
  Call();
  int next = 13;
  std::set<std::string> everLeftOut;
  for (int check = 0; check < 10 && !HasFailure(); ++check) {
    AddMails(next, next + check % 2);
    next += 1 + check % 2;
    const bool odd = check % every == 0;
    const int change = (check / every) % 3;
    // A refusal keeps the session: the change comes before the check.
    const bool between = odd && !refused;
    TBox after = box;
    ChangeBox(between ? after : box, change, next);
    if (!between) after = box;
    const TBox before = box;
    const std::set<std::string> outBefore = odd ? LeftOut(before, leftOut) : std::set<std::string>();
    const std::set<std::string> outAfter = odd ? LeftOut(after, leftOut) : std::set<std::string>();
    std::set<std::string> out = outBefore;
    out.insert(outAfter.begin(), outAfter.end());
    everLeftOut.insert(out.begin(), out.end());
    FakePop3Server server;
    server.OnConnection([&, check](int connection) {
      Serve(server, connection == 1 ? before : after, connection == 1 ? outBefore : outAfter,
            static_cast<unsigned>(check * 7 + connection));
    });
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
    CheckOnce();
    const std::vector<std::string> commands = server.Commands();
    box = KeptAfter(server.Connections() >= 2 ? after : before, commands);
    const std::string at = "check " + std::to_string(check) + trace;
    EXPECT_TRUE(TraceHas("(0: success code 05)")) << at;
    EXPECT_FALSE(TraceHas(kCallEndedOutOfStep)) << at;
    EXPECT_LE(server.Connections(), refused ? 1 : std::min<int>(4, 1 + 2 * static_cast<int>(out.size()))) << at;
    ExpectNoDeleBeforeTheLastSession(commands);
    for (const auto& mail : box) EXPECT_EQ(spam.count(mail.first), 0u) << mail.first << " left, " << at;
    const std::multiset<std::string> announced = Subjects(Lines(paths.Log99()), 5);
    const std::multiset<std::string> logged = Subjects(Lines(paths.Log02()), 8);
    const std::multiset<std::string> deleted = Subjects(Lines(paths.Log01()), 8);
    for (const std::string& uidl : good) {
      const std::string subject = SubjectOf(uidl);
      EXPECT_GE(announced.count(subject), 1u) << subject << " never announced, " << at;
      if (everLeftOut.count(uidl) == 0) {
        EXPECT_EQ(announced.count(subject), 1u) << subject << ", " << at;
        EXPECT_EQ(logged.count(subject), 1u) << subject << ", " << at;
      }
    }
    for (const std::string& uidl : spam) {
      if (std::none_of(box.begin(), box.end(), [&](const auto& m) { return m.first == uidl; })) {
        EXPECT_EQ(deleted.count(SubjectOf(uidl)), 1u) << SubjectOf(uidl) << ", " << at;
      }
    }
  }
  // A check on a server that names every mail finds nothing to judge.
  const std::string log99 = ReadFile(paths.Log99()), log01 = ReadFile(paths.Log01());
  const std::vector<std::string> commands = Call();
  EXPECT_EQ(ReadFile(paths.Log99()), log99);
  EXPECT_EQ(ReadFile(paths.Log01()), log01);
  for (const std::string& c : commands) EXPECT_NE(c.rfind("DELE", 0), 0u) << c;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ManyOddUidlAnswers,
    ::testing::Combine(
        ::testing::Values(kAnotherMailsLine, kStrayLineBehind, kSeveralLines,
                          TOddAnswer{"Refused",
                                     [](int, const std::string&, const std::string&) {
                                       return FakeReply::Text("-ERR no such message\r\n");
                                     }}),
        ::testing::Values(1, 3, 5, 7), ::testing::Values(1, 3), ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::to_string(std::get<1>(info.param)) + "LeftOut" +
             (std::get<2>(info.param) == 1 ? "EveryCheck" : "EveryThirdCheck") +
             (std::get<3>(info.param) ? "FillInFirst" : "ScanFirst");
    });

// A check of several calls (SESS_CNT 2: each call takes a chunk of the new mails) on a server whose
// listing leaves out three of the new mails and answers their UIDL n out of step in every session:
// what a call learned of them serves the check's next calls, so that each is asked for twice in the
// whole check (its answer, and once more), not in every call; and the check judges every mail.
TEST_F(Mode0NextCallsFake, TheChecksNextCallsDoNotAskAnOddMailAgain) {
  Settings().Mail.SESS_CNT = 2;
  AddMails(1, 4);
  Call();
  AddMails(5, 12);
  const std::set<int> leftOut{6, 8, 10};
  const TBox mails = box;
  FakePop3Server server;
  server.OnConnection([&](int) {
    std::string listing = "+OK\r\n";
    server.ClearRules();
    for (size_t i = 0; i < mails.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      if (leftOut.count(n) == 0) listing += std::to_string(n) + " " + mails[i].first + "\r\n";
      else server.On("UIDL " + std::to_string(n), kStrayLineBehind.reply(n, mails[i].first, ""));
    }
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
    ServeBox(server, mails);
  });
  ASSERT_TRUE(server.Start());
  Settings().Host[0].PORT_NO = server.Port();
  const std::vector<int> results = RunAccount(0, Mode0);
  EXPECT_GE(results.size(), 2u) << trace;
  const std::vector<std::string> commands = server.Commands();
  for (const int n : leftOut)
    EXPECT_LE(std::count(commands.begin(), commands.end(), "UIDL " + std::to_string(n)), 2) << n;
  box = KeptAfter(mails, commands);
  for (const auto& mail : box) EXPECT_EQ(spam.count(mail.first), 0u) << mail.first;
  std::multiset<std::string> announced;
  for (const auto& record : KeyIds(Lines(paths.Log99()), 5)) announced.insert(record.first);
  EXPECT_EQ(announced, (std::multiset<std::string>{"m1", "m2", "m4", "m5", "m7", "m8", "m10", "m11"}));
}

// A new mail that the server numbers below the recorded ones (a mail that left the folder and came
// back), whose line the listing leaves out and whose UIDL n names another message in every session:
// no answer ever names it, and it is judged by its header in that check (deleted as spam, or
// announced), which ends as normal, after two new sessions (its answer, and the answer when it is
// asked once more); the next check, on the same server, finds nothing new.
class MailNoAnswerNames : public Mode0NextCallsFake, public ::testing::WithParamInterface<bool> {};

TEST_P(MailNoAnswerNames, IsJudgedByItsHeader) {
  AddMails(1, 8);
  Call();
  const int n = GetParam() ? 9 : 10;  // a spam, or a good mail
  box.insert(box.begin(), std::make_pair("u" + std::to_string(n), MailText(n)));
  Note(n, box.front().first);
  const auto serve = [this](FakePop3Server& server) {
    std::string listing = "+OK\r\n";
    for (size_t i = 1; i < box.size(); ++i) listing += std::to_string(i + 1) + " " + box[i].first + "\r\n";
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
    server.On("UIDL 1", FakeReply::Text("+OK 2 " + box[1].first + "\r\n"));
  };
  for (int check = 0; check < 2; ++check) {
    FakePop3Server server;
    server.OnConnection([&](int) {
      server.ClearRules();
      serve(server);
      ServeBox(server, box);
    });
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
    CheckOnce();
    box = KeptAfter(box, server.Commands());
    // The second check finds nothing new (success code 04).
    EXPECT_TRUE(TraceHas(check == 0 ? "(0: success code 05)" : "(0: success code 04)")) << trace;
    EXPECT_LE(server.Connections(), 3) << trace;
    std::multiset<std::string> announced, deleted;
    for (const auto& record : KeyIds(Lines(paths.Log99()), 5)) announced.insert(record.first);
    for (const auto& record : KeyIds(Lines(paths.Log01()), 8)) deleted.insert(record.first);
    EXPECT_EQ((GetParam() ? deleted : announced).count(Subject(n)), 1u) << "check " << check << trace;
    EXPECT_EQ(OnServer().count("u9"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Mails, MailNoAnswerNames, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Spam" : "GoodMail"; });

// A mail the listing leaves out whose UIDL n is answered out of step in every session is asked for
// twice at most in the check, costing two new sessions, also when the first answer came before any
// listing (the newest mail) and between the sessions a new mail arrived (the call starts over) or
// another client deleted the oldest good mail; with the newest mail first (COUNT_RV) as well.
class OddNewestMail : public Mode0NextCallsFake, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(OddNewestMail, CostsTwoNewSessionsAtMost) {
  const auto [reversed, change] = GetParam();
  Settings().Host[0].COUNT_RV = reversed ? 1 : 0;
  const auto served = [reversed = reversed](TBox b) {
    if (reversed) std::reverse(b.begin(), b.end());
    return b;
  };
  AddMails(1, 8);
  {
    FakePop3Server server;
    ServeBox(server, served(box));
    ASSERT_TRUE(server.Start());
    Settings().Host[0].PORT_NO = server.Port();
    CheckOnce();
    box = served(KeptAfter(served(box), server.Commands()));
  }
  AddMails(9, 10);
  const std::string odd = box.back().first;
  TBox after = box;
  int next = 11;
  ChangeBox(after, change, next);
  const TBox before = box;
  FakePop3Server server;
  server.OnConnection([&](int connection) {
    const TBox mails = served(connection == 1 ? before : after);
    server.ClearRules();
    std::string listing = "+OK\r\n";
    for (size_t i = 0; i < mails.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      if (mails[i].first != odd) listing += n + " " + mails[i].first + "\r\n";
      else server.On("UIDL " + n, kStrayLineBehind.reply(static_cast<int>(i) + 1, odd, ""));
    }
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
    ServeBox(server, mails);
  });
  ASSERT_TRUE(server.Start());
  Settings().Host[0].PORT_NO = server.Port();
  CheckOnce();
  EXPECT_TRUE(TraceHas("(0: success code 05)")) << trace;
  EXPECT_LE(server.Connections(), 3) << trace;
  box = served(KeptAfter(served(server.Connections() >= 2 ? after : before), server.Commands()));
  for (const auto& mail : box) EXPECT_EQ(spam.count(mail.first), 0u) << mail.first;
}

INSTANTIATE_TEST_SUITE_P(Mailboxes, OddNewestMail, ::testing::Combine(::testing::Bool(), ::testing::Values(0, 1)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "NewestFirst" : "NewestLast") +
                                  (std::get<1>(info.param) == 0 ? "NewMail" : "AnotherClientDeletes");
                         });

// A new spam with the From, Subject, Date and size of a recorded good mail (only its body, on the
// body list, differs), which the listing leaves out and whose UIDL n is answered out of step: its
// summary is that of the good mail's record, but it is judged and deleted, whether the good mail
// was deleted by another client or is on the server, left out of the listing too. Without odd
// answers the spam is deleted as well.
class LookAlikeOfARecordedMail : public Mode0NextCallsFake, public ::testing::WithParamInterface<int> {};

TEST_P(LookAlikeOfARecordedMail, IsJudgedAndDeleted) {
  const int how = GetParam();  // 0 no odd answers, 1 the good mail gone, 2 the good mail left out too
  tarn::test::WriteFile(paths.ListFile(4), "cheap watches\r\n");
  Settings().Mail.CHK_DEL[6] = 1;
  const auto text = [](const std::string& body) {
    return "From: a@good.example\r\nTo: alice@example.jp\r\nSubject: weekly\r\n"
           "Date: Mon, 05 Jan 2004 10:00:00 +0900\r\nMessage-Id: <w@good.example>\r\n\r\n" + body;
  };
  AddMails(1, 2);
  box.emplace_back("uA", text("Hello there, my dear friend!\r\n"));
  good.insert("uA");
  Call();
  ASSERT_EQ(SeenIds().count("uA"), 1u);
  if (how == 1) box.pop_back();
  box.emplace_back("uB", text("cheap watches here, buy now!\r\n"));  // as long as the good mail
  const std::set<std::string> out = how == 0 ? std::set<std::string>{} : std::set<std::string>{"uA", "uB"};
  FakePop3Server server;
  server.OnConnection([&](int) {
    server.ClearRules();
    std::string listing = "+OK\r\n";
    for (size_t i = 0; i < box.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      if (out.count(box[i].first) == 0) listing += n + " " + box[i].first + "\r\n";
      else server.On("UIDL " + n, kStrayLineBehind.reply(static_cast<int>(i) + 1, box[i].first, ""));
    }
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
    ServeBox(server, box);
  });
  ASSERT_TRUE(server.Start());
  Settings().Host[0].PORT_NO = server.Port();
  CheckOnce();
  box = KeptAfter(box, server.Commands());
  EXPECT_TRUE(TraceHas("(0: success code 05)")) << trace;
  EXPECT_TRUE(std::none_of(box.begin(), box.end(), [](const auto& m) { return m.first == "uB"; })) << trace;
  EXPECT_EQ(how == 1, std::none_of(box.begin(), box.end(), [](const auto& m) { return m.first == "uA"; }));
}

INSTANTIATE_TEST_SUITE_P(Servers, LookAlikeOfARecordedMail, ::testing::Values(0, 1, 2),
                         [](const auto& info) {
                           return std::string(info.param == 0   ? "NoOddAnswer"
                                              : info.param == 1 ? "RecordedMailGone"
                                                                : "RecordedMailLeftOut");
                         });

// The fill-in puts the session out of step after the newest mail was judged, and the new session
// lists other mails (its listing names the mail the first one left out): a mail judged under one
// number could be deleted under another, so the call starts over in the new session, judges every
// new mail once and deletes the spam there. No DELE or QUIT reaches the session out of step. A new
// session that refuses the login fails the call, which then deletes nothing and writes nothing; the
// next call judges the mails.
struct TNewSession {
  const char* name;
  std::function<void(FakePop3Server&)> rules;
  bool fails;
};
class NewSessionAfterFillIn : public Mode0NextCallsFake, public ::testing::WithParamInterface<TNewSession> {};

TEST_P(NewSessionAfterFillIn, StartsTheCallOverUnlessItCannotLogIn) {
  AddMails(1, 8);
  Call();
  const std::string log02 = ReadFile(paths.Log02());
  const std::string seen = ReadFile(paths.HostLog(0));
  AddMails(9, 10);
  std::string listing = "+OK\r\n";
  for (size_t i = 1; i < box.size(); ++i) listing += std::to_string(i + 1) + " " + box[i].first + "\r\n";
  const std::vector<std::string> commands = Call([&](FakePop3Server& server) {
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"), 1);
    server.On("UIDL 1", FakeReply::Text("+OK 2 " + box[1].first + "\r\n"));
    GetParam().rules(server);
  });
  EXPECT_TRUE(TraceHas(kResumedAfterOutOfStep)) << trace;
  const auto second = std::find(commands.begin() + 1, commands.end(), "CAPA");
  ASSERT_NE(second, commands.end()) << trace;
  for (auto c = commands.begin(); c != second; ++c) {
    EXPECT_NE(*c, "QUIT");
    EXPECT_NE(c->rfind("DELE", 0), 0u) << *c;
  }
  if (GetParam().fails) {
    EXPECT_FALSE(TraceHas("(0: success code 05)")) << trace;
    for (const std::string& c : commands) EXPECT_NE(c.rfind("DELE", 0), 0u) << c;
    EXPECT_EQ(ReadFile(paths.Log02()), log02);
    EXPECT_EQ(ReadFile(paths.HostLog(0)), seen);
    Call();
  } else {
    EXPECT_TRUE(TraceHas(kMailboxChangedAfterOutOfStep)) << trace;
    EXPECT_TRUE(TraceHas("(0: success code 05)")) << trace;
  }
  ExpectEachMailJudgedOnce(OnServer());
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, NewSessionAfterFillIn,
    ::testing::Values(TNewSession{"ListsOtherMails", [](FakePop3Server&) {}, false},
                      TNewSession{"RefusesTheLogin",
                                  [](FakePop3Server& server) {
                                    server.On("PASS", FakeReply::Text("+OK\r\n"), 1);
                                    server.On("PASS", FakeReply::Text("-ERR [AUTH] busy\r\n"));
                                  },
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A call whose QUIT never reached the server (the link dropped at it) left its deletions to the
// account's next session, which looks each mail up by UIDL n at the number it had. The answer for
// the first of them puts the session out of step (another mail's line, a line nobody asked for
// behind it, several lines, late, or the connection dropped), in the first session or, with a listing
// that leaves the mail out, in the first two: it says nothing of the mail and costs only itself, as
// in the scan. The look-up goes on in a
// new session, where a new mail may have arrived or another client deleted a good mail (the call
// then starts over there), and the call does its work: every spam deleted with one record and one
// log, every good mail announced once, no DELE or QUIT in a session out of step. Only a second late
// answer for the same mail of the same mailbox fails the call, as a second late UIDL n does in the
// scan; the next call does the work.
enum class TBetweenSessions { Nothing, NewMail, AnotherClientDeletes };
std::string BetweenName(TBetweenSessions between) {
  static const char* const names[] = {"NothingChanged", "NewMail", "AnotherClientDeletes"};
  return names[static_cast<int>(between)];
}
class OddAnswerToTheSettlesLookUp
    : public Mode0NextCallsFake,
      public ::testing::WithParamInterface<std::tuple<TOddAnswer, TBetweenSessions, int>> {};

TEST_P(OddAnswerToTheSettlesLookUp, CostsNoCheck) {
  const auto& [answer, between, oddSessions] = GetParam();
  Settings().Debug.LOG_HED = 1;
  AddMails(1, 6);
  const TBox before = box;
  Call([](FakePop3Server& server) { server.On("QUIT", FakeReply::Drop()); });
  box = before;
  ASSERT_TRUE(tarn::FileExists(UnsettledDeletionsPath(paths, 0))) << trace;
  AddMails(7, 8);
  const TBox first = box;
  TBox after = box;
  if (between == TBetweenSessions::NewMail) {
    after.emplace_back("u9", MailText(9));
    Note(9, "u9");
  } else if (between == TBetweenSessions::AnotherClientDeletes) {
    gone.insert(after.front().first);
    after.erase(after.begin());
  }
  FakePop3Server server;
  server.OnConnection([&, reply = answer.reply, odd = oddSessions](int connection) {
    const TBox& mails = connection == 1 ? first : after;
    server.ClearRules();
    if (connection <= odd) {
      server.On("UIDL 3", reply(3, mails[2].first, mails[3].first), 1);
      // The listing leaves mail 3 out, so that the look-up asks UIDL 3 in the new session too.
      server.On("UIDL", ListingLeavingOut(mails, mails[2].first, "LineLeftOut"));
    }
    ServeBox(server, mails);
  });
  ASSERT_TRUE(server.Start());
  Settings().Host[0].PORT_NO = server.Port();
  CheckOnce();
  const std::vector<std::string> commands = server.Commands();
  box = KeptAfter(server.Connections() >= 2 ? after : first, commands);
  ExpectNoDeleBeforeTheLastSession(commands);
  EXPECT_FALSE(TraceHas(kCallEndedOutOfStep)) << trace;
  // The second late answer for the mail fails the call, also after a start-over (a new mail), since
  // the check knows the mail; after another client's deletion the rule's number names another mail.
  if (std::string(answer.name) == "Late" && oddSessions == 2 && between != TBetweenSessions::AnotherClientDeletes) {
    EXPECT_TRUE(TraceHas("(3: error code 01)")) << trace;
    Call();
  } else {
    EXPECT_TRUE(TraceHas("(0: success code 05)")) << trace;
  }
  ExpectEachMailJudgedOnce(OnServer());
  EXPECT_EQ(tarn::ListFiles(paths.At("LOG\\200401")).size(), spam.size());
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OddAnswerToTheSettlesLookUp,
    ::testing::Combine(
        ::testing::Values(kAnotherMailsLine, kStrayLineBehind, kSeveralLines, kLateAnswer,
                          TOddAnswer{"Dropped", [](int, const std::string&, const std::string&) { return FakeReply::Drop(); }}),
        ::testing::Values(TBetweenSessions::Nothing, TBetweenSessions::NewMail, TBetweenSessions::AnotherClientDeletes),
        ::testing::Values(1, 2)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + BetweenName(std::get<1>(info.param)) +
             (std::get<2>(info.param) == 1 ? "Once" : "InTwoSessions");
    });

// A call's QUIT never reached the server, which deleted nothing; then another client deletes a good
// mail above the spam (its record stays until a listing is read), and the next check of that day
// finds nothing new above the newest record. Its session finds the spam still there and takes the
// call's record and log back: the spam has no record now, though the stored records number as many
// as the mails. The check must judge and delete it all the same, not end at the newest mail as one
// with nothing new (the count of records cannot show it).
TEST_F(Mode0NextCallsFake, ASpamWhoseDeletionIsTakenBackIsJudgedAgainThoughTheRecordsCountAsManyAsTheMails) {
  Settings().Debug.LOG_HED = 1;
  AddMails(1, 6);
  Call();
  AddMails(7, 11);
  const TBox before = box;
  Call([](FakePop3Server& server) { server.On("QUIT", FakeReply::Drop()); });
  box = before;
  ASSERT_TRUE(tarn::FileExists(UnsettledDeletionsPath(paths, 0))) << trace;
  gone.insert(uidls[10]);
  box.erase(box.begin() + Number(10) - 1);
  Call();
  ExpectEachMailJudgedOnce(OnServer(), true);
  EXPECT_EQ(tarn::ListFiles(paths.At("LOG\\200401")).size(), spam.size());
}

// A server that refuses the UIDL listing, and answers UIDL n.
class WithoutListing : public Mode0NextCallsFake {
 protected:
  static void NoListing(FakePop3Server& server) { server.On("UIDL", FakeReply::Text("-ERR not now\r\n")); }
  // Two calls (HOST_REF as given): the second, over two new mails, deletes spam 6, and its QUIT never
  // reaches the server, which keeps the spam.
  void LoseTheQuitOfACallThatDeletesSpam(bool hostRef) {
    Settings().Mail.HOST_REF = hostRef ? 1 : 0;
    Settings().Debug.LOG_HED = 1;
    AddMails(1, 5);
    Call(NoListing);
    AddMails(6, 7);
    const TBox before = box;
    Call([](FakePop3Server& server) {
      NoListing(server);
      server.On("QUIT", FakeReply::Drop());
    });
    box = before;
    ASSERT_TRUE(tarn::FileExists(UnsettledDeletionsPath(paths, 0))) << trace;
  }
};

// A server that refuses the UIDL listing (it answers UIDL n). A call's QUIT never reached it, so it
// deleted nothing; then another client deletes the oldest good mail, and the spam the call deleted
// moves to another number, where UIDL n names another mail: the next session cannot look it up,
// and leaves it to the scan, which takes it back when it meets it by its UIDL. The scan must meet it
// and judge it: with nothing new (the stored records, one of a mail deleted elsewhere, count as many
// as the mails, so the newest mail alone would say nothing is new), and with HOST_REF, which records
// the mails below the first known one without judging them. Left, the spam stays on the server, with
// the killed call's record and log, or recorded as seen.
class UnsettledDeletionWithoutListing : public WithoutListing,
                                        public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(UnsettledDeletionWithoutListing, IsMetAndJudgedByTheScan) {
  const auto& [hostRef, newMail] = GetParam();
  ASSERT_NO_FATAL_FAILURE(LoseTheQuitOfACallThatDeletesSpam(hostRef));
  gone.insert(uidls[1]);
  box.erase(box.begin());
  if (newMail) AddMails(8, 8);
  Call(NoListing);
  ExpectEachMailJudgedOnce(OnServer(), true);
  EXPECT_EQ(tarn::ListFiles(paths.At("LOG\\200401")).size(), spam.size());
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

INSTANTIATE_TEST_SUITE_P(Scans, UnsettledDeletionWithoutListing, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "HostRef" : "") +
                                  (std::get<1>(info.param) ? "NewMail" : "NothingNew");
                         });

// A server that refuses the UIDL listing (it answers UIDL n). A call's QUIT never reached it; the
// next session finds the spam still there by UIDL n. Nothing but the killed call's file leads the
// scan to that mail, which has no record: with HOST_REF, which records the mails below the first
// known one without judging them, and after an answer out of step, in the new session the call goes
// on in, or starts over in when another client deleted the oldest good mail between the sessions
// (without a listing it cannot tell the mailbox unchanged; the stored records then count as many as
// the mails and the newest mail is the newest record, as with nothing new), also when the scan had
// met the spam and taken its deletion back before the answer out of step. The spam must be met and
// judged, with one record and one log. Left, it stays on the server for good, recorded as seen or
// with no record at all.
enum class TBeforeTheSpam { Nothing, OddAnswer, OddAnswerThenAnotherClient, MetThenOddAnswerThenAnotherClient };

const char* BeforeTheSpamName(TBeforeTheSpam before) {
  static const char* const kNames[] = {"", "AfterAnOddAnswer", "StartingOverAfterAnOddAnswer",
                                       "MetThenStartingOverAfterAnOddAnswer"};
  return kNames[static_cast<int>(before)];
}

class DeletionFoundStillThereWithoutListing
    : public WithoutListing,
      public ::testing::WithParamInterface<std::tuple<bool, TBeforeTheSpam>> {};

TEST_P(DeletionFoundStillThereWithoutListing, TheSpamIsMetAndJudged) {
  const auto& [hostRef, before] = GetParam();
  ASSERT_NO_FATAL_FAILURE(LoseTheQuitOfACallThatDeletesSpam(hostRef));
  const TBox first = box;
  TBox after = box;
  const bool anotherClient = before == TBeforeTheSpam::OddAnswerThenAnotherClient ||
                             before == TBeforeTheSpam::MetThenOddAnswerThenAnotherClient;
  if (anotherClient) {
    gone.insert(uidls[1]);
    after.erase(after.begin());
  }
  // The newest mail's UIDL n, or that of the good mail below the spam, after the scan met the spam.
  const int odd = before == TBeforeTheSpam::MetThenOddAnswerThenAnotherClient ? Number(5) : Number(7);
  FakePop3Server server;
  server.OnConnection([&](int connection) {
    server.ClearRules();
    NoListing(server);
    const TBox& mails = connection == 1 ? first : after;
    if (connection == 1 && before != TBeforeTheSpam::Nothing)
      server.On("UIDL " + std::to_string(odd), kStrayLineBehind.reply(odd, mails[static_cast<size_t>(odd - 1)].first, ""), 1);
    ServeBox(server, mails);
  });
  ASSERT_TRUE(server.Start());
  Settings().Host[0].PORT_NO = server.Port();
  CheckOnce();
  const std::vector<std::string> commands = server.Commands();
  box = KeptAfter(after, commands);
  EXPECT_EQ(server.Connections(), before == TBeforeTheSpam::Nothing ? 1 : 2) << trace;
  EXPECT_EQ(TraceHas(kMailboxChangedAfterOutOfStep), anotherClient) << trace;
  ExpectNoDeleBeforeTheLastSession(commands);
  ExpectEachMailJudgedOnce(OnServer(), true);
  EXPECT_EQ(tarn::ListFiles(paths.At("LOG\\200401")).size(), spam.size());
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

INSTANTIATE_TEST_SUITE_P(
    Scans, DeletionFoundStillThereWithoutListing,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(TBeforeTheSpam::Nothing, TBeforeTheSpam::OddAnswer,
                                         TBeforeTheSpam::OddAnswerThenAnotherClient,
                                         TBeforeTheSpam::MetThenOddAnswerThenAnotherClient)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) ? "HostRef" : "Plain") + BeforeTheSpamName(std::get<1>(info.param));
    });

// A server that refuses the UIDL listing. A call's QUIT never reached it; then another client
// deletes the oldest good mail, so that the stored records count as many as the mails and the newest
// mail is the newest record. The next call meets the spam by its UIDL and takes the killed call's
// deletion back, and then fails below it (the LIST listing leaves the mail below out, and LIST n is
// refused): the spam stays on the server, without a record, a seen-mail record or an entry in
// HOST\ERRCnn.DEL. The check after it must still find the spam and delete it; taking the mailbox for
// unchanged, it leaves the spam on the server for good.
struct TAfterTheSpamMet {
  const char* name;
  std::function<void(FakePop3Server&, const std::vector<std::pair<std::string, std::string>>&)> rules;
  const char* outcome;  // in the trace of the call
};

class CallEndsAfterTheSpamWasMet : public WithoutListing, public ::testing::WithParamInterface<TAfterTheSpamMet> {};

TEST_P(CallEndsAfterTheSpamWasMet, TheNextCheckStillDeletesIt) {
  ASSERT_NO_FATAL_FAILURE(LoseTheQuitOfACallThatDeletesSpam(false));
  gone.insert(uidls[1]);
  box.erase(box.begin());
  const TBox mails = box;
  Call([&](FakePop3Server& server) {
    NoListing(server);
    GetParam().rules(server, mails);
  });
  EXPECT_TRUE(TraceHas(GetParam().outcome)) << trace;
  Call(NoListing);
  Call(NoListing);
  ExpectEachMailJudgedOnce(OnServer(), true);
  EXPECT_EQ(tarn::ListFiles(paths.At("LOG\\200401")).size(), spam.size());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CallEndsAfterTheSpamWasMet,
    ::testing::Values(TAfterTheSpamMet{"FailsBelowIt",
                                       [](FakePop3Server& server, const std::vector<std::pair<std::string, std::string>>& box) {
                                         // Mail 3 lies below the spam (mail 4).
                                         std::string list = "+OK\r\n";
                                         for (size_t i = 0; i < box.size(); ++i)
                                           if (i != 2) list += std::to_string(i + 1) + " " + std::to_string(box[i].second.size()) + "\r\n";
                                         server.On("LIST", FakeReply::Text(list + ".\r\n"), 1);
                                         server.On("LIST 3", FakeReply::Text("-ERR no such message\r\n"));
                                       },
                                       "(3: error code 00)"},
                      // Every session answers UIDL 3 out of step, and the header of mail 3, which then
                      // goes by its header, stops halfway and is rescued by NOOP (LM_CONTINUE): the call
                      // ends early, out of step.
                      TAfterTheSpamMet{"EndsOutOfStepBelowIt",
                                       [](FakePop3Server& server, const std::vector<std::pair<std::string, std::string>>& box) {
                                         Settings().Host[0].LM_CONTINUE = 1;
                                         server.On("UIDL 3", kStrayLineBehind.reply(3, box[2].first, ""));
                                         const std::string& text = box[2].second;
                                         const std::string header = text.substr(0, text.find("\r\n\r\n") + 2);
                                         server.On("TOP 3 0", FakeReply::Text("+OK\r\n" + header));
                                       },
                                       kCallEndedOutOfStep}),
    [](const auto& info) { return std::string(info.param.name); });

// A check's first session loses its QUIT (the server deletes nothing); then another client deletes
// the oldest good mail, new mails come, and two more checks follow. Short sessions (SESS_CNT: the
// same check's next calls look the deletions up, below their chunks), a mailbox numbered newest
// first (COUNT_RV), and a server whose listing is whole, refused (UIDL n answers), or never asked
// (UIDL_NON). The server removes what a session deleted once its QUIT is answered. After the checks:
// every spam gone with one record and one log, every good mail logged and announced once and
// recorded as seen, and nothing left for a later session.
enum class TUidlServer { Whole, NoListing, UidlNon };
std::string UidlServerName(TUidlServer server) {
  static const char* const kNames[] = {"WholeListing", "NoListing", "UidlNon"};
  return kNames[static_cast<int>(server)];
}
using TLostQuitCase = std::tuple<int, bool, TUidlServer>;
class LostQuitOverChecks : public Mode0NextCallsFake, public ::testing::WithParamInterface<TLostQuitCase> {
 protected:
  // A check: the calls for the account until it is done.
  void CheckOnce() override { RunAccount(0, Mode0); }
  // One check on a server that keeps its mailbox between sessions; lostQuit: its first session's
  // QUIT goes unanswered and deletes nothing.
  void Check(bool lostQuit) {
    const auto& [sessions, newestFirst, server] = GetParam();
    FakePop3Server pop;
    size_t from = 0;
    TBox served;
    auto settle = [&, newestFirst = newestFirst](int connection) {
      const std::vector<std::string> all = pop.Commands();
      const std::vector<std::string> last(all.begin() + static_cast<long>(from), all.end());
      from = all.size();
      // A session whose QUIT was lost deleted nothing: the mailbox stays as it was, in its order.
      if (connection > 1 && !(lostQuit && connection == 2)) {
        box = KeptAfter(served, last);
        if (newestFirst) std::reverse(box.begin(), box.end());
      }
    };
    pop.OnConnection([&, newestFirst = newestFirst, server = server](int connection) {
      settle(connection);
      pop.ClearRules();
      if (server == TUidlServer::NoListing) pop.On("UIDL", FakeReply::Text("-ERR not now\r\n"));
      if (lostQuit && connection == 1) pop.On("QUIT", FakeReply::Drop());
      served = box;
      if (newestFirst) std::reverse(served.begin(), served.end());
      ServeBox(pop, served);
    });
    ASSERT_TRUE(pop.Start());
    Settings().Host[0].PORT_NO = pop.Port();
    CheckOnce();
    settle(pop.Connections() + 1);
  }
  // The records of a general log (stride 8) or of the notification list (stride 5) by Subject.
  TIds Subjects(const std::string& path, size_t stride) {
    TIds subjects;
    for (const auto& r : KeyIds(Lines(path), stride)) subjects.insert(r.first);
    return subjects;
  }
};

TEST_P(LostQuitOverChecks, EachMailIsJudgedOnce) {
  const auto& [sessions, newestFirst, server] = GetParam();
  Settings().Mail.SESS_CNT = sessions;
  Settings().Host[0].COUNT_RV = newestFirst ? 1 : 0;
  Settings().Host[0].UIDL_NON = server == TUidlServer::UidlNon ? 1 : 0;
  Settings().Debug.LOG_HED = 1;
  AddMails(1, 5);
  ASSERT_NO_FATAL_FAILURE(Check(false));
  AddMails(6, 12);
  ASSERT_NO_FATAL_FAILURE(Check(true));
  if (sessions == 0) {
    EXPECT_TRUE(tarn::FileExists(UnsettledDeletionsPath(paths, 0))) << trace;
  }
  gone.insert(uidls[1]);
  box.erase(std::find_if(box.begin(), box.end(), [&](const auto& m) { return m.first == uidls[1]; }));
  AddMails(13, 15);
  ASSERT_NO_FATAL_FAILURE(Check(false));
  ASSERT_NO_FATAL_FAILURE(Check(false));
  TIds spamSubjects, goodSubjects, goodOnServer;
  for (int n = 1; n <= 15; ++n) (IsSpam(n) ? spamSubjects : goodSubjects).insert(Subject(n));
  for (const auto& m : box) goodOnServer.insert(m.first);
  EXPECT_EQ(Subjects(paths.Log01(), 8), spamSubjects) << trace;
  EXPECT_EQ(Subjects(paths.Log02(), 8), goodSubjects) << trace;
  EXPECT_EQ(Subjects(paths.Log99(), 5), goodSubjects) << trace;
  TIds keptGood = good;
  keptGood.erase(uidls[1]);
  EXPECT_EQ(goodOnServer, keptGood) << trace;
  // The seen-mail list names each mail on the server (a record of the mail another client deleted
  // may stay where no listing tells it gone).
  EXPECT_GE(Lines(paths.HostLog(0)).size() / 2, box.size());
  EXPECT_LE(Lines(paths.HostLog(0)).size() / 2, box.size() + 1);
  if (server != TUidlServer::UidlNon) {
    TIds seen = SeenIds();
    seen.erase(uidls[1]);
    EXPECT_EQ(seen, keptGood);
  }
  EXPECT_EQ(tarn::ListFiles(paths.At("LOG\\200401")).size(), spam.size());
  EXPECT_FALSE(tarn::FileExists(UnsettledDeletionsPath(paths, 0)));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, LostQuitOverChecks,
    ::testing::Combine(::testing::Values(0, 2, 4), ::testing::Bool(),
                       ::testing::Values(TUidlServer::Whole, TUidlServer::NoListing, TUidlServer::UidlNon)),
    [](const auto& info) {
      return "Sessions" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "NewestFirst" : "") +
             UidlServerName(std::get<2>(info.param));
    });

// The program is asked to end while the call opens the new session after an answer out of step
// (its server does not greet, and the request comes while the call waits to try again): the call
// does not fail, but ends early as when the request comes before the new session, with the good
// mail it judged in the old session written and announced, the spam it judged left for later and
// no DELE sent. The next check does the rest: every mail judged once.
TEST_F(Mode0NextCallsFake, EndRequestedWhileTheNewSessionOpensEndsTheCallEarly) {
  AddMails(1, 4);
  Call();
  AddMails(5, 7);
  // The third new mail: the scan has judged a good mail and a spam before it.
  const int third = Number(5);
  FakePop3Server server;
  server.OnConnection([&](int connection) {
    server.ClearRules();
    if (connection == 1) {
      // Without a listing the scan asks UIDL n of each mail.
      server.On("UIDL", FakeReply::Text("-ERR not now\r\n"));
      server.On("UIDL " + std::to_string(third), kStrayLineBehind.reply(third, uidls[5], ""), 1);
    } else {
      server.Greeting(FakeReply::Silent());
    }
    ServeBox(server, box);
  });
  ASSERT_TRUE(server.Start());
  Settings().Host[0].PORT_NO = server.Port();
  tarn::ClockHooks hooks;
  hooks.pump = [&] {
    if (server.Connections() < 2 || form->Tray.EndRequested) return;
    form->Tray.EndRequested = true;
    Pop3RequestEnd();
  };
  tarn::SetClockHooks(hooks);
  const std::vector<int> results = RunAccount(0, Mode0, 1);
  hooks.pump = [] {};
  tarn::SetClockHooks(hooks);
  form->Tray.EndRequested = false;
  Pop3WithdrawEndRequest();
  EXPECT_EQ(server.Connections(), 3) << trace;
  EXPECT_EQ(results, std::vector<int>{1}) << trace;
  EXPECT_TRUE(TraceHas("(0: success code 05)")) << trace;
  EXPECT_FALSE(TraceHas("error code")) << trace;
  for (const std::string& c : server.Commands()) EXPECT_NE(c.rfind("DELE", 0), 0u) << c;
  box = KeptAfter(box, server.Commands());
  const std::vector<std::pair<std::string, std::string>> announced = KeyIds(Lines(paths.Log99()), 5);
  EXPECT_EQ(announced.size(), 4u);
  EXPECT_EQ(announced.front().second, uidls[7]);
  Call();
  ExpectEachMailJudgedOnce(OnServer());
}

// ---- The next run in check mode 01 ----

// Whole check runs. The first, in check mode 00 as for an account the run knows nothing of yet, has
// UIDL n fail below the newest mail; the newest record then holds a UIDL, and the run switches the
// account to check mode 01 (UIDL_FLAG 1), which looks each mail's UIDL up in the seen-mail list.
class WholeRunsAfterUidlFails : public Mode0NextCallsFake {
 protected:
  void SetUp() override {
    Mode0NextCallsFake::SetUp();
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    tarn::presence::SetRuntimeDirForTests("");
    HeadlessCheckRunView() = THeadlessCheckRunView();
    pop3lib = std::make_unique<TPOP3LIB>(paths);
    form->POP3LIB = pop3lib.get();
    Settings().Host[0].UIDL_FLAG = -1;
    Settings().Debug.LOG_HED = Settings().Debug.LOG_NEW = 1;
  }
  void TearDown() override {
    form->POP3LIB = nullptr;
    pop3lib.reset();
    tarn::presence::SetRuntimeDirForTests("");
    Mode0NextCallsFake::TearDown();
  }
  void CheckOnce() override {
    form->RunMailCheck(10);
    trace = ReadFile(paths.At("LOG\\DEBUG\\DEBUG01.TXT"));
  }
  TIds Subjects(const std::string& path, size_t stride) {
    TIds subjects;
    for (const auto& record : KeyIds(Lines(path), stride)) subjects.insert(record.first);
    return subjects;
  }
  size_t FilesIn(const char* folder) const { return tarn::ListFiles(paths.At(folder)).size(); }
  // Mails from senders of no list only, delivered by `deliver` (which gives the UIDL) when given.
  void AddGoodMails(int first, int last, const std::function<std::string(const std::string&)>& deliver = {}) {
    for (int n = first; n <= last; ++n) {
      const std::string text = tarn::test::DatedMail("a" + std::to_string(n) + "@good.example", Subject(n), n);
      box.emplace_back(deliver ? deliver(text) : "u" + std::to_string(n), text);
      good.insert(box.back().first);
    }
  }
  TIds SubjectsOf(const TIds& ids) const {
    TIds subjects;
    for (const std::string& id : ids) subjects.insert("m" + id.substr(1));
    return subjects;
  }

  static void UidlFailsFor(FakePop3Server& server, int mailNo) {
    server.On("UIDL", FakeReply::Text("-ERR not now\r\n"));
    server.On("UIDL " + std::to_string(mailNo), FakeReply::Text("-ERR not now\r\n"));
  }

  tarn::test::TempDir runtime;
  std::unique_ptr<TPOP3LIB> pop3lib;
};

// Parameters: the mail whose UIDL n fails, MAIL SESS_CNT of the second run, the newest mail then.
class UidlFailsThenMode1 : public WholeRunsAfterUidlFails,
                           public ::testing::WithParamInterface<std::tuple<int, int, int>> {};

// The second run fetches the headers of the mails recorded by PseudoUidl (their UIDLs are in no
// record) and knows them by date and PseudoUidl: over both runs every good mail has one LOG02 record
// and one LOG\888888 copy, every spam one LOG01 record, one log and one DELE, and the second run
// announces only its new mails. With SESS_CNT 10 the second run's first call stops before it reaches
// those mails, and the records they answer to wait for the run's next call. Their records then hold
// the UIDLs: a third run fetches nothing and changes nothing.
TEST_P(UidlFailsThenMode1, MailsRecordedByPseudoUidlAreNotAnnouncedAgain) {
  const auto [failing, sessionLimit, newest] = GetParam();
  AddMails(1, 5);
  Call([failing = failing](FakePop3Server& server) { UidlFailsFor(server, failing); });
  EXPECT_TRUE(TraceHas("(0: check mode 00)")) << trace;
  ASSERT_EQ(Settings().Host[0].UIDL_FLAG, 1);
  const std::vector<std::string> first = Lines(paths.HostLog(0));
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(first[1], uidls[5]);
  EXPECT_NE(first[7].find(": <m1@example.jp>"), std::string::npos) << first[7];

  Settings().Mail.SESS_CNT = sessionLimit;
  const TIds knownGood = good, knownSpam = spam;
  // The scripted server serves one mailbox to every session of a run: a run of several calls must
  // not delete.
  if (sessionLimit == 0)
    AddMails(6, newest);
  else
    AddGoodMails(6, newest);
  const std::vector<std::string> second = Call();
  EXPECT_TRUE(TraceHas("(0: check mode 01)")) << trace;
  const TIds goodSubjects = SubjectsOf(good), spamSubjects = SubjectsOf(spam);
  TIds announced = goodSubjects;
  for (const std::string& subject : SubjectsOf(knownGood)) announced.erase(subject);
  const size_t newSpam = spam.size() - knownSpam.size();
  EXPECT_EQ(Subjects(paths.Log02(), 8), goodSubjects);
  EXPECT_EQ(Subjects(paths.Log03(), 5), announced);
  EXPECT_EQ(Subjects(paths.Log01(), 8), spamSubjects);
  EXPECT_EQ(FilesIn("LOG\\888888"), goodSubjects.size());
  EXPECT_EQ(FilesIn("LOG\\200401"), spamSubjects.size());
  size_t deles = 0;
  for (const std::string& c : second) deles += c.rfind("DELE ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(deles, newSpam);
  EXPECT_EQ(std::count(second.begin(), second.end(), "QUIT"), sessionLimit == 0 ? 1 : 2);
  EXPECT_EQ(OnServer(), good);
  EXPECT_EQ(SeenIds(), good);

  const std::string log01 = ReadFile(paths.Log01()), log02 = ReadFile(paths.Log02());
  const std::string seen = ReadFile(paths.HostLog(0));
  for (const std::string& c : Call()) {
    EXPECT_NE(c.rfind("TOP ", 0), 0u) << c;
    EXPECT_NE(c.rfind("RETR ", 0), 0u) << c;
    EXPECT_NE(c.rfind("DELE ", 0), 0u) << c;
  }
  EXPECT_EQ(ReadFile(paths.Log01()), log01);
  EXPECT_EQ(ReadFile(paths.Log02()), log02);
  EXPECT_EQ(ReadFile(paths.HostLog(0)), seen);
  EXPECT_EQ(FilesIn("LOG\\888888"), goodSubjects.size());
}

INSTANTIATE_TEST_SUITE_P(Runs, UidlFailsThenMode1,
                         ::testing::Values(std::make_tuple(4, 0, 7), std::make_tuple(2, 10, 18)));

// Runs while the server refuses UIDL (the listing and every UIDL n): every mail is recorded by its
// header. Then runs with UIDLs served, new mail at each, in check mode 00 with SESS_CNT 0 and 4 and
// in check mode 01: the mails recorded by their header are known by it, so over all the runs every
// good mail has one LOG02 record and is announced once, and the seen-mail list holds one record for
// each mail on the server. (With SESS_CNT 4 the first chunk started at the bottom of the mailbox:
// the mails recorded above it lost their records and were announced again.)
struct TUidlBackCase {
  const char* name;
  int sessionLimit;
  bool mode1;
};
class UidlRefused : public WholeRunsAfterUidlFails {
 protected:
  // Two runs on the scripted server refusing UIDL, three mails new at each, delivered by `deliver`
  // when given (which gives the UIDL the server keeps for later runs).
  void RecordByHeader(const std::function<std::string(const std::string&)>& deliver = {}) {
    for (int first : {1, 4}) {
      AddGoodMails(first, first + 2, deliver);
      tarn::RemoveFile(paths.Log03());
      Call([&](FakePop3Server& server) {
        server.On("UIDL", FakeReply::Text("-ERR not now\r\n"));
        for (size_t n = 1; n <= box.size(); ++n)
          server.On("UIDL " + std::to_string(n), FakeReply::Text("-ERR not now\r\n"));
      });
      Announced();
    }
    ASSERT_EQ(Settings().Host[0].UIDL_FLAG, 0);
    for (const std::string& id : SeenIds()) ASSERT_TRUE(IsPseudoUidl(id)) << id;
  }
  // The Subjects the run announced (LOG03, which a run that announces nothing leaves as it was: it
  // goes before each run) join `announced`.
  void Announced() {
    for (const std::string& subject : Subjects(paths.Log03(), 5)) announced.insert(subject);
  }
  // Mails 1 to last, all good and on the server.
  void ExpectEachMailAnnouncedOnce(int last, const std::string& at) {
    TIds subjects;
    for (int n = 1; n <= last; ++n) subjects.insert(Subject(n));
    EXPECT_EQ(announced, subjects) << at;
    TIds logged;
    for (const auto& record : KeyIds(Lines(paths.Log02()), 8)) logged.insert(record.first);
    EXPECT_EQ(logged, subjects) << at;
    EXPECT_EQ(Lines(paths.HostLog(0)).size(), 2 * box.size()) << at;
  }
  TIds announced;
};
class UidlRefusedThenServed : public UidlRefused, public ::testing::WithParamInterface<TUidlBackCase> {};

TEST_P(UidlRefusedThenServed, EachMailIsAnnouncedOnce) {
  RecordByHeader();
  Settings().Mail.SESS_CNT = GetParam().sessionLimit;
  if (GetParam().mode1) Settings().Host[0].UIDL_FLAG = 1;
  for (int run = 0, next = 7; run < 3; ++run, next += 2) {
    AddGoodMails(next, next + 1);
    tarn::RemoveFile(paths.Log03());
    Call();
    Announced();
    const std::string at = "run " + std::to_string(run) + trace;
    EXPECT_TRUE(TraceHas(GetParam().mode1 ? "(0: check mode 01)" : "(0: check mode 00)")) << at;
    ExpectEachMailAnnouncedOnce(next + 1, at);
  }
}

INSTANTIATE_TEST_SUITE_P(Checks, UidlRefusedThenServed,
                         ::testing::Values(TUidlBackCase{"Mode00", 0, false},
                                           TUidlBackCase{"Mode00SessionsOf4", 4, false},
                                           TUidlBackCase{"Mode01", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same with SESS_CNT 4 against Dovecot once it serves UIDLs. The first runs' server, the
// scripted one since Dovecot does not refuse UIDL, serves Dovecot's mailbox with its UIDLs.
TEST_F(UidlRefused, ThenDovecotInSessionsOfFourAnnouncesEachMailOnce) {
  TARN_REQUIRE_DOVECOT();
  DovecotServer dovecot;
  dovecot.AddUser("alice", "secret");
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  const auto deliver = [&](const std::string& text) { return dovecot.AddMail("alice", text); };
  RecordByHeader(deliver);
  Settings().Mail.SESS_CNT = 4;
  Settings().Host[0].PORT_NO = dovecot.Port();
  for (int run = 0, next = 7; run < 3; ++run, next += 2) {
    AddGoodMails(next, next + 1, deliver);
    tarn::RemoveFile(paths.Log03());
    CheckOnce();
    Announced();
    ExpectEachMailAnnouncedOnce(next + 1, "run " + std::to_string(run) + trace);
  }
  const std::vector<std::string> left = dovecot.Uidls("alice");
  EXPECT_EQ(TIds(left.begin(), left.end()), good);
}

// A header fetch rescued by NOOP leaves the session out of step: the call ends early with its error
// line, deletes nothing and writes what it judged, and the run reports the account as failed (its
// status text, the tray's error state), also when its next call, in a new session, judges the mails
// the first did not reach and deletes the spam. A run without the fault clears the error state.
TEST_F(WholeRunsAfterUidlFails, ACallEndedOutOfStepIsReportedAsFailed) {
  Settings().Host[0].LM_CONTINUE = 1;
  AddMails(1, 4);
  const std::string header = box[1].second.substr(0, box[1].second.find("\r\n\r\n") + 2);
  const std::vector<std::string> commands =
      Call([&](FakePop3Server& server) { server.On("TOP 2 0", FakeReply::Text("+OK\r\n" + header), 1); });
  EXPECT_TRUE(TraceHas(kCallEndedOutOfStep)) << trace;
  const auto secondCall = std::find(std::find(commands.begin(), commands.end(), "CAPA") + 1, commands.end(), "CAPA");
  for (auto c = commands.begin(); c != secondCall; ++c) EXPECT_NE(c->rfind("DELE", 0), 0u) << *c;
  EXPECT_EQ(CheckRunState().AccountResult[0], 0);
  EXPECT_NE(CheckRunState().AccountStatusText[0].find(" error ]"), std::string::npos);
  EXPECT_TRUE(form->Tray.LastCheckHadErrors);
  EXPECT_EQ(Subjects(paths.Log01(), 8), (TIds{"m3"}));
  EXPECT_EQ(Subjects(paths.Log02(), 8), (TIds{"m1", "m2", "m4"}));
  EXPECT_EQ(Subjects(paths.Log03(), 5), (TIds{"m1", "m2", "m4"}));
  EXPECT_EQ(OnServer(), good);
  Call();
  EXPECT_EQ(CheckRunState().AccountResult[0], 1);
  EXPECT_FALSE(form->Tray.LastCheckHadErrors);
  EXPECT_EQ(Subjects(paths.Log02(), 8), (TIds{"m1", "m2", "m4"}));
}

// The same against Dovecot from the second run on. The first run's server, the scripted one since
// Dovecot's UIDL n does not fail, serves Dovecot's mailbox with its UIDLs and fails UIDL 2.
TEST_F(WholeRunsAfterUidlFails, MailsRecordedByPseudoUidlStayKnownOnDovecot) {
  TARN_REQUIRE_DOVECOT();
  DovecotServer dovecot;
  dovecot.AddUser("alice", "secret");
  AddGoodMails(1, 5, [&](const std::string& text) { return dovecot.AddMail("alice", text); });
  ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
  Call([](FakePop3Server& server) { UidlFailsFor(server, 2); });
  ASSERT_EQ(Settings().Host[0].UIDL_FLAG, 1);
  ASSERT_EQ(Lines(paths.HostLog(0)).size(), 10u);

  for (int n = 6; n <= 7; ++n) Note(n, dovecot.AddMail("alice", MailText(n)));  // 6 is spam
  Settings().Host[0].PORT_NO = dovecot.Port();
  CheckOnce();
  EXPECT_TRUE(TraceHas("(0: check mode 01)")) << trace;
  EXPECT_EQ(Subjects(paths.Log02(), 8), (TIds{"m1", "m2", "m3", "m4", "m5", "m7"}));
  EXPECT_EQ(Subjects(paths.Log03(), 5), TIds{"m7"});
  EXPECT_EQ(Subjects(paths.Log01(), 8), TIds{"m6"});
  EXPECT_EQ(FilesIn("LOG\\888888"), 6u);
  const std::vector<std::string> left = dovecot.Uidls("alice");
  EXPECT_EQ(TIds(left.begin(), left.end()), good);
  EXPECT_EQ(SeenIds(), good);

  const std::string log02 = ReadFile(paths.Log02()), seen = ReadFile(paths.HostLog(0));
  CheckOnce();
  EXPECT_FALSE(TraceHas("TOP ")) << trace;
  EXPECT_FALSE(TraceHas("RETR ")) << trace;
  EXPECT_EQ(ReadFile(paths.Log02()), log02);
  EXPECT_EQ(ReadFile(paths.HostLog(0)), seen);
}

// A relay in front of the server leaves two mails out of every UIDL listing for five checks (an old
// recorded good mail, and the newest mail) and answers their UIDL n with a refusal or with another
// mail's line, while new mail comes at every check and another client deletes old good mails; then
// the listing names every mail again; once, the other client deletes a mail recorded by its header.
// After every check the seen-mail list holds one record for each
// mail on the server and none for a mail that is gone: the records of the deleted mails leave it
// while the listing leaves the two out (the scan met both by their headers), and the header record
// of a mail that came while it was left out becomes its UIDL record at the first check whose listing
// names it, also while the listing leaves out others.
struct TOddLifeCheck {
  int newMails;
  int deletedElsewhere;  // old good mails another client deletes before the check
  bool leftOut;          // the listing leaves the two out
  bool lastNewestGone = false;  // another client deletes the newest mail of the last check
};
class SeenListUnderAnOddServer : public Mode0NextCallsFake, public ::testing::WithParamInterface<TOddAnswer> {
 protected:
  // The Subjects of the seen-mail records, the last field of each summary line.
  std::multiset<std::string> SeenSubjects() {
    const std::vector<std::string> lines = Lines(paths.HostLog(0));
    std::multiset<std::string> subjects;
    for (size_t i = 0; i < lines.size(); i += 2) subjects.insert(lines[i].substr(lines[i].rfind(",\t") + 2));
    return subjects;
  }
};

TEST_P(SeenListUnderAnOddServer, HoldsOneRecordForEachMailOnTheServer) {
  static const TOddLifeCheck kChecks[] = {{2, 0, true},  {1, 1, true},  {1, 2, true}, {2, 0, true},
                                          {1, 1, true, true},  {1, 0, false}, {1, 1, false}};
  AddMails(1, 8);
  Call();
  int next = 9;
  for (size_t c = 0; c < std::size(kChecks) && !HasFailure(); ++c) {
    const TOddLifeCheck& check = kChecks[c];
    for (int d = 0; d < check.deletedElsewhere; ++d) {
      const auto old = std::find_if(box.begin(), box.end(), [&](const auto& m) {
        return good.count(m.first) != 0 && m.first != uidls[2];
      });
      gone.insert(old->first);
      box.erase(old);
    }
    if (check.lastNewestGone) {
      gone.insert(box.back().first);
      box.pop_back();
    }
    AddMails(next, next + check.newMails - 1);
    next += check.newMails;
    const std::set<std::string> out =
        check.leftOut ? std::set<std::string>{uidls[2], box.back().first} : std::set<std::string>{};
    Call([&](FakePop3Server& server) {
      std::string listing = "+OK\r\n";
      for (size_t i = 0; i < box.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        if (out.count(box[i].first) == 0) {
          listing += n + " " + box[i].first + "\r\n";
          continue;
        }
        server.On("UIDL " + n, GetParam().reply(static_cast<int>(i) + 1, box[i].first, box[i == 0 ? 1 : i - 1].first));
      }
      server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
    });
    const std::string at = "check " + std::to_string(c) + trace;
    EXPECT_TRUE(TraceHas("(0: success code 05)")) << at;
    std::multiset<std::string> onServer;
    for (const auto& mail : box) onServer.insert(Subject(std::stoi(mail.first.substr(1))));
    EXPECT_EQ(SeenSubjects(), onServer) << at;
    if (!check.leftOut) {
      EXPECT_EQ(SeenIds(), OnServer()) << at;
    }
  }
  // Every spam deleted, and every good mail logged once.
  TIds kept, logged, goodSubjects;
  for (const std::string& uidl : good) {
    if (gone.count(uidl) == 0) kept.insert(uidl);
    goodSubjects.insert(Subject(std::stoi(uidl.substr(1))));
  }
  EXPECT_EQ(OnServer(), kept);
  for (const auto& record : KeyIds(Lines(paths.Log02()), 8)) logged.insert(record.first);
  EXPECT_EQ(logged, goodSubjects);
}

// Twins (one good mail delivered twice: the same summary) are both recorded by UIDL; another client
// deletes the later one, and the listing leaves the earlier one out and refuses its UIDL n. Taken by
// its summary for the first record of it the listing does not name (the deleted twin's), the mail
// kept must not cost its own record: at the next check, with the listing whole, it is not judged
// and logged again.
TEST_F(Mode0NextCallsFake, AMailTakenForItsTwinsRecordKeepsItsOwn) {
  AddMails(1, 2);
  box.emplace_back("uX", MailText(4));
  box.emplace_back("uY", MailText(4));
  good.insert("uX");
  Call();
  ASSERT_EQ(SeenIds(), OnServer());
  const size_t logged = KeyIds(Lines(paths.Log02()), 8).size();
  box.pop_back();  // another client deletes the later twin
  Call([&](FakePop3Server& server) {
    server.On("UIDL", FakeReply::Text("+OK\r\n1 u1\r\n2 u2\r\n.\r\n"));
    server.On("UIDL 3", FakeReply::Text("-ERR no such message\r\n"));
  });
  EXPECT_TRUE(TraceHas("(0: success code 05)")) << trace;
  Call();
  EXPECT_EQ(KeyIds(Lines(paths.Log02()), 8).size(), logged) << "the twin kept was logged again" << trace;
  EXPECT_EQ(SeenIds(), OnServer()) << trace;
}

// A server whose UIDLs look like the identifiers of header records ("8 hex-8 hex: ..."): the
// listing names them, so a whole listing never drops their records (the mails were announced again
// at every check that followed one in which every listed mail had its record).
TEST_F(Mode0NextCallsFake, UidlsShapedLikeHeaderIdentitiesKeepTheirRecords) {
  for (int n = 1; n <= 4; ++n) {
    char uidl[32];
    std::snprintf(uidl, sizeof uidl, "0123ABCD-4567EF%02d: x", n);
    box.emplace_back(uidl, MailText(n));
    Note(n, uidl);
  }
  Call();
  const size_t logged = KeyIds(Lines(paths.Log02()), 8).size();
  ASSERT_GT(logged, 0u);
  for (int c = 0; c < 2; ++c) {
    Call();
    EXPECT_EQ(KeyIds(Lines(paths.Log02()), 8).size(), logged) << "check " << c << trace;
    EXPECT_EQ(SeenIds(), OnServer()) << "check " << c << trace;
  }
}

// A server whose UIDLs have the shape of header identities ("8 hex-8 hex: <...>"), each mail its own,
// and whose listing leaves a mail out for two checks (the UIDL n asked for it refused, or answered
// with another mail's line), with the newest mail delivered once or twice (byte-identical copies,
// each under its own UIDL); then the listing is whole again. The mail left out is met by its header
// and no answer names it: its record by UIDL is its own, whatever the UIDL looks like. Every mail is
// logged and announced once, as with UIDLs of no such shape (the newest mail left out was judged,
// logged and announced again at each check that left it out, and a copy of it four times for two).
struct TShapedUidlCase {
  const char* name;
  bool shaped;    // the server's UIDLs have the shape of header identities
  int leftOut;    // the mail the listing leaves out, counted from the newest of the first check (0)
  bool newestLeftOut;  // no new mail arrives at the two checks
  bool refused;   // its UIDL n refused, else answered with another mail's line
  int copies;     // of the newest mail of the first check
};
class UidlsShapedLikeHeaderIdentities : public Mode0NextCallsFake,
                                        public ::testing::WithParamInterface<TShapedUidlCase> {};

TEST_P(UidlsShapedLikeHeaderIdentities, AMailLeftOutOfTheListingIsAnnouncedOnce) {
  const TShapedUidlCase& c = GetParam();
  for (int n = 1; n <= 5; ++n) {
    for (int copy = 0; copy < (n == 5 ? c.copies : 1); ++copy) {
      char uidl[48];
      if (c.shaped) std::snprintf(uidl, sizeof uidl, "%08X-%08X: <m%d.%d@mx.example>", 0x10 + n, 0x20 + copy, n, copy);
      else std::snprintf(uidl, sizeof uidl, "u%d.%d", n, copy);
      box.emplace_back(uidl, MailText(n));
      Note(n, uidl);
    }
  }
  Call();
  ASSERT_EQ(SeenIds(), OnServer()) << trace;
  for (int check = 0, next = 7; check < 2; ++check, ++next) {
    const size_t out = box.size() - 1 - static_cast<size_t>(c.leftOut);
    if (!c.newestLeftOut) {
      box.emplace_back("new" + std::to_string(next), MailText(next));
      Note(next, box.back().first);
    }
    Call([&](FakePop3Server& server) {
      std::string listing = "+OK\r\n";
      for (size_t i = 0; i < box.size(); ++i)
        if (i != out) listing += std::to_string(i + 1) + " " + box[i].first + "\r\n";
      const int n = static_cast<int>(out) + 1;
      server.On("UIDL " + std::to_string(n), c.refused ? FakeReply::Text("-ERR no such message\r\n")
                                                     : kAnotherMailsLine.reply(n, box[out].first, box[out - 1].first));
      server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
    });
    EXPECT_TRUE(TraceHas("(0: success code 05)")) << "check " << check << trace;
  }
  Call();
  ExpectEachMailJudgedOnce(OnServer());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UidlsShapedLikeHeaderIdentities,
    ::testing::Values(TShapedUidlCase{"NewestRefused", true, 0, true, true, 1},
                      TShapedUidlCase{"NewestAnsweredWithAnotherMailsLine", true, 0, true, false, 1},
                      TShapedUidlCase{"NewestOfTwoCopies", true, 0, true, true, 2},
                      TShapedUidlCase{"BelowANewMail", true, 0, false, true, 1},
                      TShapedUidlCase{"OlderOfTwoCopiesBelowANewMail", true, 1, false, false, 2},
                      TShapedUidlCase{"AnOlderMailBelowANewMail", true, 2, false, true, 1},
                      TShapedUidlCase{"NewestOfTwoCopiesWithUidlsOfNoSuchShape", false, 0, true, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The record by header of one delivery of a message is no record of another delivery (its own
// Received line: another header identity, with the same Message-Id, size, date, From and Subject),
// which no answer names either: that one is new, and is logged and announced.
TEST_F(Mode0NextCallsFake, AnotherDeliveryOfAMailRecordedByItsHeaderIsAnnounced) {
  AddMails(1, 2);
  Call();
  auto delivery = [](int hop) {
    return "Received: from relay" + std::to_string(hop) + ".example.jp by mx.example.jp\r\n" + MailText(4);
  };
  // Each delivery arrives newest, its UIDL left out of the listing and refused.
  for (int hop = 1; hop <= 2; ++hop) {
    const std::string uidl = "d" + std::to_string(hop);
    box.emplace_back(uidl, delivery(hop));
    good.insert(uidl);
    Call([&](FakePop3Server& server) {
      std::string listing = "+OK\r\n";
      for (size_t i = 0; i + 1 < box.size(); ++i) listing += std::to_string(i + 1) + " " + box[i].first + "\r\n";
      server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
      server.On("UIDL " + std::to_string(box.size()), FakeReply::Text("-ERR no such message\r\n"));
    });
  }
  TIds logged;
  for (const auto& record : KeyIds(Lines(paths.Log99()), 5)) logged.insert(record.first);
  EXPECT_EQ(logged, (TIds{"m1", "m2", "m4", "m4"})) << trace;
  EXPECT_EQ(Lines(paths.HostLog(0)).size(), 8u) << trace;
}

INSTANTIATE_TEST_SUITE_P(Answers, SeenListUnderAnOddServer,
                         ::testing::Values(kAnotherMailsLine,
                                           TOddAnswer{"Refused",
                                                      [](int, const std::string&, const std::string&) {
                                                        return FakeReply::Text("-ERR no such message\r\n");
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
