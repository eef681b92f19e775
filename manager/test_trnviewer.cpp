// The management screen under the offscreen platform: opened by the main form and gone when it
// closes, list edits kept through reloads and refused saves, and screenshots of the log views.
#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/trnmain.h"
#include "check/generallog.h"
#include "manager/core/viewerstate.h"
#include "manager/manager_testkit.h"
#include "manager/trnviewer.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/mainview.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/textfit.h"
#include "tray/window_testkit.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

class Screen : public managertest::ScreenFixture {
 protected:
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
};

TEST_F(Screen, OpenedByTheMainFormModallyAndGoneWhenItCloses) {
  TQtMainView view;
  Ttrnmain main(paths, &view);
  view.Attach(main);
  main.StoredVersion = "0.0";
  int wizardRuns = 0;
  Ttrnviewer::QuickSetupWizard() = [&](Ttrnviewer&) { ++wizardRuns; };
  view.SetManagementScreenOpener([&main](int page, const std::function<void()>&) { Ttrnviewer::Open(main, page); });
  // A scripted run closes the screen at once; here it is shown and closed by the timer below.
  TMessageService::ClearScript();
  bool found = false, existed = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* s = qobject_cast<Ttrnviewer*>(w);
      if (!s || w->objectName() != QStringLiteral("Ttrnviewer") || !w->isVisible()) continue;
      found = true;
      existed = view.WindowExists("Ttrnviewer");
      EXPECT_TRUE(s->isModal());
      EXPECT_EQ(s->ListBox1->count(), 12);  // the fixed views, "@888888" and "@999999"
      EXPECT_EQ(s->ListBox1Tag, 0);         // shown: the selected view was loaded
      EXPECT_NE(s->findChild<QTreeWidget*>(QStringLiteral("ListView1")), nullptr);
      EXPECT_EQ(s->ListView1->columnCount(), 14);
      EXPECT_TRUE(s->ListView1->isColumnHidden(0));
      w->close();
    }
  });
  main.OpenManagementScreen(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(found);
  EXPECT_TRUE(existed);
  EXPECT_FALSE(view.WindowExists("Ttrnviewer"));
  EXPECT_EQ(wizardRuns, 1);
  EXPECT_EQ(main.StoredVersion, "2.31");
  Ttrnviewer::QuickSetupWizard() = nullptr;
}

TEST_F(Screen, ForcedReloadSavesPendingEditsFirst) {
  WriteFile(paths.ListFile(1), "a@example.com\r\n");
  Show(1);
  EXPECT_EQ(Editor(), "a@example.com");
  EXPECT_EQ(ToCp932(screen->StatusBar1->currentMessage()), "登録数 ： 1 件");
  Type("\nb@example.com");
  form->HeadlessView()->ShiftDown = true;  // Shift on the shown view reloads it
  screen->SelectView(false);
  EXPECT_EQ(Editor(), "a@example.com\nb@example.com");
  EXPECT_EQ(ReadFile(paths.ListFile(1)), "a@example.com\r\nb@example.com\r\n");
  form->HeadlessView()->ShiftDown = false;

  Type("\nc@example.com");
  screen->MenuItem213Click();  // the manual deletion command reloads a list view
  EXPECT_EQ(Editor(), "a@example.com\nb@example.com\nc@example.com");
  // The deletion window it opens asks its own questions; the save failed nowhere.
  for (const TMessageBoxRequest& box : TMessageService::ScriptedBoxes()) EXPECT_NE(box.Icon, TMessageIcon::Error) << box.Text;
  EXPECT_EQ(ReadFile(paths.ListFile(1)), "a@example.com\r\nb@example.com\r\nc@example.com\r\n");

  // Only a change on disk that the user accepted drops the edits.
  Type("\nd@example.com");
  screen->SelectView(true, true);
  EXPECT_EQ(Editor(), "a@example.com\nb@example.com\nc@example.com");
}

TEST_F(Screen, RefusedOrFailedSaveKeepsTheEditsAndTheFile) {
  const std::string list = paths.ListFile(1);
  WriteFile(list, "a@example.com\r\n");
  Show(1);
  Type("\nb@example.com");
  WriteFile(list, "changed elsewhere\r\n");
  screen->ListBox1->setCurrentRow(2);
  EXPECT_EQ(ReadFile(list), "changed elsewhere\r\n");
  EXPECT_EQ(Editor(), "a@example.com\nb@example.com");
  EXPECT_EQ(screen->ListBox1Tag, 1);
  EXPECT_EQ(screen->ListBox1->currentRow(), 1);
  ASSERT_EQ(ErrorBoxes().size(), 1u);
  EXPECT_NE(ErrorBoxes()[0].find("他のプログラム"), std::string::npos);

  // A failing write: the same for a list loaded afresh.
  screen->SelectView(true, true);
  Type("\nc@example.com");
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  screen->ListBox1->setCurrentRow(7);
  EXPECT_EQ(ReadFile(list), "changed elsewhere\r\n");
  EXPECT_EQ(Editor(), "changed elsewhere\nc@example.com");
  EXPECT_EQ(screen->ListBox1Tag, 1);
  ASSERT_EQ(ErrorBoxes().size(), 2u);
  EXPECT_NE(ErrorBoxes()[1].find("書き込みに失敗"), std::string::npos);
}

// Runs atPaint once, at the first paint of the status bar while it shows text.
class TStatusPaintWatch : public QObject {
 public:
  TStatusPaintWatch(QStatusBar* bar, const char* text, std::function<void()> atPaint)
      : bar_(bar), text_(FromCp932(text)), atPaint_(std::move(atPaint)) {
    bar_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && atPaint_ && bar_->currentMessage() == text_) std::exchange(atPaint_, nullptr)();
    return false;
  }

 private:
  QStatusBar* bar_;
  QString text_;
  std::function<void()> atPaint_;
};

TEST_F(Screen, SavingAListShowsItsStatusAndBusyCursorBeforeTheWork) {
  SettingsIni(paths).WriteString("OTHER", "LIST_SEIRI", "2");
  const std::string list = paths.ListFile(1);
  WriteFile(list, "a@example.com\r\n");
  Show(1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
  Type("\n\na@example.com\nb@example.com");
  // "保存中．．．" is painted, with the busy cursor, before the editor's lines are collected: a line
  // that reaches the editor while the status is painted is saved with the others.
  bool painted = false, busyWhenPainted = false;
  const TStatusPaintWatch watch(screen->StatusBar1, "保存中．．．", [&] {
    painted = true;
    busyWhenPainted = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    const QSignalBlocker quiet(screen->RichEdit1);  // the count that follows the typing would replace the status
    Type("\nc@example.com");
  });
  std::string statusWhileWriting;
  bool busyWhileWriting = false;
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) {
    if (op == "write" && path == list) {
      statusWhileWriting = ToCp932(screen->StatusBar1->currentMessage());
      busyWhileWriting = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }
    return false;
  });
  ASSERT_TRUE(screen->SaveListFile(1));
  EXPECT_TRUE(painted);
  EXPECT_TRUE(busyWhenPainted);
  EXPECT_EQ(statusWhileWriting, "保存中．．．");
  EXPECT_TRUE(busyWhileWriting);
  EXPECT_EQ(ReadFile(list), "a@example.com\r\nb@example.com\r\nc@example.com\r\n");
  EXPECT_EQ(ToCp932(screen->StatusBar1->currentMessage()), "登録数 ： 3 件");  // the tidied list
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // A refused save puts the status back as it was (the count of the lines typed).
  Type("\nd@example.com");
  WriteFile(list, "changed elsewhere\r\n");
  EXPECT_FALSE(screen->SaveListFile(1));
  EXPECT_EQ(ToCp932(screen->StatusBar1->currentMessage()), "登録数 ： 4 件");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

std::string GeneralLog() {
  std::string log;
  const char* subjects[] = {"会議の議事録について", "【重要】請求書の送付", "ご注文ありがとうございます"};
  for (int i = 0; i < 3; ++i) {
    TGeneralLogRecord r;
    r.ReturnPath = "<sender@example.jp>";
    r.Date = "2024/01/1" + std::to_string(5 + i) + " 10:30:00";
    r.From = "山田 太郎 <taro@example.jp>";
    r.To = "hanako@example.jp";
    r.Subject = subjects[i];
    r.HostName = "仕事 (pop.example.jp)";
    r.KeyLine = MakeGeneralLogKeyLine(i == 1, "12KB", i == 2 ? TMailMark::NewKept : TMailMark::New, true, "UIDL" + std::to_string(i));
    log += tarn::JoinLines(r.Lines());
  }
  return log;
}

TEST_F(Screen, ScreenshotsOfAGeneralLogAndAnIndividualLog) {
  WriteFile(paths.Log02(), GeneralLog());
  Ttrnviewer& s = Show(7);
  s.resize(900, 560);
  QApplication::processEvents();
  ASSERT_EQ(s.ListView1->topLevelItemCount(), 3);
  EXPECT_EQ(ToCp932(s.ListView1->topLevelItem(0)->text(9)), "仕事 <pop.example.jp>");
  EXPECT_EQ(ToCp932(s.StatusBar1->currentMessage()), "記録数 ： 3 件");
  EXPECT_NE(managertest::SaveWindowScreenshot(s, "manager_generallog.png"), "");

  WriteFile(paths.At("LOG\\202401\\15103000.TXT"),
            "削除理由 ： 禁止リスト@差出人 （spam@example.com）\r\nアカウント ： 仕事 (pop.example.jp)\r\n"
            "サイズ ： 3KB\r\n識別情報 ： UIDL9\r\n\r\nFrom: 迷惑 <spam@example.com>\r\nTo: hanako@example.jp\r\n"
            "Subject: 激安セールのお知らせ\r\nDate: Mon, 15 Jan 2024 10:30:00 +0900\r\n\r\n本日限りの特別価格です。\r\n");
  screen.reset();
  Ttrnviewer& t = Show(0);
  t.BuildLogFolderList();
  t.resize(900, 560);
  t.ListBox1->setCurrentRow(10);  // "@202401"
  ASSERT_EQ(t.ListView1->topLevelItemCount(), 1);
  t.ListView1->topLevelItem(0)->setSelected(true);
  QApplication::processEvents();
  EXPECT_EQ(ToCp932(t.Label1->text()), "削除理由 ： 禁止リスト@差出人 （spam@example.com）");
  EXPECT_EQ(ToCp932(t.Label2->text()), "コメント ： （なし）　　アカウント ： 仕事 <pop.example.jp>");
  EXPECT_NE(Editor().find("本日限りの特別価格です。"), std::string::npos);
  EXPECT_EQ(Editor().find("識別情報"), std::string::npos);
  EXPECT_EQ(t.RichEdit1Tag, 1);
  EXPECT_EQ(ViewerState().ShownFile, paths.At("LOG\\202401\\15103000.TXT"));
  EXPECT_NE(managertest::SaveWindowScreenshot(t, "manager_individuallog.png"), "");
}

// Three accounts named alike but for their ends (a company's shared mailboxes), each with a log:
// where the log list's アカウント column and the detail line over the log are too narrow for the
// name, each shows the end that tells it from the others, not the start they share; the column's
// tip holds the whole name.
TEST_F(Screen, LookAlikeAccountsShowTheEndsThatTellThemApart) {
  const std::string common = "株式会社サンプル商事 東日本営業本部 首都圏第二";
  const std::string ends[] = {"営業部", "総務部", "経理部"};
  for (int n = 0; n < 3; ++n)
    WriteFile(paths.At("LOG\\202401\\1510300" + std::to_string(n) + ".TXT"),
              "削除理由 ： 禁止リスト@差出人\r\nアカウント ： " + common + ends[n] +
                  " (pop.example.jp)\r\nサイズ ： 3KB\r\n\r\nFrom: a@example.com\r\nSubject: s\r\n\r\nbody\r\n");
  Ttrnviewer& t = Show(0);
  t.BuildLogFolderList();
  t.resize(900, 560);
  t.ListBox1->setCurrentRow(10);  // "@202401"
  ASSERT_EQ(t.ListView1->topLevelItemCount(), 3);
  QTreeWidget& list = *t.ListView1;
  list.setColumnWidth(9, QFontMetrics(list.font()).horizontalAdvance(FromCp932(common)) * 2 / 3);
  QApplication::processEvents();
  for (int row = 0; row < 3; ++row) {
    const QModelIndex index = list.model()->index(row, 9);
    const QString whole = index.data().toString();
    const std::string end = ToCp932(whole.mid(FromCp932(common).size(), 3));
    SCOPED_TRACE("the account ending in " + end);
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.rect = list.visualRect(index);
    option.widget = &list;
    TDrawnTexts drawn(list.viewport()->size(), &list);
    QPainter painter(&drawn);
    list.itemDelegate()->paint(&painter, option, index);
    painter.end();
    const QString shown = drawn.Texts().join(QString());
    EXPECT_TRUE(shown.contains(QChar(0x2026)) && shown.contains(FromCp932(end))) << "the column drew " << ToCp932(shown);
    EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), whole);
  }

  list.topLevelItem(0)->setSelected(true);
  QApplication::processEvents();
  QLabel& detail = *t.Label2;
  const std::string end = ToCp932(detail.text().right(3 + QStringLiteral(" <pop.example.jp>").size()).left(3));
  detail.resize(detail.fontMetrics().horizontalAdvance(detail.text()) * 3 / 4, detail.height());
  TDrawnTexts drawn(detail.size(), &detail);
  detail.render(&drawn);
  const QString shown = drawn.Texts().join(QString());
  EXPECT_TRUE(shown.startsWith(FromCp932("コメント ： （なし）　　アカウント ： ")) && shown.contains(QChar(0x2026)) &&
              shown.contains(FromCp932(end)))
      << "the detail line drew " << ToCp932(shown);
}

}  // namespace
