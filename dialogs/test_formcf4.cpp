// The settings dialogs' frame and the account dialog TFormCF4 under the offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QScreen>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "dialogs/dialogs_testkit.h"
#include "dialogs/formcf4.h"
#include "dialogs/settingsdialog.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"
#include "settings/settings.h"
#include "tests/support/fakepop3.h"
#include "tests/support/fastclock.h"
#include "tests/support/tempdir.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/window_testkit.h"

namespace {

using dialogtest::DialogTest;

// A validating dialog of the frame: one whole number of 1 to 60 stored as MAIL MailCheckCnt.
class NumberDialog : public TSettingsDialog {
 public:
  // The dialog is built on page 1's frame description; the edit starts at the current MailCheckCnt
  // and goes into the frame's ContentLayout.
  explicit NumberDialog(Ttrnmain& form) : TSettingsDialog(form, *SettingsDialogOfPage(1), nullptr) {
    Edit = new QLineEdit(QString::number(Settings().Mail.MailCheckCnt), this);
    ContentLayout->addWidget(Edit);
  }
  QLineEdit* Edit;
  // FollowUps counts AfterStore calls, so it shows whether a store got past its write.
  int FollowUps = 0;

 protected:
  // Returning true makes a confirmed close run ValidateFields and then StoreControls.
  bool Validates() const override { return true; }
  std::optional<TMessageBoxRequest> ValidateFields() override {
    // One field is checked: its text, the range 1 to 60, and the box to show when it is out of
    // range or not a whole number, as with "12MB".
    return FirstBadField({{ToCp932(Edit->text()), 1, 60, "メールチェックの間隔が不正です。"}});
  }
  // ReadWholeNumber parses the text into Settings().Mail.MailCheckCnt; the frame then writes the
  // ini.
  void StoreControls() override { ReadWholeNumber(ToCp932(Edit->text()), 1, 60, Settings().Mail.MailCheckCnt); }
  void AfterStore() override { ++FollowUps; }
};

TEST_F(DialogTest, ValidatingCloseKeepsTheDialogOpenUntilStored) {
  NumberDialog dialog(form);
  dialog.show();
  // Closing unconfirmed stores nothing.
  dialog.Edit->setText(QStringLiteral("15"));
  // Tag is 0, so the close is unconfirmed: the dialog hides and no ini file appears.
  dialog.close();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(tarn::FileExists(paths.IniFile()));

  // A bad field: its box, the dialog stays, nothing stored.
  dialog.show();
  dialog.Edit->setText(QStringLiteral("12MB"));
  // Tag 1 asks for validate and store. The bad field refuses the close, resets Tag to 0 and shows
  // an error box.
  dialog.Tag = 1;
  dialog.close();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.Tag, 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"メールチェックの間隔が不正です。"});
  EXPECT_EQ(TMessageService::ScriptedBoxes()[0].Icon, TMessageIcon::Error);
  EXPECT_FALSE(tarn::FileExists(paths.IniFile()));

  // A store whose write fails: told, still open.
  dialog.Edit->setText(QStringLiteral("15"));
  // The hook fails every write and rename; it is cleared right after, so the next close can store.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write" || op == "rename"; });
  dialog.Tag = 1;
  dialog.close();
  tarn::SetFileFaultHook(nullptr);
  EXPECT_TRUE(dialog.isVisible());
  // A failed write keeps the dialog open and skips AfterStore.
  EXPECT_EQ(dialog.FollowUps, 0);
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(BoxTexts()[1].rfind("設定の書き込みに失敗しました。", 0), 0u);

  // Then it stores, reads back and closes.
  dialog.Tag = 1;
  dialog.close();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.Tag, 1);
  EXPECT_EQ(dialog.FollowUps, 1);
  // The stored 15 is read back from the ini file itself.
  EXPECT_EQ(SettingsIni(paths).ReadInteger("MAIL", "MailCheckCnt", 0), 15);
}

TEST_F(DialogTest, HintsGoToTheStatusBarAndEditsCountBytes) {
  NumberDialog dialog(form);
  // The text after the leading bar becomes the status tip, and the tool tip stays empty.
  TSettingsDialog::SetHint(dialog.Edit, "|メールチェックの間隔を指定");
  EXPECT_EQ(dialog.Edit->toolTip(), QString());
  QStatusTipEvent tip(dialog.Edit->statusTip());
  dialog.show();
  // The dialog is made active before the status-tip event is sent to its edit.
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(dialog.isActiveWindow());
  QApplication::sendEvent(dialog.Edit, &tip);
  EXPECT_EQ(ToCp932(dialog.StatusBar1->currentMessage()), "メールチェックの間隔を指定");

  // The limit counts CP932 bytes: "ab" is 2 and each kana is 2, so "abあ" is 4 and fits within 5.
  // Adding "い" would make 6, so the text is cut at a whole character.
  TSettingsDialog::LimitBytes(dialog.Edit, 5);
  dialog.Edit->setText(FromCp932("abあいう"));  // 8 bytes: "abあ" fits, "い" would split
  EXPECT_EQ(ToCp932(dialog.Edit->text()), "abあ");
}

TEST_F(DialogTest, PlacedByTheDesktopWhenTheScreenIsHidden) {
  NumberDialog dialog(form);
  // The dialog is centred on the given point, so its top-left is 800 minus half its width and 600
  // minus half its height.
  dialog.PlaceOverHiddenScreen(800, 600);
  EXPECT_EQ(dialog.pos(), QPoint(800 - dialog.width() / 2, 600 - dialog.height() / 2));
  // kCentreOnDesktop centres the dialog on the primary screen's available area; the 1 pixel slack
  // covers halving odd sizes.
  dialog.PlaceOverHiddenScreen(kCentreOnDesktop, kCentreOnDesktop);
  const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(std::abs(dialog.geometry().center().x() - desktop.center().x()), 1);
  EXPECT_LE(std::abs(dialog.geometry().center().y() - desktop.center().y()), 1);
}

// ---- TFormCF4 ----

void WriteAccounts(const TAppPaths& paths) {
  // HOST_3 gets a display name. HOST_4 gets a host, a user and the extra keys TOP_PLUS, COUNT_RV,
  // NOOP_SEC and PORT_NO 995, which the delete test checks are kept.
  tarn::IniFile ini = SettingsIni(paths);
  ini.WriteString("HOST_3", "POP3HostName", "pop.example.jp");
  ini.WriteString("HOST_3", "POP3Display", "Work");
  ini.WriteString("HOST_4", "POP3HostName", "mail.example.jp");
  ini.WriteString("HOST_4", "POP3UserName", "bob");
  ini.WriteInteger("HOST_4", "TOP_PLUS", 1);
  ini.WriteInteger("HOST_4", "COUNT_RV", 1);
  ini.WriteInteger("HOST_4", "NOOP_SEC", 30);
  ini.WriteInteger("HOST_4", "PORT_NO", 995);
}

TEST_F(DialogTest, AccountDialogOpensOnTheFirstSlot) {
  WriteAccounts(paths);
  form.Tray.EngineStopped = true;
  form.Tray.EngineRestartDue = true;
  tarn::test::ScopedNoPauses noPauses;
  TFormCF4 dialog(form);
  EXPECT_EQ(dialog.objectName(), QStringLiteral("TFormCF4"));
  EXPECT_EQ(ToCp932(dialog.windowTitle()), "アカウントの登録");
  // Ten slots are labelled 1 to 9 and a. A label uses POP3Display when set ("Work"), else the host
  // name, else the unregistered text.
  ASSERT_EQ(dialog.ComboBox1->count(), 10);
  EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(2)), "3. Work");
  EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(3)), "4. mail.example.jp");
  EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(4)), "5. 未登録");
  EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(9)), "a. 未登録");
  EXPECT_EQ(dialog.ComboBox1->currentIndex(), 0);
  // Slot 1 is empty, so it shows port 110 and count 1.
  EXPECT_EQ(dialog.EditPortNo1->text(), QStringLiteral("110"));
  EXPECT_EQ(dialog.EditChkCnt->text(), QStringLiteral("1"));
  EXPECT_EQ(dialog.MaskEdit1->echoMode(), QLineEdit::Password);
  // The engine was started for the dialog.
  EXPECT_FALSE(form.Tray.EngineStopped);
  EXPECT_FALSE(form.Tray.EngineRestartDue);
  // Each control can be found by its object name.
  for (const char* name : {"Label1", "LabelHost1", "EditHost1", "LabelUser1", "EditUser1", "LabelMask1", "MaskEdit1",
                           "Labelhyo1", "Edithyo1", "CheckBoxApop1", "LabelPortNo1", "EditPortNo1", "LabelChkCnt",
                           "EditChkCnt", "SpeedButton1", "Button1", "Button2", "Button3", "StatusBar1"})
    EXPECT_NE(dialog.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  // The count field's status tip gives its range, 0 to 96.
  EXPECT_EQ(ToCp932(dialog.EditChkCnt->statusTip()).rfind("メールチェックの間隔倍率を 0～96", 0), 0u);

  // Choosing a slot shows it and drops the edits of the one shown before.
  dialog.EditHost1->setText(QStringLiteral("typed.example.jp"));
  dialog.ComboBox1->setCurrentIndex(3);
  // ComboBox1Change is called after setCurrentIndex to load the slot; the typed host of the slot
  // shown before is dropped.
  dialog.ComboBox1Change();
  EXPECT_EQ(dialog.EditHost1->text(), QStringLiteral("mail.example.jp"));
  EXPECT_EQ(dialog.EditPortNo1->text(), QStringLiteral("995"));
  dialog.ComboBox1->setCurrentIndex(0);
  dialog.ComboBox1Change();
  EXPECT_EQ(dialog.EditHost1->text(), QString());

  const QImage shot = dialogtest::Screenshot(dialog, "dialogs_formcf4.png");
  EXPECT_GT(dialogtest::DarkPixels(shot, 3), 200);  // the labels' Japanese texts are drawn
}

TEST_F(DialogTest, RegisterStoresTheSlotWithItsPasswordEncoded) {
  WriteAccounts(paths);
  TFormCF4 dialog(form);
  dialog.ComboBox1->setCurrentIndex(1);
  dialog.EditHost1->setText(QStringLiteral("pop.example.net"));
  dialog.EditUser1->setText(QStringLiteral("carol"));
  dialog.MaskEdit1->setText(QStringLiteral("Plain-Secret-77"));
  // Port 0 and count 96 are the edge values that must still be accepted.
  dialog.EditPortNo1->setText(QStringLiteral("0"));
  dialog.EditChkCnt->setText(QStringLiteral("96"));
  dialog.CheckBoxApop1->setChecked(true);
  QTest::mouseClick(dialog.Button1, Qt::LeftButton);

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"アカウントを登録しました。"});
  EXPECT_EQ(TMessageService::ScriptedBoxes()[0].Icon, TMessageIcon::Information);
  const tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadString("HOST_2", "POP3HostName"), "pop.example.net");
  EXPECT_EQ(ini.ReadString("HOST_2", "POP3UserName"), "carol");
  EXPECT_EQ(ini.ReadInteger("HOST_2", "PORT_NO", -1), 0);
  EXPECT_EQ(ini.ReadInteger("HOST_2", "CHK_CNT", -1), 96);
  EXPECT_EQ(ini.ReadInteger("HOST_2", "USE_APOP", -1), 1);
  EXPECT_FALSE(ini.ReadString("HOST_2", "POP3Password").empty());
  // The ini holds an encoded password, never the plain text. Settings holds the decoded text after
  // the ini is read back.
  EXPECT_EQ(IniText().find("Plain-Secret-77"), std::string::npos);
  EXPECT_EQ(Settings().Host[1].POP3Password, "Plain-Secret-77");  // read back and decoded
  // The slot's combo label is refreshed with the new host.
  EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(1)), "2. pop.example.net");
}

TEST_F(DialogTest, RegisterRefusesBadFieldsAndStoresNothing) {
  struct Row {
    const char *chkCnt, *port, *box;
  };
  // Each row has one bad field. 97, -1 and x fail the count, -1 and 11a fail the port, and an
  // empty port is reported as a missing field.
  for (const Row& r : std::vector<Row>{{"97", "110", "間隔倍率の指定が不正です。"},
                                       {"-1", "110", "間隔倍率の指定が不正です。"},
                                       {"x", "110", "間隔倍率の指定が不正です。"},
                                       {"1", "-1", "ポート番号の指定が不正です。"},
                                       {"1", "11a", "ポート番号の指定が不正です。"},
                                       {"1", "", "POPサーバー，ユーザー名，パスワードまたはポート番号が指定されていません。"}}) {
    // The script is reset for each row, so BoxTexts holds only that row's box.
    TMessageService::SetScript({});
    TFormCF4 dialog(form);
    dialog.EditHost1->setText(QStringLiteral("h"));
    dialog.EditUser1->setText(QStringLiteral("u"));
    dialog.MaskEdit1->setText(QStringLiteral("p"));
    dialog.EditChkCnt->setText(QString::fromLatin1(r.chkCnt));
    dialog.EditPortNo1->setText(QString::fromLatin1(r.port));
    // Button1Click takes the sender; passing Button1 takes the register path.
    dialog.Button1Click(dialog.Button1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{r.box}) << r.chkCnt << " " << r.port;
    // No ini file exists after a refusal, so nothing was written.
    EXPECT_FALSE(tarn::FileExists(paths.IniFile())) << r.box;
  }
}

TEST_F(DialogTest, DeleteStoresTheEmptySlotAndKeepsTheTestsKeys) {
  WriteAccounts(paths);
  TFormCF4 dialog(form);
  dialog.ComboBox1->setCurrentIndex(3);
  dialog.ComboBox1Change();
  // Not confirmed: nothing changes.
  TMessageService::SetScript({kMrCancel});
  // Passing Button2 takes the delete path. Cancel at the question leaves the fields and the ini as
  // they were.
  dialog.Button1Click(dialog.Button2);
  EXPECT_EQ(dialog.EditHost1->text(), QStringLiteral("mail.example.jp"));
  EXPECT_EQ(SettingsIni(paths).ReadString("HOST_4", "POP3HostName"), "mail.example.jp");

  TMessageService::SetScript({kMrOk});
  dialog.Button1Click(dialog.Button2);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"アカウントを削除しても宜しいですか？"});  // and no message after
  const tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadString("HOST_4", "POP3HostName", "<none>"), "");
  EXPECT_EQ(ini.ReadString("HOST_4", "POP3UserName", "<none>"), "");
  EXPECT_EQ(ini.ReadString("HOST_4", "PORT_NO"), "110");
  EXPECT_EQ(ini.ReadString("HOST_4", "CHK_CNT"), "1");
  EXPECT_EQ(ini.ReadString("HOST_4", "TOP_PLUS"), "1");
  EXPECT_EQ(ini.ReadString("HOST_4", "COUNT_RV"), "1");
  EXPECT_EQ(ini.ReadString("HOST_4", "NOOP_SEC"), "30");
  EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(3)), "4. 未登録");
}

TEST_F(DialogTest, AFailedStoreIsShownAndTheDialogStays) {
  TFormCF4 dialog(form);
  dialog.show();
  dialog.EditHost1->setText(QStringLiteral("h"));
  dialog.EditUser1->setText(QStringLiteral("u"));
  dialog.MaskEdit1->setText(QStringLiteral("p"));
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write" || op == "rename"; });
  // The failed store shows an error box, the dialog stays open and slot 1 keeps its unregistered
  // label.
  dialog.Button1Click(dialog.Button1);
  tarn::SetFileFaultHook(nullptr);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].rfind("設定の書き込みに失敗しました。", 0), 0u);
  EXPECT_EQ(TMessageService::ScriptedBoxes()[0].Icon, TMessageIcon::Error);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(0)), "1. 未登録");
}

TEST_F(DialogTest, ClosingRebuildsTheScreensTraceItems) {
  int rebuilt = 0;
  TFormCF4 dialog(form);
  // The callback throws on purpose; both closes below must still hide the dialog.
  dialog.RebuildTraceItems = [&] {
    ++rebuilt;
    throw std::runtime_error("menu gone");
  };
  dialog.show();
  QTest::mouseClick(dialog.Button3, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  dialog.show();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  // Button3 and Escape each rebuild the trace items once.
  EXPECT_EQ(rebuilt, 2);
}

TEST_F(DialogTest, ConnectionTestRunsFromThePictureButton) {
  tarn::test::ScopedFastClock clock;
  // The engine is reset before and after so its state does not carry between tests.
  ResetPop3Engine();
  tarn::test::FakePop3Server server;
  // The fake server answers STAT with 4 messages; the report then holds the mail-count error mark
  // and the error icon.
  server.On("STAT", tarn::test::FakeReply::Text("+OK 4 400\r\n"));
  ASSERT_TRUE(server.Start());
  TFormCF4 dialog(form);
  dialog.show();
  dialog.EditHost1->setText(QStringLiteral("127.0.0.1"));
  dialog.EditUser1->setText(QStringLiteral("u"));
  dialog.MaskEdit1->setText(QStringLiteral("p"));
  dialog.EditPortNo1->setText(QString::number(server.Port()));
  // OK answers the first box; the second is the report.
  TMessageService::SetScript({kMrOk});
  QTest::mouseClick(dialog.SpeedButton1, Qt::LeftButton);
  ASSERT_EQ(TMessageService::ScriptedBoxes().size(), 2u);
  const TMessageBoxRequest& report = TMessageService::ScriptedBoxes()[1];
  EXPECT_NE(report.Text.find("×メールの件数不足"), std::string::npos);
  EXPECT_EQ(report.Icon, TMessageIcon::Error);
  EXPECT_EQ(ToCp932(dialog.StatusBar1->currentMessage()), "接続終了 ...");
  // After the connection test, the buttons are enabled again and Tray.Exclusive is cleared.
  EXPECT_TRUE(dialog.Button1->isEnabled() && dialog.Button3->isEnabled() && dialog.SpeedButton1->isEnabled());
  EXPECT_FALSE(form.Tray.Exclusive);
  EXPECT_FALSE(tarn::FileExists(paths.IniFile()));  // nothing stored after an error
  ResetPop3Engine();
}

}  // namespace
