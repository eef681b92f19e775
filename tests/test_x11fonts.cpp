// The management screen at the user's menu font on a real X11 desktop (Xvfb, openbox, trayer): at
// 16 and 22 pixels every menu item is drawn whole, and every window the screen opens shows each of
// its captions whole, inside the window and clear of the other controls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyleOptionFrame>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/formcf8.h"
#include "manager/core/manualdelete.h"
#include "manager/core/viewerstate.h"
#include "manager/trndelete.h"
#include "platform/inifile.h"
#include "settings/fontfile.h"
#include "settings/password.h"
#include "tests/x11desktop_fixture.h"
#include "tests/x11screen_fixture.h"
#include "tray/mainview.h"
#include "tray/qtext.h"
#include "tray/textfit.h"

using desktoptest::TX11Desktop;
using desktoptest::SaveScreen;

namespace {

TX11Desktop& Desk() { return TX11Desktop::Get(); }

// The sizes of the menu font the tests use: the design's 12 pixels grown by a third and nearly
// doubled, as users with large screens choose them.
constexpr int kFontSizes[] = {9, 12, 16, 22};

// A caption as drawn: without its mnemonic mark.
QString Drawn(QString caption) {
  caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  caption.remove(QLatin1Char('&'));
  caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return caption;
}

// The items of a shown menu that are not drawn whole: elided ("…"), or not drawn at all.
std::vector<std::string> CutMenuItems(QMenu& menu) {
  TDrawnTexts recorder(menu.size(), &menu);
  menu.render(&recorder);
  const QString drawn = recorder.Texts().join(QString());
  std::vector<std::string> cut;
  for (QAction* a : menu.actions())
    if (a->isVisible() && !a->isSeparator() && !a->text().isEmpty() && !drawn.contains(Drawn(a->text())))
      cut.push_back(a->text().toStdString());
  for (const QString& text : recorder.Texts())
    if (text.contains(QChar(0x2026))) cut.push_back("elided: " + text.toStdString());
  return cut;
}

// ---- Captions whole in their controls ----

int TextWidth(const QWidget& w, const QString& text) {
  return w.fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

// Where a control draws its caption, in its own coordinates; an empty rectangle when it has none.
QRect CaptionRect(const QWidget& w) {
  if (const auto* label = qobject_cast<const QLabel*>(&w)) {
    if (label->text().isEmpty() || label->wordWrap()) return {};
    const QRect c = label->contentsRect();
    const int height = label->fontMetrics().height();
    return QRect(c.left(), c.top() + (c.height() - height) / 2, TextWidth(w, label->text()), height);
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
    if (button->text().isEmpty()) return {};
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const bool check = qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button);
    const QRect c = w.style()->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, &w);
    const int width = TextWidth(w, button->text());
    const int left = check ? c.left() : c.center().x() - width / 2;
    if (check || !qobject_cast<const QPushButton*>(button)) return QRect(left, c.top(), width, c.height());
    // A push button's caption as high as its font's line, a pixel clear of the frame all round.
    const int height = w.fontMetrics().height();
    return QRect(left, c.center().y() - height / 2, width, height).adjusted(-1, -1, 1, 1);
  }
  return {};
}

// The room a control gives its caption.
QRect CaptionRoom(const QWidget& w) {
  if (const auto* label = qobject_cast<const QLabel*>(&w)) return label->contentsRect();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const bool check = qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button);
    return w.style()->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, &w);
  }
  if (const auto* box = qobject_cast<const QComboBox*>(&w)) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    return w.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &w);
  }
  return {};
}

bool IsContainer(const QWidget& w) {
  const QString kind = QString::fromLatin1(w.metaObject()->className());
  return kind == QLatin1String("QWidget") || kind == QLatin1String("QFrame") || kind == QLatin1String("QSplitter") ||
         kind == QLatin1String("QGroupBox") || kind == QLatin1String("QTabWidget") || kind == QLatin1String("QStackedWidget");
}

// The column headings of view that are not shown whole: a section narrower than its caption and
// the header's margins; with allInView, also one that runs past the view's right edge (a list
// whose columns are all meant to be in view).
std::vector<std::string> CutHeadings(const QTreeWidget& view, bool allInView, int onlyColumn = -1) {
  std::vector<std::string> cut;
  const QHeaderView& header = *view.header();
  const int room = header.viewport()->width();
  for (int c = 0; c < view.columnCount(); ++c) {
    if (view.isColumnHidden(c) || (onlyColumn >= 0 && c != onlyColumn)) continue;
    const QString caption = view.headerItem()->text(c);
    const int whole = header.fontMetrics().horizontalAdvance(caption) + HeaderTextPadding(view);
    const int left = header.sectionViewportPosition(c);
    if (header.sectionSize(c) < whole || (allInView && left + whole > room))
      cut.push_back(view.objectName().toStdString() + " heading " + caption.toStdString() + ": " +
                    std::to_string(header.sectionSize(c)) + " px from " + std::to_string(left) + " of " + std::to_string(room));
  }
  return cut;
}

// Every caption of window that is not shown whole: cut by its control, by its parent's edge, or
// covered by a sibling control; column captions and rows of the report views; the items of
// `lists` (fixed captions).
void FindCutCaptions(QWidget& parent, const std::vector<std::string>& lists, std::vector<std::string>& cut) {
  std::vector<QWidget*> shown;
  for (QObject* o : parent.children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && w->isVisible()) shown.push_back(w);
  for (QWidget* w : shown) {
    const std::string name = w->objectName().toStdString();
    if (IsContainer(*w)) FindCutCaptions(*w, lists, cut);
    if (auto* box = qobject_cast<QComboBox*>(w); box && !box->isEditable() &&
                                                 CaptionRoom(*box).width() < TextWidth(*box, box->currentText()))
      cut.push_back(name + " shows " + box->currentText().toStdString() + " cut");
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->text().isEmpty() && edit->echoMode() == QLineEdit::Normal) {
      // A line edit draws its text 2 pixels inside its contents, and scrolls a longer one.
      QStyleOptionFrame option;
      option.initFrom(edit);
      option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
      const QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit) - edit->textMargins();
      if (room.width() - 4 < edit->fontMetrics().horizontalAdvance(edit->text()))
        cut.push_back(name + " shows " + edit->text().toStdString() + " cut");
    }
    if (auto* view = qobject_cast<QTreeWidget*>(w)) {
      const int pad = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
      for (const std::string& heading : CutHeadings(*view, true)) cut.push_back(heading);
      for (int c = 0; c < view->columnCount(); ++c) {
        if (view->isColumnHidden(c)) continue;
        for (int r = 0; r < view->topLevelItemCount(); ++r)
          if (view->columnWidth(c) < view->fontMetrics().horizontalAdvance(view->topLevelItem(r)->text(c)) + pad)
            cut.push_back(name + " cell " + view->topLevelItem(r)->text(c).toStdString());
      }
    }
    if (auto* list = qobject_cast<QListWidget*>(w); list && std::find(lists.begin(), lists.end(), name) != lists.end()) {
      const int pad = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
      for (int r = 0; r < list->count(); ++r)
        if (list->viewport()->width() < list->fontMetrics().horizontalAdvance(list->item(r)->text()) + pad)
          cut.push_back(name + " item " + list->item(r)->text().toStdString());
    }
    const QRect caption = CaptionRect(*w);
    if (caption.isEmpty()) continue;
    const std::string text = (qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QAbstractButton*>(w)->text()).toStdString();
    if (!CaptionRoom(*w).contains(caption)) cut.push_back(name + " \"" + text + "\" cut by its control");
    const QRect inParent = caption.translated(w->pos());
    if (!parent.rect().contains(inParent)) cut.push_back(name + " \"" + text + "\" cut by the window's edge");
    for (QWidget* other : shown)
      if (other != w && other->geometry().intersects(inParent))
        cut.push_back(name + " \"" + text + "\" covered by " + other->objectName().toStdString());
  }
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

class ScreenFonts : public desktoptest::TDesktopTest {
 protected:
  // Opens the management screen as the tray does, its menu font `pixels` high (stored as the
  // font picker stores it), and runs steps on it once it is on screen; closes it afterwards.
  void WithScreenAt(int pixels, const std::function<void(Ttrnviewer&)>& steps) {
    TFontSpec font;
    font.Name = "ＭＳ Ｐゴシック";
    font.Height = pixels;
    ASSERT_TRUE(SaveFontFile(paths.At("tarnwk.fsm"), font));
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    form.Tray.EngineStopped = false;
    EXPECT_TRUE(desktoptest::WithManagementScreen(form, steps)) << "the management screen did not come up";
  }

};

// Opens each menu of window (its menu bar's, its tool buttons' and its context menus) in turn and
// expects every item drawn whole; `shot` names a picture of the menu `shotMenu`. The number of menus.
int ExpectMenusDrawnWhole(QWidget& window, const char* shotMenu = "", const std::string& shot = "") {
  int menus = 0;
  for (QMenu* menu : window.findChildren<QMenu*>()) {
    if (menu->actions().isEmpty()) continue;
    menu->popup(window.mapToGlobal(QPoint(40, 40)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Desk().Viewable(*menu); }, 5000)) << menu->objectName().toStdString();
    if (!shot.empty() && menu->objectName() == QLatin1String(shotMenu)) {
      QTest::qWait(200);
      SaveScreen(shot);
    }
    const std::vector<std::string> cut = CutMenuItems(*menu);
    EXPECT_TRUE(cut.empty()) << window.objectName().toStdString() << " " << menu->objectName().toStdString() << Joined(cut);
    menu->hide();
    ++menus;
  }
  return menus;
}

TEST_F(ScreenFonts, EveryMenuItemOfTheScreenIsDrawnWhole) {
  for (int pixels : kFontSizes) {
    SCOPED_TRACE(std::to_string(pixels) + " px");
    WithScreenAt(pixels, [&](Ttrnviewer& screen) {
      EXPECT_GE(ExpectMenusDrawnWhole(screen, "MenuItem60", pixels == 22 ? "x11_screen_menu_22px.png" : ""), 10);
    });
  }
}

// A window whose frame does not lie whole on the screen's work area: its title bar may be where
// the user cannot take it. The window manager frames and places a window after it is drawn, later
// on a busy machine: the frame is given until then to come onto the work area.
void FindFrameOffTheScreen(const QWidget& window, std::vector<std::string>& cut) {
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  (void)QTest::qWaitFor([&] { return work.contains(window.frameGeometry()); }, 3000);
  const QRect frame = window.frameGeometry();
  if (!work.contains(frame))
    cut.push_back("frame at " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " + std::to_string(frame.width()) + "x" +
                  std::to_string(frame.height()) + " not on the screen");
}

// The push buttons of window whose caption comes nearer than a quarter of its font's line to the
// button's left or right edge: the glyphs of a large font then meet the frame.
void FindCaptionsAtTheirFrames(QWidget& window, std::vector<std::string>& cut) {
  for (QPushButton* b : window.findChildren<QPushButton*>()) {
    if (!b->isVisible() || b->text().isEmpty()) continue;
    const int clear = b->fontMetrics().height() / 4 + b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    if (TextWidth(*b, b->text()) + 2 * clear > b->width())
      cut.push_back(b->objectName().toStdString() + " \"" + b->text().toStdString() + "\" at its frame");
  }
}

// Opens a window by `open` (which may run it modally) and, once it is on screen, finds the
// captions it cuts and whether its frame leaves the screen (with `clearButtons`, also the button
// captions at their frames); saves a picture of the screen as `shot` when given; closes the window.
std::vector<std::string> CutCaptionsOf(const char* name, const std::function<void()>& open,
                                       const std::vector<std::string>& lists, const std::string& shot,
                                       bool clearButtons = false) {
  std::vector<std::string> cut;
  EXPECT_TRUE(desktoptest::WhenShown(name, open, [&](QWidget& window) {
    QTest::qWait(200);  // drawn on the server
    if (!shot.empty()) SaveScreen(shot);
    FindCutCaptions(window, lists, cut);
    FindFrameOffTheScreen(window, cut);
    if (clearButtons) FindCaptionsAtTheirFrames(window, cut);
  }, 10000)) << name << " did not open";
  return cut;
}

// The windows the screen opens at each size of its menu font: the rule-file manager, the
// regular-expression tester, the screen's tool dialog, the two replacement-text editors, the
// report composer, the settings dialogs, the manual deletion window with the question of its first opening, and its
// properties dialog, and the template chooser; the tester's, the composer's and the chooser's button captions
// stand clear of their frames.
// The windows that keep their place are stored above and left of the screen,
// where a window dragged across the screen's edge leaves them: each opens with its frame on it.
TEST_F(ScreenFonts, EveryWindowTheScreenOpensShowsItsCaptionsWhole) {
  std::string ini = "[HOST_1]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=taro\r\nPOP3Password=" + EncodeStoredPassword("secret") + "\r\n";
  for (const char* section : {"FORM_DEL", "PERLCHK", "MAILTO", "FORM_FGL"}) ini += std::string("[") + section + "]\r\nPOS_X=-40\r\nPOS_Y=-30\r\n";
  tarn::test::WriteFile(paths.IniFile(), ini);
  tarn::test::WriteFile(paths.HostLog(0), "       2048 2024/05/06 09:02:00,\tb@example.jp,\treport\r\nuidl-2\r\n");
  for (int pixels : kFontSizes) {
    SCOPED_TRACE(std::to_string(pixels) + " px");
    WithScreenAt(pixels, [&](Ttrnviewer& screen) {
      const struct {
        const char* item;
        const char* window;
      } items[] = {{"MenuItem215", "TFormCF6"}, {"PerlCheck1", "TFormV7"}, {"MenuItem201", "TFormV6"},
                   {"MenuItem73", "TFormV3"},   {"MenuItem64", "TFormV3"},  {"NewRep6", "TFormV4"},
                   {"MenuItem300", "TFormCF1"}, {"MenuItem301", "TFormCF2"}, {"MenuItem302", "TFormCF3"},
                   {"MenuItem303", "TFormCF4"}, {"MenuItem304", "TFormCF5"}, {"MenuItem307", "TFormCF9"}};
      // The first opening asks whether to keep whole mails (the key is written when the window closes).
      std::vector<std::string> question;
      bool asked = false;
      const QPointer<Ttrndelete> deletion = desktoptest::OpenManualDeletion(screen, [&](QMessageBox& box) {
        QTest::qWait(200);
        SaveScreen("x11_fonts_first_deletion_question.png");
        FindCutCaptions(box, {}, question);
        FindFrameOffTheScreen(box, question);
      }, &asked);
      ASSERT_TRUE(deletion);
      if (pixels == kFontSizes[0]) {
        EXPECT_TRUE(asked) << "the first opening asked nothing";
      }
      EXPECT_TRUE(question.empty()) << "the first opening's question" << Joined(question);
      QTest::qWait(200);
      std::vector<std::string> off;
      FindFrameOffTheScreen(*deletion, off);
      EXPECT_TRUE(off.empty()) << "the manual deletion window" << Joined(off);
      EXPECT_GE(ExpectMenusDrawnWhole(*deletion, "PopupMenu1", pixels == 22 ? "x11_fonts_22px_deletion_edit_menu.png" : ""), 3);
      QTreeWidget* list = deletion->ListView(0);
      ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() > 0; }, 5000));
      list->setCurrentItem(list->topLevelItem(0));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !deletion->Timer1->isActive(); }, 5000));
      const std::string shot = pixels == 22 ? "x11_fonts_22px_manual_deletion_properties.png" : "";
      const std::vector<std::string> cut = CutCaptionsOf("TFormV2", [&] { deletion->N3Click(); }, {"ListBox1"}, shot);
      EXPECT_TRUE(cut.empty()) << "the manual deletion's properties" << Joined(cut);
      deletion->close();
      ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.isNull(); }, 5000));
      for (const auto& c : items) {
        const std::string shot = pixels == 22 ? std::string("x11_fonts_22px_") + c.item + ".png" : std::string();
        const bool clear = c.window == std::string("TFormV7") || c.window == std::string("TFormV4");
        const std::vector<std::string> cut = CutCaptionsOf(c.window, [&] { screen.Item(c.item)->trigger(); }, {}, shot, clear);
        EXPECT_TRUE(cut.empty()) << c.window << " from " << c.item << Joined(cut);
      }
      // The template chooser, laid out for the screen's font as the deletion settings open it.
      const std::vector<std::string> chooser = CutCaptionsOf("TFormCF8", [&] {
        TFormCF8 list(paths, nullptr, &screen);
        list.setFont(screen.font());
        list.SetRowHeight(QFontMetrics(screen.font()).height() + 4);
        list.exec();
      }, {}, pixels == 22 ? "x11_fonts_22px_TFormCF8.png" : "", true);
      EXPECT_TRUE(chooser.empty()) << "TFormCF8" << Joined(chooser);
    });
  }
}

// ---- The manual deletion window at the screen's font ----

// Whether each panel of the window's status line shows its text (as it fits the panel) inside
// the panel and the window.
std::vector<std::string> CutStatusPanels(const Ttrndelete& window) {
  std::vector<std::string> cut;
  for (const QLabel* p : {window.Panel0, window.Panel1, window.Panel2}) {
    const QRect text = CaptionRect(*p);
    if (text.isEmpty()) continue;
    const QRect inWindow(p->mapTo(&window, text.topLeft()), text.size());
    if (!p->contentsRect().contains(text) || !window.rect().contains(inWindow))
      cut.push_back(p->text().toStdString() + " in " + std::to_string(p->contentsRect().width()) + " of " +
                    std::to_string(text.width()) + " px");
  }
  return cut;
}

// Three accounts with a row each; account 1's mail 2 is a pending deletion the user unticked.
// The deletion question of the first opening is answered in the settings. Each account's server
// port is closed (`port`): a run fails at once.
void WriteThreeAccounts(const TAppPaths& paths, int port) {
  std::string ini = "[DEBUG]\r\nLOG_BODY_DEL=0\r\nRETRY_CNT=1\r\n";
  for (int n = 1; n <= 3; ++n)
    ini += "[HOST_" + std::to_string(n) + "]\r\nPOP3HostName=127.0.0.1\r\nPORT_NO=" + std::to_string(port) +
           "\r\nPOP3UserName=user" + std::to_string(n) + "\r\nPOP3Password=" + EncodeStoredPassword("secret") + "\r\n";
  tarn::test::WriteFile(paths.IniFile(), ini);
  tarn::test::WriteFile(paths.HostLog(0), "       2048 2024/05/06 09:02:00,\tb@example.jp,\treport\r\nuidl-1\r\n"
                                          "       4096 2024/05/06 09:03:00,\tc@example.jp,\tnotice\r\nuidl-2\r\n");
  tarn::test::WriteFile(paths.HostLog(1), "        512 2024/05/07 10:00:00,\td@example.jp,\thello\r\nuidl-3\r\n");
  tarn::test::WriteFile(paths.HostLog(2), "        256 2024/05/08 11:00:00,\te@example.jp,\tworld\r\nuidl-4\r\n");
  tarn::test::WriteFile(paths.At(kPendingDeletionsFile), "01\t2024/05/06 09:03:00\tuidl-2\t\t0\r\n");
}

// The manual deletion window opened from the screen, on the server; nullptr when it did not come up.
Ttrndelete* OpenManualDeletion(Ttrnviewer& screen) {
  screen.MenuItem213Click();
  Ttrndelete* deletion = nullptr;
  (void)QTest::qWaitFor([&] {
    for (Ttrndelete* w : screen.findChildren<Ttrndelete*>())
      if (w->isVisible() && Desk().Viewable(*w)) deletion = w;
    return deletion != nullptr;
  }, 10000);
  if (deletion) QTest::qWait(200);
  return deletion;
}

class ManualDeletionFonts : public ScreenFonts {
 protected:
  // At 16 and 22 pixels: the manual deletion window over WriteThreeAccounts, opened from the
  // screen; steps run on it, then it is closed and `closed` runs.
  void AtLargeFonts(const std::function<void(int, Ttrndelete&)>& steps, const std::function<void()>& closed = {}) {
    for (int pixels : {16, 22}) {
      SCOPED_TRACE(std::to_string(pixels) + " px");
      WriteThreeAccounts(paths, 9);
      WithScreenAt(pixels, [&](Ttrnviewer& screen) {
        QPointer<Ttrndelete> deletion = OpenManualDeletion(screen);
        ASSERT_TRUE(deletion);
        ASSERT_EQ(deletion->PageControl1->count(), 3);
        steps(pixels, *deletion);
        deletion->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.isNull(); }, 5000));
        if (closed) closed();
      });
    }
  }
};

// The window keeps the width it has while the user goes from tab to tab and ticks rows, and its
// least width stays the same. The user narrows the window to it: the status panels still lie
// inside it (the texts that do not fit give way), and that width is what the next opening finds.
TEST_F(ManualDeletionFonts, TheManualDeletionWindowKeepsItsWidthAndStoresTheOneTheUserLeaves) {
  int least = 0;
  AtLargeFonts(
      [&](int, Ttrndelete& deletion) {
        least = deletion.minimumWidth();
        EXPECT_LE(least, deletion.width());
        EXPECT_TRUE(CutStatusPanels(deletion).empty()) << Joined(CutStatusPanels(deletion));
        // The user widens it first.
        const int opened = deletion.width() + 200;
        deletion.resize(opened, deletion.height());
        ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.width() == opened; }, 5000));
        for (int i = 1; i <= 16; ++i) {
          deletion.PageControl1->setCurrentIndex(i % 3);
          QTreeWidget* list = deletion.ListView(deletion.CurrentTab());
          list->setCurrentItem(list->topLevelItem(0));
          deletion.ChangeTicks(Ttrndelete::TTick::Invert);
          QTest::qWait(20);
          ASSERT_EQ(deletion.width(), opened) << "after " << i << " switches";
          ASSERT_EQ(deletion.minimumWidth(), least) << "after " << i << " switches";
          EXPECT_TRUE(CutStatusPanels(deletion).empty()) << Joined(CutStatusPanels(deletion));
        }
        // Then narrows it as far as it goes.
        deletion.resize(least, deletion.height());
        ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.width() == least; }, 5000));
        QTest::qWait(100);
        EXPECT_TRUE(CutStatusPanels(deletion).empty()) << Joined(CutStatusPanels(deletion));
      },
      [&] { EXPECT_EQ(tarn::IniFile(SettingsIni(paths)).ReadInteger("FORM_DEL", "WIN_W", 0), least); });
}

// A run whose question only looks up a pending deletion the user unticked: a plain Y answers the
// question, whether its text stands in a message box or, too wide for one, in a pane that has the
// focus. The account's server refuses the connection; while the summary says so, the status line
// counts the rows as they stand, each panel inside the window.
TEST_F(ManualDeletionFonts, APlainYAnswersTheLookUpQuestionAndTheStatusLineIsWholeByTheSummary) {
  AtLargeFonts([&](int pixels, Ttrndelete& deletion) {
    ASSERT_TRUE(deletion.Delete1->isEnabled());
    std::vector<QString> boxes;
    std::vector<std::string> cut;
    QString counted;
    QTimer answer;
    QPointer<QWidget> last;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box || box == last || box == &deletion || !Desk().Viewable(*box) || !box->isActiveWindow()) return;
      last = box;
      QTest::qWait(200);
      boxes.push_back(box->objectName());
      if (boxes.size() == 1) {
        if (pixels == 22) SaveScreen("x11_fonts_22px_deletion_look_up_question.png");
        Desk().Key("y");
        // A box the key left open is closed (answering no), so that the run does not wait.
        QPointer<QWidget> question = box;
        if (!QTest::qWaitFor([&] { return question.isNull() || !question->isVisible(); }, 5000)) question->close();
        return;
      }
      if (pixels == 22) SaveScreen("x11_fonts_22px_deletion_summary.png");
      cut = CutStatusPanels(deletion);
      counted = deletion.Panel2->text();
      Desk().Key("Return");
    });
    answer.start(20);
    deletion.Delete1Click();
    answer.stop();
    ASSERT_EQ(boxes.size(), 2u) << "the question was not answered";
    if (pixels == 22) {
      EXPECT_EQ(boxes[0], QStringLiteral("LongMessageBox"));
    }
    EXPECT_EQ(deletion.Tag(), 0);
    EXPECT_TRUE(cut.empty()) << Joined(cut);
    EXPECT_EQ(counted, deletion.Panel2->text());
  });
}

// The log list's headings are whole in the views of the new-mail and the deletion log, where its
// comment column becomes the mails' UIDL/CSUM.
TEST_F(ScreenFonts, TheLogHeadingsAreWholeInTheGeneralLogViews) {
  for (int pixels : {16, 22}) {
    SCOPED_TRACE(std::to_string(pixels) + " px");
    tarn::test::WriteFile(paths.IniFile(), "");  // no widths kept from the last size
    WithScreenAt(pixels, [&](Ttrnviewer& screen) {
      for (int view : {kViewNewMailLog, kViewDeleteLog}) {
        screen.ListBox1->setCurrentRow(view);
        QTest::qWait(50);
        ASSERT_EQ(screen.ListView1->headerItem()->text(11), QStringLiteral("UIDL/CSUM"));
        if (pixels == 22 && view == kViewNewMailLog) SaveScreen("x11_fonts_22px_screen_new_mail_log.png");
        const std::vector<std::string> cut = CutHeadings(*screen.ListView1, false, 11);
        EXPECT_TRUE(cut.empty()) << "view " << view << Joined(cut);
      }
    });
  }
}

}  // namespace

