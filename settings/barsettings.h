// The notification bar's own settings (sections POPUPX and POPUP of tarnwk.ini), read by
// Ttrnmain::ReadBarSettings and held by the main form beside TSettings.
#pragma once

#include <cstdint>
#include <string>

struct TBarSettings {
  std::string TEXT_01;   // template while no new mail is counted ("%d %w %t")
  std::string TEXT_02;   // template while new mail is counted ("%n message(s).")
  uint8_t CHK[6] = {};   // CHK_01 .. CHK_05: blink, only with new mail, on top, flee, hide for 3 s
  uint8_t FS_HIDE = 0;   // hidden while a full-screen application is in front
};
