// Ttrnpass: the administrator password prompt. A small dialog that stays on top, captioned
// "Tarnwick", with a masked field; its Tag carries the answer (the caller sets 1 before showing it,
// OK sets 0, Cancel and the close box leave it). The check itself (any account's POP3 password) is
// the core's Ttrnmain::CheckAdminPassword; this window only asks.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class Ttrnpass : public QDialog {
 public:
  explicit Ttrnpass(QWidget* owner = nullptr);

  // Shows the prompt modally, centred on (x, y) or on the desktop when both are -999999. text
  // fills the field when it opens and gets what was typed (CP932). True for OK. In a scripted run
  // (tray/msgbox.h) the prompt is logged and closes at once as cancelled.
  static bool Ask(int x, int y, std::string& text, QWidget* owner = nullptr);

  int Tag = 1;
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* MaskEdit1;
  QPushButton* Button1;
  QPushButton* Button2;

 private:
  void Button1Click();
  void Button2Click();
};
