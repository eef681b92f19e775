// The openers of files, folders and addresses: the desktop's program for them (xdg-open), and for
// the lists and logs the user's text editor.
//
// Lists and logs are text, whatever their first line looks like (a log begins with "Return-Path:",
// which the desktop's type sniffing takes for a mail). The editors are tried in this order, each
// with the file as its last argument:
//   1. the desktop's default application for text/plain: its desktop entry, named by
//      `xdg-mime query default text/plain`, looked up in the applications folders of
//      $XDG_DATA_HOME and $XDG_DATA_DIRS, and started by its Exec line (the file in place of its
//      %f, %F, %u or %U; an entry that needs a terminal is passed over);
//   2. xdg-open, which leaves the choice to the desktop;
//   3. the command line of $VISUAL, then of $EDITOR (split into words like any command line of
//      the user, e.g. "vi -R"): these are mostly terminal editors, so each runs inside a terminal
//      emulator ($TERMINAL, else x-terminal-emulator) with -e, or, where there is none, in the
//      terminal this program was started from; with neither they are passed over.
// Each is started with an argument vector, never through a shell, so a file name with blanks or
// quotes reaches it whole. A command that ends with a failing status within kQuickEndMs of its
// start did not open the file (a terminal editor without a terminal, xdg-open without a program
// for the file), and the next one is tried.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarn {

// One command of an opener. OwnTerminal: it runs in the terminal this program was started from
// (standard input and output kept, in this program's session); else it runs in a session of its
// own with standard input from /dev/null.
struct TOpenCommand {
  std::vector<std::string> Words;
  bool OwnTerminal = false;

  bool operator==(const TOpenCommand&) const = default;
};

// An end within this time of the start with a failing status says that nothing was opened.
inline constexpr uint64_t kQuickEndMs = 5000;

// The editor commands for this file in the order they are tried; startedFromTerminal tells that
// this program's standard input is a terminal (the one-argument form asks it).
std::vector<TOpenCommand> TextEditorCommands(const std::string& path, bool startedFromTerminal);
std::vector<TOpenCommand> TextEditorCommands(const std::string& path);

// The desktop's opener for a file, folder or address.
std::vector<TOpenCommand> DesktopOpenerCommands(const std::string& target);

// The words of a desktop entry's Exec value (as the file holds it) with `path` in place of the
// file field code (%f %F %u %U), the other field codes dropped and "%%" made "%"; with no file
// field code the path is added at the end. Empty for an empty or malformed value (an open quote).
std::vector<std::string> DesktopExecWords(const std::string& execValue, const std::string& path);

// The box of an open that nothing took: "<label>のオープンに失敗しました。" and the file's path
// (a file-system name) on the next line, so that the user can open it by hand.
std::string OpenFailureText(const std::string& label, const std::string& path);

// Whether a command that ended with this wait status after ranMs did not open the file.
bool EndedWithoutOpening(int status, uint64_t ranMs);

// Calls ended(status) once the child pid has ended (the window's event loop goes on meanwhile;
// without a window the wait happens in the call).
using TChildWatch = std::function<void(int pid, std::function<void(int status)> ended)>;

// Tries the commands in order without blocking: the first that can be started is watched; when it
// ends without having opened the file (EndedWithoutOpening), the next is tried. done(opened) once
// that is known: true when a command took the file (it has ended by then), false when none did; it
// runs before the call returns when no command can be started.
void RunOpenCommands(const TChildWatch& watch, std::vector<TOpenCommand> commands, std::function<void(bool opened)> done);

}  // namespace tarn
