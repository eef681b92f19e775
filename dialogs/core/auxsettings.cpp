/*
 * Checks the auxiliary dialog's fields, keeps the start-up shortcut in step with its check box,
 * and builds and plays the hourly chime test. FindStartupShortcut's result is held by the caller
 * and handed unchanged to ApplyStartupShortcut, so the close acts on the state found earlier
 * rather than on a fresh read. The chime test runs in order: ChimeFiles picks a file per hour,
 * PlanChimeTest measures them, ChimeTestQuestion asks, and PlayChimeTest plays on Yes.
 */
#include "dialogs/core/auxsettings.h"

#include <cstdio>

#include "dialogs/core/notifysettings.h"
#include "dialogs/core/settingsframe.h"
#include "platform/shellfolder.h"
#include "platform/fileio.h"
#include "tray/core/alert.h"

std::optional<TMessageBoxRequest> RefuseAuxFields(const TAuxFields& f) {
  // The server check comes first, so a missing server is reported even when the number fields are
  // also bad; FirstBadField then takes the list in order and stops at the first failure.
  if (f.Sntp && f.Server.empty())
    return DialogBox("時刻補正に使用するNTPサーバーが指定されていません。", TMessageIcon::Warning);
  return FirstBadField({{f.Ram, 1, 2048, "メモリ最適化の目標値は 1 ～ 2048 MB の間で指定して下さい。"},
                        {f.NewCnt, 0, 10, "新着＆通知メールの表示件数は 0 ～ 10 件の間で指定して下さい。"},
                        {f.DelCnt, 0, 10, "削除メールの表示件数は 0 ～ 10 件の間で指定して下さい。"}});
}

TStartupShortcut FindStartupShortcut(const std::string& programFile) {
  TStartupShortcut found;
  std::string folder;
  if (!GetSpecialFolderPath(kCsidlStartup, folder)) return found;
  found.File = folder + "/" + kStartupShortcutName;
  found.Usable = true;
  TShortcut shortcut;
  // Usable is already true here, so an unreadable shortcut or one without a target counts as
  // absent (Existed false), and a ticked box writes a new one over it.
  if (!ReadShortcut(found.File, shortcut) || shortcut.Target.empty()) return found;
  if (!SameProgram(shortcut.Target, programFile)) {
    found.Usable = false;  // another copy's entry: never touched
    return found;
  }
  found.Existed = true;
  found.Arguments = shortcut.Arguments;
  return found;
}

void ApplyStartupShortcut(const TStartupShortcut& found, bool ticked, const std::string& arguments,
                          const std::string& programFile, const std::string& programDir) {
  if (!found.Usable) return;
  if (!ticked) {
    // A file is removed only when a Startup path was found and the file is there.
    if (!found.File.empty() && tarn::FileExists(found.File)) std::remove(found.File.c_str());
    return;
  }
  // An unchanged entry of this program is not rewritten.
  if (found.Existed && arguments == found.Arguments) return;
  CreateShortcut(found.File, {programFile, arguments, programDir, "Tarnwick"});
}

namespace {

std::string ChimeFile(const TAppPaths& paths, int hour) {
  char name[16];
  // Each hour tries up to three names in turn. Hour 15: JI15, then JI03, then JI00. Hour 0: JI24,
  // then JI12, then JI00.
  std::snprintf(name, sizeof name, "JI%02d.wav", hour == 0 ? 24 : hour);
  std::string path = paths.At(std::string("WAV\\") + name);
  if (tarn::FileExists(path)) return path;
  std::snprintf(name, sizeof name, "JI%02d.wav", hour % 12 == 0 ? 12 : hour % 12);
  path = paths.At(std::string("WAV\\") + name);
  if (tarn::FileExists(path)) return path;
  path = paths.At("WAV\\JI00.wav");
  return tarn::FileExists(path) ? path : "";
}

}  // namespace

std::vector<std::string> ChimeFiles(const TAppPaths& paths) {
  // Stays at 12 unless the loop finds one of JI13 to JI24.
  int hours = 12;
  for (int h = 13; h <= 24; ++h) {
    char name[16];
    std::snprintf(name, sizeof name, "WAV\\JI%02d.wav", h);
    if (tarn::FileExists(paths.At(name))) {
      hours = 24;
      break;
    }
  }
  std::vector<std::string> files;
  for (int h = 0; h < hours; ++h) files.push_back(ChimeFile(paths, h));
  return files;
}

TSoundTestPlan PlanChimeTest(Ttrnmain& form) {
  TSoundTestPlan plan;
  plan.Sounds = ChimeFiles(form.Paths);
  for (const std::string& file : plan.Sounds)
    if (!file.empty()) AddTestSound(form, file, plan);
  form.SetupMailSound();
  return plan;
}

void PlayChimeTest(const TSoundTestPlan& plan, const std::function<void(int)>& wait,
                   const std::function<void()>& repaint) {
  for (const std::string& file : plan.Sounds) {
    repaint();
    if (!file.empty()) {
      PlayTestSound(file, wait);
      continue;
    }
    // An hour without a file still takes its turn, so the sounds keep hour order.
    SoundDevice().PlaySystemSound("SYSTEMDEFAULT", true);
    wait(100);
  }
}

TMessageBoxRequest ChimeTestQuestion(int plays, long long totalMs, bool unknown) {
  // For example, 12 plays totalling 30500 ms give 30 + 12 + 1 = 43 seconds.
  return SoundTestBox(plays, totalMs / 1000 + plays + 1, totalMs, unknown);
}
