// TToolCommands: the Tools menu's own tools (MenuItem201, MenuItem203 .. MenuItem212) and the
// add-on programs (addon1 .. addona, emaildec).
#pragma once

#include "manager/screenstate.h"

class TToolCommands {
 public:
  explicit TToolCommands(TScreenState& screen) : screen_(screen) {}
  void Bind();

  // "ツールの登録(&T)...": the tool dialog TFormV6, then the tool entries anew from [TOOL].
  void MenuItem201Click();
  // Runs tool tag (1 .. 10, the entries MenuItem203 .. MenuItem212) with the file or folder of the
  // chosen view and selection (manager/core/toolmenu.h); an empty command does nothing.
  void MenuItem203Click(int tag);
  // The tool entries from [TOOL]: each used slot shown with its name, else one disabled "（未登録）".
  void ShowToolItems();
  // The tool entries' icons from their commands.
  void BuildToolMenu();
  // Starts add-on tag (1 .. 10 addon1 .. addona, 11 emaildec) with the selected file or folder.
  void addon1Click(int tag);

 private:
  TScreenState& screen_;
};
