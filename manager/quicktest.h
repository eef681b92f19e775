// TQuickTestCommand: the quick test of the selected individual log against the lists and rules as
// they are now (T1, T2 and ToolButton19).
#pragma once

#include "manager/screenstate.h"

class TQuickTestCommand {
 public:
  explicit TQuickTestCommand(TScreenState& screen) : screen_(screen) {}
  void Bind();
  // Judges the mail the text pane shows, with the header of the selected log; Shift asks for the
  // relay-address mode, for this test only.
  void T1Click();

 private:
  TScreenState& screen_;
};
