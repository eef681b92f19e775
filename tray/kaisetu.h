// TFormKaisetu: the hint window shown once after a new installation or an upgrade, telling that
// every operation of the program starts with a right click on its tray icon.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TFormKaisetu : public QDialog {
  Q_OBJECT

 public:
  explicit TFormKaisetu(QWidget* owner = nullptr);

  // Shows the window modally until Button1 closes it (at once in a scripted run).
  void ShowModal();

  QLabel* Image1;
  QPushButton* Button1;

 private slots:
  void Button1Click();
};
