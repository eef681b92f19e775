// Ttrnmain::ReadBarSettings: the notification bar's settings.
#include "settings/barsettings.h"

#include <string>

#include "app/trnmain.h"
#include "settings/settings.h"

void Ttrnmain::ReadBarSettings() {
  tarn::IniFile ini = SettingsIni(Paths);
  Bar.TEXT_01 = ini.ReadString("POPUPX", "TEXT_01", "%d %w %t");
  Bar.TEXT_02 = ini.ReadString("POPUPX", "TEXT_02", "%n message(s).");
  for (int n = 1; n <= 5; ++n) {
    Bar.CHK[n] = ini.ReadInteger("POPUPX", "CHK_0" + std::to_string(n), 0) != 0 ? 1 : 0;
  }
  Bar.FS_HIDE = ini.ReadInteger("POPUPX", "FS_HIDE", 0) != 0 ? 1 : 0;
  MenuItem4Checked = ini.ReadInteger("POPUP", "CHK_02", 0) != 0;
  Tray.BarNewMailTotal = 0;
  int storedCount = ini.ReadInteger("POPUP", "COUNT", 0);

  // Missing or broken files leave the font and colour the form already has.
  LoadFontFile(Paths.At("tarnwk.fnt"), FontDialog1);
  LoadColorFile(Paths.At("tarnwk.col"), ColorDialog1);
  View().MenuMarksChanged();

  UpdateBarText(storedCount);
}
