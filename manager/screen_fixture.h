// The fixture of the management screen's window tests: a temporary program folder with LIST,
// LOG and HOST, a headless main form, the message boxes scripted, and the screen shown on a view.
#pragma once

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTextCursor>
#include <QTextEdit>

#include <memory>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "manager/trnviewer.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/window_testkit.h"

namespace managertest {

class Screen : public ::testing::Test {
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
  void Type(const char* text) {
    screen->RichEdit1->moveCursor(QTextCursor::End);
    screen->RichEdit1->insertPlainText(FromCp932(text));
  }
  std::string Editor() const { return ToCp932(screen->RichEdit1->toPlainText()); }
  std::vector<std::string> ErrorBoxes() const {
    std::vector<std::string> texts;
    for (const TMessageBoxRequest& box : TMessageService::ScriptedBoxes()) texts.push_back(box.Text);
    return texts;
  }

  tarn::test::TempDir dir, runtime;
  TAppPaths paths;
  std::unique_ptr<Ttrnmain> form;
  std::unique_ptr<Ttrnviewer> screen;
};

}  // namespace managertest
