/*
 * Builds the one-line status records of a check and passes them to the POP3 trace. CheckStatusLine
 * frames every record as "(" number ": " text ")" CR LF. The coded variants first format their
 * code as two digits with snprintf, then wrap the result.
 */
#include "check/statuscode.h"

#include <cstdio>

#include "pop3/pop3trace.h"

namespace tarn {

std::string CheckStatusLine(long number, std::string_view text) {
  std::string line = "(" + std::to_string(number) + ": ";
  line += text;
  line += ")\r\n";
  return line;
}

namespace {
// Formats one int into a 32-byte buffer. snprintf truncates instead of overrunning, so a longer
// result is cut, never spilled.
std::string Two(const char* fmt, int code) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, code);
  return buf;
}
}  // namespace

std::string CheckModeLine(int mode) { return CheckStatusLine(0, Two("check mode %02d", mode)); }
std::string SuccessCodeLine(int code) { return CheckStatusLine(0, Two("success code %02d", code)); }
std::string ErrorCodeLine(long number, int code) { return CheckStatusLine(number, Two("error code %02d", code)); }
std::string ModeOneErrorCodeLine(long number, int code) {
  return CheckStatusLine(number, Two("error code y%02d", code));
}
std::string UidlLine(long number, std::string_view uidl) {
  return CheckStatusLine(number, "uidl " + std::string(uidl));
}
std::string CancelledLine() { return CheckStatusLine(0, "cancelled by user"); }
std::string JudgeLostLine(int stage, int checkpoint, unsigned seconds) {
  char buf[48];
  // Example: stage 90, checkpoint 3 and 12 seconds give "error code 90-03 12s".
  std::snprintf(buf, sizeof buf, "error code %02d-%02d %us", stage, checkpoint, seconds);
  return CheckStatusLine(0, buf);
}

void TraceCheckStatus(std::string_view line) { Pop3Trace(line); }

}  // namespace tarn
