// Test kit of the window tests: one QApplication for the whole test binary under the offscreen
// platform (created by the first test that needs it; ctest runs each test in a process of its own,
// a test binary run whole shares it), and the look-up of a menu item by its designer name.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QString>

namespace windowtest {

inline QApplication& EnsureApp() {
  if (auto* app = qobject_cast<QApplication*>(QApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "test_tray";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return *new QApplication(argc, argv);
}

// The item of the menu (its submenus included) whose objectName is `name`; nullptr when none is.
inline QAction* ActionNamed(QMenu& menu, const QString& name) {
  for (QAction* a : menu.findChildren<QAction*>())
    if (a->objectName() == name) return a;
  return nullptr;
}

}  // namespace windowtest
