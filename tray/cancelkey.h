// Escape in the windows that are not dialogs (the regular-expression tester, the element dialog,
// the report composer): as in a dialog, it presses the window's "キャンセル" button.
#pragma once

class QAbstractButton;
class QWidget;

// Escape anywhere in window clicks cancel, unless the control with the focus takes the key itself
// (an open list, an edit's completion).
void SetCancelButton(QWidget* window, QAbstractButton* cancel);
