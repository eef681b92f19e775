// The notification settings TFormCF3 under the offscreen platform, on a headless main form.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

#include "dialogs/dialogs_testkit.h"
#include "dialogs/formcf3.h"
#include "dialogs/formcf5.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/core/alert.h"
#include "tray/core/barcommands.h"
#include "tray/core/wavfile.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/window_testkit.h"

namespace {

using dialogtest::DialogTest;

class NotificationSettings : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    HeadlessBarView() = THeadlessBarView{};
    HeadlessSoundDevice() = THeadlessSoundDevice{};
    ResetAlertState();
  }
  void TearDown() override {
    ResetAlertState();
    DialogTest::TearDown();
  }
  THeadlessMainView& View() { return *form.HeadlessView(); }
  void WriteWav(const std::string& relative, int ms) { dialogtest::WriteWav(paths, relative, ms); }
};

// Opening the dialog with CHK_NEW_4 on should show the bar and zero the countdown, so the
// countdown starts at a value the dialog must clear.
TEST_F(NotificationSettings, BarSwitchActsAtOnceAndCancelPutsItBack) {
  SettingsIni(paths).WriteBool("MAIL", "CHK_NEW_4", true);
  View().BarShown = false;
  form.Schedule.BarCountdown = 9999;
  TFormCF3 dialog(form);
  EXPECT_EQ(ToCp932(dialog.windowTitle()), "通知設定");
  EXPECT_TRUE(View().BarShown);  // an enabled bar is shown while the dialog is open
  EXPECT_EQ(form.Schedule.BarCountdown, 0);
  EXPECT_TRUE(dialog.CheckBox1->isChecked() && dialog.CheckBox3->isChecked());  // missing POPUPX keys
  EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("%d %w %t"));
  const QImage shot = dialogtest::Screenshot(dialog, "dialogs_formcf3.png");
  // More than 500 dark pixels in the screenshot means the dialog's texts were drawn, so a blank
  // render fails here.
  EXPECT_GT(dialogtest::DarkPixels(shot, 2), 500);
  // Leaving a text field previews both texts on the shown bar; only OK writes them.
  dialog.Edit2->setText(QStringLiteral("%n new"));
  // setText never emits editingFinished, so the signal is sent by hand; the bar preview runs on
  // that signal.
  emit dialog.Edit2->editingFinished();
  EXPECT_EQ(form.Bar.TEXT_02, "%n new");
  // TEXT_01 was not edited but is still copied to the bar, which shows that leaving one field
  // previews both texts.
  EXPECT_EQ(form.Bar.TEXT_01, "%d %w %t");

  // Unchecking the switch hides the bar and clears CHK_NEW[4] in memory at once, before any OK.
  dialog.CheckBoxNew4->setChecked(false);
  EXPECT_FALSE(View().BarShown);
  EXPECT_EQ(Settings().Mail.CHK_NEW[4], 0);
  // The program on new mail stores the switch before the tool dialog opens on its slot.
  TMessageService::SetScript({});
  dialog.SpeedButton4Click();
  EXPECT_EQ(TMessageService::ScriptedWindows().back(), "TFormCF5");
  EXPECT_EQ(SettingsIni(paths).ReadString("MAIL", "CHK_NEW_4"), "0");
  // form.Tag stays 0 after the tool dialog returns.
  EXPECT_EQ(form.Tag, 0);
  // This edit must not reach the ini, because the dialog is cancelled below.
  dialog.Edit1->setText(QStringLiteral("changed"));
  // A font chosen is written at once, whatever becomes of the dialog.
  TFontSpec chosen = form.FontDialog1;
  chosen.Height = 20;
  // FontAnswer points at a stack object, so it is set back to null right after the click and the
  // view keeps no pointer to it.
  HeadlessBarView().FontAnswer = &chosen;
  dialog.SpeedButton2Click();
  HeadlessBarView().FontAnswer = nullptr;
  // Button2 is the cancel path. It puts CHK_NEW_4 back to 1 in both the ini and Settings, while
  // the font file written by SpeedButton2Click keeps Height 20.
  dialog.Button2->click();
  TFontSpec kept;
  ASSERT_TRUE(LoadFontFile(paths.At("tarnwk.fnt"), kept));
  EXPECT_EQ(kept.Height, 20);
  EXPECT_EQ(SettingsIni(paths).ReadString("MAIL", "CHK_NEW_4"), "1");
  EXPECT_EQ(Settings().Mail.CHK_NEW[4], 1);
  EXPECT_TRUE(SettingsIni(paths).ReadString("POPUPX", "TEXT_01").empty());  // only OK writes POPUPX
}

TEST_F(NotificationSettings, OpeningBringsAHiddenBarBackIntoTheWorkArea) {
  struct Row {
    const char* what;
    int countdown;
    bool fixed;
    TRect bar;
    int fixedLeft, fixedTop, lastLeft, lastTop;
    int wantLeft, wantTop, wantLastLeft;
  };
  // A 160 x 24 bar on an 800 x 600 work area.
  for (const Row& r : std::vector<Row>{
           {"fixed place inside: there, and it is the last place too", 9999, true, {0, -100, 160, -76}, 300, 200, 10, 10,
            300, 200, 300},
           {"fixed place partly outside: the last place", 9999, true, {0, -100, 160, -76}, 700, 200, 10, 10, 10, 10, 10},
           {"not fixed: the last place", 12, false, {0, -100, 160, -76}, 300, 200, 50, 60, 50, 60, 50},
           {"no place fits: pushed inside", 9999, false, {700, 590, 860, 614}, 0, 0, 790, 590, 640, 576, 790},
           {"shown (no countdown): left where it is", 0, true, {700, 590, 860, 614}, 300, 200, 10, 10, 700, 590, 10},
       }) {
    SCOPED_TRACE(r.what);
    View().WorkArea = TRect{0, 0, 800, 600};
    View().Bar = r.bar;
    form.MenuItem4Checked = r.fixed;
    form.Tray.BarFixedLeft = r.fixedLeft;
    form.Tray.BarFixedTop = r.fixedTop;
    form.Tray.BarLastLeft = r.lastLeft;
    form.Tray.BarLastTop = r.lastTop;
    form.Schedule.BarCountdown = r.countdown;
    TFormCF3 dialog(form);
    EXPECT_EQ(View().Bar.Left, r.wantLeft);
    EXPECT_EQ(View().Bar.Top, r.wantTop);
    EXPECT_EQ(form.Tray.BarLastLeft, r.wantLastLeft);
    // Every row ends with the countdown at 0, whichever place was picked.
    EXPECT_EQ(form.Schedule.BarCountdown, 0);
  }
}

TEST_F(NotificationSettings, ToolDialogFromHereOpensOnTheNewMailProgram) {
  TFormCF3 dialog(form);
  int slot = -1;
  TMessageService::ClearScript();
  // The callback runs on the modal window; closing it lets SpeedButton4Click return, so the test
  // cannot hang.
  windowtest::WhenModal([&slot](QWidget* modal) {
    auto* tools = qobject_cast<TFormCF5*>(modal);
    if (tools) slot = tools->ComboBox1->currentIndex();
    modal->close();
  });
  dialog.SpeedButton4Click();
  // The tool dialog must open on the new-mail program's slot, and form.Tag is left at 0.
  EXPECT_EQ(slot, kNewMailSlot);
  EXPECT_EQ(form.Tag, 0);
}

TEST_F(NotificationSettings, ComingBackToTheProgramBringsItsBoxForward) {
  TFormCF3 dialog(form);
  dialog.show();
  QMessageBox box(QMessageBox::Warning, FromCp932("Tarnwick"), QStringLiteral("text"));
  box.setModal(false);
  // The box is non-modal, so the dialog can still be activated over it below.
  box.show();
  QApplication::processEvents();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // The signal is emitted directly to stand for the user switching back to the program; the open
  // box must then become the active window rather than the dialog.
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), &box);
}

TEST_F(NotificationSettings, OkWritesTheBarKeysAndTheThreeStateAccounts) {
  SettingsIni(paths).WriteInteger("HOST_2", "NOTICE_OFF", 1);
  TFormCF3 dialog(form);
  // HOST_2 NOTICE_OFF=1 loads as partially checked, and the unset HOST_1 loads as unchecked.
  // Setting Checked below is written as 2.
  EXPECT_EQ(dialog.CheckBoxAcOff[1]->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(dialog.CheckBoxAcOff[0]->checkState(), Qt::Unchecked);
  dialog.CheckBoxAcOff[0]->setCheckState(Qt::Checked);
  dialog.Edit2->setText(QStringLiteral("%n new"));
  dialog.CheckBox2->setChecked(true);
  dialog.TrackBar1->setValue(15);
  // Moving the slider updates the seconds label at once, before OK.
  EXPECT_EQ(ToCp932(dialog.Label4->text()), "15 秒");
  dialog.OkClick();
  const tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadString("HOST_1", "NOTICE_OFF"), "2");
  EXPECT_EQ(ini.ReadString("HOST_2", "NOTICE_OFF"), "1");
  EXPECT_EQ(ini.ReadString("POPUPX", "TEXT_02"), "%n new");
  EXPECT_EQ(ini.ReadString("POPUPX", "CHK_02"), "1");
  // CHK_01 is written as 1 though untouched, because missing POPUPX keys load as checked.
  EXPECT_EQ(ini.ReadString("POPUPX", "CHK_01"), "1");
  EXPECT_EQ(ini.ReadString("MAIL", "POPUP_SEC"), "15");
  EXPECT_EQ(form.Bar.TEXT_02, "%n new");
  EXPECT_EQ(form.Bar.CHK[2], 1);
  // OK leaves dialog.Tag at 1.
  EXPECT_EQ(dialog.Tag, 1);
}

TEST_F(NotificationSettings, SoundTestEstimatesAndPlaysThroughTheDevice) {
  // No sounds at all: 0 plays, 1 second, then only the mail beep.
  TSoundTestPlan plan = PlanSoundTest(form);
  TMessageBoxRequest ask = SoundTestQuestion(plan);
  // With no sound files the plan holds 0 plays, about 1 second, and the question icon.
  EXPECT_EQ(ask.Text, "再生回数は 0 回、予想再生時間は約 1 秒です。\nテスト再生を実行しても宜しいですか？\n（※テスト開始後は中断不可）");
  EXPECT_EQ(ask.Icon, TMessageIcon::Question);
  TFormCF3 dialog(form);
  TMessageService::SetScript({kMrYes});
  dialog.SpeedButton1Click();
  // After Yes, the only device call is the system mail beep.
  EXPECT_EQ(HeadlessSoundDevice().Calls, std::vector<std::string>{"system MailBeep"});

  // Ten 10-second account sounds, no default: 10 plays, 101 seconds, the warning icon.
  for (int slot = 0; slot < 10; ++slot)
    WriteWav("WAV\\MAIL" + std::string(1, "123456789a"[slot]) + ".wav", 10000);
  // Slots 0 to 9 map to the file suffixes 1 to 9 and a. Ten 10 s files give 10 plays, an estimate
  // of about 101 seconds and the warning icon.
  plan = PlanSoundTest(form);
  ask = SoundTestQuestion(plan);
  EXPECT_EQ(plan.Plays, 10);
  EXPECT_EQ(ask.Text.rfind("再生回数は 10 回、予想再生時間は約 101 秒です。", 0), 0u);
  EXPECT_EQ(ask.Icon, TMessageIcon::Warning);
  EXPECT_EQ(ask.Buttons, TMessageButtons::YesNo);
}

TEST_F(NotificationSettings, SoundTestPlaysAccountSoundsThenTheCappedDefault) {
  WriteWav("WAV\\MAIL2.wav", 50);
  WriteWav("WAV\\MAIL4.WAV", 30);  // any letter case, as the alert finds it
  // The 8000 ms default sound is counted as 5000 in TotalMs, so the default is capped at 5 s;
  // account sounds count in full.
  WriteWav("WAV\\MAIL.wav", 8000);
  const TSoundTestPlan plan = PlanSoundTest(form);
  EXPECT_EQ(plan.Plays, 3);
  EXPECT_EQ(plan.TotalMs, 50 + 30 + 5000);
  HeadlessSoundDevice().Calls.clear();
  std::vector<int> waits;
  // The waits run 50 and 30, each followed by a 100 ms gap, then 5000 for the capped default. The
  // stop call then ends the default before its 8000 ms.
  PlaySoundTest(form, plan, [&waits](int ms) { waits.push_back(ms); }, [] {});
  ASSERT_EQ(HeadlessSoundDevice().Calls.size(), 4u);
  EXPECT_EQ(HeadlessSoundDevice().Calls[0], "start " + paths.At("WAV\\MAIL2.wav"));
  EXPECT_EQ(HeadlessSoundDevice().Calls[1], "start " + paths.At("WAV\\MAIL4.WAV"));
  EXPECT_EQ(HeadlessSoundDevice().Calls[2].rfind("start ", 0), 0u);
  EXPECT_EQ(HeadlessSoundDevice().Calls[3].rfind("stop ", 0), 0u);
  EXPECT_EQ(waits, (std::vector<int>{50, 100, 30, 100, 5000}));
}

TEST_F(NotificationSettings, SoundTestYesPlaysWithTheEventLoopRunning) {
  WriteWav("WAV\\MAIL3.wav", 60);
  WriteWav("WAV\\MAIL.wav", 60);
  TFormCF3 dialog(form);
  HeadlessSoundDevice().Calls.clear();
  int ticks = 0;  // the scheduler's timer goes on while the sounds play
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  // A 10 ms timer stands in for the scheduler; a nonzero tick count shows events were handled
  // while the sounds played.
  timer.start(10);
  TMessageService::SetScript({kMrYes});
  dialog.SpeedButton1Click();
  ASSERT_EQ(TMessageService::ScriptedBoxes().size(), 1u);
  // Only one box is shown, the question, and it counts the two 60 ms sounds: the account sound,
  // then the default.
  EXPECT_EQ(TMessageService::ScriptedBoxes()[0].Text.rfind("再生回数は 2 回、予想再生時間は約 1 秒です。", 0), 0u);
  const std::vector<std::string>& calls = HeadlessSoundDevice().Calls;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "start " + paths.At("WAV\\MAIL3.wav"));
  EXPECT_EQ(calls[1], "start " + paths.At("WAV\\MAIL.wav"));
  EXPECT_EQ(calls[2].rfind("stop ", 0), 0u);
  EXPECT_GT(ticks, 0);

  // No: nothing sounds.
  HeadlessSoundDevice().Calls.clear();
  TMessageService::SetScript({kMrNo});
  dialog.SpeedButton1Click();
  // With No, the device gets no call.
  EXPECT_TRUE(HeadlessSoundDevice().Calls.empty());
}

}  // namespace
