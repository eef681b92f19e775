/*
 * Connects the notification dialog to the main form and the sound device. PlanSoundTest measures
 * what the test will play, SoundTestQuestion turns that plan into the Yes/No box, and
 * PlaySoundTest plays the plan's files. Both planning and playing call form.SetupMailSound first,
 * so MediaPlayer1 holds the current default sound when it is read. All pauses go through the
 * caller's wait callback.
 */
#include "dialogs/core/notifysettings.h"

#include <algorithm>
#include <climits>

#include "dialogs/core/settingsframe.h"
#include "tray/core/alert.h"

TCheckState NoticeOffState(int noticeOff) {
  switch (noticeOff) {
    case 1: return TCheckState::Grayed;
    case 2: return TCheckState::Checked;
    default: return TCheckState::Unchecked;
  }
}

int NoticeOffValue(TCheckState state) {
  switch (state) {
    case TCheckState::Grayed: return 1;
    case TCheckState::Checked: return 2;
    case TCheckState::Unchecked: break;
  }
  return 0;
}

void AddTestSound(Ttrnmain& form, const std::string& path, TSoundTestPlan& plan) {
  const int ms = form.GetSoundLength(path);
  // A negative length marks the total as unknown but still counts the play, so the box reports a
  // lower bound.
  if (ms < 0)
    plan.Unknown = true;
  else
    plan.TotalMs += ms;
  ++plan.Plays;
}

TSoundTestPlan PlanSoundTest(Ttrnmain& form) {
  TSoundTestPlan plan;
  for (int slot = 0; slot < 10; ++slot) {
    const std::string path = AccountSoundFile(form.Paths, slot);
    // Accounts whose path comes back empty are skipped entirely.
    if (path.empty()) continue;
    AddTestSound(form, path, plan);
    plan.Sounds.push_back(path);
  }
  form.SetupMailSound();
  const TMediaPlayer& player = AlertState().MediaPlayer1;
  if (!player.FileName.empty()) {
    plan.DefaultSound = true;
    // Counted at its length capped by kDefaultSoundCapMs, the same limit PlaySoundTest waits for.
    plan.TotalMs += std::min<long long>(player.Info.LengthMs(), kDefaultSoundCapMs);
    ++plan.Plays;
  }
  return plan;
}

TMessageBoxRequest SoundTestBox(int plays, long long seconds, long long totalMs, bool unknown) {
  const std::string count = std::to_string(plays), secs = std::to_string(seconds);
  std::string text = unknown ? "再生回数は " + count + " 回、正確な再生時間は不明 （" + secs + " 秒以上） です。"
                             : "再生回数は " + count + " 回、予想再生時間は約 " + secs + " 秒です。";
  text += "\nテスト再生を実行しても宜しいですか？\n（※テスト開始後は中断不可）";
  const bool warn = unknown || totalMs > kLongSoundTestMs;
  TMessageBoxRequest box = DialogBox(std::move(text), warn ? TMessageIcon::Warning : TMessageIcon::Question);
  box.Buttons = TMessageButtons::YesNo;
  return box;
}

TMessageBoxRequest SoundTestQuestion(const TSoundTestPlan& plan) {
  // Always one second more than the whole seconds: 4500 ms gives 5, 5000 ms gives 6.
  return SoundTestBox(plan.Plays, plan.TotalMs / 1000 + 1, plan.TotalMs, plan.Unknown);
}

void PlayTestSound(const std::string& path, const std::function<void(int)>& wait) {
  TSoundDevice& device = SoundDevice();
  TWavInfo info;
  // A ticket of 0 covers both failures: a WAV header that could not be read, and a start the
  // device refused. Otherwise info supplies the length to wait.
  const uint64_t ticket = ReadWavInfo(path, info) == TWavStatus::Ok ? device.StartFile(path) : 0;
  if (ticket == 0)
    device.PlaySystemSound("SYSTEMHAND", true);
  else
    wait(static_cast<int>(std::min<int64_t>(info.LengthMs(), INT32_MAX)));
  wait(100);
}

void PlaySoundTest(Ttrnmain& form, const TSoundTestPlan& plan, const std::function<void(int)>& wait,
                   const std::function<void()>& repaint) {
  TSoundDevice& device = SoundDevice();
  for (const std::string& path : plan.Sounds) {
    repaint();
    PlayTestSound(path, wait);
  }
  repaint();
  form.SetupMailSound();
  TMediaPlayer& player = AlertState().MediaPlayer1;
  if (player.FileName.empty()) {
    device.PlaySystemSound("MailBeep", false);
    return;
  }
  // Stopped before playing and again after the capped wait, so a sound longer than
  // kDefaultSoundCapMs is cut off there.
  player.Stop();
  if (!player.Play()) {
    device.PlaySystemSound("MailBeep", false);
    return;
  }
  wait(static_cast<int>(std::min<int64_t>(player.Info.LengthMs(), kDefaultSoundCapMs)));
  player.Stop();
}
