// The auxiliary settings TFormCF9 under the offscreen platform, with the start-up entry in a
// temporary configuration folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialogs/dialogs_testkit.h"
#include "dialogs/formcf9.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/core/alert.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"

namespace {

// Points XDG_CONFIG_HOME at a config folder inside the DialogTest program folder, so the start-up
// entry is written there. TearDown puts the old value back.
class AuxiliarySettings : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Both the value and whether it was set are kept, since restoring an unset variable means
    // unsetting it, not setting it to empty.
    savedConfig_ = config ? config : "";
    hadConfig_ = config != nullptr;
    setenv("XDG_CONFIG_HOME", (program.Path() + "/config").c_str(), 1);
    tarn::CreateDir(program.Path() + "/Tarn wick");  // a program folder with a blank
    exe = program.Path() + "/Tarn wick/tarnwk";
    // An empty file stands at the path the dialog is given as its program, and the start-up entry
    // must name this path as its target.
    tarn::test::WriteFile(exe, "");
  }
  void TearDown() override {
    if (hadConfig_)
      setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    DialogTest::TearDown();
  }
  // The place the entry must appear: autostart under the redirected configuration folder.
  std::string Entry() const { return program.Path() + "/config/autostart/Tarnwick.desktop"; }
  std::string exe;
  std::string savedConfig_;
  bool hadConfig_ = false;
};

TEST_F(AuxiliarySettings, EmptyServerWithCorrectionOnStoresNothing) {
  TFormCF9 dialog(form, nullptr, exe);
  EXPECT_EQ(ToCp932(dialog.windowTitle()), "補助設定");
  EXPECT_FALSE(dialog.CheckBoxPass->isEnabled());  // no account has a password
  const QImage shot = dialogtest::Screenshot(dialog, "dialogs_formcf9.png");
  EXPECT_GT(dialogtest::DarkPixels(shot, 2), 500);
  dialog.CheckBoxSNTP->setChecked(true);
  dialog.EditSNTP->clear();
  dialog.EditNewCnt->setText(QStringLiteral("7"));
  // With time correction ticked and no server, OK keeps the dialog open and writes nothing at all,
  // not even the counter typed beside it, so no INI file exists yet.
  dialog.Button1Click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"時刻補正に使用するNTPサーバーが指定されていません。"});
  EXPECT_EQ(TMessageService::ScriptedBoxes()[0].Icon, TMessageIcon::Warning);
  EXPECT_FALSE(tarn::FileExists(paths.IniFile()));

  dialog.EditSNTP->setText(QStringLiteral("ntp.example.test"));
  // With a server filled in, OK closes the dialog and stores both values.
  dialog.Button1Click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(SettingsIni(paths).ReadString("JIHO", "SNTPServer"), "ntp.example.test");
  EXPECT_EQ(SettingsIni(paths).ReadString("DEBUG", "NEW_CNT"), "7");
}

TEST_F(AuxiliarySettings, PasswordBoxWarnsOnlyWhenTickedByTheUser) {
  SettingsIni(paths).WriteString("HOST_3", "POP3Password", "secret");
  SettingsIni(paths).WriteString("OTHER", "ADMIN_PASS", "1");
  {
    // Scoped so that the first dialog is gone before the setting changes and the second dialog is
    // built.
    TFormCF9 dialog(form, nullptr, exe);
    // A saved password enables the box, and ADMIN_PASS 1 ticks it while loading, without any
    // warning.
    EXPECT_TRUE(dialog.CheckBoxPass->isEnabled() && dialog.CheckBoxPass->isChecked());
    EXPECT_TRUE(BoxTexts().empty());
  }
  SettingsIni(paths).WriteString("OTHER", "ADMIN_PASS", "0");
  TFormCF9 dialog(form, nullptr, exe);
  // With ADMIN_PASS 0, ticking the box by hand shows one box.
  dialog.CheckBoxPass->setChecked(true);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].rfind("登録済のアカウントのPOPパスワードが管理者パスワードになります。", 0), 0u);
}

TEST_F(AuxiliarySettings, StartupEntryFollowsTheBoxOnOk) {
  {
    TFormCF9 dialog(form, nullptr, exe);
    EXPECT_TRUE(dialog.CheckBoxSTUP->isEnabled());
    EXPECT_FALSE(dialog.CheckBoxSTUP->isChecked());
    dialog.show();
    dialog.CheckBoxSTUP->setChecked(true);
    dialog.EditSTUP->setText(QStringLiteral("-q"));
    dialog.Button1Click();
  }
  // The entry is checked with desktop-file-validate only where that tool is installed.
  if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + Entry() + "'").c_str()), 0);
  }
  TShortcut read;
  ASSERT_TRUE(ReadShortcut(Entry(), read));
  EXPECT_EQ(read.Target, exe);
  EXPECT_EQ(read.Arguments, "-q");
  {
    // A new dialog reads the box state and the arguments back from the entry; unticking the box
    // and pressing OK removes the file.
    TFormCF9 dialog(form, nullptr, exe);
    EXPECT_TRUE(dialog.CheckBoxSTUP->isChecked());
    EXPECT_EQ(dialog.EditSTUP->text(), QStringLiteral("-q"));
    dialog.show();
    dialog.CheckBoxSTUP->setChecked(false);
    dialog.Button1Click();
  }
  EXPECT_FALSE(tarn::FileExists(Entry()));
  // Another copy's entry disables the box and survives any close.
  ASSERT_TRUE(CreateShortcut(Entry(), {"/opt/other/tarnwk", "", "/opt/other/", "Tarnwick"}));
  const std::string before = tarn::test::ReadFile(Entry());
  TFormCF9 dialog(form, nullptr, exe);
  EXPECT_FALSE(dialog.CheckBoxSTUP->isEnabled() || dialog.EditSTUP->isEnabled());
  dialog.show();
  dialog.Button1Click();
  EXPECT_EQ(tarn::test::ReadFile(Entry()), before);
}

TEST_F(AuxiliarySettings, ChimeTestPlaysEveryHourWithTheChimeOffMeanwhile) {
  SettingsIni(paths).WriteString("JIHO", "USE_JIHO", "1");
  dialogtest::WriteWav(paths, "WAV\\JI12.wav", 20);  // hour 0 only; the other eleven have no file
  TFormCF9 dialog(form, nullptr, exe);
  ResetAlertState();
  HeadlessSoundDevice() = THeadlessSoundDevice{};
  // The timer fires while SpeedButton2Click plays, which shows that events run during playback.
  // Each sample records the chime setting at that moment.
  std::vector<int> chimeWhilePlaying;  // the scheduler's timer goes on while the hours play
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout,
                   [&chimeWhilePlaying] { chimeWhilePlaying.push_back(Settings().Jiho.USE_JIHO); });
  timer.start(10);
  TMessageService::SetScript({kMrYes});
  dialog.SpeedButton2Click();
  timer.stop();
  EXPECT_EQ(BoxTexts()[0].rfind("再生回数は 1 回、予想再生時間は約 2 秒です。", 0), 0u);
  const std::vector<std::string>& calls = HeadlessSoundDevice().Calls;
  // The first call starts JI12.wav. The other eleven hours each play the system default sound and
  // wait.
  ASSERT_EQ(calls.size(), 12u);
  EXPECT_EQ(calls[0], "start " + paths.At("WAV\\JI12.wav"));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "system SYSTEMDEFAULT wait"), 11);
  ASSERT_FALSE(chimeWhilePlaying.empty());
  EXPECT_EQ(std::count(chimeWhilePlaying.begin(), chimeWhilePlaying.end(), 0),
            static_cast<long>(chimeWhilePlaying.size()));  // the hourly chime stays off
  // The chime reads 0 in every sample taken during playback and is 1 again afterwards.
  EXPECT_EQ(Settings().Jiho.USE_JIHO, 1);

  // No: nothing sounds, and the chime is as it was.
  HeadlessSoundDevice().Calls.clear();
  // Answering No plays nothing and leaves the chime setting at 1.
  TMessageService::SetScript({kMrNo});
  dialog.SpeedButton2Click();
  EXPECT_TRUE(HeadlessSoundDevice().Calls.empty());
  EXPECT_EQ(Settings().Jiho.USE_JIHO, 1);
  // Reset so that no alert state from this test reaches the next one.
  ResetAlertState();
}

}  // namespace
