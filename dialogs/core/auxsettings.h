// The auxiliary settings TFormCF9 without its window: the checks of its close in the dialog's
// order, what its confirmed close does with the start-up shortcut, and the chime test's files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "dialogs/core/notifysettings.h"
#include "dialogs/core/shortcut.h"
#include "platform/paths.h"

// The fields the close checks, as typed.
struct TAuxFields {
  bool Sntp = false;  // CheckBoxSNTP: correct the clock
  std::string Server;
  std::string Ram = "12", NewCnt = "5", DelCnt = "5";
};

// The box of the first bad field, or none: correction on with no server (the one warning icon),
// RAM_SIZE 1 to 2048, NEW_CNT and DEL_CNT 0 to 10 (error icon).
std::optional<TMessageBoxRequest> RefuseAuxFields(const TAuxFields& fields);

// The start-up shortcut as the dialog found it when it was built.
struct TStartupShortcut {
  std::string File;        // Startup folder + "/Tarnwick.desktop"; empty: no Startup folder
  bool Usable = false;     // false: no folder, or an entry of another copy of the program
  bool Existed = false;    // this program's entry was there
  std::string Arguments;   // its arguments then
};
TStartupShortcut FindStartupShortcut(const std::string& programFile);

// The shortcut after a confirmed close: nothing when not usable; unticked, the entry deleted;
// ticked, written unless it existed with the same arguments. The working folder is programDir.
void ApplyStartupShortcut(const TStartupShortcut& found, bool ticked, const std::string& arguments,
                          const std::string& programFile, const std::string& programDir);

// The chime test's file of each hour, in hour order: 12 hours, or 24 when any of WAV\JI13.wav ..
// JI24.wav exists; hour 0 is JI24.wav, then the same hour on the twelve-hour clock (JI12.wav for
// 0), then JI00.wav; empty for an hour without any of them.
std::vector<std::string> ChimeFiles(const TAppPaths& paths);
// The chime test measured: the hours' files (ChimeFiles) in Sounds, the existing ones counted and
// measured; then Ttrnmain::SetupMailSound puts the mail sound back into the player.
TSoundTestPlan PlanChimeTest(Ttrnmain& form);
// The question before the chime test: plays and the total (ms; negative lengths make it unknown);
// seconds are total / 1000 + plays + 1.
TMessageBoxRequest ChimeTestQuestion(int plays, long long totalMs, bool unknown);
// The chime test on Yes: every hour's sound (PlayTestSound); an hour without a file sounds
// "SYSTEMDEFAULT" and waits 100 ms. repaint is called before each hour.
void PlayChimeTest(const TSoundTestPlan& plan, const std::function<void(int)>& wait,
                   const std::function<void()>& repaint);
