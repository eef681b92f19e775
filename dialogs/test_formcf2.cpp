// The deletion settings TFormCF2 with its pickers TFormC2 and TFormC4 and the template chooser
// TFormCF8 under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

#include "app/checkstate.h"
#include "check/opener.h"
#include "dialogs/dialogs_testkit.h"
#include "dialogs/formcf2.h"
#include "dialogs/formcf8.h"
#include "dialogs/pickers.h"
#include "judge/htmlbridge.h"
#include "tray/qtext.h"

namespace {

using dialogtest::DialogTest;
using tarn::test::ReadFile;
using tarn::test::WriteFile;

// Answers the next modal picker: does `edit` on it, then presses its OK.
void ConfirmPicker(std::function<void(QWidget*)> edit) {
  // edit is moved into the handler, which runs later when the next modal window opens; OK is found
  // by its object name Button1.
  windowtest::WhenModal([edit = std::move(edit)](QWidget* picker) {
    edit(picker);
    picker->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
  });
}

TEST_F(DialogTest, DeletionSettingsShowTheDefaultsWithoutKeys) {
  TFormCF2 dialog(form, nullptr);
  EXPECT_EQ(dialog.objectName(), QStringLiteral("TFormCF2"));
  EXPECT_EQ(ToCp932(dialog.windowTitle()), "削除設定");
  for (int n = 1; n <= 25; ++n) {
    // Without keys, switches 1 to 8, 16, 17, 19, 23 and 25 start on and the rest off. CheckBoxDel
    // is indexed from 1 like the names CheckBoxDel1 to CheckBoxDel25.
    const bool on = (n >= 1 && n <= 8) || n == 16 || n == 17 || n == 19 || n == 23 || n == 25;
    EXPECT_EQ(dialog.CheckBoxDel[n]->isChecked(), on) << n;
    EXPECT_EQ(dialog.findChild<QCheckBox*>(QStringLiteral("CheckBoxDel%1").arg(n)), dialog.CheckBoxDel[n]);
  }
  // Every to-only box starts off without keys.
  for (QCheckBox* b : dialog.CheckBoxToOnly) EXPECT_FALSE(b->isChecked());
  EXPECT_NE(dialog.findChild<QCheckBox*>(QStringLiteral("CheckBoxToOnlyA")), nullptr);
  EXPECT_EQ(ToCp932(dialog.CheckBoxDel[25]->text()), "禁止リスト@件名を使用 （Subject:）");
  EXPECT_EQ(ToCp932(dialog.CheckBoxDel[24]->text()), "html形式の本文チェックに HtoX を使用 （*）");
  EXPECT_EQ(ToCp932(dialog.EditInyofu->text()), ">|");
  EXPECT_EQ(ToCp932(dialog.EditDelExt->text()), "vbs:bat:pif:exe:com:scr:lnk:cpl");
  EXPECT_EQ(dialog.EditDelSize->text(), QStringLiteral("100"));
  EXPECT_EQ(ToCp932(dialog.Label9->text()), "許可条件の設定");
  EXPECT_EQ(ToCp932(dialog.Label10->text()), "削除条件の設定");
  EXPECT_EQ(ToCp932(dialog.CheckBoxDel[14]->statusTip()).rfind("許可リストに登録されていないメールを削除する", 0), 0u);
  EXPECT_TRUE(BoxTexts().empty());

  const QImage shot = dialogtest::Screenshot(dialog, "dialogs_formcf2.png");
  EXPECT_GT(dialogtest::DarkPixels(shot, 2), 500);
}

TEST_F(DialogTest, DeletionSettingsRefuseASizeOutOfRange) {
  struct Row {
    const char* size;
    bool stored;
  };
  // Sizes from 1 to 10240 inclusive are stored. 0, 10241 and a non-number are refused with an
  // error box, not a warning.
  for (const Row& r : std::vector<Row>{{"0", false}, {"10241", false}, {"abc", false}, {"1", true}, {"10240", true}}) {
    tarn::RemoveFile(paths.IniFile());
    TMessageService::SetScript({});
    TFormCF2 dialog(form, nullptr);
    dialog.show();
    dialog.CheckBoxDel[15]->setChecked(true);
    dialog.EditDelSize->setText(QString::fromLatin1(r.size));
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_EQ(dialog.isVisible(), !r.stored) << r.size;
    if (r.stored) {
      EXPECT_TRUE(BoxTexts().empty()) << r.size;
      EXPECT_EQ(SettingsIni(paths).ReadString("MAIL", "MAIL_SIZE"), r.size);
      EXPECT_EQ(SettingsIni(paths).ReadString("MAIL", "CHK_DEL_15"), "1");
    } else {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{kMailSizeMessage}) << r.size;
      EXPECT_EQ(TMessageService::ScriptedBoxes()[0].Icon, TMessageIcon::Error);
      EXPECT_FALSE(tarn::FileExists(paths.IniFile())) << r.size;  // nothing stored
    }
  }
}

TEST_F(DialogTest, DeletionSettingsStoreTheTextsAsTypedAndTheSwitchesInOrder) {
  TFormCF2 dialog(form, nullptr);
  dialog.show();
  // The list is stored as typed, while Settings() also keeps a normalised form: "VBS : exe:.Com"
  // becomes ".vbs:.exe:.com:", lower case and without blanks, each extension with a leading dot
  // and a trailing colon.
  dialog.EditDelExt->setText(QStringLiteral("VBS : exe:.Com"));
  dialog.EditInyofu->setText(QString());
  dialog.CheckBoxDel[25]->setChecked(false);  // CHK_DEL_24
  dialog.CheckBoxDel[24]->setChecked(true);   // HTOX_ON
  // Index 9 is account A: HOST_A gets TO_ONLY 1, while HOST_1 stays 0.
  dialog.CheckBoxToOnly[9]->setChecked(true);
  dialog.Button1Click();
  ASSERT_FALSE(dialog.isVisible());
  const tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadString("MAIL", "DelExt"), "VBS : exe:.Com");
  EXPECT_EQ(Settings().Mail.DelExt, "VBS : exe:.Com");
  EXPECT_EQ(Settings().Mail.DelExtNormalised, ".vbs:.exe:.com:");
  EXPECT_EQ(ini.ReadString("MAIL", "Inyofu", "<none>"), "");
  EXPECT_EQ(ini.ReadString("MAIL", "CHK_DEL_24"), "0");
  EXPECT_EQ(ini.ReadString("MAIL", "CHK_DEL_23"), "1");
  EXPECT_EQ(ini.ReadString("DEBUG", "HTOX_ON"), "1");
  EXPECT_EQ(ini.ReadString("HOST_A", "TO_ONLY"), "1");
  EXPECT_EQ(ini.ReadString("HOST_1", "TO_ONLY"), "0");
}

TEST_F(DialogTest, TheConverterBoxIsUsableOnlyWithTheConverter) {
  SettingsIni(paths).WriteString("DEBUG", "HTOX_ON", "1");
  {
    TFormCF2 dialog(form, nullptr);
    dialog.show();
    // With HTOX_ON 1 but neither converter file present, box 24 is disabled yet keeps its checked
    // value and stores it. MAIL_SIZE shows that the rest is stored as loaded.
    EXPECT_FALSE(dialog.CheckBoxDel[24]->isEnabled());
    EXPECT_TRUE(dialog.CheckBoxDel[24]->isChecked());  // greyed, keeping and storing its value
    dialog.Button1Click();
    ASSERT_FALSE(dialog.isVisible());
    EXPECT_EQ(SettingsIni(paths).ReadString("DEBUG", "HTOX_ON"), "1");
    EXPECT_EQ(SettingsIni(paths).ReadString("MAIL", "MAIL_SIZE"), "100");
  }
  // Either file, the fallback or the main name, is enough to enable the box.
  for (const char* name : {kHtmlConverterFallbackName, kHtmlConverterName}) {
    WriteFile(program.File(name), "");
    TFormCF2 dialog(form, nullptr);
    EXPECT_TRUE(dialog.CheckBoxDel[24]->isEnabled()) << name;
  }
}

TEST_F(DialogTest, SwitchesWarnOnlyOnceLoadedAndTheChooserOpensFromItsBox) {
  tarn::IniFile ini = SettingsIni(paths);
  // Six switches start on, yet building the dialog must neither warn nor open a picker or the
  // chooser.
  for (const char* key : {"CHK_DEL_10", "CHK_DEL_14", "CHK_DEL_21", "CHK_DEL_22", "CHK_DEL_9", "CHK_DEL_13"})
    ini.WriteString("MAIL", key, "1");
  TFormCF2 dialog(form, nullptr);
  EXPECT_TRUE(BoxTexts().empty());  // filling warns of nothing and opens no picker
  EXPECT_TRUE(TMessageService::ScriptedWindows().empty());

  dialog.CheckBoxDel[9]->setChecked(false);  // unchecking opens nothing
  dialog.CheckBoxDel[21]->setChecked(false);
  dialog.CheckBoxDel[10]->setChecked(false);
  dialog.CheckBoxDel[7]->setChecked(false);
  // BoxTexts accumulates over the whole script, so each expectation lists every box so far: four
  // changes give one box, three more give two.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kAllowListOffWarning});
  dialog.CheckBoxDel[10]->setChecked(true);
  dialog.CheckBoxDel[19]->setChecked(false);
  dialog.CheckBoxDel[19]->setChecked(true);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kAllowListOffWarning, kBodyNeededWarning, kRegexBodyWarning}));

  // The template box warns, then runs the chooser (logged, not shown, in a scripted run); the
  // "..." button runs it without the warning; the pickers likewise.
  TMessageService::SetScript({});
  dialog.CheckBoxDel[21]->setChecked(true);
  QTest::mouseClick(dialog.SpeedButton1, Qt::LeftButton);
  dialog.CheckBoxDel[9]->setChecked(true);
  QTest::mouseClick(dialog.SpeedButton2, Qt::LeftButton);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kTemplateUseWarning});
  // One window per action, in order: box 21, SpeedButton1, box 9, SpeedButton2.
  EXPECT_EQ(TMessageService::ScriptedWindows(), (std::vector<std::string>{"TFormCF8", "TFormCF8", "TFormC2", "TFormC4"}));
  EXPECT_FALSE(tarn::FileExists(program.File("PLUS/PLUS.CFG")));  // an unconfirmed chooser saves nothing
}

TEST_F(DialogTest, AConfirmedPickerStaysWrittenWhenTheDialogIsCancelled) {
  SettingsIni(paths).WriteString("CHARSET", "CHK_17", "1");  // a hidden box's value set by hand
  TMessageService::ClearScript();  // the pickers run for real
  TFormCF2 dialog(form, nullptr);
  dialog.show();
  ConfirmPicker([](QWidget* picker) {
    EXPECT_EQ(picker->objectName(), QStringLiteral("TFormC2"));
    // CheckBox2 is a visible box. CheckBox17 is a hidden one, whose hand-set 1 must survive the
    // picker's OK.
    auto* korean = picker->findChild<QCheckBox*>(QStringLiteral("CheckBox2"));
    EXPECT_TRUE(korean->isVisible());
    EXPECT_FALSE(picker->findChild<QCheckBox*>(QStringLiteral("CheckBox17"))->isVisible());
    korean->setChecked(true);
  });
  // Checking box 9 opens the character-set picker, which the first handler answers.
  dialog.CheckBoxDel[9]->setChecked(true);
  // The second handler answers the address grid: row 9 is labelled for account a, and row 0,
  // account 1, is edited.
  ConfirmPicker([](QWidget* picker) {
    auto* grid = picker->findChild<QTableWidget*>(QStringLiteral("StringGridDel1"));
    EXPECT_EQ(ToCp932(grid->item(9, 0)->text()), "アカウント No.a");
    grid->item(0, 1)->setText(FromCp932("a@x.jp ： b@y.jp"));
  });
  QTest::mouseClick(dialog.SpeedButton2, Qt::LeftButton);
  // A picker cancelled writes nothing.
  windowtest::WhenModal([](QWidget* picker) { picker->findChild<QPushButton*>(QStringLiteral("Button2"))->click(); });
  // Whichever picker SpeedButton3 opens is cancelled by the handler above.
  QTest::mouseClick(dialog.SpeedButton3, Qt::LeftButton);
  // Cancelling the dialog itself does not undo what the confirmed pickers wrote.
  QTest::mouseClick(dialog.Button2, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());

  const tarn::IniFile ini = SettingsIni(paths);
  // CHK_02 comes from the ticked box, CHK_17 keeps its hand-set 1 though hidden, and the untouched
  // CHK_21 is written 0.
  EXPECT_EQ(ini.ReadString("CHARSET", "CHK_02"), "1");
  EXPECT_EQ(ini.ReadString("CHARSET", "CHK_17"), "1");
  EXPECT_EQ(ini.ReadString("CHARSET", "CHK_21"), "0");
  EXPECT_EQ(ini.ReadString("HOST_1", "ToGenMeado"), "a@x.jp:b@y.jp");
  EXPECT_EQ(Settings().Host[0].ToGenMeado, "a@x.jp:b@y.jp");
  EXPECT_EQ(ini.ReadString("MAIL", "CHK_DEL_9", "<none>"), "<none>");  // the dialog itself stored nothing
}

TEST_F(DialogTest, PickersDrawTheirTexts) {
  TFormCF2 owner(form, nullptr);
  TFormC2 charsets(&owner);
  EXPECT_EQ(ToCp932(charsets.windowTitle()), "文字（言語）コードの選択");
  EXPECT_GT(dialogtest::DarkPixels(dialogtest::Screenshot(charsets, "dialogs_formc2.png")), 500);
  TFormC4 addresses(&owner);
  EXPECT_EQ(addresses.objectName(), QStringLiteral("TFormC4"));
  // The grid's viewport must be at least ten row heights tall.
  const QImage shot = dialogtest::Screenshot(addresses, "dialogs_formc4.png");
  EXPECT_GT(dialogtest::DarkPixels(shot), 300);
  // All ten rows show without scrolling.
  EXPECT_GE(addresses.StringGridDel1->viewport()->height(), addresses.StringGridDel1->rowHeight(0) * kAddressRows);
}

// ---- TFormCF8 ----

std::string Template(const std::string& comment, const std::string& stage) {
  // A template file: its first line, the comment line, two lines of 0, the type letter the list
  // shows as TYPE-H or TYPE-B, and one rule line, each ending in CRLF.
  return "2.31\r\n" + comment + "\r\n0\r\n0\r\n" + stage + "\r\n00000000 Subject: x\r\n";
}

TEST_F(DialogTest, TemplateChooserListsSwitchesAndSaves) {
  // A leading "=" in the comment loads the template unchecked, and it is not shown in the item
  // text. When the template is on, it is written back without it, as the later read of PLS000
  // shows.
  WriteFile(program.File("PLUS/PLS000.TXT"), Template("=abc", "H"));
  WriteFile(program.File("PLUS/PLS001.TXT"), Template("本文の広告", "B"));
  WriteFile(program.File("PLUS/PLS002.TXT"), Template("=html", "B"));
  THeadlessFileOpener opener;
  TFormCF8 chooser(paths, &opener, nullptr);
  EXPECT_EQ(ToCp932(chooser.windowTitle()), "テンプレートの選択");
  QListWidget& list = *chooser.CheckListBox1;
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(ToCp932(list.item(0)->text()), "000 TYPE-H ： abc");
  EXPECT_EQ(ToCp932(list.item(1)->text()), "001 TYPE-B ： 本文の広告");
  EXPECT_EQ(list.item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(list.item(1)->checkState(), Qt::Checked);
  // Checked items get the light grey 240,240,240 background; unchecked ones have no brush.
  EXPECT_EQ(list.item(1)->background().color(), QColor(240, 240, 240));
  EXPECT_EQ(list.item(0)->background().style(), Qt::NoBrush);
  EXPECT_EQ(list.currentRow(), 0);
  // The window fits the list: the buttons 8 pixels below it, the bottom 35 pixels below it.
  EXPECT_EQ(chooser.height(), list.geometry().bottom() + 1 + 35);
  EXPECT_EQ(chooser.Button1->y(), list.geometry().bottom() + 1 + 8);
  EXPECT_GT(dialogtest::DarkPixels(dialogtest::Screenshot(chooser, "dialogs_formcf8.png")), 300);

  // Checking TYPE-B warns once per opening; TYPE-H and unchecking do not.
  list.item(2)->setCheckState(Qt::Checked);
  list.item(1)->setCheckState(Qt::Unchecked);
  // Item 2 is TYPE-B and warns; checking item 1 again in the same opening adds no second box, and
  // TYPE-H item 0 adds none.
  list.item(1)->setCheckState(Qt::Checked);
  list.item(0)->setCheckState(Qt::Checked);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"TYPE-B は本文データの受信が必要であり、通信時間が増加します。"});

  // Ctrl+C copies the selected template; a double click opens it only with SYS_MODE.
  list.setCurrentRow(1);
  QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(ToCp932(QGuiApplication::clipboard()->text()), Template("本文の広告", "B"));
  chooser.CheckListBox1DblClick();
  // Without SYS_MODE the double click opens nothing. With SYS_MODE 1 it asks the opener to open
  // PLS001.TXT by its file association.
  EXPECT_TRUE(opener.Calls.empty());
  Settings().Tarnwick.SYS_MODE = 1;
  chooser.CheckListBox1DblClick();
  EXPECT_EQ(opener.Calls, std::vector<std::string>{"assoc " + program.File("PLUS/PLS001.TXT")});

  // OK writes comments and switches; a template that cannot be written is told and shown as it is.
  tarn::SetFileFaultHook([this](std::string_view op, const std::string& path) {
    return op == "write" && path == program.File("PLUS/PLS002.TXT");
  });
  QTest::mouseClick(chooser.Button1, Qt::LeftButton);
  tarn::SetFileFaultHook(nullptr);
  // Two boxes so far: the TYPE-B warning, and the write failure, whose text is the message, a
  // newline and the path.
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(BoxTexts()[1], std::string(kTemplateWriteFailedMessage) + "\n" + program.File("PLUS/PLS002.TXT"));
  EXPECT_EQ(TMessageService::ScriptedBoxes()[1].Icon, TMessageIcon::Error);
  EXPECT_EQ(list.item(2)->checkState(), Qt::Unchecked);
  EXPECT_EQ(ReadFile(program.File("PLUS/PLS000.TXT")), Template("abc", "H"));
  // PLUS.CFG holds 1000 bytes, one per template number: 1 for a template that is on, 0 for one
  // that is off, 0xFF for a number with no template. Here 000 and 001 are on, and 002 is 0 like
  // its unchecked item.
  std::string expected(1000, '\xff');
  expected[0] = 1;
  expected[1] = 1;
  expected[2] = 0;
  EXPECT_EQ(ReadFile(program.File("PLUS/PLUS.CFG")), expected);
  // The run state takes the same switch for 002.
  EXPECT_EQ(CheckRunState().TemplateSwitches[2], 0);
}

TEST_F(DialogTest, TemplateChooserWithoutTemplates) {
  TFormCF8 chooser(paths, nullptr, nullptr);
  // With no templates the list holds one placeholder item and is disabled.
  ASSERT_EQ(chooser.CheckListBox1->count(), 1);
  EXPECT_EQ(ToCp932(chooser.CheckListBox1->item(0)->text()), kNoTemplateItem);
  EXPECT_FALSE(chooser.CheckListBox1->isEnabled());
  // Cancel writes nothing; OK writes every number as absent.
  chooser.show();
  QTest::mouseClick(chooser.Button2, Qt::LeftButton);
  EXPECT_FALSE(tarn::FileExists(program.File("PLUS/PLUS.CFG")));
  chooser.Button1Click();
  EXPECT_EQ(ReadFile(program.File("PLUS/PLUS.CFG")), std::string(1000, '\xff'));
}

}  // namespace
