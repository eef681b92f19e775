/*
 * Decides, from the crash record's fields in CheckRunState(), how the mail that record names is
 * handled, and builds the error report that can take its place. ProblemMailAction matches the
 * record's UIDL against a mail's UIDL, and the two failure flags choose between fetching the mail
 * whole and writing a report. For ReportRetr, PutProblemLinesIntoTrace first copies the previous
 * record's Date, From and Subject lines into the trace in memory. BuildErrorReportMail then builds
 * the subject and header from fixed texts, and the body from those trace lines.
 */
#include "check/errorreport.h"

#include <cstdio>

#include "app/checkstate.h"
#include "check/mailtrace.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "pop3/headerutil.h"

namespace {

// The subject was formed in a 1024-byte text.
constexpr size_t kSubjectMax = 1023;

// Each field is zero-padded to a fixed width, so a four-digit year gives 19 characters; snprintf
// cuts anything longer to the 32-byte buffer.
std::string LocalDateText(const tarn::CivilTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace

bool HasErrorReportTag(std::string_view subject) {
  return tarn::FindDbcs(subject, kErrorReportTag) != std::string_view::npos;
}

// The sender only has to contain "Unknown" somewhere, not equal it.
bool LooksLikeErrorReport(std::string_view subject, std::string_view from) {
  return HasErrorReportTag(subject) && tarn::FindDbcs(from, "Unknown") != std::string_view::npos;
}

// An empty record UIDL names no mail, even for an empty uidl. A crash outside RETR gets a whole
// RETR fetch; after a failed RETR only the report's header line depends on TOP.
TProblemMailAction ProblemMailAction(std::string_view uidl) {
  const TCheckRunState& st = CheckRunState();
  if (st.ProblemUidl.empty() || st.ProblemUidl != uidl) return TProblemMailAction::None;
  if (!st.ProblemCrashedInRetr) return TProblemMailAction::FetchWhole;
  return st.ProblemCrashedInTop ? TProblemMailAction::ReportTopRetr : TProblemMailAction::ReportRetr;
}

TErrorReportMail BuildErrorReportMail(long long size, std::string_view uidl, const std::vector<std::string>& traceLines,
                                      int64_t unixSeconds) {
  TErrorReportMail m;
  std::string subject = kErrorReportTag;
  subject.append(" SIZE: ").append(std::to_string(size)).append(" / UIDL: ").append(uidl);
  // Only a long UIDL can push the subject past 1023 bytes, and CutBytes shortens it to that.
  m.Subject = std::string(tarn::CutBytes(subject, kSubjectMax));
  m.From = "Unknown";
  m.DateText = LocalDateText(tarn::LocalTime(unixSeconds));

  std::string h;
  h += "Return-Path: <>\r\n";
  h += "Date: ";
  // The same clock reading gives local time for DateText and Japan time for this line.
  h += FormatRfcDateJst(tarn::JapanTime(unixSeconds));
  h += "\r\nFrom: Unknown\r\nTo: Unknown\r\nSubject: ";
  h += m.Subject;
  h += "\r\nMessage-Id: <";
  // The UIDL appears in both the Message-Id and the X-UIDL line, so the report carries the problem
  // mail's identity.
  h += uidl;
  h += "@uidl>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
       "Content-Transfer-Encoding: 7bit\r\nX-UIDL: ";
  h += uidl;
  h += "\r\nX-TRN-POP3Engine: (error)\r\n";
  m.HeaderText = std::move(h);

  for (const std::string& line : traceLines) {
    m.BodyText += line;
    m.BodyText += "\r\n";
  }
  return m;
}

void PutProblemLinesIntoTrace() {
  TCheckRunState& st = CheckRunState();
  // A trace with fewer than kTraceLineCount lines has no Date, From or Subject slots, so it is
  // left unchanged.
  if (st.MailTraceLines.size() < kTraceLineCount) return;
  // A record read without those lines leaves the bare labels in place.
  if (!st.ProblemDate.empty()) st.MailTraceLines[kTraceDate] = st.ProblemDate;
  if (!st.ProblemFrom.empty()) st.MailTraceLines[kTraceFrom] = st.ProblemFrom;
  if (!st.ProblemSubject.empty()) st.MailTraceLines[kTraceSubject] = st.ProblemSubject;
}
