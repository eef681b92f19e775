// Test kit of the management screen's window tests: a temporary program folder with a headless main
// form for the screen, and screenshots written into the build folder, so that a person can look at
// the Japanese texts the offscreen platform drew.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/trnmain.h"
#include "manager/trnviewer.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/msgbox.h"
#include "tray/window_testkit.h"

namespace managertest {

// A file in the build folder (TARN_BUILD_DIR of the environment, else the one compiled in).
inline std::string BuildFolderFile(const std::string& name) {
  const char* build = std::getenv("TARN_BUILD_DIR");
  return std::string(build && *build ? build : TARN_BUILD_DIR) + "/" + name;
}

// Grabs the window as it is drawn now and writes it as a PNG; the path, or "" when it could not
// be written.
inline std::string SaveWindowScreenshot(QWidget& window, const std::string& name) {
  const std::string path = BuildFolderFile(name);
  return window.grab().toImage().save(QString::fromStdString(path), "PNG") ? path : std::string();
}

// A program folder with LIST, LOG and HOST, a headless main form on it (stored version "2.31"),
// message boxes scripted, and the screen once a test builds it.
class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    windowtest::EnsureApp();
    ResetSettings();
    tarn::presence::SetRuntimeDirForTests(runtime.Path());
    paths.SetProgramDir(dir.Path());
    for (const char* folder : {"LIST", "LOG", "HOST"}) tarn::CreateDir(paths.At(folder));
    TMessageService::SetScript({});
    form = std::make_unique<Ttrnmain>(paths);
    form->StoredVersion = "2.31";
  }
  void TearDown() override {
    screen.reset();
    tarn::SetFileFaultHook(nullptr);
    TMessageService::ClearScript();
    tarn::presence::SetRuntimeDirForTests("");
    ResetSettings();
  }
  // The screen shown on view `view`.
  Ttrnviewer& Show(int view) {
    screen = std::make_unique<Ttrnviewer>(*form);
    // Ctrl stops a long listing; the modifiers of an earlier test's key clicks must not.
    screen->CtrlKeyDown = [] { return false; };
    screen->show();
    screen->ListBox1->setCurrentRow(view);
    EXPECT_EQ(screen->ListBox1Tag, view);
    return *screen;
  }

  tarn::test::TempDir dir, runtime;
  TAppPaths paths;
  std::unique_ptr<Ttrnmain> form;
  std::unique_ptr<Ttrnviewer> screen;
};

}  // namespace managertest
