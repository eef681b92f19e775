// The basic settings TFormCF1 with its hour picker TFormC3 under the offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

#include "dialogs/dialogs_testkit.h"
#include "dialogs/formcf1.h"
#include "dialogs/pickers.h"
#include "tray/qtext.h"

namespace {

using dialogtest::DialogTest;
using tarn::test::WriteFile;

constexpr const char kInterval[] = "メールチェックの間隔は 0 （自動チェックしない） か 3 ～ 1440 min の間で指定して下さい。";
constexpr const char kExtra[] = "\nなお、チェック間隔の最小値に関する要望はご遠慮願います。（理由はヘルプを参照）";

TEST_F(DialogTest, BasicSettingsShowTheLoadedValues) {
  tarn::IniFile ini = SettingsIni(paths);
  // LOG_BODY 0 with LOG_BODY2 1 loads as the greyed body-log state checked below.
  ini.WriteString("DEBUG", "LOG_BODY", "0");
  ini.WriteString("DEBUG", "LOG_BODY2", "1");
  ini.WriteString("MAIL", "CHK_NEW_5", "1");  // on when loaded: no picker opens
  ini.WriteString("MAIL", "HOST_REF", "1");
  TFormCF1 dialog(form);
  EXPECT_EQ(dialog.objectName(), QStringLiteral("TFormCF1"));
  EXPECT_EQ(ToCp932(dialog.windowTitle()), "基本設定");
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(TMessageService::ScriptedWindows().empty());
  EXPECT_EQ(dialog.CheckBoxNew5Tag, 1);
  EXPECT_EQ(dialog.CheckBoxBodyLog->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(dialog.CheckBoxSeiri->checkState(), Qt::PartiallyChecked);  // LIST_SEIRI missing: 2
  EXPECT_EQ(dialog.EditMailCnt->text(), QStringLiteral("15"));
  EXPECT_EQ(dialog.EditTimeOut->text(), QStringLiteral("60"));
  EXPECT_EQ(dialog.EditLogSize->text(), QStringLiteral("50"));
  EXPECT_TRUE(dialog.CheckBoxDialUser->isChecked());
  EXPECT_TRUE(dialog.CheckBoxHedLog->isChecked() && dialog.CheckBoxNewLog->isChecked() && dialog.CheckBoxLog->isChecked());
  EXPECT_EQ(ToCp932(dialog.Label2->text()), "受信環境＆動作の設定");
  EXPECT_EQ(ToCp932(dialog.LabelMailCnt->text()), "自動チェックの間隔 （分）");
  // rfind with position 0 returns 0 only when the status tip starts with the given text.
  EXPECT_EQ(ToCp932(dialog.EditSessCnt->statusTip()).rfind("セッション毎の最大処理件数を 0 （無制限）", 0), 0u);
  // The loop checks only that each named child exists under that object name, not its place or
  // state.
  for (const char* name : {"EditMailSup", "EditHLines", "EditBLines", "EditRetryCnt", "CheckBoxNew3", "CheckBoxFsStop",
                           "CheckBoxDialHang", "CheckBoxRETR", "CheckBoxIdle", "CheckBoxDebug", "CheckBoxTextStop",
                           "SpeedButton1", "Label1", "Label3", "LabelLogSize", "Button1", "Button2", "StatusBar1"})
    EXPECT_NE(dialog.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  // More than 500 dark pixels in the shot is taken as the sign that the texts were drawn.
  const QImage shot = dialogtest::Screenshot(dialog, "dialogs_formcf1.png");
  EXPECT_GT(dialogtest::DarkPixels(shot, 2), 500);

  // Greyed body log stored as LOG_BODY alone.
  dialog.Button1Click();
  // Button1Click closes through the validating close, so the file is written before the reads
  // below. LIST_SEIRI, missing at load, is stored as its loaded 2.
  ASSERT_FALSE(dialog.isVisible());
  EXPECT_EQ(SettingsIni(paths).ReadString("DEBUG", "LOG_BODY"), "1");
  EXPECT_EQ(SettingsIni(paths).ReadString("DEBUG", "LOG_BODY2"), "0");
  EXPECT_EQ(SettingsIni(paths).ReadString("OTHER", "LIST_SEIRI"), "2");
}

TEST_F(DialogTest, BasicSettingsRefuseTheFirstBadFieldAndStoreNothing) {
  struct Row {
    QLineEdit* TFormCF1::*edit;
    const char* text;
    std::string box;  // empty: stored
  };
  // Each refusal row expects exactly one box. Beside the first message, kExtra is added only below
  // the minimum: "2" gets both parts, while "1441" and "x" get kInterval alone. Empty-box rows
  // expect SESS_CNT to be stored as typed, 0 included.
  const std::vector<Row> rows = {
      {&TFormCF1::EditMailCnt, "2", std::string(kInterval) + kExtra},
      {&TFormCF1::EditMailCnt, "1441", kInterval},
      {&TFormCF1::EditMailCnt, "x", kInterval},
      {&TFormCF1::EditTimeOut, "19", "タイムアウト時間は 20 ～ 600 秒の間で指定して下さい。"},
      {&TFormCF1::EditBLines, "5", "本文チェック時の本文受信行数は 0 （全文）か 10 ～ 5000 行の間で指定して下さい。"},
      {&TFormCF1::EditSessCnt, "9", "セッション毎の最大処理件数は 0 （無指定）か 10 ～ 1000 件の間で指定して下さい。"},
      {&TFormCF1::EditLogSize, "40", "ログサイズの制限値は 50 ～ 2500 KB の間で指定して下さい。"},
      {&TFormCF1::EditSessCnt, "10", ""},
      {&TFormCF1::EditSessCnt, "0", ""},
  };
  for (const Row& r : rows) {
    // Without an ini file at the start, FileExists being false after a refused OK shows nothing
    // was stored; SetScript({}) leaves BoxTexts holding this row's boxes only.
    tarn::RemoveFile(paths.IniFile());
    TMessageService::SetScript({});
    TFormCF1 dialog(form);
    dialog.show();
    dialog.CheckBoxLog->setChecked(false);  // the size is checked all the same
    (dialog.*r.edit)->setText(QString::fromLatin1(r.text));
    // A real click goes through clicked, Button1Click and close, the same path the user takes.
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    if (r.box.empty()) {
      EXPECT_FALSE(dialog.isVisible()) << r.text;
      EXPECT_EQ(SettingsIni(paths).ReadString("MAIL", "SESS_CNT"), r.text);
      continue;
    }
    EXPECT_TRUE(dialog.isVisible()) << r.text;
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{r.box}) << r.text;
    EXPECT_FALSE(tarn::FileExists(paths.IniFile())) << r.text;
  }
}

TEST_F(DialogTest, BasicSettingsStoreTheLinesAndDropTheTraces) {
  struct Row {
    const char *h, *b, *stored;
    bool debug;
  };
  // With H 100 and B 50 the stored B_LINES is 100, the header count; with B 0 it stays 0. The
  // debug switch decides whether the ten trace files survive the store.
  for (const Row& r : std::vector<Row>{{"100", "50", "100", false}, {"100", "0", "0", true}}) {
    for (int n = 1; n <= 10; ++n) {
      char name[40];
      // Names DEBUG01.TXT to DEBUG10.TXT; %02d pads the number to two digits.
      std::snprintf(name, sizeof name, "LOG/DEBUG/DEBUG%02d.TXT", n);
      WriteFile(program.File(name), "trace");
    }
    TFormCF1 dialog(form);
    dialog.show();
    dialog.EditHLines->setText(QString::fromLatin1(r.h));
    dialog.EditBLines->setText(QString::fromLatin1(r.b));
    dialog.CheckBoxDebug->setChecked(r.debug);
    dialog.Button1Click();
    EXPECT_EQ(SettingsIni(paths).ReadString("MAIL", "B_LINES"), r.stored) << r.h << " " << r.b;
    // After a store, Settings() in memory must agree with the file.
    EXPECT_EQ(Settings().Mail.B_LINES, std::stoi(r.stored));
    // Storing with the debug switch off removes the trace files; the first and last are checked.
    EXPECT_EQ(tarn::FileExists(program.File("LOG/DEBUG/DEBUG01.TXT")), r.debug);
    EXPECT_EQ(tarn::FileExists(program.File("LOG/DEBUG/DEBUG10.TXT")), r.debug);
  }
}

TEST_F(DialogTest, BoxesWarnWhenChangedOnceLoaded) {
  SettingsIni(paths).WriteString("DEBUG", "LOG_BODY", "0");
  TFormCF1 dialog(form);
  // Each change after loading may warn. Greyed and checked body log warn, unchecked does not;
  // refresh on warns; header log and new-mail log off warn, new-mail log back on does not. The
  // boxes come in the order of the changes.
  dialog.CheckBoxBodyLog->setCheckState(Qt::PartiallyChecked);
  dialog.CheckBoxBodyLog->setCheckState(Qt::Checked);
  dialog.CheckBoxBodyLog->setCheckState(Qt::Unchecked);
  dialog.CheckBoxRefresh->setChecked(true);
  dialog.CheckBoxHedLog->setChecked(false);
  dialog.CheckBoxNewLog->setChecked(false);
  dialog.CheckBoxNewLog->setChecked(true);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kBodyLogGrayedWarning, kBodyLogCheckedWarning, kRefreshWarning,
                                                  kHeaderLogOffWarning, kNewMailLogOffWarning}));
  for (const TMessageBoxRequest& b : TMessageService::ScriptedBoxes()) EXPECT_EQ(b.Icon, TMessageIcon::Warning);
}

TEST_F(DialogTest, HourPickerWritesAtItsOwnOk) {
  TMessageService::ClearScript();  // the picker runs for real
  TFormCF1 dialog(form);
  dialog.show();
  // Cancelled: nothing written.
  windowtest::WhenModal([](QWidget* picker) { picker->findChild<QPushButton*>(QStringLiteral("Button2"))->click(); });
  QTest::mouseClick(dialog.SpeedButton1, Qt::LeftButton);
  // A cancelled picker leaves no MCJISET section at all.
  EXPECT_FALSE(SettingsIni(paths).SectionExists("MCJISET"));

  // Shown with the night hours down when no key exists; OK writes all 24 keys.
  std::vector<int> shownDown;
  // The handler records which hours show down, then lifts hour 0 and presses hour 12 before OK.
  // SpeedButtons counts from 0 while object names count from 1, so index 12 is SpeedButton13.
  windowtest::WhenModal([&shownDown](QWidget* picker) {
    auto* hours = static_cast<TFormC3*>(picker);
    for (int h = 0; h < kCheckHours; ++h)
      if (hours->SpeedButtons[h]->isChecked()) shownDown.push_back(h);
    EXPECT_EQ(hours->SpeedButtons[12]->objectName(), QStringLiteral("SpeedButton13"));
    hours->SpeedButtons[0]->click();   // up
    hours->SpeedButtons[12]->click();  // down
    hours->Button1->click();
  });
  dialog.CheckBoxNew5->setChecked(true);  // turning the box on opens the picker
  EXPECT_EQ(shownDown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 23}));
  dialog.CheckBoxNew5->setChecked(false);  // turning it off opens nothing
  // Cancelling the dialog afterwards keeps the picker's keys but stores no MAIL key.
  QTest::mouseClick(dialog.Button2, Qt::LeftButton);
  ASSERT_FALSE(dialog.isVisible());

  const tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadSectionKeys("MCJISET").size(), 24u);
  // CHK_00 is 0 after being lifted, CHK_07 stays down from the defaults, CHK_12 was pressed down,
  // and CHK_22 stays up.
  EXPECT_EQ(ini.ReadString("MCJISET", "CHK_00"), "0");
  EXPECT_EQ(ini.ReadString("MCJISET", "CHK_07"), "1");
  EXPECT_EQ(ini.ReadString("MCJISET", "CHK_12"), "1");
  EXPECT_EQ(ini.ReadString("MCJISET", "CHK_22"), "0");
  EXPECT_EQ(ini.ReadString("MAIL", "CHK_NEW_5", "<none>"), "<none>");  // the dialog was cancelled
}

TEST_F(DialogTest, HourPickerDrawsItsTexts) {
  TFormCF1 owner(form);
  // Built with a dialog as owner but never run: the test only reads its texts and draws it with
  // the hours read from the ini file.
  TFormC3 picker(&owner);
  EXPECT_EQ(ToCp932(picker.windowTitle()), "時間帯の選択");
  EXPECT_EQ(ToCp932(picker.Label1->text()), "時間帯 ： 自動チェックを実行する時間帯を選択");
  picker.SetHours(ReadCheckHours(paths));
  EXPECT_GT(dialogtest::DarkPixels(dialogtest::Screenshot(picker, "dialogs_formc3.png")), 200);
}

}  // namespace
