// Test kit of the settings dialogs' window tests: a program folder of its own with a main form on
// it, a clean settings record, scripted boxes (tray/msgbox.h) and the screenshots.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

#include "app/trnmain.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/msgbox.h"
#include "tray/window_testkit.h"

namespace dialogtest {

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    windowtest::EnsureApp();
    paths.SetProgramDir(program.Path());
    form.Paths = paths;
    form.Tray.EngineStopped = false;  // started by the program before any dialog
    ResetSettings();
    TMessageService::SetScript({});
  }
  void TearDown() override {
    TMessageService::ClearScript();
    tarn::SetFileFaultHook(nullptr);
    ResetSettings();
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const TMessageBoxRequest& b : TMessageService::ScriptedBoxes()) texts.push_back(b.Text);
    return texts;
  }
  std::string IniText() const { return tarn::test::ReadFile(paths.IniFile()); }

  tarn::test::TempDir program;
  TAppPaths paths;
  Ttrnmain form{paths};
};

// The window drawn into a PNG of the build folder; the picture is returned.
inline QImage Screenshot(QWidget& window, const std::string& file) {
  window.show();
  QApplication::processEvents();
  const QImage shot = window.grab().toImage();
  EXPECT_TRUE(shot.save(windowtest::ScreenshotFile(file))) << file;
  return shot;
}

// Dark pixels in the left part (1/part of the width) of a picture: the drawn texts.
inline int DarkPixels(const QImage& shot, int part = 1) {
  int dark = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width() / part; ++x)
      if (qGray(shot.pixel(x, y)) < 100) ++dark;
  return dark;
}

// A silent 16-bit mono WAV file of ms milliseconds at 8 kHz.
inline void WriteWav(const TAppPaths& paths, const std::string& relative, int ms) {
  const uint32_t samples = 8 * ms, bytes = samples * 2;
  std::string wav = "RIFF";
  auto u32 = [&wav](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i)); };
  auto u16 = [&wav](uint16_t v) { for (int i = 0; i < 2; ++i) wav += static_cast<char>(v >> (8 * i)); };
  u32(36 + bytes);
  wav += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  wav += "data";
  u32(bytes);
  wav.append(bytes, '\0');
  tarn::CreateDir(paths.At("WAV"));
  tarn::test::WriteFile(paths.At(relative), wav);
}

}  // namespace dialogtest
