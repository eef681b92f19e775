// The tray menu and the administrator prompt on screen, under the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <string>

#include "app/trnmain.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/menuadapter.h"
#include "tray/qtext.h"
#include "tray/trnpass.h"
#include "tray/window_testkit.h"

namespace {

using windowtest::ActionNamed;
using windowtest::EnsureApp;

// Answers the prompt that is about to open: types text and presses OK, or presses Cancel.
void AnswerPrompt(const QString& text, bool ok) {
  // singleShot(0) queues the answer, so it runs only after Ask has opened the prompt's modal loop;
  // run at once, no modal widget would exist yet and the cast would give null.
  QTimer::singleShot(0, [text, ok] {
    auto* prompt = dynamic_cast<Ttrnpass*>(QApplication::activeModalWidget());
    ASSERT_NE(prompt, nullptr);
    prompt->MaskEdit1->setText(text);
    (ok ? prompt->Button1 : prompt->Button2)->click();
  });
}

TEST(Ttrnpass, PromptAsDesigned) {
  EnsureApp();
  Ttrnpass prompt;
  EXPECT_EQ(prompt.objectName(), QStringLiteral("Ttrnpass"));
  EXPECT_EQ(prompt.windowTitle(), QStringLiteral("Tarnwick"));
  EXPECT_EQ(prompt.size(), QSize(273, 85));
  EXPECT_TRUE(prompt.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(prompt.Label1->text(), QString::fromUtf16(u"管理者パスワードを入力して下さい。"));
  EXPECT_EQ(prompt.Label2->text(), QString::fromUtf16(u"パスワード ："));
  EXPECT_EQ(prompt.MaskEdit1->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(prompt.Button1->isDefault());
  EXPECT_EQ(prompt.Button2->text(), QString::fromUtf16(u"キャンセル"));
}

TEST(Ttrnpass, OkHandsTheTypedTextOverAndCancelRefuses) {
  EnsureApp();
  // Starting from "prev" shows that the typed answer replaces what the string held.
  std::string text = "prev";
  AnswerPrompt(QString::fromUtf16(u"パス1"), true);
  // Ask runs the prompt modally, and the queued answer fills MaskEdit1 and clicks OK, so Ask
  // returns true.
  EXPECT_TRUE(Ttrnpass::Ask(-999999, -999999, text));
  EXPECT_EQ(text, "\x83\x70\x83\x58" "1");
  AnswerPrompt(QStringLiteral("x"), false);
  // Cancel makes Ask return false.
  EXPECT_FALSE(Ttrnpass::Ask(100, 100, text));
}

TEST(TrayMenuWindow, MenuFollowsTheModelAndClicksRunLater) {
  EnsureApp();
  tarn::test::TempDir dir;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  // Settings are reset first, so only Host[0] carries a host name; this is why AC1 shows with that
  // name and AC2 stays hidden.
  ResetSettings();
  Settings().Host[0].POP3HostName = "pop.x.jp";
  Settings().Host[0].POP3UserName = "u";
  Settings().Host[0].POP3Password = "p";
  Ttrnmain form(paths);
  form.UpdateToolMenu();
  QMenu menu;
  TTrayMenuAdapter::Fill(menu, form);

  QAction* n3 = ActionNamed(menu, "N3");
  ASSERT_NE(n3, nullptr);
  EXPECT_EQ(n3->text(), FromCp932("自動チェックの停止(&P)"));
  EXPECT_TRUE(n3->isCheckable());
  EXPECT_FALSE(n3->isChecked());
  ASSERT_NE(ActionNamed(menu, "N32"), nullptr);
  EXPECT_EQ(ActionNamed(menu, "N32")->isVisible(), form.N32Visible);
  EXPECT_FALSE(ActionNamed(menu, "AC2")->isVisible());
  EXPECT_TRUE(ActionNamed(menu, "AC1")->isVisible());
  EXPECT_EQ(ActionNamed(menu, "AC1")->text(), FromCp932("1. pop.x.jp の情報"));
  auto* tools = menu.findChild<QMenu*>(QStringLiteral("N18"));
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->actions().size(), 10);
  EXPECT_FALSE(ActionNamed(menu, "AC27")->isEnabled());  // account 2 has no items

  // The command runs from the event loop, after the code that showed the menu.
  n3->trigger();
  // The triggered command is queued, so the form is unchanged until the event loop runs; the two
  // processEvents passes let it reach the form.
  EXPECT_FALSE(form.N3Checked);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_TRUE(form.N3Checked);
  // Fill is run again and N3 is looked up anew, so the checked state read comes from the form's
  // N3Checked, not from the action's own toggle.
  TTrayMenuAdapter::Fill(menu, form);
  EXPECT_TRUE(ActionNamed(menu, "N3")->isChecked());
  // Settings are global, so they are reset for the tests that follow.
  ResetSettings();
}

}  // namespace
