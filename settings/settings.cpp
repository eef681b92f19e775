#include "settings/settings.h"

#include "platform/cp932.h"
#include "platform/strutil.h"
#include "settings/keytable.h"
#include "settings/password.h"

namespace {

TSettings g_settings;

constexpr char kSlotLabels[] = "123456789A";

// Every write rewrites and syncs the whole file; a dialog's OK changes a few keys of some 250, so
// keys that already hold the value are left as they stand (their bytes included).
bool WriteIfChanged(tarn::IniFile& ini, const std::string& section, const std::string& key, const std::string& value) {
  if (ini.ValueExists(section, key) && ini.ReadString(section, key) == value) return true;
  return ini.WriteString(section, key, value);
}

void ReplaceUntilGone(std::string& text, std::string_view search, std::string_view replacement) {
  while (StrReplaceFirst(text, search, replacement)) {
  }
}

}  // namespace

TSettings& Settings() { return g_settings; }
void ResetSettings() { g_settings = TSettings{}; }

std::string AccountSection(int slot) { return std::string("HOST_") + kSlotLabels[slot]; }
std::string ToolSection(int slot) { return std::string("AUTO_") + kSlotLabels[slot]; }

tarn::IniFile SettingsIni(const TAppPaths& paths) { return tarn::IniFile(paths.IniFile(), 0600, true); }

std::string NormaliseDelExt(std::string_view stored) {
  std::string t(stored);
  ReplaceUntilGone(t, ": ", ":");
  ReplaceUntilGone(t, " :", ":");
  // ":" becomes ":." in two passes through "/.", so that the new ":" is not replaced again.
  ReplaceUntilGone(t, ":", "/.");
  ReplaceUntilGone(t, "/.", ":.");
  t = "." + t + ":";
  ReplaceUntilGone(t, "::", ":");
  ReplaceUntilGone(t, "..", ".");
  return tarn::LowerAscii(t);
}

void LoadSettings(const TAppPaths& paths) {
  // A fresh store per call rereads the file, so the dialog sees what any writer has put there.
  tarn::IniFile ini = SettingsIni(paths);
  std::string version = ini.ReadString("Tarnwick", "Version", "0.9");
  LoadSettingsKeys(ini, Settings(), TLoader::Dialog, version);
}

bool SaveSettings(const TAppPaths& paths, std::string* failedKey) {
  tarn::IniFile ini = SettingsIni(paths);
  TSettings& s = Settings();
  std::string failed;
  // Always written: this rewrite also gives an older, world-readable file owner-only permissions.
  if (!ini.WriteString("Tarnwick", "Version", kProgramVersion)) failed = "Tarnwick Version";

  ForEachSettingsKey([&](const TKeyDef& d, int slot) {
    if (!failed.empty() || !d.saved) return;
    const std::string section = d.SectionFor(slot);
    TFieldRef ref = d.field(s, slot);
    std::string value;
    switch (d.type) {
      case TKeyType::Text:
        // The password is encoded into what is written; the record keeps it plain, so a write
        // that fails half way never leaves encoded passwords in memory.
        value = d.rule == TKeyRule::Password ? EncodeStoredPassword(*std::get<std::string*>(ref))
                                             : *std::get<std::string*>(ref);
        break;
      case TKeyType::Integer:
        value = std::to_string(*std::get<int*>(ref));
        break;
      case TKeyType::Switch:
        value = *std::get<uint8_t*>(ref) != 0 ? "1" : "0";
        break;
    }
    if (!WriteIfChanged(ini, section, d.key, value)) failed = section + " " + d.key;
  });

  if (!failed.empty() && failedKey) *failedKey = failed;
  return failed.empty();
}
