/*
 * Reads and writes the POPUPX keys through the ini file object. Both directions fold every switch
 * to 0 or 1, and the two templates pass through as strings.
 */
#include "settings/barsettings.h"

#include <string>

namespace {

constexpr const char* kSection = "POPUPX";

std::string SwitchKey(int n) { return "CHK_0" + std::to_string(n); }

}  // namespace

TBarSettings ReadBarKeys(const tarn::IniFile& ini, TBarDefaults defaults) {
  const bool dialog = defaults == TBarDefaults::Dialog;
  // Indexed by switch number, so slot 0 is never read. Under Dialog defaults, an absent CHK_03
  // reads 1; under Bar defaults it reads 0.
  const int missing[6] = {0, dialog ? 1 : 0, 0, dialog ? 1 : 0, 0, 0};
  TBarSettings bar;
  bar.TEXT_01 = ini.ReadString(kSection, "TEXT_01", "%d %w %t");
  bar.TEXT_02 = ini.ReadString(kSection, "TEXT_02", "%n message(s).");
  for (int n = 1; n <= 5; ++n) bar.CHK[n] = ini.ReadInteger(kSection, SwitchKey(n), missing[n]) != 0 ? 1 : 0;
  bar.FS_HIDE = ini.ReadInteger(kSection, "FS_HIDE", 0) != 0 ? 1 : 0;
  return bar;
}

bool WriteBarKeys(tarn::IniFile& ini, const TBarSettings& bar) {
  if (!ini.WriteString(kSection, "TEXT_01", bar.TEXT_01) || !ini.WriteString(kSection, "TEXT_02", bar.TEXT_02))
    return false;
  for (int n = 1; n <= 5; ++n)
    if (!ini.WriteInteger(kSection, SwitchKey(n), bar.CHK[n] != 0)) return false;
  return ini.WriteInteger(kSection, "FS_HIDE", bar.FS_HIDE != 0);
}
