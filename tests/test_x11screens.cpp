// No window larger than the screen: on a real X11 desktop (Xvfb 1600x1000, openbox, trayer) scaled
// by the desktop (Xft.dpi 96, 128, 176: Qt scales every window by dpi/96) and with the screen's
// font at 12, 16 and 22 pixels, every window and dialog opens with its frame inside the work area
// and its OK, cancel and default buttons shown on it, whatever size is stored for it; a stored
// size cut to the screen is not written back over the user's own. On a laptop's smaller screen
// (1366x768) a window cut to it still gives its lists room. (The table of every window and every
// page or state of it, whole at every scale on both screens, is test_x11table.cpp.)
//
// One desktop per process: Qt reads the desktop's scale once and the X server has one screen
// size, so each dpi is a test of its own (ctest runs each in its own process).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QRadioButton>
#include <QStyleOption>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app/barplace.h"
#include "app/checkstate.h"
#include "check/checkrun.h"
#include "dialogs/core/quicksetup.h"
#include "dialogs/formcf6.h"
#include "dialogs/formcf8.h"
#include "dialogs/listassistants.h"
#include "dialogs/launchers.h"
#include "dialogs/pickers.h"
#include "manager/core/manualdelete.h"
#include "manager/formv8.h"
#include "manager/trndelete.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3lib.h"
#include "settings/fontfile.h"
#include "settings/password.h"
#include "setup/core/setupflow.h"
#include "setup/setupwindows.h"
#include "tests/support/fakepop3.h"
#include "tests/x11desktop_fixture.h"
#include "tests/x11screen_fixture.h"
#include "tests/x11whole.h"
#include "tray/aboutbox.h"
#include "tray/checkrunview.h"
#include "tray/core/notifiedmail.h"
#include "tray/core/notify_testkit.h"
#include "tray/mainview.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/popup.h"
#include "tray/qtext.h"
#include "tray/textfit.h"
#include "tray/trnpass.h"

using desktoptest::IsKeyButton;
using desktoptest::Joined;
using desktoptest::SaveScreen;
using desktoptest::ShownWindow;
using desktoptest::Text;
using desktoptest::TX11Desktop;

namespace {

TX11Desktop& Desk() { return TX11Desktop::Get(); }

constexpr int kFontSizes[] = {12, 16, 22};

// At 96 dpi and the design's 12 pixels every window fits: none of them may change (no scroll box).
bool designDesktop = false;

// The frame around window and the work area, as the X server has them.
QRect FrameOnServer(const QWidget& window) { return Desk().FrameOf(window); }
QRect WorkAreaOnServer() { return Desk().WorkArea(); }

// What keeps `window` from lying inside the work area: its frame beyond it, or an OK, cancel or
// default button not shown whole on it (cut by the window's edge, scrolled away, off the screen).
std::vector<std::string> OffTheScreen(const QWidget& window) {
  std::vector<std::string> off;
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  if (const QRect frame = FrameOnServer(window), served = WorkAreaOnServer(); !served.contains(frame))
    off.push_back("frame " + Text(frame) + " beyond the work area " + Text(served) + " (device pixels; client " +
                  Text(window.geometry()) + " in " + Text(work) + ")");
  if (designDesktop && window.findChild<QWidget*>(QStringLiteral("ScrollBox")))
    off.push_back("a scroll box where the window fits the screen");
  for (const QPushButton* b : window.findChildren<QPushButton*>()) {
    if (!b->isVisible() || b->window() != &window || !IsKeyButton(*b)) continue;
    const QRect global(b->mapToGlobal(QPoint(0, 0)), b->size());
    if (b->visibleRegion().boundingRect() != b->rect() || !work.contains(global))
      off.push_back("button " + b->text().toStdString() + " " + Text(global) + " not shown whole (shown " +
                    Text(b->visibleRegion().boundingRect()) + ") in " + Text(window.geometry()));
  }
  return off;
}

// Waits for the window to settle inside the screen (the window manager frames and places it, later
// on a busy machine).
std::vector<std::string> SettledOffTheScreen(const QWidget& window) {
  if (QTest::qWaitFor([&] { return OffTheScreen(window).empty(); }, 3000)) return {};
  return OffTheScreen(window);
}

// Opens a window by `open` (which may run it modally), finds what of it lies off the screen once
// it is shown and closes it. `shot` names a picture of the screen.
void ExpectOnScreen(const char* name, const std::function<void()>& open, const std::string& shot = "") {
  std::vector<std::string> off;
  EXPECT_TRUE(desktoptest::WhenShown(name, open, [&](QWidget& window) {
    off = SettledOffTheScreen(window);
    if (!shot.empty()) SaveScreen(shot);
  }, 15000)) << name << " did not open";
  EXPECT_TRUE(off.empty()) << name << Joined(off);
}

class WindowsInsideTheScreen : public desktoptest::TDesktopTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    TX11Desktop::XftDpi() = GetParam();
    desktoptest::TDesktopTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // Qt scales the desktop's dpi into its device pixel ratio and keeps 96 logical dpi.
    const qreal dpi = 96 * QGuiApplication::primaryScreen()->devicePixelRatio();
    if (qRound(dpi) != GetParam()) GTEST_SKIP() << "the desktop of this process runs at " << dpi << " dpi: each dpi runs in a process of its own";
  }

  void StoreScreenFont(int pixels) {
    TFontSpec font;
    font.Name = "ＭＳ Ｐゴシック";
    font.Height = pixels;
    ASSERT_TRUE(SaveFontFile(paths.At("tarnwk.fsm"), font));
  }
};

INSTANTIATE_TEST_SUITE_P(Dpi, WindowsInsideTheScreen, ::testing::Values(96, 128, 176),
                         [](const ::testing::TestParamInfo<int>& info) { return "Xft" + std::to_string(info.param) + "dpi"; });

}  // namespace

namespace {

// The key buttons of a shown dialog by their captions.
QPushButton* ButtonCaptioned(QWidget& window, const QString& caption) {
  for (QPushButton* b : window.findChildren<QPushButton*>()) {
    QString text = b->text();
    text.remove(QLatin1Char('&'));
    if (text == caption && b->isVisible()) return b;
  }
  return nullptr;
}

// Settings dialogs whose contents scroll keep their keys: Tab reaches OK and キャンセル, Escape
// cancels, Enter in a field presses the default button. Windows opened, closed and opened again
// keep their stored place and size; a size the user gave stays stored.
TEST_P(WindowsInsideTheScreen, ReopenedWindowsKeepPlaceAndSizeAndScrolledDialogsAnswerKeys) {
  const int dpi = GetParam();
  tarn::test::WriteFile(paths.IniFile(), "[FORM]\r\nPOS_X=40\r\nPOS_Y=30\r\nWIN_W=600\r\nWIN_H=400\r\n");
  for (int pixels : {12, 22}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi, " + std::to_string(pixels) + " px");
    StoreScreenFont(pixels);
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    form.Tray.EngineStopped = false;
    std::vector<QRect> stored;
    for (int round = 0; round < 3; ++round) {
      bool keys = false;
      EXPECT_TRUE(desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
        SettledOffTheScreen(screen);
        if (round > 0) return;
        // Tab, Escape, Enter in the first settings dialog.
        for (int enter = 0; enter < 2; ++enter) {
          bool reachedOk = false, reachedCancel = false, closed = false, pressed = false;
          int result = -1;
          QTimer poll;
          QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(ShownWindow("TFormCF1"));
            if (!dialog || !dialog->isActiveWindow()) return;
            poll.stop();
            SettledOffTheScreen(*dialog);
            QPushButton* ok = ButtonCaptioned(*dialog, QStringLiteral("OK"));
            QPushButton* cancel = ButtonCaptioned(*dialog, FromCp932("キャンセル"));
            for (int i = 0; i < 80 && QApplication::focusWidget(); ++i) {
              reachedOk |= QApplication::focusWidget() == ok;
              reachedCancel |= QApplication::focusWidget() == cancel;
              QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            QObject::connect(dialog, &QDialog::finished, [&](int r) { result = r, closed = true; });
            if (enter) {
              // Enter in a field presses the default button (what OK then does with the fields is its own).
              QPushButton* byDefault = nullptr;
              for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->isDefault() && b->isVisible()) byDefault = b;
              ASSERT_TRUE(byDefault);
              QObject::connect(byDefault, &QPushButton::clicked, [&] { pressed = true; });
              if (auto* field = dialog->findChild<QLineEdit*>()) {
                field->setFocus();
                QTest::keyClick(field, Qt::Key_Return);
              }
            } else {
              QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
            }
            if (!QTest::qWaitFor([&] { return closed; }, 2000)) dialog->reject();
          });
          poll.start(20);
          screen.Item("MenuItem300")->trigger();
          EXPECT_TRUE(QTest::qWaitFor([&] { return result >= 0; }, 10000));
          EXPECT_TRUE(reachedOk && reachedCancel) << "Tab reached OK " << reachedOk << ", キャンセル " << reachedCancel;
          if (enter) {
            EXPECT_TRUE(pressed) << "Enter did not press the default button";
          } else {
            EXPECT_TRUE(closed && result == QDialog::Rejected) << "Escape did not cancel";
          }
        }
        keys = true;
      }));
      if (round == 0) {
        EXPECT_TRUE(keys);
      }
      const tarn::IniFile ini(paths.IniFile());
      stored.push_back(QRect(ini.ReadInteger("FORM", "POS_X", -1), ini.ReadInteger("FORM", "POS_Y", -1), ini.ReadInteger("FORM", "WIN_W", -1),
                             ini.ReadInteger("FORM", "WIN_H", -1)));
    }
    // On a desktop scaled by a fraction the place may round by a pixel once; never further.
    for (const QRect& r : stored) {
      EXPECT_EQ(r.size(), QSize(600, 400)) << Text(r);
      EXPECT_LE((r.topLeft() - QPoint(40, 30)).manhattanLength(), 1) << Text(r);
    }
    EXPECT_EQ(stored[1], stored[2]) << "opened a third time: " << Text(stored[1]) << " then " << Text(stored[2]);
    // A size the user gives a window cut to the screen is the one stored.
    tarn::test::WriteFile(paths.IniFile(), "[FORM]\r\nPOS_X=0\r\nPOS_Y=0\r\nWIN_W=5000\r\nWIN_H=4000\r\n");
    EXPECT_TRUE(desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
      SettledOffTheScreen(screen);
      const QSize user = screen.minimumSize().expandedTo(QSize(700, 500));
      screen.resize(user);
      EXPECT_TRUE(QTest::qWaitFor([&] { return screen.size() == user; }, 2000));
    }));
    const tarn::IniFile ini(paths.IniFile());
    EXPECT_EQ(ini.ReadInteger("FORM", "WIN_W", -1), 700);
    EXPECT_EQ(ini.ReadInteger("FORM", "WIN_H", -1), 500);
    tarn::test::WriteFile(paths.IniFile(), "[FORM]\r\nPOS_X=40\r\nPOS_Y=30\r\nWIN_W=600\r\nWIN_H=400\r\n");
  }
}

}  // namespace

namespace {

// Every kind of question box takes its buttons' plain keys (Y, N) at the design's font and at a
// large one, its text in a message box or, too long for one, in a pane; with the focus on the
// pane or on a button.
TEST_P(WindowsInsideTheScreen, PlainKeysAnswerEveryKindOfQuestionBox) {
  std::string longText;
  for (int i = 0; i < 80; ++i) longText += "削除するメールの一覧の行です。" + std::to_string(i) + "\n";
  const QFont design = QApplication::font();
  for (int pixels : {12, 22}) {
    QFont font = design;
    font.setPixelSize(pixels);
    QApplication::setFont(font);
    for (const std::string& text : {std::string("削除しますか？"), longText}) {
      for (const TMessageButtons buttons : {TMessageButtons::YesNo, TMessageButtons::YesNoCancel}) {
        for (const bool onButton : {false, true}) {
          for (const char* key : {"y", "n"}) {
            SCOPED_TRACE(std::to_string(pixels) + " px, " + (text.size() > 100 ? "pane" : "box") + ", " +
                         (buttons == TMessageButtons::YesNo ? "yes/no" : "yes/no/cancel") + (onButton ? ", focus on a button" : "") +
                         ", key " + key);
            TMessageBoxRequest request;
            request.Caption = "Tarnwick";
            request.Text = text;
            request.Icon = TMessageIcon::Question;
            request.Buttons = buttons;
            QTimer press;
            QPointer<QWidget> shown;
            QObject::connect(&press, &QTimer::timeout, [&] {
              QWidget* box = QApplication::activeModalWidget();
              if (!box || !Desk().Viewable(*box) || !box->isActiveWindow()) return;
              press.stop();
              shown = box;
              if (onButton)
                if (auto* b = box->findChild<QPushButton*>()) b->setFocus();
              QTest::qWait(100);
              Desk().Key(key);
              QTimer::singleShot(3000, box, [box] { box->close(); });  // a key that did nothing
            });
            press.start(20);
            const int answer = TMessageService::Show(request);
            EXPECT_EQ(answer, key[0] == 'y' ? kMrYes : kMrNo) << (shown ? shown->objectName().toStdString() : "");
          }
        }
      }
    }
  }
  QApplication::setFont(design);
}

}  // namespace

namespace {

// The pickers of the settings dialogs and the template list, opened over the management screen
// (with its font), open inside the work area with their OK and キャンセル on it.
TEST_P(WindowsInsideTheScreen, PickersAndTheTemplateListOpenInsideTheWorkArea) {
  for (int pixels : kFontSizes) {
    SCOPED_TRACE(std::to_string(GetParam()) + " dpi, " + std::to_string(pixels) + " px");
    StoreScreenFont(pixels);
    designDesktop = GetParam() == 96 && pixels == 12;
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    form.Tray.EngineStopped = false;
    EXPECT_TRUE(desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
      SettledOffTheScreen(screen);
      ExpectOnScreen("TFormC2", [&] { TFormC2(&screen).Run(); });
      ExpectOnScreen("TFormC3", [&] { TFormC3(&screen).Run(); });
      ExpectOnScreen("TFormC4", [&] { TFormC4(&screen).Run(); });
      ExpectOnScreen("TFormCF8", [&] {
        TFormCF8 list(paths, nullptr, &screen);
        list.setFont(screen.font());
        list.exec();
      });
    }));
  }
  // The setup's folder choice, at the application's font.
  const QFont design = QApplication::font();
  for (int pixels : kFontSizes) {
    SCOPED_TRACE("the setup's folder choice at " + std::to_string(pixels) + " px");
    QFont font = design;
    font.setPixelSize(pixels);
    QApplication::setFont(font);
    ExpectOnScreen("TBrowseFolderDialog", [&] { TBrowseFolderDialog("tarnsetup", "インストール先のフォルダを選んでください。", dir.Path()).exec(); });
  }
  QApplication::setFont(design);
}

}  // namespace

namespace {

// Stored places and sizes that are huge, negative, nothing or off the screen: the management
// screen and the manual deletion window open inside the work area all the same.
TEST_P(WindowsInsideTheScreen, StrangeStoredPlacesAndSizesOpenInsideTheWorkArea) {
  const struct {
    const char* name;
    int x, y, w, h;
  } cases[] = {{"huge", 0, 0, 100000, 100000},        {"negative", -3000, -3000, -500, -500}, {"nothing", 0, 0, 0, 0},
               {"off the screen", 30000, 30000, 640, 480}, {"over the right edge", 1500, 900, 900, 700}};
  StoreScreenFont(22);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(GetParam()) + " dpi");
    auto place = [&](const char* section) {
      return std::string("[") + section + "]\r\nPOS_X=" + std::to_string(c.x) + "\r\nPOS_Y=" + std::to_string(c.y) +
             "\r\nWIN_W=" + std::to_string(c.w) + "\r\nWIN_H=" + std::to_string(c.h) + "\r\n";
    };
    tarn::test::WriteFile(paths.IniFile(), place("FORM") + place("FORM_DEL") + place("FORM_FGL"));
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    form.Tray.EngineStopped = false;
    EXPECT_TRUE(desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
      const std::vector<std::string> off = SettledOffTheScreen(screen);
      EXPECT_TRUE(off.empty()) << "the management screen" << Joined(off);
      EXPECT_GT(screen.width(), 100);
      EXPECT_GT(screen.height(), 100);
      ExpectOnScreen("TFormCF6", [&] { screen.Item("MenuItem215")->trigger(); });
    }));
  }
}

}  // namespace

namespace {

// The manual deletion window at the desktop's scales: the width the user gives it is its own.
class ManualDeletionAtScale : public WindowsInsideTheScreen {};

// What keeps the status line of `window` from showing its panels: a panel beyond the window or the
// status line, over the panel before it, a text line wider than its panel, or a panel that shows
// nothing of its text (which it then holds as its tip). The candidate panel's text with its lines
// joined goes to `candidates`.
std::vector<std::string> StatusLineFaults(const Ttrndelete& window, std::string& candidates) {
  std::vector<std::string> faults;
  const QRect bar(window.statusBar()->mapTo(&window, QPoint(0, 0)), window.statusBar()->size());
  int right = -1;
  for (const QLabel* panel : {window.Panel0, window.Panel1, window.Panel2}) {
    const QRect at(panel->mapTo(&window, QPoint(0, 0)), panel->size());
    const std::string name = panel->text().toStdString() + " (" + Text(at) + ")";
    if (!window.rect().contains(at) || !bar.contains(at)) faults.push_back(name + " beyond the window's status line " + Text(bar));
    if (at.left() <= right) faults.push_back(name + " over the panel before it");
    right = at.right();
    for (const QString& line : panel->text().split(QLatin1Char('\n')))
      if (panel->fontMetrics().horizontalAdvance(line) > panel->contentsRect().width())
        faults.push_back(name + ": " + line.toStdString() + " cut to " + std::to_string(panel->contentsRect().width()) + " px");
    if (panel->text().isEmpty() && !panel->toolTip().isEmpty())
      faults.push_back("nothing shown of " + panel->toolTip().toStdString() + " (" + Text(at) + ")");
  }
  QString text = window.Panel2->text();
  candidates = ToCp932(text.remove(QLatin1Char('\n')));
  return faults;
}

// The user sets the window's size (logical pixels) at its frame, through the X server and the
// window manager; the size the window then has.
QSize ResizeAsTheUser(QWidget& window, QSize size) {
  const qreal scale = window.devicePixelRatioF();
  XResizeWindow(Desk().D(), static_cast<::Window>(window.winId()), static_cast<unsigned>(qRound(size.width() * scale)),
                static_cast<unsigned>(qRound(size.height() * scale)));
  XFlush(Desk().D());
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return std::abs(window.width() - size.width()) <= 1 && std::abs(window.height() - size.height()) <= 1;
  }, 5000)) << "resized to " << Text(window.geometry());
  QTest::qWait(100);
  return window.size();
}

// The user sets only the window's width.
int ResizeAsTheUser(QWidget& window, int width) { return ResizeAsTheUser(window, QSize(width, window.height())).width(); }

// Runs over four mails on a scripted server (Dovecot cannot refuse QUIT): a run whose connection
// drops at QUIT (its three deletions stay pending, the server still lists the mails), a run whose
// QUIT is refused (they stay pending), the user unticks two of them (the next run only looks them
// up) and a run that settles them. The window keeps the width the user gave it, wide and then its
// least, whatever the status texts say: each status panel lies inside it, the pending counts stand
// whole and the other panels give way. The width the user left is the one stored.
TEST_P(ManualDeletionAtScale, TheWindowKeepsTheUsersWidthOverRunsAndUntickedPendingRows) {
  using tarn::test::FakeReply;
  const int dpi = GetParam();
  for (int pixels : {16, 22}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi, " + std::to_string(pixels) + " px");
    StoreScreenFont(pixels);
    tarn::test::FakePop3Server server(std::chrono::seconds(120));
    server.Greeting(FakeReply::Text("+OK ready\r\n"));
    std::string seen, listing = "+OK\r\n";
    for (int n = 1; n <= 4; ++n) {
      const std::string k = std::to_string(n);
      listing += k + " u" + k + "\r\n";
      server.On("LIST " + k, FakeReply::Text("+OK " + k + " 100\r\n"));
      server.On("TOP " + k + " 0", FakeReply::Text("+OK\r\nDate: Mon, 5 Jan 2004 10:00:0" + k +
                                                   " +0900\r\nFrom: f@example.jp\r\nSubject: s\r\n\r\n.\r\n"));
      seen += "        100 2004/01/05 10:00:0" + k + ",\tf@example.jp,\ts\r\nu" + k + "\r\n";
    }
    server.On("STAT", FakeReply::Text("+OK 4 400\r\n"));
    server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
    server.On("QUIT", FakeReply::Drop(), 1);                            // the first run's
    server.On("QUIT", FakeReply::Drop("+OK bye\r\n"), 1);               // its look-up's
    server.On("QUIT", FakeReply::Drop("-ERR not removed\r\n"), 1);      // the second run's
    ASSERT_TRUE(server.Start());
    tarn::test::WriteFile(paths.IniFile(), "[DEBUG]\r\nLOG_BODY_DEL=0\r\nRETRY_CNT=1\r\n[FORM_DEL]\r\nPOS_X=0\r\nPOS_Y=0\r\n"
                                           "[HOST_1]\r\nPOP3HostName=127.0.0.1\r\nPORT_NO=" + std::to_string(server.Port()) +
                                               "\r\nPOP3UserName=u\r\nPOP3Password=" + EncodeStoredPassword("p") +
                                               "\r\nPOP3Display=営業部の共有メールボックス（受付用）\r\n");
    tarn::test::WriteFile(paths.HostLog(0), seen);
    tarn::RemoveFile(paths.At(kPendingDeletionsFile));
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    form.Tray.EngineStopped = false;
    int left = 0;
    EXPECT_TRUE(desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
      const QPointer<Ttrndelete> deletion = desktoptest::OpenManualDeletion(screen, [](QMessageBox&) {});
      ASSERT_TRUE(deletion);
      SettledOffTheScreen(*deletion);
      QTreeWidget* rows = deletion->ListView(0);
      ASSERT_EQ(rows->topLevelItemCount(), 4);
      int user = ResizeAsTheUser(*deletion, 820);
      auto expect = [&](const char* step, const std::string& candidates) {
        SCOPED_TRACE(step);
        QTest::qWait(100);  // laid out and drawn on the server
        EXPECT_EQ(deletion->width(), user);
        std::string shown;
        const std::vector<std::string> faults = StatusLineFaults(*deletion, shown);
        EXPECT_TRUE(faults.empty()) << Joined(faults);
        EXPECT_EQ(shown, candidates);
      };
      auto run = [&] {
        TMessageService::SetScript({kMrYes, kMrOk});
        deletion->Delete1Click();
        EXPECT_EQ(TMessageService::ScriptedBoxes().size(), 2u);
        TMessageService::ClearScript();
      };
      expect("opened", "削除候補 ： 0 / 4 件");
      for (int r = 0; r < 3; ++r) rows->topLevelItem(r)->setCheckState(0, Qt::Checked);
      expect("ticked", "削除候補 ： 3 / 4 件");
      run();
      expect("QUIT dropped", "削除候補 ： 3 / 4 件（うち削除未確定 3 件）");
      run();
      expect("QUIT refused", "削除候補 ： 3 / 4 件（うち削除未確定 3 件）");
      if (pixels == 22) SaveScreen("x11_screens_" + std::to_string(dpi) + "dpi_deletion_pending.png");
      user = ResizeAsTheUser(*deletion, deletion->minimumWidth());
      for (int r = 1; r < 3; ++r) rows->topLevelItem(r)->setCheckState(0, Qt::Unchecked);
      expect("two pending rows unticked", "削除候補 ： 1 / 4 件（うち削除未確定 1 件、確認のみの削除未確定 2 件）");
      if (pixels == 22) SaveScreen("x11_screens_" + std::to_string(dpi) + "dpi_deletion_unticked.png");
      run();
      expect("looked up", "削除候補 ： 0 / 3 件");
      left = user;
      deletion->close();
      ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.isNull(); }, 5000));
    }));
    EXPECT_EQ(tarn::IniFile(paths.IniFile()).ReadInteger("FORM_DEL", "WIN_W", 0), left);
    ResetPop3Engine();
  }
}

// Opens the management screen on the program folder as the tray does and over it the manual
// deletion window (its first question answered No); runs `steps` on the window once it is on the
// server and closes it.
void WithManualDeletion(const TAppPaths& paths, const std::function<void(Ttrndelete&)>& steps) {
  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);
  form.Tray.EngineStopped = false;
  EXPECT_TRUE(desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
    const QPointer<Ttrndelete> deletion = desktoptest::OpenManualDeletion(screen, [](QMessageBox&) {});
    ASSERT_TRUE(deletion);
    SettledOffTheScreen(*deletion);
    steps(*deletion);
    if (deletion) deletion->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.isNull(); }, 5000));
  }));
}

// Pending counts of five digits (a mailbox of twelve thousand mails whose deletions a dropped
// connection left pending, two thousand of them unticked): in the design's width and in the least,
// at a large font, the pending counts stand whole after the candidates, and the save switch and
// the account's count still show their start, their whole texts as tips.
TEST_P(ManualDeletionAtScale, LargePendingCountsStandWholeAndTheOtherPanelsShowTheirStart) {
  constexpr int kRows = 12345, kTicked = 10000, kUnticked = 2000;
  std::string seen, pending;
  for (int n = 1; n <= kRows; ++n) {
    char date[24];
    std::snprintf(date, sizeof date, "2024/05/%02d %02d:%02d:%02d", 1 + n / 3600 % 28, n / 3600 % 24, n / 60 % 60, n % 60);
    seen += std::string("       2048 ") + date + ",\tb@example.jp,\treport\r\nu" + std::to_string(n) + "\r\n";
    if (n <= kTicked + kUnticked) pending += std::string("01\t") + date + "\tu" + std::to_string(n) + (n <= kTicked ? "\t\r\n" : "\t\t0\r\n");
  }
  tarn::test::WriteFile(paths.HostLog(0), seen);
  tarn::test::WriteFile(paths.At(kPendingDeletionsFile), pending);
  for (int pixels : {16, 22}) {
    SCOPED_TRACE(std::to_string(GetParam()) + " dpi, " + std::to_string(pixels) + " px");
    StoreScreenFont(pixels);
    tarn::test::WriteFile(paths.IniFile(), "[DEBUG]\r\nLOG_BODY_DEL=0\r\nLOG_HED=1\r\n[FORM_DEL]\r\nPOS_X=0\r\nPOS_Y=0\r\n[HOST_1]\r\n"
                                           "POP3HostName=pop.example.jp\r\nPOP3UserName=u\r\nPOP3Password=" + EncodeStoredPassword("p") +
                                               "\r\nPOP3Display=営業部の共有メールボックス（受付用）\r\n");
    WithManualDeletion(paths, [&](Ttrndelete& deletion) {
      for (const bool least : {false, true}) {
        SCOPED_TRACE(least ? "the least width" : "the design width");
        if (least) ResizeAsTheUser(deletion, deletion.minimumWidth());
        QTest::qWait(100);  // laid out and drawn on the server
        std::string shown;
        const std::vector<std::string> faults = StatusLineFaults(deletion, shown);
        EXPECT_TRUE(faults.empty()) << Joined(faults);
        EXPECT_EQ(shown, "削除候補 ： 10000 / 12345 件（うち削除未確定 10000 件、確認のみの削除未確定 2000 件）");
        if (pixels == 22 && least) SaveScreen("x11_screens_" + std::to_string(GetParam()) + "dpi_deletion_large_counts.png");
      }
    });
  }
}

// What keeps the window's running line (Label1, the account a run checks) from showing its whole
// text: a line of it beyond the label, or the label beyond the window.
std::vector<std::string> CutRunningLine(const Ttrndelete& window) {
  std::vector<std::string> cut;
  const QLabel& line = *window.Label1;
  const QRect room = line.contentsRect();
  const int flags = static_cast<int>(line.alignment()) | (line.wordWrap() ? Qt::TextWordWrap : 0);
  const QRect need = line.fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), flags, line.text());
  // A pixel or two of a line's leading may be left out; not a line.
  if (need.width() > room.width() || need.height() - room.height() > line.fontMetrics().height() / 2)
    cut.push_back(line.text().toStdString() + " needs " + std::to_string(need.width()) + "x" + std::to_string(need.height()) +
                  " in " + std::to_string(room.width()) + "x" + std::to_string(room.height()));
  if (const QRect at(line.mapTo(&window, QPoint(0, 0)), line.size()); !window.rect().contains(at))
    cut.push_back("the running line " + Text(at) + " beyond the window " + Text(window.rect()));
  return cut;
}

// Of the texts a tab bar drew (TDrawnTexts, joined), those of tab t (from 0): from its label ("1. ")
// to the next label drawn, whichever tab that is (the current tab is drawn last).
QString DrawnTab(const QString& texts, int t) {
  static const QRegularExpression label(QStringLiteral("[1-9a]\\. "));
  const qsizetype from = texts.indexOf(QString(t < 9 ? QChar(u'1' + t) : QChar(u'a')) + QStringLiteral(". "));
  if (from < 0) return {};
  const QRegularExpressionMatch next = label.match(texts, from + 1);
  return texts.mid(from, next.hasMatch() ? next.capturedStart() - from : -1);
}

// A run of the window at its least width for an account whose name is long (a department's shared
// mailbox on a provider's long host name), beside a second account named alike but for its end:
// while the run checks the account, its line names the whole account and that it checks it, in the
// window's font, and the window keeps the user's width. Each tab shows the part of its account's
// name that tells it from the other's, elided, and the mouse on it shows the whole name as its tip.
TEST_P(ManualDeletionAtScale, TheRunningLineShowsTheWholeAccountInTheWindowsFontAndTheTabsTipTheirNames) {
  using tarn::test::FakeReply;
  StoreScreenFont(22);
  tarn::test::FakePop3Server server(std::chrono::seconds(60));
  server.Greeting(FakeReply::Pieces({"+OK ", "ready\r\n"}, 500));  // a while to look at the line
  server.On("STAT", FakeReply::Text("+OK 1 100\r\n"));
  server.On("UIDL", FakeReply::Text("+OK\r\n1 u1\r\n.\r\n"));
  server.On("LIST 1", FakeReply::Text("+OK 1 100\r\n"));
  server.On("TOP 1 0", FakeReply::Text("+OK\r\nDate: Mon, 5 Jan 2004 10:00:01 +0900\r\nFrom: f@example.jp\r\nSubject: s\r\n\r\n.\r\n"));
  ASSERT_TRUE(server.Start());
  const std::string names[] = {"株式会社サンプル商事 東日本営業本部 首都圏第二営業部 共有受付メールボックス",
                               "株式会社サンプル商事 東日本営業本部 首都圏第二営業部 共有返信メールボックス"};
  std::string ini = "[DEBUG]\r\nLOG_BODY_DEL=0\r\nRETRY_CNT=1\r\n[FORM_DEL]\r\nPOS_X=0\r\nPOS_Y=0\r\n";
  for (int n = 1; n <= 2; ++n)
    ini += "[HOST_" + std::to_string(n) + "]\r\nPOP3HostName=127.0.0.1\r\nPORT_NO=" + std::to_string(server.Port()) +
           "\r\nPOP3UserName=u\r\nPOP3Password=" + EncodeStoredPassword("p") + "\r\nPOP3Display=" + names[n - 1] + "\r\n";
  tarn::test::WriteFile(paths.IniFile(), ini);
  tarn::test::WriteFile(paths.HostLog(0), "        100 2004/01/05 10:00:01,\tf@example.jp,\ts\r\nu1\r\n");
  WithManualDeletion(paths, [&](Ttrndelete& deletion) {
    const int user = ResizeAsTheUser(deletion, deletion.minimumWidth());
    QTabBar* tabs = deletion.PageControl1->tabBar();
    ASSERT_EQ(tabs->count(), 2);
    TDrawnTexts drawn(tabs->size(), tabs);
    tabs->render(&drawn);
    // The tabs' texts as drawn (a text may be drawn in runs, a run per font).
    const QString texts = drawn.Texts().join(QString());
    for (int t = 0; t < tabs->count(); ++t) {
      SCOPED_TRACE("tab " + std::to_string(t + 1));
      const QString whole = FromCp932(std::to_string(t + 1) + ". " + names[t]);
      // The tab as drawn: elided, with the part that tells it.
      const QString shown = DrawnTab(texts, t);
      EXPECT_TRUE(shown.contains(QChar(0x2026)) && shown.contains(FromCp932(t == 0 ? "受付" : "返信"))) << "drawn: " << texts.toStdString();
      // The user rests the mouse on the tab.
      const QPoint at = tabs->mapToGlobal(tabs->tabRect(t).center()) * deletion.devicePixelRatioF();
      ASSERT_TRUE(desktoptest::Run({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y())}));
      EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == whole; }, 5000))
          << "the tip " << QToolTip::text().toStdString();
    }
    ASSERT_TRUE(desktoptest::Run({"xdotool", "mousemove", "0", "0"}));
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
    deletion.ListView(0)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    // The line as the run shows it, looked at while the run waits for the server.
    std::vector<std::string> cut;
    bool shown = false;
    int linePixels = 0, windowPixels = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!deletion.Label1->isVisible() || ToCp932(deletion.Label1->text()).find("をチェック中") == std::string::npos) return;
      if (!shown) SaveScreen("x11_screens_" + std::to_string(GetParam()) + "dpi_deletion_running_line.png");
      shown = true;
      linePixels = QFontInfo(deletion.Label1->font()).pixelSize();
      windowPixels = QFontInfo(deletion.font()).pixelSize();
      for (const std::string& c : CutRunningLine(deletion))
        if (std::find(cut.begin(), cut.end(), c) == cut.end()) cut.push_back(c);
    });
    watch.start(10);
    // The run waits for the server processing the window's events, as the program has it.
    tarn::ClockHooks hooks;
    hooks.pump = [] { QCoreApplication::processEvents(); };
    tarn::SetClockHooks(hooks);
    TMessageService::SetScript({kMrYes, kMrOk});
    deletion.Delete1Click();
    TMessageService::ClearScript();
    tarn::ResetClockHooks();
    watch.stop();
    EXPECT_TRUE(shown) << "the run's line was not seen";
    EXPECT_TRUE(cut.empty()) << Joined(cut);
    EXPECT_EQ(linePixels, windowPixels) << "the running line's font";
    EXPECT_EQ(windowPixels, 22);
    EXPECT_EQ(deletion.width(), user);
  });
  ResetPop3Engine();
}


// The screen's font at each of the desktop's scales as the users who measured it had it.
int ScreenFontAt(int dpi) { return dpi <= 96 ? 12 : dpi <= 128 ? 16 : 22; }

// The tip on the screen, once one shows `text`: its font's pixel size, or 0 when no tip showed it.
int TipPixels(const QString& text) {
  if (!QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == text; }, 5000)) return 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) return QFontInfo(w->font()).pixelSize();
  return 0;
}

// The user rests the mouse on `widget` at `at` (its own coordinates).
void RestMouse(const QWidget& widget, QPoint at) {
  const QPoint global = widget.mapToGlobal(at) * widget.devicePixelRatioF();
  ASSERT_TRUE(desktoptest::Run({"xdotool", "mousemove", std::to_string(global.x()), std::to_string(global.y())}));
}

// Three shared mailboxes of one company, named alike but for their ends, in the window's least
// width: each tab shows the part of its account's name that tells it from the others, and so does
// the account's count panel for each tab, with its count whole (at 176 dpi and 22 px the save
// switch's panel gives way to it, and of the name's part that tells only its start has room); the
// mouse on a tab or the panel shows the whole caption as its tip, in the window's font (not the
// desktop's smaller tip font).
TEST_P(ManualDeletionAtScale, AccountsNamedAlikeButForTheirEndsShowTheirEndsAndTipInTheWindowsFont) {
  StoreScreenFont(ScreenFontAt(GetParam()));
  const std::string common = "株式会社サンプル商事 東日本営業本部 首都圏第二営業部 共有";
  const std::string ends[] = {"受付", "返信", "請求"};
  std::string ini = "[DEBUG]\r\nLOG_BODY_DEL=0\r\n[FORM_DEL]\r\nPOS_X=0\r\nPOS_Y=0\r\n";
  for (int t = 0; t < 3; ++t) {
    ini += "[HOST_" + std::to_string(t + 1) + "]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=u" + std::to_string(t) +
           "\r\nPOP3Password=" + EncodeStoredPassword("p") + "\r\nPOP3Display=" + common + ends[t] + "メールボックス\r\n";
    tarn::test::WriteFile(paths.HostLog(t), "        100 2004/01/05 10:00:01,\tf@example.jp,\ts\r\nu1\r\n");
  }
  tarn::test::WriteFile(paths.IniFile(), ini);
  WithManualDeletion(paths, [&](Ttrndelete& deletion) {
    ResizeAsTheUser(deletion, deletion.minimumWidth());
    const int windowPixels = QFontInfo(deletion.font()).pixelSize();
    EXPECT_EQ(windowPixels, ScreenFontAt(GetParam()));
    QTabBar* tabs = deletion.PageControl1->tabBar();
    ASSERT_EQ(tabs->count(), 3);
    TDrawnTexts drawn(tabs->size(), tabs);
    tabs->render(&drawn);
    const QString texts = drawn.Texts().join(QString());
    QStringList panels;
    for (int t = 0; t < 3; ++t) {
      SCOPED_TRACE("tab " + std::to_string(t + 1));
      const QString name = FromCp932(common + ends[t] + "メールボックス"), end = FromCp932(ends[t]);
      const QString whole = QString::number(t + 1) + QStringLiteral(". ") + name;
      const QString shown = DrawnTab(texts, t);
      EXPECT_TRUE(shown.contains(QChar(0x2026)) && shown.contains(end)) << "drawn: " << texts.toStdString();
      RestMouse(*tabs, tabs->tabRect(t).center());
      EXPECT_EQ(TipPixels(whole), windowPixels) << "the tab's tip " << QToolTip::text().toStdString();
      // The user picks the tab; the count panel tells the account.
      RestMouse(*tabs, tabs->tabRect(t).center());
      ASSERT_TRUE(desktoptest::Run({"xdotool", "click", "1"}));
      ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.PageControl1->currentIndex() == t; }, 5000));
      QTest::qWait(100);
      const QString panel = deletion.Panel1->text();
      // The count whole, beside what tells the account.
      EXPECT_TRUE(panel.contains(GetParam() == 176 ? end.left(1) : end) && panel.endsWith(FromCp932(" の件数 ： 1 件"))) << panel.toStdString();
      panels << panel;
      RestMouse(*deletion.Panel1, deletion.Panel1->rect().center());
      EXPECT_EQ(TipPixels(name + FromCp932(" の件数 ： 1 件")), windowPixels) << "the panel's tip " << QToolTip::text().toStdString();
    }
    if (GetParam() == 176) SaveScreen("x11_screens_176dpi_deletion_alike_accounts.png");
    EXPECT_EQ(panels.removeDuplicates(), 0) << panels.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(desktoptest::Run({"xdotool", "mousemove", "0", "0"}));
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
  });
}

// The rows' ticks of a list: "x" ticked, "-" not, in the order shown.
std::string Ticks(const QTreeWidget& rows) {
  std::string ticks;
  for (int r = 0; r < rows.topLevelItemCount(); ++r) ticks += rows.topLevelItem(r)->checkState(0) == Qt::Checked ? 'x' : '-';
  return ticks;
}

// Space ticks the row the keys are on, whichever column is current, at each of the desktop's
// scales, by the three roads a user takes, each in a window just opened: the keys alone (Home
// Space Down Space; the window opened with the focus on 終了, and Space closed it), a row of the
// second account chosen by the keys after the mouse picked its tab (End Space), and a row clicked
// on its sender, then Space (the list's own Space ticks only where the current column is the box's).
TEST_P(ManualDeletionAtScale, SpaceTicksTheCurrentRowByEveryRoad) {
  StoreScreenFont(ScreenFontAt(GetParam()));
  std::string ini = "[DEBUG]\r\nLOG_BODY_DEL=0\r\n[FORM_DEL]\r\nPOS_X=0\r\nPOS_Y=0\r\n", seen;
  for (int n = 1; n <= 3; ++n)
    seen += "        100 2004/01/05 10:00:0" + std::to_string(n) + ",\tf" + std::to_string(n) + "@example.jp,\tsubject\r\nu" + std::to_string(n) + "\r\n";
  for (int t = 0; t < 2; ++t)
    ini += "[HOST_" + std::to_string(t + 1) + "]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=u" + std::to_string(t) +
           "\r\nPOP3Password=" + EncodeStoredPassword("p") + "\r\n";
  enum class TRoad { Keys, TabThenKeys, ClickThenSpace };
  const struct {
    TRoad road;
    const char* name;
    int tab;
    std::string ticks;
  } roads[] = {
      {TRoad::Keys, "the keys alone as the window opened", 0, "xx-"},
      {TRoad::TabThenKeys, "a row of the second account chosen by the keys", 1, "--x"},
      {TRoad::ClickThenSpace, "a row clicked on its sender", 0, "-x-"},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.name);
    tarn::test::WriteFile(paths.IniFile(), ini);
    for (int t = 0; t < 2; ++t) tarn::test::WriteFile(paths.HostLog(t), seen);
    WithManualDeletion(paths, [&](Ttrndelete& deletion) {
      const QPointer<Ttrndelete> open(&deletion);
      QTreeWidget* rows = deletion.ListView(r.tab);
      auto keys = [&](std::initializer_list<const char*> ks) {
        for (const char* k : ks) {
          ASSERT_TRUE(open) << "the window closed";
          ASSERT_TRUE(TX11Desktop::Key(k));
        }
      };
      if (r.road == TRoad::Keys) keys({"Home", "space", "Down", "space"});
      if (r.road == TRoad::TabThenKeys) {
        QTabBar* tabs = deletion.PageControl1->tabBar();
        const QPoint tab = tabs->mapToGlobal(tabs->tabRect(r.tab).center()) * deletion.devicePixelRatioF();
        ASSERT_TRUE(TX11Desktop::Click(tab.x(), tab.y(), 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.PageControl1->currentIndex() == r.tab; }, 5000));
        keys({"End", "space"});
      }
      if (r.road == TRoad::ClickThenSpace) {
        const QRect row = rows->visualItemRect(rows->topLevelItem(1));
        const int x = std::min(rows->header()->sectionViewportPosition(3) + rows->columnWidth(3) / 2, rows->viewport()->width() - 4);
        const QPoint at = rows->viewport()->mapToGlobal(QPoint(x, row.center().y())) * deletion.devicePixelRatioF();
        ASSERT_TRUE(TX11Desktop::Click(at.x(), at.y(), 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows->topLevelItem(1)->isSelected(); }, 5000));
        EXPECT_EQ(Ticks(*rows), "---") << "the click ticked";
        keys({"space"});
      }
      EXPECT_TRUE(QTest::qWaitFor([&] { return open && Ticks(*rows) == r.ticks; }, 5000)) << (open ? Ticks(*rows) : "the window closed");
      if (!open) return;
      QTest::qWait(100);  // no second tick on its way
      EXPECT_EQ(Ticks(*rows), r.ticks);
      const std::string ticked = std::to_string(std::count(r.ticks.begin(), r.ticks.end(), 'x'));
      EXPECT_EQ(ToCp932(deletion.Panel2->text().remove(QLatin1Char('\n'))), "削除候補 ： " + ticked + " / 6 件");
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Dpi, ManualDeletionAtScale, ::testing::Values(96, 128, 176),
                         [](const ::testing::TestParamInfo<int>& info) { return "Xft" + std::to_string(info.param) + "dpi"; });

// A size stored for a larger screen one way only (a window left tall, or wide) is cut to this
// screen that way; the user then resizes the window the other way. The way the user resized is
// stored as the user left it, and the cut way as it was stored: the screen's size is not the
// user's. For the management screen and the manual deletion window.
TEST_P(WindowsInsideTheScreen, AWindowResizedOneWayKeepsTheSizeStoredTheOtherWay) {
  StoreScreenFont(12);
  const struct {
    const char* name;
    QSize stored;
    QSize change;  // what the user takes off the width and the height
  } cases[] = {{"tall, narrowed", {700, 5000}, {50, 0}}, {"wide, lowered", {5000, 450}, {0, 30}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(GetParam()) + " dpi");
    std::string ini = "[DEBUG]\r\nLOG_BODY_DEL=0\r\n[HOST_1]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=taro\r\nPOP3Password=" +
                      EncodeStoredPassword("secret") + "\r\n";
    for (const char* section : {"FORM", "FORM_DEL"})
      ini += std::string("[") + section + "]\r\nPOS_X=0\r\nPOS_Y=0\r\nWIN_W=" + std::to_string(c.stored.width()) +
             "\r\nWIN_H=" + std::to_string(c.stored.height()) + "\r\n";
    tarn::test::WriteFile(paths.IniFile(), ini);
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    form.Tray.EngineStopped = false;
    QSize screenLeft, deletionLeft;
    EXPECT_TRUE(desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
      SettledOffTheScreen(screen);
      screenLeft = ResizeAsTheUser(screen, screen.size() - c.change);
      const QPointer<Ttrndelete> deletion = desktoptest::OpenManualDeletion(screen, [](QMessageBox&) {});
      ASSERT_TRUE(deletion);
      SettledOffTheScreen(*deletion);
      deletionLeft = ResizeAsTheUser(*deletion, deletion->size() - c.change);
      deletion->close();
      ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.isNull(); }, 5000));
    }));
    // The user's own way as left, the other as stored.
    auto expected = [&](QSize left) {
      return std::to_string(c.change.width() ? left.width() : c.stored.width()) + "x" +
             std::to_string(c.change.height() ? left.height() : c.stored.height());
    };
    const tarn::IniFile stored(paths.IniFile());
    auto size = [&stored](const char* section) {
      return std::to_string(stored.ReadInteger(section, "WIN_W", 0)) + "x" + std::to_string(stored.ReadInteger(section, "WIN_H", 0));
    };
    EXPECT_EQ(size("FORM"), expected(screenLeft)) << "the management screen";
    EXPECT_EQ(size("FORM_DEL"), expected(deletionLeft)) << "the manual deletion window";
  }
}

// The rule-file manager keeps the height of its file list (LST_H) as the user left it: opened and
// closed untouched, the list opens at the stored height and it stays stored, also where the window
// was left on a taller screen and is cut to this one (the list took the cut); the splitter dragged
// up by the user, the height the list then has is stored.
TEST_P(WindowsInsideTheScreen, TheRuleFileManagerKeepsTheListHeightTheUserLeft) {
  StoreScreenFont(12);
  const struct {
    const char* name;
    int w, h, list;
  } cases[] = {{"fitting", 560, 500, 150}, {"left on a taller screen", 700, 2000, 1500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(GetParam()) + " dpi");
    const bool fits = c.h < 1000;
    tarn::test::WriteFile(paths.IniFile(), "[FORM_FGL]\r\nPOS_X=0\r\nPOS_Y=0\r\nWIN_W=" + std::to_string(c.w) + "\r\nWIN_H=" +
                                               std::to_string(c.h) + "\r\nLST_H=" + std::to_string(c.list) + "\r\n");
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    form.Tray.EngineStopped = false;
    for (int opening = 1; opening <= 3; ++opening) {
      SCOPED_TRACE("opening " + std::to_string(opening));
      const bool drag = opening == 3 && fits;
      int shown = 0, left = c.list;
      EXPECT_TRUE(desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
        EXPECT_TRUE(desktoptest::WhenShown("TFormCF6", [&] { screen.Item("MenuItem215")->trigger(); }, [&](QWidget& manager) {
          SettledOffTheScreen(manager);
          auto* list = manager.findChild<QTreeWidget*>(QStringLiteral("ListView1"));
          shown = list->height();
          if (!drag) return;
          // The splitter dragged 40 pixels up, as the user drags it (again where a busy machine
          // let the press go by before the window took it).
          const qreal ratio = manager.devicePixelRatioF();
          QSplitterHandle* handle = manager.findChild<QSplitter*>(QStringLiteral("Splitter1"))->handle(1);
          bool dragged = false;
          for (int attempt = 0; attempt < 3 && !dragged; ++attempt) {
            const QPoint grip = handle->mapToGlobal(handle->rect().center()) * ratio;
            const std::string x = std::to_string(grip.x());
            ASSERT_TRUE(desktoptest::Run({"xdotool", "mousemove", x, std::to_string(grip.y()), "sleep", "0.2", "mousedown", "1", "sleep",
                                          "0.2", "mousemove", x, std::to_string(grip.y() - qRound(40 * ratio)), "sleep", "0.2", "mouseup", "1"}));
            dragged = QTest::qWaitFor([&] { return list->height() < shown - 30; }, 2000);
          }
          EXPECT_TRUE(dragged) << "the splitter was not dragged";
          left = list->height();
        }, 10000));
      }));
      if (fits) {
        EXPECT_EQ(shown, c.list) << "the list opened at another height";
      }
      EXPECT_EQ(tarn::IniFile(paths.IniFile()).ReadInteger("FORM_FGL", "LST_H", 0), left);
    }
  }
}

// Windows that keep their size, opened and closed again and again without the user resizing them,
// keep the size stored for them to the pixel, at the scales too where the desktop's pixels and the
// window's do not match (601 x 420 at 40, 30 lost a pixel or two of its height at 176 dpi at each
// of its first openings).
TEST_P(WindowsInsideTheScreen, WindowsReopenedUntouchedKeepTheirStoredSize) {
  StoreScreenFont(12);
  const char* const sections[] = {"FORM", "FORM_DEL", "FORM_FGL"};
  std::string ini = "[DEBUG]\r\nLOG_BODY_DEL=0\r\n[HOST_1]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=taro\r\nPOP3Password=" +
                    EncodeStoredPassword("secret") + "\r\n";
  for (const char* section : sections) ini += std::string("[") + section + "]\r\nPOS_X=40\r\nPOS_Y=30\r\nWIN_W=601\r\nWIN_H=420\r\n";
  tarn::test::WriteFile(paths.IniFile(), ini);
  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);
  form.Tray.EngineStopped = false;
  for (int opening = 1; opening <= 3; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening) + " at " + std::to_string(GetParam()) + " dpi");
    EXPECT_TRUE(desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
      SettledOffTheScreen(screen);
      EXPECT_TRUE(desktoptest::WhenShown("TFormCF6", [&] { screen.Item("MenuItem215")->trigger(); },
                                         [&](QWidget& manager) { SettledOffTheScreen(manager); }, 10000));
      const QPointer<Ttrndelete> deletion = desktoptest::OpenManualDeletion(screen, [](QMessageBox&) {});
      ASSERT_TRUE(deletion);
      SettledOffTheScreen(*deletion);
      deletion->close();
      ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.isNull(); }, 5000));
    }));
    const tarn::IniFile stored(paths.IniFile());
    for (const char* section : sections)
      EXPECT_EQ(std::to_string(stored.ReadInteger(section, "WIN_W", 0)) + "x" + std::to_string(stored.ReadInteger(section, "WIN_H", 0)),
                "601x420")
          << section;
  }
}

// ---- The management screen narrowed by the user ----

// The entries of the view list not shown whole: each is drawn 20 pixels in, beside its icon, and
// must end inside the list's viewport.
std::vector<std::string> CutViewEntries(const Ttrnviewer& screen) {
  std::vector<std::string> cut;
  const QListWidget& list = *screen.ListBox1;
  for (int i = 0; i < list.count(); ++i) {
    const QString text = list.item(i)->text();
    const int end = 20 + list.fontMetrics().horizontalAdvance(text);
    if (end > list.viewport()->width())
      cut.push_back(text.toStdString() + " ends at " + std::to_string(end) + " in a viewport of " + std::to_string(list.viewport()->width()));
  }
  return cut;
}

// What cuts the right side: its panel over the list or beyond the splitter, narrower than its
// contents need; the heading line wider than its panel, or its drawn text wider than the label.
std::vector<std::string> CutRightSide(Ttrnviewer& screen) {
  std::vector<std::string> cut;
  const QRect list = screen.ListBox1->geometry(), panel = screen.Panel1->geometry();
  if (panel.left() <= list.right() || !screen.Splitter1->rect().contains(panel))
    cut.push_back("the right panel " + Text(panel) + " beside the list " + Text(list) + " in the splitter " + Text(screen.Splitter1->rect()));
  if (panel.width() < screen.Panel1->minimumSizeHint().width())
    cut.push_back("the right panel " + std::to_string(panel.width()) + " px for contents of " + std::to_string(screen.Panel1->minimumSizeHint().width()));
  for (QLabel* heading : {screen.Label1, screen.Label2}) {
    const QRect inPanel(heading->mapTo(screen.Panel1, QPoint(0, 0)), heading->size());
    if (!screen.Panel1->rect().contains(inPanel)) cut.push_back(heading->objectName().toStdString() + " " + Text(inPanel) + " beyond its panel");
    TDrawnTexts drawn(heading->size(), heading);
    heading->render(&drawn);
    const int width = heading->fontMetrics().horizontalAdvance(drawn.Texts().join(QString()));
    if (width > heading->contentsRect().width())
      cut.push_back(heading->objectName().toStdString() + " draws " + std::to_string(width) + " px in " + std::to_string(heading->contentsRect().width()));
  }
  return cut;
}

// The user narrows the management screen, its heading line the long one of the allow list, to
// where the view list was squeezed (at 128 dpi and 16 pixels to 800 device pixels, at 176 dpi and
// 22 pixels to 1150): every entry of the list stays whole and the heading gives way. Then the
// splitter is dragged hard left: the list stays whole and the right panel uncut. The width stored
// for the list is never below what its entries need. At 96 dpi and the design's 12 pixels the
// same holds narrowed to 640.
TEST_P(WindowsInsideTheScreen, ANarrowedScreenKeepsItsViewListWholeAndTheHeadingGivesWay) {
  const int dpi = GetParam();
  const int pixels = dpi == 96 ? 12 : dpi == 128 ? 16 : 22;
  const int narrowed = dpi == 96 ? 640 : dpi == 128 ? 800 : 1150;  // device pixels, as the user sees them
  StoreScreenFont(pixels);
  tarn::test::WriteFile(paths.IniFile(), "[FORM]\r\nPOS_X=8\r\nPOS_Y=8\r\n[OPTION]\r\nLBOX=0\r\n");
  const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);
  form.Tray.EngineStopped = false;
  int needed = 0;
  EXPECT_TRUE(desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
    SettledOffTheScreen(screen);
    ASSERT_EQ(screen.ListBox1->currentRow(), 0);
    const int wanted = qRound(narrowed / ratio);
    ASSERT_LT(wanted, screen.width()) << "the screen opened narrower than the user makes it";
    ASSERT_TRUE(desktoptest::Run({"xdotool", "windowsize", std::to_string(screen.winId()), std::to_string(narrowed),
                                  std::to_string(qRound(screen.height() * ratio))}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(screen.width() - wanted) <= 2; }, 5000))
        << "narrowed to " << wanted << ", the screen is " << screen.width();
    QTest::qWait(200);
    SaveScreen("x11_screens_" + std::to_string(dpi) + "dpi_narrowed_screen.png");
    EXPECT_TRUE(CutViewEntries(screen).empty()) << "narrowed" << Joined(CutViewEntries(screen));
    EXPECT_TRUE(CutRightSide(screen).empty()) << "narrowed" << Joined(CutRightSide(screen));
    int widest = 0;
    for (int i = 0; i < screen.ListBox1->count(); ++i)
      widest = std::max(widest, screen.ListBox1->fontMetrics().horizontalAdvance(screen.ListBox1->item(i)->text()));
    needed = 20 + widest + screen.ListBox1->width() - screen.ListBox1->viewport()->width();

    // The splitter dragged hard left, as the user drags it.
    QSplitterHandle* handle = screen.Splitter1->handle(1);
    const QPoint grip = handle->mapToGlobal(handle->rect().center()) * ratio;
    const std::string y = std::to_string(grip.y());
    ASSERT_TRUE(desktoptest::Run({"xdotool", "mousemove", std::to_string(grip.x()), y, "mousedown", "1", "sleep", "0.1", "mousemove",
                                  std::to_string(grip.x() / 2), y, "sleep", "0.1", "mousemove", "0", y, "sleep", "0.1", "mouseup", "1"}));
    QTest::qWait(300);
    SaveScreen("x11_screens_" + std::to_string(dpi) + "dpi_splitter_dragged_left.png");
    EXPECT_TRUE(CutViewEntries(screen).empty()) << "dragged left" << Joined(CutViewEntries(screen));
    EXPECT_TRUE(CutRightSide(screen).empty()) << "dragged left" << Joined(CutRightSide(screen));
  }));
  EXPECT_GE(tarn::IniFile(paths.IniFile()).ReadInteger("FORM", "LST_W", 0), needed);
}

// ---- A laptop's screen ----

// The desktop on a laptop's screen, 1366x768, at the scale of its parameter.
class OnALaptopScreen : public WindowsInsideTheScreen {
 protected:
  static constexpr QSize kLaptop{1366, 768};
  void SetUp() override {
    TX11Desktop::ScreenSize() = kLaptop;
    WindowsInsideTheScreen::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    const QSize served = QGuiApplication::primaryScreen()->geometry().size() * QGuiApplication::primaryScreen()->devicePixelRatio();
    if (std::abs(served.width() - kLaptop.width()) > 2 || std::abs(served.height() - kLaptop.height()) > 2) GTEST_SKIP() << "the desktop of this process has another screen: each screen runs in a process of its own";
  }
};

// The rule-file manager at 176 dpi and 22 pixels, cut to the laptop's screen, on a rule of eight
// elements: its element list has room for five of them, none of it under the status line, and the
// file list still shows a file, opened at its own size and where a taller screen left it tall with
// a tall file list; the manager lies inside the work area.
TEST_P(OnALaptopScreen, TheRuleFileManagersElementListHasRoomForFiveElements) {
  StoreScreenFont(22);
  std::string rule = "2.31\r\neight elements\r\n0\r\n0\r\nH\r\n";
  for (int n = 1; n <= 8; ++n) rule += "00000000 Subject: offer " + std::to_string(n) + "\r\n";
  tarn::test::WriteFile(paths.At("LIST\\FGL000.TXT"), rule);
  const struct {
    const char* name;
    std::string ini;
  } cases[] = {{"at its own size", ""}, {"left tall on a taller screen", "[FORM_FGL]\r\nPOS_X=0\r\nPOS_Y=0\r\nWIN_W=700\r\nWIN_H=960\r\nLST_H=700\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tarn::test::WriteFile(paths.IniFile(), c.ini);
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    form.Tray.EngineStopped = false;
    EXPECT_TRUE(desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
      EXPECT_TRUE(desktoptest::WhenShown("TFormCF6", [&] { screen.Item("MenuItem215")->trigger(); }, [&](QWidget& manager) {
        const std::vector<std::string> off = SettledOffTheScreen(manager);
        EXPECT_TRUE(off.empty()) << Joined(off);
        auto* files = manager.findChild<QTreeWidget*>(QStringLiteral("ListView1"));
        const QList<QTreeWidgetItem*> rows = files->findItems(QStringLiteral("FGL000.TXT"), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        files->setCurrentItem(rows.front());
        auto* elements = manager.findChild<QListWidget*>(QStringLiteral("ListBoxF2"));
        ASSERT_EQ(elements->count(), 8);
        QTest::qWait(100);
        SaveScreen(std::string("x11_screens_laptop_176dpi_rule_file_manager_") + (c.ini.empty() ? "own" : "tall") + ".png");
        const int row = elements->sizeHintForRow(0);
        EXPECT_GE(elements->viewport()->height(), 5 * row) << "the element list " << Text(elements->geometry()) << ", its rows " << row << " high";
        // Neither list is cut by what lies below it; the file list still shows a file.
        const QRect shown(elements->mapTo(&manager, QPoint(0, 0)), elements->size());
        EXPECT_LT(shown.bottom(), manager.findChild<QStatusBar*>(QStringLiteral("StatusBar1"))->y()) << "the element list " << Text(shown);
        EXPECT_GE(files->viewport()->height(), files->sizeHintForRow(0)) << "the file list " << Text(files->geometry());
      }, 10000));
    }));
  }
}

INSTANTIATE_TEST_SUITE_P(Laptop, OnALaptopScreen, ::testing::Values(176),
                         [](const ::testing::TestParamInfo<int>& info) { return "Xft" + std::to_string(info.param) + "dpi"; });

}  // namespace
