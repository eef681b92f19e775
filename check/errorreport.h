// The mail that stopped an earlier check, and the error report that stands in for it.
//
// Before every risky step of a mail the crash record HOST\ERRCnn.TXT names the mail and the step.
// When the program ends inside a fetch or a judgement, the next check of the account meets the
// same mail again; fetching and judging it the same way would stop every later check there too. So
// the check routines treat the mail named by the record (by its UIDL) differently:
//   - the record shows no failed RETR: the mail is fetched whole by RETR instead of TOP (some
//     servers break on TOP but serve RETR), and the call ends after it;
//   - the record shows a failed RETR: nothing is fetched. An error report built from fixed texts
//     and the crash record takes the mail's place; it is kept as new mail (its engine stamp is
//     "(error)"), so the user sees it and the mail stays on the server; the call ends after it.
// Without a UIDL no mail can be named: accounts checked without UIDL never take this path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TProblemMailAction {
  None,           // not the mail of the crash record
  FetchWhole,     // fetch it whole by RETR; the header line becomes "header   : NG (RETR)"
  ReportRetr,     // error report; the record failed in a RETR only ("header   : NG (RETR)")
  ReportTopRetr,  // error report; the record failed in TOP and RETR ("header   : NG (TOP/RETR)")
};

// What to do with the mail of this UIDL, from the problem fields of CheckRunState(). The record names
// the mail when its UIDL is not empty and equals uidl byte for byte (case counts).
TProblemMailAction ProblemMailAction(std::string_view uidl);

// The texts of the error report, in the forms the engine leaves after a fetch: the header ends with
// the stamp line "X-TRN-POP3Engine: (error)" and CR LF and has no empty line; the body is the crash
// record's lines, each followed by CR LF; the mail has no attachment names.
struct TErrorReportMail {
  std::string Subject;     // "[TRN-Error-Report] SIZE: %d / UIDL: %s", at most 1023 bytes
  std::string From;        // "Unknown"
  std::string DateText;    // local time "yyyy/mm/dd hh:nn:ss" of the moment, no "-" mark
  std::string HeaderText;
  std::string BodyText;
};

// Builds the report for a mail of this size and UIDL. traceLines: the crash record in memory as it
// stands (the caller has written its header line, and for ReportRetr the previous record's Date,
// From and Subject lines). unixSeconds: one reading of the clock, for the date text (local time) and
// the Date line (Japan time, "+0900").
TErrorReportMail BuildErrorReportMail(long long size, std::string_view uidl, const std::vector<std::string>& traceLines,
                                      int64_t unixSeconds);

// For ReportRetr: lines 4, 5 and 6 of MailTraceLines (Date, From, Subject) become the whole lines
// the previous record held, so the report shows what the mail that stopped the check looked like.
// In memory only; the record file is not saved again.
void PutProblemLinesIntoTrace();

// The subject of an error report begins with this text; the deletion phase never deletes such a mail
// for the partner program, nor does the manual deletion window.
inline constexpr const char* kErrorReportTag = "[TRN-Error-Report]";

// Whether a subject holds the tag as characters: its "[" may be the trail byte of "ー" (0x81 0x5B).
bool HasErrorReportTag(std::string_view subject);
// An error report as the log screens and the deletion window paint it: the tag in the subject and
// "Unknown" in the sender.
bool LooksLikeErrorReport(std::string_view subject, std::string_view from);
