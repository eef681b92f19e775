// Message boxes of the windows, through one service: caption, text, icon and buttons in, the
// button chosen out (kMrOk, kMrYes, kMrNo, kMrCancel).
//
// The service can be scripted, so that every dialog flow runs without a user:
//   - in a test process: SetScript(answers) answers the next boxes in order without showing them;
//   - for the installed program run by the end-to-end tests: with TARNWK_TEST_DIALOG_LOG set to a
//     file, no box is shown; each is appended to that file as one line
//       "<kind>\t<caption>\t<text>\t<answer>" (CP932 text, line breaks written as "\n")
//     and answered from TARNWK_TEST_DIALOG_ANSWERS (button numbers separated by commas, in order),
//     else with its first button. Modal windows of the program (the hint window) log their class
//     the same way and close at once.
// Without a script, boxes are shown modally (their event loop keeps the scheduler ticking).
#pragma once

#include <string>
#include <vector>

#include "app/trnmain.h"

class QWidget;

namespace TMessageService {

int Show(const TMessageBoxRequest& request, QWidget* parent = nullptr);

// A box captioned "Tarnwick", as the management screen and its dialogs show them; defaultButton
// (kMrNo ...) is the one Enter presses, 0 the first.
int ShowTarnwick(QWidget* parent, const std::string& text, TMessageIcon icon,
                 TMessageButtons buttons = TMessageButtons::Ok, int defaultButton = 0);

// Called by a modal window before it runs: true when the run is scripted, in which case the
// window is logged as "<windowClass>" and must close at once instead of waiting for the user.
bool ScriptedModal(const std::string& windowClass);

// In-process script: the boxes shown from now on are recorded and answered from `answers` (then
// with their first button). ClearScript returns to showing boxes.
void SetScript(std::vector<int> answers);
void ClearScript();
const std::vector<TMessageBoxRequest>& ScriptedBoxes();
const std::vector<std::string>& ScriptedWindows();

}  // namespace TMessageService
