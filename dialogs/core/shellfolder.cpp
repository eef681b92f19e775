/*
 * Finds the user's desktop, autostart and applications folders on a freedesktop system for
 * GetSpecialFolderPath. The desktop comes from XDG_DESKTOP_DIR in user-dirs.dirs, or else from
 * $HOME/Desktop, and is returned only when that folder exists. The other two are fixed subfolders
 * of the XDG config and data homes.
 */
#include "dialogs/core/shellfolder.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/fileio.h"
#include "platform/paths.h"

namespace {

// XDG_DESKTOP_DIR of user-dirs.dirs: a shell-style line XDG_DESKTOP_DIR="$HOME/Desktop" whose value
// is "$HOME" followed by a path, or an absolute path. Empty when the file or the line is missing.
std::string UserDirsDesktop(const std::string& configHome, const std::string& home) {
  std::vector<std::string> lines;
  if (configHome.empty() || tarn::LoadLines(configHome + "/user-dirs.dirs", lines) != tarn::ReadStatus::Ok) return {};
  constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
  for (std::string_view line : lines) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    // A quoted value loses its quotes: "$HOME/Desktop" becomes $HOME/Desktop.
    if (line.size() >= 2 && line.front() == '"') line = line.substr(1, line.find('"', 1) - 1);
    if (line.starts_with("$HOME")) {
      if (home.empty()) return {};
      // substr(5) drops the five characters of $HOME, so with HOME=/home/u the value $HOME/Desktop
      // gives /home/u/Desktop.
      return home + std::string(line.substr(5));
    }
    return line.starts_with("/") ? std::string(line) : std::string();
  }
  return {};
}

std::string DesktopFolder() {
  const char* h = std::getenv("HOME");
  const std::string home = h ? h : "";
  std::string desktop = UserDirsDesktop(tarn::XdgConfigHome(), home);
  if (desktop.empty() && !home.empty()) desktop = home + "/Desktop";
  while (desktop.size() > 1 && desktop.back() == '/') desktop.pop_back();
  return tarn::DirectoryExists(desktop) ? desktop : std::string();
}

// An empty base stays empty, so an unknown home makes GetSpecialFolderPath return false instead of
// a relative path.
std::string Below(const std::string& base, const char* name) { return base.empty() ? base : base + "/" + name; }

}  // namespace

bool GetSpecialFolderPath(int folder, std::string& path) {
  switch (folder) {
    case kCsidlDesktop:
    case kCsidlDesktopDirectory: path = DesktopFolder(); break;
    case kCsidlStartup: path = Below(tarn::XdgConfigHome(), "autostart"); break;
    case kCsidlPrograms: path = Below(tarn::XdgDataHome(), "applications"); break;
    default: path.clear();
  }
  return !path.empty();
}
