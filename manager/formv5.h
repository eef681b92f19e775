// TFormV5: the number prompt of the display limits (manager/core/displaylimit.h). Label1 names the
// range, Edit1 takes the number, Button1 accepts it when it lies in the range and refuses it with a
// warning otherwise, leaving the prompt open. Closed in any other way, Edit1 gets back the value it
// started with (Edit1Hint), so the caller always reads a valid number from Edit1.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormV5 : public QDialog {
  Q_OBJECT

 public:
  explicit TFormV5(QWidget* owner);

  // Shows the prompt modally (at once closed in a scripted run, tray/msgbox.h).
  void ShowModal();

  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button1;
  std::string Edit1Hint;  // the value to fall back on
  int Tag = 0;            // 1 when OK was accepted

  void Button1Click();

 protected:
  void done(int result) override;
};
