// The regular-expression tester TFormV7 on a real management screen under the offscreen platform:
// the opening from a logged mail, the test of a runaway pattern, the registration into the lists
// with its duplicate test and questions, the hand-over to the element dialog, and a screenshot.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/core/regextester.h"
#include "dialogs/dialogs_testkit.h"
#include "dialogs/formcf6.h"
#include "dialogs/formcf7.h"
#include "dialogs/formv7.h"
#include "dialogs/launchers.h"
#include "manager/core/viewerstate.h"
#include "manager/core/viewlist.h"
#include "manager/manager_testkit.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"

namespace {

using tarn::test::ReadFile;
using tarn::test::WriteFile;

// A kept mail whose reason names an allow-list pattern on the body, with a zipped attachment.
const std::string kKeptLog =
    "新着理由 ： 許可リスト （##<body>/特価/k） が本文に含まれる\r\nアカウント ： Main (pop.isp.example)\r\n\r\n"
    "From: shop@example.com\r\nSubject: sale\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/plain\r\n\r\n本日限りの特価です。\r\n"
    "--b1\r\nContent-Type: application/zip; name=\"a.zip\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "UEsDBBQAAAAIAA==\r\nAAAA\r\n--b1--\r\n";

class Tester : public managertest::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    form->Tray.EngineStopped = false;
  }
  // The screen on view `view`, wired, with the tester opened through its tool button.
  TFormV7& Open(int view) {
    Show(view);
    WireManagementScreen(*screen, *form);
    EXPECT_TRUE(screen->ToolButton8->isEnabled());
    screen->ToolButton8->click();
    EXPECT_NE(FormV7, nullptr);
    EXPECT_TRUE(FormV7->isVisible());
    return *FormV7;
  }
  // Target, field and pattern chosen as the user would.
  static void Choose(TFormV7& t, int target, const char* field, const char* pattern) {
    t.ComboBox1->setCurrentIndex(target);
    t.ComboBox1Change();
    if (field) t.ComboBox2->setEditText(FromCp932(field));
    t.Edit1->setText(FromCp932(pattern));
  }
  static std::string LastBox() {
    const auto& boxes = TMessageService::ScriptedBoxes();
    return boxes.empty() ? std::string() : boxes.back().Text;
  }
};

TEST_F(Tester, OpensOnAKeptMailWithItsPatternAndCutAttachment) {
  WriteFile(paths.At("LOG/888888/15103000.TXT"), kKeptLog);
  WriteFile(paths.IniFile(), "[PERLCHK]\r\nPOS_X=40\r\nPOS_Y=30\r\nLIST_NO=3\r\n");
  Show(10);
  ASSERT_EQ(ToCp932(screen->ListBox1->item(10)->text()), "@888888");
  screen->ListView1->topLevelItem(0)->setSelected(true);
  WireManagementScreen(*screen, *form);
  screen->Item("PerlCheck2")->trigger();
  ASSERT_NE(FormV7, nullptr);
  TFormV7& t = *FormV7;
  ASSERT_TRUE(t.isVisible());
  EXPECT_EQ(t.parentWidget(), screen.get());
  EXPECT_EQ(t.pos(), QPoint(40, 30));
  // The reason's pattern chose the allow list, the body as field and the pattern without "<body>".
  EXPECT_EQ(t.ComboBox1->currentIndex(), 0);
  EXPECT_EQ(ToCp932(t.ComboBox2->currentText()), "<body>");
  EXPECT_EQ(t.ComboBox2->count(), 2);
  EXPECT_EQ(ToCp932(t.Edit1->text()), "/特価/k");
  const std::vector<std::string> sample = t.SampleLines();
  ASSERT_FALSE(sample.empty());
  EXPECT_EQ(sample.front(), "From: shop@example.com");
  EXPECT_EQ(std::count(sample.begin(), sample.end(), "?"), 1);
  EXPECT_EQ(std::count(sample.begin(), sample.end(), "AAAA"), 0);

  // The pattern hits the body.
  t.Button1Click();
  EXPECT_EQ(LastBox(), "文字列 （特価） が\n正規表現パターンに一致しました。");
  EXPECT_EQ(TMessageService::ScriptedBoxes().back().Icon, TMessageIcon::Information);

  // The sample's menu follows the selection.
  t.PopupMenu1Popup();
  EXPECT_FALSE(t.MenuItem4->isEnabled());
  EXPECT_FALSE(t.MenuItem6->isEnabled());
  EXPECT_TRUE(t.MenuItem8->isEnabled());
  t.RichEdit1->selectAll();
  t.PopupMenu1Popup();
  EXPECT_TRUE(t.MenuItem3->isEnabled());
  EXPECT_TRUE(t.MenuItem4->isEnabled());

  const QImage shot = dialogtest::Screenshot(t, "TFormV7.png");
  EXPECT_GT(dialogtest::DarkPixels(shot), 500);

  // The target changes its fields and the register button's caption; closing keeps the target.
  Choose(t, kTesterElementTarget, nullptr, "/x/");
  EXPECT_EQ(ToCp932(t.Button2->text()), "代入(&S)");
  EXPECT_EQ(ToCp932(t.ComboBox2->currentText()), "<header>");
  t.Button3Click();
  EXPECT_FALSE(t.isVisible());
  EXPECT_EQ(SettingsIni(paths).ReadInteger("PERLCHK", "LIST_NO", 0), 7);

  // Opened again on a list view: no sample, the stored target, the empty pattern offered.
  screen->ListBox1->setCurrentRow(1);
  screen->PerlCheck1Click();
  EXPECT_TRUE(t.isVisible());
  EXPECT_TRUE(t.SampleLines().empty());
  EXPECT_EQ(t.ComboBox1->currentIndex(), 7);
  EXPECT_EQ(ToCp932(t.Edit1->text()), "//km");
  t.Button1Click();
  EXPECT_EQ(LastBox(), "対象データが入力されていません。");

  // The screen's close closes the tester; it goes with the screen.
  screen->close();
  EXPECT_FALSE(t.isVisible());
  screen.reset();
  EXPECT_EQ(FormV7, nullptr);
}

TEST_F(Tester, ARunawayPatternEndsAsNoMatch) {
  TFormV7& t = Open(1);
  t.RichEdit1->setPlainText(QStringLiteral("Subject: x\n\n") + QString(20000, QLatin1Char('a')) + QStringLiteral("!"));
  Choose(t, 5, "<body>", "/(a+)+$/");
  t.Button1Click();
  EXPECT_EQ(LastBox(), "正規表現パターンに一致する文字列は含まれていません。");

  // A click that arrives while a field test serves the events starts no second test.
  t.RichEdit1->setPlainText(QStringLiteral("Subject: a\nSubject: b\nSubject: c\n\nbody"));
  Choose(t, 3, "Subject:", "/c/");
  tarn::ClockHooks hooks;
  hooks.yield = [&t] { t.Button1Click(); };
  tarn::SetClockHooks(hooks);
  TMessageService::SetScript({});
  t.Button1Click();
  tarn::ResetClockHooks();
  ASSERT_EQ(TMessageService::ScriptedBoxes().size(), 1u);
  EXPECT_EQ(LastBox(), "文字列 （c） が\n正規表現パターンに一致しました。");
}

TEST_F(Tester, RegistersOnceAndExactly) {
  TFormV7& t = Open(kViewNewMailLog);
  Choose(t, 3, "Subject:", "/Sale/");
  t.Button2Click();  // the confirmation: Yes
  t.Button2Click();
  t.Edit1->setText(QStringLiteral("/sale/"));
  t.Button2Click();
  EXPECT_EQ(ReadFile(ListFilePath(paths, 3)), "##/sale/\r\n##/Sale/\r\n");
  std::vector<std::string> texts;
  for (const TMessageBoxRequest& b : TMessageService::ScriptedBoxes()) texts.push_back(b.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "禁止リスト@件名に （##/Sale/） を登録しますか？", "（##/Sale/） を禁止リスト@件名に登録しました。",
                       "（##/Sale/） は禁止リスト@件名に登録済みです。", "禁止リスト@件名に （##/sale/） を登録しますか？",
                       "（##/sale/） を禁止リスト@件名に登録しました。"}));

  // No to the question writes nothing; without the confirmation switch nothing is asked.
  TMessageService::SetScript({kMrNo});
  Choose(t, 1, "From:", "/@bad\\./");
  t.Button2Click();
  EXPECT_FALSE(tarn::FileExists(ListFilePath(paths, 1)));
  screen->MenuItem66->setChecked(false);
  TMessageService::SetScript({});
  t.Button2Click();
  EXPECT_EQ(ReadFile(ListFilePath(paths, 1)), "##/@bad\\./\r\n");
  EXPECT_EQ(TMessageService::ScriptedBoxes().size(), 1u);
}

TEST_F(Tester, AllowAndRegularExpressionListsAskForTheirParts) {
  TFormV7& t = Open(kViewNewMailLog);
  screen->MenuItem66->setChecked(false);
  TMessageService::SetScript({kMrYes});  // no notification
  Choose(t, 0, "<body>", "/a/");
  t.Button2Click();
  EXPECT_EQ(ReadFile(ListFilePath(paths, 0)), "%%##<body>/a/\r\n");
  EXPECT_EQ(TMessageService::ScriptedBoxes().front().Text, kTesterNoNotifyQuestion);

  // The comment: cancel ends the registration, an empty one begins the line with ", ".
  TMessageService::SetScript({});
  TMessageService::SetPromptScript({std::nullopt, std::string()});
  Choose(t, 6, "Subject:", "/b/");
  t.Button2Click();
  EXPECT_FALSE(tarn::FileExists(ListFilePath(paths, 6)));
  t.Button2Click();
  EXPECT_EQ(ReadFile(ListFilePath(paths, 6)), ", Subject:, /b/\r\n");
  EXPECT_EQ(TMessageService::ScriptedPrompts().front().Text, kTesterCommentPrompt);
}

TEST_F(Tester, TheShownListTakesTheEntryWithItsEditsAndAnUnreadableListStays) {
  WriteFile(ListFilePath(paths, 4), "X-Spam: yes\r\n");
  TFormV7& t = Open(4);
  screen->MenuItem66->setChecked(false);
  screen->RichEdit1->moveCursor(QTextCursor::End);
  screen->RichEdit1->insertPlainText(QStringLiteral("\nX-Bulk: 1"));
  Choose(t, 4, nullptr, "/^X-Mailer: Bulk/m");
  t.Button2Click();
  EXPECT_EQ(ReadFile(ListFilePath(paths, 4)), "##/^X-Mailer: Bulk/m\r\nX-Spam: yes\r\nX-Bulk: 1\r\n");
  EXPECT_EQ(ToCp932(screen->RichEdit1->toPlainText()), "##/^X-Mailer: Bulk/m\nX-Spam: yes\nX-Bulk: 1");

  const std::string body = ListFilePath(paths, 5);
  WriteFile(body, "kept\r\n");
  tarn::SetFileFaultHook([body](std::string_view op, const std::string& path) { return op == "read" && path == body; });
  Choose(t, 5, nullptr, "/c/");
  t.Button2Click();
  EXPECT_EQ(TMessageService::ScriptedBoxes().back().Icon, TMessageIcon::Error);
  EXPECT_EQ(LastBox(), "（##/c/） の登録に失敗しました。\n\n禁止リスト@本文を読み込めませんでした。");
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(body), "kept\r\n");
}

TEST_F(Tester, TheMultiElementTargetFillsTheOpenElementDialog) {
  TFormV7& t = Open(kViewNewMailLog);
  ASSERT_NE(FormCF6, nullptr);
  TFormCF7& elements = *new TFormCF7(paths, FormCF6);  // the manager's, as the screen's opener builds it
  Choose(t, kTesterElementTarget, "Subject:", "/win/i");
  t.Button2Click();
  EXPECT_EQ(LastBox(), kTesterNoElementDialog);
  EXPECT_TRUE(elements.EditF2->text().isEmpty());

  screen->ToolButton12->click();
  ASSERT_NE(FormCF6, nullptr);
  FormCF6->Yoso1Click(true);
  ASSERT_TRUE(elements.isVisible());
  elements.ComboBoxF3->setCurrentIndex(2);
  elements.CheckBoxF1->setChecked(true);
  t.Button2Click();
  EXPECT_EQ(ToCp932(elements.ComboBoxF2->currentText()), "Subject:");
  EXPECT_EQ(ToCp932(elements.EditF2->text()), "##/win/i");
  EXPECT_EQ(elements.ComboBoxF3->currentIndex(), 0);
  EXPECT_FALSE(elements.CheckBoxF1->isChecked());
  EXPECT_EQ(LastBox(), "（##/win/i） を" + ToCp932(elements.windowTitle()) + "の指定文字列に代入しました。");
  EXPECT_FALSE(tarn::FileExists(ListFilePath(paths, 0)));
}

// Escape closes the tester and the element dialog as it closes a dialog, from whichever control
// has the focus: it presses their キャンセル.
TEST_F(Tester, EscapeClosesTheTesterAndTheElementDialog) {
  TFormV7& t = Open(kViewNewMailLog);
  screen->ToolButton12->click();
  ASSERT_NE(FormCF6, nullptr);
  TFormCF7& elements = *new TFormCF7(paths, FormCF6);  // the manager's, as the screen's opener builds it
  const auto tester = [&] { screen->ToolButton8->click(); };
  const auto elementDialog = [&] { FormCF6->Yoso1Click(true); };
  const struct {
    QWidget* window;
    QWidget* focus;
    std::function<void()> open;
  } rows[] = {
      {&t, t.Edit1, tester},
      {&t, t.RichEdit1, tester},
      {&t, t.ComboBox1, tester},
      {&elements, elements.EditF2, elementDialog},
      {&elements, elements.ComboBoxF2, elementDialog},
      {&elements, elements.ComboBoxF3, elementDialog},
  };
  for (const auto& r : rows) {
    r.open();
    ASSERT_TRUE(r.window->isVisible()) << r.focus->objectName().toStdString();
    QTest::keyClick(r.focus, Qt::Key_Escape);
    EXPECT_FALSE(r.window->isVisible()) << r.focus->objectName().toStdString();
  }
  EXPECT_TRUE(SettingsIni(paths).ValueExists("PERLCHK", "POS_X"));  // closed as キャンセル closes it
}

}  // namespace
