// The tool dialog TFormCF5 without its window: the thirteen slots, the fields of a slot as the
// dialog shows them, the refusals of Register and Delete, and the store of one slot.
//
// Slots 0 to 9 are the tools of the tray menu, sections AUTO_1 .. AUTO_9 and AUTO_A (command, menu
// caption, run interval, hidden start); slots 10 to 12 are the event programs of section MAIL:
// RunNewMail (new mail notified), RunDbClick (double click on the tray icon) and RunExpErr (the
// taskbar re-created). An event slot has a command only: its other fields show "（無効）" and are
// disabled. There is no OK step: Register and Delete store the whole settings record at once.
// USE_HIDE is stored only: the tools are started the same way whatever it holds.
#pragma once

#include <optional>
#include <string>

#include "app/trnmain.h"
#include "platform/paths.h"
#include "settings/settings.h"

inline constexpr int kToolSlots = 10;
inline constexpr int kToolDialogSlots = 13;
// The slot of the program run on new mail; the dialog opens on it when the main form's Tag is
// kTagToolsFromNotification (set by the notification settings while they open this dialog).
inline constexpr int kNewMailSlot = 10;
inline constexpr int kTagToolsFromNotification = 304;

// The edits' limits in CP932 bytes: command and caption; interval.
inline constexpr size_t kToolTextMax = 1000;
inline constexpr size_t kToolIntervalMax = 10;
// The longest interval in minutes; the shortest other than 0 is DEBUG CHKTIME_MIN.
inline constexpr long long kToolIntervalLimit = 1440;

// What an event slot shows in its caption and interval fields.
inline constexpr const char kDisabledField[] = "（無効）";

// The fields of one slot as typed (CP932).
struct TToolFields {
  std::string Command;
  std::string Caption;
  std::string Interval = "0";
  bool Hide = false;

  bool operator==(const TToolFields&) const = default;
};

bool IsEventSlot(int slot);

// The slot's row in the slot list: tools "%x. " and the caption, else the command, else "未登録";
// the event slots by their fixed texts.
std::string ToolSlotLabel(int slot, const TSettings& settings);

// The fields showing a stored slot; an event slot's caption and interval read kDisabledField.
TToolFields ToolFieldsOf(int slot, const TSettings& settings);

// Register (deleting false) or Delete (deleting true, the fields already emptied) of the selected
// slot (-1 none): the box of the first refusal, in this order, or none when the slot may be stored.
//   no slot                               "登録番号が指定されていません。" (warning)
//   register: the command empty           "ツールが指定されていません。" (warning)
//   a tool's interval not 0 or checkTimeMin .. 1440, or no whole number
//                                         "ツールの実行間隔は 0 （自動実行しない） か %d ～ 1440 min の間で指定して下さい。" (error)
std::optional<TMessageBoxRequest> RefuseToolFields(int slot, const TToolFields& fields, bool deleting, int checkTimeMin);

// The store of a slot (fields already accepted): an event slot's command into its MAIL key, a
// tool's four fields into Settings().Auto[slot], then the whole record to tarnwk.ini and back
// (StoreSettings). A failed write is returned as its box.
std::optional<TMessageBoxRequest> StoreTool(const TAppPaths& paths, int slot, const TToolFields& fields);
