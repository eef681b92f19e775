// The program's sound output: WAV files and the desktop's event sounds played through ALSA.
//
// The Windows program played its sounds with PlaySound and the MCI media player, never waiting for
// a busy sound device. Here the device is opened without blocking: a card in exclusive use, a sound
// server that is down or no sound hardware at all (a build machine) makes the call fail at once, and
// the caller goes on silently. While a sound plays, a device that stops taking samples for
// kStallLimitMs ends it, so that a hung server never holds the program.
//
// System sounds ("MailBeep", "SYSTEMDEFAULT", "SYSTEMHAND") come from the freedesktop sound theme
// (sounds/freedesktop/stereo/<name>.oga or .wav under the XDG data folders): "message-new-email"
// (the theme's new-mail sound, "message-new-instant" where that is missing), "dialog-information",
// "dialog-error". Without the theme, or without a sound device, the bell rings instead.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tray/core/alert.h"

class TAlsaSoundDevice : public TSoundDevice {
 public:
  // pcmName: the ALSA device ("default": the desktop's mixer or sound server). bell rings the
  // desktop's bell (the program passes the window system's beep).
  explicit TAlsaSoundDevice(std::string pcmName = "default", std::function<void()> bell = {});
  ~TAlsaSoundDevice() override;  // stops every sound and waits for its thread
  TAlsaSoundDevice(const TAlsaSoundDevice&) = delete;
  TAlsaSoundDevice& operator=(const TAlsaSoundDevice&) = delete;

  bool PlayFileSync(const std::string& path) override;
  uint64_t StartFile(const std::string& path) override;
  void Stop(uint64_t ticket) override;
  bool PlaySystemSound(const std::string& alias, bool wait) override;

  // The theme file of an alias; "" when the theme has none (or the alias is unknown).
  static std::string SystemSoundFile(const std::string& alias);

  static constexpr int kStallLimitMs = 2000;

 private:
  struct TPlayer;
  std::unique_ptr<TPlayer> Open(const std::string& path);
  uint64_t Start(std::unique_ptr<TPlayer> player);
  void Reap(bool all);

  std::string pcmName_;
  std::function<void()> bell_;
  std::mutex mutex_;
  uint64_t nextTicket_ = 0;
  struct TRunning;
  std::map<uint64_t, std::unique_ptr<TRunning>> running_;
};
