/*
 * Turns a plain Escape on a window into a click of its cancel button, through an event filter that
 * the window owns and deletes with itself.
 */
#include "tray/cancelkey.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QWidget>

namespace {

// Sees the keys that reach the window itself: those no control of it took.
class TCancelKey : public QObject {
 public:
  TCancelKey(QWidget* window, QAbstractButton* cancel) : QObject(window), window_(window), cancel_(cancel) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    if (cancel_->isVisible() && cancel_->isEnabled()) cancel_->click();
    // Escape is taken even when the button is hidden or off, so it never reaches the window's own
    // handling.
    return true;
  }

 private:
  QWidget* window_;
  QAbstractButton* cancel_;
};

}  // namespace

void SetCancelButton(QWidget* window, QAbstractButton* cancel) { new TCancelKey(window, cancel); }
