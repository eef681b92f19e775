/*
 * Tests the general, notification and trimmed mail logs built from status-grid rows: SizeText's KB
 * text, the fixed-width key line and its parsing, the eight-line record and its round trip,
 * writing new-mail records to LOG02 and LOG99 and publishing LOG99 to LOG03, the deferred top
 * inserter, and trimming logs to a KB limit. Rows come from Row, which fills every grid value and
 * lets only the mark, subject, size, UIDL, pseudo UIDL and multipart flag vary. File failures are
 * simulated with SetFileFaultHook, which the tests reset to nullptr before reading the files back.
 */
#include "check/generallog.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "check/logtext.h"
#include "check/logtrim.h"
#include "check/notifylog.h"
#include "platform/fileio.h"
#include "tests/support/tempdir.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

// Builds one grid row through FillStatusGridValues; the trailing blanks in ReturnPath and
// FromForLog let the record test show they are trimmed, and the default pseudo UIDL is what names
// the mail when uidl is empty.
TStatusGridRow Row(TMailMark mark, const std::string& subject, long long size, const std::string& uidl,
                   const std::string& pseudo = "0000000A-0000000B: <m@x>", bool multipart = false) {
  TStatusGridRow row;
  row[kColMark] = MailMarkText(mark);
  TStatusGridValues v;
  v.MessageNumber = 3;
  v.ReturnPath = "<r@x.jp>  ";
  v.DateText = "2024/01/05 09:30:00";
  v.FromForLog = "Sato <s@x.jp> ";
  v.ReplyTo = "";
  v.ToForLog = "me@y.jp";
  v.SubjectForLog = subject;
  v.AccountLabel = tarn::AccountLabel("Home", "pop.y.jp");
  v.Multipart = multipart;
  v.SizeText = tarn::SizeText(size);
  v.Uidl = uidl;
  v.PseudoUidl = pseudo;
  v.BufferSize = 4096;
  FillStatusGridValues(row, v);
  return row;
}

// Gives paths rooted in the temporary folder and creates its LOG folder, so log files can be
// written there directly.
TAppPaths Paths(const TempDir& dir) {
  TAppPaths p;
  p.SetProgramDir(dir.Path());
  tarn::ForceDirectories(p.At("LOG"));
  return p;
}

}  // namespace

// SizeText divides by 1024 rounding down, with a floor of 1KB, then groups thousands: 5000 / 1024
// = 4.88 gives 4KB, and 1234567 / 1024 = 1205.6 gives 1,205KB.
TEST(GeneralLog, SizeTextGroupsThousands) {
  struct Case {
    long long bytes;
    const char* text;
  } cases[] = {{0, "1KB"},           {1023, "1KB"},           {1024, "1KB"},          {2047, "1KB"},
               {5000, "4KB"},        {1024 * 999, "999KB"},   {1024 * 1000, "1,000KB"}, {1234567, "1,205KB"},
               {1234567890, "1,205,632KB"}};
  for (const auto& c : cases) EXPECT_EQ(tarn::SizeText(c.bytes), c.text) << c.bytes;
}

TEST(GeneralLog, KeyLinesOfBothLogsAndWhatReadersTakeFromThem) {
  // Every key line puts the identifier at column 40: the multipart flag (blank or '*'), the size
  // text, any mark pairs and the dashes fill exactly 40 characters, e.g. ' 1,205KB' (8) + '$$%%'
  // (4) + 28 dashes.
  const std::string d36(36, '-'), d28(28, '-'), d30(30, '-');
  struct Case {
    bool multipart;
    long long size;
    TMailMark mark;
    bool newMailLog;
    std::string id, expected;
    bool allow, fresh, silent;
  } cases[] = {
      {false, 500, TMailMark::Delete, false, "U", " 1KB" + d36 + "U", false, false, false},
      {true, 5000, TMailMark::Delete, false, "U", "*4KB" + d36 + "U", false, false, false},
      {false, 1234567, TMailMark::SilentKept, true, "U", " 1,205KB$$%%" + d28 + "U", true, false, true},
      {false, 1234567, TMailMark::New, true, "U", " 1,205KB##" + d30 + "U", false, true, false},
      {false, 1234567, TMailMark::Silent, true, "U", " 1,205KB##%%" + d28 + "U", false, true, true},
      {false, 1234567, TMailMark::NewKept, true, "U", " 1,205KB$$" + d30 + "U", true, false, false},
      // Without UIDL the identifier is the PseudoUidl, which holds ": " itself.
      {false, 10, TMailMark::New, true, "1A2B3C4D-5E6F7A8B: <i@x>", " 1KB##" + std::string(34, '-') + "1A2B3C4D-5E6F7A8B: <i@x>",
       false, true, false},
  };
  // '$$' marks an allowed (kept) mail, '##' a new one and '%%' a silent one; the Delete rows,
  // written outside the new-mail log, get no pair, and no generated line carries a colour.
  for (const auto& c : cases) {
    std::string line = MakeGeneralLogKeyLine(c.multipart, tarn::SizeText(c.size), c.mark, c.newMailLog, c.id);
    EXPECT_EQ(line, c.expected);
    TGeneralLogKey k;
    ASSERT_TRUE(ParseGeneralLogKeyLine(line, k));
    EXPECT_EQ(k.Multipart, c.multipart);
    EXPECT_EQ(k.SizeText, tarn::SizeText(c.size));
    EXPECT_EQ(k.AllowMark, c.allow);
    EXPECT_EQ(k.NewMark, c.fresh);
    EXPECT_EQ(k.Silent, c.silent);
    EXPECT_EQ(k.Colour, "");
    EXPECT_EQ(k.Identifier, c.id);
  }
  // A colour put in by the management screen.
  TGeneralLogKey k;
  // A colour sits in the dashes just before the identifier, followed by two dashes: 6 + 24 + 8 + 2
  // = 40 again.
  ASSERT_TRUE(ParseGeneralLogKeyLine(" 1KB##" + std::string(24, '-') + "00FF8000--U9", k));
  EXPECT_EQ(k.Colour, "00FF8000");
  EXPECT_EQ(k.Identifier, "U9");
  EXPECT_FALSE(ParseGeneralLogKeyLine("Subject: 1KB", k));
}

TEST(GeneralLog, RecordFromGridRowRoundTrips) {
  TGeneralLogRecord r = GeneralLogRecordFromRow(Row(TMailMark::Delete, "spam\r\nX-Injected: 1", 500, "U7"), false);
  std::vector<std::string> lines = r.Lines();
  // A record is eight lines: seven header-like lines and then the key line.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Return-Path: <r@x.jp>");
  EXPECT_EQ(lines[1], "Date: 2024/01/05 09:30:00");
  EXPECT_EQ(lines[2], "From: Sato <s@x.jp>");
  EXPECT_EQ(lines[3], "Reply-To: ");
  // The CR LF in the subject became two blanks, so the subject cannot start a header line of its
  // own in the log.
  EXPECT_EQ(lines[5], "Subject: spam  X-Injected: 1");
  EXPECT_EQ(lines[6], "HostName: Home <pop.y.jp>");
  EXPECT_EQ(lines[7], " 1KB" + std::string(36, '-') + "U7");
  auto back = ParseGeneralLog(lines);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Lines(), lines);
  // No UIDL: the PseudoUidl column names the mail.
  EXPECT_EQ(GeneralLogRecordFromRow(Row(TMailMark::New, "s", 1, ""), true).KeyLine.substr(40), "0000000A-0000000B: <m@x>");
}

TEST(GeneralLog, NewMailAndNotificationRecordsGoOnTopInHandlingOrder) {
  TempDir dir;
  TAppPaths p = Paths(dir);
  // Eight old lines; with three new eight-line records the file ends at 32 lines.
  WriteFile(p.Log02(), "old1\r\nold2\r\nold3\r\nold4\r\nold5\r\nold6\r\nold7\r\nold8\r\n");
  std::vector<TStatusGridRow> rows = {Row(TMailMark::New, "newest", 100, "U1"), Row(TMailMark::Delete, "spam", 100, "U2"),
                                      Row(TMailMark::SilentKept, "middle", 100, "U3"),
                                      Row(TMailMark::NewKept, "oldest", 100, "U4")};
  // The Delete row is not logged: the other three rows go on top of LOG02 in row order.
  ASSERT_EQ(WriteNewMailRecords(p, rows), TNewMailLogResult::Written);
  std::vector<std::string> log02, log99;
  ASSERT_EQ(tarn::LoadLines(p.Log02(), log02), tarn::ReadStatus::Ok);
  ASSERT_EQ(log02.size(), 32u);
  EXPECT_EQ(log02[5], "Subject: newest");
  EXPECT_EQ(log02[13], "Subject: middle");
  EXPECT_EQ(log02[15].substr(0, 12), " 1KB$$%%----");
  EXPECT_EQ(log02[21], "Subject: oldest");
  EXPECT_EQ(log02[24], "old1");
  ASSERT_EQ(tarn::LoadLines(p.Log99(), log99), tarn::ReadStatus::Ok);
  // Only the New and NewKept rows reach LOG99; the SilentKept row, marked '%%', is left out,
  // giving two records of five lines each.
  auto notified = ParseNotifyLog(log99);
  ASSERT_EQ(notified.size(), 2u);  // "h" is not notified
  EXPECT_EQ(notified[0].Subject, "newest");
  EXPECT_EQ(notified[0].HostName, "Home <pop.y.jp>");
  EXPECT_EQ(notified[0].KeyLine, log02[7]);
  EXPECT_EQ(notified[1].KeyLine.substr(0, 6), " 1KB$$");
  EXPECT_EQ(log99[0], "Date: 2024/01/05 09:30:00");
  for (const auto& r : notified) EXPECT_EQ(r.Lines().size(), 5u);

  // A call that only deleted mail touches neither file.
  std::string before02 = ReadFile(p.Log02()), before99 = ReadFile(p.Log99());
  EXPECT_EQ(WriteNewMailRecords(p, {Row(TMailMark::Delete, "x", 1, "U9")}), TNewMailLogResult::NothingToDo);
  EXPECT_EQ(ReadFile(p.Log02()), before02);

  // An unreadable LOG99 is never replaced by this call's records alone, and LOG02 is not written
  // either, so that the next attempt writes both.
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "read" && path == p.Log99(); });
  // A read fault on LOG99 stops before anything is written; a write fault on LOG02 reports
  // SaveFailed after LOG99 was already written, as checked below.
  EXPECT_EQ(WriteNewMailRecords(p, rows), TNewMailLogResult::Unreadable);
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "write" && path == p.Log02(); });
  EXPECT_EQ(WriteNewMailRecords(p, rows), TNewMailLogResult::SaveFailed);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(p.Log02()), before02);
  EXPECT_NE(ReadFile(p.Log99()), before99);  // the other file was written
}

// The inserter leaves a log as inserting each record at the top would, also when a failure ends
// the loop that fills it.
TEST(GeneralLog, TopInserterKeepsTheOrderOfInsertsAtTheTop) {
  const std::vector<std::vector<std::string>> records = {{"a1", "a2"}, {"b1"}, {"c1", "c2", "c3"}};
  std::vector<std::string> expected = {"old 1", "old 2"};
  // Inserting each record at the front gives c1 c2 c3 b1 a1 a2 old 1 old 2.
  for (const auto& r : records) expected.insert(expected.begin(), r.begin(), r.end());
  std::vector<std::string> log = {"old 1", "old 2"};
  try {
    // The inserter holds the records and puts them into log only when it is destroyed, here during
    // the unwind from the throw.
    TLogTopInserter top(log);
    for (const auto& r : records) top.Insert(r);
    EXPECT_EQ(log.size(), 2u);  // nothing moves until the end
    throw std::runtime_error("call failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(log, expected);
}

TEST(GeneralLog, NotificationListReplacesTheLogOnlyAfterARunWithNotifiedMail) {
  TempDir dir;
  TAppPaths p = Paths(dir);
  WriteFile(p.Log03(), "last\r\n");
  WriteFile(p.Log99(), "");
  // With false, LOG03 keeps its text; LOG99 is deleted either way, also when writing LOG03 fails
  // and the call returns false.
  EXPECT_TRUE(PublishNotifyLog(p, false));
  EXPECT_EQ(ReadFile(p.Log03()), "last\r\n");
  EXPECT_FALSE(tarn::FileExists(p.Log99()));
  WriteFile(p.Log99(), "new\r\n");
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "write" && path == p.Log03(); });
  EXPECT_FALSE(PublishNotifyLog(p, true));
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(p.Log03()), "last\r\n");
  EXPECT_FALSE(tarn::FileExists(p.Log99()));
  WriteFile(p.Log99(), "new\r\n");
  // With true and a working write, LOG03 takes LOG99's text unchanged.
  EXPECT_TRUE(PublishNotifyLog(p, true));
  EXPECT_EQ(ReadFile(p.Log03()), "new\r\n");
}

TEST(LogTrim, KeepsTheNewestWholeRecords) {
  TempDir dir;
  TAppPaths p = Paths(dir);
  // Builds n records of eight lines, each line width letters plus CR LF, with one letter per
  // record so that the kept records can be told apart.
  auto records = [](int n, size_t width) {
    std::string text;
    for (int i = 0; i < n * 8; ++i) text += std::string(width, 'a' + i / 8 % 26) + "\r\n";
    return text;
  };
  // Exactly the limit stays; one byte more halves the records.
  std::string exact = records(8, 14);  // 8 records x 8 lines x 16 bytes = 1024
  ASSERT_EQ(exact.size(), 1024u);
  WriteFile(p.Log01(), exact);
  TrimLogFiles(p, 1);
  EXPECT_EQ(ReadFile(p.Log01()), exact);
  WriteFile(p.Log01(), exact + "x");  // 1025 bytes, 65 lines: 8 records kept / (1 + 1)
  TrimLogFiles(p, 1);
  EXPECT_EQ(ReadFile(p.Log01()), records(4, 14));
  // Three times the limit keeps a third; a missing LOG02 is skipped.
  WriteFile(p.Log02(), records(24, 14));
  // 3072 bytes over a 1024-byte limit gives a ratio of 3, and 24 records / (3 + 1) leaves 6, the
  // same rule as the 8 / (1 + 1) case above.
  TrimLogFiles(p, 1);
  EXPECT_EQ(ReadFile(p.Log02()), records(6, 14));
  // 17 lines over the limit, ratio 1: one record stays, the ninth to seventeenth lines go.
  WriteFile(p.Log01(), records(2, 70) + "tail\r\n");
  TrimLogFiles(p, 1);
  // The record kept is the first one in the file, the 'a' lines, so trimming drops records from
  // the end.
  EXPECT_EQ(ReadFile(p.Log01()), records(1, 70));
  // A limit below 1 KB, or an unreadable log, trims nothing.
  std::string big = records(24, 14);
  WriteFile(p.Log01(), big);
  // A limit of 0 leaves the 3072-byte file alone; the read fault then stops the trim with a limit
  // of 1 as well.
  TrimLogFiles(p, 0);
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "read"; });
  TrimLogFiles(p, 1);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(p.Log01()), big);
}
