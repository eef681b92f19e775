// The user's text editor, for the list and log files the tray menu opens.
//
// The editor is the command line of $VISUAL, else of $EDITOR (split into words like any command
// line of the user, e.g. "gedit --wait"), with the file as its last argument; without either, the
// desktop's program for the file through xdg-open. It is started with an argument vector, never
// through a shell, so a file name with blanks or quotes reaches it whole.
#pragma once

#include <string>
#include <vector>

namespace tarn {

// The editor commands for this file in the order they are tried: $VISUAL, $EDITOR (each when set
// and not blank), xdg-open; each with the path as its last word.
std::vector<std::vector<std::string>> TextEditorCommands(const std::string& path);

// Starts the first editor command that can be started on the file. wait: returns only when that
// editor has ended (the Windows program waited for its editor, so that a list was not changed
// under the user); otherwise it is started detached. Its standard input is /dev/null. True when
// an editor was started.
bool OpenInTextEditor(const std::string& path, bool wait);

}  // namespace tarn
