// TFormV8: the comment editor of an individual log ("コメントの編集"). Edit1 holds the comment, one
// line of at most 1000 characters. The result travels in Edit1Hint: the caller puts the current
// comment into Edit1 and Edit1Hint; "OK" copies the text into Edit1Hint and closes, "キャンセル"
// (or any other close) leaves Edit1Hint as it was, so the caller sees a change only after OK.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

class TFormV8 : public QDialog {
  Q_OBJECT

 public:
  explicit TFormV8(QWidget* owner);

  // Places the buttons for the dialog's font: Button1 8 pixels below Edit1, Button2 level with it,
  // the client height 5 pixels below Button1; the dialog grown where a text needs room
  // (tray/textfit.h). Runs again at each change of the dialog's font.
  void LayoutForFont();
  // Shows the dialog modally (at once closed in a scripted run, tray/msgbox.h).
  void ShowModal();

  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button2;
  std::string Edit1Hint;

  void Button1Click();
  void Button2Click();
};
