// The quick setup wizard on the management screen: the first screen of a new installation runs it
// while it is built, N9 runs it on demand; boxes and prompts are scripted.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/launchers.h"
#include "manager/manager_testkit.h"
#include "manager/trnviewer.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/mainview.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/window_testkit.h"

namespace {

using S = std::optional<std::string>;

class QuickSetupWizard : public managertest::ScreenFixture {};

TEST_F(QuickSetupWizard, NewInstallationRunsItFromTheScreensConstruction) {
  // A stored version of "0.0" makes the screen treat the run as a new installation. The wizard
  // then runs while the screen is built, and the current version is stored afterwards.
  form->StoredVersion = "0.0";
  TMessageService::SetScript({kMrYes, kMrOk, kMrNo, kMrNo, kMrNo, kMrOk});
  // The port answer "abc" is refused with a box. The prompt asked again starts at 110, which is
  // the value saved as PORT_NO.
  TMessageService::SetPromptScript({S("pop.example.test"), S("bob"), S("pw12345"), S(""), S("abc")});
  OpenManagementScreenPage(*form, -1);
  const auto& prompts = TMessageService::ScriptedPrompts();
  ASSERT_EQ(prompts.size(), 6u);
  EXPECT_EQ(prompts[0].Caption, "簡易設定ウィザード");
  EXPECT_TRUE(prompts[2].Password);
  EXPECT_EQ(prompts[5].Start, "110");  // the prompt after the refused port
  std::vector<std::string> boxes;
  // Each text is cut to at most 33 bytes, so a short box such as the port error is compared whole.
  for (const TMessageBoxRequest& b : TMessageService::ScriptedBoxes()) boxes.push_back(b.Text.substr(0, 33));
  EXPECT_EQ(boxes[1], "ポート番号が不適切です。");
  EXPECT_EQ(boxes.size(), 6u);  // no offer of the dialogs on a new installation
  const tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadString("HOST_1", "POP3HostName"), "pop.example.test");
  EXPECT_EQ(ini.ReadString("HOST_1", "PORT_NO"), "110");
  EXPECT_EQ(ini.ReadString("OTHER", "DIAL_USER"), "0");
  EXPECT_EQ(ini.ReadString("Tarnwick", "Version"), "2.31");
  EXPECT_EQ(form->StoredVersion, "2.31");
  EXPECT_TRUE(TMessageService::ScriptedWindows().empty() ||
              TMessageService::ScriptedWindows().front() == "Ttrnviewer");
}

// The first start opens the screen in its first-run mode: the screen is built (running the wizard)
// before the question about the logs.
TEST_F(QuickSetupWizard, FirstStartRunsTheWizardBeforeTheLogQuestion) {
  // The header log is switched off, so the first start must ask about it, and the answer shows in
  // the ini.
  SettingsIni(paths).WriteString("DEBUG", "LOG_HED", "0");
  TQtMainView view;
  Ttrnmain main(paths, &view);
  view.Attach(main);
  main.StoredVersion = "0.0";
  view.SetManagementScreenOpener(
      [&main](int page, const std::function<void()>& built) { OpenManagementScreenPage(main, page, built); });
  TMessageService::SetScript({kMrNo, kMrYes});  // no wizard; the logs on
  main.OpenManagementScreen(-1);
  const auto& boxes = TMessageService::ScriptedBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text.rfind("簡易設定ウィザードではアカウントNo.１の設定", 0), 0u);
  EXPECT_EQ(boxes[1].Text.rfind("以下の設定項目が OFF の場合、", 0), 0u);
  EXPECT_EQ(SettingsIni(paths).ReadString("DEBUG", "LOG_HED"), "1");
}

TEST_F(QuickSetupWizard, N9OffersTheFiveDialogsInOrder) {
  Show(0);
  WireManagementScreen(*screen, *form);
  // The final Yes answers the offer of detailed settings. It opens the five dialogs, which are
  // recorded in the order checked below.
  TMessageService::SetScript({kMrYes, kMrNo, kMrNo, kMrNo, kMrOk, kMrYes});
  TMessageService::SetPromptScript({S("pop.example.test"), S("bob"), S("pw"), S(""), S("110")});
  screen->N9Click();
  const auto& boxes = TMessageService::ScriptedBoxes();
  ASSERT_EQ(boxes.size(), 6u);
  EXPECT_EQ(boxes[5].Text.rfind("引き続き、詳細設定を行ないますか？", 0), 0u);
  EXPECT_EQ(TMessageService::ScriptedWindows(),
            (std::vector<std::string>{"TFormCF1", "TFormCF2", "TFormCF3", "TFormCF9", "TFormCF4"}));
}

TEST_F(QuickSetupWizard, NoAtTheStartLeavesTheFileAlone) {
  Show(0);
  WireManagementScreen(*screen, *form);
  // The ini may or may not exist beforehand, so both whether it exists and its contents are
  // compared.
  const bool existed = tarn::FileExists(paths.IniFile());
  const std::string before = existed ? tarn::test::ReadFile(paths.IniFile()) : "";
  TMessageService::SetScript({kMrNo});
  screen->RunQuickSetupWizard();
  EXPECT_EQ(tarn::FileExists(paths.IniFile()), existed);
  if (existed) {
    EXPECT_EQ(tarn::test::ReadFile(paths.IniFile()), before);
  }
  EXPECT_TRUE(TMessageService::ScriptedPrompts().empty());
}

TEST_F(QuickSetupWizard, PasswordPromptHidesItsText) {
  TMessageService::ClearScript();
  std::optional<std::string> answer;
  // The script is cleared, so the real input dialog appears and is inspected and answered here.
  windowtest::WhenModal([](QWidget* modal) {
    auto* input = qobject_cast<QInputDialog*>(modal);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->textEchoMode(), QLineEdit::Password);
    EXPECT_EQ(input->textValue(), QStringLiteral("***"));
    input->show();
    QApplication::processEvents();
    // Wide enough for its caption beside a title bar's buttons.
    EXPECT_GE(input->width(), QFontMetrics(QApplication::font()).horizontalAdvance(input->windowTitle()) + 100);
    EXPECT_TRUE(input->grab().toImage().save(windowtest::ScreenshotFile("dialogs_wizard_prompt.png")));
    input->setTextValue(QStringLiteral("new"));
    input->accept();
  });
  // The final true requests password echo. The answer is whatever the modal handler accepted.
  answer = TMessageService::Prompt({"簡易設定ウィザード", "POPパスワードを入力して下さい。", "***", true});
  EXPECT_EQ(answer, S("new"));
}

}  // namespace
