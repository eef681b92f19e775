// The user's tool commands, shared by the tray's tools and commands and the management screen's
// Tools menu: how one is opened or started, and which file's icon its menu item shows.
//
// A command is the user's own text, written for the Windows programs it was made for. Running it as
// written is the feature, so it is split into words the way those programs split their command
// lines (tarn::SplitCommandLine) and started without a shell; what the Windows shell's "open" did
// with a whole text is kept: an executable file is run, a document, folder or address goes to the
// desktop's program for it. Nothing here waits for what it started.
//
// The settings keep a command as CP932 text; StartWords and ShellOpen take it as file-system names
// (tarn::FileSystemName of the whole text, which splits the same: blanks and quotes are ASCII in
// both), so a program in a folder named in Japanese starts.
#pragma once

#include <string>
#include <vector>

#include "check/opener.h"

namespace tarn {

// Starts words[0] with the other words as its arguments, detached, in dir (empty: ours). False for
// no words or a program that could not be executed.
bool StartWords(const std::vector<std::string>& words, const std::string& dir = std::string());

// Whether text is an address: it begins with one of the schemes the desktop opens (http://,
// https://, ftp://, file://, mailto: ..., in any letter case). A command line that merely carries an
// address as an argument ("browser https://...") is none.
bool IsAddress(const std::string& text);

// The shell's "open" of text as one name: an executable file is started, an address (IsAddress) or
// an existing file or folder goes to opener (nobody hears whether a program took it). False when
// text names none of these or the executable could not be started.
bool ShellOpen(TFileOpener& opener, const std::string& text);

// The file whose icon a command shows: "*.htm" (the icon of web pages) for an address, the file or
// folder the command names, else for a command line that begins with an absolute path the first
// existing file among its growing blank-separated prefixes (a program path with blanks that nobody
// quoted, followed by arguments). Quotes are ignored. command is the setting's CP932 text, the file
// found a file-system name. "" when none is found.
std::string ToolIconSource(const std::string& command);

}  // namespace tarn
