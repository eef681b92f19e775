// Message boxes of the windows, through one service: caption, text, icon and buttons in, the
// button chosen out (kMrOk, kMrYes, kMrNo, kMrCancel).
//
// The service can be scripted, so that every dialog flow runs without a user:
//   - in a test process: SetScript(answers) answers the next boxes in order without showing them;
//   - for the installed program run by the end-to-end tests: with TARNWK_TEST_DIALOG_LOG set to a
//     file, no box is shown; each is appended to that file as one line
//       "<kind>\t<caption>\t<text>\t<answer>" (CP932 text, line breaks written as "\n")
//     and answered from TARNWK_TEST_DIALOG_ANSWERS, else with its first button. Modal windows of
//     the program (the hint window) log their class the same way and close at once.
//     The answers are items separated by commas, or the lines of a file when the value is "@"
//     and its path (so that a text may hold a comma). A number answers the next box with that
//     button; "=" and a text answers the next prompt with OK and that text (CP932), "!" cancels
//     it. Boxes and prompts each take their own items in order, as SetScript and
//     SetPromptScript answer them in a test process.
// Without a script, boxes are shown modally (their event loop keeps the scheduler ticking).
#pragma once

#include <optional>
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

// A one-line input prompt: caption, prompt line, a text field holding Start (its characters hidden
// when Password is set), OK and "キャンセル".
struct TPromptRequest {
  std::string Caption;
  std::string Text;
  std::string Start;
  bool Password = false;
};
// The text on OK (CP932), none on cancel. In-process scripts answer from SetPromptScript (then OK
// with the start value) and record the prompt; scripted runs log "Prompt\t<caption>\t<text>\t<start,
// or * for a password>" and answer from their prompt items (then OK with the start value).
std::optional<std::string> Prompt(const TPromptRequest& request, QWidget* parent = nullptr);

// Called by a modal window before it runs: true when the run is scripted, in which case the
// window is logged as "<windowClass>" and must close at once instead of waiting for the user.
bool ScriptedModal(const std::string& windowClass);

// True in a run scripted from TARNWK_TEST_DIALOG_LOG whose answers hold nothing for prompts: flows
// that only a user can finish (a wizard whose prompts would be answered with their empty start
// values for ever) log themselves through ScriptedModal and end at once.
bool FileScripted();
// True in any scripted run, in process or from TARNWK_TEST_DIALOG_LOG: a window that asks the user
// for one value asks through Prompt instead, so the script answers it.
bool Scripted();
// Reads TARNWK_TEST_DIALOG_LOG and _ANSWERS again (the program reads them once, at the first box).
void ReadFileScriptForTests();

// In-process script: the boxes shown from now on are recorded and answered from `answers` (then
// with their first button). ClearScript returns to showing boxes.
void SetScript(std::vector<int> answers);
void ClearScript();
const std::vector<TMessageBoxRequest>& ScriptedBoxes();
const std::vector<std::string>& ScriptedWindows();
// The prompts' answers of an in-process script (SetScript first): a text is OK with it, none cancel.
void SetPromptScript(std::vector<std::optional<std::string>> answers);
const std::vector<TPromptRequest>& ScriptedPrompts();

}  // namespace TMessageService
