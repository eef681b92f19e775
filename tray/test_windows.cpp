// The tray application's windows under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/presence.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/core/cmdline.h"
#include "tray/kaisetu.h"
#include "tray/mainview.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/window_testkit.h"

namespace {

QApplication& App() { return windowtest::EnsureApp(); }

TEST(QtText, Cp932CrossesLosslessly) {
  App();
  // Wide literals are Unicode whatever the narrow execution character set is.
  EXPECT_EQ(FromCp932("\x83\x81\x81\x5B\x83\x8B"), QString::fromUtf16(u"メール"));
  EXPECT_EQ(ToCp932(QString::fromUtf16(u"表示～")), "\x95\x5C\x8E\xA6\x81\x60");
  const std::string broken = "a\x81\x0D\xFF";  // a lead byte before CR, an undefined byte
  EXPECT_EQ(ToCp932(FromCp932(broken)), broken);
}

TEST(Kaisetu, HintWindowAsDesigned) {
  App();
  TFormKaisetu hint;
  EXPECT_EQ(hint.windowTitle(), QStringLiteral("Tarnwick Hint"));
  EXPECT_EQ(hint.size(), QSize(425, 353));
  auto* button = hint.findChild<QPushButton*>(QStringLiteral("Button1"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->geometry(), QRect(336, 324, 81, 21));
  EXPECT_TRUE(button->isDefault());
  auto* image = hint.findChild<QLabel*>(QStringLiteral("Image1"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixmap().size(), QSize(320, 336));
  // The Japanese text of the picture is drawn: the callout is not blank.
  const QImage picture = image->pixmap().toImage();
  int dark = 0;
  for (int y = 16; y < 96; ++y)
    for (int x = 16; x < 300; ++x)
      if (qGray(picture.pixel(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 200);

  hint.show();
  ASSERT_TRUE(hint.isVisible());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(hint.isVisible());
}

TEST(MessageService, ScriptedBoxesAnswerInOrder) {
  App();
  TMessageService::SetScript({kMrNo});
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = "Tarnwick の終了方法を選択して下さい。";
  box.Buttons = TMessageButtons::YesNoCancel;
  EXPECT_EQ(TMessageService::Show(box), kMrNo);
  EXPECT_EQ(TMessageService::Show(box), kMrYes);  // then the first button
  box.Buttons = TMessageButtons::Ok;
  EXPECT_EQ(TMessageService::Show(box), kMrOk);
  EXPECT_EQ(TMessageService::ScriptedBoxes().size(), 3u);
  TFormKaisetu hint;
  hint.ShowModal();  // returns at once in a scripted run
  EXPECT_EQ(TMessageService::ScriptedWindows(), std::vector<std::string>{"TFormKaisetu"});
  TMessageService::ClearScript();
}

// A box shows each line of its text whole, never broken at a hyphen such as that of "Return-Path:":
// a message box as wide as its widest line, or, for a line wider than a message box may be, a
// scrolling pane that does not wrap. The text is shown as it is.
TEST(MessageService, BoxesShowEveryLineWhole) {
  App();
  const std::string reason = "削除理由 ： 禁止リスト@差出人の （spam@example.com） が Return-Path: に含まれる";
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"a line wider than half the screen", "テスト結果 ： 〓 \"削除対象\" に該当する\n\n" + reason},
      {"a line wider than the screen", reason + " " + std::string(160, 'x') + " Reply-To: " + reason},
  };
  for (const auto& r : rows) {
    TMessageBoxRequest request;
    request.Caption = "メールチェックの簡易テスト";
    request.Text = r.text;
    request.Icon = TMessageIcon::Information;
    QString shown;
    int room = 0, needed = 0;
    windowtest::WhenModal([&](QWidget* modal) {
      if (auto* label = modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        shown = label->text();
        room = label->contentsRect().width() - std::max(label->indent(), 0);
        for (const QString& line : shown.split(QLatin1Char('\n')))
          needed = std::max(needed, QFontMetrics(label->font()).horizontalAdvance(line));
      } else if (auto* pane = modal->findChild<QPlainTextEdit*>(QStringLiteral("Text"))) {
        shown = pane->toPlainText();
        if (pane->lineWrapMode() != QPlainTextEdit::NoWrap) needed = 1;
        EXPECT_TRUE(modal->grab().save(windowtest::ScreenshotFile("tray_wide_line_box.png")));
      }
      modal->close();
    });
    TMessageService::Show(request);
    EXPECT_EQ(ToCp932(shown), r.text) << r.what;
    EXPECT_GE(room, needed) << r.what;
  }
}

TEST(MessageService, FileScriptAnswersBoxesAndPromptsEachInTurn) {
  App();
  tarn::test::TempDir dir;
  const std::string log = dir.Path() + "/dialogs.log", answers = dir.Path() + "/answers.txt";
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = "text";
  box.Buttons = TMessageButtons::YesNo;
  const TMessageService::TPromptRequest prompt{"簡易設定ウィザード", "ユーザー名（アカウント名）を入力して下さい。", "start"};
  setenv("TARNWK_TEST_DIALOG_LOG", log.c_str(), 1);
  // The list of the environment: numbers for the boxes, "=" texts and "!" for the prompts.
  setenv("TARNWK_TEST_DIALOG_ANSWERS", "7,=pop.example.test,!,=", 1);
  TMessageService::ReadFileScriptForTests();
  EXPECT_FALSE(TMessageService::FileScripted());  // the prompts have answers: a wizard can run
  EXPECT_EQ(TMessageService::Prompt(prompt), "pop.example.test");
  EXPECT_EQ(TMessageService::Show(box), kMrNo);
  EXPECT_EQ(TMessageService::Prompt(prompt), std::nullopt);
  EXPECT_EQ(TMessageService::Prompt(prompt), "");
  EXPECT_EQ(TMessageService::Prompt(prompt), "start");  // then OK with the start value
  EXPECT_EQ(TMessageService::Show(box), kMrYes);
  EXPECT_NE(tarn::test::ReadFile(log).find("Prompt\t簡易設定ウィザード\tユーザー名（アカウント名）を入力して下さい。\tstart\n"),
            std::string::npos);
  // A file of answers, one a line, so that a text may hold a comma; numbers alone as before.
  tarn::test::WriteFile(answers, "=a,b\r\n6\r\n");
  setenv("TARNWK_TEST_DIALOG_ANSWERS", ("@" + answers).c_str(), 1);
  TMessageService::ReadFileScriptForTests();
  EXPECT_EQ(TMessageService::Prompt(prompt), "a,b");
  EXPECT_EQ(TMessageService::Show(box), kMrYes);
  setenv("TARNWK_TEST_DIALOG_ANSWERS", "7,,2", 1);
  TMessageService::ReadFileScriptForTests();
  EXPECT_TRUE(TMessageService::FileScripted());
  EXPECT_EQ(TMessageService::Prompt(prompt), "start");
  EXPECT_EQ(TMessageService::Show(box), kMrNo);
  EXPECT_EQ(TMessageService::Show(box), kMrCancel);
  unsetenv("TARNWK_TEST_DIALOG_LOG");
  unsetenv("TARNWK_TEST_DIALOG_ANSWERS");
  TMessageService::ReadFileScriptForTests();
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetCommandLine();
    tarn::presence::SetRuntimeDirForTests(runtime.Path());
    paths.SetProgramDir(dir.Path());
    TMessageService::SetScript({});
    form = std::make_unique<Ttrnmain>(paths, &view);
    view.Attach(*form);
  }
  void TearDown() override {
    form.reset();
    tarn::ResetClockHooks();
    TMessageService::ClearScript();
    tarn::presence::SetRuntimeDirForTests("");
    ResetSettings();
  }
  QApplication& app = App();  // before any widget, the view's bar included
  tarn::test::TempDir dir, runtime;
  TAppPaths paths;
  TQtMainView view;
  std::unique_ptr<Ttrnmain> form;
};

TEST_F(MainWindow, BuildsWithoutATrayAndPlacesTheBar) {
  tarn::test::WriteFile(paths.IniFile(), "[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nCHK_NEW_4=1\r\n[POPUPX]\r\nTEXT_01=%D %W\r\n");
  // 2023-11-15 12:00 UTC: that date in every zone from UTC-11 to UTC+11.
  tarn::ClockHooks clock;
  clock.wallClock = [] { return int64_t{1700049600}; };
  tarn::SetClockHooks(clock);
  ASSERT_EQ(form->FormCreate(), 0);
  // The offscreen platform has no tray: the program runs without an icon.
  EXPECT_FALSE(form->NotifyTrayIcon(TTrayIconMessage::Modify));
  EXPECT_TRUE(view.BarVisible());
  TBarWindow* bar = view.BarWindow();
  EXPECT_EQ(bar->objectName(), QStringLiteral("Ttrnmain"));
  EXPECT_TRUE(bar->Label1->text().startsWith(QStringLiteral("2023/11/15"))) << bar->Label1->text().toStdString();

  const TRect area = view.DesktopWorkArea();
  view.MoveBar(area.Right - 10, area.Top + 5);
  form->Timer1Timer();
  const TRect placed = view.BarRect();
  EXPECT_EQ(placed.Right, area.Right);  // pushed back inside the work area
  EXPECT_EQ(placed.Top, area.Top + 5);

  // Windows of this process are found by class and closed on request.
  auto* screen = new QWidget;
  screen->setObjectName(QStringLiteral("Ttrnviewer"));
  screen->setAttribute(Qt::WA_DeleteOnClose);
  screen->show();
  EXPECT_TRUE(view.WindowExists("Ttrnviewer"));
  view.CloseWindow("Ttrnviewer");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(view.WindowExists("Ttrnviewer"));
}

}  // namespace
