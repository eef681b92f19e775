// The keys of tarnwk.ini that are fields of TSettings, as one table that both loaders and the saver
// walk. Each row names its section and key, its type, the default of the full reload
// (Ttrnmain::ReadSettings) and of the dialog loader (LoadSettings) or that the loader does not read
// it, whether SaveSettings writes it, and the special rule applied on loading.
//
// Rows are in the order SaveSettings writes them, so a new file gets its sections and keys in the
// order of the original program. Rows of an account (HOST_n) or tool (AUTO_n) section stand for ten
// keys: a run of such rows is walked slot by slot (all keys of HOST_1, then of HOST_2, ...).
//
// Keys of the file that are no fields (handled by the code that needs them, not here):
//   Tarnwick Version (read by both loaders for the default of DEBUG MENU_ANIM, written "2.31"),
//   Tarnwick EXE_Version, HOST_n and MAIL MailCheckPause (the tray menu's pause marks),
//   HOST_n DOT_NON (read in place of an absent LM_CONTINUE), HOST_n RunNewMail, the sections POPUP
//   and POPUPX (the notification bar), and the window sections of the other screens.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "settings/settings.h"

enum class TKeyType : uint8_t { Text, Integer, Switch };

// Where a row's section comes from.
enum class TKeyScope : uint8_t {
  Global,   // the section as named
  Account,  // HOST_1 .. HOST_9, HOST_A
  Tool,     // AUTO_1 .. AUTO_9, AUTO_A
};

// The rule a row applies after reading.
enum class TKeyRule : uint8_t {
  None,
  Password,     // stored text form: decoded on loading, encoded on saving
  LmContinue,   // a value of -1 (absent) is replaced by DOT_NON of the same section, default 0
  NoticeOff,    // a value above 0 makes the default of MAIL AC_NOMES 1
  AcNomes,      // when the key is absent: 1 if some account's NOTICE_OFF is above 0, else 0
  MenuAnim,     // default 1 when the stored Version <= "2.06" (byte-wise), else 0
  TimeOut,      // below 20 becomes 20 and is written back at once (both loaders)
  PreLogin,     // full reload: above 30 becomes 30
  DellogAuto,   // full reload: 1 and 2 become 3, above 999 becomes 999
  ChkTimeMin,   // dialog loader: anything but 1 and 2 becomes 3
  DelExt,       // both loaders also compute MAIL DelExtNormalised
};

// A loader's default; read == false: that loader leaves the field as it is.
struct TKeyDefault {
  bool read = true;
  int number = 0;
  const char* text = "";
};

using TFieldRef = std::variant<std::string*, int*, uint8_t*>;

struct TKeyDef {
  TKeyScope scope = TKeyScope::Global;
  std::string section;  // for Global rows
  std::string key;
  TKeyType type = TKeyType::Integer;
  TKeyDefault full;    // Ttrnmain::ReadSettings
  TKeyDefault dialog;  // LoadSettings
  bool saved = false;  // written by SaveSettings
  TKeyRule rule = TKeyRule::None;
  std::function<TFieldRef(TSettings&, int slot)> field;

  std::string SectionFor(int slot) const;
};

enum class TLoader : uint8_t { Full, Dialog };

// The table (built once).
const std::vector<TKeyDef>& SettingsKeyTable();

// Walks the table in file order, expanding account and tool rows slot by slot.
void ForEachSettingsKey(const std::function<void(const TKeyDef&, int slot)>& fn);

// Fills the record from the file the way the given loader does (every row the loader reads, with
// its defaults and rules; TIME_OUT written back when clamped). storedVersion is Tarnwick Version as
// the loader read it (for the default of MENU_ANIM).
void LoadSettingsKeys(tarn::IniFile& ini, TSettings& s, TLoader loader, const std::string& storedVersion);
