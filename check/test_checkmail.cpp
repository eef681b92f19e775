// The pieces both check routines share: the error report of a crash record, the identifier cut
// rule and the mail buffer size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/checkstate.h"
#include "check/checkmail.h"
#include "check/errorreport.h"
#include "check/mailtrace.h"

namespace {

TEST(ErrorReport, ProblemMailActionFollowsTheRecordsMarks) {
  struct Row {
    const char* uidl;
    uint8_t top, retr;
    TProblemMailAction want;
  } rows[] = {
      {"u1", 1, 1, TProblemMailAction::ReportTopRetr}, {"u1", 0, 1, TProblemMailAction::ReportRetr},
      {"u1", 1, 0, TProblemMailAction::FetchWhole},    {"u1", 0, 0, TProblemMailAction::FetchWhole},
      {"U1", 1, 1, TProblemMailAction::None},          {"", 1, 1, TProblemMailAction::None},
  };
  for (const Row& r : rows) {
    ResetCheckRunState();
    CheckRunState().ProblemUidl = "u1";
    CheckRunState().ProblemCrashedInTop = r.top;
    CheckRunState().ProblemCrashedInRetr = r.retr;
    EXPECT_EQ(ProblemMailAction(r.uidl), r.want) << r.uidl << int(r.top) << int(r.retr);
  }
  ResetCheckRunState();
  EXPECT_EQ(ProblemMailAction(""), TProblemMailAction::None);  // no record names no mail
}

TEST(ErrorReport, BuildsTheFixedHeaderAndTheRecordAsBody) {
  const std::vector<std::string> trace = {">>>> 2024/01/05 09:00:00", "HostName : pop.example.jp", "SIZE     : 1234",
                                          "UIDL     : abc"};
  // 2024-01-05 00:00:00 UTC is 09:00 in Japan, a Friday.
  const TErrorReportMail m = BuildErrorReportMail(1234, "abc", trace, 1704412800);
  EXPECT_EQ(m.Subject, "[TRN-Error-Report] SIZE: 1234 / UIDL: abc");
  EXPECT_EQ(m.From, "Unknown");
  EXPECT_EQ(m.DateText.size(), 19u);
  EXPECT_EQ(m.HeaderText,
            "Return-Path: <>\r\nDate: Fri, 5 Jan 2024 09:00:00 +0900\r\nFrom: Unknown\r\nTo: Unknown\r\n"
            "Subject: [TRN-Error-Report] SIZE: 1234 / UIDL: abc\r\nMessage-Id: <abc@uidl>\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\nX-UIDL: abc\r\n"
            "X-TRN-POP3Engine: (error)\r\n");
  EXPECT_EQ(m.BodyText, ">>>> 2024/01/05 09:00:00\r\nHostName : pop.example.jp\r\nSIZE     : 1234\r\nUIDL     : abc\r\n");
  // A subject that would not fit its 1024-byte text is cut.
  EXPECT_EQ(BuildErrorReportMail(1, std::string(1023, 'x'), {}, 0).Subject.size(), 1023u);
}

TEST(ErrorReport, RetrVariantShowsThePreviousRecordsLines) {
  ResetCheckRunState();
  TCheckRunState& st = CheckRunState();
  st.MailTraceLines = MailTraceResetLines("", "pop.example.jp");
  st.ProblemDate = "Date     : 2024/01/05 08:59:00";
  st.ProblemFrom = "From     : someone";
  st.ProblemSubject = "";  // not in the record: the label stays
  PutProblemLinesIntoTrace();
  EXPECT_EQ(st.MailTraceLines[kTraceDate], "Date     : 2024/01/05 08:59:00");
  EXPECT_EQ(st.MailTraceLines[kTraceFrom], "From     : someone");
  EXPECT_EQ(st.MailTraceLines[kTraceSubject], "Subject  :");
  ResetCheckRunState();
}

TEST(CheckMail, IdentifiersAreCutByOneRuleAndKeptOnOneLine) {
  EXPECT_EQ(CutMailUidl(std::string(1023, 'a')), std::string(1023, 'a'));
  EXPECT_EQ(CutMailUidl(std::string(1024, 'a')), std::string(1023, 'a'));
  EXPECT_EQ(CutPseudoUidl(std::string(20000, 'b')).size(), kPseudoUidlMax);
  EXPECT_EQ(CutMailUidl(std::string("a\rb\nc\0d", 7)), "a b c d");
  EXPECT_EQ(CutMailUidl(CutMailUidl(std::string(3000, 'z'))), CutMailUidl(std::string(3000, 'z')));
}

TEST(CheckMail, BufferSizeFollowsTheListedSize) {
  EXPECT_EQ(MailBufferSize(0), 65536);
  EXPECT_EQ(MailBufferSize(30717), 65536);  // 2 x 30717 + 4100 = 65534
  EXPECT_EQ(MailBufferSize(30719), 65538);
  EXPECT_EQ(MailBufferSize(1000000), 2004100);
  EXPECT_EQ(MailBufferSize(1100000000), 65536);  // past the 32-bit range the rule gives the minimum
}

}  // namespace

namespace {

// The sweep before each mail: the first mail's always, then only after a removal that left a file
// behind (the engine saved nothing in between here).
TEST(CheckMail, TempFileSweepRemovesForTheFirstMailAndAfterAFailedRemoval) {
  TTempFileSweep sweep;
  std::vector<bool> removals = {false, true, true};  // what each removal reports, in turn
  int runs = 0;
  auto remove = [&] { return removals[static_cast<size_t>(runs++)]; };
  sweep.Sweep(remove);  // first mail
  sweep.Sweep(remove);  // a file was left: again
  EXPECT_EQ(runs, 2);
  sweep.Sweep(remove);  // everything gone and nothing saved since
  EXPECT_EQ(runs, 2);
  TTempFileSweep nextCall;
  nextCall.Sweep(remove);
  EXPECT_EQ(runs, 3);
}

}  // namespace
