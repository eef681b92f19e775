// Starting other programs: the user's tools and commands, and a new instance of tarnwk itself.
//
// A started program is detached: it gets its own session, is no child of ours once it runs (so it
// never lingers as a zombie and outlives a restart), and inherits no descriptor of ours (the
// program's descriptors are all close-on-exec). Success means that the program was executed; a
// missing or non-executable file, or a working folder that cannot be entered, is a failure the
// caller sees, not a silent child that dies at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

// The full path of the running program file. A file replaced while running (an update) is named
// by its path, without the kernel's " (deleted)" mark.
std::string ProgramFile();

// Starts `program` with `args` (argv[1] on) in `workDir` (empty: ours). A program name without "/"
// is looked up in PATH. True when the program was executed.
bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workDir = std::string());

// A program started detached, as the system knows it: its process id and the start time the
// kernel gave it (clock ticks since boot). The pair names that one program: once it has ended, its
// id may be given to another, whose start time differs, so nothing below ever reaches that one.
struct TStartedProcess {
  int Pid = 0;
  unsigned long long StartTime = 0;
};
// As StartDetached; started gets the program's id and start time (both 0 when it was not started,
// and when a test's starter took the call).
bool StartDetached(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                   TStartedProcess& started);
// Whether the program still runs (a program that has ended and waits to be reaped counts as ended).
bool ProcessRunning(const TStartedProcess& process);
// Asks the program to end (SIGTERM) when it still runs; true when the request was sent.
bool AskProcessToEnd(const TStartedProcess& process);

// The file that StartDetached and RunAndWait execute for `program`: the name itself when it holds
// a "/", else the first executable file of that name in PATH; empty when there is none.
std::string FindProgram(const std::string& program);

// Starts `program` with `args` in `workDir` (empty: ours) as our child, its standard output going
// nowhere (the Windows program started it hidden), and waits without a time limit until it ends.
// The exit status (0-255; 128 + the signal for a program killed by one), or kRunFailed when it
// could not be executed (not found, not executable, the working folder cannot be entered).
inline constexpr int kRunFailed = -1;
int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               const std::string& workDir = std::string());

// Splits a command line the way Windows programs split theirs: blanks and tabs separate words,
// double quotes group (a doubled quote inside quotes is one quote), and backslashes are literal
// except before a quote (2n backslashes and a quote: n backslashes and the quote groups; 2n+1:
// n backslashes and a literal quote). The line is file-system text (a setting through
// tarn::FileSystemName, the environment): UTF-8 has no ASCII byte inside a character, so the split
// reads bytes, and the words go to the system as they are.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Tests replace the starter (every StartDetached call goes to the hook); an empty one restores it.
using ProcessStarter = std::function<bool(const std::string& program, const std::vector<std::string>& args,
                                          const std::string& workDir)>;
void SetProcessStarterForTests(ProcessStarter starter);

}  // namespace tarn
