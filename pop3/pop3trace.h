// The engine trace: the POP3 dialogue log the user switches on for diagnosis.
//
// While TraceEnabled (option 4) is 1, every command the engine sends (the password of PASS and the
// digest of APOP replaced by "********"), every status line it receives, every time-out, failure
// and recovery, and the status lines the check routines add, go to TraceBuffer (at most
// kPop3TraceMax bytes; a full buffer takes no more) and at the same moment to the running trace
// file LOG/DEBUG/DEBUG99.TXT, opened, appended and closed for every text so that the dialogue up to
// the last line survives when the program ends in the middle of a check. A file the engine creates
// begins with three lines: a warning to hide personal data, an empty line, and the stamp
// "(yyyy/mm/dd hh:nn:ss -> No.%x 強制終了 Recorded by v2.31)" with the check run's current account
// number (CheckRunState().CurrentAccountNumber).
//
// Texts come from the worker threads and from the calling thread; one mutex keeps them whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Adds a text (whole lines with their CR LF) to the trace when tracing is on; nothing otherwise.
// Errors of the file are ignored: tracing never fails a step.
void Pop3Trace(std::string_view text);

// Clears buffer; with flag 1 copies the trace into it, at most size - 1 bytes.
void Pop3GetTrace(int flag, std::string& buffer, size_t size);

// Empties TraceBuffer (option 4 set to 1).
void Pop3ClearTrace();
