// The status grid: the check routines' working table of the mails handled in one call (the main
// form's hidden StringGrid1, 14 columns, row 0 the titles), and TMailMark, the verdict letter of a
// handled mail in column 0.
//
//   0 mark            5 Reply-To          10 size text
//   1 message number  6 To (cut)          11 UIDL ("" without UIDL)
//   2 Return-Path     7 Subject (cut)     12 PseudoUidl (mode 01: the UIDL again)
//   3 date text       8 account label     13 size of the mail buffers
//   4 From (cut)      9 "*" multipart, "-" not
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

class TStringGrid;

enum class TMailMark : char {
  Delete = 'D',      // spam, deleted on the server
  New = 'N',         // new mail, notified
  NewKept = 'n',     // new mail kept by a keep rule, notified
  Silent = 'H',      // new mail, not notified
  SilentKept = 'h',  // new mail kept by a keep rule, not notified
  None = 0,          // an empty or unknown cell
};

inline constexpr int kStatusGridColumns = 14;
using TStatusGridRow = std::array<std::string, kStatusGridColumns>;

enum TStatusGridColumn : int {
  kColMark = 0,
  kColNumber,
  kColReturnPath,
  kColDate,
  kColFrom,
  kColReplyTo,
  kColTo,
  kColSubject,
  kColHost,
  kColMultipart,
  kColSize,
  kColUidl,
  kColPseudoUidl,
  kColBufferSize,
};

std::string MailMarkText(TMailMark mark);
TMailMark MailMarkFromText(std::string_view cell);
inline bool IsNotified(TMailMark m) { return m == TMailMark::New || m == TMailMark::NewKept; }
inline bool IsKeptByRule(TMailMark m) { return m == TMailMark::NewKept || m == TMailMark::SilentKept; }
inline bool IsSilent(TMailMark m) { return m == TMailMark::Silent || m == TMailMark::SilentKept; }

// The flags the verdict is decided from: the judging outcome after the last pass, and the
// notification switches of the settings.
struct TMailMarkInputs {
  bool NoNotify = false;    // TJudgeOutcome NoNotify
  bool DeleteFlag = false;  // TJudgeOutcome DeleteFlag
  bool KeepFlag = false;    // TJudgeOutcome KeepFlag: an allow entry, a keep rule or the unreliable-data keep
  bool HtmlFlag = false;    // TJudgeOutcome HtmlFlag
  bool HtmlNoMes = false;   // MAIL HTML_NOMES
  bool AcNoMes = false;     // MAIL AC_NOMES
  int NoticeOff = 0;        // HOST_n NOTICE_OFF
};
// The first rule that applies gives the letter: no-notify; delete without keep; silent HTML;
// silent account (NOTICE_OFF 1 for mails not kept, 2 for all); kept; otherwise new.
TMailMark DecideMailMark(const TMailMarkInputs& in);

// The values of columns 1 to 13 of a handled mail, filled as the last step of the mail.
struct TStatusGridValues {
  int MessageNumber = 0;
  std::string ReturnPath;
  std::string DateText;      // without the "-" mark
  std::string FromForLog;
  std::string ReplyTo;
  std::string ToForLog;
  std::string SubjectForLog;
  std::string AccountLabel;  // tarn::AccountLabel(POP3Display, POP3HostName)
  bool Multipart = false;
  std::string SizeText;
  std::string Uidl;          // "" while the account does not use UIDL
  std::string PseudoUidl;
  long long BufferSize = 0;
};
// Columns 1 to 13 as the grid holds them: values trimmed of trailing blanks where the logs expect
// it, the date without its mark, "*" or "-".
void FillStatusGridValues(TStatusGridRow& row, const TStatusGridValues& values);

// The grid of the main form (Ttrnmain::StringGrid1; the form writes the titles of row 0).
// At the start of a call that found mails: MessageCount + 2 rows, rows 1 to MessageCount + 1
// emptied. A call never uses more rows than mails it visits, so its last row always exists.
void ClearStatusGrid(TStringGrid& grid, int messageCount);
// Column 0 of a row, right after the judgement.
void SetStatusGridMark(TStringGrid& grid, int row, TMailMark mark);
// Columns 1 to 13 of a row, as the last step of the mail.
void FillStatusGridRow(TStringGrid& grid, int row, const TStatusGridValues& values);
TStatusGridRow StatusGridRow(const TStringGrid& grid, int row);
// Rows 1 to handledCount, in handling order: the input of the general-log writers.
std::vector<TStatusGridRow> StatusGridRows(const TStringGrid& grid, int handledCount);
