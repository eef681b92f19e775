// Ttrnmain::ReadSettings: the main form's full reload of tarnwk.ini, with the conversion of
// seen-mail lists written by older versions.
#include <string>
#include <vector>

#include "app/oldseenlist.h"
#include "app/trnmain.h"
#include "settings/keytable.h"
#include "settings/settings.h"

void Ttrnmain::ReadSettings() {
  tarn::IniFile ini = SettingsIni(Paths);
  TSettings& s = Settings();
  const std::string version = ini.ReadString("Tarnwick", "Version", "0.9");
  LoadSettingsKeys(ini, s, TLoader::Full, version);

  // The pause switches live in the tray menu's check marks, which the scheduler tests. A pause the
  // user set from the menu since the last reload stays set.
  for (int slot = 0; slot < 10; ++slot)
    if (ini.ReadInteger(AccountSection(slot), "MailCheckPause", 0) != 0) AccountPauseChecked[slot] = true;
  N3Checked = ini.ReadInteger("MAIL", "MailCheckPause", 0) != 0;

  // A list converted once no longer meets either test, so the reload may run any number of times.
  // The layout without a size field existed when there were five accounts.
  for (int slot = 0; slot < 10; ++slot) ConvertOldSeenMailFile(Paths.HostLog(slot), slot < 5);

  ini.WriteString("Tarnwick", "Version", kProgramVersion);
  View().MenuMarksChanged();
}
