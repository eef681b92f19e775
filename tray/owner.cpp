#include "tray/owner.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "tray/screenfit.h"

QWidget* WindowOwner(QWidget* wanted) {
  if (wanted && wanted->window()->isVisible()) return wanted->window();
  QWidget* modal = QApplication::activeModalWidget();
  return modal && modal->isVisible() ? modal : nullptr;
}

namespace {

// The frame window has from the window manager (its margins around the client area); before the
// window is shown, the frame another shown window has; none when no window shows one.
QMargins FrameMargins(const QWidget& window) { return window.isVisible() ? OwnFrame(window) : OtherFrame(window); }

// Puts a window's frame at its place once the window is on the screen and its frame known: a
// top-level window that is resized between the making of its native window and its showing (a
// window that grows to fit its texts) is placed by its client area. For a moment the frame is put
// back whenever it leaves its place: a dialog whose layout settles after its first showing is
// given back its old client position by the window manager. A maximised window keeps its state.
class TFramePlacer : public QObject {
 public:
  static constexpr const char* kName = "TFramePlacer";
  TFramePlacer(QWidget& window, QPoint wish) : QObject(&window), window_(window), wish_(wish) {
    setObjectName(QLatin1String(kName));
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show && window_.windowHandle() && !native_) {
      native_ = window_.windowHandle();
      native_->installEventFilter(this);
    } else if (watched == native_ && event->type() == QEvent::Expose && native_->isExposed() && !shown_) {
      shown_ = true;
      native_->removeEventFilter(this);
      PutBack();
      QTimer::singleShot(kFrameSettleMs, this, [this] { deleteLater(); });
    } else if (watched == &window_ && shown_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
      PutBack();
    }
    return false;
  }

 private:
  void PutBack() {
    if (window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    if (PutFrameAt(window_, wish_)) return;
    const QPoint at = KeptOnScreen(window_, wish_, window_.frameGeometry().size());
    if (window_.frameGeometry().topLeft() != at) window_.move(at);
  }

  QWidget& window_;
  QPoint wish_;
  QWindow* native_ = nullptr;
  bool shown_ = false;
};

}  // namespace

void MoveFrameOnScreen(QWidget& window, QPoint at) {
  window.move(KeptOnScreen(window, at, window.size().grownBy(FrameMargins(window))));
  if (!window.isVisible()) {
    for (QObject* earlier : window.findChildren<QObject*>(QLatin1String(TFramePlacer::kName), Qt::FindDirectChildrenOnly)) delete earlier;
    new TFramePlacer(window, at);
  }
}

void CentreWindow(QWidget& window, QWidget* owner) {
  QScreen* screen = owner && owner->isVisible() ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  const QRect around = owner && owner->isVisible() ? owner->window()->frameGeometry() : work;
  const QSize frame = window.size().grownBy(FrameMargins(window));
  MoveFrameOnScreen(window, around.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

void PlaceWindow(QWidget& window, const tarn::IniFile& ini, const char* section, QWidget* owner) {
  if (ini.ValueExists(section, "POS_X") || ini.ValueExists(section, "POS_Y"))
    MoveFrameOnScreen(window, {ini.ReadInteger(section, "POS_X", window.x()), ini.ReadInteger(section, "POS_Y", window.y())});
  else
    CentreWindow(window, owner);
}
