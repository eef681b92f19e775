/*
 * Builds the program's file paths under its own folder, turning backslash-separated relative names
 * into slash paths. It finds the data and config folders from the XDG environment variables, with
 * their usual fallbacks, and the program's folder from the link the kernel keeps for the running
 * executable. SetProgramDir must run before any path is built, because ListDir and At both depend
 * on ProgramDir.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/cp932.h"

std::string TAppPaths::At(std::string_view relative) const {
  std::string path = ProgramDir;
  path += '/';
  for (char c : relative) path += c == '\\' ? '/' : c;  // names given here are ASCII
  return path;
}

std::string TAppPaths::ListFile(int n) const {
  char name[32];
  // With n = 3 this gives "/LIST03.TXT"; a number of three digits prints whole, such as
  // "/LIST100.TXT".
  std::snprintf(name, sizeof name, "/LIST%02d.TXT", n);
  return ListDir + name;
}

std::string TAppPaths::HostLog(int accountIndex) const {
  char name[32];
  // Account index 0 gives ProgramDir + "/HOST/HOST01.LOG" once At has turned the backslash into a
  // slash.
  std::snprintf(name, sizeof name, "HOST\\HOST%02d.LOG", accountIndex + 1);
  return At(name);
}

void TAppPaths::SetProgramDir(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  ProgramDir = std::move(dir);
  ListDir = At("LIST");
}

TAppPaths TAppPaths::ForExecutable() {
  TAppPaths paths;
  paths.SetProgramDir(tarn::ExecutableDir());
  return paths;
}

namespace tarn {

namespace {

// $variable, else $HOME followed by underHome; empty when neither is set.
std::string XdgUserDir(const char* variable, const char* underHome) {
  if (const char* dir = std::getenv(variable); dir && *dir) return dir;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + underHome;
  return {};
}

}  // namespace

std::string XdgDataHome() { return XdgUserDir("XDG_DATA_HOME", "/.local/share"); }
std::string XdgConfigHome() { return XdgUserDir("XDG_CONFIG_HOME", "/.config"); }

std::vector<std::string> XdgDataDirs() {
  std::vector<std::string> dirs;
  if (std::string home = XdgDataHome(); !home.empty()) dirs.push_back(std::move(home));
  const char* data = std::getenv("XDG_DATA_DIRS");
  std::string list = data && *data ? data : "/usr/local/share:/usr/share";
  size_t start = 0;
  // Using <= lets a final empty entry be reached, and empty entries are skipped: "a::b:" gives a
  // and b.
  while (start <= list.size()) {
    const size_t colon = list.find(':', start);
    const std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) dirs.push_back(dir);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return dirs;
}


std::string ExecutableDir() {
  char buf[4096];
  // readlink does not add a NUL, so only the n bytes it returns are used; on failure the current
  // folder is used.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<size_t>(n));
  return DirName(exe);
}

std::string PathFromText(std::string_view cp932Path) {
  std::string out(cp932Path);
  // Stepping by whole characters leaves alone a backslash byte that is the second byte of a
  // double-byte character.
  for (size_t i = 0; i < out.size(); i += CharLen(out, i))
    if (out[i] == '\\') out[i] = '/';
  return out;
}

std::string BaseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "a" gives ".", "/a" gives "/", and "/a/b" gives "/a".
std::string DirName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace tarn
