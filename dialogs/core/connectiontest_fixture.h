// A connection test with everything around it: a program folder with tarnwk.ini, a headless main
// form, HOME and XDG_CONFIG_HOME on a temporary folder with a desktop, the test clock, and a host
// that answers the boxes from a script and stores the slot as the account dialog does. Also
// ScopedEnv, environment variables set for one test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "dialogs/core/account.h"
#include "dialogs/core/connectiontest.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"
#include "settings/settings.h"
#include "tests/support/fastclock.h"
#include "tests/support/tempdir.h"

namespace connectiontest {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void Set(const char* name, const std::string& value) {
    Keep(name);
    ::setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Keep(name);
    ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) value.second ? ::setenv(name, value.first.c_str(), 1) : ::unsetenv(name);
  }

 private:
  void Keep(const char* name) {
    if (saved_.count(name)) return;
    const char* v = std::getenv(name);
    saved_[name] = {v ? v : "", v != nullptr};
  }
  std::map<const char*, std::pair<std::string, bool>> saved_;
};


class RecordingHost : public TConnectionTestHost {
 public:
  RecordingHost(const TAppPaths& paths, const TAccountFields& fields) : paths_(paths), fields_(fields) {}
  void ShowProgress(const std::string& text) override { Progress.push_back(text); }
  void Repaint() override {}
  void SetWaitCursor(bool wait) override { Waiting = wait; }
  int ShowBox(const TMessageBoxRequest& box) override {
    Boxes.push_back(box);
    if (box.Buttons == TMessageButtons::Ok) return kMrOk;
    if (answered_ < Answers.size()) return Answers[answered_++];
    return box.Buttons == TMessageButtons::OkCancel ? kMrOk : kMrYes;
  }
  bool SaveAccount(int slot) override {
    ++Saves;
    return !StoreAccount(paths_, slot, fields_);
  }

  std::vector<int> Answers;  // the questions' answers in order; then OK or Yes
  std::vector<TMessageBoxRequest> Boxes;
  std::vector<std::string> Progress;
  bool Waiting = false;
  int Saves = 0;

 private:
  const TAppPaths& paths_;
  const TAccountFields& fields_;
  size_t answered_ = 0;
};

class ConnectionTestRun : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.SetProgramDir(program.Path());
    form.Paths = paths;
    env.Set("HOME", home.Path());
    env.Set("XDG_CONFIG_HOME", home.File(".config"));
    env.Unset("XDG_DESKTOP_DIR");
    ASSERT_TRUE(tarn::ForceDirectories(Desktop()));
    ResetSettings();
    LoadSettings(paths);
    ResetPop3Engine();
    Pop3Engine().Paths = paths;
  }
  void TearDown() override {
    ResetPop3Engine();
    ResetSettings();
  }

  std::string Desktop() const { return home.File("Desktop"); }
  // Runs the test of slot 0 with the fields and the answers to its questions (after the start
  // question: storing, saving).
  void Run(std::vector<int> answers) {
    host.Answers = {kMrOk};
    host.Answers.insert(host.Answers.end(), answers.begin(), answers.end());
    test.Run(0, fields);
  }
  bool Reported(const std::string& line) const {
    const std::string& text = test.ShownReport();
    return text.find(line) != std::string::npos;
  }
  // The report box (the one with the report's first line).
  const TMessageBoxRequest* ReportBox() const {
    for (const TMessageBoxRequest& b : host.Boxes)
      if (b.Text.rfind("-- 設定情報 --", 0) == 0) return &b;
    return nullptr;
  }
  tarn::IniFile Ini() const { return SettingsIni(paths); }

  tarn::test::ScopedFastClock clock;
  tarn::test::TempDir program, home;
  TAppPaths paths;
  Ttrnmain form{paths};
  TAccountFields fields;
  RecordingHost host{paths, fields};
  TConnectionTest test{form, host};
  ScopedEnv env;
};

}  // namespace connectiontest
