// The program on the real X11 desktop of x11desktop_fixture.h, for the desktop tests: a program
// folder of its own with clean settings, the management screen opened as the tray opens it, and
// pictures of the whole screen.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "dialogs/launchers.h"
#include "manager/trndelete.h"
#include "manager/trnviewer.h"
#include "platform/paths.h"
#include "platform/presence.h"
#include "settings/fontfile.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tests/x11desktop_fixture.h"
#include "tray/core/cmdline.h"

namespace desktoptest {

// A test on the desktop (skipped when no X server can start) with a program folder and a runtime
// folder of its own, the settings and the command line clean before and after.
class TDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARN_REQUIRE_DESKTOP();
    ResetSettings();
    ResetCommandLine();
    tarn::presence::SetRuntimeDirForTests(runtime.Path());
    paths.SetProgramDir(dir.Path());
  }
  void TearDown() override {
    tarn::presence::SetRuntimeDirForTests("");
    ResetSettings();
    ResetCommandLine();
  }

  tarn::test::TempDir dir, runtime;
  TAppPaths paths;
};

// A desktop of a scale (Xft.dpi and the screen font's pixels) and a screen.
struct TScaledDesktop {
  int dpi, pixels;
  QSize screen;
};

inline std::string DesktopName(const TScaledDesktop& d) {
  return "Xft" + std::to_string(d.dpi) + "dpi" + std::to_string(d.pixels) + "px_" + std::to_string(d.screen.width()) + "x" +
         std::to_string(d.screen.height());
}

// A test on the desktop of its parameter, with the program's screen font at its pixels. One desktop
// per process (Qt reads the scale once, the X server has one screen size): each row of the
// parameters is a test of its own, which ctest runs in its own process, and a row in a process of
// another desktop is skipped.
class TScaledDesktopTest : public TDesktopTest, public ::testing::WithParamInterface<TScaledDesktop> {
 protected:
  void SetUp() override {
    TX11Desktop::XftDpi() = GetParam().dpi;
    TX11Desktop::ScreenSize() = GetParam().screen;
    TDesktopTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize served = screen->geometry().size() * screen->devicePixelRatio();
    if (qRound(96 * screen->devicePixelRatio()) != GetParam().dpi || std::abs(served.width() - GetParam().screen.width()) > 2 ||
        std::abs(served.height() - GetParam().screen.height()) > 2)
      GTEST_SKIP() << "the desktop of this process has another scale or screen: each runs in a process of its own";
    TFontSpec font;
    font.Name = "ＭＳ Ｐゴシック";
    font.Height = GetParam().pixels;
    ASSERT_TRUE(SaveFontFile(paths.At("tarnwk.fsm"), font));
  }
};

// The whole screen as the X server shows it, saved in the build folder under name.
inline void SaveScreen(const std::string& name) {
  const char* build = std::getenv("TARN_BUILD_DIR");
  const std::string path = std::string(build && *build ? build : TARN_BUILD_DIR) + "/" + name;
  EXPECT_TRUE(TX11Desktop::Get().Shot(QRect(QPoint(0, 0), TX11Desktop::ScreenSize())).save(QString::fromStdString(path)));
}

// Opens form's management screen as the tray does (application-modal, until it is closed) and runs
// steps on it once it is on screen and active; closes it afterwards. False when it did not come up
// or the steps did not run.
inline bool WithManagementScreen(Ttrnmain& form, const std::function<void(Ttrnviewer&)>& steps) {
  bool ran = false;
  QTimer::singleShot(0, [&] {
    QWidget* modal = nullptr;
    const bool up = QTest::qWaitFor([&] {
      modal = QApplication::activeModalWidget();
      return modal && TX11Desktop::Get().Viewable(*modal) && modal->isActiveWindow();
    }, 10000);
    if (auto* screen = qobject_cast<Ttrnviewer*>(modal); up && screen) {
      steps(*screen);
      ran = true;
    }
    if (modal) modal->close();
  });
  OpenManagementScreenPage(form, 0);
  return ran;
}

// The top-level window named `name` (its objectName or its class), shown on the server.
inline QWidget* ShownWindow(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && (w->objectName() == QLatin1String(name) || QLatin1String(w->metaObject()->className()) == QLatin1String(name)) &&
        TX11Desktop::Get().Viewable(*w))
      return w;
  return nullptr;
}

// Opens a window by `open` (which may run it modally), runs `steps` on it once it is shown on the
// server and closes it (a dialog is rejected). False when it did not come up within `withinMs`.
inline bool WhenShown(const char* name, const std::function<void()>& open, const std::function<void(QWidget&)>& steps, int withinMs) {
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* window = ShownWindow(name);
    if (!window) return;
    poll.stop();
    steps(*window);
    if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
    else window->close();
    seen = true;
  });
  poll.start(20);
  open();
  const bool up = QTest::qWaitFor([&] { return seen; }, withinMs);
  poll.stop();
  return up;
}

// Opens the screen's manual deletion window; the question of its first opening, once on the
// server, goes to `question` and is answered No (a question too long for a message box comes in a
// dialog of its own: it goes to `anyQuestion`, which takes every kind, when there is one). The
// window once on the server, or null when it did not come up. `asked` tells whether a question came.
inline QPointer<Ttrndelete> OpenManualDeletion(Ttrnviewer& screen, const std::function<void(QMessageBox&)>& question, bool* asked = nullptr,
                                               const std::function<void(QDialog&)>& anyQuestion = {}) {
  QTimer answer;
  bool came = false;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box || !TX11Desktop::Get().Viewable(*box)) return;
    answer.stop();
    came = true;
    if (anyQuestion) anyQuestion(*box);
    else if (auto* message = qobject_cast<QMessageBox*>(box)) question(*message);
    box->reject();
  });
  answer.start(20);
  screen.MenuItem213Click();
  QPointer<Ttrndelete> deletion;
  (void)QTest::qWaitFor([&] {
    for (Ttrndelete* w : screen.findChildren<Ttrndelete*>())
      if (w->isVisible() && TX11Desktop::Get().Viewable(*w)) deletion = w;
    return deletion != nullptr;
  }, 10000);
  answer.stop();
  if (asked) *asked = came;
  return deletion;
}

}  // namespace desktoptest
