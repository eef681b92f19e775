// The quick-setup wizard walked through as a user who goes straight on: each of its boxes and
// prompts shown for real over the screen, handed to the test as it opens it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "dialogs/core/quicksetup.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"

namespace desktoptest {

// `show(step, open)`: opens the step's box or prompt by `open` (which runs it modally) and closes
// it; the step is named by the first line of its text. The answers are the user's: Yes and OK,
// the account's host, user and password, no display name, port 110, and No to the settings
// dialogs in a row at the end.
class TShownWizard : public TQuickSetupHost {
 public:
  using TShow = std::function<void(const std::string& step, const std::function<void()>& open)>;
  TShownWizard(QWidget& owner, TShow show) : owner_(owner), show_(std::move(show)) {}

  int ShowBox(const TMessageBoxRequest& box) override {
    show_(Step(box.Text), [&] { TMessageService::Show(box, &owner_); });
    if (box.Buttons == TMessageButtons::Ok || box.Buttons == TMessageButtons::OkCancel) return kMrOk;
    return box.Text.find("詳細設定") != std::string::npos ? kMrNo : kMrYes;
  }
  std::optional<std::string> Prompt(const std::string& text, const std::string& start, bool password) override {
    show_(Step(text), [&] { TMessageService::Prompt({kWizardCaption, text, start, password}, &owner_); });
    static const char* const answers[] = {"pop.example.jp", "taro", "secret", "", "110"};
    return answers[prompts_ < 5 ? prompts_++ : 4];
  }
  void RunSettingsChain() override {}

 private:
  static std::string Step(const std::string& text) {
    return "quick-setup wizard: " + FromCp932(text.substr(0, text.find('\n'))).toStdString();
  }

  QWidget& owner_;
  TShow show_;
  int prompts_ = 0;
};

}  // namespace desktoptest
