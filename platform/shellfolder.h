// The user's special folders, named by the shell folder numbers of the Windows program, found the
// way this desktop names them. Shared by the settings dialogs, the management screen and the setup
// program, so it uses nothing of the windows.
//
//   desktop (kCsidlDesktop, kCsidlDesktopDirectory): the folder `xdg-user-dir DESKTOP` names:
//       XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else XDG_DESKTOP_DIR of the
//       environment, else $HOME/Desktop; it must exist, since files are saved into it at once (a
//       desktop that shows files creates its folder; one made here would show nothing);
//   Startup (kCsidlStartup): $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), where the
//       desktop starts programs at login from their .desktop files.
// Startup need not exist yet: its users create it when they write there.
#pragma once

#include <string>

inline constexpr int kCsidlDesktop = 0x0000;
inline constexpr int kCsidlStartup = 0x0007;
inline constexpr int kCsidlDesktopDirectory = 0x0010;

// True with the folder's path (no trailing "/") in path; false, path empty, when the folder number
// is not one of the above, when no home folder is known to name it, or for a desktop that does not
// exist.
bool GetSpecialFolderPath(int folder, std::string& path);
