// The quick setup wizard of the management screen without its windows: the step machine that sets
// up account 1 and five important switches through boxes and one-line prompts, all captioned
// "簡易設定ウィザード".
//
// Steps 1 to 5 prompt for host, user, password (in a password-echo prompt, started from one "*"
// per stored byte: an unchanged mask keeps the stored password), display name and port; steps 6 to
// 8 ask for DIAL_USER, TEXT_STOP and the body log; step 9 shows the summary and stores the whole
// record; step 10 (not on a new installation) offers the five settings dialogs in a row. Each
// answer goes into Settings() at once, but only step 9 writes tarnwk.ini. The way back (a prompt's
// cancel, Cancel of the boxes of steps 6 to 9) goes to the step before.
#pragma once

#include <optional>
#include <string>

#include "app/trnmain.h"
#include "platform/paths.h"

inline constexpr const char kWizardCaption[] = "簡易設定ウィザード";

// What the wizard needs of the screen.
class TQuickSetupHost {
 public:
  virtual ~TQuickSetupHost() = default;
  // A box (caption kWizardCaption); the button chosen.
  virtual int ShowBox(const TMessageBoxRequest& box) = 0;
  // A one-line prompt with its start value; the text on OK, none on cancel.
  virtual std::optional<std::string> Prompt(const std::string& text, const std::string& start, bool password) = 0;
  // Step 10's Yes: the basic, deletion, notification, auxiliary and account dialogs in a row.
  virtual void RunSettingsChain() = 0;
};

// Runs the wizard from LoadSettings to its end. newInstallation: the stored version is "0.0", and
// the wizard ends after step 9 without offering the dialogs.
void RunQuickSetupWizard(TQuickSetupHost& host, const TAppPaths& paths, bool newInstallation);

// One "*" per byte of the stored password.
std::string PasswordMask(const std::string& password);
