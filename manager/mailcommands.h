// TMailCommands: the replacement files' editor, the copies of a logged mail, opening what a view
// stands for, the .eml export and the preparation of reports.
#pragma once

#include <string>
#include <vector>

#include "manager/core/replacerules.h"
#include "manager/screenstate.h"

class TRegistrationCommands;

class TMailCommands {
 public:
  // A log row without a file of its own opens as its properties (the registration's dialog).
  TMailCommands(TScreenState& screen, TRegistrationCommands& registration)
      : screen_(screen), registration_(registration) {}
  // Builds the report composer FormV4 and binds the replacement, copy, open, export and report
  // items, and the view list's double click.
  void Bind();

  // The replacement file's editor TFormV3 (MenuItem64: tarnwk.msk, with Shift tarnwk.sft;
  // MenuItem73: tarnwk.nul).
  void MenuItem64Click(TReplaceFile file);
  // The selected log's mail to the clipboard by the copy item's tag (0, 1, 2, 10, 11, 12); with
  // Shift held tarnwk.sft applies as well.
  void MenuItem13Click(int tag);
  // Opens what the view and selection stand for: the list or general log, the individual log of a
  // general-log row, the selected individual log (after the .eml warnings).
  void ToolButton5Click();
  void OpenListOrLog();
  void OpenIndividualLog();
  // The individual log of a general-log row, opened by the log opening rule (a failed open is said
  // as for a selected log); false when there is none (the caller then opens the general log).
  bool FindIndividualLogForEntry(const std::string& dateText, bool newMailLog, const std::string& uidl);
  // The selected individual logs as .eml files into LOG/999999 (tag 0) or onto the desktop (tag
  // 1). While it yields between lines, the row and view commands wait.
  void MenuItem23Click(int tag);
  // Prepares report format n (1 to 10) for the selected rows and shows the composer.
  void NewRep1Click(int format);
  // The eight column texts (date ... account) of the selected row, empty without one.
  std::vector<std::string> SelectedEntryText() const;

 private:
  // Opens an individual log by the log opening rule; "個別ログのオープンに失敗しました。" when nothing
  // took it or it was gone by the time its editor was tried.
  void OpenIndividualLogFile(const std::string& path);

  TScreenState& screen_;
  TRegistrationCommands& registration_;
};
