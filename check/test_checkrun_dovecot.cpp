// Whole check runs against a real POP3 server (Dovecot) on a temporary program folder set up as a
// user's: tarnwk.ini read by the full reload, lists in LIST\, the engine's hidden form holding the
// check lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "check/check_testkit.h"
#include "check/checkrun.h"
#include "check/generallog.h"
#include "check/statusgrid.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "pop3/pop3lib.h"
#include "settings/settings.h"
#include "tests/support/childproc.h"
#include "tests/support/dovecot.h"
#include "tests/support/fakepop3.h"
#include "tests/support/fastclock.h"
#include "tests/support/tempdir.h"
#include "tests/support/testmail.h"

namespace {

using tarn::test::DatedMail;
using tarn::test::DovecotServer;
using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  tarn::LoadLines(path, lines);
  return lines;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every file below a folder with its bytes, by path relative to it.
void Snapshot(const std::string& root, const std::string& rel, std::map<std::string, std::string>& out) {
  const std::string dir = rel.empty() ? root : root + "/" + rel;
  for (const std::string& name : tarn::ListFiles(dir)) out[rel + "/" + name] = ReadFile(dir + "/" + name);
  for (const std::string& name : tarn::ListDirs(dir)) Snapshot(root, rel.empty() ? name : rel + "/" + name, out);
}
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  Snapshot(root, "", out);
  return out;
}

// The scenario's whole runs (check/check_testkit.h) with the folders of a full installation.
class CheckRunDovecot : public checktest::ScenarioRunTest {
 protected:
  void SetUp() override {
    ScenarioRunTest::SetUp();
    HeadlessCheckRunView() = THeadlessCheckRunView();
    for (const char* dir : {"ICO", "WAV", "PLUS"}) tarn::ForceDirectories(paths_.At(dir));
  }
  void TearDown() override {
    tarn::SetFileFaultHook(nullptr);
    ScenarioRunTest::TearDown();
  }

  // tarnwk.ini as the settings dialogs leave it, then the full reload.
  void WriteSettings() { WriteScenarioSettings({countRnd_ + accountExtra_[0], countRnd_ + accountExtra_[1]}); }
  std::string File(const std::string& relative) const { return ReadFile(paths_.At(relative)); }
  bool Exists(const std::string& relative) const { return tarn::FileExists(paths_.At(relative)); }
  size_t Logins() const { return Count(dovecot_.Log(), "Login: user=<"); }

  TempDir partner_;
  std::string countRnd_;  // "COUNT_RND=1\r\n" for check mode 01 from the first run
  std::string accountExtra_[2];
};

// Check mode 00 on the first run (nothing known yet), then 01 once the run has learnt that the
// seen-mail lists hold UIDLs; or check mode 01 throughout.
class CheckRunDovecotModes : public CheckRunDovecot, public ::testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(Modes, CheckRunDovecotModes, ::testing::Values("", "COUNT_RND=1\r\n"),
                         [](const auto& info) { return std::string(*info.param ? "Mode01" : "Mode00Then01"); });

TEST_P(CheckRunDovecotModes, AllAccountsRunDeletesTheSpamWritesTheFilesAndASecondRunChangesNothing) {
  {
    countRnd_ = GetParam();
    DovecotServer& server = dovecot_;
    const std::string good = server.AddMail("alice", DatedMail("friend@example.jp", "first", 1));
    const std::string spam = server.AddMail("alice", DatedMail("Offer <spam@example.com>", "offer", 2));
    const std::string clean = server.AddMail("bob", DatedMail("colleague@example.jp", "minutes", 3));
    ASSERT_TRUE(server.Start()) << server.Error();
    WriteSettings();

    EXPECT_EQ(form_.RunMailCheck(10), 1);
    EXPECT_EQ(server.MailCount("alice"), 1u);
    EXPECT_EQ(server.MailCount("bob"), 1u);
    const TCheckRunState& st = CheckRunState();
    EXPECT_EQ(st.AccountResult[0], 1);
    EXPECT_EQ(st.AccountResult[1], 1);
    EXPECT_TRUE(Contains(st.DatedSummary, " success:12 ]")) << st.DatedSummary;
    EXPECT_EQ(st.TipSummary.find("err"), std::string::npos);
    EXPECT_EQ(Settings().Host[0].UIDL_FLAG, 1);
    EXPECT_EQ(SettingsIni(paths_).ReadString("HOST_1", "UIDL_FLAG"), "1");
    EXPECT_EQ(pop3lib_->Caption(), "POP3LIB");
    EXPECT_EQ(form_.Tray.TrayIconState, 1);

    // Seen-mail lists: summary with its fixed columns, then the UIDL.
    const auto host1 = Lines(paths_.HostLog(0)), host2 = Lines(paths_.HostLog(1));
    ASSERT_EQ(host1.size(), 2u);
    EXPECT_EQ(host1[1], good);
    EXPECT_EQ(host1[0].substr(12, 21), "2004/01/05 10:00:01,\t");
    ASSERT_EQ(host2.size(), 2u);
    EXPECT_EQ(host2[1], clean);
    // Deletion log: one eight-line record; the key line's identifier from column 41.
    const auto log01 = Lines(paths_.Log01());
    ASSERT_EQ(log01.size(), 8u);
    EXPECT_EQ(log01[2], "From: Offer <spam@example.com>");
    EXPECT_EQ(log01[6], "HostName: 127.0.0.1");
    EXPECT_EQ(log01[7].substr(40), spam);
    EXPECT_EQ(log01[7].substr(0, 4), " 1KB");
    // New-mail log and the notification log, the first handled mail of each account on top.
    const auto log02 = Lines(paths_.Log02()), log03 = Lines(paths_.Log03());
    ASSERT_EQ(log02.size(), 16u);
    EXPECT_EQ(log02[5], "Subject: minutes");  // account 2 wrote last
    EXPECT_EQ(log02[13], "Subject: first");
    EXPECT_TRUE(Contains(log02[15], "KB##--"));
    ASSERT_EQ(log03.size(), 10u);
    EXPECT_EQ(log03[2], "Subject: minutes");
    EXPECT_FALSE(Exists("LOG\\LOG99.TXT"));
    // Every file in CR LF.
    for (const std::string& file : {paths_.Log01(), paths_.Log02(), paths_.Log03(), paths_.HostLog(0)}) {
      const std::string text = ReadFile(file);
      EXPECT_EQ(Count(text, "\r\n"), Count(text, "\n")) << file;
    }
    // The individual log of the deleted mail, with its reason, and copies of the kept ones.
    const std::string deleted = File("LOG\\200401\\05100002.TXT");
    EXPECT_TRUE(Contains(deleted, "削除理由 ： 禁止リスト@差出人の （spam@example.com） が From: に含まれる")) << deleted;
    EXPECT_TRUE(Exists("LOG\\888888\\20040105100001.TXT"));
    EXPECT_TRUE(Exists("LOG\\888888\\20040105100003.TXT"));
    EXPECT_FALSE(Exists("HOST\\ERRC01.TXT"));
    EXPECT_FALSE(Exists("HOST\\ERRC02.TXT"));
    EXPECT_FALSE(tarn::DirectoryExists(paths_.At("LOG\\DEBUG")));  // no trace without NMAIL_LOG
    // The notification side took over.
    const auto& calls = form_.HeadlessView()->Calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "AlertNewMail"), calls.end());

    // Nothing new on the server: nothing changes.
    const auto before = Snapshot(program_.Path());
    const size_t logins = Logins();
    EXPECT_EQ(form_.RunMailCheck(10), 0);
    EXPECT_EQ(Logins(), logins + 2);  // both accounts were looked at
    EXPECT_EQ(server.MailCount("alice"), 1u);
    EXPECT_EQ(server.MailCount("bob"), 1u);
    const auto after = Snapshot(program_.Path());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(Contains(CheckRunState().DatedSummary, " success:12 ]"));
  }
}

// The crash record names a mail before the steps that fetch and judge it; a mail already known
// is passed over without one, so a check that finds nothing new writes no record at all.
TEST_P(CheckRunDovecotModes, CrashRecordIsSavedForNewMailsOnly) {
  countRnd_ = GetParam();
  for (int n = 1; n <= 4; ++n)
    dovecot_.AddMail("alice", DatedMail(n == 2 ? "spam@example.com" : "friend@example.jp", "m" + std::to_string(n), n));
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  WriteSettings();
  const std::string record = paths_.At("HOST\\ERRC01.TXT");
  int saves = 0;
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) {
    if (op == "write" && path == record) ++saves;
    return false;
  });

  EXPECT_EQ(form_.RunMailCheck(10), 1);
  EXPECT_GE(saves, 4);
  EXPECT_EQ(dovecot_.MailCount("alice"), 3u);
  saves = 0;
  EXPECT_EQ(form_.RunMailCheck(10), 0);
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(Exists("HOST\\ERRC01.TXT"));
}

// Dovecot passes NUL bytes through: a stranger's mail with a line of NUL and "." followed by filler,
// server-like lines and a forged header cannot end its own fetch and have that header judged as the
// next mail. Only the listed sender's mail goes.
TEST_P(CheckRunDovecotModes, MailWithANulDotLineDeletesOnlyTheListedSender) {
  countRnd_ = GetParam();
  const std::string good = dovecot_.AddMail("alice", DatedMail("friend@example.jp", "first", 1));
  std::string trick = DatedMail("stranger@example.net", "hello", 2);
  trick.insert(trick.find("\r\n") + 2, std::string("X-A: a\r\n\0.\r\n", 11) + std::string(13000, 'x') + "\r\n" +
                                           "+OK 1 100\r\n+OK 1 100\r\n+OK 1 100\r\n+OK 1 100\r\n"
                                           "From: spam@example.com\r\nSubject: forged\r\n");
  const std::string stranger = dovecot_.AddMail("alice", trick);
  dovecot_.AddMail("alice", DatedMail("Offer <spam@example.com>", "offer", 3));
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  WriteSettings();

  form_.RunMailCheck(0);
  EXPECT_EQ(dovecot_.MailCount("alice"), 2u);
  const auto log01 = Lines(paths_.Log01());
  ASSERT_EQ(log01.size(), 8u);
  EXPECT_TRUE(Contains(ReadFile(paths_.Log01()), "Subject: offer\r\n"));
  EXPECT_FALSE(Contains(ReadFile(paths_.Log01()), "forged"));
  const std::string seen = ReadFile(paths_.HostLog(0));
  EXPECT_TRUE(Contains(seen, good) && Contains(seen, stranger)) << seen;
}

// A full disk when the deletion log is to be saved: the session ends without QUIT, so the spam stays
// on the server; the account's call failed, the tray shows the error and the I/O status. Once the
// disk has room again, the next run deletes it with its record.
TEST_P(CheckRunDovecotModes, FullDiskAtTheDeletionLogLeavesTheSpamOnTheServer) {
  countRnd_ = GetParam();
  dovecot_.AddMail("alice", DatedMail("friend@example.jp", "first", 1));
  dovecot_.AddMail("alice", DatedMail("Offer <spam@example.com>", "offer", 2));
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  WriteSettings();
  const std::string log01 = paths_.Log01();
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) {
    return (op == "write" || op == "rename") && path.rfind(log01, 0) == 0;
  });
  form_.RunMailCheck(0);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(dovecot_.MailCount("alice"), 2u);
  EXPECT_EQ(CheckRunState().AccountResult[0], 0);
  EXPECT_TRUE(Contains(CheckRunState().TipSummary, " err:I/O]")) << CheckRunState().TipSummary;
  EXPECT_EQ(form_.Tray.TrayIconState, 3);
  EXPECT_TRUE(Lines(log01).empty());

  form_.RunMailCheck(0);
  EXPECT_EQ(dovecot_.MailCount("alice"), 1u);
  EXPECT_EQ(Lines(log01).size(), 8u);
}

// Links planted at the temporary names of the files a check rewrites (the seen-mail list, the
// deletion and new-mail logs, tarnwk.ini) point outside the program folder: the check writes none
// of their targets, and every real name stays a file of its own with the run's records.
TEST_P(CheckRunDovecotModes, LinksAtTheTemporaryNamesOfItsFilesAreNeverWrittenThrough) {
  countRnd_ = GetParam();
  const std::string good = dovecot_.AddMail("alice", DatedMail("friend@example.jp", "first", 1));
  dovecot_.AddMail("alice", DatedMail("Offer <spam@example.com>", "offer", 2));
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  WriteSettings();
  TempDir outside;
  const std::vector<std::string> files = {paths_.HostLog(0), paths_.Log01(), paths_.Log02(), paths_.At("tarnwk.ini")};
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string target = outside.File("victim" + std::to_string(i));
    WriteFile(target, "keep");
    ASSERT_EQ(::symlink(target.c_str(), (files[i] + ".tmp~").c_str()), 0) << files[i];
  }

  form_.RunMailCheck(0);
  EXPECT_EQ(dovecot_.MailCount("alice"), 1u);
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(ReadFile(outside.File("victim" + std::to_string(i))), "keep") << files[i];
    struct stat st {};
    EXPECT_TRUE(::lstat(files[i].c_str(), &st) == 0 && S_ISREG(st.st_mode)) << files[i];
  }
  EXPECT_EQ(Lines(paths_.Log01()).size(), 8u);
  EXPECT_TRUE(Contains(ReadFile(paths_.HostLog(0)), good));
  EXPECT_TRUE(Contains(ReadFile(paths_.Log02()), "Subject: first"));
}

// The identifiers in a general log (key line from column 41) and in a seen-mail list, in file order.
std::vector<std::string> LoggedIds(const std::string& path) {
  std::vector<std::string> ids;
  for (const TGeneralLogRecord& r : ParseGeneralLog(Lines(path))) ids.push_back(r.KeyLine.substr(40));
  return ids;
}
std::vector<std::string> SeenIds(const std::string& path) {
  const std::vector<std::string> lines = Lines(path);
  std::vector<std::string> ids;
  for (size_t i = 1; i < lines.size(); i += 2) ids.push_back(lines[i]);
  return ids;
}
std::multiset<std::string> Sorted(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

// The system asks the program to end (SIGTERM) while the third mail is in hand: the call ends after
// it as at a session limit, with the spam deleted and every record written, and the run makes no
// further call or account and gives the lock back. The next run does the rest, each mail once.
TEST_P(CheckRunDovecotModes, EndRequestedDuringACallEndsTheRunAfterTheMailInHand) {
  countRnd_ = GetParam();
  std::vector<std::string> mails;  // by message number - 1
  std::multiset<std::string> spam, kept;
  for (int n = 1; n <= 12; ++n) {
    const bool isSpam = n % 3 == 2;
    const char* from = isSpam ? "spam@example.com" : "friend@example.jp";
    mails.push_back(dovecot_.AddMail("alice", DatedMail(from, "m" + std::to_string(n), n)));
    (isSpam ? spam : kept).insert(mails.back());
  }
  const std::string bobs = dovecot_.AddMail("bob", DatedMail("colleague@example.jp", "minutes", 20));
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  WriteSettings();
  tarn::ClockHooks hooks;
  hooks.pump = [this] {
    if (!form_.StringGrid1.Cell(kColNumber, 2).empty()) form_.Tray.EndRequested = true;
  };
  tarn::SetClockHooks(hooks);

  // Both routines go from the newest mail down: 12 and 10 kept, 11 deleted.
  EXPECT_EQ(form_.RunMailCheck(10), 1);
  EXPECT_EQ(Logins(), 1u);
  EXPECT_EQ(CheckRunState().CallCount, 1);
  EXPECT_EQ(CheckRunState().AccountResult[1], -1);
  EXPECT_EQ(dovecot_.MailCount("alice"), 11u);
  EXPECT_EQ(dovecot_.MailCount("bob"), 1u);
  EXPECT_EQ(LoggedIds(paths_.Log01()), std::vector<std::string>{mails[10]});
  EXPECT_EQ(SeenIds(paths_.HostLog(0)), (std::vector<std::string>{mails[11], mails[9]}));
  EXPECT_EQ(Sorted(LoggedIds(paths_.Log02())), (std::multiset<std::string>{mails[11], mails[9]}));
  EXPECT_FALSE(Exists("HOST\\HOST02.LOG"));
  EXPECT_EQ(pop3lib_->Caption(), "POP3LIB");
  EXPECT_FALSE(tarn::presence::CheckRunningAnywhere());
  // No new-mail programs or sounds in a program that is ending.
  const auto& calls = form_.HeadlessView()->Calls;
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "AlertNewMail"), calls.end());

  // The next run (in mode 01: the list now holds the server's UIDLs) judges the mails left.
  form_.Tray.EndRequested = false;
  hooks.pump = [] {};
  tarn::SetClockHooks(hooks);
  EXPECT_EQ(form_.RunMailCheck(10), 1);
  EXPECT_EQ(dovecot_.MailCount("alice"), kept.size());
  EXPECT_EQ(Sorted(LoggedIds(paths_.Log01())), spam);
  kept.insert(bobs);
  EXPECT_EQ(Sorted(LoggedIds(paths_.Log02())), kept);
}

// A server that trickles its UIDL listing, a line every 10 s, within the 20 s time-out of each wait,
// cannot hold the check and the check lock: in both check modes the run ends at the listing's
// deadline, gives the lock back and deletes nothing.
TEST_F(CheckRunDovecot, ServerTricklingItsListingCannotHoldTheRunOrTheLock) {
  for (const char* mode : {"", "COUNT_RND=1\r\n"}) {
    SCOPED_TRACE(*mode ? "mode 01" : "mode 00");
    tarn::test::ScopedFastClock clock;
    tarn::test::FakePop3Server server{std::chrono::seconds(60)};
    std::vector<std::string> listing{"+OK\r\n"};
    for (int n = 1; n <= 200; ++n) listing.push_back(std::to_string(n % 2 + 1) + " u" + std::to_string(n) + "\r\n");
    server.On("UIDL", tarn::test::FakeReply::Drip(listing, 10000));
    server.On("CAPA", tarn::test::FakeReply::Text("+OK\r\nTOP\r\nUIDL\r\n.\r\n"));
    tarn::test::ServeMailbox(server, {{"u1", DatedMail("friend@example.jp", "first", 1)},
                                      {"u2", DatedMail("Offer <spam@example.com>", "offer", 2)}});
    ASSERT_TRUE(server.Start());
    tarn::test::WriteFile(paths_.IniFile(), checktest::ScenarioIni(server.Port(), {mode, mode}));
    form_.ReadSettings();

    const uint64_t start = tarn::NowMs();
    form_.RunMailCheck(10);
    // The listing ends at its deadline; the trickle would have taken 2,000 s.
    EXPECT_LT(tarn::NowMs() - start, uint64_t{600000});
    const std::vector<std::string> sent = server.Commands();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("DELE", 0) == 0; }), 0);
    EXPECT_FALSE(Exists("LOG\\LOG01.TXT"));
    EXPECT_EQ(pop3lib_->Caption(), "POP3LIB");
    EXPECT_FALSE(tarn::presence::CheckRunningAnywhere());
  }
}

TEST_F(CheckRunDovecot, LockHeldByAnotherProcessTouchesNothing) {
  dovecot_.AddMail("alice", DatedMail("Offer <spam@example.com>", "offer", 2));
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  WriteSettings();

  tarn::test::PresenceHelper holder({"hold-lock"});
  ASSERT_EQ(holder.ReadLine(), "ready");

  const auto before = Snapshot(program_.Path());
  const size_t logins = Logins();
  EXPECT_EQ(form_.RunMailCheck(10), 1);
  EXPECT_EQ(Snapshot(program_.Path()), before);
  EXPECT_EQ(Logins(), logins);
  EXPECT_EQ(dovecot_.MailCount("alice"), 1u);
  EXPECT_EQ(form_.Schedule.NextCheck, 15u + 10u);
  EXPECT_TRUE(form_.HeadlessView()->Calls.empty() || form_.HeadlessView()->Calls.back() == "MenuMarksChanged");

  holder.Kill();
  // Free again: the run goes through.
  EXPECT_EQ(form_.RunMailCheck(10), 0);
  EXPECT_EQ(dovecot_.MailCount("alice"), 0u);
}

TEST_F(CheckRunDovecot, UnreadableListStopsTheRunBeforeAnyConnection) {
  dovecot_.AddMail("alice", DatedMail("Offer <spam@example.com>", "offer", 2));
  dovecot_.AddMail("bob", DatedMail("colleague@example.jp", "minutes", 3));
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  WriteSettings();
  WriteFile(paths_.ListFile(3), "X-Spam-Flag: YES\r\n");
  const std::string list03 = paths_.ListFile(3);
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "read" && path == list03; });

  const size_t logins = Logins();
  EXPECT_EQ(form_.RunMailCheck(10), 0);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(Logins(), logins);
  EXPECT_EQ(dovecot_.MailCount("alice"), 1u);
  EXPECT_FALSE(Exists("HOST\\HOST01.LOG"));
  EXPECT_FALSE(Exists("LOG\\LOG01.TXT"));
  EXPECT_TRUE(Contains(CheckRunState().TipSummary, " err:I/O]"));
  EXPECT_TRUE(Contains(CheckRunState().DatedSummary, " error:I/O ]"));
  EXPECT_EQ(form_.Tray.TrayIconState, 3);
  EXPECT_EQ(ReadFile(list03), "X-Spam-Flag: YES\r\n");
}

TEST_F(CheckRunDovecot, PartnerDeletionRequestIsCarriedOutBeforeTheCheck) {
  const std::string first = dovecot_.AddMail("alice", DatedMail("friend@example.jp", "first", 1));
  const std::string second = dovecot_.AddMail("alice", DatedMail("other@example.jp", "second", 2));
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  accountExtra_[0] = "MBOX_PATH=" + partner_.Path() + "\r\n";
  WriteSettings();

  EXPECT_EQ(form_.RunMailCheck(0), 1);
  ASSERT_EQ(Lines(paths_.HostLog(0)).size(), 4u);
  EXPECT_TRUE(tarn::FileExists(partner_.File("_LIST_.000")));

  // The partner program took the first mail over and asks for it to go.
  WriteFile(partner_.File("_DELE_.000"), first + "\r\n");
  EXPECT_EQ(form_.RunMailCheck(0), 0);
  EXPECT_EQ(dovecot_.MailCount("alice"), 1u);
  const auto seen = Lines(paths_.HostLog(0));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], second);
  EXPECT_FALSE(tarn::FileExists(partner_.File("_DELE_.000")));
  EXPECT_FALSE(tarn::FileExists(partner_.File("_DELE_.CFG")));
  EXPECT_EQ(CheckRunState().AccountResult[0], 1);
}

}  // namespace
