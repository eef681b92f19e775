/*
 * Tests what a checked mail turns into on the status grid and in the check trace. DecideMailMark
 * picks one mark letter from a mail's flags, and MailMarkFromText reads a letter back. The grid is
 * cleared per call, a row is filled from TStatusGridValues, and that row feeds
 * GeneralLogRecordFromRow. TraceCheckStatus adds status-code lines to the POP3 engine's trace only
 * while Pop3OptionTrace is set.
 */
#include "check/statusgrid.h"

#include <gtest/gtest.h>

#include "app/trnmain.h"
#include "check/generallog.h"
#include "check/statuscode.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3trace.h"

TEST(MailMark, FirstRuleThatAppliesGivesTheLetter) {
  // Each case pairs flags with the expected letter. Adding KeepFlag turns each D into n and each H
  // into n or h, as the paired cases show.
  struct Case {
    TMailMarkInputs in;
    char mark;
  } cases[] = {
      // keep wins over delete; the "%%" mark of an allow entry stops the notification
      {{.NoNotify = true, .DeleteFlag = true, .KeepFlag = true}, 'h'},
      {{.NoNotify = true, .DeleteFlag = true}, 'H'},  // kept on the server though a delete rule fired
      {{.DeleteFlag = true}, 'D'},
      {{.DeleteFlag = true, .KeepFlag = true}, 'n'},
      {{.HtmlFlag = true, .HtmlNoMes = true}, 'H'},
      {{.KeepFlag = true, .HtmlFlag = true, .HtmlNoMes = true}, 'n'},  // an allowed HTML mail is notified
      {{.HtmlFlag = true}, 'N'},
      {{.AcNoMes = true, .NoticeOff = 1}, 'H'},
      {{.KeepFlag = true, .AcNoMes = true, .NoticeOff = 1}, 'n'},
      {{.AcNoMes = true, .NoticeOff = 2}, 'H'},
      {{.KeepFlag = true, .AcNoMes = true, .NoticeOff = 2}, 'h'},
      {{.NoticeOff = 2}, 'N'},  // NOTICE_OFF counts only with AC_NOMES
      {{}, 'N'},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<char>(DecideMailMark(c.in)), c.mark);
  // Every letter DecideMailMark can give reads back to itself from its one-character text.
  for (char m : std::string("DNnHh")) EXPECT_EQ(static_cast<char>(MailMarkFromText(std::string(1, m))), m);
  // Only a single mark letter is read: empty text and "DD" both give None.
  EXPECT_EQ(MailMarkFromText(""), TMailMark::None);
  EXPECT_EQ(MailMarkFromText("DD"), TMailMark::None);
}

TEST(StatusGrid, RowsAreClearedPerCallAndFilledFromTheMailsValues) {
  TStringGrid grid;
  grid.SetCell(0, 0, "Delete:");
  grid.SetRowCount(6);
  grid.SetCell(7, 4, "left from the last call");
  grid.SetCell(13, 2, "left in a row that stays");
  // Clearing with 2 leaves four rows. Row 4 is dropped, row 2 stays but is emptied, and the title
  // in row 0 is kept.
  ClearStatusGrid(grid, 2);
  EXPECT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(grid.Cell(0, 0), "Delete:");  // the titles stay
  EXPECT_EQ(grid.Cell(7, 4), "");
  EXPECT_EQ(grid.Cell(13, 2), "");
  grid.SetRowCount(5);
  EXPECT_EQ(grid.Cell(7, 4), "");  // a row dropped and added again comes back empty

  TStatusGridValues v;
  v.MessageNumber = 12;
  v.ReturnPath = "<r@x> \t";
  v.DateText = "-2024/01/05 09:30:00";
  v.FromForLog = "Sato ";
  v.ToForLog = "me@y.jp";
  v.SubjectForLog = "件名 ";
  v.AccountLabel = "pop.y.jp";
  v.Multipart = true;
  v.SizeText = "4KB";
  v.Uidl = "U1";
  v.PseudoUidl = "0000000A-0000000B: <m@x>";
  v.BufferSize = 4096;
  SetStatusGridMark(grid, 1, TMailMark::Delete);
  // Filling trims trailing blanks and tabs, drops the date's leading '-', puts "*" for a multipart
  // mail and writes BufferSize in decimal. The sixth column has no value set here and stays empty.
  FillStatusGridRow(grid, 1, v);
  TStatusGridRow row = StatusGridRow(grid, 1);
  EXPECT_EQ(row, (TStatusGridRow{"D", "12", "<r@x>", "2024/01/05 09:30:00", "Sato", "", "me@y.jp", "件名", "pop.y.jp",
                                 "*", "4KB", "U1", "0000000A-0000000B: <m@x>", "4096"}));
  ASSERT_EQ(StatusGridRows(grid, 1).size(), 1u);
  // For this row the key line is "*", then "4KB", then 36 dashes, then "U1", all run together.
  EXPECT_EQ(GeneralLogRecordFromRow(row, false).KeyLine, "*4KB" + std::string(36, '-') + "U1");
}

TEST(CheckStatusCode, LinesOfTheTrace) {
  struct Case {
    std::string line, expected;
  } cases[] = {
      {tarn::CheckModeLine(0), "(0: check mode 00)\r\n"},
      {tarn::CheckModeLine(1), "(0: check mode 01)\r\n"},
      {tarn::SuccessCodeLine(5), "(0: success code 05)\r\n"},
      {tarn::ErrorCodeLine(0, 15), "(0: error code 15)\r\n"},
      {tarn::ErrorCodeLine(7, 2), "(7: error code 02)\r\n"},
      {tarn::ModeOneErrorCodeLine(3, 2), "(3: error code y02)\r\n"},
      {tarn::UidlLine(4, "ZZ-1"), "(4: uidl ZZ-1)\r\n"},
      {tarn::CancelledLine(), "(0: cancelled by user)\r\n"},
      {tarn::JudgeLostLine(90, 16, 12), "(0: error code 90-16 12s)\r\n"},
      {tarn::JudgeLostLine(91, 0, 0), "(0: error code 91-00 0s)\r\n"},
  };
  // Each line puts a number, a colon and text in parentheses, then CR LF. Codes have two digits,
  // mode one adds a 'y', and a lost judgement gives both codes and the seconds.
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

TEST(CheckStatusCode, LinesGoIntoTheEngineTraceWhileItRecords) {
  ResetPop3Engine();  // no program folder: the trace stays in memory
  // Tracing is still off, so this line is dropped and the first read returns nothing.
  tarn::TraceCheckStatus(tarn::SuccessCodeLine(5));
  std::string trace;
  Pop3GetTrace(1, trace, 1024);
  EXPECT_EQ(trace, "");
  // From here on each line is appended in call order, even a bare CR LF.
  Pop3SetOption(Pop3OptionTrace, 1);
  tarn::TraceCheckStatus("\r\n");
  tarn::TraceCheckStatus(tarn::CheckModeLine(0));
  tarn::TraceCheckStatus(tarn::ErrorCodeLine(3, 12));
  Pop3GetTrace(1, trace, 1024);
  EXPECT_EQ(trace, "\r\n(0: check mode 00)\r\n(3: error code 12)\r\n");
  Pop3SetOption(Pop3OptionTrace, 0);
}
