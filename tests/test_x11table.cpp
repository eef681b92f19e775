// Every window and every page or state of it that the program opens, on a real X11 desktop
// (Xvfb, openbox, trayer) at the desktop's scales with their screen fonts (96/12, 128/16, 176/22,
// and the other fonts a user can pick) on a large screen (1600x1000) and a laptop's (1366x768):
// each is whole (tests/x11whole.h: its frame inside the work area, every button whole on the
// screen, no caption cut), and so is every menu it opens (its menu bar's, its tool buttons', the
// right-click menus of its lists and fields, each submenu; the tray's and the bar's): inside the
// screen, one column of items each drawn whole (scrolling where the menu is higher than the
// screen), in the window's font.
//
// One desktop per process: Qt reads the desktop's scale once and the X server has one screen
// size, so each desktop of the table is a test of its own (ctest runs each in its own process).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QWheelEvent>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "app/barplace.h"
#include "app/checkstate.h"
#include "check/checkrun.h"
#include "check/generallog.h"
#include "dialogs/core/quicksetup.h"
#include "dialogs/formcf6.h"
#include "dialogs/formcf8.h"
#include "dialogs/launchers.h"
#include "dialogs/listassistants.h"
#include "dialogs/pickers.h"
#include "manager/core/viewerstate.h"
#include "manager/formv8.h"
#include "manager/trndelete.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "pop3/pop3lib.h"
#include "settings/fontfile.h"
#include "settings/password.h"
#include "setup/core/setupflow.h"
#include "setup/setupwindows.h"
#include "tests/x11desktop_fixture.h"
#include "tests/x11screen_fixture.h"
#include "tests/x11whole.h"
#include "tests/x11wizard_testkit.h"
#include "tray/aboutbox.h"
#include "tray/checkrunview.h"
#include "tray/core/notify_testkit.h"
#include "tray/mainview.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/popup.h"
#include "tray/qtext.h"
#include "tray/trnpass.h"

using desktoptest::CutCaptions;
using desktoptest::HiddenControls;
using desktoptest::Joined;
using desktoptest::MenuNotWhole;
using desktoptest::NotWhole;
using desktoptest::SaveScreen;
using desktoptest::ShownWindow;
using desktoptest::TContents;
using desktoptest::Text;
using desktoptest::TX11Desktop;

namespace {

TX11Desktop& Desk() { return TX11Desktop::Get(); }


// A record of the new-mail or the deletion log, from a sender of its own.
std::string GeneralLogRecord(int n) {
  TGeneralLogRecord r;
  r.ReturnPath = "<bounce@example.jp>";
  r.Date = "2024/05/06 09:02:00";
  r.From = "差出人 " + std::to_string(n) + " <sender" + std::to_string(n) + "@example.jp>";
  r.To = "me@example.jp";
  r.Subject = "お知らせ";
  r.HostName = "仕事 <pop.example.jp>";
  r.KeyLine = MakeGeneralLogKeyLine(false, "12KB", n % 2 ? TMailMark::New : TMailMark::NewKept, true, "UIDL" + std::to_string(n));
  return tarn::JoinLines(r.Lines());
}

// A desktop of the table: its scale (Xft.dpi and the screen font's pixels) and its screen.
using TTableDesktop = desktoptest::TScaledDesktop;
using desktoptest::DesktopName;

class EveryWindowAtScale : public desktoptest::TScaledDesktopTest {
 protected:
  void SetUp() override {
    desktoptest::TScaledDesktopTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // At 96 dpi and the design's 12 pixels every window fits: none of them may scroll.
    contents = GetParam().dpi == 96 && GetParam().pixels == 12 ? TContents::AllShown : TContents::MayScroll;
    tag = DesktopName(GetParam());
  }
  void TearDown() override {
    std::string rows;
    for (const std::string& r : checked) rows += "\n  " + r;
    std::cout << checked.size() << " rows checked on " << tag << ":" << rows << std::endl;
    if (!failed.empty()) {
      std::string rows;
      for (const std::string& r : failed) rows += "\n  " + r;
      ADD_FAILURE() << "rows not whole on " << tag << ":" << rows;
    }
    desktoptest::TDesktopTest::TearDown();
  }

  // A checked row and what keeps it from being whole (a picture of the screen where anything does).
  void Record(const std::string& row, const std::vector<std::string>& faults) {
    checked.push_back(row);
    EXPECT_TRUE(faults.empty()) << row << Joined(faults);
    if (faults.empty()) return;
    failed.push_back(row);
    std::string file = "x11_table_" + tag + "_" + row + ".png";
    for (char& c : file)
      if (c == ' ' || c == '/' || c == ':' || c == '>') c = '_';
    SaveScreen(file);
  }

  // Checks the shown window as a row of the table (its state named after its window).
  void Check(const std::string& row, const QWidget& window) {
    std::vector<std::string> faults;
    if (!QTest::qWaitFor([&] { return NotWhole(window, contents).empty(); }, 3000)) faults = NotWhole(window, contents);
    Record(row, faults);
  }

  // Checks a shown menu as a row (in `font`, its window's), then each submenu it opens, one by one.
  void CheckMenu(const std::string& row, QMenu& menu, const QFont& font) {
    std::vector<std::string> faults;
    if (!QTest::qWaitFor([&] { return MenuNotWhole(menu, font).empty(); }, 1000)) faults = MenuNotWhole(menu, font);
    Record(row, faults);
    for (QAction* a : menu.actions()) {
      QPointer<QMenu> sub = a->menu();
      if (!sub || !a->isVisible() || !a->isEnabled()) continue;
      const QList<QAction*> items = sub->actions();
      if (std::none_of(items.begin(), items.end(), [](const QAction* i) { return i->isVisible() && !i->isSeparator(); }))
        continue;  // nothing to show: it does not open
      const std::string subRow = row + " > " + desktoptest::ShownCaption(a->text()).toStdString();
      menu.setActiveAction(a);
      if (!QTest::qWaitFor([&] { return sub && sub->isVisible() && Desk().Viewable(*sub); }, 5000)) {
        Record(subRow, {"the submenu did not open"});
        continue;
      }
      CheckMenu(subRow, *sub, font);
      sub->hide();
      (void)QTest::qWaitFor([&] { return !sub || !sub->isVisible(); }, 2000);
    }
  }

  // Opens a menu by `open` (which may run it in a loop of its own), runs `steps` on it once it is
  // shown and closes it. False when it did not open. A menu opened while the window manager is
  // still busy with a window just shown may close at once (seen once in some thousand, on a loaded
  // machine): it is opened again, as a user clicks again.
  static bool WithShownMenu(const std::function<void()>& open, const std::function<void(QMenu&)>& steps) {
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || !Desk().Viewable(*menu)) return;
      poll.stop();
      steps(*menu);
      seen = true;
      for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i) QApplication::activePopupWidget()->close();
    });
    for (int attempt = 0; attempt < 3 && !seen; ++attempt) {
      poll.start(20);
      open();
      (void)QTest::qWaitFor([&] { return seen; }, 5000);
      poll.stop();
      (void)QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 2000);
    }
    return seen;
  }

  // Opens a menu by `open`, checks it and its submenus as rows once it is shown, and closes it.
  void MenuRow(const std::string& row, const std::function<void()>& open, const QFont& font) {
    EXPECT_TRUE(WithShownMenu(open, [&](QMenu& menu) { CheckMenu(row, menu, font); })) << row << " did not open";
  }

  // A right-click at the middle of `w` (of its viewport, for a list or a text pane), as the mouse
  // gives it.
  static void RightClick(QWidget& w) {
    auto* area = qobject_cast<QAbstractScrollArea*>(&w);
    QWidget* target = area ? area->viewport() : &w;
    const QPoint at = target->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &click);
  }

  // Every menu of the shown `window` as rows, each in the window's font: its menu bar's menus, its
  // tool buttons' menus, the right-click menus of its controls (their own, and a field's standard
  // one: the first field of each kind), each with its submenus.
  void MenuRows(const std::string& row, QWidget& window) {
    const QFont font = window.font();
    auto mine = [&](const QWidget* w) { return w->isVisible() && w->window() == &window; };
    for (QMenuBar* bar : window.findChildren<QMenuBar*>()) {
      if (!mine(bar)) continue;
      for (QAction* a : bar->actions()) {
        if (!a->menu() || !a->isVisible() || !a->isEnabled()) continue;
        MenuRow(row + ": menu " + desktoptest::ShownCaption(a->text()).toStdString(), [&] { bar->setActiveAction(a); }, font);
        bar->setActiveAction(nullptr);
      }
    }
    // A tool bar's button that its narrowed bar hides behind its extension button opens the same menu.
    for (QToolButton* b : window.findChildren<QToolButton*>())
      if ((mine(b) || (qobject_cast<QToolBar*>(b->parentWidget()) && mine(b->parentWidget()))) && b->menu() && b->isEnabled())
        MenuRow(row + ": " + desktoptest::Name(*b, b->text()) + "'s menu", [&] { b->showMenu(); }, font);
    std::set<std::string> fields;
    for (QWidget* w : window.findChildren<QWidget*>()) {
      if (!mine(w)) continue;
      const char* field = qobject_cast<QLineEdit*>(w)         ? "QLineEdit"
                          : qobject_cast<QPlainTextEdit*>(w) ? "QPlainTextEdit"
                          : qobject_cast<QTextEdit*>(w)      ? "QTextEdit"
                                                             : nullptr;
      const bool own = w->contextMenuPolicy() == Qt::CustomContextMenu || w->contextMenuPolicy() == Qt::ActionsContextMenu;
      if (!own && (!field || w->contextMenuPolicy() != Qt::DefaultContextMenu || !fields.insert(field).second)) continue;
      MenuRow(row + ": " + desktoptest::Name(*w, {}) + "'s right-click menu", [&] { RightClick(*w); }, font);
    }
  }

  // Opens a window by `open` (which may run it modally), checks each of its states once it is
  // shown (`states` brings it into each and calls the check with the state's name; none: the
  // window as it opens) and closes it.
  using TStates = std::function<void(QWidget&, const std::function<void(const std::string&)>&)>;
  // Then every menu of the window as it stands (MenuRows).
  void Row(const std::string& row, const char* window, const std::function<void()>& open, const TStates& states = {}) {
    EXPECT_TRUE(desktoptest::WhenShown(window, open, [&](QWidget& shown) {
      if (!states) Check(row, shown);
      else states(shown, [&](const std::string& state) { Check(row + " " + state, shown); });
      MenuRows(row, shown);
    }, 15000)) << row << " did not open";
  }

  // Opens a modal window by `open`, checks it and its menus as rows once it is shown and active over
  // what was modal before, and closes it.
  void ModalRow(const std::string& row, const std::function<void()>& open) {
    QWidget* before = QApplication::activeModalWidget();
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == before || !Desk().Viewable(*modal)) return;
      poll.stop();
      Check(row, *modal);
      MenuRows(row, *modal);
      seen = true;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      else modal->close();
    });
    poll.start(20);
    open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen; }, 15000)) << row << " did not open";
    poll.stop();
  }

  std::string tag;
  TContents contents = TContents::MayScroll;
  std::vector<std::string> checked, failed;
};

// The sizes stored for the windows that keep theirs: the management screen's as a user of a large
// screen leaves it, the others larger than this screen.
constexpr int kScreenWidth = 1584, kScreenHeight = 540;

// Every window and every page or state of it that the program opens, on the desktop of the
// parameter: its frame inside the work area, every button whole on the screen, no caption cut.
// The management screen and every window it opens (the settings dialogs, the rule-file manager with
// the element dialog to add and to edit, the list assistants page by page, the tester, the
// pickers, the editors, the manual deletion window), the tray's windows (the settings dialogs
// over the hidden screen, the bar, the pop-up, the about box, the password prompt, the hint
// window), message boxes and prompts, and the setup's boxes and folder choice; the log editor in
// each of its views (a list in the editor, the new-mail and the deletion log, the individual logs,
// a month's folder); every menu of each of them, and the tray's and the bar's. A stored size cut
// to the screen is not written back over the user's own.
TEST_P(EveryWindowAtScale, EveryWindowOpensInsideTheWorkAreaWithItsButtonsOnIt) {
  const bool pictures = GetParam().pixels == 22;
  std::string ini = "[FORM]\r\nPOS_X=8\r\nPOS_Y=8\r\nWIN_W=" + std::to_string(kScreenWidth) + "\r\nWIN_H=" + std::to_string(kScreenHeight) +
                    "\r\n[FORM_DEL]\r\nPOS_X=20\r\nPOS_Y=20\r\nWIN_W=1500\r\nWIN_H=960\r\n[FORM_FGL]\r\nPOS_X=10\r\nPOS_Y=10\r\nWIN_W=1500\r\n"
                    "WIN_H=960\r\n[HOST_1]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=taro\r\nPOP3Password=" +
                    EncodeStoredPassword("secret") + "\r\n";
  tarn::test::WriteFile(paths.IniFile(), ini);
  tarn::test::WriteFile(paths.HostLog(0), "       2048 2024/05/06 09:02:00,\tb@example.jp,\treport\r\nuidl-2\r\n");
  tarn::test::WriteFile(paths.At("LIST\\FGL000.TXT"), "2.31\r\nan offer\r\n0\r\n0\r\nH\r\n00000000 Subject: offer\r\n00000000 From: shop@example.jp\r\n");
  // What the log editor's views show: a list in the editor, the new-mail and the deletion log, and a
  // month's individual log.
  tarn::test::WriteFile(paths.ListFile(0), "From: friend@example.jp\r\nFrom: shop@example.jp\r\n");
  tarn::test::WriteFile(paths.Log02(), GeneralLogRecord(1) + GeneralLogRecord(2));
  tarn::test::WriteFile(paths.Log01(), GeneralLogRecord(3));
  tarn::test::WriteFile(paths.At("LOG\\202405\\20240506090200.TXT"),
                        "削除理由 ： 禁止リスト@差出人 （spam@example.com）\r\nアカウント ： 仕事 <pop.example.jp>\r\nサイズ ： 3KB\r\n"
                        "識別情報 ： UIDL9\r\n\r\nFrom: 迷惑 <spam@example.com>\r\nSubject: 激安セール\r\n\r\n本日限り\r\n");
  // Logs of three accounts named alike but for their ends.
  const char* const ends[] = {"営業部", "総務部", "経理部"};
  for (int n = 0; n < 3; ++n)
    tarn::test::WriteFile(paths.At("LOG\\202401\\1510300" + std::to_string(n) + ".TXT"),
                          std::string("削除理由 ： 禁止リスト@差出人\r\nアカウント ： 株式会社サンプル商事 東日本営業本部 ") + ends[n] +
                              " (pop.example.jp)\r\nサイズ ： 3KB\r\n\r\nFrom: 迷惑 <spam@example.com>\r\nSubject: 激安セールのお知らせ\r\n"
                              "\r\n本日限りの特別価格です。\r\n");
  // The setup's pages as a new installation shows them, at the application's font as the setup has
  // it: the read-me warning, the explanation, the folder choice, the two shortcut questions
  // (answered No) and the closing box, from a package whose archive a stand-in for 7zr unpacks.
  {
    const QFont design = QApplication::font();
    QFont font = design;
    font.setPixelSize(GetParam().pixels);
    QApplication::setFont(font);
    ASSERT_TRUE(tarn::CreateDir(dir.File("pkg")) && tarn::CreateDir(dir.File("bin")) && tarn::CreateDir(dir.File("target")));
    for (const char* file : {"pkg/tarnsetup", "pkg/tarnsetup.7z", "pkg/tarnsetup.txt"}) tarn::test::WriteFile(dir.File(file), "x");
    tarn::test::WriteFile(dir.File("bin/7zr"), "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in -o*) out=\"${a#-o}\";; esac; done\n"
                                               "mkdir -p \"$out/trntemp/PLUS\" && echo x > \"$out/trntemp/tarnwk\"\n");
    ::chmod(dir.File("bin/7zr").c_str(), 0755);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (dir.File("bin") + ":" + path).c_str(), 1);
    using TTable = std::remove_pointer_t<decltype(this)>;
    struct TTableSetupUi : TSetupUi {
      TTable* table;
      std::string target;
      int ShowBox(const TMessageBoxRequest& box) override {
        const std::string first = box.Text.substr(0, box.Text.find('\n'));
        table->ModalRow("setup box " + FromCp932(first).toStdString(), [&] { TQtSetupUi().ShowBox(box); });
        if (box.Buttons == TMessageButtons::OkCancel) return kMrOk;
        if (box.Buttons == TMessageButtons::YesNo) return box.Text.find("継続しても") != std::string::npos ? kMrYes : kMrNo;
        return kMrOk;
      }
      std::optional<std::string> ChooseFolder(const std::string& caption, const std::string& prompt, const std::string& initial) override {
        table->Row(shownAt.empty() ? "setup's folder choice" : "setup's folder choice where a file has the installed folder's name",
                   "TBrowseFolderDialog", [&] { TBrowseFolderDialog(caption, prompt, shownAt.empty() ? initial : shownAt).exec(); });
        return target;
      }
      std::string shownAt;  // the installed folder's name, where a file stands
    } setup;
    setup.table = this;
    setup.target = dir.File("target");
    EXPECT_EQ(RunSetup(setup, dir.File("pkg")), 0);
    // A file where the installed folder stood, chosen: the box that says why the installation stops.
    tarn::test::WriteFile(dir.File("oldhome"), "a file");
    setup.target = setup.shownAt = dir.File("oldhome");
    EXPECT_EQ(RunSetup(setup, dir.File("pkg")), -1);
    ::setenv("PATH", path.c_str(), 1);
    QApplication::setFont(design);
  }

  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);
  form.Tray.EngineStopped = false;

  // The management screen and the windows it opens.
  const bool up = desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
    Check("management screen", screen);
    if (pictures) SaveScreen("x11_screens_" + tag + "_management_screen.png");
    // The log editor in each of its views (a row selected where it lists rows), with every menu of
    // the screen in each: the menu bar's, the tool buttons', the editor's and the log list's.
    const int firstView = screen.ListBox1->currentRow();
    const struct {
      const char* name;
      const char* entry;  // the view list's entry, or the view's number
      int view;
    } views[] = {{"a list in the editor", nullptr, 0},
                 {"new-mail log", nullptr, kViewNewMailLog},
                 {"deletion log", nullptr, kViewDeleteLog},
                 {"individual logs", nullptr, kViewAllLogs},
                 {"a month's individual logs", "@202405", -1}};
    for (const auto& v : views) {
      const std::string row = std::string("management screen, ") + v.name;
      int view = v.view;
      if (v.entry) {
        const QList<QListWidgetItem*> found = screen.ListBox1->findItems(QString::fromLatin1(v.entry), Qt::MatchExactly);
        EXPECT_EQ(found.size(), 1) << row;
        if (found.size() != 1) continue;
        view = screen.ListBox1->row(found.front());
      }
      screen.ListBox1->setCurrentRow(view);
      QTest::qWait(50);
      if (screen.ListView1->isVisible() && screen.ListView1->topLevelItemCount() > 0) {
        screen.ListView1->setCurrentItem(screen.ListView1->topLevelItem(0));
        screen.ListView1->topLevelItem(0)->setSelected(true);
      }
      Check(row, screen);
      MenuRows(row, screen);
      if (v.entry) {
        // リストに編集登録 on a line of the shown log: the menus of its field (the dialog's own row is
        // the window's).
        QTextCursor line = screen.RichEdit1->textCursor();
        line.movePosition(QTextCursor::Start);
        line.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
        screen.RichEdit1->setTextCursor(line);
        screen.PopupMenu1Popup();  // the editor's menu enables its items as it opens
        EXPECT_TRUE(desktoptest::WhenShown("TFormV2", [&] { screen.Item("MenuItem11")->trigger(); },
                                           [&](QWidget& w) { MenuRows("list registration by editing", w); }, 15000))
            << "list registration by editing did not open";
      }
    }
    screen.ListBox1->setCurrentRow(firstView);
    const struct {
      const char* row;
      const char* item;
      const char* window;
    } items[] = {{"basic settings", "MenuItem300", "TFormCF1"},       {"deletion settings", "MenuItem301", "TFormCF2"},
                 {"notification settings", "MenuItem302", "TFormCF3"}, {"account settings", "MenuItem303", "TFormCF4"},
                 {"tool settings", "MenuItem304", "TFormCF5"},         {"auxiliary settings", "MenuItem307", "TFormCF9"},
                 {"regular-expression tester", "PerlCheck1", "TFormV7"}, {"menu tools", "MenuItem201", "TFormV6"},
                 {"replacement file tarnwk.nul", "MenuItem73", "TFormV3"}, {"replacement file tarnwk.msk", "MenuItem64", "TFormV3"},
                 {"report composer", "NewRep6", "TFormV4"},            {"bulletin-board list assistant", "MBSP", "TMBSPForm"},
                 {"font dialog", "MenuItem61", "QFontDialog"}};
    for (const auto& c : items) Row(c.row, c.window, [&] { screen.Item(c.item)->trigger(); });

    // The anti-virus list assistant, page by page.
    Row("anti-virus list assistant", "TVCSPForm", [&] { screen.Item("VCSP")->trigger(); }, [&](QWidget& w, const auto& check) {
      auto& assistant = static_cast<TVCSPForm&>(w);
      for (int page = 1; page <= 3; ++page) {
        assistant.ShowPage(page);
        QTest::qWait(50);
        check("page " + std::to_string(page) + "/3");
      }
    });

    // The rule-file manager, and its element dialog to add and to edit an element.
    Row("rule-file manager", "TFormCF6", [&] { screen.Item("MenuItem215")->trigger(); }, [&](QWidget& w, const auto& check) {
      check("");
      auto& manager = static_cast<TFormCF6&>(w);
      auto* files = manager.findChild<QTreeWidget*>(QStringLiteral("ListView1"));
      const QList<QTreeWidgetItem*> rows = files->findItems(QStringLiteral("FGL000.TXT"), Qt::MatchExactly);
      ASSERT_EQ(rows.size(), 1);
      files->setCurrentItem(rows.front());
      auto* elements = manager.findChild<QListWidget*>(QStringLiteral("ListBoxF2"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return elements->count() == 2; }, 5000));
      for (const bool add : {true, false}) {
        const std::string row = add ? "element dialog to add" : "element dialog to edit";
        if (!add) elements->setCurrentRow(0);
        manager.Yoso1Click(add);
        QWidget* dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (dialog = ShownWindow("TFormCF7")) != nullptr; }, 10000)) << row << " did not open";
        if (dialog) Check(row, *dialog);
      }
      if (QWidget* dialog = ShownWindow("TFormCF7")) dialog->close();
    });

    Row("display period", "TFormV5", [&] { screen.EditDisplayPeriod(0); });
    Row("self-closing message", "Ttrnautomes", [&] { screen.ShowAutoMessage("自動で閉じるメッセージ", "Tarnwick", 60000, -1); });
    Row("about box over the screen", "TAboutBoxTrn", [&] { TAboutBoxTrn::ShowModalAt("Tarnwick", -999999, -999999, paths, &screen, 1); });
    Row("comment editor", "TFormV8", [&] {
      TFormV8 dialog(&screen);
      dialog.setFont(QtFontOf(screen.FontDialog1));
      dialog.LayoutForFont();
      dialog.Edit1->setText(FromCp932("大事な取引先からのメール"));
      dialog.ShowModal();
    });

    // The pickers of the settings dialogs and the template list.
    Row("charset picker", "TFormC2", [&] { TFormC2(&screen).Run(); });
    Row("picker TFormC3", "TFormC3", [&] { TFormC3(&screen).Run(); });
    Row("picker TFormC4", "TFormC4", [&] { TFormC4(&screen).Run(); });
    Row("template list", "TFormCF8", [&] {
      TFormCF8 list(paths, nullptr, &screen);
      list.setFont(screen.font());
      list.SetRowHeight(QFontMetrics(screen.font()).height() + 4);
      list.exec();
    });

    // Message boxes and prompts over the screen.
    ModalRow("message box", [&] {
      TMessageService::ShowTarnwick(&screen, "選択したメールをサーバーから削除しますか？", TMessageIcon::Question, TMessageButtons::YesNoCancel);
    });
    ModalRow("message box of many lines", [&] {
      std::string text;
      for (int i = 1; i <= 12; ++i) text += "登録済みのリストファイル FGL00" + std::to_string(i) + ".TXT を確認してください。\n";
      TMessageService::ShowTarnwick(&screen, text, TMessageIcon::Warning);
    });
    ModalRow("message box too long for a box", [&] {
      std::string text;
      for (int i = 0; i < 80; ++i) text += "削除するメールの一覧の行です。" + std::to_string(i) + "\n";
      TMessageService::ShowTarnwick(&screen, text, TMessageIcon::Information, TMessageButtons::YesNo);
    });
    ModalRow("prompt", [&] { TMessageService::Prompt({kWizardCaption, "POP3サーバー名を入力してください。", "pop.example.jp", false}, &screen); });
    ModalRow("password prompt", [&] { TMessageService::Prompt({kWizardCaption, "パスワードを入力してください。", "******", true}, &screen); });

    // The manual deletion window (its first opening asks a question) and its properties.
    const QPointer<Ttrndelete> deletion = desktoptest::OpenManualDeletion(screen, [](QMessageBox&) {}, nullptr, [&](QDialog& box) { Check("manual deletion's question", box); });
    ASSERT_TRUE(deletion);
    Check("manual deletion window", *deletion);
    if (pictures) SaveScreen("x11_screens_" + tag + "_manual_deletion.png");
    QTreeWidget* list = deletion->ListView(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() > 0; }, 5000));
    list->setCurrentItem(list->topLevelItem(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deletion->Timer1->isActive(); }, 5000));
    MenuRows("manual deletion window", *deletion);
    Row("properties", "TFormV2", [&] { deletion->N3Click(); });
    deletion->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.isNull(); }, 5000));

    // The log folder of the look-alike accounts, a log selected: its properties and, a line of the
    // log selected, リストに編集登録.
    for (int row = 0; row < screen.ListBox1->count(); ++row)
      if (screen.ListBox1->item(row)->text().contains(QStringLiteral("202401"))) screen.ListBox1->setCurrentRow(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.ListView1->topLevelItemCount() == 3; }, 5000));
    screen.ListView1->setCurrentItem(screen.ListView1->topLevelItem(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.RichEdit1->toPlainText().isEmpty(); }, 5000));
    Check("management screen on a log of look-alike accounts", screen);
    if (pictures) SaveScreen("x11_screens_" + tag + "_management_screen_log.png");
    Row("properties of a log", "TFormV2", [&] { screen.ToolButton4->click(); });
    QTextCursor line(screen.RichEdit1->document());
    line.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    screen.RichEdit1->setTextCursor(line);
    screen.PopupMenu1Popup();
    Row("edit-then-register", "TFormV2", [&] { screen.Item("MenuItem11")->trigger(); });

    // The quick-setup wizard, box by box and prompt by prompt.
    desktoptest::TShownWizard wizard(screen, [&](const std::string& step, const std::function<void()>& open) { ModalRow(step, open); });
    RunQuickSetupWizard(wizard, paths, false);
  });
  EXPECT_TRUE(up) << "the management screen did not come up";
  // The screen was cut to the screen and not resized: the user's own size stays stored.
  {
    const tarn::IniFile stored(paths.IniFile());
    EXPECT_EQ(stored.ReadInteger("FORM", "WIN_W", 0), kScreenWidth);
    EXPECT_EQ(stored.ReadInteger("FORM", "WIN_H", 0), kScreenHeight);
    EXPECT_EQ(stored.ReadInteger("FORM_DEL", "WIN_W", 0), 1500);
    EXPECT_EQ(stored.ReadInteger("FORM_DEL", "WIN_H", 0), 960);
    EXPECT_EQ(stored.ReadInteger("FORM_FGL", "WIN_W", 0), 1500);
    EXPECT_EQ(stored.ReadInteger("FORM_FGL", "WIN_H", 0), 960);
  }

  // The tray's settings dialogs, opened over the hidden screen.
  const char* pages[] = {"TFormCF1", "TFormCF2", "TFormCF3", "TFormCF4", "TFormCF5", "TFormCF9"};
  for (int page = 1; page <= 6; ++page)
    Row(std::string("from the tray: ") + pages[page - 1], pages[page - 1], [&] { OpenManagementScreenPage(form, page); });
  // The tray's own windows: the about box, the password prompt, the hint window, the time
  // correction's box, the bar and the pop-up.
  Row("about box", "TAboutBoxTrn", [&] { TAboutBoxTrn::ShowModalAt("Tarnwick", -999999, -999999, paths); });
  std::string password;
  Row("password prompt of the tray", "Ttrnpass", [&] { Ttrnpass::Ask(-999999, -999999, password); });
  Row("hint window", "TFormKaisetu", [&] { view.ShowHintWindow(); });
  ModalRow("time correction", [&] { form.N26Click(); });
  // The tray's menu, in the program's screen font.
  MenuRow("tray menu", [&] { view.PopupTrayMenu(); }, ScreenFontOf(paths));
  {
    // The bar as the program starts it: in the bottom right corner of the work area, kept off the
    // tray icon.
    EXPECT_TRUE(form.AddTrayIcon()) << "no notification area";
    Settings().Mail.CHK_NEW[4] = 1;
    form.ReadBarSettings();
    form.UpdateBarText(0);
    view.ShowBar(true);
    QWidget* bar = view.BarWindow();
    const TRect area = view.DesktopWorkArea(), at = view.BarRect();
    view.MoveBar(area.Right - (at.Right - at.Left), area.Bottom - (at.Bottom - at.Top));
    KeepBarOffTrayIcon(form);
    // Frameless, it has no frame of the window manager's: its own place inside the work area.
    const bool shown = QTest::qWaitFor([&] { return bar->windowHandle() && bar->windowHandle()->isExposed(); }, 10000);
    EXPECT_TRUE(shown) << "the bar did not come up: " << Text(bar->geometry());
    std::vector<std::string> faults = CutCaptions(*bar);
    for (const std::string& h : HiddenControls(*bar, contents)) faults.push_back(h);
    if (const QRect work = QGuiApplication::primaryScreen()->availableGeometry(); !work.contains(bar->frameGeometry()))
      faults.push_back("the bar " + Text(bar->frameGeometry()) + " beyond the work area " + Text(work));
    checked.push_back("notification bar");
    EXPECT_TRUE(faults.empty()) << "notification bar" << Joined(faults);
    if (!faults.empty()) failed.push_back("notification bar");
    // Its menu, in the program's screen font as the tray's.
    MenuRow("notification bar's menu", [&] {
      RightClick(*bar);
    }, ScreenFontOf(paths));
    view.HideBar();
  }
  {
    Settings().Mail.CHK_NEW[7] = 1;  // the pop-up
    TPOP3LIB pop3lib(paths);
    form.POP3LIB = &pop3lib;
    TFormPopUp popUp(form);
    SetPopUpWindow(&popUp);
    TQtCheckRunView checkRunView(form, *view.NotificationBar(), popUp);
    SetCheckRunView(&checkRunView);
    TCheckRoutines routines = tarn::test::AnnouncingRoutines(paths, 8, "会議のお知らせ ");
    SetCheckRoutines(routines);
    EXPECT_EQ(form.RunMailCheck(10), 1);
    const bool shown = QTest::qWaitFor([&] { return popUp.Shown() && Desk().Viewable(popUp); }, 10000);
    EXPECT_TRUE(shown) << "the pop-up did not come up";
    if (shown) Check("pop-up", popUp);
    popUp.Hide();
    SetCheckRoutines({});
    SetCheckRunView(nullptr);
    SetPopUpWindow(nullptr);
    form.POP3LIB = nullptr;
  }

}

// The menus that at 176 dpi with the 22-pixel font on a laptop's screen (1366x768) are higher than
// the screen: the log list's right-click menu (with a sender's registration items) and the 編集
// menu beside a shown log. Each opens in one column inside the screen, in the screen's font, and
// scrolls to its last item (they opened in two columns, the second running past the screen's right
// edge, "クリップボードへ置…", "sender?@exampl…").
class LongMenus : public EveryWindowAtScale {};

TEST_P(LongMenus, MenusHigherThanTheScreenOpenInOneColumnThatScrolls) {
  tarn::test::WriteFile(paths.Log02(), GeneralLogRecord(1));
  tarn::test::WriteFile(paths.At("LOG\\888888\\20240506090200.TXT"),
                        "アカウント ： 仕事 <pop.example.jp>\r\nサイズ ： 3KB\r\n識別情報 ： UIDL9\r\n\r\n"
                        "From: 差出人 <sender@example.jp>\r\nSubject: お知らせ\r\n\r\n本文\r\n");
  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);
  form.Tray.EngineStopped = false;
  const bool up = desktoptest::WithManagementScreen(form, [&](Ttrnviewer& screen) {
    const QRect shown = QGuiApplication::primaryScreen()->geometry();
    int pictures = 0;
    auto scrollsToItsEnd = [&](const std::string& row, QMenu& menu) {
      QTest::qWait(200);  // drawn on the server
      SaveScreen("x11_long_menu_" + tag + "_" + std::to_string(++pictures) + ".png");
      const std::vector<std::string> faults = MenuNotWhole(menu, screen.font());
      EXPECT_TRUE(faults.empty()) << row << Joined(faults);
      QList<QAction*> items;
      for (QAction* a : menu.actions())
        if (a->isVisible() && !a->isSeparator()) items << a;
      ASSERT_FALSE(items.isEmpty());
      EXPECT_GT(menu.actionGeometry(items.back()).bottom(), menu.rect().bottom())
          << row << ": its last item shows at once in " << Text(menu.geometry()) << " (the menu is no longer higher than the screen "
          << Text(shown) << ")";
      // The mouse's wheel scrolls it to its last item.
      for (int turn = 0; turn < 40 && !menu.rect().contains(menu.actionGeometry(items.back())); ++turn) {
        const QPointF at = menu.rect().center();
        QWheelEvent wheel(at, menu.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&menu, &wheel);
        QTest::qWait(10);
      }
      EXPECT_TRUE(menu.rect().contains(menu.actionGeometry(items.back())))
          << row << ": its last item " << Text(menu.actionGeometry(items.back())) << " did not scroll into " << Text(menu.rect());
      // Up from the first enabled item goes round to the last enabled one, which the menu scrolls into view.
      QList<QAction*> enabled;
      for (QAction* a : items)
        if (a->isEnabled()) enabled << a;
      if (enabled.size() > 1) {
        menu.setActiveAction(enabled.front());
        QTest::qWait(50);
        QTest::keyClick(&menu, Qt::Key_Up);
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu.activeAction() == enabled.back() && menu.rect().contains(menu.actionGeometry(enabled.back())); }, 3000))
            << row << ": Up from its first item did not bring its last one into view";
      }
    };
    const QList<QListWidgetItem*> folder = screen.ListBox1->findItems(QStringLiteral("@888888"), Qt::MatchExactly);
    ASSERT_EQ(folder.size(), 1);
    for (const int view : {kViewNewMailLog, screen.ListBox1->row(folder.front())}) {
      screen.ListBox1->setCurrentRow(view);
      ASSERT_TRUE(QTest::qWaitFor([&] { return screen.ListView1->topLevelItemCount() > 0; }, 5000));
      screen.ListView1->setCurrentItem(screen.ListView1->topLevelItem(0));
      screen.ListView1->topLevelItem(0)->setSelected(true);
      QTest::qWait(50);
      const std::string where = view == kViewNewMailLog ? "new-mail log" : "kept mails' logs";
      EXPECT_TRUE(WithShownMenu([&] { RightClick(*screen.ListView1); }, [&](QMenu& menu) { scrollsToItsEnd("log list's menu, " + where, menu); }))
          << "the log list's menu did not open";
      if (view != kViewNewMailLog) {
        QMenuBar* bar = screen.menuBar();
        EXPECT_TRUE(WithShownMenu([&] { bar->setActiveAction(screen.MenuItem40->menuAction()); },
                                  [&](QMenu& menu) { scrollsToItsEnd("編集 menu, " + where, menu); }))
            << "the 編集 menu did not open";
        bar->setActiveAction(nullptr);
      }
    }
  });
  EXPECT_TRUE(up) << "the management screen did not come up";
}

INSTANTIATE_TEST_SUITE_P(Laptop, LongMenus, ::testing::Values(TTableDesktop{176, 22, {1366, 768}}),
                         [](const ::testing::TestParamInfo<TTableDesktop>& info) { return DesktopName(info.param); });

INSTANTIATE_TEST_SUITE_P(Table, EveryWindowAtScale,
                         ::testing::Values(TTableDesktop{96, 12, {1600, 1000}}, TTableDesktop{128, 16, {1600, 1000}},
                                           TTableDesktop{176, 22, {1600, 1000}}, TTableDesktop{96, 12, {1366, 768}},
                                           TTableDesktop{128, 16, {1366, 768}}, TTableDesktop{176, 22, {1366, 768}},
                                           // The large scale with the design's larger font, where captions were cut to
                                           // their first characters.
                                           TTableDesktop{176, 16, {1366, 768}},
                                           // The other fonts a user can pick at each scale, on the large screen.
                                           TTableDesktop{96, 16, {1600, 1000}}, TTableDesktop{96, 22, {1600, 1000}},
                                           TTableDesktop{128, 12, {1600, 1000}}, TTableDesktop{128, 22, {1600, 1000}},
                                           TTableDesktop{176, 12, {1600, 1000}}),
                         [](const ::testing::TestParamInfo<TTableDesktop>& info) { return DesktopName(info.param); });

}  // namespace
