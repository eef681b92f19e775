// The individual log of a general-log entry: the check run named the log after the mail's date
// (LOG\888888\yyyymmddhhnnss for the new-mail log, LOG\yyyymm\ddhhnnss for the deletion log),
// ".TXT" first and ".001" to ".999" for later mails of the same second, and wrote the entry's
// identifier into the log's "識別情報 ： " line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "check/opener.h"
#include "platform/paths.h"

// The log of the entry with the date text and identifier of a general-log row (newMailLog: the
// row is from LOG02). The date is the first "yyyy/mm/dd hh:nn:ss" of dateText (a date the check run
// did not take from the Date: header reads "-yyyy/..."). Candidates are tried in order, past a
// missing or unreadable one: a log taken back with its record (a killed call's deletion the server
// never made) leaves a gap before the logs of later mails of that second, and those logs are still
// their records'. A candidate is the entry's log when its header block has no identifier or the
// identifier equals identifier. The window's events are pumped after each line read. "" when none
// is found.
std::string FindIndividualLogForEntry(const TAppPaths& paths, std::string_view dateText, bool newMailLog,
                                      std::string_view identifier);

// The log opening rule, for a stored log or mail the user asks to see: a ".TXT" or ".EML" file
// (in any case) goes to the desktop's program for its type; any other name (".001" ...) and a
// failed association go to the user's text editor, unless the file has gone meanwhile. done hears
// the outcome once it is known (the opener's callbacks say when); the caller says a failure.
enum class TLogOpen { Opened, Gone, Failed };
void OpenLogFile(TFileOpener& opener, const std::string& path, std::function<void(TLogOpen)> done);
