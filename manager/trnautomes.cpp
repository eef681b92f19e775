/*
 * Builds the self-closing message box: a fixed-size, non-modal dialog with an icon label, a
 * plain-text message label, a default OK button and a single-shot timer. The OK button, the timer,
 * the application leaving the active state and the box losing an activation it once had all call
 * close, and WA_DeleteOnClose frees the box. Instance and Beep hand out function-local statics
 * that every caller shares.
 */
#include "manager/trnautomes.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "manager/core/automes.h"

Ttrnautomes::Ttrnautomes(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Ttrnautomes"));
  setAttribute(Qt::WA_DeleteOnClose);  // FormClose: every close frees the box
  setModal(false);
  const TAutoMesLayout designed;
  // The size comes from TAutoMesLayout's client size and cannot change, so the label and button
  // positions set below stay valid.
  setFixedSize(designed.ClientWidth, designed.ClientHeight);
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(12, 12, 32, 32);
  Label1 = new QLabel(QStringLiteral("message"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setTextFormat(Qt::PlainText);
  Label1->move(designed.LabelLeft, designed.LabelTop);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(designed.ButtonLeft, designed.ButtonTop, kAutoMesButtonWidth, kAutoMesButtonHeight);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QWidget::close);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kAutoMesTimeoutMs);
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, &QWidget::close);
  // ApplicationEvents1Deactivate: another program took the activation.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // Inactive, hidden or suspended states all close the box.
    if (state != Qt::ApplicationActive) close();
  });
}

QPointer<Ttrnautomes>& Ttrnautomes::Instance() {
  static QPointer<Ttrnautomes> instance;
  return instance;
}

std::function<void(int type)>& Ttrnautomes::Beep() {
  static std::function<void(int)> beep = [](int) { QApplication::beep(); };
  return beep;
}

void Ttrnautomes::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // FormDeactivate: a click into another window closes the box at once.
  if (event->type() != QEvent::ActivationChange || !isVisible()) return;
  // wasActive_ makes a deactivation close the box only after it has once been active, so an
  // ActivationChange from a box shown without activation leaves it open.
  if (isActiveWindow())
    wasActive_ = true;
  else if (wasActive_)
    close();
}
