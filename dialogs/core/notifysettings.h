// The notification settings TFormCF3 without its window: the three-state account boxes over
// NOTICE_OFF and the sound test (what it will play, the question before it, and the playing).
//
// The sound test plays what a new-mail alert can play: the accounts' WAV\MAIL1.wav .. MAILa.wav
// that exist, in that order, then the default mail sound (the first WAV\MAIL.* file) held by the
// main form's MediaPlayer1, for at most kDefaultSoundCapMs. It cannot be interrupted, but it never
// blocks the program: every pause goes through the window's wait, which keeps the event loop (and
// with it the scheduler) running.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "dialogs/core/basicsettings.h"

// NOTICE_OFF 0 unchecked, 1 greyed (the allow lists still notify), 2 checked (nothing notified);
// other values show unchecked.
TCheckState NoticeOffState(int noticeOff);
int NoticeOffValue(TCheckState state);

// The default sound counts this long at most, and this long when its length cannot be had.
inline constexpr int kDefaultSoundCapMs = 5000;
// Above this estimate the question carries the warning icon.
inline constexpr long long kLongSoundTestMs = 90000;

struct TSoundTestPlan {
  // The sounds played from their files, in order: the existing WAV\MAILn.wav in account order; for
  // the chime test every hour's file, empty for an hour without one.
  std::vector<std::string> Sounds;
  bool DefaultSound = false;                // MediaPlayer1 holds the default sound
  int Plays = 0;
  long long TotalMs = 0;
  bool Unknown = false;  // some length could not be measured
};

// Measures the sounds through Ttrnmain::GetSoundLength and SetupMailSound.
TSoundTestPlan PlanSoundTest(Ttrnmain& form);
// One sound file more in a plan: one play, its length from Ttrnmain::GetSoundLength (a negative
// answer makes the total unknown).
void AddTestSound(Ttrnmain& form, const std::string& path, TSoundTestPlan& plan);

// The question before a sound test (also the chime test's): "再生回数は %d 回、予想再生時間は約 %d
// 秒です。…", or the text of an unknown length; Yes and No; the question icon, the warning icon when
// the total is above kLongSoundTestMs or unknown.
TMessageBoxRequest SoundTestBox(int plays, long long seconds, long long totalMs, bool unknown);
// The mail sounds' question: seconds are the total divided by 1000 plus one.
TMessageBoxRequest SoundTestQuestion(const TSoundTestPlan& plan);

// One sound of a test from its file to its end: started, and wait(ms) passes its length (the window
// runs its event loop meanwhile); a file that does not start sounds "SYSTEMHAND" instead. Then
// wait(100).
void PlayTestSound(const std::string& path, const std::function<void(int)>& wait);

// The test on Yes: each account sound (PlayTestSound); then the default sound for its length, at
// most kDefaultSoundCapMs, and stopped; without one, or when it does not start, "MailBeep" without
// waiting. repaint is called before each sound.
void PlaySoundTest(Ttrnmain& form, const TSoundTestPlan& plan, const std::function<void(int)>& wait,
                   const std::function<void()>& repaint);
