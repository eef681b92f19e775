/*
 * Converts a handled mail's verdict to its one-letter mark and back, decides that verdict from the
 * judging flags and settings, and reads and writes the main form's status grid. ClearStatusGrid
 * sizes the grid at the start of a call. The mark is then set after judging, and columns 1 to 13
 * are filled as the mail's last step. The log writers later read rows 1 to handledCount back. None
 * of the writers here touches row 0.
 */
#include "check/statusgrid.h"

#include "app/trnmain.h"
#include "check/logtext.h"

std::string MailMarkText(TMailMark mark) {
  // None becomes an empty cell. Every other mark's enum value is its own letter.
  return mark == TMailMark::None ? std::string() : std::string(1, static_cast<char>(mark));
}

TMailMark MailMarkFromText(std::string_view cell) {
  // An empty cell, a longer one or an unknown letter reads as None, so all five letters round-trip
  // exactly through MailMarkText.
  if (cell.size() != 1) return TMailMark::None;
  switch (cell[0]) {
    case 'D': return TMailMark::Delete;
    case 'N': return TMailMark::New;
    case 'n': return TMailMark::NewKept;
    case 'H': return TMailMark::Silent;
    case 'h': return TMailMark::SilentKept;
    default: return TMailMark::None;
  }
}

// The order of the tests decides ties: NoNotify beats DeleteFlag, and KeepFlag blocks deletion.
// Example: DeleteFlag, KeepFlag and AcNoMes with NoticeOff 2 give SilentKept. With NoticeOff 1 the
// same flags give NewKept.
TMailMark DecideMailMark(const TMailMarkInputs& in) {
  if (in.NoNotify) return in.KeepFlag ? TMailMark::SilentKept : TMailMark::Silent;
  if (in.DeleteFlag && !in.KeepFlag) return TMailMark::Delete;
  if (in.HtmlNoMes && in.HtmlFlag && !in.KeepFlag) return TMailMark::Silent;
  if (in.AcNoMes && in.NoticeOff == 1 && !in.KeepFlag) return TMailMark::Silent;
  if (in.AcNoMes && in.NoticeOff == 2) return in.KeepFlag ? TMailMark::SilentKept : TMailMark::Silent;
  if (in.KeepFlag) return TMailMark::NewKept;
  return TMailMark::New;
}

void FillStatusGridValues(TStatusGridRow& row, const TStatusGridValues& v) {
  row[kColNumber] = std::to_string(v.MessageNumber);
  row[kColReturnPath] = tarn::TrimRightBlanks(v.ReturnPath);
  row[kColDate] = tarn::PlainDateText(v.DateText);
  row[kColFrom] = tarn::TrimRightBlanks(v.FromForLog);
  row[kColReplyTo] = tarn::TrimRightBlanks(v.ReplyTo);
  row[kColTo] = tarn::TrimRightBlanks(v.ToForLog);
  row[kColSubject] = tarn::TrimRightBlanks(v.SubjectForLog);
  row[kColHost] = v.AccountLabel;
  row[kColMultipart].assign(1, v.Multipart ? '*' : '-');
  row[kColSize] = v.SizeText;
  row[kColUidl] = v.Uidl;
  row[kColPseudoUidl] = v.PseudoUidl;
  row[kColBufferSize] = std::to_string(v.BufferSize);
}

void ClearStatusGrid(TStringGrid& grid, int messageCount) {
  // A negative count is treated as zero, which leaves two rows: the titles and one empty row.
  if (messageCount < 0) messageCount = 0;
  // Example: 3 mails give 5 rows, and rows 1 to 4 are emptied.
  grid.SetRowCount(messageCount + 2);
  for (int r = 1; r <= messageCount + 1; ++r) grid.ClearRow(r);
}

void SetStatusGridMark(TStringGrid& grid, int row, TMailMark mark) {
  if (row >= 1) grid.SetCell(kColMark, row, MailMarkText(mark));
}

void FillStatusGridRow(TStringGrid& grid, int row, const TStatusGridValues& values) {
  if (row < 1) return;
  TStatusGridRow r;
  FillStatusGridValues(r, values);
  // The loop starts at column 1 so the mark already set in column 0 survives. Each string is moved
  // out of the temporary row.
  for (int c = kColNumber; c < kStatusGridColumns; ++c) grid.SetCell(c, row, std::move(r[c]));
}

TStatusGridRow StatusGridRow(const TStringGrid& grid, int row) {
  TStatusGridRow r;
  for (int c = 0; c < kStatusGridColumns; ++c) r[c] = grid.Cell(c, row);
  return r;
}

std::vector<TStatusGridRow> StatusGridRows(const TStringGrid& grid, int handledCount) {
  std::vector<TStatusGridRow> rows;
  for (int r = 1; r <= handledCount; ++r) rows.push_back(StatusGridRow(grid, r));
  return rows;
}
