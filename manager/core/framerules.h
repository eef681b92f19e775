// The management screen's frame without windows: when its tool-bar buttons and menu items are
// enabled or shown, which file a reload offer is about, the view list's icons, and the trace file
// of a communication-data item. The window reads its controls into the contexts below and sets its
// controls from the results.
#pragma once

#include <string>
#include <string_view>

#include "manager/core/viewerstate.h"
#include "platform/paths.h"
#include "settings/settings.h"

// The row-dependent tool-bar buttons: ToolButton4 (properties), ToolButton3 (delete), ToolButton5
// (editor), ToolButton9 (rescue folder), ToolButton19 (quick test).
struct TToolbarState {
  bool Properties = false;
  bool Delete = false;
  bool Editor = false;
  bool Rescue = false;
  bool QuickTest = false;
};

// UpdateToolbarState: the buttons after a change of the log list's selection. shownView: the view
// loaded (ListBox1's Tag); selectedRows: rows selected in the log list; chosenEntry: the text of the
// chosen view. The editor button is switched only in the folder views (on for one row) and in the
// list views (off); elsewhere it keeps the state the view's loading gave it.
void UpdateToolbarState(TToolbarState& buttons, int shownView, int selectedRows, std::string_view chosenEntry);

// What the menus are decided from.
struct TMenuContext {
  int ChosenView = -1;    // ListBox1's item index (V)
  int ShownView = -1;     // ListBox1's Tag (T)
  int SelectedRows = 0;   // selected rows of the log list (S)
  int Rows = 0;           // rows of the log list
  std::string ChosenEntry;
  TToolbarState Toolbar;  // the buttons as they are
  bool ClipboardHasText = false;
  std::string ClipboardText;
  bool EditorFocused = false;
  bool EditorReadOnly = true;
  bool CanUndo = false;
  std::string SelectedText;  // the editor's selection, line breaks as CR LF
  int EditorLines = 0;
};

struct TItemState {
  bool Enabled = false;
  bool Visible = true;
  bool operator==(const TItemState&) const = default;
};

// The editing items of "編集(&E)" and of the editor's menu PopupMenu1, in their order.
struct TEditMenuState {
  bool Undo = false, Cut = false, Copy = false, Paste = false, Delete = false, SelectAll = false;
  TItemState Register;      // MenuItem50 / MenuItem10 and MenuItem51 / MenuItem11
  TItemState ClipboardCopy;  // MenuItem53 .. MenuItem58 / MenuItem13 .. MenuItem18
};

// Whether a selection may be registered into a list: not empty, and one line, optionally ending
// with its line break.
bool IsRegistrableSelection(std::string_view selected);

// The editing items: with focused, the rules of the editor's state; without, all off.
TEditMenuState EditMenuState(const TMenuContext& c, bool focused);

// MenuItem30Click: the items of the main menu before one of its menus drops down.
struct TMainMenuState {
  bool MenuItem31 = false, MenuItem33 = false, MenuItem35 = false;  // as ToolButton5, 3, 4
  bool MenuItem36 = false, MenuItem36S = false;                     // the .eml copies
  bool T1 = false;                                                  // T2 and ToolButton19 follow
  bool MenuItem217 = false, MenuItem218 = false, P1 = false;        // addresses from the clipboard
  TEditMenuState Edit;
};
TMainMenuState MainMenuState(const TMenuContext& c);

// PopupMenu2Popup: the log list's menu. senderText: the sender cell of the one selected row.
struct TLogMenuState {
  bool MenuItem20 = false, MenuItem22 = false, MenuItem23 = false, MenuItem23S = false, MenuItem27 = false;
  bool Open31 = false, T1 = false, N13 = false, N15 = false, E1 = false;
  // The sender items: captions and states of address3, address4, address1, address2, domain1,
  // domain2.
  std::string Address3Caption, Address4Caption, Address1Caption, Address2Caption, Domain1Caption, Domain2Caption;
  TItemState Address3, Address4, Address1, Address2, Domain1, Domain2;
};
TLogMenuState LogMenuState(const TMenuContext& c, std::string_view senderText);

// Every digit 0 to 9 as "?": the wildcard form of an address or domain.
std::string DigitWildcard(std::string text);

// The file behind the shown view that an activation checks for a change on disk.
enum class TReloadKind { None, List, GeneralLog, IndividualLog };
struct TReloadOffer {
  TReloadKind Kind = TReloadKind::None;
  std::string Path;
  long long Age = -1;  // the file's time now
};
// chosenView, shownView: ListBox1's item index and Tag; oneSelectedRowPath: the file of the
// selected row when exactly one row of a folder view is selected, else "". An offer is made when
// the chosen view is the shown one, its file exists, is the shown file and has another time.
TReloadOffer ChangedShownFile(const TAppPaths& paths, int chosenView, int shownView,
                              const std::string& oneSelectedRowPath, const TViewerState& state);
// The question of an offer.
std::string ReloadQuestion(TReloadKind kind);

// The icon the view list draws beside an entry, by the first word of its text it finds.
enum class TViewIcon { AllowOn, AllowOff, DenyOn, DenyOff, NewMailLog, DeleteLog, IndividualLog, Folder };
TViewIcon ViewListIcon(std::string_view entry, const TSettings& settings);

// The communication data of a trace item: LOG\DEBUG\DEBUG%02d.TXT for Tags 0 to 9 (accounts 1 to
// 10), DEBUG99.TXT for Tag 98 (the trace of a forced end).
std::string TraceFilePath(const TAppPaths& paths, int tag);
