// Test kit of the window tests: one QApplication for the whole test binary under the offscreen
// platform (created by the first test that needs it; ctest runs each test in a process of its own,
// a test binary run whole shares it) with the program's Japanese texts and fonts, the look-up of a
// menu item by its designer name, the answer to a modal window, and where screenshots go.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QString>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>

#include "tray/qtext.h"

namespace windowtest {

inline QApplication& EnsureApp() {
  if (auto* app = qobject_cast<QApplication*>(QApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "test_tray";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  auto* app = new QApplication(argc, argv);
  SetupJapaneseDesktop(*app);
  return *app;
}

// The item of the menu (its submenus included) whose objectName is `name`; nullptr when none is.
inline QAction* ActionNamed(QMenu& menu, const QString& name) {
  for (QAction* a : menu.findChildren<QAction*>())
    if (a->objectName() == name) return a;
  return nullptr;
}

// Runs `answer` on the next modal window once it is up (inside its own event loop), so that a
// test can look at it and close it. Call before the code that opens it.
inline void WhenModal(std::function<void(QWidget*)> answer) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer = std::move(answer)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    answer(modal);
  });
  poll->start(10);
}

// The file a screenshot of the window tests is saved as: in the build folder.
inline QString ScreenshotFile(const std::string& name) {
  const char* build = std::getenv("TARN_BUILD_DIR");
  return QString::fromStdString(std::string(build && *build ? build : TARN_BUILD_DIR) + "/" + name);
}

}  // namespace windowtest
