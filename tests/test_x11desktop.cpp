// The windows on a real X11 desktop (Xvfb, openbox, trayer): the tray menu opened by the mouse
// with the notification bar shown, and the windows opened over the application-modal management
// screen, each in front of its owner, taking keys, where its owner puts it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QSystemTrayIcon>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/indivlog.h"
#include "dialogs/formcf3.h"
#include "dialogs/formcf6.h"
#include "dialogs/formcf7.h"
#include "dialogs/launchers.h"
#include "manager/core/logs_fixture.h"
#include "manager/core/manualdelete.h"
#include "manager/trndelete.h"
#include "manager/trnviewer.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "settings/password.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tests/x11desktop_fixture.h"
#include "tests/x11screen_fixture.h"
#include "tray/core/alert.h"
#include "tray/core/cmdline.h"
#include "tray/core/opener_testkit.h"
#include "tray/core/texteditor.h"
#include "tray/core/testseams.h"
#include "tray/mainview.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

using desktoptest::TX11Desktop;
using desktoptest::SaveScreen;
using tarn::test::TempDir;

namespace {

TX11Desktop& Desk() { return TX11Desktop::Get(); }

// Pixels of `a` that equal those of `b` at the same place, as a share of `a`'s.
double SameShare(const QImage& a, const QImage& b) {
  if (a.isNull() || a.size() != b.size()) return 0;
  int same = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.pixel(x, y) & 0xFFFFFF) == (b.pixel(x, y) & 0xFFFFFF)) ++same;
  return static_cast<double>(same) / (a.width() * a.height());
}

bool AllBlack(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0) return false;
  return true;
}

class X11Desktop : public desktoptest::TDesktopTest {};

// ---- The tray menu ----

// What one right-click on the icon showed while its menu was up.
struct TMenuSeen {
  bool opened = false, viewable = false, painted = false, black = true, closedByEscape = false;
  double shownShare = 0;
};

TEST_F(X11Desktop, TrayMenuOpensPaintedOnEveryRightClickWithTheBarShown) {
  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);
  form.ReadBarSettings();
  ASSERT_TRUE(form.AddTrayIcon()) << "no notification area";
  auto* icon = view.findChild<QSystemTrayIcon*>();
  ASSERT_NE(icon, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([icon] { return icon->geometry().width() > 0 && icon->geometry().top() > 0; }, 10000))
      << "the icon was not docked";
  // The bar on top of everything, just above the icon, where the menu opens: the worst case.
  Settings().Mail.CHK_NEW[4] = 1;
  form.Bar.CHK[3] = 1;
  view.ShowBar(true);
  const QRect at = icon->geometry();
  QWidget* bar = view.BarWindow();
  view.MoveBar(at.right() - bar->width(), at.top() - bar->height() - 40);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Desk().Viewable(*bar); }, 10000));

  for (int click = 0; click < 20; ++click) {
    TMenuSeen seen;
    auto* watch = new QTimer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QObject::connect(watch, &QTimer::timeout, [&, watch] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      const bool late = std::chrono::steady_clock::now() > deadline;
      if (!menu) {
        if (late) watch->stop();
        return;
      }
      seen.opened = true;
      seen.viewable = Desk().Viewable(*menu);
      const QImage shown = Desk().Shot(menu->geometry());
      seen.black = AllBlack(shown);
      seen.shownShare = SameShare(shown, menu->grab().toImage().convertToFormat(QImage::Format_RGB32));
      seen.painted = seen.viewable && !seen.black && seen.shownShare > 0.9;
      if (!seen.painted && !late) return;  // not yet drawn: look again
      watch->stop();
      seen.closedByEscape = TX11Desktop::Key("Escape") &&
                            QTest::qWaitFor([menu] { return !menu->isVisible(); }, 5000);
      if (menu->isVisible()) menu->close();  // so that the next click starts afresh
    });
    watch->start(20);
    ASSERT_TRUE(TX11Desktop::Click(at.center().x(), at.center().y(), 3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch->isActive(); }, 15000));
    delete watch;
    EXPECT_TRUE(seen.opened) << "click " << click;
    EXPECT_TRUE(seen.viewable) << "click " << click;
    EXPECT_FALSE(seen.black) << "click " << click;
    EXPECT_GT(seen.shownShare, 0.9) << "click " << click << ": the menu is covered or not drawn";
    EXPECT_TRUE(seen.closedByEscape) << "click " << click;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Tray.Busy && !form.Schedule.MenuOpen; }, 5000));
    if (HasFailure()) break;
  }
  form.NotifyTrayIcon(TTrayIconMessage::Delete);
}

// ---- Windows over the management screen ----

// Where a window stands among the window manager's clients, bottom first; -1 when it is none.
int StackIndex(const QWidget& w) {
  const std::vector<Window> order = Desk().Stacking();
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == static_cast<Window>(w.winId())) return static_cast<int>(i);
  return -1;
}

// The user's own tray pictures ICO\TRYICO1.ico .. TRYICOn.ico, one colour each (PNG data, as Qt
// reads it whatever the name says).
bool SaveTrayPictures(const TAppPaths& paths, const std::vector<QRgb>& colours) {
  tarn::ForceDirectories(paths.At("ICO"));
  for (size_t k = 1; k <= colours.size(); ++k) {
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(colours[k - 1]);
    if (!picture.save(FromFileName(paths.At("ICO\\TRYICO" + std::to_string(k) + ".ico")), "PNG")) return false;
  }
  return true;
}

// The user's own tray pictures in a program folder named in Japanese are the ones the icon shows:
// the normal pair (ICO\TRYICO1.ico, TRYICO2.ico), and after new mail the new-mail pair of the
// whole family (TRYICO3.ico of TRYICO1 .. 4).
TEST_F(X11Desktop, OwnTrayPicturesInAFolderNamedInJapaneseAreShown) {
  paths.SetProgramDir(dir.File(tarn::ToUtf8("メール")));
  const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
  const struct {
    int files;      // TRYICO1 .. TRYICOn exist
    bool newMail;   // the alert has run
    QRgb expected;  // the colour of the file shown
  } cases[] = {{2, false, colours[0]}, {4, true, colours[2]}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    ResetAlertState();
    ASSERT_TRUE(SaveTrayPictures(paths, std::vector<QRgb>(colours, colours + c.files)));
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    ASSERT_TRUE(form.AddTrayIcon()) << "no notification area";
    auto* icon = view.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    Settings().Mail.CHK_NEW[1] = 0;  // no sounds
    if (c.newMail) form.AlertNewMail();
    form.SetTrayIconState(1);
    const QImage shown = icon->icon().pixmap(16, 16).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixel(8, 8) & 0xFFFFFF, c.expected & 0xFFFFFF);
    form.NotifyTrayIcon(TTrayIconMessage::Delete);
  }
  ResetAlertState();
}

// Counts the paintings and the tooltip changes of one window.
class TRedrawCounter : public QObject {
 public:
  explicit TRedrawCounter(QWidget* window) { window->installEventFilter(this); }
  int Paints = 0, Tips = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++Paints;
    if (e->type() == QEvent::ToolTipChange) ++Tips;
    return false;
  }
};

// The clock's tick modifies the icon twice a second while it blinks, and every check steps through
// its frames: the docked icon gets the same few pictures again and again, and no picture or text at
// all while nothing changes. (Each new picture was drawn by the icon's window into Qt's pixmap
// cache once more: the resident program grew by every tick.) With the program's own pictures too.
TEST_F(X11Desktop, TrayIconTakesOnlyPicturesAndTipsThatChanged) {
  for (bool ownPictures : {false, true}) {
    SCOPED_TRACE(ownPictures ? "own pictures" : "drawn pictures");
    if (ownPictures) {
      ASSERT_TRUE(SaveTrayPictures(paths, {qRgb(255, 0, 0), qRgb(0, 255, 0)}));
    }
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    ASSERT_TRUE(form.AddTrayIcon()) << "no notification area";
    TRect docked;
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.TrayIconRect(docked); }, 10000)) << "the icon was not docked";
    // The docked icon and its window (Qt's own).
    auto* icon = view.findChild<QSystemTrayIcon*>();
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0 &&
          w->mapToGlobal(QPoint(0, 0)) == icon->geometry().topLeft())
        window = w;
    ASSERT_NE(window, nullptr);

    std::set<qint64> pictures;
    for (int round = 0; round < 10; ++round) {
      for (int frame : {0, 1, 2}) {
        form.SetTrayIconFrame(frame);
        pictures.insert(icon->icon().cacheKey());
      }
      for (int state : {1, 2}) {
        form.SetTrayIconState(state);
        pictures.insert(icon->icon().cacheKey());
      }
    }
    EXPECT_EQ(pictures.size(), 5u);

    form.Tray.TipText = "2026年12月15日（火） 18:00";
    form.SetTrayIconState(1);
    QTest::qWait(300);
    TRedrawCounter counter(window);
    for (int tick = 0; tick < 20; ++tick) form.SetTrayIconState(1);
    QTest::qWait(300);
    EXPECT_EQ(counter.Paints, 0);
    EXPECT_EQ(counter.Tips, 0);
    EXPECT_EQ(icon->toolTip(), FromCp932(form.Tray.TipText));
    form.NotifyTrayIcon(TTrayIconMessage::Delete);
  }
}

// Counts the keys that reach one window.
class TKeyCounter : public QObject {
 public:
  explicit TKeyCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~TKeyCounter() override { qApp->removeEventFilter(this); }
  int Keys = 0;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && o->isWidgetType() && static_cast<QWidget*>(o)->window() == window_) ++Keys;
    return false;
  }

 private:
  QWidget* window_;
};

// What a window opened over the screen showed of itself.
struct TOverScreen {
  bool found = false, viewable = false, active = false, inFront = false, tookKey = false;
  QPoint centreOffset;  // its centre from the screen's centre
};

// Looks at a window over the screen as a user meets it: on screen, active, above the screen in
// the window manager's order, a key typed on the keyboard reaching it.
TOverScreen LookAt(QWidget* window, QWidget* screen) {
  TOverScreen seen;
  seen.found = true;
  seen.viewable = QTest::qWaitFor([&] { return Desk().Viewable(*window); }, 5000);
  seen.active = QTest::qWaitFor([&] { return window->isActiveWindow(); }, 5000);
  seen.inFront = QTest::qWaitFor([&] { return StackIndex(*window) > StackIndex(*screen); }, 5000);
  TKeyCounter keys(window);
  seen.tookKey = TX11Desktop::Key("shift") && QTest::qWaitFor([&] { return keys.Keys > 0; }, 5000);
  seen.centreOffset = window->frameGeometry().center() - screen->frameGeometry().center();
  return seen;
}

// The top-level window whose objectName or class is `name`, shown; nullptr when none is.
QWidget* ShownWindow(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && (w->objectName() == QLatin1String(name) || QLatin1String(w->metaObject()->className()) == QLatin1String(name)))
      return w;
  return nullptr;
}

class OverTheScreen : public X11Desktop {
 protected:
  void SetUp() override {
    X11Desktop::SetUp();
    if (IsSkipped() || HasFailure()) return;
    view = std::make_unique<TQtMainView>();
    form = std::make_unique<Ttrnmain>(paths, view.get());
    view->Attach(*form);
    form->Tray.EngineStopped = false;
  }
  void TearDown() override {
    form.reset();
    view.reset();
    X11Desktop::TearDown();
  }
  // Opens the management screen as the tray does (application-modal, until it is closed) and runs
  // `steps` on it once it is on screen; closes it afterwards.
  void WithScreen(const std::function<void(Ttrnviewer&)>& steps) {
    EXPECT_TRUE(desktoptest::WithManagementScreen(*form, steps)) << "the management screen did not come up";
  }

  std::unique_ptr<TQtMainView> view;
  std::unique_ptr<Ttrnmain> form;
};

TEST_F(OverTheScreen, ElementDialogTakesTypedTextAndItsCancelCloses) {
  WithScreen([](Ttrnviewer& screen) {
    SaveScreen("x11_management_screen.png");
    screen.Item("MenuItem215")->trigger();  // the rule-file manager
    ASSERT_NE(FormCF6, nullptr);
    ASSERT_NE(FormCF6->ElementDialog(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return Desk().Viewable(*FormCF6) && FormCF6->isActiveWindow(); }, 5000));
    FormCF6->Yoso1Click(true);  // 要素追加
    TFormCF7* dialog = FormCF6->ElementDialog();
    const TOverScreen seen = LookAt(dialog, FormCF6);
    EXPECT_TRUE(seen.viewable && seen.active && seen.inFront && seen.tookKey);
    SaveScreen("x11_rule_file_manager.png");
    ASSERT_TRUE(TX11Desktop::Type("From:"));
    ASSERT_TRUE(TX11Desktop::Key("Tab"));
    ASSERT_TRUE(TX11Desktop::Type("spam@example.jp"));
    EXPECT_TRUE(QTest::qWaitFor([dialog] { return dialog->EditF2->text() == QStringLiteral("spam@example.jp"); }, 5000))
        << dialog->EditF2->text().toStdString();
    EXPECT_EQ(dialog->ComboBoxF2->currentText(), QStringLiteral("From:"));
    const QPoint cancel = dialog->Button2->mapToGlobal(dialog->Button2->rect().center());
    ASSERT_TRUE(TX11Desktop::Click(cancel.x(), cancel.y(), 1));
    EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 5000));
    FormCF6->close();
  });
}

// Every window the screen's commands open comes up in front of the screen, active, taking keys,
// centred on the screen (no position of its own stored yet).
TEST_F(OverTheScreen, LaunchersOpenTheirWindowsInFrontTakingKeys) {
  const struct {
    const char* item;
    const char* window;
  } cases[] = {
      {"MenuItem300", "TFormCF1"},   {"MenuItem301", "TFormCF2"},  {"MenuItem302", "TFormCF3"},
      {"MenuItem307", "TFormCF9"},   {"MenuItem303", "TFormCF4"},  {"MenuItem304", "TFormCF5"},
      {"MenuItem201", "TFormV6"},    {"VCSP", "TVCSPForm"},        {"MBSP", "TMBSPForm"},
      {"MenuItem215", "TFormCF6"},   {"PerlCheck1", "TFormV7"},    {"N9", "QMessageBox"},
      {"MenuItem61", "QFontDialog"},
  };
  WithScreen([&](Ttrnviewer& screen) {
    for (const auto& c : cases) {
      QAction* item = screen.Item(c.item);
      ASSERT_NE(item, nullptr) << c.item;
      TOverScreen seen;
      bool done = false;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* window = ShownWindow(c.window);
        if (!window) return;
        poll.stop();
        seen = LookAt(window, &screen);
        if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
        else window->close();
        done = true;
      });
      poll.start(20);
      item->trigger();
      EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000)) << c.window << " did not open";
      poll.stop();
      EXPECT_TRUE(seen.viewable) << c.window;
      EXPECT_TRUE(seen.active) << c.window;
      EXPECT_TRUE(seen.inFront) << c.window;
      EXPECT_TRUE(seen.tookKey) << c.window;
      EXPECT_LE(std::abs(seen.centreOffset.x()), 40) << c.window;
      EXPECT_LE(std::abs(seen.centreOffset.y()), 40) << c.window;
      // The screen is active again once the window has gone.
      EXPECT_TRUE(QTest::qWaitFor([&] { return screen.isActiveWindow(); }, 5000)) << c.window;
    }
  });
}

// The first screen of a new installation runs the wizard while the screen is still hidden: its
// boxes open centred on the desktop, in front, taking keys.
TEST_F(OverTheScreen, NewInstallationsWizardBoxOpensCentredOnTheDesktop) {
  form->StoredVersion = "0.0";
  bool boxSeen = false, boxActive = false, screenSeen = false;
  QPoint offset;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal); box && !boxSeen) {
      boxSeen = true;
      boxActive = QTest::qWaitFor([box] { return Desk().Viewable(*box) && box->isActiveWindow(); }, 5000);
      offset = box->frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
      box->reject();  // no wizard now
    } else if (auto* screen = qobject_cast<Ttrnviewer*>(modal); screen && screen->isVisible()) {
      screenSeen = true;
      poll.stop();
      screen->close();
    }
  });
  poll.start(20);
  OpenManagementScreenPage(*form, 0);
  EXPECT_TRUE(boxSeen);
  EXPECT_TRUE(boxActive);
  // Centred as Qt centres a box without owner (its frame and late size make some tens of pixels).
  EXPECT_LE(std::abs(offset.x()), 80) << offset.x();
  EXPECT_LE(std::abs(offset.y()), 80) << offset.y();
  EXPECT_TRUE(screenSeen);
}

// ---- Pickers over the notification settings, a failed open, the bar's default place ----

// Steps a user takes one after the other, each once what it waits for is on screen. They run from
// a timer, which goes on inside the menus' and dialogs' own loops, so a step only clicks, types or
// posts: it never waits itself nor runs a modal window in its own call. A step not reached in time
// ends the run: the open menus and modal windows are closed until every loop has returned, and
// Stuck() names the step.
class TUserSteps {
 public:
  TUserSteps& Then(std::string what, std::function<bool()> ready, std::function<void()> act) {
    steps_.push_back({std::move(what), std::move(ready), std::move(act)});
    return *this;
  }
  bool Run(int timeoutMs = 90000) {
    size_t next = 0;
    bool over = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (over) {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        else if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        else if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        return;
      }
      if (next == steps_.size()) return;
      if (std::chrono::steady_clock::now() > deadline) {
        stuck_ = steps_[next].what;
        over = true;
        return;
      }
      if (steps_[next].ready()) steps_[next++].act();
    });
    timer.start(20);
    // Whether the waits ended in time is told by the steps taken and stuck_ below.
    (void)QTest::qWaitFor([&] { return next == steps_.size() || over; }, timeoutMs + 5000);
    (void)QTest::qWaitFor([] { return !QApplication::activePopupWidget() && !QApplication::activeModalWidget(); }, 10000);
    return stuck_.empty() && next == steps_.size();
  }
  const std::string& Stuck() const { return stuck_; }

 private:
  struct TStep {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  std::vector<TStep> steps_;
  std::string stuck_;
};

bool ClickAt(const QWidget& w, QPoint local) {
  const QPoint at = w.mapToGlobal(local);
  return TX11Desktop::Click(at.x(), at.y(), 1);
}
bool ClickOn(const QWidget& w) { return ClickAt(w, w.rect().center()); }
// An item of a shown menu, clicked where it is drawn.
bool ClickItem(QMenu& menu, QAction* item) { return ClickAt(menu, menu.actionGeometry(item).center()); }

bool OnScreenActive(const QWidget* w) { return w && w->isVisible() && Desk().Viewable(*w) && w->isActiveWindow(); }

// The tray menu, or its submenu `name`, shown and drawn.
QMenu* ShownTrayMenu(const char* name = "PopupMenu1") {
  auto* menu = qobject_cast<QMenu*>(ShownWindow(name));
  return menu && Desk().Viewable(*menu) ? menu : nullptr;
}

// The tray icon docked in the notification area, with the program's commands behind it: the
// management screen and its settings pages open as the program opens them.
class TrayAndScreen : public OverTheScreen {
 protected:
  void SetUp() override {
    OverTheScreen::SetUp();
    if (IsSkipped() || HasFailure()) return;
    view->SetManagementScreenOpener(
        [this](int page, const std::function<void()>& built) { OpenManagementScreenPage(*form, page, built); });
    form->ReadBarSettings();
    // The program's tick runs as in the program (its checks reach no server).
    SetMailCheckForTests([](Ttrnmain&, int) { return 0; });
    view->Start();
    ASSERT_TRUE(form->AddTrayIcon()) << "no notification area";
    icon = view->findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return icon->geometry().width() > 0 && icon->geometry().top() > 0; }, 10000))
        << "the icon was not docked";
  }
  void TearDown() override {
    if (form) form->NotifyTrayIcon(TTrayIconMessage::Delete);
    SetMailCheckForTests(nullptr);
    OverTheScreen::TearDown();
  }
  void RightClickIcon() const {
    const QPoint at = icon->geometry().center();
    TX11Desktop::Click(at.x(), at.y(), 3);
  }
  // Last steps: with the program idle again, a right-click on the icon opens the tray menu, which
  // Escape closes.
  void ThenTrayMenuOpens(TUserSteps& steps, bool& opened) {
    steps.Then("the program idle again",
               [this] { return !form->Tray.Busy && !form->Schedule.MenuOpen && !form->Tray.SettingsWindowsOpen; },
               [this] { RightClickIcon(); })
        .Then("the tray menu on a right-click", [] { return ShownTrayMenu() != nullptr; },
              [&opened] {
                opened = true;
                TX11Desktop::Key("Escape");
              })
        .Then("the tray menu closed", [] { return !QApplication::activePopupWidget(); }, [] {});
  }
  // A user's open from the tray menu that fails: the item of the submenu clicked, the box in front
  // (its text taken, a screenshot saved, OK clicked), then with the program idle again the tray
  // menu on a right-click.
  void FailedOpenFromTheTrayMenu(const char* submenu, const char* item, const char* screenshot, QString& boxText,
                                 bool& menuOpened) {
    TUserSteps steps;
    steps.Then("the icon", [] { return true; }, [this] { RightClickIcon(); })
        .Then("the tray menu", [] { return ShownTrayMenu() != nullptr; },
              [submenu] {
                QMenu* menu = ShownTrayMenu();
                ClickItem(*menu, menu->findChild<QMenu*>(QString::fromLatin1(submenu))->menuAction());
              })
        .Then(submenu, [submenu] { return ShownTrayMenu(submenu) != nullptr; },
              [submenu, item] {
                QMenu* menu = ShownTrayMenu(submenu);
                ClickItem(*menu, menu->findChild<QAction*>(QString::fromLatin1(item)));
              })
        .Then("the box", [] { return OnScreenActive(qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); },
              [&boxText, screenshot] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                boxText = box->text();
                SaveScreen(screenshot);
                ClickOn(*box->button(QMessageBox::Ok));
              })
        .Then("the box closed", [this] { return !QApplication::activeModalWidget() && form->Tray.TextEditorsOpen == 0; },
              [] {});
    ThenTrayMenuOpens(steps, menuOpened);
    EXPECT_TRUE(steps.Run()) << "stuck at: " << steps.Stuck();
  }

  QSystemTrayIcon* icon = nullptr;
};

// One use of a picker of the notification settings: its button, the window it opens, and how the
// user leaves that window (a standard button clicked, the Escape key, or a button of its own).
struct TPickerUse {
  const char* button;
  const char* window;
  const char* answer;
};
const TPickerUse kPickerUses[] = {
    {"SpeedButton2", "QFontDialog", "Ok"},  {"SpeedButton2", "QFontDialog", "Escape"},
    {"SpeedButton3", "QColorDialog", "Ok"}, {"SpeedButton3", "QColorDialog", "Cancel"},
    {"SpeedButton4", "TFormCF5", "Button4"},
};

// What the notification settings showed once a picker had closed.
struct TAfterPicker {
  bool pickerSeen = false, dialogShown = false, dialogActive = false, tickKept = false;
};

// Adds the steps of the notification settings, once they are up: "ポップアップを表示" ticked, each
// picker opened and left, then OK. `seen` gets one entry per picker use.
void PickerSteps(TUserSteps& steps, std::vector<TAfterPicker>& seen) {
  seen.assign(std::size(kPickerUses), {});
  auto dialog = [] { return qobject_cast<TFormCF3*>(ShownWindow("TFormCF3")); };
  steps.Then("the notification settings up", [dialog] { return OnScreenActive(dialog()); },
             [dialog] {
               SaveScreen("x11_notification_settings.png");
               ClickOn(*dialog()->CheckBoxNew7);
             });
  steps.Then("ポップアップを表示 ticked", [dialog] { return dialog() && dialog()->CheckBoxNew7->isChecked(); }, [] {});
  for (size_t i = 0; i < std::size(kPickerUses); ++i) {
    const TPickerUse use = kPickerUses[i];
    const std::string name = std::string(use.button) + " " + use.answer;
    steps.Then(name + ": the button", [dialog] { return OnScreenActive(dialog()); },
               [dialog, use] { ClickOn(*dialog()->findChild<QWidget*>(QString::fromLatin1(use.button))); });
    steps.Then(name + ": its window up", [use] { return OnScreenActive(ShownWindow(use.window)); },
               [use, &seen, i] {
                 seen[i].pickerSeen = true;
                 QWidget* picker = ShownWindow(use.window);
                 if (i == 0) SaveScreen("x11_notification_font_picker.png");
                 const std::string answer = use.answer;
                 if (answer == "Escape") {
                   TX11Desktop::Key("Escape");
                 } else if (answer == "Ok" || answer == "Cancel") {
                   auto* box = picker->findChild<QDialogButtonBox*>();
                   ClickOn(*box->button(answer == "Ok" ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel));
                 } else {
                   ClickOn(*picker->findChild<QWidget*>(QString::fromStdString(answer)));
                 }
               });
    // Gone, and the dialog either back in front or given a few seconds to come.
    auto since = std::make_shared<std::chrono::steady_clock::time_point>();
    steps.Then(name + ": its window closed", [use] { return !ShownWindow(use.window); },
               [since] { *since = std::chrono::steady_clock::now(); });
    steps.Then(name + ": the settings again",
               [dialog, since] {
                 return OnScreenActive(dialog()) || std::chrono::steady_clock::now() - *since > std::chrono::seconds(5);
               },
               [dialog, &seen, i] {
                 TFormCF3* d = dialog();
                 seen[i].dialogShown = d && Desk().Viewable(*d);
                 seen[i].dialogActive = d && d->isActiveWindow();
                 seen[i].tickKept = d && d->CheckBoxNew7->isChecked();
               });
  }
  steps.Then("OK in the settings", [dialog] { return OnScreenActive(dialog()); }, [dialog] { ClickOn(*dialog()->Button1); });
  steps.Then("the settings closed", [] { return !ShownWindow("TFormCF3"); }, [] {});
}

void ExpectPickersLeftTheSettings(const std::vector<TAfterPicker>& seen, const TAppPaths& paths) {
  for (size_t i = 0; i < seen.size(); ++i) {
    const std::string name = std::string(kPickerUses[i].button) + " " + kPickerUses[i].answer;
    EXPECT_TRUE(seen[i].pickerSeen) << name;
    EXPECT_TRUE(seen[i].dialogShown) << name << ": the settings ended with the picker";
    EXPECT_TRUE(seen[i].dialogActive) << name << ": the settings not back in front";
    EXPECT_TRUE(seen[i].tickKept) << name;
  }
  // The tick made before the pickers was stored by OK.
  EXPECT_EQ(SettingsIni(paths).ReadInteger("MAIL", "CHK_NEW_7", 0), 1);
}

// The notification settings from the tray's settings menu: each picker opened and left (OK,
// キャンセル, Escape) leaves the settings open with their ticks, in front; the tray menu opens
// afterwards.
TEST_F(TrayAndScreen, NotificationSettingsFromTheTrayOutliveTheirPickers) {
  std::vector<TAfterPicker> seen;
  bool menuOpened = false;
  TUserSteps steps;
  steps.Then("the icon", [] { return true; }, [this] { RightClickIcon(); })
      .Then("the tray menu", [] { return ShownTrayMenu() != nullptr; }, [] { TX11Desktop::Key("o"); })
      .Then("Tarnwick の設定", [] { return ShownTrayMenu("N41") != nullptr; }, [] { TX11Desktop::Key("n"); });
  PickerSteps(steps, seen);
  ThenTrayMenuOpens(steps, menuOpened);
  EXPECT_TRUE(steps.Run()) << "stuck at: " << steps.Stuck();
  ExpectPickersLeftTheSettings(seen, paths);
  EXPECT_TRUE(menuOpened);
}

// The same from the management screen's settings menu; the screen takes the mouse afterwards.
TEST_F(OverTheScreen, NotificationSettingsFromTheScreenOutliveTheirPickers) {
  std::vector<TAfterPicker> seen;
  bool screenMenuOpened = false;
  WithScreen([&](Ttrnviewer& screen) {
    TUserSteps steps;
    steps.Then("the screen", [] { return true; },
               [&screen] { QTimer::singleShot(0, &screen, [&screen] { screen.Item("MenuItem302")->trigger(); }); });
    PickerSteps(steps, seen);
    QMenuBar* bar = screen.menuBar();
    QAction* file = bar->actions().value(0);
    steps.Then("the screen in front", [&screen] { return OnScreenActive(&screen); },
               [bar, file] { ClickAt(*bar, bar->actionGeometry(file).center()); })
        .Then("its ファイル menu on a click", [file] { return file->menu() && OnScreenActive(file->menu()); },
              [&screenMenuOpened] {
                screenMenuOpened = true;
                TX11Desktop::Key("Escape");
              })
        .Then("the menu closed", [] { return !QApplication::activePopupWidget(); }, [] {});
    EXPECT_TRUE(steps.Run()) << "stuck at: " << steps.Stuck();
  });
  ExpectPickersLeftTheSettings(seen, paths);
  EXPECT_TRUE(screenMenuOpened);
}

// A desktop where the user has no editor of their own ($VISUAL, $EDITOR), xdg-mime names no
// default application and xdg-open ends with a status of the test's (3: it found no program for the
// file, as a desktop without a terminal emulator answers for text files).
using TDesktopOpener = opentest::TTestDesktop;

// A list opened from the tray where no program opens it (xdg-open fails): the box says so, OK
// closes it, and the program goes on: its tray menu opens.
TEST_F(TrayAndScreen, FailedOpenOfAListFromTheTrayIsSaidAndTheProgramGoesOn) {
  // The list exists; there is no editor of the user's, no default application, and xdg-open
  // finds no program for it.
  tarn::test::WriteFile(paths.ListFile(5), "");
  TDesktopOpener opener(dir.Path(), 3);

  QString boxText;
  bool menuOpened = false;
  FailedOpenFromTheTrayMenu("N19", "N24", "x11_open_failed_box.png", boxText, menuOpened);
  EXPECT_EQ(boxText, FromCp932("許可リストのオープンに失敗しました。\n") + FromFileName(paths.ListFile(5)));
  EXPECT_TRUE(menuOpened);
}

// A deleted mail of the tray's 削除メールの情報 whose log nothing opens (xdg-open finds no program
// for it, and there is no editor of the user's): the box in front names the log, OK closes it, and
// the tray menu opens afterwards.
TEST_F(TrayAndScreen, LoggedMailFromTheTrayThatNothingOpensIsSaid) {
  TIndividualLogInfo info;
  info.Reason = "削除理由 ： 件名拒否リストに該当";
  info.AccountLabel = "Work <pop.x.jp>";
  info.SizeText = "1KB";
  info.Identifier = "D-1";
  info.HeaderText = "From: 差出人 <f@example.com>\r\nSubject: offer\r\n";
  info.HasBody = true;
  info.BodyText = "body";
  const std::string log = IndividualLogCandidate(paths, "2024/01/15 10:30:00", false, 0);
  tarn::ForceDirectories(tarn::DirName(log));
  tarn::test::WriteFile(log, BuildIndividualLog(info));
  ASSERT_TRUE(tarn::SaveLines(paths.Log01(), managertest::LogRecordLines(
                                                 "offer", MakeGeneralLogKeyLine(false, "1KB", TMailMark::Delete, false, "D-1"),
                                                 "Work <pop.x.jp>")));
  // The log menus are there for a complete account.
  TAccountSettings& account = Settings().Host[0];
  account.POP3HostName = "pop.x.jp";
  account.POP3Display = "Work";
  account.POP3UserName = "user";
  account.POP3Password = "pw";
  Settings().Debug.DEL_CNT = 5;
  form->UpdateToolMenu();
  TDesktopOpener opener(dir.Path(), 3);

  QString boxText;
  bool menuOpened = false;
  FailedOpenFromTheTrayMenu("N29", "DelMail1", "x11_logged_mail_open_failed_box.png", boxText, menuOpened);
  EXPECT_NE(opener.Targets().find(log), std::string::npos) << opener.Targets();
  EXPECT_EQ(boxText, FromCp932(tarn::OpenFailureText("個別ログ", log)));
  EXPECT_TRUE(menuOpened);
}

// What the screen shows once xdg-open has run for one of its opens: with a box expected, the box in
// front (its text taken, a screenshot saved, OK clicked) and the screen in front again; without, a
// quiet while in which no box may come (xdg-open has ended; its end reaches the screen within it).
struct TOpenOutcome {
  bool boxSeen = false, screenBack = false;
  QString boxText;
};
void ThenBoxOrQuiet(TUserSteps& steps, Ttrnviewer& screen, bool boxExpected, const char* screenshot,
                    const std::chrono::steady_clock::time_point& quietUntil, TOpenOutcome& out) {
  if (boxExpected) {
    steps.Then("the box", [] { return OnScreenActive(qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); },
               [&out, screenshot] {
                 auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                 out.boxSeen = true;
                 out.boxText = box->text();
                 SaveScreen(screenshot);
                 ClickOn(*box->button(QMessageBox::Ok));
               })
        .Then("the screen in front again",
              [&screen] { return QApplication::activeModalWidget() == &screen && OnScreenActive(&screen); },
              [&out] { out.screenBack = true; });
  } else {
    steps.Then("a while after xdg-open",
               [&out, &quietUntil] {
                 if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) out.boxSeen = true;
                 return std::chrono::steady_clock::now() > quietUntil;
               },
               [] {});
  }
}

// The screen's エディタ on the allow list, kept in a -l folder named in Japanese: where xdg-open
// finds no program for it, the box says so in front of the screen, naming the file as the folders
// are named, and OK gives the screen back; where xdg-open opens it, no box comes. A terminal editor
// of the user's profile (vi, which without a terminal ends at once with status 1) comes after the
// desktop, in a terminal emulator: where the desktop opens the list it is not started, and where it
// fails too, the box comes.
TEST_F(OverTheScreen, EditorButtonSaysWhenNothingOpensTheList) {
  const std::string lists = dir.File(tarn::ToUtf8("リスト"));
  tarn::CreateDir(lists);
  form->Paths.ListDir = lists;
  const std::string list = lists + "/LIST05.TXT";
  const struct {
    const char* editor;  // the variable naming vi, or nullptr
    int status;          // xdg-open's
  } cases[] = {{nullptr, 3}, {nullptr, 0}, {"EDITOR", 0}, {"VISUAL", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.editor ? c.editor : "no editor") + " " + std::to_string(c.status));
    TDesktopOpener opener(dir.Path(), c.status);
    if (c.editor) {
      opener.Script("vi", "[ -t 0 ] || exit 1\nsleep 60\n");
      ::setenv(c.editor, "vi", 1);
    }
    TOpenOutcome outcome;
    WithScreen([&](Ttrnviewer& screen) {
      screen.ListBox1->setCurrentRow(0);  // 許可リスト
      auto* button = screen.findChild<QToolButton*>(QStringLiteral("ToolButton5"));
      ASSERT_NE(button, nullptr);
      std::chrono::steady_clock::time_point quietUntil;
      TUserSteps steps;
      steps.Then("the screen on the list", [&] { return OnScreenActive(&screen) && button->isEnabled(); },
                 [button] { ClickOn(*button); })
          .Then("xdg-open ran", [&opener] { return opener.Ran(); },
                [&quietUntil] { quietUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2); });
      ThenBoxOrQuiet(steps, screen, c.status != 0, "x11_screen_open_failed_box.png", quietUntil, outcome);
      EXPECT_TRUE(steps.Run()) << "stuck at: " << steps.Stuck();
    });
    EXPECT_EQ(opener.Targets().substr(0, list.size() + 1), list + "\n");  // the desktop first
    EXPECT_EQ(opener.TerminalRuns(), c.editor && c.status != 0 ? "-e vi " + list + "\n" : "");
    if (c.status != 0) {
      EXPECT_TRUE(outcome.boxSeen);
      EXPECT_EQ(outcome.boxText, FromCp932("許可リストのオープンに失敗しました。\n" + dir.Path() + "/リスト/LIST05.TXT"));
      EXPECT_TRUE(outcome.screenBack);
    } else {
      EXPECT_FALSE(outcome.boxSeen);
    }
  }
}

// A log folder or a stored mail opened from the screen where the desktop finds no program for it
// (xdg-open fails, and there is no editor of the user's): the box in front of the screen says which
// open failed, and OK gives the screen back; where xdg-open opens it, no box comes. The month folder
// opens by a double click on its entry, the stored mail (no sign of danger, so no question first)
// by エディタ with its row selected.
TEST_F(OverTheScreen, FailedOpenOfALogFolderOrStoredMailIsSaid) {
  tarn::test::WriteFile(paths.At("LOG\\202401\\15103000.TXT"),
                        "削除理由 ： （不明）\r\nアカウント ： Main (pop.isp.example)\r\n\r\nSubject: x\r\n\r\nbody\r\n");
  tarn::test::WriteFile(paths.At("LOG\\999999\\20240115103000TXT.eml"), "Subject: x\r\n\r\nbody\r\n");
  const std::string storedMailBox = tarn::OpenFailureText("個別ログ", paths.At("LOG\\999999\\20240115103000TXT.eml"));
  struct {
    const char* entry;
    bool row;  // エディタ on its row, else a double click on the entry
    int status;
    std::string box;  // "" for none
  } cases[] = {
      {"@202401", false, 3, "[202401]フォルダのオープンに失敗しました。"},
      {"@202401", false, 0, ""},
      {"@999999", true, 3, storedMailBox},
      {"@999999", true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.status));
    TDesktopOpener opener(dir.Path(), c.status);
    TOpenOutcome outcome;
    WithScreen([&](Ttrnviewer& screen) {
      const QList<QListWidgetItem*> found = screen.ListBox1->findItems(QString::fromLatin1(c.entry), Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1);
      QListWidgetItem* item = found.front();
      auto* button = screen.findChild<QToolButton*>(QStringLiteral("ToolButton5"));
      ASSERT_NE(button, nullptr);
      std::chrono::steady_clock::time_point quietUntil;
      TUserSteps steps;
      if (c.row) {
        screen.ListBox1->setCurrentItem(item);
        steps.Then("the screen on the stored mail",
                   [&] { return OnScreenActive(&screen) && screen.ListView1->topLevelItemCount() == 1; },
                   [&screen, button] {
                     screen.ListView1->topLevelItem(0)->setSelected(true);
                     ClickOn(*button);
                   });
      } else {
        steps.Then("the screen", [&] { return OnScreenActive(&screen); }, [&screen, item] {
          const QPoint at = screen.ListBox1->viewport()->mapToGlobal(screen.ListBox1->visualItemRect(item).center());
          TX11Desktop::DoubleClick(at.x(), at.y());
        });
      }
      steps.Then("xdg-open ran", [&opener] { return opener.Ran(); },
                 [&quietUntil] { quietUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2); });
      ThenBoxOrQuiet(steps, screen, !c.box.empty(), c.row ? "x11_log_open_failed_box.png" : "x11_folder_open_failed_box.png",
                     quietUntil, outcome);
      EXPECT_TRUE(steps.Run()) << "stuck at: " << steps.Stuck();
    });
    EXPECT_EQ(outcome.boxSeen, !c.box.empty());
    if (!c.box.empty()) {
      EXPECT_EQ(outcome.boxText, FromCp932(c.box));
      EXPECT_TRUE(outcome.screenBack);
    }
  }
}

// The rule-file manager's エディタ on a rule file that the desktop cannot open (xdg-open finds no
// program for it): the question whether to open it in the plain editor comes in front of the
// manager, and No gives the manager back.
TEST_F(OverTheScreen, RuleFileNothingOpensAsksForThePlainEditor) {
  tarn::test::WriteFile(paths.At("LIST\\FGL000.TXT"), "2.31\r\nfirst\r\n2\r\n0\r\nH\r\n00100000 From: @a.example\r\n");
  TDesktopOpener desktop(dir.Path(), 3);
  QString question;
  bool managerBack = false;
  WithScreen([&](Ttrnviewer& screen) {
    screen.Item("MenuItem215")->trigger();  // the rule-file manager
    ASSERT_NE(FormCF6, nullptr);
    TUserSteps steps;
    steps.Then("the manager on the rule file", [] { return OnScreenActive(FormCF6); },
               [] {
                 const QList<QTreeWidgetItem*> rows = FormCF6->ListView1->findItems(QStringLiteral("FGL000.TXT"), Qt::MatchExactly);
                 if (!rows.isEmpty()) FormCF6->ListView1->setCurrentItem(rows.front());
                 ClickOn(*FormCF6->ToolButton2);
               })
        .Then("xdg-open ran", [&desktop] { return desktop.Ran(); }, [] {})
        .Then("the question", [] { return OnScreenActive(qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); },
              [&question] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                question = box->text();
                SaveScreen("x11_rule_file_question.png");
                ClickOn(*box->button(QMessageBox::No));
              })
        .Then("the manager in front again", [] { return OnScreenActive(FormCF6) && !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
              [&managerBack] {
                managerBack = true;
                FormCF6->close();
              });
    EXPECT_TRUE(steps.Run()) << "stuck at: " << steps.Stuck();
  });
  EXPECT_EQ(desktop.Targets(), paths.At("LIST\\FGL000.TXT") + "\n");
  EXPECT_EQ(question, FromCp932("拡張子 （.TXT） はプログラムに関連付けされていません。\nメモ帳で開きますか？"));
  EXPECT_TRUE(managerBack);
}

// The area of a window's frame from its top down to the bottom of its menu bar: title and menus.
QRect TitleAndMenus(const QMainWindow& w) {
  const QRect frame = w.frameGeometry();
  const QRect menus(w.menuBar()->mapToGlobal(QPoint(0, 0)), w.menuBar()->size());
  return QRect(frame.topLeft(), QPoint(frame.right(), menus.bottom()));
}

// A new installation with the bar in use, above all windows: the bar, the management screen and
// the manual deletion window each at their default place. No title and no menu lies under the bar.
TEST_F(OverTheScreen, BarAtItsDefaultPlaceCoversNoTitleNorMenu) {
  tarn::test::WriteFile(paths.IniFile(),
                        "[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nCHK_NEW_4=1\r\n[POPUPX]\r\nCHK_03=1\r\n"
                        "[DEBUG]\r\nLOG_BODY_DEL=0\r\n[HOST_1]\r\nPOP3HostName=pop.example.jp\r\n"
                        "POP3UserName=taro\r\nPOP3Password=" + EncodeStoredPassword("secret") + "\r\n");
  tarn::test::WriteFile(paths.At("HOST\\HOST01.LOG"), "          0 2024/05/06 09:01:00  a@example.jp,\tmeeting\r\nuidl-1\r\n");
  ASSERT_EQ(form->FormCreate(), 0);
  form->Tray.EngineStopped = false;
  QWidget* bar = view->BarWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->BarVisible() && Desk().Viewable(*bar); }, 10000));
  // Where a user finds it: wholly on screen.
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(bar->frameGeometry()))
      << bar->frameGeometry().x() << "," << bar->frameGeometry().y();

  QRect screenTop, deletionTop, barAt;
  WithScreen([&](Ttrnviewer& screen) {
    screenTop = TitleAndMenus(screen);
    screen.MenuItem213Click();
    auto* deletion = screen.findChild<Ttrndelete*>();
    ASSERT_NE(deletion, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([deletion] { return OnScreenActive(deletion); }, 10000));
    deletionTop = TitleAndMenus(*deletion);
    barAt = bar->frameGeometry();
    SaveScreen("x11_bar_default_place.png");
    deletion->close();
  });
  EXPECT_FALSE(barAt.intersects(screenTop)) << "the bar lies over the management screen's title or menus";
  EXPECT_FALSE(barAt.intersects(deletionTop)) << "the bar lies over the manual deletion window's title or menus";
}

// The manual deletion window opened from the screen's command, once it is on screen and active;
// null when it did not come up.
Ttrndelete* OpenManualDeletion(Ttrnviewer& screen) {
  screen.MenuItem213Click();
  Ttrndelete* deletion = nullptr;
  const bool up = QTest::qWaitFor([&] {
    for (Ttrndelete* w : screen.findChildren<Ttrndelete*>())
      if (OnScreenActive(w)) deletion = w;
    return deletion != nullptr;
  }, 10000);
  return up ? deletion : nullptr;
}

// The manual deletion window over the screen on a real desktop: a pending deletion from an earlier
// window comes up marked and ticked, with its date whole in a stored date column narrower than it;
// the user's untick by the mouse holds when the window is opened again.
TEST_F(OverTheScreen, ManualDeletionPendingRowUntickedByTheMouseStaysUnticked) {
  tarn::test::WriteFile(paths.IniFile(), "[DEBUG]\r\nLOG_BODY_DEL=0\r\n[FORM_DEL]\r\nCOL_1=90\r\n[HOST_1]\r\n"
                                         "POP3HostName=pop.example.jp\r\nPOP3UserName=taro\r\nPOP3Password=" +
                                             EncodeStoredPassword("secret") + "\r\n");
  tarn::test::WriteFile(paths.HostLog(0), "          0 2024/05/06 09:01:00,\ta@example.jp,\tmeeting\r\nuidl-1\r\n"
                                          "       2048 2024/05/06 09:02:00,\tb@example.jp,\treport\r\nuidl-2\r\n");
  const std::string file = paths.At(kPendingDeletionsFile);
  tarn::test::WriteFile(file, "01\t2024/05/06 09:02:00\tuidl-2\t\r\n");
  WithScreen([&](Ttrnviewer& screen) {
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "first opening" : "opened again");
      QPointer<Ttrndelete> deletion = OpenManualDeletion(screen);
      ASSERT_TRUE(deletion);
      QTreeWidget* list = deletion->ListView(0);
      QTreeWidgetItem* pending = list->topLevelItem(1);
      ASSERT_NE(pending, nullptr);
      EXPECT_EQ(ToCp932(pending->text(0)), "※2");
      EXPECT_EQ(pending->checkState(0), pass == 0 ? Qt::Checked : Qt::Unchecked);
      EXPECT_GT(list->columnWidth(1), QFontMetrics(list->font()).horizontalAdvance(pending->text(1)));
      if (pass == 0) {
        QTest::qWait(300);  // drawn on the server
        SaveScreen("x11_manual_deletion_pending.png");
        const QRect row = list->visualItemRect(pending);
        const QPoint box = list->viewport()->mapToGlobal(QPoint(row.left() + 10, row.center().y()));
        TX11Desktop::Click(box.x(), box.y(), 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending->checkState(0) == Qt::Unchecked; }, 5000));
        EXPECT_EQ(tarn::test::ReadFile(file), "01\t2024/05/06 09:02:00\tuidl-2\t\t0\r\n");
      }
      deletion->close();
      ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.isNull(); }, 5000));
    }
  });
}

// Whether the number column of `list` shows `item`'s text whole: the text rect the list's style
// gives the cell after its check box holds the text in the list's font and its margins.
bool CellShownWhole(const QTreeWidget& list, const QTreeWidgetItem& item, int column) {
  QStyleOptionViewItem cell;
  cell.initFrom(&list);
  cell.font = list.font();
  cell.fontMetrics = QFontMetrics(list.font());
  cell.features = QStyleOptionViewItem::HasDisplay;
  if (column == 0) {
    cell.features |= QStyleOptionViewItem::HasCheckIndicator;
    cell.checkState = item.checkState(0);
  }
  cell.text = item.text(column);
  cell.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  cell.widget = &list;
  const QRect row = list.visualItemRect(&item);
  cell.rect = QRect(list.header()->sectionViewportPosition(column), row.top(), list.columnWidth(column), row.height());
  const QRect text = list.style()->subElementRect(QStyle::SE_ItemViewItemText, &cell, &list);
  const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
  return cell.fontMetrics.horizontalAdvance(cell.text) + 2 * margin <= text.width();
}

// The manual deletion window opened from the screen in menu fonts from small to large (9 to 22 px),
// with number, date and size columns [FORM_DEL] keeps narrower than the design: the pending mark
// and four-digit numbers, the dates and the sizes (the largest a mail can have) stand whole in
// their columns, and the status line's panels lie side by side inside the window, each line of
// their texts inside its panel; the candidate panel holds its text whole, the pending counts on a
// line of their own where the window is too narrow for one line.
TEST_F(OverTheScreen, ManualDeletionPendingMarkAndCountsWholeInALargeFont) {
  tarn::test::WriteFile(paths.IniFile(), "[DEBUG]\r\nLOG_BODY_DEL=0\r\n[FORM_DEL]\r\nCOL_0=20\r\nCOL_1=30\r\nCOL_2=20\r\n[HOST_1]\r\n"
                                         "POP3HostName=pop.example.jp\r\nPOP3UserName=taro\r\nPOP3Password=" +
                                             EncodeStoredPassword("secret") + "\r\n");
  std::string list;
  for (int n = 1; n <= 1200; ++n) {
    char record[128];
    std::snprintf(record, sizeof record, "%11lld 2024/12/28 23:%02d:%02d,\tb@example.jp,\treport\r\nuidl-%d\r\n",
                  n == 1 ? 4294967295LL : 2048LL, n / 60 % 60, n % 60, n);
    list += record;
  }
  tarn::test::WriteFile(paths.HostLog(0), list);
  tarn::test::WriteFile(paths.At(kPendingDeletionsFile), "01\t2024/12/28 23:19:59\tuidl-1199\t\r\n"
                                                         "01\t2024/12/28 23:20:00\tuidl-1200\t\t0\r\n");
  WithScreen([&](Ttrnviewer& screen) {
    for (const int pixels : {9, 12, 16, 22}) {
      SCOPED_TRACE(std::to_string(pixels) + " px");
      screen.FontDialog1 = {"ＭＳ Ｐゴシック", pixels};
      screen.ApplyMenuFont();
      QPointer<Ttrndelete> deletion = OpenManualDeletion(screen);
      ASSERT_TRUE(deletion);
      QTest::qWait(300);  // laid out and drawn on the server
      QTreeWidget* rows = deletion->ListView(0);
      ASSERT_EQ(rows->font().pixelSize(), pixels);
      for (const int r : {0, 1198, 1199}) {
        QTreeWidgetItem* row = rows->topLevelItem(r);
        ASSERT_NE(row, nullptr);
        if (r > 0) {
          EXPECT_EQ(ToCp932(row->text(0)), "※" + std::to_string(r + 1));
        }
        for (const int c : {0, 1, 2})
          EXPECT_TRUE(CellShownWhole(*rows, *row, c)) << "row " << r + 1 << " \"" << ToCp932(row->text(c)) << "\" in a column of " << rows->columnWidth(c);
      }
      QString candidates = deletion->Panel2->text();
      EXPECT_EQ(ToCp932(candidates.remove(QLatin1Char('\n'))), "削除候補 ： 1 / 1200 件（うち削除未確定 1 件、確認のみの削除未確定 1 件）");
      const QStatusBar* bar = deletion->statusBar();
      int right = -1;
      for (const QLabel* panel : {deletion->Panel0, deletion->Panel1, deletion->Panel2}) {
        const QRect at(panel->mapTo(bar, QPoint(0, 0)), panel->size());
        for (const QString& line : panel->text().split(QLatin1Char('\n')))
          EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(line)) << ToCp932(line);
        EXPECT_GT(at.left(), right) << ToCp932(panel->text()) << " lies under the panel before it";
        EXPECT_LE(at.right(), bar->width()) << ToCp932(panel->text()) << " goes past the status line";
        right = at.right();
      }
      EXPECT_LE(deletion->frameGeometry().right(), QGuiApplication::primaryScreen()->availableGeometry().right());
      SaveScreen("x11_manual_deletion_" + std::to_string(pixels) + "px.png");
      deletion->close();
      ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.isNull(); }, 5000));
    }
  });
}

// The manual deletion window left wider than all its columns (1500 pixels on this 1600-pixel
// screen): the columns keep the widths they had, and those are the ones stored, the last shown one
// (許可) too, which no filling of the list's spare width may take over.
TEST_F(OverTheScreen, ManualDeletionInAWideWindowStoresTheColumnWidthsItHad) {
  tarn::test::WriteFile(paths.IniFile(), "[DEBUG]\r\nLOG_BODY_DEL=0\r\n[FORM_DEL]\r\nPOS_X=0\r\nPOS_Y=0\r\nWIN_W=1500\r\nWIN_H=500\r\n"
                                         "COL_4=300\r\n[HOST_1]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=taro\r\nPOP3Password=" +
                                             EncodeStoredPassword("secret") + "\r\n");
  tarn::test::WriteFile(paths.HostLog(0), "       2048 2024/05/06 09:02:00,\tb@example.jp,\treport\r\nuidl-2\r\n");
  std::vector<int> shown;
  WithScreen([&](Ttrnviewer& screen) {
    QPointer<Ttrndelete> deletion = OpenManualDeletion(screen);
    ASSERT_TRUE(deletion);
    QTest::qWait(300);  // laid out and drawn on the server
    QTreeWidget* rows = deletion->ListView(0);
    int columns = 40;  // 許可's design width
    for (int c = 0; c <= 7; ++c) columns += rows->columnWidth(c);
    ASSERT_LT(columns, rows->viewport()->width()) << "the window is not wider than its columns";
    EXPECT_EQ(rows->columnWidth(8), 40) << "the last column took the list's spare width";
    for (int c = 0; c <= 8; ++c) shown.push_back(rows->columnWidth(c));
    deletion->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.isNull(); }, 5000));
  });
  const tarn::IniFile stored(paths.IniFile());
  for (int c = 0; c < static_cast<int>(shown.size()); ++c)
    EXPECT_EQ(stored.ReadInteger("FORM_DEL", "COL_" + std::to_string(c), 0), shown[static_cast<size_t>(c)]) << "COL_" << c;
}

// The program in `at` started on the desktop as its entry starts it; `body` runs while it does.
void WithProgram(const TAppPaths& at, const std::function<void(TQtMainView&, Ttrnmain&)>& body) {
  ResetSettings();
  TQtMainView view;
  Ttrnmain form(at, &view);
  view.Attach(form);
  ASSERT_EQ(form.FormCreate(), 0);
  view.Start();
  body(view, form);
}

// Starts the program in `at` on the desktop as it stands (with `lateTrayHost`, the notification
// area, one without a strut, starts only once the program runs). Once the icon is docked, the bar
// covers no part of it and stands inside the work area, and a right-click on the icon opens the
// tray menu, not the bar's. `shot` names the screenshot.
void ExpectBarLeavesTheTrayIconFree(const TAppPaths& at, bool lateTrayHost, const std::string& shot) {
  WithProgram(at, [&](TQtMainView& view, Ttrnmain& form) {
    if (lateTrayHost) {
      ASSERT_TRUE(Desk().StartTrayHost(false));
    }
    auto* icon = view.findChild<QSystemTrayIcon*>();
    QWidget* bar = view.BarWindow();
    ASSERT_NE(icon, nullptr);
    // The program finds a tray that appeared within a few ticks and adds its icon again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return icon->isVisible() && icon->geometry().width() > 0 && icon->geometry().top() > 0; }, 15000))
        << "the icon was not docked";
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.BarVisible() && Desk().Viewable(*bar); }, 10000));
    // A tick or two for the bar to step aside.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->frameGeometry().intersects(icon->geometry()); }, 3000))
        << "the bar at " << bar->frameGeometry().x() << "," << bar->frameGeometry().y() << " lies over the icon at "
        << icon->geometry().x() << "," << icon->geometry().y();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(bar->frameGeometry()));
    QTest::qWait(500);  // moved and drawn on the server
    SaveScreen(shot);

    bool trayMenu = false, barMenu = false;
    TUserSteps steps;
    steps.Then("the program idle", [&] { return !form.Tray.Busy && !form.Schedule.MenuOpen; },
               [&] { TX11Desktop::Click(icon->geometry().center().x(), icon->geometry().center().y(), 3); })
        .Then("a menu on the right-click", [] { return QApplication::activePopupWidget() != nullptr; },
              [&] {
                trayMenu = ShownTrayMenu() && ShownTrayMenu()->findChild<QMenu*>(QStringLiteral("N19"));
                barMenu = view.NotificationBar()->PopupMenu2->isVisible();
                TX11Desktop::Key("Escape");
              })
        .Then("the menu closed", [] { return !QApplication::activePopupWidget(); }, [] {});
    EXPECT_TRUE(steps.Run(30000)) << "stuck at: " << steps.Stuck();
    EXPECT_TRUE(trayMenu) << "the tray menu did not open";
    EXPECT_FALSE(barMenu) << "the bar's menu opened";
    form.NotifyTrayIcon(TTrayIconMessage::Delete);
  });
}

// The work area once the notification area is gone, or up with or without its band.
bool WorkAreaEndsAt(int bottom) {
  return QTest::qWaitFor([&] { return QGuiApplication::primaryScreen()->availableGeometry().bottom() + 1 == bottom; },
                         10000);
}

constexpr char kBarInUse[] = "[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nCHK_NEW_4=1\r\n[POPUPX]\r\nCHK_03=1\r\n";

// A new installation with the bar in use, above all windows, on a notification area that reserves
// no screen space (its icon inside the work area, where the bar's corner is), on one that starts
// only after the program (the icon docks once the bar stands), and on one that reserves its band.
TEST_F(X11Desktop, BarAtItsDefaultPlaceLeavesTheTrayIconFree) {
  const struct {
    const char* what;
    bool strut, late;
  } cases[] = {{"no strut", false, false}, {"no strut, started late", false, true}, {"strut", true, false}};
  SetMailCheckForTests([](Ttrnmain&, int) { return 0; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.late ? Desk().StopTrayHost() : Desk().StartTrayHost(c.strut));
    ASSERT_TRUE(WorkAreaEndsAt(c.strut ? TX11Desktop::kHeight - TX11Desktop::kTrayHeight : TX11Desktop::kHeight));
    TempDir folder;
    TAppPaths at;
    at.SetProgramDir(folder.Path());
    tarn::test::WriteFile(at.IniFile(), kBarInUse);
    ExpectBarLeavesTheTrayIconFree(
        at, c.late, std::string("x11_bar_and_tray_icon_") + (c.strut ? "strut" : c.late ? "late" : "nostrut") + ".png");
  }
  SetMailCheckForTests(nullptr);
  EXPECT_TRUE(Desk().StartTrayHost(true));  // the desktop as the other tests know it
}

// A first run that ended before any notification area was up (the bar in its corner, no icon
// docked) stores no place for the bar: at the next start, with a notification area without a
// strut, the bar still steps off the icon.
TEST_F(X11Desktop, FirstRunEndedBeforeTheTrayIconLeavesTheIconFreeAtTheNextStart) {
  SetMailCheckForTests([](Ttrnmain&, int) { return 0; });
  ASSERT_TRUE(Desk().StopTrayHost());
  ASSERT_TRUE(WorkAreaEndsAt(TX11Desktop::kHeight));
  TempDir folder;
  TAppPaths at;
  at.SetProgramDir(folder.Path());
  tarn::test::WriteFile(at.IniFile(), kBarInUse);
  WithProgram(at, [](TQtMainView& view, Ttrnmain& form) {
    QWidget* bar = view.BarWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.BarVisible() && Desk().Viewable(*bar); }, 10000));
    // Ended as the program ends on a close request (the setup's), through its message loop.
    QTimer::singleShot(0, &view, [&form] { form.RequestEnd(); });
    QApplication::exec();
    form.FormDestroy();
  });
  tarn::IniFile ini = SettingsIni(at);
  EXPECT_FALSE(ini.ValueExists("POPUP", "POS_X"));
  EXPECT_FALSE(ini.ValueExists("POPUP", "POS_Y"));

  ASSERT_TRUE(Desk().StartTrayHost(false));
  ASSERT_TRUE(WorkAreaEndsAt(TX11Desktop::kHeight));
  ExpectBarLeavesTheTrayIconFree(at, false, "x11_bar_after_a_first_run_without_tray.png");
  SetMailCheckForTests(nullptr);
  EXPECT_TRUE(Desk().StartTrayHost(true));  // the desktop as the other tests know it
}

}  // namespace

// ---- The bar's pickers ----

namespace {

// The bar menu's font and colour pickers open centred on the desktop wherever the bar stands, also
// at its default place in the screen's corner, where a picker centred on the bar would stand in
// the corner too.
TEST_F(X11Desktop, BarPickersOpenCentredOnTheDesktop) {
  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);
  form.ReadBarSettings();
  Settings().Mail.CHK_NEW[4] = 1;
  view.ShowBar(true);
  QWidget* bar = view.BarWindow();
  // Placed once the window manager has it: what it maps, it places itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Desk().Viewable(*bar); }, 10000));
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    QPoint barAt;
    const char* item;
    const char* title;
  } cases[] = {
      {{0, 0}, "MenuItem2", "通知バーのフォント"},
      {{0, 0}, "MenuItem3", "通知バーの背景色"},
      {{1400, 900}, "MenuItem2", "通知バーのフォント"},
      {{1400, 900}, "MenuItem3", "通知バーの背景色"},
  };
  for (const auto& c : cases) {
    view.MoveBar(c.barAt.x(), c.barAt.y());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Desk().Viewable(*bar) && bar->frameGeometry().topLeft() == c.barAt; }, 10000))
        << c.item;
    QAction* item = nullptr;
    for (QAction* a : view.NotificationBar()->PopupMenu2->actions())
      if (a->objectName() == QLatin1String(c.item)) item = a;
    ASSERT_NE(item, nullptr) << c.item;
    QString title;
    QRect seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* picker = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!picker || !Desk().Viewable(*picker)) return;
      poll.stop();
      title = picker->windowTitle();
      seen = picker->frameGeometry();
      if (c.barAt.isNull()) {
        QTest::qWait(300);  // drawn
        SaveScreen(std::string("x11_bar_picker_") + c.item + ".png");
      }
      picker->reject();
    });
    poll.start(20);
    item->trigger();
    poll.stop();
    EXPECT_EQ(title, FromCp932(c.title)) << c.item;
    const QPoint offset = seen.center() - work.center();
    EXPECT_LE(std::abs(offset.x()), 40) << c.item << " with the bar at " << c.barAt.x() << "," << c.barAt.y();
    EXPECT_LE(std::abs(offset.y()), 40) << c.item << " with the bar at " << c.barAt.x() << "," << c.barAt.y();
    EXPECT_TRUE(work.contains(seen)) << c.item;
  }
}

}  // namespace
