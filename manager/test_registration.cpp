// Registration into the lists and the quick test, through the management screen under the offscreen
// platform: the shown list and its pending edits, the clipboard commands, the properties dialog
// TFormV2 in both layouts (with screenshots) and the quick test of logged mails.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QClipboard>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "app/trnmain.h"
#include "judge/outcome.h"
#include "judge/quicktest.h"
#include "manager/core/listregister.h"
#include "manager/core/viewerstate.h"
#include "manager/formv2.h"
#include "manager/manager_testkit.h"
#include "manager/trnautomes.h"
#include "manager/trnviewer.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/window_testkit.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

const std::string kLog = "LOG\\202401\\15103000.TXT";

// An individual log of a mail from `from` (spam@example.com), received through account 1 ("Main").
std::string IndividualLog(const std::string& subject = "激安セールのお知らせ",
                          const std::string& from = "spam@example.com") {
  return "削除理由 ： （不明）\r\nアカウント ： Main (pop.isp.example)\r\nサイズ ： 3KB\r\n\r\n"
         "From: 迷惑 <" + from + ">\r\nTo: hanako@example.jp\r\nSubject: " +
         subject + "\r\nDate: Mon, 15 Jan 2024 10:30:00 +0900\r\n\r\n本日限りの特別価格です。\r\n";
}

class Registration : public managertest::ScreenFixture {
 protected:
  void TearDown() override {
    JudgeOutcome().RelayIpTestMode = 0;
    ScreenFixture::TearDown();
  }
  // The screen on the log folder "@202401" with its one log selected.
  Ttrnviewer& OpenLog(const std::string& log = IndividualLog()) {
    WriteFile(paths.At(kLog), log);
    Show(10);
    EXPECT_EQ(screen->ListView1->topLevelItemCount(), 1);
    screen->ListView1->topLevelItem(0)->setSelected(true);
    return *screen;
  }
  // The text of the last self-closing box, "" when none is open.
  static std::string AutoMessage() {
    const QPointer<Ttrnautomes>& box = Ttrnautomes::Instance();
    return box ? ToCp932(box->Label1->text()) : std::string();
  }
  std::string Editor() const { return ToCp932(screen->RichEdit1->toPlainText()); }
  // Runs `look` on the TFormV2 that `open` shows (shown, not logged by the script), then closes it.
  // False when no TFormV2 came up.
  bool OnDialog(const std::function<void()>& open, const std::function<void(TFormV2&)>& look) {
    TMessageService::ClearScript();
    bool seen = false;
    windowtest::WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TFormV2*>(modal);
      seen = dialog != nullptr;
      if (dialog) look(*dialog);
      modal->close();
    });
    open();
    return seen;
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const TMessageBoxRequest& box : TMessageService::ScriptedBoxes()) texts.push_back(box.Text);
    return texts;
  }

};

TEST_F(Registration, IntoTheShownListKeepsPendingEditsAndTheShownAge) {
  const std::string list = paths.ListFile(1);
  WriteFile(list, "a@example.com\r\n");
  Show(1);
  screen->RichEdit1->moveCursor(QTextCursor::End);
  screen->RichEdit1->insertPlainText(QStringLiteral("\nb@example.com"));

  screen->RegisterToList(1, "new@example.com");
  EXPECT_EQ(ReadFile(list), "new@example.com\r\na@example.com\r\nb@example.com\r\n");
  EXPECT_EQ(Editor(), "new@example.com\na@example.com\nb@example.com");
  EXPECT_FALSE(screen->RichEdit1->document()->isModified());
  // The change check compares this age with the file's: the screen finds its own write unchanged.
  EXPECT_EQ(ViewerState().ShownFile, list);
  EXPECT_EQ(ViewerState().ShownFileAge, tarn::FileAge(list));
  EXPECT_EQ(AutoMessage(), "（new@example.com） を禁止リスト@差出人に登録しました。");
  screen->ApplicationEvents1Activate();  // no offer to reload the list the screen wrote itself
  EXPECT_TRUE(Boxes().empty());

  screen->RegisterToList(1, "NEW@EXAMPLE.COM");
  EXPECT_EQ(AutoMessage(), "（NEW@EXAMPLE.COM） は禁止リスト@差出人に登録済みです。");
  EXPECT_EQ(ReadFile(list), "new@example.com\r\na@example.com\r\nb@example.com\r\n");

  // Another list: written, the shown one untouched.
  screen->RegisterToList(3, "SALE");
  EXPECT_EQ(ReadFile(paths.ListFile(7)), "SALE\r\n");
  EXPECT_EQ(Editor(), "new@example.com\na@example.com\nb@example.com");
}

TEST_F(Registration, AddressQuestionAndErrors) {
  Show(0);
  TMessageService::SetScript({kMrYes, kMrNo});
  screen->RegisterToList(1, "Name <a@b.jp>");  // Yes: stop
  EXPECT_FALSE(tarn::FileExists(paths.ListFile(1)));
  screen->RegisterToList(1, "Name <a@b.jp>");  // No: registered as it is
  EXPECT_EQ(ReadFile(paths.ListFile(1)), "Name <a@b.jp>\r\n");
  screen->RegisterToList(4, "Name <a@b.jp>");  // the header list asks nothing
  EXPECT_EQ(ReadFile(paths.ListFile(3)), "Name <a@b.jp>\r\n");
  ASSERT_EQ(TMessageService::ScriptedBoxes().size(), 2u);
  EXPECT_EQ(TMessageService::ScriptedBoxes()[0].Buttons, TMessageButtons::YesNo);
  EXPECT_TRUE(Boxes()[1].ends_with("Name <a@b.jp> の登録を中止しますか？"));

  // A list that cannot be read keeps its bytes; the error box tells it.
  TMessageService::SetScript({});
  WriteFile(paths.ListFile(2), "x@y.jp\r\n");
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "read"; });
  screen->RegisterToList(2, "z@y.jp");
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(paths.ListFile(2)), "x@y.jp\r\n");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(TMessageService::ScriptedBoxes()[0].Icon, TMessageIcon::Error);
  EXPECT_EQ(Boxes()[0], "（z@y.jp） の登録に失敗しました。\n\n禁止リスト@受取人を読み込めませんでした。");
}

TEST_F(Registration, SelectionAndSenderItems) {
  OpenLog(IndividualLog("x", "a12@mx3.example.jp"));
  // The editor's menu registers the selected line.
  QTextCursor cursor(screen->RichEdit1->document());
  cursor.movePosition(QTextCursor::Down);  // "To: hanako@example.jp"
  cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
  screen->RichEdit1->setTextCursor(cursor);
  screen->PopupMenu1Popup();
  screen->Item("L7")->trigger();
  EXPECT_EQ(ReadFile(paths.ListFile(7)), "To: hanako@example.jp\r\n");
  // A selection over a line and its line break registers the line; kind 7 with "%%".
  cursor.movePosition(QTextCursor::StartOfLine);
  cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
  screen->RichEdit1->setTextCursor(cursor);
  screen->RegisterSelection(4);
  EXPECT_EQ(ReadFile(paths.ListFile(3)), "To: hanako@example.jp\r\n");
  TMessageService::SetScript({kMrNo});  // the allow list asks about the blank beside the "@"
  screen->RegisterSelection(kAllowListNoNotify);
  EXPECT_EQ(ReadFile(paths.ListFile(5)), "%%To: hanako@example.jp\r\n");

  // The log list's sender items, captioned for the selected row.
  screen->PopupMenu2Popup();
  for (const char* name : {"address2", "domain2", "domain1", "address4"}) screen->Item(name)->trigger();
  EXPECT_EQ(ReadFile(paths.ListFile(1)), "@mx3.example.jp\r\n@mx?.example.jp\r\na??@mx?.example.jp\r\n");
  EXPECT_EQ(ReadFile(paths.ListFile(5)), "%%a12@mx3.example.jp\r\n%%To: hanako@example.jp\r\n");
  QAction item(FromCp932(" を許可リストに登録"));  // no entry: nothing
  screen->address3Click(item);
  EXPECT_EQ(ReadFile(paths.ListFile(5)), "%%a12@mx3.example.jp\r\n%%To: hanako@example.jp\r\n");
}

TEST_F(Registration, ClipboardAddressesPastedAboveTheShownList) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  WriteFile(paths.ListFile(1), "old@example.com\r\n");
  WriteFile(paths.ListFile(5), "friend@example.jp\r\n");
  clipboard->setText(QStringLiteral("a1@x.jp b@y.jp"));
  Show(1).MenuItem30Click();  // the Tools menu drops down: its items by the view and the clipboard
  screen->Item("MenuItem218")->trigger();
  EXPECT_EQ(Editor(), "a?@x.jp\nb@y.jp\n\nold@example.com");
  EXPECT_EQ(clipboard->text(), QStringLiteral("a1@x.jp b@y.jp"));
  EXPECT_EQ(ReadFile(paths.ListFile(1)), "old@example.com\r\n");  // an edit, saved with the list
  EXPECT_EQ(Boxes(), std::vector<std::string>{"メールアドレスを抽出＆登録しました。"});

  screen->ListBox1->setCurrentRow(0);
  EXPECT_EQ(ReadFile(paths.ListFile(1)), "a?@x.jp\r\nb@y.jp\r\n\r\nold@example.com\r\n");  // saved on leaving
  screen->MenuItem30Click();
  screen->Item("P1")->trigger();  // offered for the allow list only
  EXPECT_EQ(Editor(), "%%a1@x.jp\n%%b@y.jp\n\nfriend@example.jp");

  TMessageService::SetScript({});
  clipboard->setText(QStringLiteral("nothing to find"));
  screen->MenuItem217Click(0);
  clipboard->clear();
  screen->MenuItem217Click(0);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"クリップボードのデータにメールアドレスが含まれていません。",
                                               "クリップボードにテキストデータが存在しません。"}));
  EXPECT_EQ(Editor(), "%%a1@x.jp\n%%b@y.jp\n\nfriend@example.jp");
}

TEST_F(Registration, PropertiesDialogShowsCutValuesAndTheFullTextOnClick) {
  const std::string subject(1500, 'S');
  OpenLog(IndividualLog(subject));
  const bool seen = OnDialog([this] { screen->ToolButton4->click(); }, [&](TFormV2& v2) {
    EXPECT_EQ(ToCp932(v2.windowTitle()), "プロパティ");
    ASSERT_EQ(v2.ListBox2->count(), 8);
    EXPECT_EQ(ToCp932(v2.ListBox2->item(3)->text()), std::string(1000, 'S'));
    EXPECT_EQ(ToCp932(v2.ListBox2->item(2)->text()), "迷惑 <spam@example.com>");
    // The sender chosen, its address selected.
    EXPECT_EQ(v2.ListBox2->currentRow(), 2);
    EXPECT_EQ(ToCp932(v2.Edit1->selectedText()), "spam@example.com");
    EXPECT_NE(managertest::SaveWindowScreenshot(v2, "manager_properties.png"), "");

    QTest::mouseClick(v2.ListBox2->viewport(), Qt::LeftButton, {}, v2.ListBox2->visualItemRect(v2.ListBox2->item(3)).center());
    EXPECT_EQ(v2.EditText(), subject);
    v2.PopupMenu1Popup();
    EXPECT_TRUE(v2.RegisterItems[0]->isEnabled());
    v2.Edit1->setText(QStringLiteral("-"));  // an empty column
    v2.PopupMenu1Popup();
    for (QAction* item : v2.RegisterItems) EXPECT_FALSE(item->isEnabled());

    // The selected part alone is registered; kind 7 as "%%" into the allow list.
    v2.ListBox2->setCurrentRow(2);
    v2.PopupMenu1Popup();
    v2.RegisterItems[1]->trigger();  // N10
    v2.RegisterItems[2]->trigger();  // N2
    v2.Edit1->setText(FromCp932("迷惑"));
    v2.Edit1->setSelection(0, 0);
    v2.RegisterItems[4]->trigger();  // N9, nothing selected: all of Edit1
  });
  EXPECT_TRUE(seen);
  EXPECT_EQ(ReadFile(paths.ListFile(5)), "%%spam@example.com\r\n");
  EXPECT_EQ(ReadFile(paths.ListFile(1)), "spam@example.com\r\n");
  EXPECT_EQ(ReadFile(paths.ListFile(7)), "迷惑\r\n");
}

TEST_F(Registration, EditLayoutScreenshot) {
  OpenLog();
  QTextCursor cursor(screen->RichEdit1->document());
  cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);  // "From: 迷惑 <spam@example.com>"
  screen->RichEdit1->setTextCursor(cursor);
  const bool seen = OnDialog([this] {
    screen->PopupMenu1Popup();
    screen->Item("MenuItem11")->trigger();
  }, [&](TFormV2& v2) {
    EXPECT_EQ(ToCp932(v2.windowTitle()), "リストに編集登録");
    EXPECT_EQ(v2.EditText(), "From: 迷惑 <spam@example.com>");
    EXPECT_EQ(v2.Edit1->selectedText(), v2.Edit1->text());
    EXPECT_FALSE(v2.ListBox2->isVisible());
    EXPECT_EQ(v2.Button1->y(), v2.Edit1->y());
    EXPECT_EQ(v2.height(), v2.Edit1->geometry().bottom() + 3);
    EXPECT_NE(managertest::SaveWindowScreenshot(v2, "manager_editregister.png"), "");
  });
  EXPECT_TRUE(seen);
}

// ---- The quick test ----

class QuickTest : public Registration {
 protected:
  void SetUp() override {
    Registration::SetUp();
    std::string ini;
    ASSERT_EQ(tarn::ReadFileBytes(std::string(TARN_SOURCE_DIR) + "/tests/fixtures/judge/base.ini", ini),
              tarn::ReadStatus::Ok);
    WriteFile(paths.IniFile(), ini);
    form->ReadSettings();
    Settings().Host[0].POP3Password = "pw";
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const TMessageBoxRequest& box : TMessageService::ScriptedBoxes()) captions.push_back(box.Caption);
    return captions;
  }
};

TEST_F(QuickTest, SenderNowDeniedThenRelayModeThenMissingLog) {
  OpenLog();
  QAction item(FromCp932("spam@example.com を禁止リスト@差出人に登録"));
  screen->address1Click(item);
  screen->ToolButton19->click();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Captions()[0], kJudgeTestCaption);
  EXPECT_EQ(Boxes()[0],
            "テスト結果 ： 〓 \"削除対象\" に該当する\n\n"
            "削除理由 ： 禁止リスト@差出人の （spam@example.com） が From: に含まれる\n"
            "アカウント ： 1. Main <pop.isp.example>");

  // Shift: the notice first, the lists off; the next test judges normally again.
  TMessageService::SetScript({});
  form->HeadlessView()->ShiftDown = true;
  screen->T1Click();
  form->HeadlessView()->ShiftDown = false;
  screen->T1Click();
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Captions(), (std::vector<std::string>(3, kJudgeTestCaption)));
  EXPECT_EQ(Boxes()[0], kJudgeTestRelayNotice);
  EXPECT_TRUE(Boxes()[1].starts_with("テスト結果 ： ♪ \"通知対象\" に該当する")) << Boxes()[1];
  EXPECT_TRUE(Boxes()[2].starts_with("テスト結果 ： 〓 \"削除対象\" に該当する")) << Boxes()[2];

  TMessageService::SetScript({});
  tarn::RemoveFile(paths.At(kLog));
  screen->T1Click();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"個別ログが見つかりません。"});
  EXPECT_EQ(Captions(), std::vector<std::string>{"Tarnwick"});
}

TEST_F(QuickTest, AccountThatLostItsPasswordIsUnknown) {
  OpenLog();
  Settings().Host[0].POP3Password.clear();
  screen->T1Click();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_TRUE(Boxes()[0].ends_with("\nアカウント ： 1. Main <pop.isp.example> （※実際のアカウントは不明）")) << Boxes()[0];
}

// The verdict box keeps a header name whole: the line that names Return-Path: fits the box's text,
// so it is not broken at the hyphen of "Return-Path:" (the text itself is the judge's, unchanged).
TEST_F(QuickTest, VerdictBoxKeepsTheHeaderNameWhole) {
  OpenLog("削除理由 ： （不明）\r\nアカウント ： Main (pop.isp.example)\r\n\r\n"
          "Return-Path: <spam@example.com>\r\nFrom: 迷惑 <spam@example.com>\r\nTo: hanako@example.jp\r\n"
          "Subject: 激安セールのお知らせ\r\n\r\n本日限りの特別価格です。\r\n");
  QAction item(FromCp932("spam@example.com を禁止リスト@差出人に登録"));
  screen->address1Click(item);
  TMessageService::ClearScript();
  QString text, line;
  int room = 0, needed = 0;
  windowtest::WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    auto* label = modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (box && label) {
      text = label->text();
      for (const QString& l : text.split(QLatin1Char('\n')))
        if (l.contains(QStringLiteral("Return-Path:"))) line = l;
      room = label->contentsRect().width() - std::max(label->indent(), 0);
      needed = QFontMetrics(label->font()).horizontalAdvance(line);
      EXPECT_NE(managertest::SaveWindowScreenshot(*modal, "manager_quicktest_box.png"), "");
      box->button(QMessageBox::Ok)->click();
    } else {
      modal->close();
    }
  });
  screen->T1Click();
  EXPECT_EQ(ToCp932(line), "削除理由 ： 禁止リスト@差出人の （spam@example.com） が Return-Path: に含まれる") << ToCp932(text);
  EXPECT_GE(room, needed);
}

}  // namespace
