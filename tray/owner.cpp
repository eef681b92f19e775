#include "tray/owner.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QEvent>
#include <QWindow>

#include <algorithm>

QWidget* WindowOwner(QWidget* wanted) {
  if (wanted && wanted->window()->isVisible()) return wanted->window();
  QWidget* modal = QApplication::activeModalWidget();
  return modal && modal->isVisible() ? modal : nullptr;
}

namespace {

// Puts a window's frame at its place again once the window is on the screen: a window that grows
// while it is shown (to fit its texts) takes its place as that of its client area, and only the
// mapped window knows the size of the frame the window manager gave it.
class TFramePlacer : public QObject {
 public:
  static constexpr const char* kName = "TFramePlacer";
  TFramePlacer(QWidget& window, QPoint at) : QObject(&window), window_(window), at_(at) {
    setObjectName(QLatin1String(kName));
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show && window_.windowHandle() && !native_) {
      native_ = window_.windowHandle();
      native_->installEventFilter(this);
    } else if (watched == native_ && event->type() == QEvent::Expose && native_->isExposed()) {
      native_->removeEventFilter(this);
      window_.removeEventFilter(this);
      if (window_.frameGeometry().topLeft() != at_) window_.move(at_);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget& window_;
  QPoint at_;
  QWindow* native_ = nullptr;
};

}  // namespace

void MoveFrameOnScreen(QWidget& window, QPoint at) {
  QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen) screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  // Before the window is shown its frame's size is not known: its own size stands for it.
  const QSize size = window.isVisible() ? window.frameGeometry().size() : window.size();
  at.setX(std::max(work.left(), std::min(at.x(), work.right() + 1 - size.width())));
  at.setY(std::max(work.top(), std::min(at.y(), work.bottom() + 1 - size.height())));
  window.move(at);
  if (!window.isVisible()) {
    for (QObject* earlier : window.findChildren<QObject*>(QLatin1String(TFramePlacer::kName), Qt::FindDirectChildrenOnly)) delete earlier;
    new TFramePlacer(window, at);
  }
}

void CentreWindow(QWidget& window, QWidget* owner) {
  QScreen* screen = owner && owner->isVisible() ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  const QRect around = owner && owner->isVisible() ? owner->window()->frameGeometry() : work;
  MoveFrameOnScreen(window, around.center() - QPoint(window.width() / 2, window.height() / 2));
}

void PlaceWindow(QWidget& window, const tarn::IniFile& ini, const char* section, QWidget* owner) {
  if (ini.ValueExists(section, "POS_X") || ini.ValueExists(section, "POS_Y"))
    MoveFrameOnScreen(window, {ini.ReadInteger(section, "POS_X", window.x()), ini.ReadInteger(section, "POS_Y", window.y())});
  else
    CentreWindow(window, owner);
}
