// What the management screen changes in the logs: a general log written back from its rows, the
// colour and comment lines of individual logs, the individual log of a general-log entry, and the
// copy and sort of the log list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "check/generallog.h"
#include "manager/core/generallogview.h"
#include "manager/core/logs_fixture.h"
#include "manager/core/logfileedit.h"
#include "manager/core/logfind.h"
#include "manager/core/loglistkeys.h"
#include "manager/core/logrewrite.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "tests/support/tempdir.h"

using tarn::test::ReadFile;
using tarn::test::WriteFile;

namespace {

// The paths, state and dir members used below come from managertest::LogFolder.
class LogEdit : public managertest::LogFolder {};

// The default host has angle brackets, the form a rewrite writes back.
std::vector<std::string> RecordLines(const std::string& subject, const std::string& keyLine,
                                     const std::string& host = "仕事 <pop.example.jp>") {
  return managertest::LogRecordLines(subject, keyLine, host);
}

// LOG02 as the check run writes it, newest first: the four marks, a multipart size, a PseudoUidl
// and a record the screen coloured.
std::vector<std::vector<std::string>> CheckRunRecords() {
  std::string coloured = MakeGeneralLogKeyLine(false, "7KB", TMailMark::New, true, "UIDL-6");
  coloured.replace(30, 10, "0000FFFF--");
  return {RecordLines("kept by rule", MakeGeneralLogKeyLine(false, "12KB", TMailMark::NewKept, true, "UIDL-1")),
          RecordLines("new", MakeGeneralLogKeyLine(false, "1,234KB", TMailMark::New, true, "UIDL-2")),
          RecordLines("silent kept", MakeGeneralLogKeyLine(true, "3KB", TMailMark::SilentKept, true, "UIDL-3")),
          RecordLines("silent", MakeGeneralLogKeyLine(false, "4KB", TMailMark::Silent, true, "UIDL-4")),
          RecordLines("pseudo", MakeGeneralLogKeyLine(false, "5KB", TMailMark::New, true, "<id@host>: 2024/01/15 10:30:00")),
          RecordLines("coloured", coloured)};
}

// With the default SIZE_MAX, no record is skipped; a skip of 1 drops the second record, "new".
std::string JoinRecords(const std::vector<std::vector<std::string>>& records, size_t skip = SIZE_MAX) {
  std::string text;
  for (size_t i = 0; i < records.size(); ++i)
    if (i != skip) text += tarn::JoinLines(records[i]);
  return text;
}

TEST_F(LogEdit, RewriteAfterDeletingOneRowKeepsEveryOtherRecordByteForByte) {
  const auto records = CheckRunRecords();
  // With newestLast true the rows load in reverse order, yet the file written must still be in
  // file order.
  for (bool newestLast : {false, true}) {
    SCOPED_TRACE(newestLast ? "LOG_RV" : "file order");
    WriteFile(paths.Log02(), JoinRecords(records));
    TGeneralLogView v = LoadGeneralLog(paths, kViewNewMailLog, state, newestLast);
    ASSERT_EQ(v.Rows.size(), records.size());
    // The row of "new" (the second record of the file) goes.
    auto gone = std::find_if(v.Rows.begin(), v.Rows.end(), [](const TLogRow& r) { return r.Cells[5] == "new"; });
    ASSERT_NE(gone, v.Rows.end());
    v.Rows.erase(gone);
    ASSERT_EQ(WriteGeneralLog(paths, kViewNewMailLog, v.Rows, newestLast, state), TLogRewrite::Written);
    // Every other record, the coloured one and the pseudo one included, must come back byte for
    // byte.
    EXPECT_EQ(ReadFile(paths.Log02()), JoinRecords(records, 1));
    // The stored age is moved to that of the new file. A comparison such as the frame's reload
    // check therefore does not see this write as a change.
    EXPECT_EQ(state.ShownFileAge, tarn::FileAge(paths.Log02()));
  }
}

TEST_F(LogEdit, RewrittenKeyLines) {
  TLogRow row;
  row.Cells.Set(3, "* 1,234KB");
  row.Cells.Set(10, "許可 yes %%");
  row.Cells.Set(11, "UIDL-1");
  // "* 1,234KB" loses its space to give "*1,234KB" (8 bytes), and the mark cell gives "$$%%" (to
  // 12). Dashes fill to column 40, and the identifier follows.
  EXPECT_EQ(RewrittenKeyLine(row), "*1,234KB$$%%----------------------------UIDL-1");
  row.Cells.Set(3, "12KB");
  row.Cells.Set(10, "%%");
  row.Cells.Set(13, "00FF00FF");
  row.Cells.Set(11, "-");  // no identifier: nothing after column 40
  const std::string coloured = RewrittenKeyLine(row);
  // " 12KB" (5 bytes) plus "%%" reaches 7, and 23 dashes reach 30. The colour takes columns 30 to
  // 37, and "--" ends the line at 40.
  EXPECT_EQ(coloured, " 12KB%%" + std::string(23, '-') + "00FF00FF--");
  EXPECT_EQ(coloured.size(), 40u);
  row.Cells.Set(10, "-");
  row.Cells.Set(13, "");
  // With no mark, no colour and no identifier, the line is the size followed by dashes only.
  EXPECT_EQ(RewrittenKeyLine(row), " 12KB-----------------------------------");
  // "許可 no" is "##", or "##%%" when the key line as read held it.
  row.Cells.Set(10, "許可 no");
  row.SetKeyLine(MakeGeneralLogKeyLine(false, "12KB", TMailMark::Silent, true, "U"));
  EXPECT_EQ(RewrittenKeyLine(row).substr(0, 9), " 12KB##%%");
  row.SetKeyLine(MakeGeneralLogKeyLine(false, "12KB", TMailMark::New, true, "U"));
  EXPECT_EQ(RewrittenKeyLine(row).substr(0, 9), " 12KB##--");
}

TEST_F(LogEdit, RewriteWritesColourAndAngleBracketsOfOlderRecords) {
  // The older record writes its host in round brackets.
  WriteFile(paths.Log01(), tarn::JoinLines(RecordLines("older", MakeGeneralLogKeyLine(false, "2KB", TMailMark::Delete, false, "U9"),
                                                       "仕事 (pop.example.jp)")));
  TGeneralLogView v = LoadGeneralLog(paths, kViewDeleteLog, state, false);
  ASSERT_EQ(v.Rows.size(), 1u);
  v.Rows[0].Cells.Set(13, "0080FF00");
  ASSERT_EQ(WriteGeneralLog(paths, kViewDeleteLog, v.Rows, false, state), TLogRewrite::Written);
  std::vector<std::string> lines;
  ASSERT_EQ(tarn::LoadLines(paths.Log01(), lines), tarn::ReadStatus::Ok);
  // A record is 8 lines: the host line is at index 6 and the key line at index 7.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[6], "HostName: 仕事 <pop.example.jp>");
  // " 2KB" is 4 bytes, and 26 dashes reach column 30, where the colour starts; "--" and the
  // identifier "U9" follow.
  EXPECT_EQ(lines[7], " 2KB--------------------------0080FF00--U9");
  EXPECT_EQ(lines[7].substr(30, 8), "0080FF00");
}

TEST_F(LogEdit, RefusedOrFailedRewriteLeavesFileAndState) {
  const std::string loaded = JoinRecords(CheckRunRecords());
  const std::string added = tarn::JoinLines(RecordLines("added meanwhile", MakeGeneralLogKeyLine(false, "2KB", TMailMark::New, true, "UIDL-9")));
  {
    SCOPED_TRACE("write fails");
    WriteFile(paths.Log02(), loaded);
    TGeneralLogView v = LoadGeneralLog(paths, kViewNewMailLog, state, false);
    const long long age = state.ShownFileAge;
    v.Rows.pop_back();
    // The hook makes every "write" operation fail. It is cleared right after the call, so the
    // checks that follow read normally.
    tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
    EXPECT_EQ(WriteGeneralLog(paths, kViewNewMailLog, v.Rows, false, state), TLogRewrite::WriteFailed);
    tarn::SetFileFaultHook(nullptr);
    EXPECT_EQ(ReadFile(paths.Log02()), loaded);
    // A failed write leaves the stored age as it was loaded.
    EXPECT_EQ(state.ShownFileAge, age);
  }
  {
    SCOPED_TRACE("a record added on top after the load (a check run, a second instance)");
    WriteFile(paths.Log02(), loaded);
    TGeneralLogView v = LoadGeneralLog(paths, kViewNewMailLog, state, false);
    const long long age = state.ShownFileAge;
    WriteFile(paths.Log02(), added + loaded);
    // Ages are in nanoseconds, as SetAge's factor shows, so this puts the file's time 5 seconds
    // after the loaded age.
    ASSERT_TRUE(tarn::SetFileAge(paths.Log02(), age + 5'000'000'000LL));  // a later write's time
    v.Rows.pop_back();
    // A file changed since the load is neither written nor merged: it keeps the added record, and
    // the state keeps the old age.
    EXPECT_EQ(WriteGeneralLog(paths, kViewNewMailLog, v.Rows, false, state), TLogRewrite::ChangedOnDisk);
    EXPECT_EQ(ReadFile(paths.Log02()), added + loaded);
    EXPECT_EQ(state.ShownFileAge, age);
    // Rows of the other log never go over this one.
    EXPECT_EQ(WriteGeneralLog(paths, kViewDeleteLog, v.Rows, false, state), TLogRewrite::ChangedOnDisk);
    // LOG01 was never created, so this refused write leaves it absent.
    EXPECT_FALSE(tarn::FileExists(paths.Log01()));
  }
  // The path as the folders are named, also in Japanese.
  for (const char* folder : {"x", "メール"})
    EXPECT_EQ(LogChangedOnDiskText("/" + tarn::ToUtf8(folder) + "/LOG/LOG02.TXT"),
              std::string("ログが他のプログラムによって変更されているため、保存できませんでした。\n/") + folder + "/LOG/LOG02.TXT");
}

TEST(LogRewrite, CutShortViewsAndDisplayOrder) {
  // Only the form ending in "件以上" counts as cut short. The plain count and the two-part display
  // and save line do not.
  EXPECT_TRUE(GeneralLogViewCutShort("記録数 ： 2500 件以上"));
  EXPECT_FALSE(GeneralLogViewCutShort("記録数 ： 2500 件"));
  EXPECT_FALSE(GeneralLogViewCutShort("表示数 ： 10 件 / 保存数 ： 10 件以上"));
  EXPECT_EQ(CutShortDeleteQuestion(2500),
            "ログ表示が 2500 件以下に制限されています。\n選択中のログと非表示のログを削除しても宜しいですか？");

  std::vector<TLogRow> rows(3);
  rows[0].Cells.Set(1, "10"), rows[0].Cells.Set(5, "b");
  rows[1].Cells.Set(1, "9"), rows[1].Cells.Set(5, "a");
  rows[2].Cells.Set(1, "2"), rows[2].Cells.Set(5, "b");
  TViewerState state;
  // By default the order is by number as a value: 2, 9, 10 gives indices 2, 1, 0, whereas byte
  // order would put "10" first.
  EXPECT_EQ(GeneralLogDisplayOrder(rows, state), (std::vector<size_t>{2, 1, 0}));
  state.SortColumn = 5, state.SortDirection = -1;  // by subject descending, equal subjects by number
  // The two "b" subjects come first, in descending order, and are ordered between themselves by
  // number, 2 before 10; "a" comes last.
  EXPECT_EQ(GeneralLogDisplayOrder(rows, state), (std::vector<size_t>{2, 0, 1}));
}

// A failed ASSERT in this void helper ends only the helper, not the test that calls it.
void SetAge(const std::string& path, long long seconds) {
  ASSERT_TRUE(tarn::SetFileAge(path, seconds * 1000000000LL));
}

// There are four header lines and an empty line, then the mail. Comment and colour lines go at the
// end of the header block.
const char kLog[] =
    "削除理由 ： 禁止リスト@差出人 （spam@example.com）\r\nアカウント ： 仕事 <pop.example.jp>\r\nサイズ ： 3KB\r\n"
    "識別情報 ： UIDL9\r\n\r\nFrom: spam@example.com\r\nSubject: セール\r\n\r\n本文\r\n";

TEST_F(LogEdit, CommentLineInsertedReplacedAndRemovedWithTheTimeKept) {
  const std::string path = dir.File("LOG/202401/15103000.TXT");
  WriteFile(path, kLog);
  // A fixed time lets the test check that edits keep the file's age.
  SetAge(path, 1700000000);
  const long long age = tarn::FileAge(path);

  EXPECT_EQ(SetLogComment(path, "check"), TLogEdit::Changed);
  std::string expected = kLog;
  // The comment line goes right after the last header line, before the first empty line.
  expected.insert(expected.find("\r\n\r\n") + 2, "コメント ： check\r\n");
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(tarn::FileAge(path), age);

  EXPECT_EQ(SetLogComment(path, "二度目"), TLogEdit::Changed);
  // A second comment replaces the first, staying directly before the empty line.
  EXPECT_NE(ReadFile(path).find("コメント ： 二度目\r\n\r\n"), std::string::npos);
  EXPECT_EQ(SetLogComment(path, ""), TLogEdit::Changed);
  // An empty comment removes the line, and the file is byte-identical to the original again.
  EXPECT_EQ(ReadFile(path), kLog);
  EXPECT_EQ(tarn::FileAge(path), age);
  // Removing a comment that is not there reports Unchanged.
  EXPECT_EQ(SetLogComment(path, ""), TLogEdit::Unchanged);
}

TEST_F(LogEdit, ColourLineAndLogsThatAreNotEdited) {
  const std::string path = dir.File("LOG/888888/20240115103000.TXT");
  WriteFile(path, kLog);
  SetAge(path, 1700000000);
  const long long age = tarn::FileAge(path);
  // Clearing a colour the log does not have touches nothing.
  EXPECT_EQ(ClearLogColour(path), TLogEdit::Unchanged);
  EXPECT_EQ(ReadFile(path), kLog);
  EXPECT_EQ(tarn::FileAge(path), age);

  // 0x00FFFF is written as the eight-digit text "0000FFFF".
  EXPECT_EQ(SetLogColour(path, ColourText(0x00FFFF)), TLogEdit::Changed);
  EXPECT_NE(ReadFile(path).find("識別情報 ： UIDL9\r\n背景色 ： 0000FFFF\r\n\r\n"), std::string::npos);
  // Setting a colour again replaces the existing line rather than adding a second one.
  EXPECT_EQ(SetLogColour(path, "00FF0000"), TLogEdit::Changed);
  EXPECT_NE(ReadFile(path).find("背景色 ： 00FF0000\r\n\r\n"), std::string::npos);
  EXPECT_EQ(ClearLogColour(path), TLogEdit::Changed);
  EXPECT_EQ(ReadFile(path), kLog);
  EXPECT_EQ(tarn::FileAge(path), age);

  const std::string headerOnly = dir.File("LOG/888888/20240115103001.TXT");
  // This file has header lines but no empty line ending the block, and it is not edited.
  WriteFile(headerOnly, "削除理由 ： x\r\nアカウント ： y\r\n");
  EXPECT_EQ(SetLogColour(headerOnly, "00000000"), TLogEdit::NotEdited);
  EXPECT_EQ(SetLogComment(dir.File("LOG/888888/missing.TXT"), "x"), TLogEdit::NotEdited);
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  EXPECT_EQ(SetLogComment(path, "x"), TLogEdit::WriteFailed);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(path), kLog);
}

TEST_F(LogEdit, IndividualLogOfAnEntryByDateAndIdentifier) {
  // An empty identifier leaves out the identifier line altogether.
  auto log = [](const std::string& id) {
    return "削除理由 ： x\r\n" + (id.empty() ? std::string() : "識別情報 ： " + id + "\r\n") + "\r\nFrom: a@b\r\n";
  };
  WriteFile(paths.At("LOG\\202401\\15103000.TXT"), log("OTHER"));
  WriteFile(paths.At("LOG\\202401\\15103000.001"), log("UIDL9"));
  const std::string second = paths.At("LOG\\202401\\15103000.001");
  // The .TXT file has a different identifier, so the search goes on to .001.
  EXPECT_EQ(FindIndividualLogForEntry(paths, "2024/01/15 10:30:00", false, "UIDL9"), second);
  // A leading "-" on the date does not stop the match.
  EXPECT_EQ(FindIndividualLogForEntry(paths, "-2024/01/15 10:30:00", false, "UIDL9"), second);
  EXPECT_EQ(FindIndividualLogForEntry(paths, "2024/01/15 10:30:00", false, "UIDL7"), "");  // .002 is missing
  // A date in another form finds nothing.
  EXPECT_EQ(FindIndividualLogForEntry(paths, "15 Jan 2024", false, "UIDL9"), "");
  // A log taken back with its record leaves a gap: the later logs of that second are still found.
  tarn::RemoveFile(paths.At("LOG\\202401\\15103000.TXT"));
  WriteFile(paths.At("LOG\\202401\\15103000.003"), log("UIDL7"));
  EXPECT_EQ(FindIndividualLogForEntry(paths, "2024/01/15 10:30:00", false, "UIDL9"), second);
  EXPECT_EQ(FindIndividualLogForEntry(paths, "2024/01/15 10:30:00", false, "UIDL7"),
            paths.At("LOG\\202401\\15103000.003"));
  // The new-mail log's logs; a log without an identifier line is the one sought.
  WriteFile(paths.At("LOG\\888888\\20240115103000.TXT"), log(""));
  // With true, the search looks in the 888888 folder, whose names carry the full date and time.
  EXPECT_EQ(FindIndividualLogForEntry(paths, "2024/01/15 10:30:00", true, "UIDL9"),
            paths.At("LOG\\888888\\20240115103000.TXT"));
}

// The desktop's program for logs and stored mails, the editor for the rest and when no program took
// the file; a file gone by then, or an editor that failed too, is a failure the screen says.
TEST(LogOpening, DocumentsByAssociationOthersInTheEditor) {
  tarn::test::TempDir dir;
  struct {
    const char* name;
    bool exists, associationWorks, editorWorks;
    std::vector<std::string> calls;
    TLogOpen result;
  } cases[] = {
      {"15103000.TXT", true, true, true, {"assoc"}, TLogOpen::Opened},
      {"20240115103000123.eml", true, true, true, {"assoc"}, TLogOpen::Opened},
      {"15103000.001", true, true, true, {"editor"}, TLogOpen::Opened},
      {"15103000.TXT", true, false, true, {"assoc", "editor"}, TLogOpen::Opened},
      {"15103000.TXT", true, false, false, {"assoc", "editor"}, TLogOpen::Failed},
      {"15103000.002", true, true, false, {"editor"}, TLogOpen::Failed},
      // Gone while the desktop looked for a program: the editor is not tried.
      {"15103000.TXT", false, false, true, {"assoc"}, TLogOpen::Gone},
  };
  // The file is removed and created again on every pass, so "exists" is exactly what the case
  // says.
  for (const auto& c : cases) {
    const std::string path = dir.File(c.name);
    tarn::RemoveFile(path);
    if (c.exists) WriteFile(path, "x");
    THeadlessFileOpener opener;
    opener.AssociationResult = c.associationWorks;
    opener.EditorResult = c.editorWorks;
    std::vector<TLogOpen> results;
    // Exactly one result must be reported per open, and the calls are recorded as "assoc <path>"
    // or "editor <path>".
    OpenLogFile(opener, path, [&results](TLogOpen result) { results.push_back(result); });
    std::vector<std::string> calls;
    for (const std::string& call : c.calls) calls.push_back(call + " " + path);
    EXPECT_EQ(opener.Calls, calls) << c.name;
    EXPECT_EQ(results, std::vector<TLogOpen>{c.result}) << c.name;
  }
}

// The subject holds double quotes, a comma and single quotes. The sender cell "-" has no address,
// and the reply-to cell is empty.
TLogRow CopyRow() {
  TLogRow row;
  row.Cells = {"", "1", "2024/01/15 10:30:00", "12KB", "-", "Re: \"件名\", 'x'", "山田 <taro@example.jp>", "",
               "Bounce <b@bounce.example.jp>", "仕事 <pop.example.jp>", "許可 no", "UIDL-1", "-", ""};
  return row;
}

std::array<std::string, kLogColumns> Captions() {
  return {"", "No.", "日付", "サイズ", "差出人", "件名", "受取人", "返信先", "エラー返信先", "アカウント", "新着理由",
          "UIDL/CSUM", "記録日時", "背景色"};
}

// Counting commas is only valid while no field holds a comma. The copy removes the comma from
// CopyRow's subject, so the count holds.
size_t Fields(const std::string& line) { return static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1; }

TEST(LogCopy, TableLinesWithAndWithoutQuotes) {
  const std::vector<TLogRow> rows = {CopyRow()};
  const std::string quoted = BuildCopyText(rows, {0}, CopyKindOfKey('C'), true, Captions(), {});
  const std::vector<std::string> lines = tarn::SplitLines(quoted);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(quoted.size(), lines[0].size() + lines[1].size() + 4);  // both lines end in CR LF
  EXPECT_EQ(quoted.substr(quoted.size() - 2), "\r\n");
  // There are 21 fields: cells 1 to 13, followed by an address and a domain for each of From, To,
  // Reply-To and Return-Path.
  EXPECT_EQ(Fields(lines[0]), 21u);
  EXPECT_EQ(Fields(lines[1]), 21u);
  EXPECT_EQ(lines[0],
            "\"No.\",\"日付\",\"サイズ\",\"差出人\",\"件名\",\"受取人\",\"返信先\",\"エラー返信先\",\"アカウント\",\"新着理由\","
            "\"UIDL/CSUM\",\"記録日時\",\"背景色\",\"From: <address>\",\"From: <domain>\",\"To: <address>\",\"To: <domain>\","
            "\"Reply-To: <address>\",\"Reply-To: <domain>\",\"Return-Path: <address>\",\"Return-Path: <domain>\"");
  // The subject loses its double quotes, comma and single quotes to give "Re: 件名 x". The sender
  // "-" gives "-" twice, and an empty reply-to gives two empty fields.
  EXPECT_EQ(lines[1],
            "\"1\",\"2024/01/15 10:30:00\",\"12KB\",\"-\",\"Re: 件名 x\",\"山田 <taro@example.jp>\",\"\","
            "\"Bounce <b@bounce.example.jp>\",\"仕事 <pop.example.jp>\",\"許可 no\",\"UIDL-1\",\"-\",\"\","
            "\"-\",\"-\",\"taro@example.jp\",\"@example.jp\",\"\",\"\",\"b@bounce.example.jp\",\"@bounce.example.jp\"");

  std::string plain = quoted;
  // This works only because no cell keeps a double quote of its own after the copy has cleaned it.
  std::erase(plain, '"');
  EXPECT_EQ(BuildCopyText(rows, {0}, CopyKindOfKey('C'), false, Captions(), {}), plain);
}

TEST(LogCopy, FormulaGuardAndSingleColumns) {
  std::vector<TLogRow> rows = {CopyRow(), CopyRow()};
  // With the 'Q' key, a field starting with "=" gets a "'" in front.
  rows[0].Cells.Set(5, "=SUM(1)");
  rows[1].Cells.Set(1, "=2");  // the first field of a line stays as it is
  rows[1].Cells.Set(4, "no address here");
  const std::string quoted = BuildCopyText(rows, {0, 1}, CopyKindOfKey('Q'), true, Captions(), {});
  EXPECT_NE(quoted.find(",\"'=SUM(1)\","), std::string::npos);
  EXPECT_NE(quoted.find("\r\n\"=2\","), std::string::npos);
  EXPECT_NE(quoted.find(",\"no address here\","), std::string::npos);
  const std::string plain = BuildCopyText(rows, {0, 1}, CopyKindOfKey('Q'), false, Captions(), {});
  EXPECT_NE(plain.find(",'=SUM(1),"), std::string::npos);
  EXPECT_NE(plain.find("\r\n=2,"), std::string::npos);
  // Ctrl+C leaves "=" alone.
  EXPECT_EQ(BuildCopyText(rows, {0}, CopyKindOfKey('C'), true, Captions(), {}).find("'="), std::string::npos);
  // A sender without an address gives two empty fields.
  EXPECT_NE(tarn::SplitLines(quoted)[2].find("\"-\",\"\",\"\",\"\",\"taro@example.jp\""), std::string::npos);
  EXPECT_EQ(Fields(tarn::SplitLines(plain)[2]), 21u);

  // 'S' copies only the subject, in the order of the index list {1, 0}, and keeps the original
  // quotes and comma.
  EXPECT_EQ(BuildCopyText(rows, {1, 0}, CopyKindOfKey('S'), true, Captions(), {}), "Re: \"件名\", 'x'\r\n=SUM(1)\r\n");
  // 'F' copies the sender cell and 'E' the error-return cell, one line each.
  EXPECT_EQ(BuildCopyText(rows, {0}, CopyKindOfKey('F'), true, Captions(), {}), "-\r\n");
  EXPECT_EQ(BuildCopyText(rows, {0}, CopyKindOfKey('E'), true, Captions(), {}), "Bounce <b@bounce.example.jp>\r\n");
}

TEST(LogCopy, LongCopiesYieldBetweenPieces) {
  std::vector<TLogRow> rows(3000, CopyRow());
  std::vector<size_t> all(rows.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  int yields = 0;
  const std::string text = BuildCopyText(rows, all, CopyKindOfKey('C'), true, Captions(), [&] { ++yields; });
  // 3000 rows plus the caption line give 3001 lines.
  EXPECT_EQ(tarn::SplitLines(text).size(), 3001u);
  // The callback must run once for each piece of about kCopyPieceSize bytes. That is no fewer than
  // text size over (piece + 512), and no more than text size over piece.
  EXPECT_GE(yields, static_cast<int>(text.size() / (kCopyPieceSize + 512)));
  EXPECT_LE(yields, static_cast<int>(text.size() / kCopyPieceSize));
}

TEST(LogListKeys, Commands) {
  struct {
    char key;
    bool ctrl;
    size_t selected;
    int view;
    const char* entry;
    TLogListCommand command;
  } cases[] = {
      {' ', false, 1, 7, "新着ログ", TLogListCommand::ToggleColour},
      {' ', false, 1, 10, "@202401", TLogListCommand::ToggleColour},
      {' ', false, 1, 11, "@999999", TLogListCommand::None},
      {' ', false, 0, 7, "新着ログ", TLogListCommand::None},
      {'A', true, 0, 7, "新着ログ", TLogListCommand::SelectAll},
      {'A', false, 3, 7, "新着ログ", TLogListCommand::None},
      {'D', true, 1, 8, "削除ログ", TLogListCommand::Delete},
      {'D', true, 0, 8, "削除ログ", TLogListCommand::None},
      {'C', true, 0, 8, "削除ログ", TLogListCommand::None},
      {'Q', true, 2, 9, "個別ログ", TLogListCommand::Copy},
      {'R', true, 2, 9, "個別ログ", TLogListCommand::Copy},
      {'X', true, 2, 9, "個別ログ", TLogListCommand::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LogListKeyCommand(c.key, c.ctrl, c.selected, c.view, c.entry), c.command) << c.key << " " << c.view;
}

TEST(LogListSort, ColumnClicksAlternateAndCompareBytes) {
  std::vector<TLogRow> rows(3);
  rows[0].Cells.Set(1, "9"), rows[0].Cells.Set(3, "10KB"), rows[0].Cells.Set(5, "b");
  rows[1].Cells.Set(1, "10"), rows[1].Cells.Set(3, "* 2KB"), rows[1].Cells.Set(5, "B");
  rows[2].Cells.Set(1, "1"), rows[2].Cells.Set(3, "3KB"), rows[2].Cells.Set(5, "あ");
  std::array<int, kLogColumns> tags{};
  TViewerState state;
  // The first click on a column sorts descending by number: 10, 9, 1.
  EXPECT_EQ(SortByColumnClick(rows, 1, tags, state), (std::vector<size_t>{1, 0, 2}));  // "10" after "9", descending
  EXPECT_EQ(state.SortColumn, 1);
  EXPECT_EQ(state.SortDirection, -1);
  EXPECT_EQ(SortByColumnClick(rows, 1, tags, state), (std::vector<size_t>{2, 0, 1}));
  EXPECT_EQ(state.SortDirection, 1);
  // A new column also starts descending, with the "* " ignored: 10KB, 3KB, then "* 2KB".
  EXPECT_EQ(SortByColumnClick(rows, 3, tags, state), (std::vector<size_t>{0, 2, 1}));  // 10, 3, * 2
  // Bytes, not letters: descending "あ" (lead byte 0x82), "b" (0x62), "B" (0x42); then ascending.
  EXPECT_EQ(SortByColumnClick(rows, 5, tags, state), (std::vector<size_t>{2, 0, 1}));
  EXPECT_EQ(SortByColumnClick(rows, 5, tags, state), (std::vector<size_t>{1, 0, 2}));
}

TEST(LogRowLook, ColourCellAllowedMarkAndCrashReport) {
  TLogRow row;
  row.Cells.Set(13, "0000FFFF");
  TRowLook look = RowLook(row);
  EXPECT_TRUE(look.OwnBackground);
  // The colour text is read as hexadecimal, so "0000FFFF" gives 0x0000FFFF.
  EXPECT_EQ(look.Background, 0x0000FFFFu);
  for (const char* mark : {"許可リスト （a@b）", "許可 yes %%", "知人リスト"}) {
    row.Cells.Set(13, "XYZ");  // not a number: drawn as without a colour
    row.Cells.Set(10, mark);
    look = RowLook(row);
    EXPECT_TRUE(look.OwnBackground) << mark;
    // Each of the three allow marks draws the row grey, even with an unreadable colour cell.
    EXPECT_EQ(look.Background, kAllowedRowGrey);
  }
  row.Cells.Set(10, "許可 no");
  row.Cells.Set(13, "-");
  // With "許可 no" and a colour of "-", the row keeps the list's own background.
  EXPECT_FALSE(RowLook(row).OwnBackground);
  row.Cells.Set(4, "Unknown");
  row.Cells.Set(5, "[TRN-Error-Report] 0001");
  EXPECT_TRUE(RowLook(row).RedText);
  row.Cells.Set(4, "someone");
  EXPECT_FALSE(RowLook(row).RedText);
}

}  // namespace
