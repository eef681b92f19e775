// TScreenState: the management screen as its command files see it (logedit, loglist,
// mailcommands, listregistration, quicktest, toolcommands): the components and data the commands
// work on, the menu items by designer name, and the few operations of the screen they call back.
// Ttrnviewer is the one implementation; it fills the components when it builds its panes and
// menus, owns the command objects and lets each bind itself to its items. A command file includes
// this header, never the whole screen.
#pragma once

#include <QStringList>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "check/opener.h"
#include "manager/core/addons.h"
#include "manager/core/logrows.h"
#include "manager/screenlink.h"
#include "settings/fontfile.h"

class QAction;
class QListWidget;
class QObject;
class QStatusBar;
class QTextEdit;
class QTreeWidget;
class TFormV4;

class TScreenState : public TScreenLink {
 public:
  explicit TScreenState(Ttrnmain& form) : Form(form) {}

  Ttrnmain& Form;

  // ---- Components under their designer names (the screen's window owns them) ----
  QListWidget* ListBox1 = nullptr;   // the view list
  QTreeWidget* ListView1 = nullptr;  // the log list, item i showing LogRows[i]
  QTextEdit* RichEdit1 = nullptr;    // the list editor and the text pane of a log
  QStatusBar* StatusBar1 = nullptr;
  QAction* MenuItem66 = nullptr;  // "確認メッセージ(&Q)": ask before deleting and exporting
  // The tool entries MenuItem203 .., the add-ons addon1 .. emaildec, and the items of report
  // formats 1 to 10 in PopupMenu2, the File menu and PopupMenu4.
  std::vector<QAction*> ToolItems, AddonItems, ReportPopupItems, ReportMenuItems, ReportButtonItems;
  TFontSpec FontDialog1, FontDialog2;  // the menu font and the text font
  TColor ColorDialog1 = 0, ColorDialog2 = 0;  // the header colour and the last entry colour

  // Tags of the designed components: the loaded view (-1 none), the row of the shown log (0 none).
  int ListBox1Tag = -1;
  int RichEdit1Tag = 0;
  // The rows of the shown log view, in the order of ListView1's items.
  std::vector<TLogRow> LogRows;
  // Each column's next sort direction (0 never sorted, then -1 or 1); a general log's load resets
  // columns 0 to 11.
  std::array<int, kLogColumns> ColumnTags{};
  // The report composer, built with the screen.
  TFormV4* FormV4 = nullptr;
  // The desktop folder of the .eml export; the shell's unless a test sets one. False: none.
  std::function<bool(std::string&)> DesktopFolder;
  // The add-ons this screen started; asked to end when it closes.
  TAddonProcesses Addons;

  // Where the screen opens files, folders and addresses; the tray's opener unless a test sets one.
  void SetFileOpener(TFileOpener* opener) { opener_ = opener; }
  TFileOpener& FileOpener() { return *opener_; }

  // ---- The menu items and buttons by designer name ----
  // The named item of the screen's menus (or a menu's own item), nullptr when none has the name.
  QAction* Item(const std::string& name) const;
  // Gives the item (or button) its command; from then on it follows its enabling rule.
  void Bind(QObject* item, std::function<void()> command);
  void BindCommand(const std::string& name, std::function<void()> command);
  // Sets what the item's rule wants; it shows enabled only with a command bound.
  void SetWanted(QObject* item, bool enabled);
  void SetWanted(const std::string& name, bool enabled);

  // ---- The log list ----
  // Shows the rows, one item each; ReorderRows shows them in a new order (order[n]: the row shown
  // n-th) keeping the selected and the current rows; RefreshRow redraws a row that changed.
  void ShowRows(std::vector<TLogRow> rows);
  void ReorderRows(const std::vector<size_t>& order);
  void RefreshRow(size_t index);
  // The selected rows in item order, and the first of them (nullptr when none).
  std::vector<size_t> SelectedRows() const;
  const TLogRow* FirstSelectedRow() const;
  // The view list's chosen entry as CP932 text, "" when none.
  std::string SelectedEntry() const;
  void SetStatus(const std::string& text);
  // The accounts a row or the detail line may name, as the log list shows them ("name <host>"):
  // those of the shown rows and the registered ones. A name with too little room shows what tells
  // it from the others (manager/elidedapart.h).
  QStringList AccountNames() const;

  // ---- Waiting while a long copy or export yields to the event loop ----
  // While Copying is set, a row or view command is kept (true) and runs once RunHeldCommands is
  // called after the copy; otherwise false and the caller goes on.
  bool Copying = false;
  bool HoldWhileCopying(std::function<void()> command);
  void RunHeldCommands();

  // ---- The screen's own operations ----
  // Loads the selected view (Ttrnviewer::SelectView).
  virtual void SelectView(bool force, bool discardEdits = false) = 0;
  // Shows the log of the one selected row of a folder view.
  virtual void ShowIndividualLog() = 0;
  // Rebuilds the view list from the log folders and selects entry 0.
  virtual void BuildLogFolderList() = 0;
  // The row-dependent buttons after a change of the log list's selection.
  virtual void UpdateToolbarState() = 0;
  // The loaded view is a list with edits not saved; the list of kind saved from the editor (false,
  // with the error shown, when refused or failed) or loaded into it.
  virtual bool ListShownWithEdits() const = 0;
  virtual bool SaveListFile(int kind) = 0;
  virtual void LoadListFile(int kind) = 0;
  // The self-closing box (Ttrnviewer::ShowAutoMessage).
  virtual void ShowAutoMessage(const std::string& text, const std::string& caption, int timeout, int type) = 0;

 protected:
  // The screen registers every item it builds here.
  std::map<std::string, QObject*> items_;

 private:
  TFileOpener* opener_ = nullptr;
  std::vector<std::function<void()>> heldCommands_;
  QStringList shownAccounts_;  // the accounts of LogRows, each once
};
