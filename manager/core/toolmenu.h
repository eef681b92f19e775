// The management screen's own tools ("ツール(&T)" menu, section [TOOL] of tarnwk.ini) without
// windows: the ten slots the tool dialog edits, the file or folder a tool or add-on is given for
// the view and selection, and the running of a tool's command.
//
// A slot x (1 .. 9, a) is MEI_x, the menu caption, and EXE_x, the command: a program with or
// without arguments, a document, a folder or an Internet address, in which "%f" stands for the
// selected file and "%d" for its folder. A slot is in use when its name is not empty.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "check/opener.h"
#include "platform/inifile.h"
#include "platform/paths.h"

inline constexpr int kToolSlots = 10;

// The names and commands of the ten slots as [TOOL] holds them.
struct TToolSlots {
  std::array<std::string, kToolSlots> Names, Commands;
};
TToolSlots ReadToolSlots(const tarn::IniFile& ini);

// Writes MEI_x and EXE_x of slot (0 .. 9); empty texts delete the slot. False when either write
// failed (the file could not be written or read).
bool StoreToolSlot(tarn::IniFile& ini, int slot, const std::string& name, const std::string& command);

// The slot's line of the dialog's chooser: "%x. name", or "%x. 未登録" without a name.
std::string ToolSlotLine(int slot, const std::string& name);

// What a tool or add-on is given for the chosen view (view list index) and the selected rows of the
// log list (selectedFile: the one selected row's file when exactly one is selected):
//   one row of an individual-log view selected: its file, when that exists;
//   no row selected in a folder view: the folder with a closing "/"; in the view "個別ログ" (all
//     folders) the LOG folder for a tool, nothing for an add-on;
//   a list or general-log view: its file;
//   otherwise (several rows of a folder view selected): "".
// entry: the view list's text of the chosen view ("@202401" ...).
struct TToolSelection {
  int View = -1;
  std::string_view Entry;
  int SelectedRows = 0;
  std::string SelectedFile;
};
std::string ToolTargetPath(const TAppPaths& paths, const TToolSelection& selection, bool forAddon);

// The folder part of a target path with its closing "/"; "" for "".
std::string ToolTargetFolder(const std::string& path);

// Every "%f" of text replaced by path and every "%d" by folder, in one pass: a path that holds "%f"
// or "%d" itself is put in as it is.
std::string ExpandToolPlaceholders(std::string_view text, const std::string& path, const std::string& folder);

// Runs a tool's command for path, without waiting for it. The command with its placeholders
// replaced goes to the shell's "open" (tray/core/toolcommand.h) when it names an address, a file or
// a folder; any other command is split into words as the tray splits a user's command line, the
// placeholders replaced inside each word (so a path with blanks stays one argument), and started
// without a shell; a word that held only placeholders and became empty is left out. False when
// neither way started anything (the screen says nothing then). command is the setting's CP932 text,
// path a file-system name.
bool RunToolCommand(const std::string& command, const std::string& path, TFileOpener& opener);
