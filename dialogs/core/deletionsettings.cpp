/*
 * Serves the deletion dialog's close check and its two pickers. Each picker function opens
 * tarnwk.ini through SettingsIni and reads or writes one key per row, in index order. The
 * required-address functions also copy each value into Settings().Host, so memory and file agree.
 * Writes stop at the first key that fails and return the box naming it; keys written before it
 * stay written.
 */
#include "dialogs/core/deletionsettings.h"

#include <cstdio>

#include "app/traymenu.h"
#include "dialogs/core/settingsframe.h"
#include "platform/strutil.h"
#include "settings/settings.h"

// Passes one field, with its bounds and message, to FirstBadField; its answer is the answer of the
// close check.
std::optional<TMessageBoxRequest> RefuseDeletionFields(const std::string& mailSize) {
  return FirstBadField({{mailSize, kMailSizeMin, kMailSizeMax, kMailSizeMessage}});
}

namespace {

std::string CharsetKey(int index) {
  char key[16];
  // The index is 0-based and the key 1-based with two digits: index 0 gives CHK_01, index 20 gives
  // CHK_21.
  std::snprintf(key, sizeof key, "CHK_%02d", index + 1);
  return key;
}

}  // namespace

std::array<bool, kCharsetSwitches> ReadCharsetSwitches(const TAppPaths& paths) {
  const tarn::IniFile ini = SettingsIni(paths);
  std::array<bool, kCharsetSwitches> on{};
  // Any nonzero integer counts as on, so a stored 2 reads as checked.
  for (int i = 0; i < kCharsetSwitches; ++i) on[i] = ini.ReadInteger("CHARSET", CharsetKey(i), 0) != 0;
  return on;
}

std::optional<TMessageBoxRequest> WriteCharsetSwitches(const TAppPaths& paths,
                                                       const std::array<bool, kCharsetSwitches>& on) {
  tarn::IniFile ini = SettingsIni(paths);
  for (int i = 0; i < kCharsetSwitches; ++i)
    if (!ini.WriteBool("CHARSET", CharsetKey(i), on[i])) return WriteFailedBox("CHARSET " + CharsetKey(i));
  return std::nullopt;
}

std::string AddressRowLabel(int slot) { return "アカウント No." + SlotLabel(slot); }

std::array<std::string, kAddressRows> ReadRequiredAddresses(const TAppPaths& paths) {
  const tarn::IniFile ini = SettingsIni(paths);
  std::array<std::string, kAddressRows> rows;
  for (int slot = 0; slot < kAddressRows; ++slot) {
    rows[slot] = ini.ReadString(AccountSection(slot), "ToGenMeado");
    // Reading also refreshes the in-memory copy, so it matches the grid that was just filled.
    Settings().Host[slot].ToGenMeado = rows[slot];
  }
  return rows;
}

std::string CleanRequiredAddresses(std::string_view typed) {
  std::string text(typed);
  StrReplaceAll(text, " ", "");
  StrReplaceAll(text, "：", ":");
  return text;
}

std::optional<TMessageBoxRequest> WriteRequiredAddresses(const TAppPaths& paths,
                                                         const std::array<std::string, kAddressRows>& typed) {
  tarn::IniFile ini = SettingsIni(paths);
  for (int slot = 0; slot < kAddressRows; ++slot) {
    const std::string text = CleanRequiredAddresses(typed[slot]);
    if (!ini.WriteString(AccountSection(slot), "ToGenMeado", text))
      return WriteFailedBox(AccountSection(slot) + " ToGenMeado");
    Settings().Host[slot].ToGenMeado = text;
  }
  return std::nullopt;
}
