// The manual deletion window under the offscreen platform: its tabs and rows from the seen-mail
// lists, the deletion of a ticked mail against Dovecot, the keys and the close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QPointer>
#include <QTimer>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "check/check_testkit.h"
#include "manager/manager_testkit.h"
#include "manager/trndelete.h"
#include "platform/inifile.h"
#include "settings/password.h"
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
};

TEST_F(DeleteWindowDovecot, TickingMail2AndDeletingLeavesTheOthersAndAnEarlyCloseWaitsForTheRun) {
  if (::testing::Test::IsSkipped()) return;
  for (int i = 1; i <= 3; ++i)
    dovecot_.AddMail("alice", "Date: Mon, 5 Jan 2004 10:00:0" + std::to_string(i) +
                                  " +0900\r\nFrom: f@example.jp\r\nSubject: mail " + std::to_string(i) + "\r\n\r\nHello.\r\n");
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  WriteScenarioSettings({"", ""});
  tarn::IniFile(SettingsIni(paths_)).WriteBool("DEBUG", "LOG_BODY_DEL", false);
  form_.UpdateToolMenu();
  form_.TrayMenuClick("NC1");
  ASSERT_EQ(dovecot_.MailCount("alice"), 3u);

  auto* window = new Ttrndelete(form_);
  QPointer<Ttrndelete> alive(window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  QTreeWidget* view = window->ListView(0);
  ASSERT_EQ(view->topLevelItemCount(), 3);
  for (int i = 0; i < 3; ++i)
    if (ToCp932(view->topLevelItem(i)->text(1)) == "2004/01/05 10:00:02") view->topLevelItem(i)->setCheckState(0, Qt::Checked);
  TMessageService::SetScript({kMrYes, kMrOk});
  // A close asked for while the run is on: the window stays until the run has returned.
  bool closedDuringRun = false;
  QTimer::singleShot(0, window, [&] {
    window->close();
    closedDuringRun = alive.isNull() || !window->isVisible();
  });
  window->Delete1Click();
  EXPECT_FALSE(closedDuringRun);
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

}  // namespace
