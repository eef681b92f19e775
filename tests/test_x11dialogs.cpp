// The management screen's dialogs on a real X11 desktop (Xvfb, openbox, trayer) at its largest
// scale (Xft.dpi 176 with the screen's font at 22 pixels) on a laptop's screen (1366x768) and a
// large one (1600x1000): リストに編集登録 and プロパティ size themselves to their contents inside
// the work area (no scroll box, the field, the lists and OK whole); the report composer comes to
// the front when another format is chosen while it stands behind the screen; the manual deletion
// window's count panel keeps its count where its status line has room for it.
//
// One desktop per process: Qt reads the desktop's scale and the screen's size once, so each screen
// is a test of its own (ctest runs each in its own process).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/core/quicksetup.h"
#include "manager/formv4.h"
#include "manager/trndelete.h"
#include "manager/trnviewer.h"
#include "settings/fontfile.h"
#include "settings/password.h"
#include "tests/support/tempdir.h"
#include "tests/x11desktop_fixture.h"
#include "tests/x11screen_fixture.h"
#include "tests/x11whole.h"
#include "tests/x11wizard_testkit.h"
#include "tray/mainview.h"
#include "tray/qtext.h"

using desktoptest::Joined;
using desktoptest::ShownWindow;
using desktoptest::Text;
using desktoptest::TX11Desktop;

namespace {

using TDesktop = desktoptest::TScaledDesktop;
using desktoptest::DesktopName;

// An individual log of a mail received through `account` ("name (host)").
std::string IndividualLog(const std::string& account, const std::string& subject) {
  return "削除理由 ： 禁止リスト@差出人\r\nアカウント ： " + account + "\r\nサイズ ： 3KB\r\n\r\n"
         "From: 迷惑 <spam@example.com>\r\nTo: hanako@example.jp\r\nSubject: " + subject +
         "\r\nDate: Mon, 15 Jan 2024 10:30:00 +0900\r\n\r\n本日限りの特別価格です。\r\n";
}

class DialogsAtScale : public desktoptest::TScaledDesktopTest {
 protected:

  // Runs `steps` on the management screen, opened as the tray opens it.
  void OnScreen(const std::function<void(Ttrnviewer&)>& steps) {
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    form.Tray.EngineStopped = false;
    EXPECT_TRUE(desktoptest::WithManagementScreen(form, steps)) << "the management screen did not come up";
  }

  // The screen on the log folder of January 2024 with its first log selected.
  static void SelectFirstLog(Ttrnviewer& screen) {
    for (int row = 0; row < screen.ListBox1->count(); ++row)
      if (screen.ListBox1->item(row)->text().contains(QStringLiteral("202401"))) screen.ListBox1->setCurrentRow(row);
    ASSERT_GT(screen.ListView1->topLevelItemCount(), 0);
    screen.ListView1->setCurrentItem(screen.ListView1->topLevelItem(0));
    screen.ListView1->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.RichEdit1->toPlainText().isEmpty(); }, 5000)) << "the log is not shown";
  }
};

// What of the dialog is not whole (tests/x11whole.h, all its controls shown at once: no scroll
// box), and of its controls named `names` one cut by the dialog's edge or lower than its text needs.
std::vector<std::string> NotWhole(const QWidget& dialog, std::initializer_list<const char*> names) {
  std::vector<std::string> faults = desktoptest::NotWhole(dialog, desktoptest::TContents::AllShown);
  for (const char* name : names) {
    const auto* w = dialog.findChild<QWidget*>(QString::fromLatin1(name));
    if (!w) {
      faults.push_back(std::string(name) + " missing");
      continue;
    }
    const QRect at(w->mapTo(&dialog, QPoint(0, 0)), w->size());
    if (!dialog.rect().contains(at) || w->visibleRegion().boundingRect() != w->rect())
      faults.push_back(std::string(name) + " " + Text(at) + " cut in " + Text(dialog.rect()));
    if (w->height() < w->sizeHint().height() && (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPushButton*>(w)))
      faults.push_back(std::string(name) + " " + std::to_string(w->height()) + " px high, its text needs " +
                       std::to_string(w->sizeHint().height()));
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      const int needs = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
      if ((label->wordWrap() ? 0 : label->sizeHint().width()) > label->width() || needs > label->height())
        faults.push_back(std::string(name) + " " + Text(at) + " too small for its text");
    }
  }
  return faults;
}

// リストに編集登録 and プロパティ at the desktop's scale: inside the work area, sized to their
// contents with no scroll box, the hint, the field, the lists and OK whole.
TEST_P(DialogsAtScale, EditRegisterAndPropertiesAreWholeInsideTheScreen) {
  tarn::test::WriteFile(paths.At("LOG\\202401\\15103000.TXT"), IndividualLog("Main (pop.isp.example)", "激安セールのお知らせ"));
  OnScreen([&](Ttrnviewer& screen) {
    SelectFirstLog(screen);
    EXPECT_TRUE(desktoptest::WhenShown("TFormV2", [&] { screen.ToolButton4->click(); }, [&](QWidget& dialog) {
      const std::vector<std::string> faults = NotWhole(dialog, {"Label1", "Edit1", "ListBox1", "ListBox2", "Button1"});
      EXPECT_TRUE(faults.empty()) << "プロパティ " << Text(dialog.geometry()) << Joined(faults);
      QTest::qWait(300);
      desktoptest::SaveScreen("x11_dialogs_" + DesktopName(GetParam()) + "_properties.png");
    }, 10000)) << "プロパティ did not open";

    // A line of the log selected in the text pane.
    QTextCursor cursor(screen.RichEdit1->document());
    cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    screen.RichEdit1->setTextCursor(cursor);
    screen.PopupMenu1Popup();
    EXPECT_TRUE(desktoptest::WhenShown("TFormV2", [&] { screen.Item("MenuItem11")->trigger(); }, [&](QWidget& dialog) {
      const std::vector<std::string> faults = NotWhole(dialog, {"Label1", "Edit1", "Button1"});
      EXPECT_TRUE(faults.empty()) << "リストに編集登録 " << Text(dialog.geometry()) << Joined(faults);
      QTest::qWait(300);
      desktoptest::SaveScreen("x11_dialogs_" + DesktopName(GetParam()) + "_edit_register.png");
    }, 10000)) << "リストに編集登録 did not open";
  });
}

// The report composer, left behind the management screen, comes to the front and takes the focus
// when another format is chosen.
TEST_P(DialogsAtScale, TheReportComposerComesToTheFrontWhenReused) {
  OnScreen([&](Ttrnviewer& screen) {
    screen.NewRep1Click(1);
    QWidget* composer = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (composer = ShownWindow("TFormV4")) != nullptr; }, 10000)) << "the composer did not open";
    auto active = [](const QWidget& w) { return TX11Desktop::Get().ActiveWindow() == static_cast<Window>(w.winId()); };
    auto above = [](const QWidget& upper, const QWidget& lower) {
      const std::vector<Window> order = TX11Desktop::Get().Stacking();
      const auto at = [&](const QWidget& w) { return std::find(order.begin(), order.end(), static_cast<Window>(w.winId())) - order.begin(); };
      return at(upper) > at(lower);
    };
    // The user clicks the screen's title bar beside the composer.
    const QRect screenFrame = TX11Desktop::Get().FrameOf(screen), composerFrame = TX11Desktop::Get().FrameOf(*composer);
    QPoint click;
    for (int x = screenFrame.left() + 40; x < screenFrame.right() - 120 && click.isNull(); x += 20)
      if (!composerFrame.contains(x, screenFrame.top() + 6)) click = QPoint(x, screenFrame.top() + 6);
    ASSERT_FALSE(click.isNull()) << "the composer " << Text(composerFrame) << " covers the screen's title bar " << Text(screenFrame);
    ASSERT_TRUE(TX11Desktop::Click(click.x(), click.y(), 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return active(screen) && above(screen, *composer); }, 5000)) << "the screen did not come over the composer";
    screen.NewRep1Click(2);
    EXPECT_EQ(ToCp932(composer->windowTitle()), "報告書の作成支援 - #2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return active(*composer) && above(*composer, screen); }, 5000)) << "the composer stayed behind the screen";
    composer->close();
  });
}

// The manual deletion window at its own size, its accounts named alike but for their ends: the
// count panel of its status line keeps the account's count and the end of its name that tells it
// from the others (the save panel gives way first), where it dropped the count while the room it
// had stood half empty.
TEST_P(DialogsAtScale, TheDeletionWindowsCountPanelKeepsItsCount) {
  const std::string common = "株式会社サンプル商事 東日本営業本部 ";
  const std::string ends[] = {"営業部", "総務部", "経理部"};
  std::string ini;
  for (int n = 1; n <= 3; ++n)
    ini += "[HOST_" + std::to_string(n) + "]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=u\r\nPOP3Password=" +
           EncodeStoredPassword("p") + "\r\nPOP3Display=" + common + ends[n - 1] + "\r\n";
  tarn::test::WriteFile(paths.IniFile(), ini);
  for (int n = 0; n < 3; ++n) tarn::test::WriteFile(paths.HostLog(n), "        100 2004/01/05 10:00:01,\tf@example.jp,\ts\r\nu1\r\n");
  OnScreen([&](Ttrnviewer& screen) {
    const QPointer<Ttrndelete> deletion = desktoptest::OpenManualDeletion(screen, [](QMessageBox&) {});
    ASSERT_TRUE(deletion);
    for (int tab = 0; tab < 3; ++tab) {
      deletion->PageControl1->setCurrentIndex(tab);
      const QString count = FromCp932(ends[tab] + " の件数 ： 1 件");
      EXPECT_TRUE(QTest::qWaitFor([&] { return deletion->Panel1->text().endsWith(count); }, 3000))
          << "the count panel " << ToCp932(deletion->Panel1->text()) << " in " << deletion->Panel1->width() << " px";
      EXPECT_FALSE(deletion->Panel0->text().isEmpty());
    }
    desktoptest::SaveScreen("x11_dialogs_" + DesktopName(GetParam()) + "_deletion.png");
    deletion->close();
  });
}

// The quick-setup wizard's boxes of a few long lines (too wide for a message box: its text in a
// pane of its own) are as high as their lines: no frame of empty lines, no scroll bar, inside the
// work area.
TEST_P(DialogsAtScale, TheQuickSetupWizardsBoxesAreAsHighAsTheirText) {
  OnScreen([&](Ttrnviewer& screen) {
    int panes = 0;
    desktoptest::TShownWizard wizard(screen, [&](const std::string& step, const std::function<void()>& open) {
      QWidget* before = QApplication::activeModalWidget();
      bool seen = false;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == before || !TX11Desktop::Get().Viewable(*modal)) return;
        poll.stop();
        seen = true;
        std::vector<std::string> faults = desktoptest::NotWhole(*modal, desktoptest::TContents::AllShown);
        if (auto* pane = modal->findChild<QPlainTextEdit*>(QStringLiteral("Text"))) {
          ++panes;
          const int line = pane->fontMetrics().lineSpacing();
          const int lines = pane->document()->blockCount();
          if (pane->verticalScrollBar()->isVisible()) faults.push_back("a scroll bar beside " + std::to_string(lines) + " lines");
          if (pane->viewport()->height() > (lines + 1) * line)
            faults.push_back("a pane " + std::to_string(pane->viewport()->height()) + " px high for " + std::to_string(lines) +
                             " lines of " + std::to_string(line) + " px");
        }
        EXPECT_TRUE(faults.empty()) << step << " " << Text(modal->geometry()) << Joined(faults);
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        else modal->close();
      });
      poll.start(20);
      open();
      EXPECT_TRUE(QTest::qWaitFor([&] { return seen; }, 10000)) << step << " did not open";
    });
    RunQuickSetupWizard(wizard, paths, false);
    EXPECT_GT(panes, 0) << "no long box among the wizard's";
  });
}

INSTANTIATE_TEST_SUITE_P(Large, DialogsAtScale,
                         ::testing::Values(TDesktop{176, 22, {1366, 768}}, TDesktop{176, 22, {1600, 1000}}),
                         [](const ::testing::TestParamInfo<TDesktop>& info) { return DesktopName(info.param); });

}  // namespace
