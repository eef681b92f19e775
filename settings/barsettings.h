// The notification bar's own settings (section POPUPX of tarnwk.ini), held by the main form beside
// TSettings. Read by Ttrnmain::ReadBarSettings and by the notification settings dialog, written by
// that dialog's OK, all through the one reader and writer below.
#pragma once

#include <cstdint>
#include <string>

#include "platform/inifile.h"

struct TBarSettings {
  std::string TEXT_01;   // template while no new mail is counted ("%d %w %t")
  std::string TEXT_02;   // template while new mail is counted ("%n message(s).")
  uint8_t CHK[6] = {};   // CHK_01 .. CHK_05: blink, only with new mail, on top, flee, hide for 3 s
  uint8_t FS_HIDE = 0;   // hidden while a full-screen application is in front
};

// What a missing key reads as. The bar takes every switch off; the dialog shows blinking (CHK_01)
// and on top (CHK_03) on, so the two differ until the dialog has been confirmed once.
enum class TBarDefaults { Bar, Dialog };

// The POPUPX keys; a missing key gives the default of its reader, a switch is 1 for any value but 0.
TBarSettings ReadBarKeys(const tarn::IniFile& ini, TBarDefaults defaults);
// Writes TEXT_01, TEXT_02, CHK_01 .. CHK_05 and FS_HIDE; false at the first key that cannot be written.
bool WriteBarKeys(tarn::IniFile& ini, const TBarSettings& bar);
