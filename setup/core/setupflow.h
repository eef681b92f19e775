// The setup program tarnsetup without windows: one straight run that closes a running tarnwk,
// unpacks the package, lets the user choose the installation folder, moves an old installation into
// the current layout, installs the new files and offers the shortcuts.
//
// The package is a folder of three files beside the program tarnsetup itself:
//   tarnsetup.7z   the new files under the archive's top folder trntemp/: the program tarnwk, the
//                  HTML-to-text converter HtoX32c.exe, the help document tarnwk.html and the
//                  templates PLUS/PLS000.TXT ...
//   tarnsetup.txt  the read-me, installed beside the program
// and the extractor 7zr (Debian's p7zip), found on PATH and waited for. The archive is unpacked into
// a new folder "%08x.tmp" of the package folder (else of $TMPDIR or /tmp), removed on every way out.
//
// What the run shows goes through TSetupUi: message boxes with the setup's own caption (SetupTitle),
// and one folder choice. Every box is topmost and has no owner.
//
// The run ends with 0 after a completed installation or update and -1 after every abort. Unlike the
// Windows program, it does not report success after a failed file operation: the new files are
// written to temporary names in the installation folder and renamed over the old ones (a failed copy
// leaves the old program in place), and a file that could not be made, copied, moved, deleted or
// edited ends the run with an error box naming it and -1; so does a folder choice that is no folder
// (a file at the old installation's name: a cancelled choice ends it without a word). Moves never replace a file (the old
// layout's files give way to files of the current layout that exist already), and the old layout's
// file names are found in any letter case, as a Windows folder found them. A shortcut offered at the
// end comes after the installation is complete: when its folder is not found or the entry cannot be
// written, a warning box says so and the run still ends with 0.
#pragma once

#include <optional>
#include <string>

#include "app/trnmain.h"

// The version this setup installs.
inline constexpr const char kSetupVersion[] = "2.31";

// "Tarnwick インストール - Install Version 2.31": the caption of every box and of the folder choice.
std::string SetupTitle();

class TSetupUi {
 public:
  virtual ~TSetupUi() = default;
  // A message box (TMessageBoxRequest answers): kMrOk, kMrYes, kMrNo or kMrCancel.
  virtual int ShowBox(const TMessageBoxRequest& box) = 0;
  // The folder dialog: folders only, the caption and the prompt shown, initialFolder selected when
  // it is not empty. The chosen folder, or none when the user cancelled.
  virtual std::optional<std::string> ChooseFolder(const std::string& caption, const std::string& prompt,
                                                  const std::string& initialFolder) = 0;
};

// The whole run from the package folder (the folder of the running tarnsetup; empty when it could
// not be found). The exit code: 0 or -1.
int RunSetup(TSetupUi& ui, const std::string& packageDir);

// Old-layout names in a folder: the entry spelled exactly `name`, else the first (bytewise) whose
// name equals it in ASCII letter case; empty when there is none.
std::string FindNameAnyCase(const std::string& dir, const std::string& name);

enum class TMoveResult { Moved, NoSource, TargetExists, Failed };
// Renames from to to without ever replacing a file at to (renameat2 RENAME_NOREPLACE, atomic).
// NoSource when from does not exist; TargetExists when to does (nothing moved). The file fault seam
// ("rename" on from) gives Failed.
TMoveResult MoveNoReplace(const std::string& from, const std::string& to);
