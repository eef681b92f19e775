// The user's text editor, for the list and log files the tray menu and the management screen open.
//
// Lists and logs are text, whatever their first line looks like (a log begins with "Return-Path:",
// which the desktop's type sniffing takes for a mail). The editors are tried in this order, each
// with the file as its last argument:
//   1. the command line of $VISUAL, else of $EDITOR (split into words like any command line of the
//      user, e.g. "gedit --wait");
//   2. the desktop's default application for text/plain: its desktop entry, named by
//      `xdg-mime query default text/plain`, looked up in the applications folders of
//      $XDG_DATA_HOME and $XDG_DATA_DIRS, and started by its Exec line (the file in place of its
//      %f, %F, %u or %U; an entry that needs a terminal is passed over);
//   3. xdg-open, which leaves the choice to the desktop.
// Each is started with an argument vector, never through a shell, so a file name with blanks or
// quotes reaches it whole.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarn {

// The editor commands for this file in the order they are tried.
std::vector<std::vector<std::string>> TextEditorCommands(const std::string& path);

// The words of a desktop entry's Exec value (as the file holds it) with `path` in place of the
// file field code (%f %F %u %U), the other field codes dropped and "%%" made "%"; with no file
// field code the path is added at the end. Empty for an empty or malformed value (an open quote).
std::vector<std::string> DesktopExecWords(const std::string& execValue, const std::string& path);

// An editor started as a child of this process (in its own session, standard input /dev/null), so
// that its end can be waited for without blocking: Pid is -1 when no command could be started.
// LastResort: the editor is xdg-open, whose exit status tells whether it found a program for the
// file (0) or not.
struct TEditorStart {
  pid_t Pid = -1;
  bool LastResort = false;
};
TEditorStart StartTextEditor(const std::string& path);

// xdg-open started on a file or folder as a child of this process, as StartTextEditor starts its
// last resort; LastResort is set, since its exit status tells whether it found a program.
TEditorStart StartDesktopOpener(const std::string& target);

// Starts the first editor command that can be started on the file, detached (nobody waits for it).
// True when one was started.
bool OpenInTextEditor(const std::string& path);

}  // namespace tarn
