// TCheckStatusCode: the one-line protocol of a check, written into the engine trace between the
// POP3 commands and replies. Every line is "(" number ": " text ")" CR LF; the number is 0 for an
// event of the call or the account and the message number for an event of one mail. No part of
// the program parses these lines: they tell a user reading the trace where a check stopped.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

// "(%d: %s)\r\n".
std::string CheckStatusLine(long number, std::string_view text);

// "(0: check mode 00)" / "(0: check mode 01)".
std::string CheckModeLine(int mode);
// "(0: success code %02d)": 00 no host, 01 no user, 02 no password, 03 empty mailbox, 04 newest
// mail known, 05 normal end.
std::string SuccessCodeLine(int code);
// "(%d: error code %02d)".
std::string ErrorCodeLine(long number, int code);
// "(%d: error code y%02d)" of check mode 01: y00 UIDL listing, y01 LIST listing, y02 one UIDL.
std::string ModeOneErrorCodeLine(long number, int code);
// "(%d: uidl %s)".
std::string UidlLine(long number, std::string_view uidl);
// "(0: cancelled by user)".
std::string CancelledLine();
// "(0: error code 90-%02d %us)" of the header stage, "(0: error code 91-%02d %us)" of the body stage:
// the server was lost at a judging checkpoint, seconds after the judgement began.
std::string JudgeLostLine(int stage, int checkpoint, unsigned seconds);

// Writes a status line into the engine trace (Pop3Trace: recorded only while tracing is on).
void TraceCheckStatus(std::string_view line);

}  // namespace tarn
