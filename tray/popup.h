// TFormPopUp: the borderless window that lists the notified mails after a check run (MAIL
// CHK_NEW_7). One line per mail (Label1 .. Label10), the count line Label11, and below a separator
// (Panel1) the detail area Memo1, which shows the start of a mail's body while the mouse rests on
// its line. A click anywhere acknowledges the new mail and hides the window; the display timer
// (MAIL POPUP_SEC) hides it without acknowledging.
//
// The window never takes the focus and has no taskbar button. It stays on top while shown: on X11
// through the window manager's "above" state; on Wayland a compositor decides the stacking and the
// place of a plain window itself, so the window is shown as a tool window where the compositor
// allows it and may appear wherever the compositor puts it.
//
// What it shows comes from the core (Ttrnmain::BuildNotifiedMailMenu, tray/core/notifiedmail.h);
// the window measures its labels and lays them out. The check run shows it through TCheckRunView
// (tray/checkrunview.h), which calls the members below.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <string>

#include "check/checkrun.h"
#include "tray/core/notifiedmail.h"

class Ttrnmain;

class TFormPopUp : public QWidget, public TPopUpWindow {
  Q_OBJECT

 public:
  explicit TFormPopUp(Ttrnmain& form);
  ~TFormPopUp() override;

  // The designer's components, found by their object names.
  QFrame* Panel2;
  QLabel* Labels[12];  // Label1 .. Label12 at [0] .. [11]
  QPlainTextEdit* Memo1;
  QFrame* Panel1;
  QTimer Timer1;  // display time
  QTimer Timer2;  // mouse watch, 200 ms

  int Tag = 0;        // 1 while shown
  int Memo1Tag = 0;   // the line whose details Memo1 shows (1 .. 11), 0 none
  int Timer2Tag = 0;  // watch ticks in a row with the mouse outside

  // TPopUpWindow.
  bool Shown() override { return Tag == 1; }
  void Hide() override;
  void Fill(const TNotifiedMailContent& content) override;

  // The check run's showing steps (TCheckRunView).
  TPopUpState State() const;
  void SetCountCaption(const std::string& caption);
  void SetClientWidth(int clientWidth, int panelWidth);
  void SetDisplayTimer(int intervalMs);
  void ShowAt(const TPopUpShow& show);

  // A line's details as the core holds them (CP932): Label1 .. Label11 hints.
  const std::string& Hint(int line) const { return hints_[line - 1]; }
  const std::string& Caption(int line) const { return captions_[line - 1]; }

  // Handlers.
  void FormClick();
  void Label1MouseMove(int lineTag);
  void FormMouseMove();
  void Timer1Timer();
  void Timer2Timer();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void SetCaption(int line, const std::string& caption);
  void SetClientHeight(int height);
  void SetTopMost(bool topMost);
  int LineTagOf(QObject* object) const;

  Ttrnmain& form_;
  std::string captions_[11];
  std::string hints_[11];
  QColor text_;
  bool topMost_ = false;
};

// A caption in the class library's convention ("&&" one "&", "&x" the accelerator x) as a label
// shows it: the markers removed.
QString LabelText(const std::string& cp932Caption);
