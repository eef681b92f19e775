// The help of the windows under the offscreen platform: F1 in every window that has a help topic,
// and the help items of the menus, ask the desktop's opener (xdg-open, a recording one of the test)
// for the installed help document at the window's section, or at its contents; when it finds no
// program for the document, a box says so.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QListWidget>
#include <QTest>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/help.h"
#include "platform/cp932.h"
#include "check/opener.h"
#include "dialogs/formcf1.h"
#include "dialogs/formcf2.h"
#include "dialogs/formcf3.h"
#include "dialogs/formcf4.h"
#include "dialogs/formcf5.h"
#include "dialogs/formcf6.h"
#include "dialogs/formcf7.h"
#include "dialogs/formcf9.h"
#include "dialogs/formv7.h"
#include "dialogs/listassistants.h"
#include "dialogs/pickers.h"
#include "manager/formv2.h"
#include "manager/formv3.h"
#include "manager/manager_testkit.h"
#include "manager/trndelete.h"
#include "tests/support/tempdir.h"
#include "tray/core/opener_testkit.h"
#include "tray/msgbox.h"

QWidget* NewFormV6ForTests(const TAppPaths& paths);  // test_help_formv6.cpp

namespace {

class Help : public managertest::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    form->Tray.EngineStopped = false;
    SetApplicationHelp(paths);
    tarn::test::WriteFile(paths.At("tarnwk.html"),
                          tarn::test::ReadFile(std::string(TARN_SOURCE_DIR) + "/program/tarnwk.html"));
  }
  // The one address opened since the last call, as "file|fragment". The opener is awaited: its
  // run is seen once the event loop has gone on a little.
  std::string Opened() {
    auto lines = [this] {
      std::vector<std::string> out;
      const std::string text = desktop.Targets();
      for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(text.substr(at, end - at));
      return out;
    };
    (void)QTest::qWaitFor([&] { return lines().size() > seen; }, 2000);
    const std::vector<std::string> all = lines();
    const size_t fresh = all.size() - seen;
    seen = all.size();
    if (fresh != 1) return std::to_string(fresh) + " addresses";
    const QUrl url(QString::fromStdString(all.back()));
    return url.toLocalFile().toStdString() + "|" + url.fragment().toStdString();
  }
  std::string Section(const std::string& anchor) { return paths.At("tarnwk.html") + "|" + anchor; }

  // The boxes said since the script was set, then the script ends: `count` of them, each the error
  // box of an open of the help document that failed, naming the file.
  void ExpectOpenFailureBoxes(size_t count) {
    const std::vector<TMessageBoxRequest> boxes = TMessageService::ScriptedBoxes();
    TMessageService::ClearScript();
    ASSERT_EQ(boxes.size(), count);
    for (const TMessageBoxRequest& box : boxes) {
      EXPECT_EQ(box.Text, "tarnwk.htmlのオープンに失敗しました。\n" + tarn::PathText(paths.At("tarnwk.html")));
      EXPECT_EQ(box.Icon, TMessageIcon::Error);
    }
  }

  opentest::TTestDesktop desktop{dir.File("desk"), 0};
  size_t seen = 0;
};

TEST_F(Help, F1InEveryWindowOpensTheSectionOfItsTopic) {
  Ttrnviewer& shown = Show(0);
  THeadlessFileOpener fileOpener;
  // Each window with the topic the program gives it.
  struct Window {
    int context;
    std::function<QWidget*()> make;
  };
  std::vector<std::unique_ptr<QWidget>> made;
  const Window windows[] = {
      {3, [] { return new TFormC3(nullptr); }},
      {4, [] { return new TFormC4(nullptr); }},
      {9, [] { return new TFormC2(nullptr); }},
      {11, [&] { return new TFormCF1(*form); }},
      {36, [&] { return new TFormCF2(*form, nullptr); }},
      {58, [&] { return new TFormCF3(*form); }},
      {67, [&] { return new TFormCF4(*form); }},
      {75, [&] { return new TFormCF5(*form); }},
      {82, [&] { return NewFormV6ForTests(paths); }},
      {83, [&] { return new Ttrndelete(*form); }},
      {86, [&] { return new TFormV3(nullptr, paths, TReplaceFile::Mask); }},
      {86, [&] { return new TFormV3(nullptr, paths, TReplaceFile::Shift); }},
      {93, [&] { return new TFormV2(shown, nullptr); }},
      {97, [&] { return new TFormCF6(paths, fileOpener); }},
      {138, [&] { return new TFormCF7(paths); }},
      {157, [&] { return new TFormV7(shown, paths, nullptr); }},
      {189, [&] { return new TVCSPForm(paths); }},
      {190, [&] { return new TMBSPForm(paths); }},
      {200, [&] { return new TFormV3(nullptr, paths, TReplaceFile::Null); }},
      {206, [&] { return new TFormCF9(*form); }},
  };
  std::vector<QWidget*> all = {&shown};
  std::vector<int> contexts = {163};
  for (const Window& w : windows) {
    made.emplace_back(w.make());
    all.push_back(made.back().get());
    contexts.push_back(w.context);
  }
  for (size_t i = 0; i < all.size(); ++i) {
    QWidget* window = all[i];
    SCOPED_TRACE(window->objectName().toStdString());
    const std::string anchor = HelpAnchor(contexts[i]);
    EXPECT_NE(anchor, HelpAnchor(kHelpContents)) << contexts[i] << " has no section of its own";
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // From the window and from a control in it that has the focus.
    QTest::keyClick(window, Qt::Key_F1);
    EXPECT_EQ(Opened(), Section(anchor));
    if (QWidget* focused = QApplication::focusWidget(); focused && focused != window) {
      QTest::keyClick(focused, Qt::Key_F1);
      EXPECT_EQ(Opened(), Section(anchor)) << focused->objectName().toStdString();
    }
    window->hide();
  }
}

TEST_F(Help, TheMenusHelpItemsOpenTheContents) {
  Ttrnviewer& shown = Show(0);
  shown.MenuItem71Click();
  EXPECT_EQ(Opened(), Section("contents"));
  Ttrndelete deletion(*form);
  deletion.Help2->trigger();
  EXPECT_EQ(Opened(), Section("contents"));
  THeadlessFileOpener fileOpener;
  TFormCF6 manager(paths, fileOpener);
  manager.Help2->trigger();
  EXPECT_EQ(Opened(), Section("contents"));
}

// A help document that nothing opens (xdg-open finds no program for it) is said, from the menus
// and from F1, naming the file.
TEST_F(Help, AHelpDocumentNothingOpensIsSaid) {
  opentest::TTestDesktop failing(dir.File("failing"), 3);
  Ttrnviewer& shown = Show(0);
  shown.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
  TMessageService::SetScript({});
  shown.MenuItem71Click();
  QTest::keyClick(&shown, Qt::Key_F1);
  EXPECT_TRUE(QTest::qWaitFor([] { return TMessageService::ScriptedBoxes().size() == 2; }, 10000));
  ExpectOpenFailureBoxes(2);
}

// Without the help document in the program folder, F1 and every help item say so in the box of an
// open that failed, naming the file, and nothing is handed to the desktop.
TEST_F(Help, AMissingHelpDocumentIsSaidFromF1AndEveryHelpItem) {
  tarn::RemoveFile(paths.At("tarnwk.html"));
  Ttrnviewer& shown = Show(0);
  shown.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
  Ttrndelete deletion(*form);
  THeadlessFileOpener fileOpener;
  TFormCF6 manager(paths, fileOpener);
  TFormV3 replacements(nullptr, paths, TReplaceFile::Null);
  TMessageService::SetScript({});
  QTest::keyClick(&shown, Qt::Key_F1);
  shown.MenuItem71Click();
  deletion.Help2->trigger();
  manager.Help2->trigger();
  replacements.show();
  replacements.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&replacements));
  QTest::keyClick(&replacements, Qt::Key_F1);
  ExpectOpenFailureBoxes(5);
  EXPECT_EQ(Opened(), "0 addresses");
}

}  // namespace

