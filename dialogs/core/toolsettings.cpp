/*
 * Maps the tool dialog's thirteen slots onto the settings record. Slots below kToolSlots index
 * Settings().Auto, and slots 10 to 12 reach one of three MAIL strings through EventProgram.
 * ToolSlotLabel and ToolFieldsOf read a given record for display, and RefuseToolFields checks
 * typed fields before a store. StoreTool then writes accepted fields into the global record and
 * saves the whole record.
 */
#include "dialogs/core/toolsettings.h"

#include "app/traymenu.h"
#include "dialogs/core/settingsframe.h"

namespace {

// Indexed by slot minus kToolSlots, so the order must follow slots 10, 11 and 12.
constexpr const char* kEventSlotLabels[] = {"♪メール着信時に実行するプログラム", "∬常駐アイコンのダブルクリックで実行するプログラム",
                                            "∈エクスプローラ再起動時に実行するプログラム"};

// The MAIL key of an event slot (of a const or a changing record).
template <class Settings>
auto& EventProgram(int slot, Settings& s) {
  // Any slot other than 10 or 11 falls to RunExpErr; each caller here checks IsEventSlot first.
  switch (slot) {
    case 10: return s.Mail.RunNewMail;
    case 11: return s.Mail.RunDbClick;
    default: return s.Mail.RunExpErr;
  }
}

}  // namespace

bool IsEventSlot(int slot) { return slot >= kToolSlots && slot < kToolDialogSlots; }

std::string ToolSlotLabel(int slot, const TSettings& s) {
  // Tool slots index s.Auto unchecked, so slot must already lie in 0..12.
  if (IsEventSlot(slot)) return kEventSlotLabels[slot - kToolSlots];
  const TAutoRunEntry& tool = s.Auto[slot];
  std::string name = "未登録";
  if (!tool.RunAutoExe.empty()) name = tool.StrAutoExe.empty() ? tool.RunAutoExe : tool.StrAutoExe;
  return SlotLabel(slot) + ". " + name;
}

TToolFields ToolFieldsOf(int slot, const TSettings& s) {
  TToolFields f;
  if (IsEventSlot(slot)) {
    f.Command = EventProgram(slot, s);
    f.Caption = f.Interval = kDisabledField;
    return f;
  }
  const TAutoRunEntry& tool = s.Auto[slot];
  f.Command = tool.RunAutoExe;
  f.Caption = tool.StrAutoExe;
  f.Interval = std::to_string(tool.AutoExeCnt);
  f.Hide = tool.USE_HIDE != 0;
  return f;
}

std::optional<TMessageBoxRequest> RefuseToolFields(int slot, const TToolFields& f, bool deleting, int checkTimeMin) {
  if (slot < 0 || slot >= kToolDialogSlots) return DialogBox("登録番号が指定されていません。", TMessageIcon::Warning);
  // Event slots need a command as well.
  if (!deleting && f.Command.empty()) return DialogBox("ツールが指定されていません。", TMessageIcon::Warning);
  if (IsEventSlot(slot)) return std::nullopt;
  int minutes = 0;
  // With checkTimeMin 3, "2" parses but 2 < 3 fails; "0" is accepted because it means no automatic
  // run.
  const bool valid = ReadWholeNumber(f.Interval, 0, kToolIntervalLimit, minutes) && (minutes == 0 || minutes >= checkTimeMin);
  if (!valid)
    return DialogBox("ツールの実行間隔は 0 （自動実行しない） か " + std::to_string(checkTimeMin) +
                         " ～ 1440 min の間で指定して下さい。",
                     TMessageIcon::Error);
  return std::nullopt;
}

std::optional<TMessageBoxRequest> StoreTool(const TAppPaths& paths, int slot, const TToolFields& f) {
  TSettings& s = Settings();
  if (IsEventSlot(slot)) {
    EventProgram(slot, s) = f.Command;
  } else {
    TAutoRunEntry& tool = s.Auto[slot];
    tool.RunAutoExe = f.Command;
    tool.StrAutoExe = f.Caption;
    // The return value is ignored. The fields are expected to have passed RefuseToolFields, so the
    // read succeeds.
    ReadWholeNumber(f.Interval, 0, kToolIntervalLimit, tool.AutoExeCnt);
    tool.USE_HIDE = f.Hide ? 1 : 0;
  }
  // The in-memory record is already changed whether or not the file write fails.
  return StoreSettings(paths);
}
