// Ttrnautomes: the self-closing message box of the management screen (Ttrnviewer::ShowAutoMessage).
// It shows a short result without waiting for the user and closes itself, freeing itself, at the
// first of: its time-out (Timer1), its OK button, its own deactivation or the application's.
#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

class Ttrnautomes : public QDialog {
  Q_OBJECT

 public:
  explicit Ttrnautomes(QWidget* owner);

  QLabel* Image1;
  QLabel* Label1;
  QPushButton* Button1;
  QTimer* Timer1;

  // The last box shown (the form's instance pointer); null once it has closed.
  static QPointer<Ttrnautomes>& Instance();
  // The system sound of a message type (MessageBeep); tests replace it.
  static std::function<void(int type)>& Beep();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  bool wasActive_ = false;
};
