// The management screen with its dialogs under the offscreen platform: the settings items and the
// rule-file manager's items of a real screen open their windows, the account dialog's close sets
// the screen's items, and the tray's settings pages run their dialog over a hidden screen that is
// gone afterwards.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "check/opener.h"
#include "dialogs/formcf1.h"
#include "dialogs/formcf2.h"
#include "dialogs/formcf4.h"
#include "dialogs/formcf6.h"
#include "dialogs/formcf7.h"
#include "dialogs/formcf8.h"
#include "dialogs/launchers.h"
#include "manager/core/viewerstate.h"
#include "manager/manager_testkit.h"
#include "manager/trnviewer.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/aboutbox.h"
#include "tray/mainview.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"
#include "tray/window_testkit.h"

namespace {

// A widget of the class still exists.
bool Alive(const char* windowClass) {
  for (QWidget* w : QApplication::allWidgets())
    if (std::string(w->metaObject()->className()) == windowClass) return true;
  return false;
}

using tarn::test::WriteFile;

// What a test saw of a modal window before it closed it.
struct TSeenModal {
  std::string Class, Caption;
  QWidget* Owner = nullptr;  // may be gone when the test looks
  std::string OwnerClass;
  bool OwnerVisible = false;
  QRect Frame;
  QPoint Pos;
  QSize Size;
};

class Launchers : public managertest::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    form->Tray.EngineStopped = false;  // started by the program before any window
  }
  // The screen shown on the new-mail log, with this folder's windows wired in.
  void ShowWired() {
    Show(kViewNewMailLog);
    WireManagementScreen(*screen, *form);
  }
  // Runs `open`; the modal window it opens is looked at, answered by `inside` (when given) and
  // closed with Escape's reject.
  TSeenModal RunModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inside = {}) {
    TSeenModal seen;
    windowtest::WhenModal([&](QWidget* modal) {
      seen.Class = modal->objectName().toStdString();
      seen.Caption = ToCp932(modal->windowTitle());
      seen.Owner = modal->parentWidget();
      seen.OwnerClass = seen.Owner ? seen.Owner->metaObject()->className() : "";
      seen.OwnerVisible = seen.Owner && seen.Owner->isVisible();
      seen.Frame = modal->frameGeometry();
      seen.Pos = modal->pos();
      seen.Size = modal->size();
      if (inside) inside(modal);
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    open();
    return seen;
  }
  void AddAccount(int slot) {
    tarn::IniFile ini = SettingsIni(paths);
    const std::string section = "HOST_" + std::to_string(slot);
    ini.WriteString(section, "POP3HostName", "pop.example.jp");
    ini.WriteString(section, "POP3UserName", "alice");
    ini.WriteString(section, "POP3Password", "secret");
  }
};

TEST_F(Launchers, SettingsItemsOpenTheirDialogsOverTheScreen) {
  ShowWired();
  struct Row {
    const char* item;
    const char* windowClass;
    const char* caption;
  };
  const Row rows[] = {
      {"MenuItem300", "TFormCF1", "基本設定"},         {"MenuItem310", "TFormCF1", "基本設定"},
      {"MenuItem301", "TFormCF2", "削除設定"},         {"MenuItem311", "TFormCF2", "削除設定"},
      {"MenuItem302", "TFormCF3", "通知設定"},         {"MenuItem312", "TFormCF3", "通知設定"},
      {"MenuItem307", "TFormCF9", "補助設定"},         {"H1", "TFormCF9", "補助設定"},
      {"MenuItem303", "TFormCF4", "アカウントの登録"}, {"MenuItem313", "TFormCF4", "アカウントの登録"},
      {"MenuItem304", "TFormCF5", "ツールの登録 - メインメニュー＆イベント起動用"},
      {"MenuItem314", "TFormCF5", "ツールの登録 - メインメニュー＆イベント起動用"},
  };
  TMessageService::ClearScript();  // the dialogs run modally, closed by the test
  for (const Row& r : rows) {
    QAction* item = screen->Item(r.item);
    ASSERT_NE(item, nullptr) << r.item;
    EXPECT_TRUE(item->isEnabled()) << r.item;
    const TSeenModal seen = RunModal([item] { item->trigger(); });
    EXPECT_EQ(seen.Class, r.windowClass) << r.item;
    EXPECT_EQ(seen.Caption, r.caption) << r.item;
    EXPECT_EQ(seen.Owner, screen.get()) << r.item;
    // Over the shown screen a dialog opens centred on it.
    const QPoint centre = screen->frameGeometry().center();
    EXPECT_LE((seen.Frame.center() - centre).manhattanLength(), 4) << r.item;
    EXPECT_FALSE(Alive(r.windowClass)) << r.item;  // built for one use
  }
  // The items sit in the screen's two settings menus: the main menu's submenu and the button's.
  QMenu* submenu = screen->findChild<QMenu*>(QStringLiteral("MenuItem68"));
  ASSERT_NE(submenu, nullptr);
  EXPECT_TRUE(submenu->actions().contains(screen->Item("MenuItem307")));
  EXPECT_TRUE(screen->PopupMenu3->actions().contains(screen->Item("H1")));
  EXPECT_EQ(screen->ToolButton13->menu(), screen->PopupMenu3);
}

TEST_F(Launchers, AccountDialogsCloseSetsManualDeletionAndTraceItems) {
  // Account 2 has its seen-mail list and its trace file: with host, user and password it can be
  // deleted from by hand and its trace item opens.
  tarn::CreateDir(paths.At("LOG/DEBUG"));
  WriteFile(paths.At("LOG/DEBUG/DEBUG02.TXT"), "trace\r\n");
  WriteFile(paths.At("HOST/HOST02.LOG"), "");
  struct Row {
    const char* name;
    bool accountAtStart;
    int toolButton10Tag;
    bool deleteIt;  // else register it in the dialog
    bool manualDelete, traceShown, traceMenuOn;
  };
  const Row rows[] = {
      {"registered", false, 0, false, true, true, false},  // Debug0 keeps its state when an item shows
      {"registered in the first-run mode", false, -1, false, false, true, false},
      {"deleted", true, 0, true, false, false, false},
  };
  for (const Row& r : rows) {
    tarn::RemoveFile(paths.IniFile());
    if (r.accountAtStart) AddAccount(2);
    LoadSettings(paths);
    ShowWired();
    screen->ToolButton10Tag = r.toolButton10Tag;
    QAction* debug2 = screen->Item("Debug2");
    EXPECT_EQ(debug2->isVisible(), r.accountAtStart) << r.name;
    EXPECT_EQ(screen->Debug0->menuAction()->isEnabled(), r.accountAtStart) << r.name;

    TMessageService::ClearScript();
    const TSeenModal seen = RunModal([this] { screen->Item("MenuItem313")->trigger(); }, [&](QWidget* modal) {
      auto* dialog = qobject_cast<TFormCF4*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->ComboBox1->setCurrentIndex(1);
      dialog->ComboBox1Change();
      TMessageService::SetScript({kMrOk});  // the boxes of register and delete
      if (r.deleteIt) {
        dialog->Button2->click();
      } else {
        dialog->EditHost1->setText(QStringLiteral("pop.example.jp"));
        dialog->EditUser1->setText(QStringLiteral("alice"));
        dialog->MaskEdit1->setText(QStringLiteral("secret"));
        dialog->Button1->click();
      }
    });
    EXPECT_EQ(seen.Class, "TFormCF4") << r.name;
    ASSERT_EQ(TMessageService::ScriptedBoxes().size(), 1u) << r.name;
    EXPECT_EQ(TMessageService::ScriptedBoxes()[0].Text,
              r.deleteIt ? "アカウントを削除しても宜しいですか？" : "アカウントを登録しました。")
        << r.name;
    EXPECT_EQ(screen->ToolButton10->isEnabled(), r.manualDelete) << r.name;
    EXPECT_EQ(screen->MenuItem213->isEnabled(), r.manualDelete) << r.name;
    EXPECT_EQ(debug2->isVisible(), r.traceShown) << r.name;
    if (r.traceShown) {
      EXPECT_TRUE(debug2->isEnabled()) << r.name;
      EXPECT_EQ(ToCp932(debug2->text()), "2. pop.example.jp の表示") << r.name;
    }
    EXPECT_EQ(screen->Debug0->menuAction()->isEnabled(), r.traceMenuOn) << r.name;
    screen.reset();
    TMessageService::SetScript({});
  }
}

TEST_F(Launchers, BasicSettingsStoreThroughTheScreensItem) {
  ShowWired();
  TMessageService::ClearScript();
  const TSeenModal seen = RunModal([this] { screen->Item("MenuItem300")->trigger(); }, [](QWidget* modal) {
    auto* dialog = qobject_cast<TFormCF1*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->EditMailCnt->setText(QStringLiteral("30"));
    dialog->Button1->click();
  });
  EXPECT_EQ(seen.Class, "TFormCF1");
  EXPECT_FALSE(Alive("TFormCF1"));  // built for one use
  EXPECT_EQ(SettingsIni(paths).ReadString("MAIL", "MailCheckCnt"), "30");
}

TEST_F(Launchers, DeletionSettingsOpenTemplatesThroughTheScreensOpener) {
  WriteFile(paths.At("PLUS/PLS004.TXT"), "2.31\r\n=abc\r\n0\r\n0\r\nH\r\n00000000 Subject: x\r\n");
  ShowWired();
  THeadlessFileOpener opener;
  screen->SetFileOpener(&opener);
  Settings().Tarnwick.SYS_MODE = 1;  // kept by the dialog's load, as the full reload set it
  TMessageService::ClearScript();
  std::string chooser;
  const TSeenModal seen = RunModal([this] { screen->Item("MenuItem311")->trigger(); }, [&](QWidget* modal) {
    auto* dialog = qobject_cast<TFormCF2*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->CheckBoxDel[24]->isEnabled());  // no converter in the program folder
    windowtest::WhenModal([&](QWidget* inner) {
      chooser = inner->objectName().toStdString();
      auto* chooserForm = qobject_cast<TFormCF8*>(inner);
      ASSERT_NE(chooserForm, nullptr);
      EXPECT_EQ(chooserForm->font(), dialog->font());
      chooserForm->CheckListBox1DblClick();
      chooserForm->Button2->click();
    });
    dialog->SpeedButton1->click();
    dialog->EditDelSize->setText(QStringLiteral("500"));
    dialog->Button1->click();
  });
  EXPECT_EQ(seen.Class, "TFormCF2");
  EXPECT_EQ(chooser, "TFormCF8");
  EXPECT_EQ(opener.Calls, std::vector<std::string>{"assoc " + paths.At("PLUS/PLS004.TXT")});
  EXPECT_EQ(SettingsIni(paths).ReadString("MAIL", "MAIL_SIZE"), "500");
  screen.reset();
}

TEST_F(Launchers, NotificationSettingsShowOrHideTheBarWhenClosed) {
  struct Row {
    const char* name;
    int formTag;
    bool barOn, onlyWithNewMail, shownBefore;
    std::vector<std::string> barCalls;
  };
  const Row rows[] = {
      {"bar on, hidden", 0, true, false, false, {"ShowBar"}},
      {"bar off, shown", 0, false, false, true, {"HideBar"}},
      {"bar off, hidden", 0, false, false, false, {}},
      // The dialog itself brings an enabled bar back while it is open, whatever the launcher does.
      {"bar on, only with new mail", 0, true, true, false, {"ShowBar"}},
      {"main form still starting", -1, true, false, false, {"ShowBar"}},
  };
  for (const Row& r : rows) {
    SettingsIni(paths).WriteBool("MAIL", "CHK_NEW_4", r.barOn);
    ShowWired();
    THeadlessMainView& view = *form->HeadlessView();
    view.Calls.clear();
    view.BarShown = r.shownBefore;
    form->Tag = r.formTag;
    form->Bar.CHK[2] = r.onlyWithNewMail;
    form->Schedule.BarCountdown = 9999;
    screen->ShowNotificationSettings();  // scripted: the dialog is logged and closes at once
    EXPECT_EQ(TMessageService::ScriptedWindows().back(), "TFormCF3") << r.name;
    std::vector<std::string> barCalls;
    for (const std::string& call : view.Calls)
      if (call.rfind("ShowBar", 0) == 0 || call == "HideBar") barCalls.push_back(call.substr(0, 7));
    EXPECT_EQ(barCalls, r.barCalls) << r.name;
    EXPECT_EQ(form->Schedule.BarCountdown, 0) << r.name;
    screen.reset();
  }
}

TEST_F(Launchers, DenyListManagerOpensFromTheScreenAndClosesWithIt) {
  WriteFile(paths.At("LIST/FGL000.TXT"), "2.31\r\nfirst\r\n0\r\n0\r\nH\r\n00100000 From: @a.example\r\n");
  Show(kViewNewMailLog);
  THeadlessFileOpener opener;
  screen->SetFileOpener(&opener);
  WireManagementScreen(*screen, *form);
  ASSERT_NE(FormCF6, nullptr);
  QPointer<TFormCF7> elements = new TFormCF7(paths, FormCF6);
  EXPECT_EQ(FormCF6->ElementDialog(), elements);
  EXPECT_FALSE(FormCF6->isVisible());  // built hidden with the screen
  EXPECT_EQ(FormCF6->parentWidget(), screen.get());
  EXPECT_TRUE(screen->ToolButton12->isEnabled());
  EXPECT_TRUE(screen->Item("MenuItem215")->isEnabled());

  screen->ToolButton12->click();
  TFormCF6* manager = FormCF6;
  ASSERT_TRUE(manager->isVisible());
  EXPECT_EQ(manager->objectName(), QStringLiteral("TFormCF6"));
  EXPECT_EQ(manager->font().family(), QtFontOf(screen->FontDialog1).family());
  EXPECT_EQ(manager->ListBoxF2->font().family(), QtFontOf(screen->FontDialog2).family());
  ASSERT_EQ(manager->ListView1->topLevelItemCount(), 2);  // "<新規登録>" and FGL000.TXT
  screen->Item("MenuItem215")->trigger();                 // a second launch keeps the one manager
  EXPECT_EQ(FormCF6, manager);
  EXPECT_EQ(manager->ListView1->topLevelItemCount(), 2);

  // The manager opens files through the screen's opener.
  manager->ListView1->setCurrentItem(manager->ListView1->topLevelItem(1));
  manager->Open1Click();
  ASSERT_EQ(opener.Calls.size(), 1u);
  EXPECT_NE(opener.Calls[0].find("FGL000.TXT"), std::string::npos);

  // Its about box tells the window order that the manager opened it.
  TMessageService::ClearScript();
  int aboutTag = 0;
  RunModal([manager] { manager->About1Click(); }, [&](QWidget* modal) {
    if (auto* about = qobject_cast<TAboutBoxTrn*>(modal)) aboutTag = about->Tag;
    Ttrnviewer::RestoreDialogZOrder();
  });
  EXPECT_EQ(aboutTag, 3);
  TMessageService::SetScript({});

  // The screen's close closes the manager and, through it, the element dialog.
  manager->Yoso1Click(true);
  ASSERT_TRUE(elements->isVisible());
  screen->close();
  EXPECT_FALSE(manager->isVisible());
  EXPECT_FALSE(elements->isVisible());
  EXPECT_NE(SettingsIni(paths).ReadInteger("FORM_FGL", "WIN_W", 0), 0);
  screen.reset();
  EXPECT_EQ(FormCF6, nullptr);  // freed with the screen
  EXPECT_TRUE(elements.isNull());  // and the element dialog with the manager
}

// The tray's settings pages through the program's opener.
TEST_F(Launchers, TrayPagesRunTheirDialogOverAHiddenScreenThatGoes) {
  tarn::IniFile ini = SettingsIni(paths);
  ini.WriteInteger("DEBUG", "DSKC_X", 800);
  ini.WriteInteger("DEBUG", "DSKC_Y", 600);
  TQtMainView view;
  Ttrnmain main(paths, &view);
  view.Attach(main);
  main.Tray.EngineStopped = false;
  view.SetManagementScreenOpener(
      [&main](int page, const std::function<void()>& built) { OpenManagementScreenPage(main, page, built); });
  LoadSettings(paths);
  TMessageService::ClearScript();
  const char* const classes[] = {"TFormCF1", "TFormCF2", "TFormCF3", "TFormCF4", "TFormCF5", "TFormCF9"};
  for (int page = 1; page <= 6; ++page) {
    bool screenExisted = false, managerHidden = false, elementDialogBuilt = false;
    const TSeenModal seen = RunModal([&main, page] { main.OpenManagementScreen(page); }, [&](QWidget*) {
      screenExisted = view.WindowExists("Ttrnviewer");
      managerHidden = FormCF6 && !FormCF6->isVisible();
      elementDialogBuilt = FormCF6 && FormCF6->ElementDialog() && FormCF6->ElementDialog()->parentWidget() == FormCF6;
    });
    EXPECT_EQ(seen.Class, classes[page - 1]) << page;
    EXPECT_EQ(seen.OwnerClass, "Ttrnviewer") << page;
    EXPECT_FALSE(seen.OwnerVisible) << page;
    // Centred on DSKC_X, DSKC_Y, the halves rounded toward zero.
    EXPECT_EQ(seen.Pos, QPoint(800 - seen.Size.width() / 2, 600 - seen.Size.height() / 2)) << page;
    EXPECT_TRUE(screenExisted && managerHidden && elementDialogBuilt) << page;
    // Nothing of the screen is left when the opener returns: the scheduler's next tick finds it gone.
    EXPECT_FALSE(view.WindowExists("Ttrnviewer")) << page;
    EXPECT_EQ(FormCF6, nullptr) << page;
    EXPECT_FALSE(main.Tray.Busy) << page;
  }
}

}  // namespace
