// The start-up shortcut of the program: a freedesktop desktop entry "Tarnwick.desktop" (in place of
// the Windows program's Tarnwick.lnk), which the desktop runs at login when it lies in the Startup
// folder ($XDG_CONFIG_HOME/autostart, GetSpecialFolderPath). Shared by the auxiliary settings and
// the setup program, so it uses nothing of the windows.
//
// The entry: Type=Application, Name=Tarnwick, Exec= the program and its arguments, each quoted and
// escaped as the desktop-entry format asks (inside the quotes \ " ` $ get a backslash, % is
// doubled, and the value's own escapes double every backslash), Path= the working folder,
// Comment= the description.
//
// The arguments are one command line, as typed into the auxiliary settings: its words are split as
// the program splits a command line (tarn::SplitCommandLine: blanks separate, double quotes group),
// so "-l" "my lists" is two arguments and a quoted folder with a blank is one. The entry holds each
// word in UTF-8 (the format's encoding); read back, the words are joined again with blanks, a word
// with a blank, tab or quote in quotes, so the same command line reads back as it was written.
#pragma once

#include <string>

inline constexpr const char kStartupShortcutName[] = "Tarnwick.desktop";

struct TShortcut {
  std::string Target;     // the program file, full path
  std::string Arguments;  // the command line after the program (CP932)
  std::string WorkingDir;
  std::string Description;

  bool operator==(const TShortcut&) const = default;
};

// Writes (or overwrites) the entry in file; the folder is created when missing. An entry on the
// desktop is made executable (launcher): desktops start a .desktop file lying there only when it
// is. False when it could not be written.
bool CreateShortcut(const std::string& file, const TShortcut& shortcut, bool launcher = false);

// Reads an entry back; false, shortcut untouched, when the file cannot be read or has no Exec.
bool ReadShortcut(const std::string& file, TShortcut& shortcut);

// Whether two program paths name the same file (both made canonical; a path that cannot be made
// canonical is compared as written).
bool SameProgram(const std::string& a, const std::string& b);
