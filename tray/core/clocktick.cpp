// Ttrnmain::TickClock: the bar's clock, the hour values the scheduler's hour gate reads, and the
// hourly chime. Called by every tick and, between mails, by long checks.
#include <cstdio>
#include <string>

#include "app/trnmain.h"
#include "platform/fileio.h"
#include "settings/settings.h"

namespace {

// WAV\JI01.wav .. JI23.wav for the hours, JI24.wav for midnight; then the same hour on the
// twelve-hour dial (JI12.wav for 0 and 12); then JI00.wav. Empty when none exists.
std::string ChimeFile(const TAppPaths& paths, int hour) {
  char name[32];
  std::snprintf(name, sizeof name, "WAV\\JI%02d.wav", hour == 0 ? 24 : hour);
  std::string file = paths.At(name);
  if (tarn::FileExists(file)) return file;
  const int dial = hour % 12 == 0 ? 12 : hour % 12;
  std::snprintf(name, sizeof name, "WAV\\JI%02d.wav", dial);
  file = paths.At(name);
  if (tarn::FileExists(file)) return file;
  file = paths.At("WAV\\JI00.wav");
  return tarn::FileExists(file) ? file : std::string();
}

}  // namespace

void Ttrnmain::TickClock() {
  View().TickClock();
  const tarn::CivilTime t = tarn::LocalNow();
  Schedule.LocalTime = t;
  const int hms = t.hour * 10000 + t.minute * 100 + t.second;
  Schedule.HourBlackout = hms >= 230000 && hms < 230500;
  Schedule.CurrentHour = t.hour;

  if (!Settings().Jiho.USE_JIHO) {
    // Switching the chime on never chimes the hour already begun.
    Schedule.LastChimeHour = t.hour;
  } else if (t.hour != Schedule.LastChimeHour) {
    if (t.minute >= 3) {
      Schedule.LastChimeHour = t.hour;  // too late for this hour (the system slept through it)
    } else {
      const std::string file = ChimeFile(Paths, t.hour);
      // A chime that cannot be played now is tried again until the third minute.
      if (file.empty() || View().PlaySoundFile(file)) Schedule.LastChimeHour = t.hour;
    }
  }
  // IE USE_IEMAX maximised Internet Explorer windows; there are none to maximise here.
}
