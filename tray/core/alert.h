// The new-mail alert of the main form and its sounds: Ttrnmain::AlertNewMail, ClearNewMailAlert,
// SetupMailSound and GetSoundLength (declared with the main form).
//
// The alert, after a check run that notified mail:
//   icons     the tray icon's pictures switch to the new-mail set (ICO\TRYICO3/4, TRYERR3/4) when
//             the whole family of four files exists; IconBlink and LampBlink are set by MAIL
//             CHK_NEW_2 and CHK_NEW_6 (the scheduler tick blinks; the window drives the Scroll Lock
//             lamp from LampToggles)
//   sounds    with MAIL CHK_NEW_1: WAV\MAIL1.wav .. MAILa.wav (any letter case) of each account
//             that notified mail, one after the other, each to its end; an account without its file
//             asks for the default sound (the first WAV\MAIL.* file), played without waiting, and
//             when there is none or it does not play, the desktop's new-mail sound ("MailBeep")
//   programs  HOST_n RunNewMail of those accounts and MAIL RunNewMail, each command once however
//             its letter case is written, in case-insensitive order, through Ttrnmain::RunCommand
//             ("cfg" opens the management screen, "del" the manual deletion window, anything else
//             is started as a program without a shell)
//
// The programs, and the windows that "cfg" and "del" open, must not run while this process holds
// the check lock: the user would work in the management screen while every other instance and the
// setup program still saw a check running. The check run therefore calls AlertNewMail after it has
// given the lock back ("POP3LIB"). Nothing in the alert needs the lock.
//
// Sounds go to the program's TSoundDevice (the window's audio output; a recording one in tests
// and without a window). No sound device, a busy one or a broken file never blocks and never
// fails the alert: the sound is just not heard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "tray/core/wavfile.h"

struct TCheckRunState;

class TSoundDevice {
 public:
  virtual ~TSoundDevice() = default;
  // Plays a WAV file to its end. False at once when the file cannot be played or the sound output
  // cannot be had right now (missing, busy: it is never waited for).
  virtual bool PlayFileSync(const std::string& path) = 0;
  // Starts a WAV file and returns at once: a ticket for Stop, or 0 when it did not start.
  virtual uint64_t StartFile(const std::string& path) = 0;
  // Stops the sound of that ticket; nothing when it has ended.
  virtual void Stop(uint64_t ticket) = 0;
  // The desktop's sound for a Windows system sound alias ("MailBeep", "SYSTEMDEFAULT",
  // "SYSTEMHAND"), to its end when wait is set. False when nothing could be sounded.
  virtual bool PlaySystemSound(const std::string& alias, bool wait) = 0;
};

// Plays nothing; records "sync <path>", "start <path>", "stop <ticket>", "system <alias>" in order.
// A file plays (answers true) when it is a playable WAV file and is not in Refused.
class THeadlessSoundDevice : public TSoundDevice {
 public:
  bool PlayFileSync(const std::string& path) override;
  uint64_t StartFile(const std::string& path) override;
  void Stop(uint64_t ticket) override;
  bool PlaySystemSound(const std::string& alias, bool wait) override;

  std::vector<std::string> Calls;
  std::vector<std::string> Refused;  // files that do not play (a busy device)
  bool SystemResult = true;

 private:
  uint64_t next_ = 0;
};

// The program's sound output (set by WinMain; nullptr restores the recording one).
void SetSoundDevice(TSoundDevice* device);
TSoundDevice& SoundDevice();
THeadlessSoundDevice& HeadlessSoundDevice();

// MediaPlayer1, the main form's one held sound: the default mail sound between uses, borrowed by
// GetSoundLength. "Open" means a playable WAV file whose header was read.
struct TMediaPlayer {
  std::string FileName;  // empty: nothing open
  bool Shareable = false;
  TWavInfo Info;
  uint64_t Ticket = 0;   // the sound it started last

  // Opens a path: FileName is set; when the file cannot be opened, FileName is emptied again.
  bool Open(const std::string& path);
  // Stops and rewinds (a sound it started ends).
  void Stop();
  void Close();
  // Starts the held file without waiting; false when nothing is held or it did not start.
  bool Play();
};

// The alert's program-wide state (one main form): the held sound, the mail sound path, and the
// picture files the tray icon shows for the states 1 to 4.
struct TAlertState {
  TMediaPlayer MediaPlayer1;
  std::string MailSoundPath;  // WAV\ + the found default sound, or WAV\MAIL.wav
  // Image1 .. Image4: the file each state's picture was last loaded from by the alert or its
  // acknowledgement; empty: the picture the program started with.
  std::string Image[4];
};
TAlertState& AlertState();
void ResetAlertState();

// The name of a file of WAV\ as the Windows file search found it, letters in any case: the entries
// named pattern, or, for a pattern "NAME.*", named NAME with any extension or none; the first of
// them in case-insensitive name order. "" when none. Every sound file of the alert is found so, as
// a Windows installation may hold them as MAIL1.WAV or mail.WAV.
std::string FindSoundName(const TAppPaths& paths, std::string_view pattern);
// The default mail sound: FindSoundName of "MAIL.*".
std::string FindDefaultMailSound(const TAppPaths& paths);
// The path of an account's own sound (slot 0..9: MAIL1.wav .. MAILa.wav by FindSoundName); "" when
// the account has none.
std::string AccountSoundFile(const TAppPaths& paths, int slot);

// The programs for new mail of a run: HOST_n RunNewMail (read from tarnwk.ini now) of every
// account whose new-mail flag is 1, and MAIL RunNewMail (even when empty), sorted by a comparison
// that ignores ASCII letter case (double-byte characters compared as they are), a command equal to
// one already listed under that comparison dropped (the first spelling stays).
std::vector<std::string> NewMailPrograms(const TAppPaths& paths, const TCheckRunState& run,
                                         const std::string& mailRunNewMail);
