// Check mode 01 against a real POP3 server (Dovecot): whole calls with their files, a second check
// that fetches nothing, a session limit, and the recovery from a crash record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check_testkit.h"
#include "check/mode1.h"
#include "platform/fileio.h"
#include "tests/support/dovecot.h"
#include "tests/support/tempdir.h"
#include "tests/support/testmail.h"

namespace {

using tarn::test::DatedMail;
using tarn::test::DovecotServer;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  tarn::LoadLines(path, lines);
  return lines;
}

class Mode1Dovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    TARN_REQUIRE_DOVECOT();
    checktest::SetScenarioAccount(form_, program_.Path());
    checktest::AddScenarioUsers(dovecot_);
    Settings().Host[0].UIDL_FLAG = 1;  // chooses check mode 01 as COUNT_RND 1 does
  }
  void TearDown() override {
    ResetSettings();
    ResetPop3Engine();
  }

  std::vector<int> Run() {
    Settings().Host[0].PORT_NO = dovecot_.Port();
    return checktest::RunAccountFresh(form_, 0, CheckAccountMailMode1);
  }
  std::string File(const std::string& relative) const { return tarn::test::ReadFile(form_.Paths.At(relative)); }
  bool Exists(const std::string& relative) const { return tarn::FileExists(form_.Paths.At(relative)); }

  tarn::test::TempDir program_;
  tarn::test::TempDir partner_;
  Ttrnmain form_{TAppPaths{}};
  DovecotServer dovecot_;
};

TEST_F(Mode1Dovecot, NormalRunDeletesTheSpamAndWritesTheFilesThenASecondRunFetchesNothing) {
  const std::string u1 = dovecot_.AddMail("alice", DatedMail("friend@example.jp", "first", 1));
  const std::string u2 = dovecot_.AddMail("alice", DatedMail("spam@example.com", "offer", 2));
  const std::string u3 = dovecot_.AddMail("alice", DatedMail("other@example.jp", "third", 3));
  Settings().Host[0].MBOX_PATH = partner_.Path();
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();

  EXPECT_EQ(Run(), std::vector<int>{2});
  const std::string trace = checktest::Trace();
  EXPECT_TRUE(Contains(trace, "(0: check mode 01)\r\n"));
  EXPECT_TRUE(Contains(trace, "(0: success code 05)\r\n"));
  EXPECT_EQ(dovecot_.MailCount("alice"), 2u);

  // Seen-mail list in scan order (newest first), the spam's record gone.
  const auto seen = Lines(form_.Paths.HostLog(0));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1], u3);
  EXPECT_EQ(seen[3], u1);
  EXPECT_EQ(seen[0].substr(12, 19), "2004/01/05 10:00:03");
  const auto log01 = Lines(form_.Paths.Log01()), log02 = Lines(form_.Paths.Log02()), log99 = Lines(form_.Paths.Log99());
  ASSERT_EQ(log01.size(), 8u);
  EXPECT_EQ(log01[7].substr(40), u2);
  ASSERT_EQ(log02.size(), 16u);
  EXPECT_EQ(log02[5], "Subject: third");
  EXPECT_EQ(log02[7].substr(40), u3);
  EXPECT_EQ(log99.size(), 10u);
  EXPECT_TRUE(Contains(File("LOG\\200401\\05100002.TXT"), "削除理由"));
  EXPECT_TRUE(Contains(File("LOG\\888888\\20040105100001.TXT"), "新着理由 ： 削除条件に該当しない"));
  // The partner export: the raw mails and their index lines.
  EXPECT_TRUE(Contains(tarn::test::ReadFile(partner_.File("20040105100003.000")), "Subject: third"));
  const auto index = Lines(partner_.File("_LIST_.000"));
  ASSERT_EQ(index.size(), 2u);
  EXPECT_TRUE(Contains(index[0], ",20040105100003.000," + u3));
  EXPECT_FALSE(tarn::DirectoryExists(partner_.File("_LOCK_")));
  EXPECT_FALSE(Exists("HOST\\ERRC01.TXT"));

  // Nothing new: no mail is fetched, and the list stays.
  const std::string before = File("HOST\\HOST01.LOG");
  Pop3SetOption(Pop3OptionTrace, 1);  // empties the trace
  EXPECT_EQ(Run(), std::vector<int>{0});
  const std::string second = checktest::Trace();
  EXPECT_FALSE(Contains(second, "TOP "));
  EXPECT_FALSE(Contains(second, "RETR"));
  EXPECT_TRUE(Contains(second, "(0: success code 05)\r\n"));
  EXPECT_EQ(File("HOST\\HOST01.LOG"), before);
  EXPECT_EQ(Lines(form_.Paths.Log02()).size(), 16u);
}

// SESS_CNT 10: 25 new mails take three calls of 10, 10 and 5.
TEST_F(Mode1Dovecot, SessionLimitSplitsTheNewMailsOverCalls) {
  for (int i = 1; i <= 25; ++i) dovecot_.AddMail("alice", DatedMail("friend@example.jp", "m" + std::to_string(i), i));
  Settings().Mail.SESS_CNT = 10;
  Settings().Debug.LOG_NEW = 0;
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  EXPECT_EQ(Run(), (std::vector<int>{10, 10, 5}));
  EXPECT_EQ(Lines(form_.Paths.HostLog(0)).size(), 50u);
  EXPECT_EQ(Lines(form_.Paths.Log02()).size(), 25u * 8);
  EXPECT_EQ(Run(), std::vector<int>{0});
}

// A crash record that names mail 2: stopped in a TOP (fetched whole by RETR, the call ends after it and
// the next call takes the rest), or stopped in a RETR (an error report takes its place and it stays on
// the server, even as spam).
TEST_F(Mode1Dovecot, CrashRecordOfTheMailInHand) {
  dovecot_.AddMail("alice", DatedMail("friend@example.jp", "first", 1));
  const std::string u2 = dovecot_.AddMail("alice", DatedMail("spam@example.com", "offer", 2));
  dovecot_.AddMail("alice", DatedMail("other@example.jp", "third", 3));
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  auto record = [&](const char* header) {
    return ">>>> 2024/01/05 09:30:00\r\nHostName : 127.0.0.1\r\nSIZE     : 150\r\nUIDL     : " + u2 +
           "\r\nDate     : 2004/01/05 10:00:02\r\nFrom     : spam@example.com\r\nSubject  : offer\r\n" + header +
           "\r\nbody-1   :\r\nbody-2   :\r\n";
  };

  tarn::test::WriteFile(form_.Paths.At("HOST\\ERRC01.TXT"), record("header   : NG (TOP)"));
  EXPECT_EQ(Run(), (std::vector<int>{1, 1}));
  const std::string trace = checktest::Trace();
  EXPECT_TRUE(Contains(trace, "RETR 2"));
  EXPECT_FALSE(Contains(trace, "TOP 2 "));
  EXPECT_EQ(dovecot_.MailCount("alice"), 2u);  // judged by its whole text: spam
  EXPECT_EQ(Lines(form_.Paths.HostLog(0)).size(), 4u);
  EXPECT_FALSE(Exists("HOST\\ERRC01.TXT"));

  // The same mail again (a new UIDL list): stopped in a RETR.
  const std::string u4 = dovecot_.AddMail("alice", DatedMail("spam@example.com", "again", 4));
  const std::string u4Record = record("header   : NG (RETR)");
  tarn::test::WriteFile(form_.Paths.At("HOST\\ERRC01.TXT"),
                        u4Record.substr(0, u4Record.find(u2)) + u4 + u4Record.substr(u4Record.find(u2) + u2.size()));
  Pop3SetOption(Pop3OptionTrace, 1);
  EXPECT_EQ(Run(), (std::vector<int>{1, 0}));
  const std::string second = checktest::Trace();
  EXPECT_FALSE(Contains(second, "TOP 3 "));
  EXPECT_FALSE(Contains(second, "RETR 3"));
  EXPECT_EQ(dovecot_.MailCount("alice"), 3u);
  // Kept and notified as "n", the report in its place.
  const auto log02 = Lines(form_.Paths.Log02());
  ASSERT_GE(log02.size(), 8u);
  EXPECT_EQ(log02[5].rfind("Subject: [TRN-Error-Report] SIZE: ", 0), 0u) << log02[5];
  EXPECT_TRUE(Contains(log02[5], " / UIDL: " + u4));
  EXPECT_TRUE(Contains(log02[7], "KB$$"));
  const auto kept = tarn::ListFiles(form_.Paths.At("LOG\\888888"));
  bool reportLogged = false;
  for (const auto& name : kept) {
    const std::string text = tarn::test::ReadFile(form_.Paths.At("LOG\\888888\\" + name));
    if (Contains(text, "UIDL     : " + u4) && Contains(text, "header   : NG (RETR)")) reportLogged = true;
  }
  EXPECT_TRUE(reportLogged);
}

}  // namespace
