// The manual deletion window under the offscreen platform: its tabs and rows from the seen-mail
// lists, the deletion of a ticked mail against Dovecot, the keys and the close.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QFontMetrics>
#include <QStyle>
#include <QListWidget>
#include <QToolButton>
#include <QPointer>
#include <QTimer>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "check/check_testkit.h"
#include "manager/core/logs_fixture.h"
#include "pop3/pop3engine.h"
#include "tests/support/fakepop3.h"
#include "tests/support/fastclock.h"
#include "manager/formv2.h"
#include "manager/manager_testkit.h"
#include "manager/trndelete.h"
#include "platform/cp932.h"
#include "platform/inifile.h"
#include "settings/password.h"
#include "tests/support/notafile.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

namespace {

using managertest::ScreenFixture;

const std::string kRecords =
    "          0 2024/01/15 10:30:00,\tUser <user12@mail3.example>,\tHello\r\nuidl-1\r\n"
    "*      2048 2024/01/15 10:31:00,\tb@example.jp,\tReport\r\nuidl-2\r\n";

class DeleteWindow : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    WriteIni("[DEBUG]\r\nLOG_BODY_DEL=0\r\n");
  }
  // tarnwk.ini with account 1 (the window reads the accounts from it) and more sections.
  void WriteIni(const std::string& more) {
    tarn::test::WriteFile(paths.IniFile(), "[HOST_1]\r\nPOP3HostName=127.0.0.1\r\nPOP3UserName=alice\r\nPOP3Password=" +
                                               EncodeStoredPassword("s3cret") + "\r\n" + more);
  }
};

TEST_F(DeleteWindow, TabsAndRowsOfTheSeenMailLists) {
  tarn::test::WriteFile(paths.HostLog(0), kRecords);
  Ttrndelete window(*form);
  window.show();
  ASSERT_EQ(window.PageControl1->count(), 1);
  EXPECT_EQ(ToCp932(window.PageControl1->tabText(0)), "1. 127.0.0.1");
  QTreeWidget* view = window.ListView(0);
  ASSERT_EQ(view->topLevelItemCount(), 2);
  EXPECT_EQ(ToCp932(view->topLevelItem(1)->text(2)), "* 2KB");
  EXPECT_TRUE(view->isColumnHidden(9));
  EXPECT_TRUE(view->isColumnHidden(10));
  EXPECT_EQ(ToCp932(window.Panel2->text()), "削除候補 ： 0 / 2 件");
  EXPECT_FALSE(window.Delete1->isEnabled());

  view->topLevelItem(0)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(ToCp932(window.Panel2->text()), "削除候補 ： 1 / 2 件");
  EXPECT_TRUE(window.ToolButton2->isEnabled());

  // One row selected: its sender's items, with the digit wildcards.
  view->topLevelItem(0)->setSelected(true);
  window.UpdateMenus();
  EXPECT_EQ(ToCp932(window.address1->text()), "user12@mail3.example を禁止リスト@差出人に登録");
  EXPECT_EQ(ToCp932(window.domain4->text()), "@mail?.example を禁止リスト@差出人に登録＆削除対象に指定");
  EXPECT_TRUE(window.domain4->isVisible());

  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(ToCp932(QApplication::clipboard()->text()),
            "\"No.\",\"日付\",\"サイズ\",\"差出人\",\"件名\",\"受取人\",\"返信先\",\"エラー返信先\",\"許可\"\r\n"
            "\"1\",\"2024/01/15 10:30:00\",\"\",\"User <user12@mail3.example>\",\"Hello\",\"-\",\"-\",\"-\",\"-\"\r\n");
  EXPECT_FALSE(managertest::SaveWindowScreenshot(window, "trndelete.png").empty());
  // A window of its own, never kept above the others.
  EXPECT_TRUE(window.isWindow());
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  // A row that no longer stands for a mail cannot stay ticked: Ctrl+A, Ctrl+D tick the other alone.
  window.Run().Tabs[0][1].Date = kNotFoundMark;
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(view->topLevelItem(1)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(ToCp932(window.Panel2->text()), "削除候補 ： 1 / 1 件");
}

// Two accounts: the "=" one shows its mark but is not the first page while another tab has rows;
// the column widths go along from page to page.
TEST_F(DeleteWindow, TheFirstPageAndTheWidthsAcrossPages) {
  tarn::test::WriteFile(paths.HostLog(0), kRecords);
  tarn::test::WriteFile(paths.HostLog(1), kRecords);
  tarn::test::WriteFile(paths.IniFile(), "[DEBUG]\r\nLOG_BODY_DEL=0\r\n[HOST_1]\r\nPOP3HostName==pop.example.jp\r\nPOP3Display=Old\r\n"
                                         "POP3UserName=a\r\nPOP3Password=" + EncodeStoredPassword("x") +
                                         "\r\n[HOST_2]\r\nPOP3HostName=127.0.0.1\r\nPOP3UserName=b\r\nPOP3Password=" +
                                         EncodeStoredPassword("y") + "\r\n");
  Ttrndelete window(*form);
  window.show();
  ASSERT_EQ(window.PageControl1->count(), 2);
  EXPECT_EQ(ToCp932(window.PageControl1->tabText(0)), "1. =Old");
  EXPECT_EQ(window.CurrentTab(), 1);
  window.ListView(1)->setColumnWidth(3, 77);
  window.PageControl1->setCurrentIndex(0);
  EXPECT_EQ(window.ListView(0)->columnWidth(3), 77);
}

// The width a view's column needs for its widest row text: the text in the view's font and the
// margins the list draws on either side of it.
int WholeTextWidth(const QTreeWidget& view, int column) {
  const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  int widest = 0;
  for (int i = 0; i < view.topLevelItemCount(); ++i)
    widest = std::max(widest, QFontMetrics(view.font()).horizontalAdvance(view.topLevelItem(i)->text(column)));
  return widest + 2 * margin;
}

// The date column holds a whole date in the font the window is given.
TEST_F(DeleteWindow, TheDateColumnHoldsAWholeDateInTheWindowsFont) {
  tarn::test::WriteFile(paths.HostLog(0), kRecords);
  for (const int pixels : {12, 16, 22}) {
    Ttrndelete window(*form);
    window.setFont(QtFontOf({"ＭＳ Ｐゴシック", pixels}));  // as its openers do
    window.show();
    const QTreeWidget* view = window.ListView(0);
    ASSERT_EQ(view->topLevelItem(0)->text(1), QStringLiteral("2024/01/15 10:30:00"));
    EXPECT_LE(WholeTextWidth(*view, 1), view->columnWidth(1)) << pixels;
    if (pixels == 16) {
      EXPECT_FALSE(managertest::SaveWindowScreenshot(window, "trndelete_16px.png").empty());
    }
  }
}

// The usual state: [FORM_DEL] keeps the widths of the date and size columns from a narrower font
// (132 and 66, the design widths), and the screen, with the user's menu font, opens the window and
// gives it that font after the widths are read. Both columns widen to their whole texts (a 12 MB
// multipart mail's size among them) and the next opening (a new window on the ini the close wrote)
// still shows them whole; wider widths the user set stay as they are.
TEST_F(DeleteWindow, StoredDateAndSizeColumnsWidenToTheirWholeTextsInTheScreensFont) {
  tarn::test::WriteFile(paths.HostLog(0), "          0 2088/08/28 08:48:58,\tUser <user12@mail3.example>,\tHello\r\nuidl-1\r\n"
                                          "*  12641280 2024/01/15 10:31:00,\tb@example.jp,\tReport\r\nuidl-2\r\n");
  Ttrnviewer& shown = Show(1);
  shown.FontDialog1 = {"ＭＳ Ｐゴシック", 16};  // as the menu font command leaves a confirmed choice
  shown.ApplyMenuFont();
  const struct {
    int Date, Size;
    bool Kept;
  } cases[] = {{132, 66, false}, {400, 200, true}};
  for (const auto& stored : cases)
    for (int opening = 1; opening <= 2; ++opening) {
      if (opening == 1)
        WriteIni("[DEBUG]\r\nLOG_BODY_DEL=0\r\n[FORM_DEL]\r\nCOL_1=" + std::to_string(stored.Date) +
                 "\r\nCOL_2=" + std::to_string(stored.Size) + "\r\n");
      shown.MenuItem213Click();
      auto* window = shown.findChild<Ttrndelete*>();
      ASSERT_NE(window, nullptr);
      const QTreeWidget* view = window->ListView(0);
      ASSERT_EQ(view->font(), QtFontOf(shown.FontDialog1));
      ASSERT_EQ(ToCp932(view->topLevelItem(1)->text(2)), "* 12,345KB");
      for (const int column : {1, 2}) {
        EXPECT_LE(WholeTextWidth(*view, column), view->columnWidth(column)) << stored.Date << " opening " << opening;
      }
      if (stored.Kept) {
        EXPECT_EQ(view->columnWidth(1), stored.Date) << opening;
        EXPECT_EQ(view->columnWidth(2), stored.Size) << opening;
      }
      if (!stored.Kept && opening == 2) {
        EXPECT_FALSE(managertest::SaveWindowScreenshot(*window, "trndelete_stored_widths.png").empty());
      }
      window->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// PLS_INFO: the new-mail log's record of a mail fills its recipient, reply and return paths and the
// allowed mark. With LIST_DRAW the allowed mail lies on light grey and the program's error report
// is red; without it every row keeps the default colours.
TEST_F(DeleteWindow, ExtraFieldsFromTheNewMailLogAndTheirColours) {
  const std::string errorReport = "          0 2024/01/15 10:32:00,\tUnknown <mailer-daemon@example.jp>,\t[TRN-Error-Report] x\r\nuidl-3\r\n";
  tarn::test::WriteFile(paths.HostLog(0), kRecords + errorReport);
  std::string log;
  for (const std::string& line : managertest::LogRecordLines("Hello", ComposeGeneralLogKeyLine(" 1KB", "$$", "", "uidl-1"), "h"))
    log += line + "\r\n";
  tarn::test::WriteFile(paths.Log02(), log);
  for (bool draw : {true, false}) {
    Settings().Debug.LIST_DRAW = draw;  // the program's start-up reading
    WriteIni("[DEBUG]\r\nLOG_BODY_DEL=0\r\n[FORM_DEL]\r\nPLS_INFO=1\r\n");
    Ttrndelete window(*form);
    QTreeWidget* view = window.ListView(0);
    ASSERT_EQ(view->topLevelItemCount(), 3);
    QTreeWidgetItem *allowed = view->topLevelItem(0), *plain = view->topLevelItem(1), *report = view->topLevelItem(2);
    EXPECT_EQ(ToCp932(allowed->text(5)), "t@example.jp");
    EXPECT_EQ(ToCp932(allowed->text(7)), "<r@example.com>");
    EXPECT_EQ(ToCp932(allowed->text(8)), "yes");
    EXPECT_EQ(ToCp932(plain->text(8)), "-");
    if (draw) {
      EXPECT_EQ(allowed->background(1).color(), QColor(0xF0, 0xF0, 0xF0));
      EXPECT_EQ(plain->background(1).style(), Qt::NoBrush);
      EXPECT_EQ(report->foreground(4).color(), QColor(Qt::red));
      EXPECT_EQ(allowed->foreground(4).style(), Qt::NoBrush);
    } else {
      EXPECT_EQ(allowed->background(1).style(), Qt::NoBrush);
      EXPECT_EQ(report->foreground(4).style(), Qt::NoBrush);
    }
  }
}

// Properties: not while the double-click guard runs after a change of the rows; then TFormV2 over
// this window in its font, laid out for that font, the sender's address selected.
TEST_F(DeleteWindow, PropertiesWaitForTheDoubleClickGuardAndTakeTheWindowsFont) {
  tarn::test::WriteFile(paths.HostLog(0), "          0 2024/01/15 10:30:00,\t山田 太郎 <user12@mail3.example>,\tHello\r\nuidl-1\r\n");
  Ttrnviewer hidden(*form);  // registration goes through the screen, hidden on the tray's road
  Ttrndelete window(*form);
  QFont big = window.font();
  big.setPixelSize(28);
  window.setFont(big);
  window.show();
  TMessageService::ClearScript();
  int opened = 0, tag = 0;
  std::string selected;
  QFont dialogFont;
  int listHeight = 0;
  windowtest::WhenModal([&](QWidget* modal) {
    if (auto* v2 = qobject_cast<TFormV2*>(modal)) {
      ++opened;
      tag = v2->property("Tag").toInt();
      selected = ToCp932(v2->Edit1->selectedText());
      dialogFont = v2->font();
      listHeight = v2->ListBox2->height();
    }
    modal->close();
  });
  window.ListView(0)->topLevelItem(0)->setSelected(true);
  ASSERT_TRUE(window.Timer1->isActive());
  window.N11->trigger();
  EXPECT_EQ(opened, 0);
  window.Timer1Timer();
  window.N11->trigger();
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(tag, 2);
  EXPECT_EQ(selected, "user12@mail3.example");
  EXPECT_EQ(TFormV2::DoubleByteSelLength, 1);
  EXPECT_EQ(dialogFont.pixelSize(), 28);
  EXPECT_GE(listHeight, 8 * QFontMetrics(big).height());
}

TEST_F(DeleteWindow, WithoutAnyListTheWarningIsShownAndTheWindowOpensEmpty) {
  Ttrndelete window(*form);
  ASSERT_EQ(TMessageService::ScriptedBoxes().size(), 1u);
  EXPECT_EQ(TMessageService::ScriptedBoxes()[0].Text, "有効なアカウントが存在しないか、メールチェックが実行されていません。");
  EXPECT_EQ(window.PageControl1->count(), 1);  // the account's tab, without rows
}

TEST_F(DeleteWindow, ClosingMaximisedKeepsTheSwitchesButNotTheWindowState) {
  tarn::test::WriteFile(paths.HostLog(0), kRecords);
  WriteIni("[FOR_MDEL]\r\nX=1\r\n");
  TMessageService::SetScript({kMrYes});  // the question of the body switch
  auto* window = new Ttrndelete(*form);
  window->setAttribute(Qt::WA_DeleteOnClose);
  EXPECT_TRUE(window->Body1->isChecked());
  window->showMaximized();
  window->Delete2->trigger();
  window->close();
  tarn::IniFile ini = SettingsIni(paths);
  EXPECT_TRUE(ini.ReadBool("DEBUG", "LOG_BODY_DEL", false));
  EXPECT_TRUE(ini.ReadBool("DEBUG", "AUTO_END_DEL", false));
  EXPECT_EQ(ini.ReadString("FORM_DEL", "WIN_W", "none"), "none");
  EXPECT_EQ(ini.ReadString("FOR_MDEL", "X", "gone"), "gone");
}

// A deletion an earlier window left pending comes back ticked, also after a close that pruned a
// marked row before it; the close keeps it pending.
TEST_F(DeleteWindow, APendingDeletionComesBackTickedAfterTheWindowIsClosed) {
  tarn::test::WriteFile(paths.HostLog(0), kRecords);
  const std::string pending = "01\t2024/01/15 10:31:00\tuidl-2\t\r\n";
  tarn::test::WriteFile(paths.At(kPendingDeletionsFile), pending);
  for (int pass = 0; pass < 2; ++pass) {
    auto* window = new Ttrndelete(*form);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QTreeWidget* view = window->ListView(0);
    QTreeWidgetItem* last = view->topLevelItem(view->topLevelItemCount() - 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(ToCp932(last->text(2)), "* 2KB");
    EXPECT_EQ(last->checkState(0), Qt::Checked);
    EXPECT_EQ(ToCp932(window->Panel2->text()),
              pass == 0 ? "削除候補 ： 1 / 2 件（うち削除未確定 1 件）" : "削除候補 ： 1 / 1 件（うち削除未確定 1 件）");
    if (pass == 0) window->Run().Tabs[0][0].Date = kNotFoundMark;  // the first record, not found by a run
    window->close();
  }
  EXPECT_EQ(tarn::test::ReadFile(paths.At(kPendingDeletionsFile)), pending);
}

// A pending row tells itself from the user's own ticks: a mark before its number, a tip, and a count
// in the status line. Its untick holds through a close (the file keeps it) and shows the other tip.
TEST_F(DeleteWindow, APendingRowIsMarkedAndItsUntickHolds) {
  tarn::test::WriteFile(paths.HostLog(0), kRecords);
  const std::string file = paths.At(kPendingDeletionsFile);
  tarn::test::WriteFile(file, "01\t2024/01/15 10:31:00\tuidl-2\t\r\n");
  for (int pass = 0; pass < 2; ++pass) {
    auto* window = new Ttrndelete(*form);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QTreeWidget* view = window->ListView(0);
    QTreeWidgetItem* plain = view->topLevelItem(0);
    QTreeWidgetItem* pending = view->topLevelItem(1);
    EXPECT_EQ(plain->text(0), QStringLiteral("1"));
    EXPECT_TRUE(plain->toolTip(3).isEmpty());
    EXPECT_EQ(ToCp932(pending->text(0)), "※2");
    EXPECT_EQ(pending->checkState(0), pass == 0 ? Qt::Checked : Qt::Unchecked);
    EXPECT_EQ(ToCp932(pending->toolTip(3)), PendingRowTip(pass == 0));
    if (pass == 0) {
      EXPECT_EQ(ToCp932(window->Panel2->text()), "削除候補 ： 1 / 2 件（うち削除未確定 1 件）");
      EXPECT_FALSE(managertest::SaveWindowScreenshot(*window, "trndelete_pending.png").empty());
      pending->setCheckState(0, Qt::Unchecked);
      EXPECT_EQ(ToCp932(pending->toolTip(3)), PendingRowTip(false));
    }
    // Unticked, it is counted apart, and 削除 is offered for it alone: a run that looks it up.
    EXPECT_EQ(ToCp932(window->Panel2->text()), "削除候補 ： 0 / 2 件（確認のみの削除未確定 1 件）");
    EXPECT_TRUE(window->Delete1->isEnabled());
    EXPECT_TRUE(window->ToolButton2->isEnabled());
    window->close();
  }
  EXPECT_EQ(tarn::test::ReadFile(file), "01\t2024/01/15 10:31:00\tuidl-2\t\t0\r\n");
}

// Two accounts read the pending-deletion file at the window's load. A damaged one too large to be
// read, or anything but a file in its place (the load never waits on it), is said once and left as
// it is; a NUL in it spoils only its own line.
TEST_F(DeleteWindow, ADamagedPendingFileIsSaidOnceAndLeftAsItIs) {
  WriteIni("[DEBUG]\r\nLOG_BODY_DEL=0\r\n[HOST_2]\r\nPOP3HostName=127.0.0.2\r\nPOP3UserName=bob\r\nPOP3Password=" + EncodeStoredPassword("b") + "\r\n");
  tarn::test::WriteFile(paths.HostLog(0), kRecords);
  tarn::test::WriteFile(paths.HostLog(1), kRecords);
  const std::string file = paths.At(kPendingDeletionsFile);
  const std::string entry = "01\t2024/01/15 10:31:00\tuidl-2\t\r\n";
  using tarn::test::TNotAFile;
  const struct {
    std::string name;
    std::string text;
    bool tooLarge, unread;
    std::optional<TNotAFile> planted;  // in place of the file
  } cases[] = {{"100 MB", entry, true, true, {}},
               {"a NUL", std::string("02\t2024/01/15\0\r\n", 16) + entry, false, false, {}},
               {"a fifo", "", false, true, TNotAFile::Fifo},
               {"a link to /dev/zero", "", false, true, TNotAFile::LinkToDevZero},
               {"a folder", "", false, true, TNotAFile::Folder},
               {"a socket", "", false, true, TNotAFile::Socket}};
  for (const auto& c : cases) {
    if (c.planted) {
      tarn::RemoveFile(file);
      tarn::test::PlantNotAFile(file, *c.planted);
    } else {
      tarn::test::WriteFile(file, c.text);
    }
    if (c.tooLarge) {
      ASSERT_EQ(::truncate(file.c_str(), 100 << 20), 0);
    }
    const long long size = tarn::FileSize(file);
    TMessageService::SetScript({});
    auto* window = new Ttrndelete(*form);
    window->setAttribute(Qt::WA_DeleteOnClose);
    std::vector<std::string> boxes;
    for (const TMessageBoxRequest& box : TMessageService::ScriptedBoxes()) boxes.push_back(box.Text);
    EXPECT_EQ(boxes, c.unread ? std::vector<std::string>{PendingDeletionsUnreadText(file, c.tooLarge)} : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(window->ListView(0)->topLevelItem(1)->checkState(0), c.unread ? Qt::Unchecked : Qt::Checked) << c.name;
    window->close();
    if (c.planted) {
      EXPECT_TRUE(tarn::test::StillPlanted(file, *c.planted)) << c.name;
      tarn::test::RemoveNotAFile(file, *c.planted);
    } else {
      EXPECT_EQ(tarn::FileSize(file), size) << c.name;
    }
  }
}

// A pending row's tick change that the file cannot store (a full disk): the window says so once,
// naming the file, however often the tick changes; the close stores it once the file can be written.
TEST_F(DeleteWindow, APendingTickThatCannotBeStoredIsSaidOnce) {
  tarn::test::WriteFile(paths.HostLog(0), kRecords);
  const std::string file = paths.At(kPendingDeletionsFile);
  tarn::test::WriteFile(file, "01\t2024/01/15 10:31:00\tuidl-2\t\r\n");
  TMessageService::SetScript({});
  auto* window = new Ttrndelete(*form);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  QTreeWidgetItem* pending = window->ListView(0)->topLevelItem(1);
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& path) { return op == "write" && path == file; });
  for (const Qt::CheckState state : {Qt::Unchecked, Qt::Checked, Qt::Unchecked}) pending->setCheckState(0, state);
  tarn::SetFileFaultHook(nullptr);
  std::vector<std::string> boxes;
  for (const TMessageBoxRequest& box : TMessageService::ScriptedBoxes()) boxes.push_back(box.Text);
  EXPECT_EQ(boxes, std::vector<std::string>{"削除未確定の記録ファイルに書き込めなかったため、チェックの変更は次に開いたときには元に戻ります。\n" +
                                            tarn::PathText(file)});
  EXPECT_EQ(tarn::test::ReadFile(file), "01\t2024/01/15 10:31:00\tuidl-2\t\r\n");
  window->close();
  EXPECT_EQ(tarn::test::ReadFile(file), "01\t2024/01/15 10:31:00\tuidl-2\t\t0\r\n");
}

// The tray's road: the window modal over a hidden screen, in the grid's font, its caption completed
// with the last check's summary; the screen goes with it.
TEST_F(DeleteWindow, FromTheTrayModalOverAHiddenScreen) {
  tarn::test::WriteFile(paths.HostLog(0), kRecords);
  form->StringGrid1.Font.Height = 19;
  form->ManualDeleteCaptionSuffix = " - 12/14 22:00 1 件";
  TMessageService::ClearScript();
  std::string title;
  int fontHeight = 0;
  bool modal = false, screenHidden = false;
  windowtest::WhenModal([&](QWidget* w) {
    if (auto* window = qobject_cast<Ttrndelete*>(w)) {
      title = ToCp932(window->windowTitle());
      fontHeight = window->font().pixelSize();
      modal = window->isModal();
      for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<Ttrnviewer*>(top)) screenHidden = !top->isVisible();
    }
    w->close();
  });
  Ttrndelete::Open(*form);
  EXPECT_EQ(title, "メールの手動削除 - 12/14 22:00 1 件");
  EXPECT_EQ(fontHeight, 19);
  EXPECT_TRUE(modal);
  EXPECT_TRUE(screenHidden);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QWidget* top : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<Ttrnviewer*>(top) || qobject_cast<Ttrndelete*>(top));
}

// The screen's road: the window beside the screen; its close after a deletion closes the screen.
TEST_F(DeleteWindow, FromTheScreenAndBackAfterADeletion) {
  tarn::test::WriteFile(paths.HostLog(0), kRecords);
  Ttrnviewer& shown = Show(1);
  shown.MenuItem213Click();
  auto* window = shown.findChild<Ttrndelete*>();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(shown.Timer1->isActive());
  shown.MenuItem213Click();  // the open window comes forward; no second one
  EXPECT_EQ(shown.findChildren<Ttrndelete*>().size(), 1u);

  window->Run().Tag = 2;  // closed by itself after a deletion
  window->close();
  EXPECT_EQ(shown.Tag, 222);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  shown.Timer1Timer();
  EXPECT_FALSE(shown.isVisible());
}

// The window as the summary box finds it: the texts and tips of the first tab's number column and
// the status line's count at the moment the box tells the user how the run went.
class BoxWatchingWindow : public Ttrndelete {
 public:
  using Ttrndelete::Ttrndelete;
  int ShowBox(const TMessageBoxRequest& box) override {
    if (box.Buttons == TMessageButtons::Ok)
      for (int i = 0; i < ListView(0)->topLevelItemCount(); ++i) {
        NumbersAtTheBox.push_back(ToCp932(ListView(0)->topLevelItem(i)->text(0)));
        TipsAtTheBox.push_back(ToCp932(ListView(0)->topLevelItem(i)->toolTip(3)));
      }
    if (box.Buttons == TMessageButtons::Ok) CandidatesAtTheBox = ToCp932(Panel2->text());
    return Ttrndelete::ShowBox(box);
  }
  std::vector<std::string> NumbersAtTheBox, TipsAtTheBox;
  std::string CandidatesAtTheBox;
};

// A run whose QUIT goes unanswered, on a server that still lists the mail in the session that asks
// what it deleted: the deletion is of unknown fate. The row shows its mark and its tip by the time
// the summary says so, not only when the window is opened again; the status line counts it by then.
TEST_F(DeleteWindow, ARowTheRunLeavesPendingShowsItsMarkAndTipByTheSummary) {
  using tarn::test::FakeReply;
  tarn::test::ScopedFastClock clock;
  tarn::test::FakePop3Server server;
  const std::string header = "Date: Mon, 5 Jan 2004 10:00:01 +0900\r\nFrom: f@example.jp\r\nSubject: s\r\n\r\n";
  server.Greeting(FakeReply::Text("+OK ready\r\n"));
  server.On("STAT", FakeReply::Text("+OK 1 100\r\n"));
  server.On("UIDL", FakeReply::Text("+OK\r\n1 u1\r\n.\r\n"));
  server.On("LIST 1", FakeReply::Text("+OK 1 100\r\n"));
  server.On("TOP 1 0", FakeReply::Text("+OK\r\n" + header + ".\r\n"));
  server.On("QUIT", FakeReply::Silent(), 1);
  server.On("QUIT", FakeReply::Text("+OK\r\n"));
  ASSERT_TRUE(server.Start());
  tarn::test::WriteFile(paths.IniFile(), "[DEBUG]\r\nLOG_BODY_DEL=0\r\nRETRY_CNT=1\r\n[HOST_1]\r\nPOP3HostName=127.0.0.1\r\nPORT_NO=" +
                                             std::to_string(server.Port()) + "\r\nPOP3UserName=u\r\nPOP3Password=" +
                                             EncodeStoredPassword("p") + "\r\n");
  tarn::test::WriteFile(paths.HostLog(0), "        100 2004/01/05 10:00:01,\tf@example.jp,\ts\r\nu1\r\n");
  BoxWatchingWindow window(*form);
  window.show();
  window.ListView(0)->topLevelItem(0)->setCheckState(0, Qt::Checked);
  TMessageService::SetScript({kMrYes, kMrOk});
  window.Delete1Click();
  ResetPop3Engine();
  ASSERT_TRUE(window.Run().Tabs[0][0].Pending);
  EXPECT_EQ(window.NumbersAtTheBox, std::vector<std::string>{"※1"});
  EXPECT_EQ(window.TipsAtTheBox, std::vector<std::string>{PendingRowTip(true)});
  EXPECT_EQ(window.CandidatesAtTheBox, "削除候補 ： 1 / 1 件（うち削除未確定 1 件）");
  EXPECT_EQ(ToCp932(window.Panel2->text()), "削除候補 ： 1 / 1 件（うち削除未確定 1 件）");
}

// ---- Against Dovecot ----

class DeleteWindowDovecot : public checktest::ScenarioRunTest {
 protected:
  void SetUp() override {
    windowtest::EnsureApp();
    ScenarioRunTest::SetUp();
    tarn::ClockHooks hooks;
    hooks.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms < 5 ? ms : 5)); };
    hooks.pump = [] { QCoreApplication::processEvents(); };
    tarn::SetClockHooks(hooks);
    TMessageService::SetScript({});
  }
  void TearDown() override {
    TMessageService::ClearScript();
    ScenarioRunTest::TearDown();
  }
  // Three mails in alice's mailbox, seen by a check run (HOST01.LOG), the body question answered.
  void CheckThreeMails() {
    for (int i = 1; i <= 3; ++i)
      dovecot_.AddMail("alice", "Date: Mon, 5 Jan 2004 10:00:0" + std::to_string(i) +
                                    " +0900\r\nFrom: f@example.jp\r\nSubject: mail " + std::to_string(i) + "\r\n\r\nHello.\r\n");
    ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
    WriteScenarioSettings({"", ""});
    tarn::IniFile(SettingsIni(paths_)).WriteBool("DEBUG", "LOG_BODY_DEL", false);
    form_.UpdateToolMenu();
    form_.TrayMenuClick("NC1");
    ASSERT_EQ(dovecot_.MailCount("alice"), 3u);
  }
  static void Tick(Ttrndelete& window, const std::string& date) {
    QTreeWidget* view = window.ListView(0);
    for (int i = 0; i < view->topLevelItemCount(); ++i)
      if (ToCp932(view->topLevelItem(i)->text(1)) == date) view->topLevelItem(i)->setCheckState(0, Qt::Checked);
  }
};

TEST_F(DeleteWindowDovecot, TickingMail2AndDeletingLeavesTheOthersAndAnEarlyCloseWaitsForTheRun) {
  if (::testing::Test::IsSkipped()) return;
  CheckThreeMails();

  auto* window = new Ttrndelete(form_);
  QPointer<Ttrndelete> alive(window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(window->windowTitle() + QStringLiteral(" - summary"));
  window->show();
  ASSERT_EQ(window->ListView(0)->topLevelItemCount(), 3);
  Tick(*window, "2004/01/05 10:00:02");
  TMessageService::SetScript({kMrYes, kMrOk});
  // A close asked for while the run is on: the window stays until the run has returned.
  bool closedDuringRun = false;
  QTimer::singleShot(0, window, [&] {
    window->close();
    closedDuringRun = alive.isNull() || !window->isVisible();
  });
  window->Delete1Click();
  EXPECT_FALSE(closedDuringRun);
  EXPECT_EQ(ToCp932(window->windowTitle()), "メールの手動削除 - summary");  // as it was before the run
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(dovecot_.MailCount("alice"), 2u);
  const auto& boxes = TMessageService::ScriptedBoxes();
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].Text, "1. 127.0.0.1 から 1 / 1 件のメールを削除しました。\n");
  // The close pruned the deleted mail's record.
  std::vector<std::string> lines;
  tarn::LoadLines(paths_.HostLog(0), lines);
  EXPECT_EQ(lines.size(), 4u);
  for (const std::string& l : lines) EXPECT_EQ(l.find("10:00:02"), std::string::npos);
}

// Closing after a run without failure, end to end from the screen: no summary box; the window and
// the screen it was opened from close; the check lock is free again.
TEST_F(DeleteWindowDovecot, AutoEndClosesTheWindowAndItsScreenAfterTheRun) {
  if (::testing::Test::IsSkipped()) return;
  CheckThreeMails();
  form_.StoredVersion = "2.31";
  Ttrnviewer screen(form_);
  screen.show();
  screen.MenuItem213Click();
  QPointer<Ttrndelete> window = screen.findChild<Ttrndelete*>();
  ASSERT_TRUE(window);
  Tick(*window, "2004/01/05 10:00:02");
  window->Delete2->trigger();
  TMessageService::SetScript({kMrYes});
  window->Delete1Click();
  EXPECT_EQ(TMessageService::ScriptedBoxes().size(), 1u);  // the confirmation alone
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.isVisible(); }, 5000));
  EXPECT_EQ(dovecot_.MailCount("alice"), 2u);
  EXPECT_TRUE(tarn::IniFile(SettingsIni(paths_)).ReadBool("DEBUG", "AUTO_END_DEL", false));
  EXPECT_FALSE(pop3lib_->CheckLockHeld());
}

// A pending deletion of mail 2 that the user unticked (its log and its entry as an earlier window
// left them), against the real server with the dialogue traced. On its own it makes 削除 a
// look-up: the question says so, no DELE goes out, and the summary says what became of it. Beside
// a tick in another account's tab the run looks it up as well.
struct TLookUpCase {
  const char* name;
  bool mailGone, tickInOtherAccount;
  std::string question, summary;
  size_t alicesMailsAfter;
};

void PrintTo(const TLookUpCase& c, std::ostream* os) { *os << c.name; }

class DeleteWindowLookUp : public DeleteWindowDovecot, public ::testing::WithParamInterface<TLookUpCase> {};

const std::string kLooksUp = "1. 127.0.0.1 のチェックを外した削除未確定の 1 件は、削除せずにサーバーに残っているかを確かめます。";
const std::string kLookedUp = "1. 127.0.0.1 のチェックを外した削除未確定の 1 件を確かめました（削除はしません）。\n";
const std::string kStillThere = "　チェックを外した削除未確定の 1 件のメールはサーバーに残っていたため、削除していません。\n";

TEST_P(DeleteWindowLookUp, UntickedPendingRowsAreLookedUpWithoutDele) {
  if (::testing::Test::IsSkipped()) return;
  const TLookUpCase& c = GetParam();
  CheckThreeMails();
  tarn::IniFile(SettingsIni(paths_)).WriteBool("DEBUG", "NMAIL_LOG", true);
  const std::string mail2 = dovecot_.Uidls("alice")[1];
  const std::string log = "LOG\\200401\\05100002.TXT", file = paths_.At(kPendingDeletionsFile);
  tarn::ForceDirectories(paths_.At("LOG\\200401"));
  tarn::test::WriteFile(paths_.At(log), std::string(kManualDeletionReason) + "\r\nthe log of the earlier DELE");
  tarn::test::WriteFile(file, "01\t2004/01/05 10:00:02\t" + mail2 + "\t" + log + "\t0\r\n");
  if (c.tickInOtherAccount) {
    const std::string uidl = dovecot_.AddMail("bob", "Date: Mon, 5 Jan 2004 11:00:00 +0900\r\nFrom: f@example.jp\r\nSubject: b\r\n\r\nHi.\r\n");
    tarn::test::WriteFile(paths_.HostLog(1), "          0 2004/01/05 11:00:00,\tf@example.jp,\tb\r\n" + uidl + "\r\n");
  }
  if (c.mailGone) dovecot_.HoldMails("alice", {mail2});

  auto* window = new Ttrndelete(form_);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  QTreeWidgetItem* row2 = window->ListView(0)->topLevelItem(1);
  ASSERT_EQ(ToCp932(row2->text(0)), "※2");
  if (c.tickInOtherAccount) window->ListView(1)->topLevelItem(0)->setCheckState(0, Qt::Checked);
  ASSERT_TRUE(window->Delete1->isEnabled());
  TMessageService::SetScript({kMrYes, kMrOk});
  window->Delete1Click();
  const auto& boxes = TMessageService::ScriptedBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text, c.question);
  EXPECT_EQ(boxes[1].Text, c.summary);
  const std::string trace = tarn::test::ReadFile(paths_.At("LOG\\DEBUG\\DEBUG01.TXT"));
  EXPECT_NE(trace.find("UIDL"), std::string::npos) << "alice's mailbox was looked at";
  EXPECT_EQ(trace.find("DELE"), std::string::npos) << trace;
  EXPECT_EQ(dovecot_.MailCount("alice"), c.alicesMailsAfter);
  // Settled: gone, it was deleted then and keeps its log; still there, it is an ordinary row.
  EXPECT_EQ(ToCp932(row2->text(0)), "2");
  EXPECT_EQ(ToCp932(row2->text(1)), c.mailGone ? kDeletedMark : "2004/01/05 10:00:02");
  EXPECT_TRUE(row2->toolTip(3).isEmpty());
  EXPECT_EQ(row2->checkState(0), Qt::Unchecked);
  EXPECT_EQ(tarn::FileExists(paths_.At(log)), c.mailGone);
  EXPECT_FALSE(tarn::FileExists(file));
  if (c.tickInOtherAccount) {
    EXPECT_EQ(dovecot_.MailCount("bob"), 0u);
    EXPECT_NE(tarn::test::ReadFile(paths_.At("LOG\\DEBUG\\DEBUG02.TXT")).find("DELE 1"), std::string::npos);
  }
  window->close();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DeleteWindowLookUp,
    ::testing::Values(
        TLookUpCase{"StillThere", false, false, kLooksUp + "\n\nサーバーに接続して確かめても宜しいですか？", kLookedUp + kStillThere, 3},
        TLookUpCase{"Gone", true, false, kLooksUp + "\n\nサーバーに接続して確かめても宜しいですか？",
                    kLookedUp + "　チェックを外した削除未確定の 1 件のメールは、すでにサーバーから削除されていました（ログは残しています）。\n", 2},
        TLookUpCase{"BesideATickInAnotherAccount", false, true,
                    kLooksUp + "2. 127.0.0.1 の削除候補は 1 件です。\n\n指定メールをサーバーから削除しても宜しいですか？",
                    kLookedUp + kStillThere + "2. 127.0.0.1 から 1 / 1 件のメールを削除しました。\n", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused login: the summary counts the pending rows as the question did, the ticked one among the
// candidates and the unticked one apart (not "削除未確定の 2 件" beside "削除候補は 2 件").
TEST_F(DeleteWindowDovecot, ARefusedLoginCountsThePendingRowsAsTheQuestionDid) {
  if (::testing::Test::IsSkipped()) return;
  CheckThreeMails();
  const std::vector<std::string> uidls = dovecot_.Uidls("alice");
  tarn::test::WriteFile(paths_.At(kPendingDeletionsFile), "01\t2004/01/05 10:00:02\t" + uidls[1] + "\t\r\n" +
                                                              "01\t2004/01/05 10:00:03\t" + uidls[2] + "\t\t0\r\n");
  tarn::IniFile(SettingsIni(paths_)).WriteString("HOST_1", "POP3Password", EncodeStoredPassword("wrong"));
  Ttrndelete window(form_);
  window.show();
  Tick(window, "2004/01/05 10:00:01");
  EXPECT_EQ(ToCp932(window.Panel2->text()), "削除候補 ： 2 / 3 件（うち削除未確定 1 件、確認のみの削除未確定 1 件）");
  TMessageService::SetScript({kMrYes, kMrOk});
  window.Delete1Click();
  const auto& boxes = TMessageService::ScriptedBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text, "1. 127.0.0.1 の削除候補は 2 件です。ほかにチェックを外した削除未確定の 1 件は、削除せずにサーバーに残っているかを確かめます。"
                           "\n\n指定メールをサーバーから削除しても宜しいですか？");
  EXPECT_EQ(boxes[1].Text, "1. 127.0.0.1 から -1 / 2 件のメールを削除しました。\n"
                           "　ログインに失敗したため、削除未確定の 1 件のメールはそのまま残しています（次回の削除で確かめます）。\n"
                           "　ログインに失敗したため、チェックを外した削除未確定の 1 件のメールはそのまま残しています（次回の削除で確かめます）。\n");
  EXPECT_EQ(dovecot_.MailCount("alice"), 3u);
}

}  // namespace
