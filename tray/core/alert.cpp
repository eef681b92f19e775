// Ttrnmain::AlertNewMail, ClearNewMailAlert, SetupMailSound and GetSoundLength (see alert.h).
#include "tray/core/alert.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "app/traymenu.h"
#include "app/trnmain.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/core/notifiedmail.h"

// ---- Sound devices ----

namespace {

bool PlayableWav(const std::string& path) {
  TWavInfo info;
  return ReadWavInfo(path, info) == TWavStatus::Ok;
}

THeadlessSoundDevice g_headlessSound;
TSoundDevice* g_sound = nullptr;
TAlertState g_alert;

}  // namespace

bool THeadlessSoundDevice::PlayFileSync(const std::string& path) {
  Calls.push_back("sync " + path);
  return PlayableWav(path) && std::find(Refused.begin(), Refused.end(), path) == Refused.end();
}

uint64_t THeadlessSoundDevice::StartFile(const std::string& path) {
  Calls.push_back("start " + path);
  if (!PlayableWav(path) || std::find(Refused.begin(), Refused.end(), path) != Refused.end()) return 0;
  return ++next_;
}

void THeadlessSoundDevice::Stop(uint64_t ticket) { Calls.push_back("stop " + std::to_string(ticket)); }

bool THeadlessSoundDevice::PlaySystemSound(const std::string& alias, bool wait) {
  Calls.push_back("system " + alias + (wait ? " wait" : ""));
  return SystemResult;
}

void SetSoundDevice(TSoundDevice* device) { g_sound = device; }
TSoundDevice& SoundDevice() { return g_sound ? *g_sound : g_headlessSound; }
THeadlessSoundDevice& HeadlessSoundDevice() { return g_headlessSound; }

// ---- MediaPlayer1 ----

bool TMediaPlayer::Open(const std::string& path) {
  // The media player tried a shared open first and an exclusive one second; a file here either
  // has a playable header or not, so one reading decides both.
  FileName = path;
  if (ReadWavInfo(path, Info) == TWavStatus::Ok) {
    Shareable = true;
    return true;
  }
  FileName.clear();
  Shareable = false;
  Stop();
  Close();
  return false;
}

void TMediaPlayer::Stop() {
  if (Ticket != 0) SoundDevice().Stop(Ticket);
  Ticket = 0;
}

void TMediaPlayer::Close() {
  Info = TWavInfo{};
  Ticket = 0;
}

bool TMediaPlayer::Play() {
  if (FileName.empty()) return false;
  Stop();
  Ticket = SoundDevice().StartFile(FileName);
  return Ticket != 0;
}

TAlertState& AlertState() { return g_alert; }

void ResetAlertState() {
  g_alert.MediaPlayer1.Stop();
  g_alert = TAlertState{};
}

// ---- Helpers ----

std::string FindSoundName(const TAppPaths& paths, std::string_view pattern) {
  const bool anyExtension = pattern.ends_with(".*");
  const std::string stem(anyExtension ? pattern.substr(0, pattern.size() - 2) : pattern);
  const std::string stemDot = stem + ".";
  std::vector<std::string> found;
  for (std::string& name : tarn::ListFiles(paths.At("WAV"))) {
    // "MAIL.*" also matched a name without any extension on Windows.
    if (tarn::EqualsNoCase(name, stem) || (anyExtension && tarn::StartsWithNoCase(name, stemDot)))
      found.push_back(std::move(name));
  }
  if (found.empty()) return {};
  // Two spellings of one name (MAIL1.WAV and MAIL1.wav) can stand side by side here: the bytewise
  // smaller one, whatever order the folder lists them in.
  return *std::min_element(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    const std::string ua = tarn::UpperAscii(a), ub = tarn::UpperAscii(b);
    return ua != ub ? ua < ub : a < b;
  });
}

std::string FindDefaultMailSound(const TAppPaths& paths) { return FindSoundName(paths, "MAIL.*"); }

std::string AccountSoundFile(const TAppPaths& paths, int slot) {
  char name[16];
  std::snprintf(name, sizeof name, "MAIL%x.wav", slot + 1);
  const std::string found = FindSoundName(paths, name);
  return found.empty() ? std::string() : paths.At("WAV") + "/" + found;
}

std::vector<std::string> NewMailPrograms(const TAppPaths& paths, const TCheckRunState& run,
                                         const std::string& mailRunNewMail) {
  std::vector<std::string> programs;  // sorted by the folded text, no two equal under it
  auto add = [&programs](const std::string& command) {
    const std::string key = tarn::UpperAscii(command);
    auto at = std::lower_bound(programs.begin(), programs.end(), key,
                               [](const std::string& listed, const std::string& k) { return tarn::UpperAscii(listed) < k; });
    if (at != programs.end() && tarn::UpperAscii(*at) == key) return;
    programs.insert(at, command);
  };
  tarn::IniFile ini = SettingsIni(paths);
  for (int slot = 0; slot < kAccountCount; ++slot) {
    if (run.NewMailFlag[static_cast<size_t>(slot)] != 1) continue;
    const std::string command = ini.ReadString(AccountSection(slot), "RunNewMail", "");
    if (!command.empty()) add(command);
  }
  add(mailRunNewMail);
  return programs;
}

namespace {

// Loads a pair of pictures of a family when all four files of the family exist (ICO\TRYICO1 .. 4
// or ICO\TRYERR1 .. 4): a family with a file missing keeps the pictures it has.
void LoadIconPair(const TAppPaths& paths, const char* family, int firstFile, int image) {
  char name[32];
  std::string files[4];
  for (int k = 0; k < 4; ++k) {
    std::snprintf(name, sizeof name, "ICO\\%s%d.ico", family, k + 1);
    files[k] = paths.At(name);
    if (!tarn::FileExists(files[k])) return;
  }
  AlertState().Image[image] = files[firstFile - 1];
  AlertState().Image[image + 1] = files[firstFile];
}

}  // namespace

// ---- The main form's alert ----

void Ttrnmain::AlertNewMail() {
  TSettings& s = Settings();
  TCheckRunState& run = CheckRunState();
  TAlertState& alert = AlertState();

  if (s.Mail.CHK_NEW[2]) Tray.IconBlink = true;
  if (s.Mail.CHK_NEW[6]) Tray.LampBlink = true;

  LoadIconPair(Paths, "TRYICO", 3, 0);
  LoadIconPair(Paths, "TRYERR", 3, 2);
  Tray.TrayIconState = Tray.LastCheckHadErrors ? 3 : 1;
  SetTrayIconState(Tray.TrayIconState);

  if (s.Mail.CHK_NEW[1]) {
    tarn::Pump();
    if (!alert.MediaPlayer1.FileName.empty()) alert.MediaPlayer1.Stop();
    for (int slot = 0; slot < kAccountCount; ++slot) {
      if (run.NewMailFlag[static_cast<size_t>(slot)] != 1) continue;
      const std::string file = AccountSoundFile(Paths, slot);
      if (!file.empty()) {
        // Each account's own sound is heard whole before the next one; a file that does not play
        // is passed over silently, as the Windows sound call did.
        SoundDevice().PlayFileSync(file);
        tarn::SleepMs(100);
      } else {
        run.DefaultSoundRequest = 1;
      }
    }
    if (run.DefaultSoundRequest) {
      tarn::Pump();
      SetupMailSound();
      if (alert.MediaPlayer1.FileName.empty() || !alert.MediaPlayer1.Play())
        SoundDevice().PlaySystemSound("MailBeep", true);
    }
  }

  View().AlertNewMail();
  for (const std::string& command : NewMailPrograms(Paths, run, s.Mail.RunNewMail)) RunCommand(command);
}

void Ttrnmain::ClearNewMailAlert() {
  LoadIconPair(Paths, "TRYICO", 1, 0);
  LoadIconPair(Paths, "TRYERR", 1, 2);
  if (Tray.LastCheckHadErrors)
    Tray.TrayIconState = N3Checked ? 4 : 3;
  else
    Tray.TrayIconState = N3Checked ? 2 : 1;
  SetTrayIconState(Tray.TrayIconState);

  TPopUpWindow& popUp = PopUpWindow();
  if (popUp.Shown()) popUp.Hide();
  Tray.IconBlink = false;
  Tray.LampBlink = false;

  // The menu captions were cut for the screen width of their build: after a change of the
  // resolution they are built again (the count item keeps the run summary it was given).
  const TRect area = View().DesktopWorkArea();
  if (area.Right != Tray.WorkArea.Right) {
    const std::string countCaption = PopupMenu1["NewMail11"].Caption;
    BuildNotifiedMailMenu(false);
    PopupMenu1["NewMail11"].Caption = countCaption;
    BuildAccountMenus();
    BuildMailLogMenus();
    Tray.WorkArea.Right = area.Right;
  }
  TMediaPlayer& player = AlertState().MediaPlayer1;
  if (!player.FileName.empty()) player.Stop();
  View().ClearNewMailAlert();
}

void Ttrnmain::SetupMailSound() {
  TAlertState& alert = AlertState();
  TMediaPlayer& player = alert.MediaPlayer1;
  const std::string found = FindDefaultMailSound(Paths);
  if (found.empty()) {
    alert.MailSoundPath = Paths.At("WAV\\MAIL.wav");
    if (!player.FileName.empty()) {
      player.Stop();
      player.Close();
      player.Shareable = false;
      player.FileName.clear();
    }
  } else {
    alert.MailSoundPath = Paths.At("WAV") + "/" + found;
    if (player.FileName.empty()) {
      player.Open(alert.MailSoundPath);
    } else if (player.FileName != alert.MailSoundPath) {
      player.Stop();
      player.Close();
      player.Open(alert.MailSoundPath);
    }
  }
  View().SetupMailSound();
}

int Ttrnmain::GetSoundLength(const std::string& path) {
  TMediaPlayer& player = AlertState().MediaPlayer1;
  if (player.FileName.empty()) {
    player.Open(path);
  } else if (player.FileName != path) {
    player.Stop();
    player.Close();
    player.Open(path);
  }
  int result = -1;
  if (!player.FileName.empty()) {
    const int64_t ms = player.Info.LengthMs();
    // The length is an int for its callers; a file longer than 24 days counts as unmeasurable.
    result = ms <= INT32_MAX ? static_cast<int>(ms) : -1;
  }
  SetupMailSound();
  return result;
}
