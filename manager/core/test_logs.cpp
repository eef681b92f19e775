// The general logs and the individual-log folders as the management screen lists them, and the
// text pane of one log, on temporary program folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check/generallog.h"
#include "manager/core/generallogview.h"
#include "manager/core/logfind.h"
#include "manager/core/logfolder.h"
#include "manager/core/mailopen.h"
#include "manager/core/viewlist.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "manager/core/logs_fixture.h"
#include "tests/support/notafile.h"
#include "tests/support/tempdir.h"

using tarn::test::WriteFile;

namespace {

using managertest::LogFolder;

std::string Record(const std::string& subject, const std::string& keyLine, const std::string& host = "pop.example.jp") {
  return tarn::JoinLines(managertest::LogRecordLines(subject, keyLine, host));
}

std::string Key(TMailMark mark, const std::string& id, bool newMailLog = true, bool multipart = false) {
  return MakeGeneralLogKeyLine(multipart, "1,234KB", mark, newMailLog, id);
}

TEST_F(LogFolder, GeneralLogRowsTakeFieldsMarksIdentifierAndColour) {
  std::string coloured = Key(TMailMark::New, "UIDL-4");
  coloured.replace(30, 10, "0000FFFF--");
  WriteFile(paths.Log02(),
            Record("one", Key(TMailMark::NewKept, "UIDL-1"), "Work (mailhost)") +
                Record("two", Key(TMailMark::SilentKept, "<id@host>: 2024/01/15 10:30:00", true, true)) +
                Record("------------------", Key(TMailMark::Silent, "UIDL-3")) + Record("four", coloured));
  const TGeneralLogView v = LoadGeneralLog(paths, kViewNewMailLog, state, false);
  ASSERT_EQ(v.Rows.size(), 4u);
  EXPECT_EQ(v.ReasonCaption, "新着理由");
  EXPECT_EQ(v.StatusText, "記録数 ： 4 件");
  EXPECT_EQ(state.ShownFile, paths.Log02());

  const auto& one = v.Rows[0].Cells;
  EXPECT_EQ(one[1], "1");
  EXPECT_EQ(one[2], "2024/01/15 10:30:00");
  EXPECT_EQ(one[3], "1,234KB");
  EXPECT_EQ(one[4], "差出人 <f@example.com>");
  EXPECT_EQ(one[9], "Work <mailhost>");
  EXPECT_EQ(one[10], "許可 yes");
  EXPECT_EQ(one[11], "UIDL-1");
  EXPECT_EQ(one[12], "-");
  EXPECT_EQ(one[13], "");
  // A PseudoUidl holds ": " after column 40 and still ends its record.
  EXPECT_EQ(v.Rows[1].Cells[11], "<id@host>: 2024/01/15 10:30:00");
  EXPECT_EQ(v.Rows[1].Cells[10], "許可 yes %%");
  EXPECT_EQ(v.Rows[1].Cells[3], "* 1,234KB");
  // A subject of dashes is a field, not a key line; the "##%%" record keeps its key line whole.
  EXPECT_EQ(v.Rows[2].Cells[5], "------------------");
  EXPECT_EQ(v.Rows[2].Cells[10], "許可 no");
  EXPECT_NE(v.Rows[2].KeyLine().find("##%%"), std::string::npos);
  EXPECT_EQ(v.Rows[3].Cells[13], "0000FFFF");
  EXPECT_EQ(v.Rows[3].Cells[10], "許可 no");
}

TEST_F(LogFolder, DeletionLogLabelsAndMissingLog) {
  TGeneralLogView v = LoadGeneralLog(paths, kViewDeleteLog, state, false);
  EXPECT_TRUE(v.Rows.empty());
  EXPECT_EQ(v.StatusText, "記録数 ： 0 件");
  EXPECT_EQ(state.ShownFileAge, -1);

  WriteFile(paths.Log01(), Record("spam", Key(TMailMark::Delete, "U", false)));
  v = LoadGeneralLog(paths, kViewDeleteLog, state, false);
  EXPECT_EQ(v.ReasonCaption, "削除理由");
  ASSERT_EQ(v.Rows.size(), 1u);
  EXPECT_EQ(v.Rows[0].Cells[10], "-");
  EXPECT_NE(state.ShownFileAge, -1);
}

TEST_F(LogFolder, GeneralLogLimitStopAndOldestFirst) {
  std::string log;
  for (int i = 1; i <= 3000; ++i) log += Record("s" + std::to_string(i), Key(TMailMark::New, "U" + std::to_string(i)));
  WriteFile(paths.Log02(), log);
  state.DisplayLimit = 2500;
  TGeneralLogView v = LoadGeneralLog(paths, kViewNewMailLog, state, false);
  EXPECT_EQ(v.Rows.size(), 2500u);
  EXPECT_EQ(v.StatusText, "記録数 ： 2500 件以上");

  state.DisplayLimit = 0;
  v = LoadGeneralLog(paths, kViewNewMailLog, state, true);
  ASSERT_EQ(v.Rows.size(), 3000u);
  EXPECT_EQ(v.StatusText, "記録数 ： 3000 件");
  EXPECT_EQ(v.Rows[0].Cells[1], "1");
  EXPECT_EQ(v.Rows[0].Cells[5], "s3000");  // LOG_RV: the last record of the file first

  v = LoadGeneralLog(paths, kViewNewMailLog, state, false, [] { return true; });
  EXPECT_EQ(v.Rows.size(), 10u);
  EXPECT_EQ(v.StatusText, "記録数 ： 10 件以上");
}

TEST_F(LogFolder, CtrlKeyIsAskedAtMostEveryFiftyMilliseconds) {
  // Asking is a round trip to the X server: once per line made a log of 100,000 records take
  // minutes. The test clock moves 1 ms per line read; Ctrl goes down after the third question.
  std::string log;
  for (int i = 1; i <= 100; ++i) log += Record("s" + std::to_string(i), Key(TMailMark::New, "U" + std::to_string(i)));
  WriteFile(paths.Log02(), log);
  uint64_t ms = 1000;
  tarn::ClockHooks hooks;
  hooks.nowMs = [&] { return ms++; };
  tarn::SetClockHooks(hooks);
  std::vector<uint64_t> askedAt;
  const TGeneralLogView v = LoadGeneralLog(paths, kViewNewMailLog, state, false, [&] {
    askedAt.push_back(ms);
    return askedAt.size() == 3;
  });
  tarn::ResetClockHooks();
  ASSERT_EQ(askedAt.size(), 3u);
  EXPECT_EQ(askedAt[1] - askedAt[0], kStopQuestionIntervalMs);
  EXPECT_EQ(askedAt[2] - askedAt[1], kStopQuestionIntervalMs);
  // First asked on the line after the tenth record (8 lines each), the third time 100 lines later:
  // 22 records were read by then.
  EXPECT_EQ(v.Rows.size(), 22u);
  EXPECT_EQ(v.StatusText, "記録数 ： 22 件以上");
}

TEST(LogRows, CellsChangeInPlaceAndKeepTheirNeighbours) {
  TLogRow row({"", "1", "2024/01/15 10:30:00", "12KB", "差出人", "件名", "", "", "", "", "許可 no", "UIDL-1", "-", ""},
              " 12KB##%%--------------------------------UIDL-1");
  const std::vector<std::pair<int, std::string>> changes = {
      {13, "0000FFFF"}, {0, "/p/LOG/x.TXT"}, {5, ""}, {5, "長い件名 " + std::string(300, 'x')}, {11, "U"}, {1, "100000"}};
  std::array<std::string, kLogColumns> expected;
  for (int c = 0; c < kLogColumns; ++c) expected[c] = std::string(row.Cells[c]);
  for (const auto& [cell, text] : changes) {
    row.Cells.Set(cell, text);
    expected[cell] = text;
    for (int c = 0; c < kLogColumns; ++c) ASSERT_EQ(row.Cells[c], expected[c]) << "cell " << c << " after setting " << cell;
    EXPECT_EQ(row.KeyLine(), " 12KB##%%--------------------------------UIDL-1");
  }
  row.Cells.Set(4, row.Cells[5]);  // a cell of the same row as the new text
  EXPECT_EQ(row.Cells[4], expected[5]);
  EXPECT_EQ(row.Cells[5], expected[5]);
}

TEST(LogRows, Comparisons) {
  TLogRow a, b;
  a.Cells.Set(1, "9"), b.Cells.Set(1, "10");
  EXPECT_LT(CompareByNumber(a, b, 1), 0);
  EXPECT_GT(CompareByNumber(a, b, -1), 0);
  a.Cells.Set(3, "* 2KB"), b.Cells.Set(3, "10KB");
  EXPECT_LT(CompareByColumn(a, b, 3, 1), 0);
  a.Cells.Set(4, "abc"), b.Cells.Set(4, "ABC");
  EXPECT_EQ(CompareByColumn(a, b, 4, 1), 0);  // ASCII letters fold
  a.Cells.Set(4, "ａ"), b.Cells.Set(4, "Ａ");
  EXPECT_NE(CompareByColumn(a, b, 4, 1), 0);  // nothing else does
  a.Cells.Set(12, "2024/01/15 10:30:00"), b.Cells.Set(12, "2024/01/15 10:30:00");
  EXPECT_EQ(CompareByRecordTime(a, b, 1), 0);
}

TEST(LogNames, AcceptedNamesAndDates) {
  for (const char* name : {"15103000.TXT", "15103000.001", "00000000.txt", "20240115103000.TXT", "20240115103000.999",
                           "20240115103000123.eml", "20240115103000TXT.eml", "1.TXT", "2notes.txt"})
    EXPECT_TRUE(IsAcceptedLogName(name)) << name;
  for (const char* name : {"readme.txt", "Thumbs.db", "A1.TXT", ".hidden"})
    EXPECT_FALSE(IsAcceptedLogName(name)) << name;
  EXPECT_EQ(FormatLogDate("20240115103000"), "2024/01/15 10:30:00");
  EXPECT_EQ(FormatLogDate("2024011"), "2024/01/1 ::");
}

void SetFileTime(const std::string& path, int64_t unixSeconds) {
  struct timespec times[2] = {{unixSeconds, 0}, {unixSeconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

const char kMailHeader[] = "Return-Path: <r@example.com>\r\nFrom: 差出人 <f@example.com>\r\nTo: t@example.jp\r\nSubject: 件名\r\n";

std::string LogText(const std::string& reason, const std::string& account) {
  return reason + "\r\nアカウント ： " + account + "\r\nサイズ ： 3KB\r\n識別情報 ： U1\r\n\r\n" + kMailHeader +
         "\r\n本文\r\n";
}

TEST_F(LogFolder, FolderRowsDatesSizesAndAccounts) {
  WriteFile(paths.At("LOG\\202401\\15103000.TXT"), LogText("削除理由 ： 禁止リスト", "Work (mailhost)"));
  WriteFile(paths.At("LOG\\202401\\15103000.001"), LogText("削除理由 ： 禁止リスト", "Work (mailhost)"));
  WriteFile(paths.At("LOG\\202401\\readme.txt"), "not a log");
  WriteFile(paths.At("LOG\\888888\\20240116080000.TXT"), std::string(kMailHeader) + "\r\n" + std::string(2500000, 'x'));
  const std::vector<std::string> entries = BuildLogFolderList(paths, 0, tarn::LocalNow());
  ASSERT_EQ(entries.size(), 13u);

  TLogFolderView v = LoadLogFolder(paths, entries, 10, state, tarn::WallClock());
  ASSERT_EQ(v.Rows.size(), 2u);
  EXPECT_EQ(v.StatusText, "表示数 ： 2 件 / 保存数 ： 2 件");
  for (const TLogRow& row : v.Rows) {
    EXPECT_EQ(row.Cells[2], "2024/01/15 10:30:00");
    EXPECT_EQ(row.Cells[9], "Work <mailhost>");
    EXPECT_EQ(row.Cells[10], "禁止リスト");
    EXPECT_EQ(row.Cells[3], "3KB");
    EXPECT_EQ(row.Cells[5], "件名");
  }
  EXPECT_EQ(LogFolderLabels(entries[10]).Label1, "削除理由 ： ");

  v = LoadLogFolder(paths, entries, 11, state, tarn::WallClock());  // "@888888"
  ASSERT_EQ(v.Rows.size(), 1u);
  EXPECT_EQ(v.Rows[0].Cells[2], "2024/01/16 08:00:00");
  EXPECT_EQ(v.Rows[0].Cells[3], "2,441KB");
  EXPECT_EQ(v.Rows[0].Cells[9], "-");
  EXPECT_EQ(v.Rows[0].Cells[4], "差出人 <f@example.com>");
  EXPECT_EQ(LogFolderLabels(entries[11]).Column10, "新着理由");
  // View 9 scans the month folders only.
  EXPECT_EQ(LoadLogFolder(paths, entries, kViewAllLogs, state, tarn::WallClock()).Rows.size(), 2u);
}

// Anything but a file at an individual log's name (a fifo would hold the list's load for good, a
// link to /dev/zero never end its header) is passed over, by the folder's list and by the look-up of
// a general log's entry, and stays as it is; a file that claims a terabyte without a line end is
// read as far as a head's bound, a row without a header.
TEST_F(LogFolder, AnIndividualLogThatIsNoFileIsPassedOver) {
  using tarn::test::TNotAFile;
  WriteFile(paths.At("LOG\\202401\\15103000.TXT"), "削除理由 ： x\r\n識別情報 ： UIDL1\r\n\r\nFrom: a@b\r\n");
  for (const TNotAFile kind : {TNotAFile::Fifo, TNotAFile::LinkToDevZero, TNotAFile::HugeFile}) {
    SCOPED_TRACE(tarn::test::NotAFileName(kind));
    const bool huge = kind == TNotAFile::HugeFile;
    const std::string planted = paths.At("LOG\\202401\\15103000.001");
    tarn::test::PlantNotAFile(planted, kind);
    const std::vector<std::string> entries = BuildLogFolderList(paths, 0, tarn::LocalNow());
    EXPECT_EQ(tarn::test::InChild([&] {
                const TLogFolderView v = LoadLogFolder(paths, entries, 10, state, tarn::WallClock());
                const std::string found = FindIndividualLogForEntry(paths, "2024/01/15 10:30:00", false, "other");
                return v.Rows.size() == (huge ? 2u : 1u) && found == (huge ? planted : "") ? 0 : 1;
              }),
              0)
        << "-1: it waited, or ran out of memory";
    EXPECT_TRUE(tarn::test::StillPlanted(planted, kind));
    tarn::test::RemoveNotAFile(planted, kind);
  }
}

// A folder named in Japanese is UTF-8 on the disk: the list names it as itself (CP932, its "@" and
// "\" trail bytes of 機 8B 40, 能 94 5C and 表 95 5C kept), and the entry opens that folder.
TEST_F(LogFolder, FolderNamedInJapaneseIsListedAsItselfAndOpens) {
  const std::string name = "2024機能表";
  const std::string onDisk = paths.At("LOG") + "/" + tarn::ToUtf8(name);
  WriteFile(onDisk + "/15103000.TXT", LogText("削除理由 ： 禁止リスト", "Work (mailhost)"));
  const std::vector<std::string> entries = BuildLogFolderList(paths, 0, tarn::LocalNow());
  ASSERT_EQ(entries.size(), 13u);
  EXPECT_EQ(entries[10], "@" + name);
  EXPECT_EQ(ViewFolderPath(paths, 10, entries[10]), onDisk);
  const TLogFolderView v = LoadLogFolder(paths, entries, 10, state, tarn::WallClock());
  ASSERT_EQ(v.Rows.size(), 1u);
  EXPECT_EQ(v.Rows[0].Cells[0], onDisk + "/15103000.TXT");
}

TEST_F(LogFolder, AgeFilterHidesOldLogsThatStillCountAndShiftListsThem) {
  const std::string old = paths.At("LOG\\202401\\01000000.TXT");
  WriteFile(old, LogText("削除理由 ： x", "a"));
  WriteFile(paths.At("LOG\\202401\\02000000.TXT"), LogText("削除理由 ： y", "a"));
  const int64_t now = tarn::WallClock();
  SetFileTime(old, now - 8 * 24 * 3600);
  const std::vector<std::string> entries = BuildLogFolderList(paths, 0, tarn::LocalNow());
  state.LogAgeDays = 7;
  TLogFolderView v = LoadLogFolder(paths, entries, 10, state, now);
  ASSERT_EQ(v.Rows.size(), 1u);
  EXPECT_EQ(v.StatusText, "表示数 ： 1 件 / 保存数 ： 2 件");
  state.ForceReload = true;
  v = LoadLogFolder(paths, entries, 10, state, now);
  ASSERT_EQ(v.Rows.size(), 2u);
  EXPECT_EQ(v.Rows[0].Cells[0], old);  // oldest file time first
  EXPECT_EQ(v.Rows[0].Cells[1], "1");
}

TEST_F(LogFolder, DisplayLimitEndsTheWholeScan) {
  for (int i = 0; i < 30; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08d.TXT", 10000000 + i);
    WriteFile(paths.At("LOG\\202401\\") + name, LogText("削除理由 ： x", "a"));
    WriteFile(paths.At("LOG\\202402\\") + name, LogText("削除理由 ： x", "a"));
  }
  const std::vector<std::string> entries = BuildLogFolderList(paths, 0, tarn::LocalNow());
  state.DisplayLimit = 25;
  TLogFolderView v = LoadLogFolder(paths, entries, kViewAllLogs, state, tarn::WallClock());
  EXPECT_EQ(v.Rows.size(), 25u);
  EXPECT_EQ(v.StatusText, "表示数 ： 25 件 / 保存数 ： 25 件以上");
  state.DisplayLimit = 0;
  v = LoadLogFolder(paths, entries, kViewAllLogs, state, tarn::WallClock(), [] { return true; });
  EXPECT_EQ(v.Rows.size(), 10u);
  EXPECT_EQ(v.StatusText, "表示数 ： 10 件 / 保存数 ： 10 件以上");
}

TEST(ShownLog, InfoBlockGoesToTheLabelsAndTheMailToTheText) {
  TLogRow row;
  row.Cells.Set(0, "/p/LOG/202401/15103000.TXT");
  const std::vector<std::string> log = tarn::SplitLines(LogText("削除理由 ： 禁止リスト", "Work (mailhost)"));
  TShownLog s = ShownLogText(log, "@202401", false, row);
  EXPECT_EQ(s.Label1, "削除理由 ： 禁止リスト");
  EXPECT_EQ(s.Label2, "コメント ： （なし）　　アカウント ： Work <mailhost>");
  EXPECT_EQ(s.Text, std::string(kMailHeader) + "\r\n本文");
  EXPECT_EQ(s.HeaderLines, 4);

  // A kept mail without an info block: the unknown reason, and the whole mail shown.
  const std::vector<std::string> bare = tarn::SplitLines(std::string(kMailHeader) + "\r\n本文\r\n");
  s = ShownLogText(bare, "@888888", false, row);
  EXPECT_EQ(s.Label1, "新着理由 ： （不明）");
  EXPECT_EQ(s.Label2, "コメント ： （なし）　　アカウント ： （不明）");
  EXPECT_EQ(s.Text, std::string(kMailHeader) + "\r\n本文");
  EXPECT_EQ(ShownLogText(bare, "@202401", false, row).Label1, "削除理由 ： （不明）");

  // A log without any empty line is shown whole.
  s = ShownLogText({"削除理由 ： x", "Subject: s"}, "@202401", false, row);
  EXPECT_NE(s.Text.find("削除理由 ： x"), std::string::npos);

  // An .eml copy: date, sender and subject from its row.
  row.Cells.Set(0, "/p/LOG/999999/20240115103000123.eml");
  row.Cells.Set(2, "2024/01/15 10:30:00");
  s = ShownLogText(bare, "@999999", true, row);
  EXPECT_EQ(s.Label1, "日付 ： 2024/01/15 10:30:00　　差出人 ： （不詳）");
  EXPECT_EQ(s.Label2, "件名 ： （なし）");
}

}  // namespace
