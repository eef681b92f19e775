// The program folder and every path derived from it.
//
// Everything the program keeps lies in fixed folders beside its own file (HOST, ICO, LIST, LOG, WAV,
// PLUS, TEMP). Paths are built with "/" from names written the Windows way ("LOG\DEBUG\DEBUG99.TXT"):
// `At` turns the "\" separators into "/". Path text that comes from files or settings (MBOX_PATH,
// the -l folder) is CP932 text and goes through PathFromText, which turns "\" into "/" without
// touching a "\" that is the trail byte of a double-byte character such as "表".
//
// The core takes TAppPaths as data, so a test runs the program on a temporary program folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TAppPaths {
  std::string ProgramDir;  // the program folder, without a trailing "/"
  std::string ListDir;     // LIST of the program folder, or the folder of the -l option

  // A path below the program folder from a Windows-style relative name: At("HOST\\HOST01.LOG").
  std::string At(std::string_view relative) const;

  std::string IniFile() const { return At("tarnwk.ini"); }
  // LIST01.TXT to LIST07.TXT (n = 1..7) in ListDir.
  std::string ListFile(int n) const;
  std::string Log01() const { return At("LOG\\LOG01.TXT"); }
  std::string Log02() const { return At("LOG\\LOG02.TXT"); }
  std::string Log03() const { return At("LOG\\LOG03.TXT"); }
  std::string Log99() const { return At("LOG\\LOG99.TXT"); }
  // HOST\HOST01.LOG to HOST\HOST10.LOG for the account index 0..9.
  std::string HostLog(int accountIndex) const;

  // Sets ProgramDir (and ListDir to its LIST folder).
  void SetProgramDir(std::string dir);
  // Builds the paths for the folder of the running executable.
  static TAppPaths ForExecutable();
};

namespace tarn {

// Folder of the running executable (from /proc/self/exe), without a trailing "/".
std::string ExecutableDir();
// The user's own desktop folders: $XDG_DATA_HOME (else ~/.local/share) and $XDG_CONFIG_HOME (else
// ~/.config); empty when neither the variable nor HOME is set.
std::string XdgDataHome();
std::string XdgConfigHome();
// The desktop's data folders in the order they are searched, the user's first: XdgDataHome(), then
// each of $XDG_DATA_DIRS (else /usr/local/share and /usr/share).
std::vector<std::string> XdgDataDirs();
// CP932 path text from a file or a setting: "\" separators become "/" (double-byte aware).
std::string PathFromText(std::string_view cp932Path);
// The last component of a path ("/" separated) and the path without it.
std::string BaseName(std::string_view path);
std::string DirName(std::string_view path);

}  // namespace tarn
