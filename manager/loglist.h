// TLogList: the log list's keys, copying and sorting, and its rows drawn in their colours. The
// rows live in the screen's state (TScreenState::LogRows, item i showing row i); a sort rebuilds
// the items from the reordered rows and selects the same rows again.
#pragma once

#include "manager/screenstate.h"

class QKeyEvent;
class QStyleOptionViewItem;
class TLogEditCommands;

class TLogList {
 public:
  // The Space and Ctrl+D keys run the edits' colour toggle and deletion.
  TLogList(TScreenState& screen, TLogEditCommands& edits) : screen_(screen), edits_(edits) {}
  // Takes ListView1's keys, row drawing and column clicks.
  void Connect();

  // OnKeyDown: true when the key was used. OnKeyUp: a move of the selection shows its log.
  bool KeyDown(QKeyEvent* event);
  void KeyUp(int key);
  void ColumnClick(int column);
  // LIST_DRAW: the row's background and text colour, set into option before the row is drawn.
  void CustomDrawItem(int row, QStyleOptionViewItem& option) const;
  // The account cell's text as its column has room for it: whole, else what tells it from the
  // other accounts (TScreenState::AccountNames).
  void FitAccountText(QStyleOptionViewItem& option) const;

 private:
  void CopySelectedRows(char key, bool quotes);

  TScreenState& screen_;
  TLogEditCommands& edits_;
};
