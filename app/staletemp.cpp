/*
 * Finds and deletes the temporary files that interrupted safe rewrites left in the program's
 * folders. OwnNames pairs each folder, written as a relative pattern with backslashes, with the
 * patterns of the file names the program writes there. IsOwnTemporaryFile strips the temporary
 * suffix, then matches both folder and base name with the small wildcard matcher Matches.
 * RemoveStaleTemporaryFiles first takes the check lock and makes sure no other process of the
 * program has a window record, then walks each folder with RemoveIn, which collects the matching
 * names before it deletes any.
 */
#include "app/staletemp.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/presence.h"

namespace {

// The names the program rewrites in each of its folders: '#' a digit, '*' any run of characters,
// anything else itself, ignoring ASCII case.
struct TOwnNames {
  // Itself a pattern: "LOG\\######" matches each folder with a six-digit name below LOG.
  std::string_view folder;
  std::vector<std::string_view> patterns;
};

const std::vector<TOwnNames>& OwnNames() {
  static const std::vector<TOwnNames> names = {
      {"", {"tarnwk.*", "trn*.txt"}},
      {"LIST", {"LIST##.TXT", "FGL###.TXT"}},
      {"LOG", {"LOG##.TXT"}},
      {"LOG\\DEBUG", {"DEBUG##.TXT"}},
      {"LOG\\######", {"########.*", "##############.*"}},
      {"HOST", {"HOST##.LOG", "HOST##.NEW", "ERRC##.TXT", "ERRC##.FIL", "ERRC##.DEL", "DELPEND.TXT"}},
      {"TEMP", {"_trn*.tmp", "ISPTMP.$$$", "TEMPTRN*.*"}},
      {"PLUS", {"PLUS.CFG", "PLS*.TXT"}},
  };
  return names;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Recursive: '*' tries every split of the rest of the name, shortest first. E.g. "trn*.txt"
// against "trnmail.txt" matches once '*' has absorbed "mail".
bool Matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    for (size_t skip = 0; skip <= name.size(); ++skip)
      if (Matches(pattern.substr(1), name.substr(skip))) return true;
    return false;
  }
  if (name.empty()) return false;
  const bool same = pattern[0] == '#' ? name[0] >= '0' && name[0] <= '9' : Upper(pattern[0]) == Upper(name[0]);
  return same && Matches(pattern.substr(1), name.substr(1));
}

bool IsRealFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names are gathered first and removed only after closedir, so deleting does not disturb the
// readdir walk.
void RemoveIn(const std::string& dir, std::string_view relative) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d))
    if (IsOwnTemporaryFile(relative, e->d_name)) stale.emplace_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : stale) {
    const std::string path = dir + "/" + name;
    struct stat st;
    // lstat, not stat: a link with a matching name, and its target, are left in place.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) tarn::RemoveFile(path);
  }
}

}  // namespace

bool IsOwnTemporaryFile(std::string_view relative, std::string_view name) {
  const std::string_view suffix = tarn::kTemporarySuffix;
  // A name no longer than the suffix alone is never a temporary file.
  if (name.size() <= suffix.size() || !name.ends_with(suffix)) return false;
  const std::string_view base = name.substr(0, name.size() - suffix.size());
  for (const TOwnNames& own : OwnNames()) {
    if (!Matches(own.folder, relative)) continue;
    for (std::string_view pattern : own.patterns)
      if (Matches(pattern, base)) return true;
  }
  return false;
}

void RemoveStaleTemporaryFiles(const TAppPaths& paths) {
  tarn::presence::CheckLock lock;
  // A held lock means a check may be writing files right now, so nothing is removed.
  if (!lock.TryAcquire()) return;
  // A window record of any other process stops the whole cleanup.
  for (const tarn::presence::WindowInfo& w : tarn::presence::ListWindows())
    if (w.pid != ::getpid()) return;
  RemoveIn(paths.ProgramDir, "");
  RemoveIn(paths.ListDir, "LIST");
  for (const char* folder : {"LOG", "LOG\\DEBUG", "HOST", "TEMP", "PLUS"}) RemoveIn(paths.At(folder), folder);
  const std::string logs = paths.At("LOG");
  for (const std::string& month : tarn::ListDirs(logs)) {
    const std::string relative = "LOG\\" + month;
    // DEBUG has already been handled under its own patterns.
    if (month != "DEBUG" && IsRealFolder(logs + "/" + month)) RemoveIn(logs + "/" + month, relative);
  }
}
