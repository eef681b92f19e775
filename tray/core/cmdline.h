// The command line of tarnwk and the start of the program before its windows exist.
//
//   -reset              a restart by the program itself: -wait and -w: are ignored, the start waits
//                       5 s longer, and the single-instance mutex is awaited instead of tried
//   -c, -cs, -cfg, -del one check of all accounts and end (-cs: stay when mail was notified), the
//                       management screen and end, the manual deletion window and end
//   -c:N, -cs:N         as -c and -cs after a delay of N seconds (0 to 120)
//   -l[folder]          lists from another folder; a second resident instance beside the first
//   -wait[N], -w:[N]    sleep N seconds (at most 120) before anything else
// Options are compared without regard to letter case; unknown arguments are ignored. Arguments are
// file-system text (UTF-8 from the terminal or the desktop): they stay so in this record, and the
// -l folder is shown in a message as text through tarn::PathText.
//
// Exit codes: 1 when the start is refused (the server edition's settings window is open, the -l
// folder does not exist, the runtime folder of the presence module cannot be used, another instance
// holds "TRN2EXE"); 0 otherwise, also after the modes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/presence.h"

struct TCommandLineState {
  // The last mode argument (-c, -cs, -cfg, -del, -c:N, -cs:N) as written; the scheduler clears it
  // when a -cs check leaves the program resident.
  std::string Mode;
  // The whole -l argument as written ("-l" when none was given).
  std::string ListArgument = "-l";
  // The folder after -l as a path of this system, "\" turned into "/", ending in "/"; empty: the
  // LIST folder.
  std::string ListFolder;
  // No -l argument: this instance keeps others out with the mutex "TRN2EXE".
  bool UsesMutex = true;
  // -reset was given: this instance was started by a restart of the program.
  bool Reset = false;
};

// The one record of the program, and a reset to the defaults for tests.
TCommandLineState& CommandLine();
void ResetCommandLine();

enum class TCommandLineResult { Ok, MissingListFolder };

// Reads the arguments (without the program name) into `state`, in order, sleeping for -wait and
// -w: as each is read (tarn::SleepMs). Stops at an -l folder that does not exist: MissingListFolder,
// with ListArgument and ListFolder naming it.
TCommandLineResult ReadCommandLine(const std::vector<std::string>& args, TCommandLineState& state);

// A check given on the command line (-c, -cs, -c:N, -cs:N) runs on the scheduler's first tick: that
// tick is due at once, not one timer interval after the start.
bool FirstTickAtOnce(const TCommandLineState& state);

// The list folder of the command line as a path of this system (without a trailing "/"), or empty.
std::string ListFolderPath(const TCommandLineState& state);

// The arguments of a restart of this instance: "-reset", and the -l argument when one was given.
// Without -l this instance held the mutex, and so does its successor: it waits for this instance
// to end and then takes it (WinMain), so a later ordinary start is refused as before.
std::vector<std::string> RestartArguments(const TCommandLineState& state);

// How long a restarted instance waits for its predecessor to release "TRN2EXE".
inline constexpr int kRestartMutexWaitMs = 60000;

// What the start needs from the windows: a message box (caption "Tarnwick") before any form exists,
// and the error output of the command-line checks, which may run with no one at the screen.
class TStartHost {
 public:
  virtual ~TStartHost() = default;
  virtual void WarningBox(const std::string& text) = 0;
  virtual void ErrorOutput(const std::string& text) = 0;
};

// The start up to the creation of the forms, in order: refusal while a window of class
// "TFsetmbox1" exists; the command line into CommandLine(); refusal when the runtime folder cannot
// be used (tarn::presence::CheckRuntimeDir), said in a message box, or on the error output for the
// checks -c, -cs, -c:N and -cs:N; the start delay of a resident start (3 s in the first minute
// after system start, else 1 s; none with a mode argument) and 5 s more after -reset; the mutex "TRN2EXE" when no -l was given (a restart awaits it, up to
// kRestartMutexWaitMs). Returns -1 to go on creating the forms, or the exit code (1) when the start
// is refused.
int PrepareStart(const std::vector<std::string>& args, TStartHost& host, tarn::presence::NamedMutex& mutex);
