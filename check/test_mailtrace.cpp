#include "check/mailtrace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "app/checkstate.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

class MailTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ResetCheckRunState();
    ResetSettings();
    paths.SetProgramDir(dir.Path());
    tarn::ForceDirectories(paths.At("HOST"));
    // 2024-01-05 09:30:07 UTC
    tarn::ClockHooks hooks;
    hooks.wallClock = [] { return int64_t{1704447007}; };
    tarn::SetClockHooks(hooks);
    Settings().Host[1].POP3HostName = "pop.x.jp";
    Settings().Host[1].POP3Display = "Work";
    CheckRunState().CrashRecordPath = MailTracePath(paths, 1);
  }
  void TearDown() override {
    tarn::ResetClockHooks();
    tarn::SetFileFaultHook(nullptr);
  }
  // A record as a check routine leaves it: header fetched with `header`, body-1 with `body1`.
  void WriteRecord(const char* header, const char* body1, const std::string& uidl = "UID-42") {
    StartMailTrace(1);
    SetMailTraceValue(kTraceSize, "5120");
    TouchMailTrace();
    if (!uidl.empty()) SetMailTraceValue(kTraceUidl, uidl);
    SetMailTraceValue(kTraceDate, "2024/01/05 18:29:00");
    SetMailTraceValue(kTraceFrom, "Sato <s@x.jp>");
    SetMailTraceValue(kTraceSubject, "件名");
    SetMailTraceMark(kTraceHeader, header);
    if (body1) SetMailTraceMark(kTraceBody1, body1);
    TouchMailTrace();
  }

  TempDir dir;
  TAppPaths paths;
};

}  // namespace

TEST_F(MailTraceTest, RecordIsWrittenAsTenLinesAfterEveryTouch) {
  StartMailTrace(1);
  EXPECT_FALSE(tarn::FileExists(CheckRunState().CrashRecordPath));  // the reset alone writes nothing
  EXPECT_EQ(CheckRunState().MailTraceLines, MailTraceResetLines("Work", "pop.x.jp"));
  WriteRecord(kTraceOk, kTraceNgTop);
  EXPECT_EQ(ReadFile(paths.At("HOST\\ERRC02.TXT")),
            ">>>> 2024/01/05 09:30:07\r\n"
            "HostName : Work <pop.x.jp>\r\n"
            "SIZE     : 5120\r\n"
            "UIDL     : UID-42\r\n"
            "Date     : 2024/01/05 18:29:00\r\n"
            "From     : Sato <s@x.jp>\r\n"
            "Subject  : 件名\r\n"
            "header   : OK\r\n"
            "body-1   : NG (TOP)\r\n"
            "body-2   :\r\n");
  EXPECT_EQ(MailTraceResetLines("", "pop.x.jp")[1], "HostName : pop.x.jp");
  // The next mail resets the record: no file between mails.
  StartMailTrace(1);
  EXPECT_FALSE(tarn::FileExists(CheckRunState().CrashRecordPath));
  // A save that fails leaves no record at all rather than one naming the wrong step.
  WriteRecord(kTraceNgTop, nullptr);
  ASSERT_TRUE(tarn::FileExists(CheckRunState().CrashRecordPath));
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  SetMailTraceMark(kTraceHeader, kTraceOk);
  TouchMailTrace();
  EXPECT_FALSE(tarn::FileExists(CheckRunState().CrashRecordPath));
}

// The reset of a loop's next mail deletes what was saved since the last reset, also after a
// deletion that failed; the start of a loop deletes whatever lies there.
TEST_F(MailTraceTest, NextMailResetLeavesNoRecordBetweenMails) {
  const std::string& path = CheckRunState().CrashRecordPath;
  WriteRecord(kTraceOk, nullptr);
  NextMailTrace(1);
  EXPECT_FALSE(tarn::FileExists(path));
  EXPECT_EQ(CheckRunState().MailTraceLines, MailTraceResetLines("Work", "pop.x.jp"));

  WriteRecord(kTraceOk, nullptr);
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "remove"; });
  NextMailTrace(1);
  tarn::SetFileFaultHook(nullptr);
  ASSERT_TRUE(tarn::FileExists(path));
  NextMailTrace(1);
  EXPECT_FALSE(tarn::FileExists(path));

  WriteFile(path, "left by an earlier run\r\n");
  StartMailTrace(1);
  EXPECT_FALSE(tarn::FileExists(path));
}

TEST_F(MailTraceTest, ReadingBackNamesTheMailAndTheStepThatFailed) {
  struct Case {
    const char* header;
    const char* body1;
    bool top, retr;
  } cases[] = {
      {kTraceOk, kTraceNgTop, true, false},      // the next call fetches the mail whole by RETR
      {kTraceNgRetr, nullptr, false, true},      // the next call writes the error report instead
      {kTraceNgTopRetr, nullptr, true, true},
      {kTraceOkRetr, kTraceOk, false, false},
  };
  for (const auto& c : cases) {
    WriteRecord(c.header, c.body1);
    const std::string path = CheckRunState().CrashRecordPath;
    TMailTraceReading r = ReadMailTrace(path, TMailTraceReadMode::AccountStart);
    EXPECT_TRUE(r.NamesMail);
    ASSERT_TRUE(r.FieldsSet);
    EXPECT_EQ(r.ProblemSize, 5120);
    EXPECT_EQ(r.ProblemUidl, "UID-42");
    EXPECT_EQ(r.ProblemDate, "Date     : 2024/01/05 18:29:00");
    EXPECT_EQ(r.ProblemSubject, "Subject  : 件名");
    EXPECT_EQ(r.CrashedInTop, c.top) << c.header;
    EXPECT_EQ(r.CrashedInRetr, c.retr) << c.header;
    EXPECT_EQ(r.Signature, std::string("UIDL     : UID-42header   :") + c.header + "body-1   :" + (c.body1 ? c.body1 : "") +
                               "body-2   :");
    EXPECT_NE(r.FileTime, 0);
    EXPECT_TRUE(tarn::FileExists(path));
    ApplyMailTraceReading(r);
    EXPECT_EQ(CheckRunState().ProblemCrashedInRetr, c.retr ? 1 : 0);
  }
  EXPECT_EQ(CheckRunState().ProblemUidl, "UID-42");
}

TEST_F(MailTraceTest, IncompleteRecordsAreDeletedAtTheAccountsStartOnly) {
  const std::string path = CheckRunState().CrashRecordPath;
  // No UIDL yet (or an account without UIDL): the record names no mail.
  WriteRecord(kTraceNgTop, nullptr, "");
  TMailTraceReading r = ReadMailTrace(path, TMailTraceReadMode::Rerun);
  EXPECT_FALSE(r.NamesMail);
  EXPECT_TRUE(r.Signature.empty());
  EXPECT_TRUE(tarn::FileExists(path));
  r = ReadMailTrace(path, TMailTraceReadMode::AccountStart);
  EXPECT_FALSE(r.FieldsSet);
  EXPECT_FALSE(tarn::FileExists(path));

  // Cut short to nine lines: no body-2 line. After a call it still names the mail.
  WriteRecord(kTraceNgTop, nullptr);
  std::vector<std::string> lines = CheckRunState().MailTraceLines;
  lines.pop_back();
  ASSERT_TRUE(tarn::SaveLines(path, lines));
  r = ReadMailTrace(path, TMailTraceReadMode::Rerun);
  EXPECT_TRUE(r.FieldsSet);
  EXPECT_EQ(r.Signature, "UIDL     : UID-42header   : NG (TOP)body-1   :");
  r = ReadMailTrace(path, TMailTraceReadMode::AccountStart);
  EXPECT_FALSE(r.FieldsSet);
  EXPECT_FALSE(tarn::FileExists(path));

  // A UIDL over 1023 bytes is cut; an unreadable record is left alone and names nothing.
  WriteRecord(kTraceNgRetr, nullptr, std::string(1500, 'u'));
  r = ReadMailTrace(path, TMailTraceReadMode::AccountStart);
  EXPECT_EQ(r.ProblemUidl, std::string(1023, 'u'));
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "read"; });
  r = ReadMailTrace(path, TMailTraceReadMode::AccountStart);
  EXPECT_TRUE(r.ReadFailed);
  EXPECT_FALSE(r.FieldsSet);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_TRUE(tarn::FileExists(path));
  EXPECT_FALSE(ReadMailTrace(MailTracePath(paths, 9), TMailTraceReadMode::AccountStart).Exists);
}

TEST_F(MailTraceTest, AbnormalMailInformationJoinsTheRecordsInAccountOrder) {
  WriteFile(MailTracePath(paths, 4), "five\r\n");
  WriteRecord(kTraceNgRetr, nullptr);  // account 2
  WriteFile(MailTracePath(paths, 7), "eight\r\n");
  WriteFile(JoinedMailTracePath(paths), "stale\r\n");
  EXPECT_TRUE(AnyMailTraceExists(paths));

  Ttrnmain form(paths);
  THeadlessFileOpener opener;
  THeadlessCheckHost host;
  host.AdminPasswordAccepted = false;
  ShowAbnormalMailInfo(form, opener, host);
  EXPECT_TRUE(opener.Calls.empty());
  EXPECT_EQ(ReadFile(JoinedMailTracePath(paths)), "stale\r\n");

  host.AdminPasswordAccepted = true;
  form.Tray.LastCheckHadErrors = true;
  opener.AssociationResult = false;
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "read" && p == MailTracePath(paths, 7); });
  ShowAbnormalMailInfo(form, opener, host);
  tarn::SetFileFaultHook(nullptr);
  std::vector<std::string> joined;
  ASSERT_EQ(tarn::LoadLines(JoinedMailTracePath(paths), joined), tarn::ReadStatus::Ok);
  ASSERT_EQ(joined.size(), 11u);  // account 2's ten lines, account 5; account 8 could not be read
  EXPECT_EQ(joined[1], "HostName : Work <pop.x.jp>");
  EXPECT_EQ(joined[10], "five");
  EXPECT_TRUE(CheckRunState().MailTraceLines.empty());
  const std::string out = JoinedMailTracePath(paths);
  EXPECT_EQ(opener.Calls, (std::vector<std::string>{"assoc " + out, "editor " + out}));
  // The paused look while it was handed over, then the error look again, Busy cleared.
  const auto& trays = form.HeadlessView()->TrayCalls;
  ASSERT_EQ(trays.size(), 2u);
  EXPECT_EQ(trays[0].Icon, 4);
  EXPECT_EQ(trays[0].CallbackMessage, kTrayCallbackBusy);
  EXPECT_EQ(trays[1].Icon, 3);
  EXPECT_EQ(trays[1].CallbackMessage, kTrayCallbackIdle);
  EXPECT_FALSE(form.Tray.Busy);

  // No record at all: the joined file is written empty and opened.
  for (int i = 0; i < 10; ++i) tarn::RemoveFile(MailTracePath(paths, i));
  EXPECT_FALSE(AnyMailTraceExists(paths));
  EXPECT_TRUE(JoinMailTraces(paths));
  EXPECT_EQ(ReadFile(out), "");
}
