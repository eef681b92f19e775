// Ttrnmain::ReadBarSettings: the notification bar's settings.
#include "settings/barsettings.h"

#include <string>

#include "app/trnmain.h"
#include "settings/settings.h"

void Ttrnmain::ReadBarSettings() {
  tarn::IniFile ini = SettingsIni(Paths);
  Bar = ReadBarKeys(ini, TBarDefaults::Bar);
  MenuItem4Checked = ini.ReadInteger("POPUP", "CHK_02", 0) != 0;
  Tray.BarNewMailTotal = 0;
  int storedCount = ini.ReadInteger("POPUP", "COUNT", 0);

  // Missing or broken files leave the font and colour the form already has.
  LoadFontFile(Paths.At("tarnwk.fnt"), FontDialog1);
  LoadColorFile(Paths.At("tarnwk.col"), ColorDialog1);
  View().MenuMarksChanged();

  UpdateBarText(storedCount);
}
