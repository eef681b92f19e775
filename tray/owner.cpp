#include "tray/owner.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

QWidget* WindowOwner(QWidget* wanted) {
  if (wanted && wanted->window()->isVisible()) return wanted->window();
  QWidget* modal = QApplication::activeModalWidget();
  return modal && modal->isVisible() ? modal : nullptr;
}

void CentreWindow(QWidget& window, QWidget* owner) {
  QScreen* screen = owner && owner->isVisible() ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  const QRect around = owner && owner->isVisible() ? owner->window()->frameGeometry() : work;
  QPoint at = around.center() - QPoint(window.width() / 2, window.height() / 2);
  at.setX(std::max(work.left(), std::min(at.x(), work.right() + 1 - window.width())));
  at.setY(std::max(work.top(), std::min(at.y(), work.bottom() + 1 - window.height())));
  window.move(at);
}

void PlaceWindow(QWidget& window, const tarn::IniFile& ini, const char* section, QWidget* owner) {
  if (ini.ValueExists(section, "POS_X") || ini.ValueExists(section, "POS_Y"))
    window.move(ini.ReadInteger(section, "POS_X", window.x()), ini.ReadInteger(section, "POS_Y", window.y()));
  else
    CentreWindow(window, owner);
}
