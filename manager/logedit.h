// TLogEditCommands: editing logged entries of the shown log view. Each command works on the
// selected rows and changes the files at once: a general log is written anew from its rows, an
// individual log is deleted or has its colour or comment line changed. A log that cannot be
// written or deleted is told in an error box and the view is loaded again from the files.
#pragma once

#include "manager/screenstate.h"

class TLogEditCommands {
 public:
  explicit TLogEditCommands(TScreenState& screen) : screen_(screen) {}
  // The delete items and button, the background and comment items, the abnormal-mail item.
  void Bind();

  // Deletes the selected rows (and the individual logs they show) after the questions: the
  // cut-short warning, else the confirmation while MenuItem66 is checked. A folder view left empty
  // goes from the view list with its folder ("@888888" and "@999999" stay).
  void DeleteSelectedLogs();
  // Writes the general log of view 7 or 8 from the rows, then shows them in number order and the
  // column sort in force.
  void RewriteGeneralLog(int view);
  // The background colour of the selected rows: chosen in ColorDialog2, removed, or (Space)
  // removed from coloured rows and the last chosen colour given to the others. In a general-log
  // view that was cut short the hidden records would go: the user is asked first.
  void SetEntryBackground();
  void ClearEntryBackground();
  void ToggleEntryBackground();
  // The comment of the one selected individual log, edited in TFormV8.
  void E1Click();
  // The abnormal-mail information, as the tray's item shows it (administrator check, the crash
  // records joined into HOST\ERRC00.TXT and opened through the screen's file opener, the box naming
  // the file when nothing opens it).
  void ER2Click();

 private:
  enum class TBackgroundChange { Set, Clear, Toggle };
  void ChangeEntryBackgrounds(TBackgroundChange change, const std::string& colour);
  bool ConfirmRewriteOfCutView();
  void ShowLogError(const std::string& text);

  TScreenState& screen_;
};
