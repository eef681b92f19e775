// Editing logged entries on the management screen under the offscreen platform: deletions with
// their questions, emptied folders leaving the view list, failures shown with the view matching
// the files, the comment dialog, the list's keys and a command waiting for a long copy, and the
// rows drawn in their colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "check/generallog.h"
#include "check/opener.h"
#include "manager/core/viewerstate.h"
#include "manager/formv8.h"
#include "manager/manager_testkit.h"
#include "platform/cp932.h"

using tarn::test::ReadFile;
using tarn::test::WriteFile;

namespace {

// Each record is eight lines, which is why the line counts below are multiplied by 8. Odd n gets
// the New mark and even n gets NewKept, and every record has its own UIDL. Record(n) with the
// default subject and no colour is the exact text that Records writes for n.
std::string Record(int n, const std::string& subject = "お知らせ", const std::string& colour = "") {
  TGeneralLogRecord r;
  r.ReturnPath = "<bounce@example.jp>";
  r.Date = "2024/01/15 10:30:00";
  r.From = "差出人 " + std::to_string(n) + " <from" + std::to_string(n) + "@example.jp>";
  r.To = "me@example.jp";
  r.Subject = subject;
  r.HostName = "仕事 <pop.example.jp>";
  r.KeyLine = MakeGeneralLogKeyLine(false, "12KB", n % 2 ? TMailMark::New : TMailMark::NewKept, true, "UIDL" + std::to_string(n));
  // This replaces ten characters from offset 30 with the colour and two dashes, so an
  // eight-character colour such as "0000FFFF" leaves the key line the same length.
  if (!colour.empty()) r.KeyLine.replace(30, 10, colour + "--");
  return tarn::JoinLines(r.Lines());
}

// Records are written in order 1..count, so Record(1) opens the file and the first rows of a
// cut-short view are the earliest records.
std::string Records(int count) {
  std::string log;
  for (int n = 1; n <= count; ++n) log += Record(n);
  return log;
}

// This counts lines the way the program loads them, so that 8 lines per record converts file size
// into records.
size_t LineCount(const std::string& path) {
  std::vector<std::string> lines;
  tarn::LoadLines(path, lines);
  return lines.size();
}

// The header block ends at the first blank line, followed by the mail. The comment test inserts
// its line just before that blank line.
std::string IndividualLog(const std::string& id) {
  return "削除理由 ： 禁止リスト@差出人 （spam@example.com）\r\nアカウント ： 仕事 <pop.example.jp>\r\nサイズ ： 3KB\r\n"
         "識別情報 ： " + id + "\r\n\r\nFrom: 迷惑 <spam@example.com>\r\nSubject: 激安セール\r\n\r\n本日限り\r\n";
}

class LogEdit : public managertest::ScreenFixture {
 protected:
  // The status text is converted to CP932 so it can be compared with the narrow literals used in
  // these tests.
  std::string Status() const { return ToCp932(screen->StatusBar1->currentMessage()); }
  std::vector<TMessageBoxRequest> Boxes() const { return TMessageService::ScriptedBoxes(); }
  // This adds the row to the selection without clearing it, so a second call leaves two rows
  // selected (see the menu test, where 2500 records drop to 2498).
  void SelectRow(int row) { screen->ListView1->topLevelItem(row)->setSelected(true); }
  // Shows the folder view entry (after the view list was built from the log folders).
  Ttrnviewer& ShowFolder(const char* entry) {
    Ttrnviewer& s = Show(0);
    s.BuildLogFolderList();
    const auto found = s.ListBox1->findItems(FromCp932(entry), Qt::MatchExactly);
    // An entry must match exactly once. If none matches, found.value(0) yields nullptr and no
    // entry becomes current.
    EXPECT_EQ(found.size(), 1);
    s.ListBox1->setCurrentItem(found.value(0));
    return s;
  }
};

TEST_F(LogEdit, DeletingFromACutShortViewAsksAndKeepsOnlyTheShownRecords) {
  WriteFile(paths.Log02(), Records(3000));
  Ttrnviewer& s = Show(kViewNewMailLog);
  // Of 3000 records only 2500 are shown, and the status says the count is at least that.
  ASSERT_EQ(s.ListView1->topLevelItemCount(), 2500);
  ASSERT_EQ(Status(), "記録数 ： 2500 件以上");
  SelectRow(0);

  TMessageService::SetScript({kMrCancel});
  s.DeleteSelectedLogs();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "ログ表示が 2500 件以下に制限されています。\n選択中のログと非表示のログを削除しても宜しいですか？");
  EXPECT_EQ(Boxes()[0].Icon, TMessageIcon::Warning);
  // Cancel leaves the file whole: 3000 records of 8 lines.
  EXPECT_EQ(LineCount(paths.Log02()), 3000u * 8);

  TMessageService::SetScript({kMrOk});
  s.DeleteSelectedLogs();
  // Confirming drops the selected row and the 500 hidden records: 2500 shown − 1 = 2499 remain,
  // starting with Record(2).
  EXPECT_EQ(LineCount(paths.Log02()), 2499u * 8);
  EXPECT_EQ(ReadFile(paths.Log02()).substr(0, Record(2).size()), Record(2));
  EXPECT_EQ(s.ListView1->topLevelItemCount(), 2499);
  EXPECT_EQ(Status(), "記録数 ： 2499 件");

  // A whole view asks only while "確認メッセージ" is checked.
  TMessageService::SetScript({kMrOk});
  // With the question option checked, a full view asks before deleting. Unchecked, it deletes
  // silently.
  s.MenuItem66->setChecked(true);
  SelectRow(0);
  s.DeleteSelectedLogs();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "選択中のログを削除しても宜しいですか？");
  TMessageService::SetScript({});
  s.MenuItem66->setChecked(false);
  SelectRow(0);
  s.DeleteSelectedLogs();
  EXPECT_TRUE(Boxes().empty());
  // One record went with the confirmed deletion and one with the silent one: 2499 → 2497.
  EXPECT_EQ(LineCount(paths.Log02()), 2497u * 8);
}

// In a program folder named in Japanese, which the box names as the user sees it.
TEST_F(LogEdit, ARecordLoggedWhileTheScreenIsOpenIsNeverWrittenOver) {
  // The program folder gets a Japanese name so the error box must show the path as the user sees
  // it.
  paths.SetProgramDir(dir.File(tarn::ToUtf8("メール")));
  for (const char* folder : {"", "LIST", "LOG", "HOST"}) tarn::CreateDir(paths.At(folder));
  // The form is rebuilt with the changed paths before the screen opens.
  form = std::make_unique<Ttrnmain>(paths);
  form->StoredVersion = "2.31";
  WriteFile(paths.Log01(), Records(3));
  Ttrnviewer& s = Show(kViewDeleteLog);
  s.MenuItem66->setChecked(false);
  // A second instance (or a check that ended meanwhile) logs a deletion on top of LOG01.
  const long long loaded = tarn::FileAge(paths.Log01());
  WriteFile(paths.Log01(), Record(9) + Records(3));
  ASSERT_TRUE(tarn::SetFileAge(paths.Log01(), loaded + 5'000'000'000LL));
  SelectRow(1);
  s.DeleteSelectedLogs();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "ログが他のプログラムによって変更されているため、保存できませんでした。\n" + dir.Path() + "/メール/LOG/LOG01.TXT");
  EXPECT_EQ(Boxes()[0].Icon, TMessageIcon::Error);
  // The refused save leaves the other writer's content untouched.
  EXPECT_EQ(ReadFile(paths.Log01()), Record(9) + Records(3));
  // The view shows the file again, the new record with it; an edit of that view goes through.
  ASSERT_EQ(s.ListView1->topLevelItemCount(), 4);
  // After the reload the rows are Record(9), 1, 2, 3, so row 2 is Record(2) and only it is
  // removed.
  SelectRow(2);
  s.DeleteSelectedLogs();
  EXPECT_EQ(ReadFile(paths.Log01()), Record(9) + Record(1) + Record(3));
}

TEST_F(LogEdit, DeletingEveryRowOfAMonthFolderRemovesTheFolderAndItsEntry) {
  WriteFile(paths.At("LOG\\202401\\15103000.TXT"), IndividualLog("U1"));
  WriteFile(paths.At("LOG\\202401\\16103000.TXT"), IndividualLog("U2"));
  Ttrnviewer& s = ShowFolder("@202401");
  ASSERT_EQ(s.ListView1->topLevelItemCount(), 2);
  s.MenuItem66->setChecked(false);
  s.ListView1->selectAll();
  s.DeleteSelectedLogs();
  EXPECT_FALSE(tarn::DirectoryExists(paths.At("LOG\\202401")));
  // Emptying @202401 removes both the folder and its list entry, leaving 12 entries, with the
  // kept-mail and @999999 entries last.
  ASSERT_EQ(s.ListBox1->count(), 12);
  EXPECT_EQ(ToCp932(s.ListBox1->item(10)->text()), "@888888");
  EXPECT_EQ(ToCp932(s.ListBox1->item(11)->text()), "@999999");
  // The current index is kept, so it now points at the entry that followed the removed one, and
  // that view is shown.
  EXPECT_EQ(s.ListBox1->currentRow(), 10);  // the same index, shown anew
  EXPECT_EQ(s.ListBox1Tag, 10);

  // The kept mails' folder stays, emptied or not.
  WriteFile(paths.At("LOG\\888888\\20240115103000.TXT"), IndividualLog("U3"));
  // This shows the current @888888 entry. Deleting all of its rows leaves the folder in place with
  // a count of zero.
  s.SelectView(true);
  s.ListView1->selectAll();
  s.DeleteSelectedLogs();
  EXPECT_TRUE(tarn::DirectoryExists(paths.At("LOG\\888888")));
  EXPECT_EQ(ToCp932(s.ListBox1->item(10)->text()), "@888888");
  EXPECT_EQ(Status(), "保存数 ： 0 件");
}

TEST_F(LogEdit, FailuresAreShownAndTheViewMatchesTheFiles) {
  WriteFile(paths.Log01(), Records(3));
  Ttrnviewer& s = Show(kViewDeleteLog);
  s.MenuItem66->setChecked(false);
  // Every write fails, so the deletion cannot save. The file and all three rows stay as they were.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  SelectRow(1);
  s.DeleteSelectedLogs();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "ログの書き込みに失敗しました。\n" + paths.Log01());
  EXPECT_EQ(Boxes()[0].Icon, TMessageIcon::Error);
  EXPECT_EQ(ReadFile(paths.Log01()), Records(3));
  EXPECT_EQ(s.ListView1->topLevelItemCount(), 3);

  // A colour that cannot be written to an individual log.
  const std::string kept = paths.At("LOG\\202401\\15103000.TXT"), stuck = paths.At("LOG\\202401\\16103000.TXT");
  // The hook is cleared so the fixture's own writes succeed, then armed again before the screen
  // touches the files.
  tarn::SetFileFaultHook(nullptr);
  WriteFile(kept, IndividualLog("U1"));
  WriteFile(stuck, IndividualLog("U2"));
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  ShowFolder("@202401");
  screen->MenuItem66->setChecked(false);
  SelectRow(0);
  // Space toggles the colour of row 0, the 15103000 log. The failed write adds the second box, and
  // the row's colour column stays empty.
  QTest::keyClick(screen->ListView1, Qt::Key_Space);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].Text, "ログの書き込みに失敗しました。\n" + kept);
  EXPECT_EQ(ReadFile(kept), IndividualLog("U1"));
  EXPECT_EQ(ToCp932(screen->ListView1->topLevelItem(0)->text(13)), "");

  // A log that cannot be deleted stays, and so does its row.
  tarn::SetFileFaultHook([stuck](std::string_view op, const std::string& path) { return op == "remove" && path == stuck; });
  screen->ListView1->selectAll();
  screen->DeleteSelectedLogs();
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[2].Text, "ログファイルを削除できませんでした。\n" + stuck);
  EXPECT_FALSE(tarn::FileExists(kept));
  ASSERT_EQ(screen->ListView1->topLevelItemCount(), 1);
  EXPECT_EQ(ToCp932(screen->ListView1->topLevelItem(0)->text(0)), stuck);
}

TEST_F(LogEdit, CommentDialogWritesTheLogAndShowsItAgain) {
  const std::string path = paths.At("LOG\\202401\\15103000.TXT");
  WriteFile(path, IndividualLog("U1"));
  ASSERT_TRUE(tarn::SetFileAge(path, 1700000000LL * 1000000000LL));
  Ttrnviewer& s = ShowFolder("@202401");
  s.resize(900, 560);
  SelectRow(0);
  TMessageService::ClearScript();
  // The callback runs once the modal comment dialog opens. It checks the layout margins (8 px
  // under the edit, 5 px under the button), enters a comment and confirms.
  windowtest::WhenModal([](QWidget* modal) {
    auto* dialog = qobject_cast<TFormV8*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ToCp932(dialog->windowTitle()), "コメントの編集");
    EXPECT_EQ(dialog->Button2->text(), FromCp932("キャンセル"));
    EXPECT_EQ(dialog->Button1->y(), dialog->Edit1->geometry().bottom() + 1 + 8);
    EXPECT_EQ(dialog->height(), dialog->Button1->geometry().bottom() + 1 + 5);
    dialog->Edit1->setText(FromCp932("要確認"));
    EXPECT_NE(managertest::SaveWindowScreenshot(*dialog, "manager_formv8.png"), "");
    dialog->Button1->click();
  });
  s.E1Click();
  std::string expected = IndividualLog("U1");
  // The comment line goes after the last header line's CRLF, before the blank line.
  expected.insert(expected.find("\r\n\r\n") + 2, "コメント ： 要確認\r\n");
  EXPECT_EQ(ReadFile(path), expected);
  // Writing the comment keeps the file's age at the value set before.
  EXPECT_EQ(tarn::FileAge(path), 1700000000LL * 1000000000LL);
  // The list's comment column and the preview both show the new comment.
  EXPECT_EQ(ToCp932(s.ListView1->topLevelItem(0)->text(11)), "要確認");
  EXPECT_EQ(ToCp932(s.Label2->text()).find("コメント ： 要確認"), 0u);

  // Cancelled: nothing is written.
  windowtest::WhenModal([](QWidget* modal) {
    auto* dialog = qobject_cast<TFormV8*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ToCp932(dialog->Edit1->text()), "要確認");
    dialog->Edit1->clear();
    dialog->Button2->click();
  });
  s.E1Click();
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(LogEdit, KeysToggleColoursCopyAndSort) {
  WriteFile(paths.Log02(), Records(12));
  Ttrnviewer& s = Show(kViewNewMailLog);
  // In the colour stored here, 0x00FFFF shows in the key line as "0000FFFF".
  s.ColorDialog2 = 0x00FFFF;
  SelectRow(0);
  QTest::keyClick(s.ListView1, Qt::Key_Space);
  EXPECT_EQ(ToCp932(s.ListView1->topLevelItem(0)->text(13)), "0000FFFF");
  EXPECT_EQ(ReadFile(paths.Log02()).substr(0, Record(1).size()), Record(1, "お知らせ", "0000FFFF"));
  QTest::keyClick(s.ListView1, Qt::Key_Space);
  // A second Space removes the colour, and the file is byte for byte what Records wrote.
  EXPECT_EQ(ReadFile(paths.Log02()), Records(12));

  // The clipboard is preset so a copy with nothing selected can be seen to leave it alone.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  s.ListView1->clearSelection();
  QTest::keyClick(s.ListView1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));  // nothing selected
  SelectRow(1);
  // Only row 1 (record 2) is selected, so the copy is a quoted header line plus one row.
  QTest::keyClick(s.ListView1, Qt::Key_C, Qt::ControlModifier);
  const std::string copied = ToCp932(QGuiApplication::clipboard()->text());
  const std::vector<std::string> lines = tarn::SplitLines(copied);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 13), "\"No.\",\"日付\",");
  EXPECT_EQ(lines[1].substr(0, 5), "\"2\",\"");
  EXPECT_NE(lines[1].find("\"from2@example.jp\",\"@example.jp\""), std::string::npos);
  // Ctrl+F copies the selected rows' From lines, each ending in CRLF.
  QTest::keyClick(s.ListView1, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(ToCp932(QGuiApplication::clipboard()->text()), "差出人 2 <from2@example.jp>\r\n");
  QTest::keyClick(s.ListView1, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(s.ListView1->selectedItems().size(), 12);

  // "No." descending, then ascending, by value; the selection stays with its rows.
  s.ListView1->clearSelection();
  // Row 8 holds record 9. The sort must keep it selected wherever it moves.
  SelectRow(8);  // "9"
  s.ListView1->header()->sectionClicked(1);
  EXPECT_EQ(s.ListView1->topLevelItem(0)->text(1), QStringLiteral("12"));
  // Descending by value gives 12, 11, 10 at the top. As text, "9" would sort above "12".
  EXPECT_EQ(s.ListView1->topLevelItem(2)->text(1), QStringLiteral("10"));
  ASSERT_EQ(s.ListView1->selectedItems().size(), 1);
  EXPECT_EQ(s.ListView1->selectedItems()[0]->text(1), QStringLiteral("9"));
  EXPECT_EQ(ViewerState().SortColumn, 1);
  EXPECT_EQ(ViewerState().SortDirection, -1);
  s.ListView1->header()->sectionClicked(1);
  EXPECT_EQ(s.ListView1->topLevelItem(0)->text(1), QStringLiteral("1"));
  // Ascending by value puts "10" at index 9. Text order would put it at index 1.
  EXPECT_EQ(s.ListView1->topLevelItem(9)->text(1), QStringLiteral("10"));
}

TEST_F(LogEdit, CommandGivenWhileALongCopyYieldsWaitsForIt) {
  WriteFile(paths.Log02(), Records(200));
  Ttrnviewer& s = Show(kViewNewMailLog);
  ASSERT_EQ(s.ListView1->topLevelItemCount(), 200);
  s.MenuItem66->setChecked(false);
  s.ListView1->selectAll();
  int rowsWhenGiven = -1;
  // The timer fires during the copy's event processing. The deletion given there must wait until
  // the copy ends.
  QTimer::singleShot(0, [&] {
    s.DeleteSelectedLogs();
    rowsWhenGiven = s.ListView1->topLevelItemCount();
  });
  QTest::keyClick(s.ListView1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(rowsWhenGiven, 200);  // the timer ran inside the copy, and the deletion waited
  // 200 copied rows plus the header line make 201 lines. After the wait, the deletion removes
  // every row and empties the file.
  EXPECT_EQ(tarn::SplitLines(ToCp932(QGuiApplication::clipboard()->text())).size(), 201u);
  EXPECT_EQ(s.ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(tarn::FileSize(paths.Log02()), 0);
}

TEST_F(LogEdit, RowsDrawnInTheirColoursWithListDraw) {
  // Row 0 carries a colour, row 1 has the subject "許可された行", and row 2 is plain.
  WriteFile(paths.Log02(), Record(1, "色付きの行", "0000FFFF") + Record(2, "許可された行") + Record(3, "普通の行"));
  auto pixelOfRow = [](Ttrnviewer& s, int row) {
    QTreeWidget* list = s.ListView1;
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    // This samples a pixel 2 px inside the row's left edge at its vertical centre.
    return list->viewport()->grab().toImage().pixelColor(rect.left() + 2, rect.center().y());
  };
  // With this debug option set, the list draws rows in their colours.
  Settings().Debug.LIST_DRAW = 1;
  Ttrnviewer& s = Show(kViewNewMailLog);
  s.resize(900, 400);
  // No row is current or selected, so no highlight covers the colours being sampled.
  s.ListView1->setCurrentItem(nullptr);
  s.ListView1->clearSelection();
  QApplication::processEvents();
  EXPECT_EQ(pixelOfRow(s, 0), QColor(255, 255, 0));   // 0x0000FFFF: red and green
  EXPECT_EQ(pixelOfRow(s, 1), QColor(240, 240, 240)); // "許可 yes"
  EXPECT_NE(managertest::SaveWindowScreenshot(s, "manager_logcolours.png"), "");

  Settings().Debug.LIST_DRAW = 0;
  s.ListView1->viewport()->update();
  // With the option off, row 0 is no longer drawn in its colour.
  EXPECT_NE(pixelOfRow(s, 0), QColor(255, 255, 0));
}

TEST_F(LogEdit, MenuItemsReachTheCommands) {
  WriteFile(paths.Log02(), Records(3000));
  Ttrnviewer& s = Show(kViewNewMailLog);
  s.ColorDialog2 = 0x00FFFF;
  SelectRow(0);
  // The colour question of a cut-short view comes whatever "確認メッセージ" says.
  s.MenuItem66->setChecked(false);
  TMessageService::SetScript({kMrCancel});
  s.Item("N15")->trigger();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text,
            "ログ表示が 2500 件以下に制限されています。\n背景色を変更すると非表示のログは削除されますが変更しても宜しいですか？");

  TMessageService::SetScript({kMrOk});
  windowtest::WhenModal([](QWidget* modal) {
    auto* dialog = qobject_cast<QColorDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ToCp932(dialog->windowTitle()), "背景色の設定");
    // The dialog starts from the last colour. 0x00FFFF is shown as red 255 and green 255.
    EXPECT_EQ(dialog->currentColor(), QColor(255, 255, 0));  // the last choice, 0x0000FFFF
    dialog->setCurrentColor(QColor(0, 0, 255));
    dialog->accept();
  });
  s.Item("N13")->trigger();
  // Choosing pure blue stores 0xFF0000: blue sits in the high byte.
  EXPECT_EQ(s.ColorDialog2, 0xFF0000);
  EXPECT_EQ(ToCp932(s.ListView1->topLevelItem(0)->text(13)), "00FF0000");
  // Changing the colour in a cut-short view drops the hidden records, leaving the 2500 shown.
  EXPECT_EQ(LineCount(paths.Log02()), 2500u * 8);
  EXPECT_EQ(Status(), "記録数 ： 2500 件");

  TMessageService::SetScript({});
  // Row 0 is still selected, so two rows are deleted: 2500 → 2498.
  SelectRow(1);
  s.PopupMenu2Popup();  // the list's menu enables its items as it pops up
  s.Item("MenuItem20")->trigger();
  EXPECT_EQ(LineCount(paths.Log02()), 2498u * 8);
}

TEST_F(LogEdit, LogsOfEntriesAndCrashRecordsOpenThroughTheScreensOpener) {
  WriteFile(paths.Log02(), Record(1) + Record(2));
  WriteFile(paths.At("LOG\\888888\\20240115103000.TXT"), IndividualLog("UIDL1"));
  WriteFile(paths.At("HOST\\ERRC01.TXT"), "crash\r\n");
  Ttrnviewer& s = Show(kViewNewMailLog);
  THeadlessFileOpener opener;
  s.SetFileOpener(&opener);
  // The entry is matched by date and UIDL to the log in the kept-mail folder, which is opened by
  // association.
  EXPECT_TRUE(s.FindIndividualLogForEntry("2024/01/15 10:30:00", true, "UIDL1"));
  EXPECT_FALSE(s.FindIndividualLogForEntry("2024/01/15 10:30:00", true, "UIDL2"));  // the caller opens the log itself
  // The crash records under HOST are joined into ERRC00.TXT, and that file is opened.
  s.ER2->trigger();
  const std::string joined = paths.At("HOST\\ERRC00.TXT");
  EXPECT_EQ(opener.Calls, (std::vector<std::string>{"assoc " + paths.At("LOG\\888888\\20240115103000.TXT"),
                                                    "assoc " + joined}));
  EXPECT_TRUE(form->HeadlessView()->Messages.empty());

  // Nothing opens the joined records: the box of the tray's item of the same name names the file.
  opener.Calls.clear();
  // When both the association and the editor fail, each is tried in turn and a single error box
  // names the joined file.
  opener.AssociationResult = opener.EditorResult = false;
  s.ER2->trigger();
  EXPECT_EQ(opener.Calls, (std::vector<std::string>{"assoc " + joined, "editor " + joined}));
  ASSERT_EQ(form->HeadlessView()->Messages.size(), 1u);
  EXPECT_EQ(form->HeadlessView()->Messages[0].Caption, "Tarnwick");
  EXPECT_EQ(form->HeadlessView()->Messages[0].Text, "ERRC00.TXTのオープンに失敗しました。\n" + joined);
  EXPECT_EQ(form->HeadlessView()->Messages[0].Icon, TMessageIcon::Error);
}

}  // namespace
