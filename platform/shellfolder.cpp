#include "platform/shellfolder.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/fileio.h"
#include "platform/paths.h"

namespace {

// XDG_DESKTOP_DIR of user-dirs.dirs, read as xdg-user-dirs and GLib read it: a line
//   XDG_DESKTOP_DIR="$HOME/Desktop"
// (blanks allowed before the name and around "="), whose quoted value is "$HOME" alone or followed
// by "/" and a path, or an absolute path; a backslash takes the next character as it is. Other
// lines, comments and values of another form are passed over; the last valid line wins. Empty
// when the file or such a line is missing.
std::string UserDirsDesktop(const std::string& configHome, const std::string& home) {
  std::vector<std::string> lines;
  if (configHome.empty() || tarn::LoadLines(configHome + "/user-dirs.dirs", lines) != tarn::ReadStatus::Ok) return {};
  auto skipBlanks = [](std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  };
  std::string desktop;
  for (std::string_view line : lines) {
    skipBlanks(line);
    if (!line.starts_with("XDG_DESKTOP_DIR")) continue;
    line.remove_prefix(15);
    skipBlanks(line);
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    skipBlanks(line);
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);
    std::string value;
    if (line.starts_with("$HOME")) {
      line.remove_prefix(5);
      if (!line.starts_with('/') && !line.starts_with('"')) continue;
      if (home.empty()) continue;
      value = home;
    } else if (!line.starts_with('/')) {
      continue;
    }
    for (size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    desktop = value;
  }
  return desktop;
}

// As xdg-user-dir finds it: the script sources user-dirs.dirs, so a line there wins over
// XDG_DESKTOP_DIR of the environment, which is taken as it is (an absolute path); then ~/Desktop.
std::string DesktopFolder() {
  const char* h = std::getenv("HOME");
  const std::string home = h ? h : "";
  std::string desktop = UserDirsDesktop(tarn::XdgConfigHome(), home);
  if (const char* env = std::getenv("XDG_DESKTOP_DIR"); desktop.empty() && env && *env == '/') desktop = env;
  if (desktop.empty() && !home.empty()) desktop = home + "/Desktop";
  while (desktop.size() > 1 && desktop.back() == '/') desktop.pop_back();
  return tarn::DirectoryExists(desktop) ? desktop : std::string();
}

std::string Below(const std::string& base, const char* name) { return base.empty() ? base : base + "/" + name; }

}  // namespace

bool GetSpecialFolderPath(int folder, std::string& path) {
  switch (folder) {
    case kCsidlDesktop:
    case kCsidlDesktopDirectory: path = DesktopFolder(); break;
    case kCsidlStartup: path = Below(tarn::XdgConfigHome(), "autostart"); break;
    default: path.clear();
  }
  return !path.empty();
}
