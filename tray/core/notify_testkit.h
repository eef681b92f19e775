// Test kit of the new-mail notification: a headless main form on a temporary program folder with a
// fake clock, recorded sounds and program starts, and writers of the files the notification reads
// (LOG03 records, WAV files, icon files).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "check/checkrun.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/core/alert.h"
#include "tray/core/barcommands.h"
#include "tray/core/notifiedmail.h"
#include "tray/core/process.h"

namespace tarn::test {

// A RIFF WAVE file: frames of silence in the given format, optionally with chunks before fmt.
inline std::string MakeWav(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t frames, uint16_t tag = 1,
                           const std::string& before = "") {
  // le16 writes the low byte first, and le32 writes its low half first through le16, so 0x12345678
  // becomes the bytes 78 56 34 12, the little-endian order RIFF uses.
  auto le16 = [](uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  auto le32 = [&](uint32_t v) { return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16)); };
  // The bytes of one frame: for 2 channels of 16 bits, 2 * (16 / 8) = 4, so 44100 Hz gives a byte
  // rate of 176400 in the fmt chunk.
  const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
  std::string fmt = le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
  std::string data(static_cast<size_t>(frames) * align, '\0');
  // The chunks in `before` sit between "WAVE" and "fmt ", so fmt need not be the first chunk; the
  // RIFF size then counts the whole body, "WAVE" included.
  std::string body = "WAVE" + before + "fmt " + le32(static_cast<uint32_t>(fmt.size())) + fmt + "data" +
                     le32(static_cast<uint32_t>(data.size())) + data;
  return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

// One LOG03 record: the five lines the check run writes.
inline std::vector<std::string> NotifyRecord(const std::string& date, const std::string& from, const std::string& subject,
                                             const std::string& host, const std::string& size, const std::string& uidl,
                                             bool multipart = false) {
  // The key line starts with "*" for multipart or a blank, then the size and "##", padded with '-'
  // to 40 bytes; the uidl then starts at byte 40, where BuildNotifiedMailContent takes the
  // identifier. For size "12KB" the key is " 12KB##---…", and NotifiedMailLineText cuts "12KB"
  // from it.
  std::string key = (multipart ? "*" : " ") + size + "##";
  key.resize(40, '-');
  key += uidl;
  return {"Date: " + date, "From: " + from, "Subject: " + subject, "HostName: " + host, key};
}

// Check routines whose every call announces `mails` new mails of account 1 (LOG99 written as the
// check run writes it, 09:01, 09:02 ... on 2024/05/06), their subjects subject + "第n回".
inline TCheckRoutines AnnouncingRoutines(const TAppPaths& paths, int mails, const std::string& subject) {
  TCheckRoutines routines;
  // Mode0 and Mode1 share one lambda, which holds paths by reference, so the TAppPaths must
  // outlive the routines; each call writes LOG99 and marks account 1 (index 0) as having new mail.
  routines.Mode0 = routines.Mode1 = [&paths, mails, subject](Ttrnmain&, int) {
    std::vector<std::string> log;
    // The minute is "0" followed by i, so it has two digits only for 1 to 9 mails.
    for (int i = 1; i <= mails; ++i)
      for (std::string& line : NotifyRecord("2024/05/06 09:0" + std::to_string(i) + ":00",
                                            "差出人" + std::to_string(i) + " <from" + std::to_string(i) + "@example.jp>",
                                            subject + "第" + std::to_string(i) + "回", "仕事 <pop.example.jp>",
                                            std::to_string(i) + "KB", "uidl-" + std::to_string(i)))
        log.push_back(std::move(line));
    tarn::SaveLines(paths.Log99(), log);
    CheckRunState().NewMailFlag[0] = 1;
    CheckRunState().AccountFinished = 1;
    return mails;
  };
  routines.PartnerDelete = [](Ttrnmain&, int) { return 0; };
  return routines;
}

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Each global the tests touch is reset, and each headless device is replaced, so that no
    // recorded calls or state carry over from an earlier test.
    ResetSettings();
    ResetCheckRunState();
    ResetAlertState();
    HeadlessSoundDevice() = THeadlessSoundDevice{};
    HeadlessPopUpWindow() = THeadlessPopUpWindow{};
    HeadlessBarView() = THeadlessBarView{};
    paths.SetProgramDir(dir.Path());
    // The folders exist before the form is constructed below.
    for (const char* folder : {"HOST", "ICO", "LIST", "LOG", "WAV", "PLUS", "TEMP"}) CreateDir(paths.At(folder));
    ClockHooks hooks;
    // Time moves only through sleeps: each sleep is recorded and added to ms, so waiting code
    // returns at once while nowMs still advances; a pump only counts.
    hooks.nowMs = [this] { return ms; };
    hooks.sleepMs = [this](uint32_t d) {
      sleeps.push_back(d);
      ms += d;
    };
    hooks.pump = [this] { ++pumps; };
    SetClockHooks(hooks);
    // Nothing is started: the program and its arguments are recorded as one line joined by blanks,
    // and the start reports success.
    SetProcessStarterForTests([this](const std::string& program, const std::vector<std::string>& args,
                                     const std::string&) {
      std::string line = program;
      for (const std::string& a : args) line += " " + a;
      starts.push_back(line);
      return true;
    });
    form = std::make_unique<Ttrnmain>(paths);
    // These settings are changed after the form exists; NEW_CNT 5 uses five of the ten
    // notified-mail lines.
    Settings().Debug.NEW_CNT = 5;
    Settings().Debug.POPH_X = Settings().Debug.POPH_Y = -999999;
    Settings().Debug.DSKC_X = Settings().Debug.DSKC_Y = -999999;
  }
  void TearDown() override {
    // The form goes first, while the test's clock hooks and process starter are still set.
    form.reset();
    ResetAlertState();
    SetProcessStarterForTests(nullptr);
    ResetClockHooks();
    ResetSettings();
    ResetCheckRunState();
  }

  THeadlessMainView& View() { return *form->HeadlessView(); }
  void WriteIni(const std::string& text) const { WriteFile(paths.IniFile(), text); }
  void WriteLog03(const std::vector<std::string>& lines) const { SaveLines(paths.Log03(), lines); }
  // n records "Subject n" of pop.example.com, dated 2024/05/06 09:00:nn.
  std::vector<std::string> Records(int n) const {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) {
      char date[32];
      // The seconds wrap at 60, so record 60 is dated 09:00:00 again.
      std::snprintf(date, sizeof date, "2024/05/06 09:00:%02d", i % 60);
      for (std::string& l : NotifyRecord(date, "sender" + std::to_string(i) + "@example.com", "Subject " + std::to_string(i),
                                         "pop.example.com", "12KB", "uidl-" + std::to_string(i)))
        lines.push_back(std::move(l));
    }
    return lines;
  }
  // The number of entries equal to call, such as the "Hide" calls the headless pop-up recorded.
  int Count(const std::vector<std::string>& calls, const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) n += c == call;
    return n;
  }

  TempDir dir;
  TAppPaths paths;
  std::unique_ptr<Ttrnmain> form;
  uint64_t ms = 100000000;
  std::vector<uint32_t> sleeps;
  int pumps = 0;
  std::vector<std::string> starts;
};

}  // namespace tarn::test
