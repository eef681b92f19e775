// The current-mail record: the header fields of the one mail in hand (a fetched mail under check,
// a logged mail under the quick test, or a mail the manual deletion compares), and LastMatch, the
// result of the last regular-expression wrapper call. One instance for the program; checks, the
// quick test and the manual deletion never run at the same time, so no lock is needed.
#pragma once

#include <string>

struct TMailHeaderFields {
  std::string EngineStamp;   // value of the decoder's own "X-TRN-POP3Engine:" line
  std::string ReturnPath;
  std::string From;          // decoded
  std::string ReplyTo;
  std::string To;
  std::string Cc;
  std::string Subject;       // decoded
  std::string FirstReceived; // filled only by the quick test
  std::string ContentType;   // filled by the header stage of the judging
  std::string DateText;      // "%04u/%02u/%02u %02u:%02u:%02u" Japan time, without the "-" mark
  int DateDerived = 0;       // 1 when DateText was not taken from a valid Date: line
  int MailSize = 0;
  int MultipartIndicator = 0;  // 0 multipart, -1 not multipart
  std::string LastMatch;     // result of the last regular-expression wrapper call
  // Working slots of the windows (connection test report, management screen record fields).
  std::string Spare1;
  std::string Spare2;
};

// The one record, and a reset to a fresh record for tests.
TMailHeaderFields& MailHeaderFields();
void ResetMailHeaderFields();
