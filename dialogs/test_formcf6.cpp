// The rule-file manager and its element dialog under the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "dialogs/formcf6.h"
#include "dialogs/formcf7.h"
#include "judge/outcome.h"
#include "judge/quicktest.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "settings/mailfields.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"
#include "tray/window_testkit.h"

namespace {

// Reads the literal as CP932 bytes through FromCp932, so the expected Japanese texts can be
// compared with widget texts, which are QStrings.
QString Q(const char* cp932) { return FromCp932(cp932); }

// Each test gets a temporary program folder with two list files in LIST, a manager built on it but
// not yet shown, its element dialog, and an empty message-box script.
class RuleFileWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings go back to their defaults before the paths point at the new folder, so no value
    // from an earlier test reaches the manager.
    ResetSettings();
    paths.SetProgramDir(dir.Path());
    // With an empty script the boxes are still recorded, and the tests below show that the actions
    // those boxes confirm still go ahead.
    TMessageService::SetScript({});
    tarn::test::WriteFile(dir.File("LIST/FGL000.TXT"), fgl000);
    // One element and stage B. Its row reads FGL002.TXT, second, 1, B, which come from the file's
    // second, third and fifth lines.
    tarn::test::WriteFile(dir.File("LIST/FGL002.TXT"), "2.31\r\nsecond\r\n1\r\n0\r\nB\r\n00000000 <body> casino\r\n");
    manager = std::make_unique<TFormCF6>(paths, opener);
    // The fixture keeps only a raw pointer and never deletes the dialog itself. The dialog is
    // handed the manager when built, and TearDown resets the manager before anything else.
    elements = new TFormCF7(paths, manager.get());  // the manager's, as the screen's opener builds it
  }
  void TearDown() override {
    manager.reset();
    // The hook is cleared here as well, because an assertion that fails while a fault hook is set
    // ends the test before its own clearing line runs.
    tarn::SetFileFaultHook(nullptr);
    TMessageService::ClearScript();
    ResetSettings();
  }

  void Launch() { manager->Launch(app.font(), app.font()); }
  // Searches the top-level rows one by one by their first column. It returns nullptr when no row
  // has the name, which the delete checks rely on.
  QTreeWidgetItem* Row(const char* name) {
    for (int i = 0; i < manager->ListView1->topLevelItemCount(); ++i)
      if (manager->ListView1->topLevelItem(i)->text(0) == Q(name)) return manager->ListView1->topLevelItem(i);
    return nullptr;
  }
  // Making a file row current loads that file's elements into ListBoxF2 and its title into EditF1,
  // as the tests below check.
  void Select(const char* name) { manager->ListView1->setCurrentItem(Row(name)); }
  std::vector<std::string> RowTexts(const char* name) {
    QTreeWidgetItem* row = Row(name);
    std::vector<std::string> texts;
    // The row test in the loop condition makes a missing row give an empty vector instead of a
    // null dereference.
    for (int c = 0; row && c < 4; ++c) texts.push_back(ToCp932(row->text(c)));
    return texts;
  }
  // Fills the element dialog and presses its register button.
  void Register(const char* field, const char* value, int criterion, bool caseBox, bool required) {
    // setEditText lets a name that is not in the combo's list, such as an undefined pseudo field,
    // reach the dialog's own check.
    elements->ComboBoxF2->setEditText(Q(field));
    elements->EditF2->setText(Q(value));
    elements->ComboBoxF3->setCurrentIndex(criterion);
    elements->CheckBoxF1->setChecked(caseBox);
    elements->CheckBoxF2->setChecked(required);
    QTest::mouseClick(elements->Button1, Qt::LeftButton);
  }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    // SetScript starts a fresh record, so tests call SetScript({}) before a step to see only that
    // step's boxes.
    for (const auto& box : TMessageService::ScriptedBoxes()) texts.push_back(box.Text);
    return texts;
  }

  // This member is initialised with the fixture, before SetUp runs, so a QApplication exists
  // before any widget is built.
  QApplication& app = windowtest::EnsureApp();
  tarn::test::TempDir dir;
  TAppPaths paths;
  THeadlessFileOpener opener;
  TFormCF7* elements = nullptr;
  std::unique_ptr<TFormCF6> manager;
  const std::string fgl000 = "2.31\r\nfirst\r\n2\r\n0\r\nH\r\n00100000 From: @a.example\r\n";
};

TEST_F(RuleFileWindows, NewDenyListFromTwoElementsIsJudgedByTheQuickTest) {
  // There are three rows: the two files and the new-entry row. The new-entry row is selected and
  // shows - in its other columns.
  Launch();
  ASSERT_TRUE(manager->isVisible());
  EXPECT_EQ(manager->ListView1->topLevelItemCount(), 3);
  EXPECT_EQ(RowTexts("FGL002.TXT"), (std::vector<std::string>{"FGL002.TXT", "second", "1", "B"}));
  EXPECT_EQ(RowTexts("<新規登録>"), (std::vector<std::string>{"<新規登録>", "-", "-", "-"}));
  EXPECT_EQ(manager->ListView1->selectedItems().value(0), Row("<新規登録>"));
  EXPECT_FALSE(manager->ToolButton3->isEnabled());  // no elements yet

  // ToolButton6 opens the element dialog in add mode, with Tag 0. Each Register then shows one
  // confirmation and appends one line.
  QTest::mouseClick(manager->ToolButton6, Qt::LeftButton);
  ASSERT_TRUE(elements->isVisible());
  EXPECT_EQ(elements->windowTitle(), Q("要素追加"));
  EXPECT_EQ(elements->Tag, 0);
  Register("From:", "@spam.example", 0, false, true);
  Register("<file-ext>", "exe", 0, false, false);
  ASSERT_EQ(manager->ListBoxF2->count(), 2);
  EXPECT_EQ(manager->StatusPanel2->text(), Q("要素数 ： 2 個"));

  manager->EditF1->setText(QStringLiteral("test"));
  // The third field holds a non-number, so after saving both the file and the field read 0.
  manager->EditF3->setText(QStringLiteral("abc"));
  // Saving as new takes the number 001, the one free between 000 and 002. The status counts files
  // only, so it says three while four rows are listed.
  QTest::mouseClick(manager->ToolButton3, Qt::LeftButton);
  EXPECT_EQ(tarn::test::ReadFile(dir.File("LIST/FGL001.TXT")),
            "2.31\r\ntest\r\n0\r\n0\r\nB\r\n00100000 From: @spam.example\r\n00000000 <file-ext> exe\r\n");
  EXPECT_EQ(manager->EditF3->text(), QStringLiteral("0"));
  EXPECT_EQ(RowTexts("FGL001.TXT"), (std::vector<std::string>{"FGL001.TXT", "test", "0", "B"}));
  EXPECT_EQ(manager->StatusPanel1->text(), Q("リスト数 ： 3 個"));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"新規要素を追加登録しても宜しいですか？", "新規要素を追加登録しても宜しいですか？",
                                                  "禁止リスト@複数要素を新規登録しても宜しいですか？"}));

  // The next check or quick test reads the new file: a mail from that domain with an .exe
  // attachment is deleted by it.
  Ttrnmain form(paths);
  // The judge, mail-field and check state are reset so that the verdict comes only from this mail
  // and from the lists read from disk.
  ResetJudgeOutcome();
  ResetMailHeaderFields();
  ResetCheckRunState();
  Settings().Mail.CHK_DEL[16] = Settings().Mail.CHK_DEL[17] = 1;
  std::string head = "From: someone@spam.example\r\nSubject: invoice\r\nContent-Type: multipart/mixed; boundary=b\r\n";
  std::string body = "see the attachment\r\n";
  FillMailFieldsForJudgeTest(head, body.size(), 0);
  // The lists are read from the folder after the save, so FGL001.TXT is among them; they are freed
  // once the verdict is taken.
  LoadListsForJudgeTest(paths);
  const std::string verdict = RunJudgeTest(form, 0, head, &body, "\"invoice.exe\"");
  FreeListsForJudgeTest();
  EXPECT_NE(verdict.find("FGL001.TXT : TYPE-B"), std::string::npos) << verdict;
  EXPECT_NE(verdict.find("test"), std::string::npos) << verdict;
}

TEST_F(RuleFileWindows, ElementsAreEditedMovedAndDeleted) {
  tarn::test::WriteFile(dir.File("LIST/FGL003.TXT"),
                        "2.31\r\nthree\r\n0\r\n0\r\nH\r\n00000000 From: a@x\r\n00000000 Subject: b\r\n00000000 To: c@y\r\n");
  Launch();
  Select("FGL003.TXT");
  ASSERT_EQ(manager->ListBoxF2->count(), 3);
  EXPECT_EQ(manager->EditF1->text(), QStringLiteral("three"));

  // Shift+Up on the first element and Shift+Down on the last do nothing; otherwise the element and
  // the selection move together.
  manager->ListBoxF2->setFocus();
  // Starting on row 0, the Shift+Up is ignored. One Shift+Down then carries From: a@x to row 1,
  // and of the next two only the first moves it, to row 2.
  manager->ListBoxF2->setCurrentRow(0);
  QTest::keyClick(manager->ListBoxF2, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(manager->ListBoxF2->item(0)->text(), QStringLiteral("00000000 From: a@x"));
  QTest::keyClick(manager->ListBoxF2, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(manager->ListBoxF2->item(1)->text(), QStringLiteral("00000000 From: a@x"));
  EXPECT_EQ(manager->SelectedElement(), 1);
  QTest::keyClick(manager->ListBoxF2, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(manager->ListBoxF2, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(manager->ListBoxF2->item(2)->text(), QStringLiteral("00000000 From: a@x"));
  EXPECT_EQ(manager->SelectedElement(), 2);

  // Edit: the dialog shows the selected element; its register button puts the line in place.
  QTest::mouseClick(manager->ToolButton7, Qt::LeftButton);
  // ToolButton7 opens the dialog in edit mode, with Tag 1, filled from the selected element, which
  // is From: a@x in row 2.
  EXPECT_EQ(elements->windowTitle(), Q("要素編集"));
  EXPECT_EQ(elements->Tag, 1);
  EXPECT_EQ(elements->ComboBoxF2->currentText(), QStringLiteral("From:"));
  EXPECT_EQ(elements->EditF2->text(), QStringLiteral("a@x"));
  TMessageService::SetScript({});
  // Ticking the case box with a ## value still stores the line in row 2. The box comes back
  // cleared, and an extra notice follows the confirmation.
  Register("<header>", "##/x/", 0, true, true);
  EXPECT_EQ(manager->ListBoxF2->item(2)->text(), QStringLiteral("00100000 <header> ##/x/"));
  EXPECT_FALSE(elements->CheckBoxF1->isChecked());
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"既存要素を編集登録しても宜しいですか？",
                                                  "正規表現（特殊記号 ##）指定なので［大文字と小文字を区別］は無視しました。"}));
  // A refusal changes nothing and keeps what was typed.
  TMessageService::SetScript({});
  // An undefined pseudo field is refused with a single box and no confirmation, and the list keeps
  // its three lines.
  Register("<foo>", "x", 0, false, false);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"未定義の擬似フィールド名が指定されています。"});
  EXPECT_EQ(manager->ListBoxF2->count(), 3);
  EXPECT_EQ(elements->ComboBoxF2->currentText(), QStringLiteral("<foo>"));

  // Deleting every element: new and overwrite go off, and the dialog falls back to add mode.
  for (int n = 0; n < 3; ++n) QTest::mouseClick(manager->ToolButton8, Qt::LeftButton);
  // After three deletes of the selected element the list is empty. Both save commands, List1,
  // List2 and TB4 turn off, and the dialog leaves edit mode.
  EXPECT_EQ(manager->ListBoxF2->count(), 0);
  for (QObject* command : std::initializer_list<QObject*>{manager->ToolButton3, manager->ToolButton4})
    EXPECT_FALSE(static_cast<QWidget*>(command)->isEnabled());
  EXPECT_FALSE(manager->List1->isEnabled());
  EXPECT_FALSE(manager->List2->isEnabled());
  EXPECT_FALSE(manager->TB4->isEnabled());
  EXPECT_EQ(elements->Tag, 0);
  EXPECT_EQ(elements->windowTitle(), Q("要素追加"));
}

TEST_F(RuleFileWindows, FailedWriteAndDeleteChangeNothing) {
  Launch();
  Select("FGL000.TXT");
  ASSERT_EQ(manager->ListBoxF2->count(), 1);
  manager->EditF1->setText(QStringLiteral("changed"));
  // The hook makes every file write fail. The overwrite below must leave FGL000.TXT byte for byte
  // as fgl000 and keep the row title "first", though EditF1 reads "changed".
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  QTest::mouseClick(manager->ToolButton4, Qt::LeftButton);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"禁止リスト@複数要素を上書き保存しても宜しいですか？",
                                                  "禁止リスト@複数要素の登録に失敗しました。"}));
  EXPECT_EQ(TMessageService::ScriptedBoxes().back().Icon, TMessageIcon::Error);
  EXPECT_EQ(tarn::test::ReadFile(dir.File("LIST/FGL000.TXT")), fgl000);
  EXPECT_EQ(RowTexts("FGL000.TXT")[1], "first");

  // Now only removal fails: the file and its row both stay, and an error box is shown.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "remove"; });
  QTest::mouseClick(manager->ToolButton5, Qt::LeftButton);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_TRUE(tarn::FileExists(dir.File("LIST/FGL000.TXT")));
  EXPECT_NE(Row("FGL000.TXT"), nullptr);
  EXPECT_EQ(TMessageService::ScriptedBoxes().back().Icon, TMessageIcon::Error);

  // Without the hook the delete goes through, leaving FGL002.TXT as the only file in the count.
  QTest::mouseClick(manager->ToolButton5, Qt::LeftButton);
  EXPECT_FALSE(tarn::FileExists(dir.File("LIST/FGL000.TXT")));
  EXPECT_EQ(Row("FGL000.TXT"), nullptr);
  EXPECT_EQ(manager->StatusPanel1->text(), Q("リスト数 ： 1 個"));
}

TEST_F(RuleFileWindows, ShortFilesTemplatesSortAndOpening) {
  Settings().Tarnwick.SYS_MODE = 1;
  Settings().Debug.LIST_DRAW = 1;
  // The file holds only two lines. Its row shows - in every column but the name, even though the
  // file has a title line.
  tarn::test::WriteFile(dir.File("LIST/FGL004.TXT"), "2.31\r\nshort\r\n");
  tarn::test::WriteFile(dir.File("PLUS/PLS903.TXT"), "2.10\r\ntmpl\r\n0\r\n0\r\nH\r\n00000000 <size> 100\r\n");
  Launch();
  std::vector<QString> names;
  for (int i = 0; i < manager->ListView1->topLevelItemCount(); ++i) names.push_back(manager->ListView1->topLevelItem(i)->text(0));
  // The new-entry row comes first, then the files in name order, with the PLUS template among
  // them.
  EXPECT_EQ(names, (std::vector<QString>{Q("<新規登録>"), "FGL000.TXT", "FGL002.TXT", "FGL004.TXT", "PLS903.TXT"}));
  EXPECT_EQ(RowTexts("FGL004.TXT"), (std::vector<std::string>{"FGL004.TXT", "-", "-", "-"}));
  EXPECT_EQ(Row("FGL002.TXT")->background(1).color(), QColor(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(Row("FGL000.TXT")->background(1).style(), Qt::NoBrush);

  // A file short of its head lines: not loaded, not to be overwritten, but it can be opened.
  Select("FGL004.TXT");
  // Selecting the short file loads nothing and shows one box that begins with the file's name.
  // Overwrite is disabled, but opening stays enabled.
  EXPECT_EQ(manager->ListBoxF2->count(), 0);
  ASSERT_EQ(TMessageService::ScriptedBoxes().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].substr(0, 10), "FGL004.TXT");
  EXPECT_FALSE(manager->ToolButton4->isEnabled());
  EXPECT_TRUE(manager->ToolButton2->isEnabled());
  // With no association, the opener is first asked for one, and then the Yes answer opens the file
  // in the editor.
  opener.AssociationResult = false;
  TMessageService::SetScript({kMrYes});
  QTest::mouseClick(manager->ToolButton2, Qt::LeftButton);
  EXPECT_EQ(opener.Calls, (std::vector<std::string>{"assoc " + dir.File("LIST/FGL004.TXT"),
                                                    "editor " + dir.File("LIST/FGL004.TXT")}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"拡張子 （.TXT） はプログラムに関連付けされていません。\nメモ帳で開きますか？"});

  // Overwriting a template writes the current version and the stage of its elements.
  Select("PLS903.TXT");
  // An element added straight to the list is saved too. The file gets 2.31 in place of 2.10 and
  // stage B in place of H.
  manager->ListBoxF2->addItem(QStringLiteral("00000000 <file-name> a.scr"));
  QTest::mouseClick(manager->ToolButton4, Qt::LeftButton);
  EXPECT_EQ(tarn::test::ReadFile(dir.File("PLUS/PLS903.TXT")),
            "2.31\r\ntmpl\r\n0\r\n0\r\nB\r\n00000000 <size> 100\r\n00000000 <file-name> a.scr\r\n");

  // Column sort: descending first, then ascending, by bytes.
  manager->ListView1ColumnClick(0);
  // The new-entry row moves with the sort: it is last when descending and first when ascending. A
  // first click on column 3 sorts by stage, H before B.
  EXPECT_EQ(manager->ListView1->topLevelItem(0)->text(0), QStringLiteral("PLS903.TXT"));
  EXPECT_EQ(manager->ListView1->topLevelItem(4)->text(0), Q("<新規登録>"));
  manager->ListView1ColumnClick(0);
  EXPECT_EQ(manager->ListView1->topLevelItem(0)->text(0), Q("<新規登録>"));
  manager->ListView1ColumnClick(3);
  EXPECT_EQ(manager->ListView1->topLevelItem(0)->text(3), QStringLiteral("H"));
}

TEST_F(RuleFileWindows, ClosingSavesBothWindowsPlacesAndScreenshots) {
  Launch();
  Select("FGL002.TXT");
  manager->ListBoxF2->setCurrentRow(0);
  QTest::mouseClick(manager->ToolButton7, Qt::LeftButton);
  ASSERT_TRUE(elements->isVisible());
  QApplication::processEvents();
  EXPECT_TRUE(manager->grab().save(windowtest::ScreenshotFile("formcf6.png")));
  EXPECT_TRUE(elements->grab().save(windowtest::ScreenshotFile("formcf7.png")));

  manager->ListView1->setColumnWidth(1, 200);
  manager->close();
  EXPECT_FALSE(elements->isVisible());  // the manager closes the element dialog
  tarn::IniFile ini = SettingsIni(paths);
  // FORM_FGL holds the manager's position, size, list height and first three column widths, but no
  // COL_3. FORM_FGY holds only the element dialog's position.
  for (const char* key : {"POS_X", "POS_Y", "WIN_W", "WIN_H", "LST_H", "COL_0", "COL_1", "COL_2"})
    EXPECT_TRUE(ini.ValueExists("FORM_FGL", key)) << key;
  EXPECT_FALSE(ini.ValueExists("FORM_FGL", "COL_3"));
  EXPECT_EQ(ini.ReadInteger("FORM_FGL", "COL_1", 0), 200);
  EXPECT_EQ(ini.ReadInteger("FORM_FGL", "WIN_W", 0), manager->width());
  EXPECT_TRUE(ini.ValueExists("FORM_FGY", "POS_X"));
  EXPECT_TRUE(ini.ValueExists("FORM_FGY", "POS_Y"));

  // The next launch applies them.
  ini.WriteInteger("FORM_FGL", "WIN_W", 640);
  ini.WriteInteger("FORM_FGL", "COL_0", 120);
  // Values edited in the INI file between launches are applied by the next Launch of the same
  // manager.
  Launch();
  EXPECT_EQ(manager->width(), 640);
  EXPECT_EQ(manager->ListView1->columnWidth(0), 120);
}

// The element dialog, in the manager's font, shows every criterion whole, its label beside it and
// its buttons inside the window.
TEST_F(RuleFileWindows, ElementDialogShowsEveryCriterionWhole) {
  // Each of the three pixel sizes gets a fresh Launch in that font, with the element dialog opened
  // through Yoso1Click.
  for (const int pixels : {12, 16, 20}) {
    const QFont font = QtFontOf({"ＭＳ Ｐゴシック", pixels});
    manager->Launch(font, font);
    manager->Yoso1Click(true);
    ASSERT_TRUE(elements->isVisible());
    QComboBox* criterion = elements->ComboBoxF3;
    QStyleOptionComboBox option;
    option.initFrom(criterion);
    // The edit field's rect comes from the style rather than the combo's full width, so the space
    // of the arrow button is left out.
    const QRect field =
        criterion->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, criterion);
    for (int i = 0; i < criterion->count(); ++i)
      EXPECT_LE(QFontMetrics(criterion->font()).horizontalAdvance(criterion->itemText(i)), field.width())
          << pixels << " px, criterion " << i;
    EXPECT_LE(elements->Label3->x() + QFontMetrics(elements->Label3->font()).horizontalAdvance(elements->Label3->text()),
              criterion->x())
        << pixels;
    EXPECT_LE(elements->Button2->geometry().right(), elements->width()) << pixels;
    EXPECT_LE(elements->CheckBoxF2->geometry().bottom(), elements->height()) << pixels;
    if (pixels == 16) {
      criterion->setCurrentIndex(1);
      EXPECT_TRUE(elements->grab().save(windowtest::ScreenshotFile("formcf7_16px.png")));
    }
    // The dialog is closed each pass so that the next pass's Yoso1Click shows it again in the next
    // font.
    elements->close();
  }
}

}  // namespace
