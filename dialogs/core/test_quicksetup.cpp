// The quick setup wizard's step machine with scripted answers.
#include "dialogs/core/quicksetup.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

namespace {

// Answers boxes with button numbers and prompts with texts (nullopt: cancel), in order; records
// what was shown.
class ScriptedHost : public TQuickSetupHost {
 public:
  using Answer = std::variant<int, std::optional<std::string>>;
  // The answers are moved into a deque so that Next() can take them from the front in script
  // order.
  explicit ScriptedHost(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {}

  int ShowBox(const TMessageBoxRequest& box) override {
    Boxes.push_back(box);
    // Only the first 24 bytes of the text are kept in Shown, enough to tell the boxes apart.
    Shown.push_back(box.Text.substr(0, 24));
    // std::get throws std::bad_variant_access if the script has a text where the wizard shows a
    // box.
    return std::get<int>(Next());
  }
  std::optional<std::string> Prompt(const std::string& text, const std::string& start, bool password) override {
    Prompts.push_back({text, start, password});
    Shown.push_back(text);
    // A std::nullopt answer acts as Cancel for the wizard.
    return std::get<std::optional<std::string>>(Next());
  }
  // Only counts the calls, so a test can tell whether the wizard offered and ran the settings
  // chain.
  void RunSettingsChain() override { ++Chains; }

  struct PromptSeen {
    std::string Text, Start;
    bool Password;
  };
  std::vector<TMessageBoxRequest> Boxes;
  std::vector<PromptSeen> Prompts;
  std::vector<std::string> Shown;
  int Chains = 0;
  // Lets a test prove that the wizard used every scripted answer and asked nothing more.
  bool Exhausted() const { return answers_.empty(); }

 private:
  Answer Next() {
    EXPECT_FALSE(answers_.empty()) << "the wizard asked more than the script answers";
    // When the script runs out, the failure is already recorded and an empty text is returned. A
    // Prompt then sees a cancel, while a ShowBox's std::get<int> throws.
    if (answers_.empty()) return std::optional<std::string>{};
    Answer a = answers_.front();
    answers_.pop_front();
    return a;
  }
  std::deque<Answer> answers_;
};

using S = std::optional<std::string>;

class QuickSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.SetProgramDir(dir.Path());
    ResetSettings();
  }
  void TearDown() override { ResetSettings(); }
  tarn::test::TempDir dir;
  TAppPaths paths;
};

TEST_F(QuickSetup, NewInstallationAnswersStoredAtStepNineWithoutTheChain) {
  // The port "abc" is refused with an error box answered OK, and the port prompt is asked again.
  // No, No and No answer the three yes/no steps, which store DIAL_USER, TEXT_STOP and LOG_BODY2 as
  // "0".
  ScriptedHost host({kMrYes, S("pop.example.test"), S("bob"), S("pw12345"), S(""), S("abc"), kMrOk, S("110"), kMrNo,
                     kMrNo, kMrNo, kMrOk});
  RunQuickSetupWizard(host, paths, true);
  EXPECT_TRUE(host.Exhausted());
  // With the new-installation flag set, the final box is answered OK and the settings chain is
  // never offered.
  EXPECT_EQ(host.Chains, 0);
  for (const TMessageBoxRequest& b : host.Boxes) EXPECT_EQ(b.Caption, "簡易設定ウィザード");
  ASSERT_EQ(host.Prompts.size(), 6u);
  EXPECT_TRUE(host.Prompts[2].Password);
  EXPECT_FALSE(host.Prompts[1].Password);
  EXPECT_EQ(host.Prompts[5].Start, "110");  // after the refused port
  EXPECT_EQ(host.Boxes[1].Text, "ポート番号が不適切です。");
  EXPECT_EQ(host.Boxes[1].Icon, TMessageIcon::Error);
  const tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadString("HOST_1", "POP3HostName"), "pop.example.test");
  EXPECT_EQ(ini.ReadString("HOST_1", "POP3UserName"), "bob");
  EXPECT_NE(ini.ReadString("HOST_1", "POP3Password"), "");
  // The ini holds the password in an encoded form, while the settings in memory hold it as typed.
  EXPECT_NE(ini.ReadString("HOST_1", "POP3Password"), "pw12345");  // stored encoded
  EXPECT_EQ(ini.ReadString("HOST_1", "PORT_NO"), "110");
  EXPECT_EQ(ini.ReadString("OTHER", "DIAL_USER"), "0");
  EXPECT_EQ(ini.ReadString("OTHER", "TEXT_STOP"), "0");
  EXPECT_EQ(ini.ReadString("DEBUG", "LOG_BODY2"), "0");
  EXPECT_EQ(ini.ReadString("Tarnwick", "Version"), "2.31");
  EXPECT_EQ(Settings().Host[0].POP3Password, "pw12345");
}

TEST_F(QuickSetup, NoAtTheStartWritesNothing) {
  ScriptedHost host({kMrNo});
  RunQuickSetupWizard(host, paths, true);
  // Saying No at the first box leaves not even an empty ini behind.
  EXPECT_FALSE(tarn::FileExists(paths.IniFile()));
  EXPECT_TRUE(host.Prompts.empty());
}

TEST_F(QuickSetup, CancelGoesBackOneStepAndAnUnchangedMaskKeepsThePassword) {
  SettingsIni(paths).WriteString("HOST_1", "POP3HostName", "old.example.test");
  {
    // Store a password of 8 bytes (two of them one double-byte character) through the wizard.
    ScriptedHost host({kMrYes, S("h"), S("u"), S("pass\x82\xa0xy"), S(""), S("0"), kMrYes, kMrYes, kMrYes, kMrOk, kMrNo});
    RunQuickSetupWizard(host, paths, false);
    EXPECT_EQ(Settings().Host[0].PORT_NO, 0);  // port 0 passes
    EXPECT_EQ(Settings().Debug.LOG_BODY2, 1);
  }
  // Empty host refused; cancel from step 2 back to 1; an empty password refused; the mask kept;
  // Cancel at step 9 back to 8, 7; then OK, and Yes to the chain.
  ScriptedHost host({kMrYes, S(""), kMrOk, S("h2"), S(), S("h3"), S("u"), S(""), kMrOk, S("********"), S("d"), S("995"),
                     kMrNo, kMrNo, kMrNo, kMrCancel, kMrCancel, kMrYes, kMrNo, kMrOk, kMrYes});
  RunQuickSetupWizard(host, paths, false);
  EXPECT_TRUE(host.Exhausted());
  EXPECT_EQ(host.Chains, 1);
  // The host prompt starts from the host stored by the first run.
  EXPECT_EQ(host.Prompts[0].Start, "h");
  // The stored password is eight bytes long, so the mask is eight stars. Typing the mask back
  // unchanged keeps the stored password instead of storing the stars.
  EXPECT_EQ(host.Prompts[5].Start, "********");  // eight bytes stored
  EXPECT_EQ(host.Boxes[1].Text, "POPサーバー名が入力されていません。");
  EXPECT_EQ(host.Boxes[2].Text, "パスワードが入力されていません。");
  EXPECT_EQ(host.Boxes.back().Text.rfind("引き続き、詳細設定を行ないますか？", 0), 0u);
  const TSettings& s = Settings();
  EXPECT_EQ(s.Host[0].POP3HostName, "h3");
  EXPECT_EQ(s.Host[0].POP3Password, "pass\x82\xa0xy");
  EXPECT_EQ(s.Host[0].PORT_NO, 995);
  EXPECT_EQ(s.Other.TEXT_STOP, 1);   // Yes after going back to step 7
  EXPECT_EQ(s.Debug.LOG_BODY, 1);    // No at step 8 leaves LOG_BODY
  EXPECT_EQ(s.Debug.LOG_BODY2, 0);
}

TEST(PasswordMask, OneStarPerByte) {
  EXPECT_EQ(PasswordMask(""), "");
  // A double-byte character counts as two bytes and gets two stars.
  EXPECT_EQ(PasswordMask("ab\x82\xa0"), "****");
}

}  // namespace
