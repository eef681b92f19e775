// The management screen's frame under the offscreen platform: the close's writes, the offer to
// reload a file changed on disk, fonts and colours kept across openings, the confirmation switch,
// the view list's icons, the display limits with their prompt, the self-closing box, the
// communication data and the about box; screenshots of the screen, the box and the prompt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/trnmain.h"
#include "check/opener.h"
#include "manager/core/automes.h"
#include "manager/core/viewerstate.h"
#include "manager/formv5.h"
#include "manager/manager_testkit.h"
#include "manager/trnautomes.h"
#include "manager/trnviewer.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/aboutbox.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/window_testkit.h"

using tarn::test::ReadFile;
using tarn::test::WriteFile;

namespace {

class Frame : public managertest::ScreenFixture {
 protected:
  Ttrnviewer& Build() {
    screen = std::make_unique<Ttrnviewer>(*form);
    screen->SetFileOpener(&opener);
    return *screen;
  }
  Ttrnviewer& Show(int view) {
    ScreenFixture::Show(view);
    screen->SetFileOpener(&opener);
    return *screen;
  }
  void CloseScreen() {
    screen->close();
    screen.reset();
  }
  std::string Ini() const { return ReadFile(paths.At("tarnwk.ini")); }
  bool IniHas(const std::string& line) const { return Ini().find(line + "\r\n") != std::string::npos; }
  std::string Editor() const { return ToCp932(screen->RichEdit1->toPlainText()); }
  // Another program changes the file: new bytes and a later file time.
  void ChangeOnDisk(const std::string& path, const std::string& bytes, int secondsLater) {
    WriteFile(path, bytes);
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(secondsLater));
  }
  void Activate() { emit qApp->applicationStateChanged(Qt::ApplicationActive); }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const TMessageBoxRequest& box : TMessageService::ScriptedBoxes()) texts.push_back(box.Text);
    return texts;
  }
  // Types text into the number prompt when it comes up, and accepts it.
  static void AnswerPrompt(const char* text) {
    windowtest::WhenModal([text](QWidget* w) {
      auto* prompt = qobject_cast<TFormV5*>(w);
      ASSERT_NE(prompt, nullptr);
      prompt->Edit1->setText(QString::fromLatin1(text));
      prompt->Button1->click();
    });
  }

  THeadlessFileOpener opener;
};

TEST_F(Frame, CloseWritesWindowStateAndOptionsOnlyOfAVisibleScreen) {
  const std::string others = "[MAIL]\r\nCHK_DEL_7=1\r\n[Other]\r\nKey=値 \"quoted\"\r\n";
  const std::string before = "[Tarnwick]\r\nVersion=2.30\r\n[FORM]\r\nPOS_X=3\r\nWIN_W=640\r\nCOL_c=70\r\n" + others;
  WriteFile(paths.At("tarnwk.ini"), before);
  WriteFile(paths.At("TEMP\\ISPTMP.$$$"), "report");

  // Hidden (the owner of a settings page): Version alone, no font or colour file.
  Build();
  CloseScreen();
  EXPECT_EQ(Ini(), "[Tarnwick]\r\nVersion=2.31\r\n[FORM]\r\nPOS_X=3\r\nWIN_W=640\r\nCOL_c=70\r\n" + others);
  for (const char* f : {"tarnwk.fsm", "tarnwk.fst", "tarnwk.fsc", "tarnwk.fsb"}) EXPECT_FALSE(tarn::FileExists(paths.At(f))) << f;
  EXPECT_TRUE(tarn::FileExists(paths.At("TEMP\\ISPTMP.$$$")));

  // Maximised: the earlier [FORM] values stay, [OPTION] is written.
  Show(7);
  screen->setWindowState(Qt::WindowMaximized);
  CloseScreen();
  EXPECT_TRUE(IniHas("POS_X=3") && IniHas("WIN_W=640") && IniHas("COL_c=70"));
  EXPECT_FALSE(IniHas("LST_W=117"));
  EXPECT_TRUE(IniHas("LBOX=7") && IniHas("MESS=1") && IniHas("LOG0=1") && IniHas("LOGM=2500"));

  // Visible in the normal state: every key of [FORM] and [OPTION], the rest byte for byte.
  Show(8);
  screen->move(40, 30);
  screen->resize(700, 480);
  screen->ListView1->setColumnWidth(12, 91);
  CloseScreen();
  for (const char* line : {"POS_X=40", "POS_Y=30", "WIN_W=700", "WIN_H=480", "COL_1=32", "COL_c=91", "MESS=1", "LOG0=1",
                           "LOG1=0", "LOG2=0", "LOG3=0", "LOGM=2500", "LBOX=8", "LOG_AGE=0", "LOG_MON=0", "Version=2.31"})
    EXPECT_TRUE(IniHas(line)) << line;
  const std::string ini = Ini();
  EXPECT_NE(ini.find("LST_W="), std::string::npos);
  EXPECT_NE(ini.find("LST_H="), std::string::npos);
  EXPECT_EQ(ini.find("COL_d"), std::string::npos);
  EXPECT_NE(ini.find(others), std::string::npos);
  for (const char* f : {"tarnwk.fsm", "tarnwk.fst", "tarnwk.fsc", "tarnwk.fsb"}) EXPECT_TRUE(tarn::FileExists(paths.At(f))) << f;
  EXPECT_FALSE(tarn::FileExists(paths.At("TEMP\\ISPTMP.$$$")));
}

TEST_F(Frame, CloseRefusedWhileTheManualDeletionWindowDeletes) {
  QWidget deletion;
  deletion.setObjectName(QStringLiteral("Ttrndelete"));
  deletion.setProperty("Tag", 1);
  deletion.show();
  WriteFile(paths.At("tarnwk.ini"), "[Tarnwick]\r\nVersion=2.30\r\n");
  Show(0);
  screen->close();
  EXPECT_TRUE(screen->isVisible());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"削除処理中なので管理画面を終了できません。"});
  EXPECT_TRUE(IniHas("Version=2.30"));
  // Once it has finished, the close goes on and takes the window with it.
  deletion.setProperty("Tag", 0);
  screen->close();
  EXPECT_FALSE(screen->isVisible());
  EXPECT_FALSE(deletion.isVisible());
  EXPECT_TRUE(IniHas("Version=2.31"));
}

TEST_F(Frame, ActivationOffersTheReloadOfAShownFileChangedOnDisk) {
  const std::string list = paths.ListFile(6);
  WriteFile(list, "^spam\r\n");
  Show(6);
  screen->RichEdit1->moveCursor(QTextCursor::End);
  screen->RichEdit1->insertPlainText(QStringLiteral("\n^mine"));
  const std::string question = "表示中のリストは他のアプリケーションによって更新されています。\n\n［再読込］を実行しますか？";

  Activate();  // unchanged: nothing asked
  EXPECT_TRUE(Boxes().empty());

  // No: the editor stays as it is, and the same change is not asked about again.
  ChangeOnDisk(list, "^other\r\n", 5);
  TMessageService::SetScript({kMrNo});
  Activate();
  Activate();
  EXPECT_EQ(Boxes(), std::vector<std::string>{question});
  EXPECT_EQ(Editor(), "^spam\n^mine");

  // The next change asks again; Yes loads the file from disk.
  ChangeOnDisk(list, "^third\r\n", 10);
  TMessageService::SetScript({kMrYes});
  Activate();
  EXPECT_EQ(Boxes(), std::vector<std::string>{question});
  EXPECT_EQ(Editor(), "^third");
  EXPECT_EQ(ReadFile(list), "^third\r\n");

  // The deletion log: the general log's question; Cancel asks again at the next activation.
  WriteFile(paths.Log01(), "");
  screen->ListBox1->setCurrentRow(8);
  ChangeOnDisk(paths.Log01(), "x\r\n", 5);
  TMessageService::SetScript({kMrCancel, kMrCancel});
  Activate();
  Activate();
  const std::string general = "表示中の一般ログは他のアプリケーションによって更新されています。\n\n［再読込］を実行しますか？";
  EXPECT_EQ(Boxes(), (std::vector<std::string>{general, general}));
}

TEST_F(Frame, FontsAndColoursChosenAreKeptAcrossOpenings) {
  Show(0);
  TMessageService::ClearScript();
  QString fontCaption, colourCaption;
  windowtest::WhenModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QFontDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    fontCaption = dialog->windowTitle();
    QFont f = dialog->currentFont();
    f.setPointSize(14);
    dialog->setCurrentFont(f);
    dialog->accept();
  });
  screen->Item("MenuItem61")->trigger();
  EXPECT_EQ(ToCp932(fontCaption), "メニュー表示のフォント");
  windowtest::WhenModal([](QWidget* w) {
    auto* dialog = qobject_cast<QFontDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    QFont f = dialog->currentFont();
    f.setPointSize(11);
    dialog->setCurrentFont(f);
    dialog->accept();
  });
  screen->Item("MenuItem62")->trigger();
  windowtest::WhenModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QColorDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    colourCaption = dialog->windowTitle();
    dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
    dialog->accept();
  });
  screen->Item("MenuItem69")->trigger();
  EXPECT_EQ(ToCp932(colourCaption), "ヘッダー表示のフォント色");
  screen->ColorDialog2 = 0x00FF80;  // the entry colour the background command last chose

  const TFontSpec menuFont = screen->FontDialog1, textFont = screen->FontDialog2;
  EXPECT_NE(menuFont.Height, 12);
  EXPECT_NE(textFont.Height, 12);
  EXPECT_EQ(screen->ColorDialog1, 0x563412);
  CloseScreen();

  Build();
  EXPECT_EQ(screen->FontDialog1, menuFont);
  EXPECT_EQ(screen->FontDialog2, textFont);
  EXPECT_EQ(screen->ColorDialog1, 0x563412);
  EXPECT_EQ(screen->ColorDialog2, 0x00FF80);
  EXPECT_EQ(screen->font().pixelSize(), menuFont.Height);
}

// The menu and text font pickers, confirmed as they open, change neither the files nor the fonts
// the screen draws with; ＭＳ Ｐゴシック stays ＭＳ Ｐゴシック.
TEST_F(Frame, FontPickersConfirmedUnchangedKeepTheFontsAndTheirFiles) {
  const std::string menu = "[Font]\r\nName=ＭＳ Ｐゴシック\r\nHeight=12\r\nColor=0\r\nCharset=128\r\nStyle=\r\n";
  const std::string text = "[Font]\r\nName=ＭＳ ゴシック\r\nHeight=13\r\nColor=255\r\nCharset=128\r\nStyle=I\r\n";
  WriteFile(paths.At("tarnwk.fsm"), menu);
  WriteFile(paths.At("tarnwk.fst"), text);
  Show(0);
  TMessageService::ClearScript();
  const QFont menuFont = screen->font(), textFont = screen->RichEdit1->font();
  for (const char* item : {"MenuItem61", "MenuItem62"}) {
    windowtest::WhenModal([](QWidget* w) {
      ASSERT_NE(qobject_cast<QFontDialog*>(w), nullptr);
      static_cast<QDialog*>(w)->accept();
    });
    screen->Item(item)->trigger();
  }
  EXPECT_EQ(screen->font(), menuFont);
  EXPECT_EQ(screen->RichEdit1->font(), textFont);
  CloseScreen();
  EXPECT_EQ(ReadFile(paths.At("tarnwk.fsm")), menu);
  EXPECT_EQ(ReadFile(paths.At("tarnwk.fst")), text);
}

// At the default sizes nothing is cut off in the fonts of this desktop: every column holds its
// caption and the date columns a whole date, the view list its longest list name beside its icon,
// and the tool bar all its buttons when the work area has room for them. Widths the user saved
// stay as saved, but for a view list narrower than its entries need.
TEST_F(Frame, DefaultWidthsFitTheFontAndSavedWidthsStay) {
  Show(7);
  const QFontMetrics metrics(screen->font());
  QHeaderView* header = screen->ListView1->header();
  for (int c = 1; c <= 12; ++c)
    EXPECT_GE(header->sectionSize(c), metrics.horizontalAdvance(screen->ListView1->headerItem()->text(c)) + 8) << c;
  for (int c : {2, 12})
    EXPECT_GT(header->sectionSize(c), metrics.horizontalAdvance(QStringLiteral("2026/12/15 03:04:05")) + 4) << c;
  int widest = 0;
  for (int i = 0; i < 10; ++i) widest = std::max(widest, metrics.horizontalAdvance(screen->ListBox1->item(i)->text()));
  EXPECT_GE(screen->ListBox1->viewport()->width(), widest + 20);
  const int room = screen->screen()->availableGeometry().width() - 16;
  std::printf("tool bar %d, window %d, room %d\n", screen->ToolBar1->sizeHint().width(), screen->width(), room);
  auto* more = screen->ToolBar1->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
  if (screen->ToolBar1->sizeHint().width() + 16 <= room) {
    EXPECT_TRUE(!more || !more->isVisible());
    EXPECT_TRUE(screen->ToolButton13->isVisible());
  } else {
    EXPECT_EQ(screen->width(), room);
  }
  CloseScreen();

  WriteFile(paths.At("tarnwk.ini"), "[FORM]\r\nWIN_W=640\r\nLST_W=200\r\nCOL_2=50\r\n");
  Show(7);
  EXPECT_EQ(screen->width(), 640);
  EXPECT_EQ(screen->ListView1->header()->sectionSize(2), 50);
  EXPECT_EQ(ViewerState().ViewListWidth, 200);
  CloseScreen();

  // A saved width narrower than the list's entries need is raised to that need.
  WriteFile(paths.At("tarnwk.ini"), "[FORM]\r\nLST_W=90\r\n");
  Show(7);
  EXPECT_GT(ViewerState().ViewListWidth, 90);
  EXPECT_EQ(ViewerState().ViewListWidth, screen->ListBox1->minimumWidth());
  EXPECT_GE(screen->ListBox1->viewport()->width(), widest + 20);
}

TEST_F(Frame, ConfirmationSwitchIsWrittenAtOnceAndTheViewListShowsListsInUse) {
  WriteFile(paths.At("tarnwk.ini"), "[OPTION]\r\nMESS=1\r\n");
  Settings().Mail.CHK_DEL[7] = 0;
  Settings().Mail.CHK_DEL[1] = 1;
  Show(0);
  screen->resize(760, 540);
  screen->MenuItem66->trigger();
  EXPECT_TRUE(IniHas("MESS=0"));
  screen->MenuItem66->trigger();
  EXPECT_TRUE(IniHas("MESS=1"));

  QApplication::processEvents();
  const QImage list = screen->ListBox1->viewport()->grab().toImage();
  auto iconPixel = [&](int row) {
    const QRect r = screen->ListBox1->visualItemRect(screen->ListBox1->item(row));
    return list.pixelColor(r.left() + 4, r.top() + std::max(0, (r.height() - 16) / 2) + 4);
  };
  EXPECT_EQ(iconPixel(0), QColor(0xA0, 0xA0, 0xA0));  // the allow list, its rule off
  EXPECT_NE(iconPixel(1), QColor(0xA0, 0xA0, 0xA0));  // the sender deny list in use
  EXPECT_NE(managertest::SaveWindowScreenshot(*screen, "manager_frame.png"), "");
}

TEST_F(Frame, DisplayLimitsAndTheirPrompt) {
  const tarn::CivilTime now = tarn::LocalNow();
  char month[16];
  std::snprintf(month, sizeof month, "%04d%02d", now.year, now.month);
  for (const std::string& folder : {std::string("000000"), std::string("200001"), std::string(month)})
    WriteFile(paths.At("LOG\\" + folder + "\\01000000.TXT"), "From: a@example.jp\r\n\r\nbody\r\n");
  // An old log in the current month's folder.
  const std::string old = paths.At(std::string("LOG\\") + month + "\\02000000.TXT");
  WriteFile(old, "From: b@example.jp\r\n\r\nbody\r\n");
  std::filesystem::last_write_time(old, std::filesystem::last_write_time(old) - std::chrono::hours(24 * 10));
  Show(0);
  TMessageService::ClearScript();

  // The count: "0" is refused and the prompt stays; 1234 is taken.
  std::string refusal;
  bool stayedOpen = false;
  windowtest::WhenModal([&](QWidget* w) {
    auto* prompt = qobject_cast<TFormV5*>(w);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(ToCp932(prompt->Edit1->text()), "7500");
    EXPECT_NE(managertest::SaveWindowScreenshot(*prompt, "manager_formv5.png"), "");
    prompt->Edit1->setText(QStringLiteral("0"));
    windowtest::WhenModal([&](QWidget* box) {
      refusal = ToCp932(static_cast<QMessageBox*>(box)->text());
      box->close();
    });
    prompt->Button1->click();
    stayedOpen = prompt->isVisible();
    prompt->Edit1->setText(QStringLiteral("1234"));
    prompt->Button1->click();
  });
  screen->MenuItem93->trigger();
  EXPECT_EQ(refusal, "指定件数が不適切です。");
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(ViewerState().DisplayLimit, 1234);
  EXPECT_EQ(ToCp932(screen->MenuItem93->text()), "指定件数 （1234 件）...");
  EXPECT_TRUE(screen->MenuItem93->isChecked());

  // "2500 件" after the count: one check, and LOGM follows the limit.
  screen->MenuItem90->trigger();
  EXPECT_TRUE(screen->MenuItem90->isChecked());
  EXPECT_FALSE(screen->MenuItem93->isChecked());

  // LOG_MON 1: the current month's folder with the fixed ones; the list is rebuilt.
  screen->ListBox1->setCurrentRow(11);  // "@200001"
  AnswerPrompt("1");
  screen->LogMonAge->trigger();
  std::vector<std::string> folders;
  for (int i = 10; i < screen->ListBox1->count(); ++i) folders.push_back(ToCp932(screen->ListBox1->item(i)->text()));
  EXPECT_EQ(folders, (std::vector<std::string>{"@000000", std::string("@") + month, "@888888", "@999999"}));
  EXPECT_EQ(ToCp932(screen->LogMonAge->text()), "個別ログフォルダの表示期限 （1 ヶ月）...");
  EXPECT_EQ(screen->ListBox1Tag, 11);  // the same place, loaded anew

  // LOG_AGE 7: the shown folder view is loaded again without the old log.
  EXPECT_EQ(screen->ListView1->topLevelItemCount(), 2);
  AnswerPrompt("7");
  screen->LogOldAge->trigger();
  EXPECT_EQ(screen->ListView1->topLevelItemCount(), 1);
  EXPECT_EQ(ToCp932(screen->LogOldAge->text()), "個別ログの表示期限 （7 日）...");

  CloseScreen();
  for (const char* line : {"LOG0=1", "LOG3=0", "LOGM=2500", "LOG_MON=1", "LOG_AGE=7"}) EXPECT_TRUE(IniHas(line)) << line;
}

TEST_F(Frame, SelfClosingBox) {
  std::vector<int> beeps;
  Ttrnautomes::Beep() = [&](int type) { beeps.push_back(type); };
  Show(0);

  // Closes by itself after its time-out; the icon stands beside a single line.
  screen->ShowAutoMessage("許可リストに登録しました。", "Tarnwick", 50, MB_ICONINFORMATION);
  QPointer<Ttrnautomes> box = Ttrnautomes::Instance();
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  EXPECT_TRUE(box->Image1->isVisible());
  EXPECT_EQ(box->Label1->y(), 20);
  EXPECT_EQ(ToCp932(box->windowTitle()), "Tarnwick");
  EXPECT_NE(managertest::SaveWindowScreenshot(*box, "manager_automes.png"), "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 5000));

  // Without icon: no sound, and never narrower than its button, which stands centred.
  screen->ShowAutoMessage("x", "Tarnwick", -1, -1);
  box = Ttrnautomes::Instance();
  ASSERT_TRUE(box);
  EXPECT_FALSE(box->Image1->isVisible());
  EXPECT_GE(box->width(), box->Button1->width());
  EXPECT_EQ(box->Button1->x(), (box->width() - box->Button1->width()) / 2);
  EXPECT_EQ(box->Timer1->interval(), 2000);
  EXPECT_EQ(beeps, std::vector<int>{MB_ICONINFORMATION});

  // Another program takes the activation: the box goes at once.
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 5000));
  Ttrnautomes::Beep() = [](int) { QApplication::beep(); };
}

TEST_F(Frame, CommunicationDataHelpAndAboutBox) {
  TAccountSettings& a = Settings().Host[2];
  a.POP3HostName = "pop.example.jp";
  a.POP3UserName = "taro";
  a.POP3Password = "secret";
  WriteFile(paths.At("LOG\\DEBUG\\DEBUG03.TXT"), "+OK\r\n");
  WriteFile(paths.At("LOG\\DEBUG\\DEBUG99.TXT"), "+OK\r\n");
  Show(0);
  QAction* debug3 = screen->Item("Debug3");
  ASSERT_NE(debug3, nullptr);
  EXPECT_TRUE(debug3->isVisible() && debug3->isEnabled());
  EXPECT_EQ(ToCp932(debug3->text()), "3. pop.example.jp の表示");
  debug3->trigger();
  opener.AssociationResult = false;  // no program for the type: the text editor then
  screen->Item("Debugb")->trigger();
  EXPECT_EQ(opener.Calls, (std::vector<std::string>{"assoc " + paths.At("LOG\\DEBUG\\DEBUG03.TXT"),
                                                    "assoc " + paths.At("LOG\\DEBUG\\DEBUG99.TXT"),
                                                    "editor " + paths.At("LOG\\DEBUG\\DEBUG99.TXT")}));

  TMessageService::ClearScript();
  int tag = -1;
  std::string product;
  windowtest::WhenModal([&](QWidget* w) {
    auto* about = qobject_cast<TAboutBoxTrn*>(w);
    ASSERT_NE(about, nullptr);
    tag = about->Tag;
    product = ToCp932(about->ProductName->text());
    Ttrnviewer::RestoreDialogZOrder();  // the screen, then the box: nothing to fail on
    about->reject();
  });
  screen->Item("MenuItem72")->trigger();
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(product, "Tarnwick Version 2.31");
}

TEST_F(Frame, MenusCarryTheDesignerNamesAndLaterCommandsStayOff) {
  Show(1);
  QStringList tops;
  for (QAction* a : screen->menuBar()->actions()) tops << a->text();
  EXPECT_EQ(ToCp932(tops.join(QLatin1Char(','))), "ファイル(&F),編集(&E),ツール(&T),設定(&O),ヘルプ(&H)");
  int buttons = 0;
  for (QObject* child : screen->ToolBar1->children())
    if (qobject_cast<QToolButton*>(child) && child->objectName().startsWith(QStringLiteral("ToolButton"))) ++buttons;
  EXPECT_EQ(buttons, 12);
  // Commands that come with later windows: present under their names, disabled until bound.
  for (const char* name : {"MenuItem215", "PerlCheck1", "MenuItem300", "MenuItem310", "N9", "MenuItem51"})
    ASSERT_NE(screen->Item(name), nullptr) << name;
  EXPECT_FALSE(screen->ToolButton12->isEnabled());
  int launched = 0;
  screen->BindCommand("ToolButton12", [&] { ++launched; });
  screen->BindCommand("MenuItem215", [&] { ++launched; });
  EXPECT_TRUE(screen->ToolButton12->isEnabled());
  screen->ToolButton12->click();
  screen->Item("MenuItem215")->trigger();
  EXPECT_EQ(launched, 2);

  // The editor's menu: a list is editable, its text can be selected, cut and copied.
  screen->RichEdit1->setPlainText(QStringLiteral("a@example.com"));
  screen->RichEdit1->selectAll();
  screen->PopupMenu1Popup();
  for (const char* name : {"MenuItem3", "MenuItem4", "MenuItem6", "MenuItem8"})
    EXPECT_TRUE(screen->Item(name)->isEnabled()) << name;
  EXPECT_FALSE(screen->Item("MenuItem10")->isVisible());  // registration items: log views only
}

}  // namespace
