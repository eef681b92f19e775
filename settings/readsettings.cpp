// Ttrnmain::ReadSettings: the main form's full reload of tarnwk.ini, with the conversion of
// seen-mail lists written by older versions.
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "settings/keytable.h"
#include "settings/settings.h"
#include "tray/core/trnmain.h"

namespace {

// Seen-mail lists of the oldest layout (accounts 1 to 5 only, the number of accounts then): one
// line per mail without the multipart mark and the size column, so the first line starts with
// neither " " nor "*". Each line gets an empty size column.
void MigrateOldestLayout(const std::string& path) {
  std::vector<std::string> lines;
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok || lines.empty()) return;
  const std::string& first = lines[0];
  if (first.empty() || first[0] == ' ' || first[0] == '*') return;
  for (std::string& line : lines) line.insert(0, "          0 ");
  tarn::SaveLines(path, lines);  // a failed write leaves the file as it was
}

// Seen-mail lists of one line per mail ("  size yyyy/mm/dd ..."): the present layout has an
// identifier line after each record line, "#" when the identifier is unknown. A list in the present
// layout has an identifier line second, whose 17th byte is no "/".
void MigrateOneLinePerMail(const std::string& path) {
  std::vector<std::string> lines;
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok || lines.empty()) return;
  const std::string test = lines.size() >= 2 ? lines[1] : std::string("        607 2002/07/20");
  if (test.size() < 17 || (test[0] != ' ' && test[0] != '*') || test[16] != '/') return;
  std::vector<std::string> paired;
  paired.reserve(lines.size() * 2);
  for (std::string& line : lines) {
    paired.push_back(std::move(line));
    paired.emplace_back("#");
  }
  tarn::SaveLines(path, paired);
}

}  // namespace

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
  for (int slot = 0; slot < 5; ++slot) MigrateOldestLayout(Paths.HostLog(slot));
  for (int slot = 0; slot < 10; ++slot) MigrateOneLinePerMail(Paths.HostLog(slot));

  ini.WriteString("Tarnwick", "Version", kProgramVersion);
  View().MenuMarksChanged();
}
