// The rule-file manager without its window: which commands are enabled, its status texts, the sort
// of its file list, the moves and deletions in its element list, and the flows of its file commands
// (new, overwrite, delete, loading a file for editing) with their questions and messages. The file
// operations themselves are judge/rulefile.h.
//
// Questions and messages go through the caller's ask function (the window's message service), in
// the order the user sees them; every box is captioned "Tarnwick".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/trnmain.h"
#include "judge/rulefile.h"

// The caption of the file list's first row, the row that stands for a new file.
inline constexpr const char kNewRuleRow[] = "<新規登録>";

// A box of the manager and its element dialog, captioned "Tarnwick".
TMessageBoxRequest TarnwickBox(std::string text, TMessageIcon icon, TMessageButtons buttons = TMessageButtons::Ok);

// Shows a box and returns the button chosen (kMrOk, kMrCancel ...).
using TAskUser = std::function<int(const TMessageBoxRequest&)>;

// What the enabling of the commands depends on.
struct TRuleManagerSelection {
  int SelectedRows = 0;              // rows selected in the file list
  bool NewRowSelected = false;       // the one selected row is the new-file row
  bool SelectedFileEditable = true;  // the one selected file was read whole when it was loaded
  int FileRows = 0;                  // rows of the file list without the new-file row
  int Elements = 0;                  // entries of the element list
  bool ElementSelected = false;
};

// The states of the commands (menu items, tool buttons and context-menu items alike) and the two
// status panels.
struct TRuleManagerCommands {
  bool Open = false;           // open the file in its editor; delete the file follows it
  bool DeleteFile = false;
  bool New = false;
  bool Overwrite = false;      // also off for a file that could not be read whole
  bool AddElement = true;
  bool EditElement = false;
  bool DeleteElement = false;
  std::string ListCount;       // "リスト数 ： %d 個"
  std::string ElementCount;    // "要素数 ： %d 個"
};
TRuleManagerCommands RuleManagerCommands(const TRuleManagerSelection& s);

// Sorting by a column: each column keeps a direction, 0 (unset) at first. Returns the direction to
// sort with now (-1 descending, 1 ascending) and keeps the opposite for the next click; an unset
// column sorts descending first.
int NextSortDirection(int& kept);
// The rows' texts of the sorted column compared byte by byte (case-sensitive, no locale): -1, 0 or
// 1, times direction.
int CompareRuleRows(std::string_view a, std::string_view b, int direction);

// Shift+Up (delta -1) and Shift+Down (+1) in the element list: the index the selected element
// trades places with, or -1 when it does not move (no selection, the first going up, the last
// going down).
int ElementMoveTarget(int selected, int count, int delta);
// The selection after deleting entry `deleted`, with `remaining` entries left: the entry that took
// its place, the last entry when it was the last, -1 when the list is empty.
int SelectionAfterDelete(int deleted, int remaining);

// Loading a selected file into the edit area: the box to show for a file that cannot be edited
// (Unreadable, TooShort), nullopt otherwise.
std::optional<TMessageBoxRequest> RuleFileReadRefusal(std::string_view name, TRuleFileRead read);

// New (overwriteName empty) or overwrite of the named file from the edit area, in this order:
// nothing without elements; the target (the lowest free deny-list number, or the limit message; an
// overwrite target that cannot be read whole is refused with its message); the needed count
// normalised (NeededShown, for the field) and the contradiction message; the confirmation; the write
// (a failure shows its message and leaves the old file whole).
struct TRuleSaveResult {
  bool Written = false;
  std::string Name;         // the file written ("FGL001.TXT")
  TRuleFile File;           // what was written: the row shows lines 2, 3 and 5
  std::string NeededShown;  // the needed count the field shows now; empty when it stays as typed
};
TRuleSaveResult SaveRuleDraft(const std::string& programDir, const TRuleDraft& draft, const std::string& overwriteName,
                              const TAskUser& ask);

// Delete the named file after the question. Deleted also when the file had vanished already;
// Failed (with a message) when it is still there, so that its row stays: the rule still applies.
enum class TRuleDeletion { Cancelled, Deleted, Failed };
TRuleDeletion DeleteRuleFile(const std::string& programDir, const std::string& name, const TAskUser& ask);

// The opener's question when the desktop has no program for the file's type ("拡張子 （.TXT） は
// ..."), asked with Yes and No.
TMessageBoxRequest NoAssociationQuestion(std::string_view path);
