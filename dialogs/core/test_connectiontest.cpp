// The account connection test: its pieces as tables, then whole runs against Dovecot and, for what
// Dovecot cannot be made to do, against the scripted fake server.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dialogs/core/connectiontest.h"
#include "dialogs/core/connectiontest_fixture.h"
#include "platform/cp932.h"
#include "tests/support/dovecot.h"
#include "tests/support/fakepop3.h"

namespace {

using connectiontest::ConnectionTestRun;
using connectiontest::RecordingHost;
using tarn::test::DovecotServer;
using tarn::test::FakePop3Server;
using tarn::test::FakeReply;

// Host, user and password are each replaced by eight stars, host first. In the second row the
// host's 8 stars and the lone "*" make 9 stars, and the password pass turns each of them into 8,
// giving 8 and 64.
TEST(ConnectionReport, MaskingNeverLooksIntoItsStars) {
  struct Row {
    std::string text, host, user, password, expected;
  };
  for (const Row& r : std::vector<Row>{
           // The user name inside an address of a header is masked too.
           {"host pop.example.jp\r\nTo: alice@example.jp", "pop.example.jp", "alice", "pw",
            "host ********\r\nTo: ********@example.jp"},
           // A password "*" ends: the stars put in for host and user are replaced once each.
           {"pass * and pop.example.jp", "pop.example.jp", "bob", "*",
            "pass ******** and ****************************************************************"},
           // Texts of 8 bytes or fewer are left alone.
           {"12345678", "1", "2", "3", "12345678"},
           // A secret that is part of another: host first, then the user in what is left.
           {"mail.mail.example mail", "mail.example", "mail", "x", "********.******** ********"},
       })
    EXPECT_EQ(MaskSecrets(r.text, r.host, r.user, r.password), r.expected) << r.text;
}

// ReceivedDate reads the first Received line and formats its date as "YYYY/MM/DD hh:mm:ss". The
// +0000 time 03:34:56 is expected as 12:34:56, the same instant as the +0900 rows; a header with
// no Received line, or one whose date does not parse, gives kNoMailDate.
TEST(ConnectionReport, ReceivedDatesAndReportNames) {
  struct Row {
    const char* header;
    const char* date;
  };
  for (const Row& r : std::vector<Row>{
           {"Received: from a by b; Mon, 5 Jan 2004 12:34:56 +0900\r\n", "2004/01/05 12:34:56"},
           {"received: by b;Mon, 5 Jan 2004 03:34:56 +0000\r\nReceived: x; Tue, 6 Jan 2004 00:00:00 +0900\r\n",
            "2004/01/05 12:34:56"},  // the first line, any case, no blank after ";"
           {"Received: Mon, 5 Jan 2004 12:34:56 +0900\r\n", "2004/01/05 12:34:56"},  // no ";"
           {"Date: Mon, 5 Jan 2004 12:34:56 +0900\r\n", kNoMailDate},
           {"Received: from a by b; not a date\r\n", kNoMailDate},
       })
    EXPECT_EQ(ReceivedDate(r.header), r.date) << r.header;

  tarn::test::TempDir desktop;
  // The name carries the slot plus one in two digits: slot 2 gives CHKAC_03 and slot 9 gives
  // CHKAC_10.
  EXPECT_EQ(ConnectionReportFile(desktop.Path(), 2), desktop.File("CHKAC_03.TXT"));
  tarn::test::WriteFile(desktop.File("CHKAC_03.TXT"), "x");
  // When the .TXT file exists, numbered extensions .001, .002 and so on are tried in turn.
  EXPECT_EQ(ConnectionReportFile(desktop.Path(), 2), desktop.File("CHKAC_03.001"));
  tarn::test::WriteFile(desktop.File("CHKAC_03.001"), "x");
  EXPECT_EQ(ConnectionReportFile(desktop.Path(), 2), desktop.File("CHKAC_03.002"));
  EXPECT_EQ(ConnectionReportFile(desktop.Path(), 9), desktop.File("CHKAC_10.TXT"));
}

// A bad slot or bad fields end the run after one warning box and before any connection. Slot -1
// gets its own message; an empty host, ChkCnt 21 or port -1 get the incomplete-input message.
TEST_F(ConnectionTestRun, RefusedBeforeAnyTraffic) {
  struct Row {
    int slot;
    std::string host, chkCnt, port;
    const char* box;
  };
  for (const Row& r : std::vector<Row>{
           {-1, "h", "1", "110", "登録番号が指定されていません。"},
           {0, "", "1", "110", "入力項目に不備がある為、接続テストを実施できません。"},
           {0, "h", "21", "110", "入力項目に不備がある為、接続テストを実施できません。"},
           {0, "h", "1", "-1", "入力項目に不備がある為、接続テストを実施できません。"},
       }) {
    TAccountFields f;
    f.Host = r.host;
    f.User = "u";
    f.Password = "p";
    f.ChkCnt = r.chkCnt;
    f.PortNo = r.port;
    // A fresh recording host for each row, so its Boxes hold only that row's messages.
    RecordingHost refused(paths, f);
    TConnectionTest(form, refused).Run(r.slot, f);
    ASSERT_EQ(refused.Boxes.size(), 1u) << r.box;
    EXPECT_EQ(refused.Boxes[0].Text, r.box);
    EXPECT_EQ(refused.Boxes[0].Icon, TMessageIcon::Warning);
  }
  // Cancel at the start question: nothing more.
  fields.Host = "h";
  fields.User = "u";
  fields.Password = "p";
  // Answers are handed out to the run's questions in order; cancelling the first one ends the run.
  host.Answers = {kMrCancel};
  test.Run(0, fields);
  EXPECT_EQ(host.Boxes.size(), 1u);
  // A cancelled run leaves the tray unlocked.
  EXPECT_FALSE(form.Tray.Exclusive);
}

// ---- Dovecot: a server without quirks ----

std::string RisingMail(int n, const std::string& to) {
  // Mail n is received at 10:0n, so the dates rise with the mail number; the minute keeps two
  // digits only for n from 1 to 9.
  return "Received: from mx" + std::to_string(n) + ".example.net by pop.example.jp; Mon, 5 Jan 2004 10:0" +
         std::to_string(n) + ":00 +0900\r\nFrom: sender@example.net\r\nTo: " + to + "\r\nSubject: mail " +
         std::to_string(n) + "\r\n\r\nbody " + std::to_string(n) + "\r\n";
}

class ConnectionTestDovecot : public ConnectionTestRun {
 protected:
  void SetUp() override {
    TARN_REQUIRE_DOVECOT();
    ConnectionTestRun::SetUp();
    dovecot.AddUser("alice", "s3cret");
    dovecot.AddUser("carol", "apop-pw");
    // Six mails for each user, more than the four that the fake server test finds too few.
    for (int n = 1; n <= 6; ++n) {
      dovecot.AddMail("alice", RisingMail(n, "alice@example.jp"));
      dovecot.AddMail("carol", RisingMail(n, "carol@example.jp"));
    }
    ASSERT_TRUE(dovecot.Start()) << dovecot.Error();
    fields.Host = "127.0.0.1";
    // The port the started server reports, taken after Start.
    fields.PortNo = std::to_string(dovecot.Port());
  }
  DovecotServer dovecot;
};

TEST_F(ConnectionTestDovecot, PlainServerPassesStoresDefaultsAndSavesAMaskedReport) {
  fields.User = "alice";
  fields.Password = "s3cret";
  // Set to 1 here so the check that it ends at 2 shows the run changed it.
  form.Tray.TrayIconState = 1;
  // Quirk values left by an earlier test; a clean run must remove them both from memory and from
  // the file.
  Settings().Host[0].TOP_PLUS = 1;  // findings of an earlier test, in memory and in the file
  ASSERT_TRUE(Ini().WriteInteger("HOST_1", "TOP_PLUS", 1));
  ASSERT_TRUE(Ini().WriteInteger("HOST_1", "COUNT_RV", 1));
  ASSERT_TRUE(Ini().WriteInteger("HOST_1", "NOOP_SEC", 60));
  // The two answers go, in order, to the run's questions, which here include storing the findings
  // and saving the report.
  Run({kMrYes, kMrYes});

  for (const char* line : {"○接続成功", "○認証成功", "○NOOPコマンド有効", "○UIDLコマンド有効", "○No.1 受信成功", "○No.6 受信成功",
                           "○メール番号割り当て順－正常", "-- 交信記録 --", "POPサーバー ： 127.0.0.1", "ユーザー名 ： alice",
                           "パスワード ： ********"})
    EXPECT_TRUE(Reported(line)) << line << "\n" << test.ShownReport();
  // With no error and no warning the report box uses the information icon.
  EXPECT_FALSE(test.Error() || test.Warning());
  ASSERT_NE(ReportBox(), nullptr);
  EXPECT_EQ(ReportBox()->Icon, TMessageIcon::Information);
  EXPECT_TRUE(ReportBox()->TopMost);
  // The password must not appear in the shown report.
  EXPECT_EQ(ReportBox()->Text.find("s3cret"), std::string::npos);
  EXPECT_FALSE(form.Tray.Exclusive);
  EXPECT_FALSE(host.Waiting);
  EXPECT_EQ(form.Tray.TipText, "Tarnwick 停止中");
  EXPECT_EQ(form.Tray.TrayIconState, 2);

  // Stored: the fields, and no quirk keys (the defaults apply).
  EXPECT_EQ(host.Saves, 1);
  const tarn::IniFile ini = Ini();
  EXPECT_EQ(ini.ReadString("HOST_1", "POP3HostName"), "127.0.0.1");
  // A server without quirks leaves no quirk keys, so the program's defaults apply.
  for (const char* key : {"TOP_PLUS", "COUNT_RV", "NOOP_SEC"}) EXPECT_FALSE(ini.ValueExists("HOST_1", key)) << key;
  EXPECT_EQ(Settings().Host[0].TOP_PLUS, 0);
  const std::vector<std::string>& saved = test.Report();
  // The report has three parts: the notice about personal data, then a second part, then the
  // details holding the options and the received data.
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0], "※以下の情報を掲示板に投稿する場合、メアド等の個人情報は伏せて下さい。");
  for (const char* line : {"-- 非公式オプションの設定 --", "[TOPコマンドの行数指定...] は OFF", "[メール番号と到着順の...] は OFF",
                           "[無通信によるサーバー側...] は 45 sec", "-- No.1 受信データ --", "-- No.6 受信データ --",
                           "-- UIDL 受信データ --"})
    EXPECT_NE(saved[2].find(line), std::string::npos) << line;

  // Saved on the desktop: CP932 with CR LF, host, user and password starred.
  EXPECT_EQ(host.Boxes.back().Text, "デスクトップにテスト結果（CHKAC_01.TXT）を保存しますか？");
  ASSERT_EQ(test.SavedFile(), Desktop() + "/CHKAC_01.TXT");
  const std::string file = tarn::test::ReadFile(test.SavedFile());
  // The saved file starts with the notice followed by an empty line.
  EXPECT_EQ(file.rfind(saved[0] + "\r\n\r\n", 0), 0u);
  for (const char* secret : {"127.0.0.1", "alice", "s3cret"}) EXPECT_EQ(file.find(secret), std::string::npos) << secret;
  EXPECT_NE(file.find("To: ********@example.jp"), std::string::npos);
  // No bare LF: every line break in the file is CR LF.
  EXPECT_EQ(std::regex_search(file, std::regex("[^\r]\n")), false);
  EXPECT_NE(file.find("-- 交信記録 --"), std::string::npos);
  // The PASS command in the protocol log is masked as well.
  EXPECT_NE(file.find("PASS ********"), std::string::npos);

  // The next report of the slot is offered beside it.
  RecordingHost againHost(paths, fields);
  // Fresh host and test for the same slot. The answers decline both the storing and the saving.
  againHost.Answers = {kMrOk, kMrNo, kMrNo};
  TConnectionTest again(form, againHost);
  again.Run(0, fields);
  // CHKAC_01.TXT now exists, so the next name offered is .001.
  EXPECT_EQ(againHost.Boxes.back().Text, "デスクトップにテスト結果（CHKAC_01.001）を保存しますか？");
  EXPECT_EQ(again.SavedFile(), "");
  EXPECT_EQ(again.Report()[2].find("-- 非公式オプションの設定 --"), std::string::npos);  // not stored
}

// With APOP the log line carries the user and a digest. Both must be starred, and no 32-digit hex
// string may survive in the file.
TEST_F(ConnectionTestDovecot, ApopUserReportHoldsNeitherUserNorDigest) {
  fields.User = "carol";
  fields.Password = "apop-pw";
  fields.Apop = true;
  Run({kMrNo, kMrYes});
  EXPECT_FALSE(test.Error()) << test.ShownReport();
  EXPECT_TRUE(Reported("APOPを使用 ： ON"));
  const std::string file = tarn::test::ReadFile(test.SavedFile());
  ASSERT_FALSE(file.empty());
  EXPECT_NE(file.find("APOP ******** ********"), std::string::npos) << file;
  EXPECT_FALSE(std::regex_search(file, std::regex("[0-9a-f]{32}")));
  EXPECT_EQ(file.find("carol"), std::string::npos);
  EXPECT_EQ(file.find("apop-pw"), std::string::npos);
}

TEST_F(ConnectionTestDovecot, WrongPasswordFailsWithoutQuestions) {
  fields.User = "alice";
  fields.Password = "wrong";
  // Only one answer is scripted, since a failed login is asked nothing further.
  Run({kMrNo});
  EXPECT_TRUE(Reported("×認証失敗"));
  EXPECT_TRUE(test.Error());
  EXPECT_EQ(ReportBox()->Icon, TMessageIcon::Error);
  // A failed run stores nothing.
  EXPECT_EQ(host.Saves, 0);
  EXPECT_EQ(form.Tray.TrayIconState, 2);
}

// ---- The fake server: what Dovecot does not do ----

std::string Header(const std::string& received) {
  // The given Received text goes between Return-Path and From; passing "" gives a header with no
  // Received line.
  return "Return-Path: <s@example.net>\r\n" + received + "From: s@example.net\r\nSubject: x\r\n";
}
std::string Dated(int day) {
  // Mail received on the given day of January 2004 at 10:00 +0900, so a larger day means a later
  // mail.
  return "Received: from a by b; Mon, " + std::to_string(day) + " Jan 2004 10:00:00 +0900\r\n";
}
FakeReply Top(const std::string& header, bool oneLine = false) {
  // A TOP reply: the header, an empty line, an optional body line, then the terminating ".".
  return FakeReply::Text("+OK\r\n" + header + "\r\n" + (oneLine ? "first line\r\n" : "") + ".\r\n");
}

// The fake server answers LIST with one size for every mail and UIDL with five ids. The STAT count
// is set in Start, just before the server starts.
class ConnectionTestFake : public ConnectionTestRun {
 protected:
  void SetUp() override {
    ConnectionTestRun::SetUp();
    fields.Host = "127.0.0.1";
    fields.User = "user";
    fields.Password = "pw";
    server.On("LIST", FakeReply::Text("+OK 1 1000\r\n"));
    server.On("UIDL", FakeReply::Text("+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n.\r\n"));
  }
  // The default of 5 mails matches the five UIDL entries.
  void Start(int mails = 5) {
    server.On("STAT", FakeReply::Text("+OK " + std::to_string(mails) + " 5000\r\n"));
    ASSERT_TRUE(server.Start());
    fields.PortNo = std::to_string(server.Port());
  }
  // Compares whole command lines, so "TOP 4 0" does not match "TOP 4 1".
  bool Sent(const std::string& command) const {
    for (const std::string& c : server.Commands())
      if (c == command) return true;
    return false;
  }
  FakePop3Server server;
};

// Four mails fail the count check.
TEST_F(ConnectionTestFake, FourMailsAreTooFew) {
  Start(4);
  Run({});
  EXPECT_TRUE(Reported("○認証成功"));
  EXPECT_TRUE(Reported("×メールの件数不足"));
  EXPECT_EQ(ReportBox()->Icon, TMessageIcon::Error);
  // QUIT is still sent after the failure.
  EXPECT_EQ(server.Commands().back(), "QUIT");
  // The count check ends the run before NOOP is tried.
  EXPECT_FALSE(Sent("NOOP"));
  EXPECT_EQ(host.Saves, 0);
}

// A refused NOOP gives NOOP_SEC 9999. TOP n 0 refused while TOP n 1 answers gives TOP_PLUS 1. Mail
// 1 dated day 9 and mail 5 dated day 5 give reversed numbering, COUNT_RV 1.
TEST_F(ConnectionTestFake, ThreeQuirksFoundAndStored) {
  server.On("NOOP", FakeReply::Text("-ERR no\r\n"));
  server.On("TOP 1 0", FakeReply::Text("-ERR no\r\n"));
  server.On("TOP 1 1", Top(Header(Dated(9)), true));
  server.On("TOP 5 1", Top(Header(Dated(5)), true));
  Start();
  // Storing is accepted and the desktop save declined, so the keys are written while SavedFile
  // stays empty.
  Run({kMrYes, kMrNo});
  for (const char* line : {"△NOOPコマンド無効", "△TOP処理不正（指定行数 -1 で処理）", "△メール番号割り当て順－通常と逆"})
    EXPECT_TRUE(Reported(line)) << line << "\n" << test.ShownReport();
  EXPECT_FALSE(test.Error());
  EXPECT_EQ(ReportBox()->Icon, TMessageIcon::Warning);
  EXPECT_EQ(test.HeaderVariant(), 1);
  const tarn::IniFile ini = Ini();
  EXPECT_EQ(ini.ReadString("HOST_1", "TOP_PLUS"), "1");
  EXPECT_EQ(ini.ReadString("HOST_1", "COUNT_RV"), "1");
  EXPECT_EQ(ini.ReadString("HOST_1", "NOOP_SEC"), "9999");
  EXPECT_NE(test.Report()[2].find("[無通信によるサーバー側...] は 9999 sec (切断防止無効)"), std::string::npos);
  EXPECT_EQ(test.SavedFile(), "");
}

// With NOOP working, a stored interval of 30 is kept because it is shorter than the default 45. A
// stored 60 is removed, and the report shows 45.
TEST_F(ConnectionTestFake, WorkingNoopKeepsAShorterIntervalOnly) {
  server.On("TOP 1 0", Top(Header(Dated(5))));
  server.On("TOP 5 0", Top(Header(Dated(9))));
  Start();
  struct Row {
    int stored;
    const char* kept;  // nullptr: the key is removed
    const char* line;
  };
  for (const Row& r : std::vector<Row>{{30, "30", "[無通信によるサーバー側...] は 30 sec"},
                                       {60, nullptr, "[無通信によるサーバー側...] は 45 sec"}}) {
    ASSERT_TRUE(Ini().WriteInteger("HOST_1", "NOOP_SEC", r.stored));
    RecordingHost rowHost(paths, fields);
    // Each row runs its own test so it reads the NOOP_SEC written just before it.
    rowHost.Answers = {kMrOk, kMrYes, kMrNo};
    TConnectionTest row(form, rowHost);
    row.Run(0, fields);
    EXPECT_FALSE(row.Error() || row.Warning()) << row.ShownReport();
    EXPECT_EQ(Ini().ReadString("HOST_1", "NOOP_SEC", "<none>"), r.kept ? r.kept : "<none>");
    EXPECT_NE(row.Report()[2].find(r.line), std::string::npos) << r.stored;
  }
}

// The search for a datable mail runs forward from mail 1 and stops at mail 4, never sending TOP 5
// 0. Then QUIT follows, and the run ends in an error with nothing stored.
TEST_F(ConnectionTestFake, NoReceivedLinesMeanNoDatableMails) {
  for (int n = 1; n <= 5; ++n) server.On("TOP " + std::to_string(n) + " 0", Top(Header("")));
  Start();
  Run({});
  EXPECT_TRUE(Reported("×有効データ不足")) << test.ShownReport();
  EXPECT_TRUE(Sent("TOP 4 0"));
  EXPECT_FALSE(Sent("TOP 5 0"));  // the forward search ends before the last mail
  EXPECT_EQ(server.Commands().back(), "QUIT");
  EXPECT_EQ(ReportBox()->Icon, TMessageIcon::Error);
  EXPECT_EQ(host.Saves, 0);
}

TEST_F(ConnectionTestFake, AHeaderIsReadWholeWhateverListSays) {
  std::string big = Header(Dated(5));
  for (int i = 0; i < 150; ++i) big += "X-Filler-" + std::to_string(i) + ": " + std::string(60, 'f') + "\r\n";
  big += "X-Last: end of the big header\r\n";
  // Makes sure the header exceeds 10000 bytes.
  ASSERT_GT(big.size(), 10000u);
  // LIST claims mail 1 has size 0. The full header is still read up to the terminator, as the
  // X-Last line in the report shows.
  server.On("LIST 1", FakeReply::Text("+OK 1 0\r\n"));
  server.On("TOP 1 0", Top(big));
  server.On("TOP 5 0", Top(Header(Dated(9))));
  Start();
  Run({kMrNo, kMrNo});
  EXPECT_TRUE(Reported("○メール番号割り当て順－正常")) << test.ShownReport();
  EXPECT_NE(test.Report()[2].find("X-Last: end of the big header"), std::string::npos);
}

// Mails 1 and 5 both dated day 5 leave the numbering order undecided, which counts as an error.
TEST_F(ConnectionTestFake, EqualDatesAreAnError) {
  server.On("TOP 1 0", Top(Header(Dated(5))));
  server.On("TOP 5 0", Top(Header(Dated(5))));
  Start();
  Run({kMrNo});
  EXPECT_TRUE(Reported("×処理日付が不明"));
  EXPECT_EQ(ReportBox()->Icon, TMessageIcon::Error);
  EXPECT_EQ(host.Saves, 0);
  EXPECT_EQ(server.Commands().back(), "QUIT");
}

}  // namespace
