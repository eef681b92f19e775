// Ttrnviewer: the management screen. The view list ListBox1 on the left chooses what the right
// pane shows: a list file in the editor RichEdit1, a general log in the log list ListView1, or the
// individual logs of a log folder in ListView1 above the text pane (RichEdit1 with the labels
// Label1 and Label2 of Panel3).
//
// The screen is built hidden and complete from the program folder and tarnwk.ini; Open shows it.
// One screen exists at a time (its state is ViewerState()); it is deleted when it closes, and
// while it exists the main form's scheduler holds checks (it finds the window "Ttrnviewer").
//
// Edits of a list are saved when the list is left, when the screen loses activation and when it
// closes. A save that the file's guard refuses (another program changed the list since it was
// loaded) or that fails is told in an error box; the edits then stay in the editor and the list
// stays loaded.
//
// The frame: the main menu MainMenu1 (ファイル, 編集, ツール, 設定, ヘルプ), the context menus
// PopupMenu1 (the editor) to PopupMenu4 (report formats), the tool bar, the fonts and colours kept
// in tarnwk.fsm, .fst, .fsc and .fsb, the display limits and the close, which writes the window
// state and options to tarnwk.ini. Every item carries its designer name as objectName. An item
// whose command belongs to a window not built yet has no command bound and stays disabled
// whatever its enabling rule says; BindCommand gives it one.
//
// While the screen exists the main form takes no input (TMainView::SetFormEnabled); its close
// gives it back.
//
// What is not drawing (files, parsing, texts, enabling) lives in manager/core.
#pragma once

#include <QMainWindow>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "check/opener.h"
#include "manager/core/addons.h"
#include "manager/core/framerules.h"
#include "manager/core/listregister.h"
#include "manager/core/logrows.h"
#include "manager/core/replacerules.h"
#include "manager/screenlink.h"
#include "settings/fontfile.h"

class QAction;
class QKeyEvent;
class QStyleOptionViewItem;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QStatusBar;
class QTextEdit;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;

class Ttrnviewer : public QMainWindow, public TScreenLink {
  Q_OBJECT

 public:
  // Builds the screen hidden for the main form (which owns it in the program's model).
  explicit Ttrnviewer(Ttrnmain& form, QWidget* parent = nullptr);
  ~Ttrnviewer() override;

  // The opener's part: the screen built hidden; page -1 (first-run mode) keeps manual deletion off
  // (ToolButton10's Tag -1). onHidden then runs on the hidden screen: the windows of the folders
  // above bind their commands there, and a settings page runs its dialog there. Pages -1 and 0 show
  // the screen modally and return when it has closed and is deleted; the settings pages 1 to 6 (and
  // every page of a scripted run) close and delete it at once.
  static void Open(Ttrnmain& form, int page, const std::function<void(Ttrnviewer&)>& onHidden = {});

  // The quick setup wizard of a new installation (stored version "0.0"), run inside the first
  // construction of the process. Empty until the wizard exists.
  static std::function<void(Ttrnviewer&)>& QuickSetupWizard();
  // Whether the Ctrl key is held (stops a long listing once 10 rows are shown). Tests replace it.
  std::function<bool()> CtrlKeyDown;

  // Loads the selected view when it is not the loaded one, when force is set or when Shift is
  // held; edits of the shown list are saved first (a refused save keeps them and loads nothing).
  // discardEdits: the user chose to drop them (a change on disk accepted).
  void SelectView(bool force, bool discardEdits = false);
  // Saves the editor to the list of kind; false (with the error shown) when the save was refused
  // or failed.
  bool SaveListFile(int kind);
  // Rebuilds the view list from the log folders and selects entry 0.
  void BuildLogFolderList();
  // Shows the log of the one selected row of a folder view.
  void ShowIndividualLog();
  // The manual deletion command: a list view is loaded again first (its edits saved), then the
  // manual deletion window opens beside the screen (the open one comes forward).
  void MenuItem213Click();
  // The close-watch (Timer1, 250 ms): Tag 222 with no manual deletion window left closes the screen.
  void Timer1Timer();
  // 222: the manual deletion window closed itself after a deletion; the screen follows it.
  int Tag = 0;
  // Keeps the panes within their limits and remembers their sizes.
  void Splitter1Moved();

  // ---- The frame ----
  // Gives the item or button of that designer name its command (a launcher of a later window);
  // from then on it follows its enabling rule.
  void BindCommand(const std::string& name, std::function<void()> command);
  // The named item of the screen's menus (or a menu's own item), nullptr when none has the name.
  QAction* Item(const std::string& name) const;
  // The row-dependent buttons after a change of the log list's selection.
  void UpdateToolbarState();
  // A top-level menu of MainMenu1 drops down; the editor's and the log list's menus pop up.
  void MenuItem30Click();
  void PopupMenu1Popup();
  void PopupMenu2Popup();
  // Some account has host, user, password and its seen-mail list (manual deletion can run).
  bool CanDeleteManually() const;
  // The trace items Debug1 .. Debuga rebuilt from the stored accounts, as the account dialog
  // leaves them: an item for each account with host, user and password, enabled when its trace
  // file exists; Debug0 is disabled when no item is shown and otherwise keeps its state.
  void RebuildTraceItems();

  // ---- Launchers of the windows in dialogs/ (defined there: this folder may not include it) ----
  // Each settings launcher builds its dialog over the screen, runs it modally (placed for a hidden
  // screen when the screen is not shown), deletes it and then does its own after-close step.
  void ShowBasicSettings();
  void ShowDeletionSettings();      // then ListBox1 is repainted (its icons follow the switches)
  void ShowNotificationSettings();  // then the bar is redrawn and shown or hidden by the new settings
  void ShowAccountSettings();       // then manual deletion follows the accounts; trace items rebuilt
  void ShowToolSettings();
  void ShowAuxiliarySettings();
  // The quick setup wizard (boxes and prompts captioned "簡易設定ウィザード"); its step 10 runs the
  // basic, deletion, notification, auxiliary and account launchers in a row. N9 "簡易設定ウィザード(&S)
  // ...": the wizard, then the stored version becomes the program's.
  void RunQuickSetupWizard();
  void N9Click();
  // Tools "禁止リスト@複数要素の管理(&L)..." and ToolButton12: the rule-file manager, shown or
  // brought forward.
  void MenuItem215Click();
  // Tools "ウィルス対策リスト作成アシスタント(&V)..." and "掲示板公開リスト登録アシスタント(&S)...":
  // the list assistant built over the screen in its fonts, shown modally and deleted.
  void VCSPClick();
  void MBSPClick();
  // File "正規表現の登録支援(&G)...", the log list's PerlCheck2 and ToolButton8: the regular-expression
  // tester, prepared from the one selected individual log (when its file exists) and shown.
  void PerlCheck1Click();
  // The application became active: focus to an open settings dialog, else the offer to reload the
  // shown file when another program changed it; then the common dialogs come forward.
  void ApplicationEvents1Activate();

  // Fonts, colours, confirmation switch, help, about box and communication data.
  void ApplyMenuFont();
  void FitLogFolderListWidth();
  // Lays the properties dialog TFormV2 out for the menu font (its Label1 .. Label3, Edit1,
  // ListBox1, ListBox2 and Button1, found by name); with a font, for that font (the manual
  // deletion window's own).
  void LayoutPropertiesDialog(QWidget& dialog);
  static void LayoutPropertiesDialog(QWidget& dialog, const QFont& font);
  void MenuItem61Click();  // "メニュー表示のフォント(&M)..."
  void MenuItem62Click();  // "テキスト表示のフォント(&T)..."
  void MenuItem69Click();  // "ヘッダー表示のフォント色(&C)..."
  void MenuItem66Click();  // "確認メッセージ(&Q)": written at once as [OPTION] MESS
  void Debug1Click(int tag);
  void MenuItem71Click();  // help
  void MenuItem72Click();  // the about box, Tag 1
  // Where the screen opens files, folders and addresses; the tray's opener unless a test sets one.
  void SetFileOpener(TFileOpener* opener) { opener_ = opener; }
  TFileOpener& FileOpener() { return *opener_; }

  // Display limits.
  void MenuItem90Click(QAction* item);
  void LogOldAgeClick();
  void LogMonAgeClick();
  void EditDisplayPeriod(int kind);

  // The self-closing box: text, caption, time-out in ms (-1 the design's 2000), type (MB_ICON*, -1
  // none: no icon, no sound). Returns once the box is shown.
  void ShowAutoMessage(const std::string& text, const std::string& caption, int timeout, int type);

  // Window order after an activation: the open dialogs above the windows that opened them, found
  // by class (objectName or class name); the properties dialog TFormV2 tells its opener by its
  // property "Tag". Also without a screen.
  static void RestoreDialogZOrder();
  // The open common dialogs and the program's message boxes come forward.
  static void BringCommonDialogsToFront();

  // Editing logged entries (logedit.cpp). Each command works on the selected rows of the shown log
  // view and changes the files at once: a general log is written anew from its rows, an individual
  // log is deleted or has its colour or comment line changed. A log that cannot be written or
  // deleted is told in an error box and the view is loaded again from the files.
  //
  // Deletes the selected rows (and the individual logs they show) after the questions: the
  // cut-short warning, else the confirmation while MenuItem66 is checked. A folder view left empty
  // goes from the view list with its folder ("@888888" and "@999999" stay).
  void DeleteSelectedLogs();
  // Writes the general log of view 7 or 8 from the rows, then shows them in number order and the
  // column sort in force.
  void RewriteGeneralLog(int view);
  // The background colour of the selected rows: chosen in ColorDialog2, removed, or (Space)
  // removed from coloured rows and the last chosen colour given to the others. In a general-log
  // view that was cut short the hidden records would go: the user is asked first.
  void SetEntryBackground();
  void ClearEntryBackground();
  void ToggleEntryBackground();
  // The comment of the one selected individual log, edited in TFormV8.
  void E1Click();
  // The individual log of a general-log row, opened by the log opening rule; false when there is
  // none (the caller then opens the general log).
  bool FindIndividualLogForEntry(const std::string& dateText, bool newMailLog, const std::string& uidl);
  // The abnormal-mail information (administrator check, the crash records joined into
  // HOST\ERRC00.TXT and opened through the screen's file opener).
  void ER2Click();

  // The log list's keys, copying and sorting (loglist.cpp). KeyDown: true when the key was used.
  bool ListView1KeyDown(QKeyEvent* event);
  void ListView1KeyUp(int key);
  void ListView1ColumnClick(int column);
  // LIST_DRAW: the row's background and text colour, set into option before the row is drawn.
  void ListView1CustomDrawItem(int row, QStyleOptionViewItem& option) const;
  // Each column's next sort direction (0 never sorted, then -1 or 1); a general log's load resets
  // columns 0 to 11.
  std::array<int, kLogColumns> ColumnTags{};

  // ---- Registration into the lists and the quick test ----
  // listregistration.cpp. RegisterToList: the one operation that puts
  // an entry of kind 0..6 into its list file: asks before an address entry that holds characters no
  // address has, saves the shown list's edits first, refuses a duplicate, shows the written list
  // when it is on screen, and tells the result.
  void RegisterToList(int kind, const std::string& text) override;
  // Its list insert in two steps, shared with the regular-expression tester. SaveEditsOfList: when
  // the list of kind is the shown one, its edits go to the file first (false when the save was
  // refused or failed, told in its box). InsertListEntry: the entry as the first line of the list
  // file (RegisterListEntry), the shown list loaded again from the written file.
  bool SaveEditsOfList(int kind);
  TListRegister InsertListEntry(int kind, const std::string& entry);
  // The editor's selection (line breaks removed) into the list of kind 0..7.
  void RegisterSelection(int kind);
  // The selection edited in TFormV2 first.
  void MenuItem11Click();
  // The properties of the first selected log row in TFormV2.
  void ShowProperties();
  // The sender items: the entry of the item's caption into the allow list (address3, address4) or
  // the sender list (address1, address2, domain1, domain2).
  void address3Click(const QAction& item);
  void address1Click(const QAction& item);
  // The clipboard's mail addresses pasted above the shown list: tag 0 as they are, 1 with digits
  // as "?", 2 with "%%".
  void MenuItem217Click(int tag);
  // The quick test of the selected individual log (quicktest.cpp).
  void T1Click();
  // Gives the registration items, the properties commands and the quick test their commands.
  void BindRegistrationCommands();

  // ---- Replacement files, copying, opening and exporting logged mails, reports ----
  // mailcommands.cpp. The replacement file's editor TFormV3 (MenuItem64: tarnwk.msk, with Shift
  // tarnwk.sft; MenuItem73: tarnwk.nul).
  void MenuItem64Click(TReplaceFile file);
  // The selected log's mail to the clipboard by the copy item's tag (0, 1, 2, 10, 11, 12); with
  // Shift held tarnwk.sft applies as well.
  void MenuItem13Click(int tag);
  // Opens what the view and selection stand for: the list or general log, the individual log of a
  // general-log row, the selected individual log (after the .eml warnings).
  void ToolButton5Click();
  void OpenListOrLog();
  void OpenIndividualLog();
  // The selected individual logs as .eml files into LOG/999999 (tag 0) or onto the desktop (tag
  // 1). While it yields between lines, the row and view commands wait.
  void MenuItem23Click(int tag);
  // The desktop folder of the export; the shell's unless a test sets one. False: none.
  std::function<bool(std::string&)> DesktopFolder;
  // Prepares report format n (1 to 10) for the selected rows and shows the composer.
  void NewRep1Click(int format);
  // The eight column texts (date ... account) of the selected row, empty without one.
  std::vector<std::string> SelectedEntryText() const;
  // The composer, built with the screen.
  class TFormV4* FormV4 = nullptr;
  void BindMailCommands();

  // ---- The Tools menu's own tools and the add-ons (toolcommands.cpp) ----
  // "ツールの登録(&T)...": the tool dialog TFormV6, then the tool entries anew from [TOOL].
  void MenuItem201Click();
  // Runs tool tag (1 .. 10, the entries MenuItem203 .. MenuItem212) with the file or folder of the
  // chosen view and selection (manager/core/toolmenu.h); an empty command does nothing.
  void MenuItem203Click(int tag);
  // The tool entries from [TOOL]: each used slot shown with its name, else one disabled "（未登録）".
  void ShowToolItems();
  // The tool entries' icons from their commands.
  void BuildToolMenu();
  // Starts add-on tag (1 .. 10 addon1 .. addona, 11 emaildec) with the selected file or folder.
  void addon1Click(int tag);
  // The add-ons this screen started; asked to end when it closes.
  TAddonProcesses Addons;
  void BindToolCommands();

  // Components under their designer names.
  QToolBar* ToolBar1;
  QStatusBar* StatusBar1;
  QSplitter* Splitter1;
  QListWidget* ListBox1;
  QFrame* Panel1;
  QSplitter* Splitter2;
  QTreeWidget* ListView1;
  QFrame* Panel2;
  QFrame* Panel3;
  QLabel* Label1;
  QLabel* Label2;
  QTextEdit* RichEdit1;
  QTimer* Timer1;
  QToolButton *ToolButton1, *ToolButton3, *ToolButton4, *ToolButton5, *ToolButton7, *ToolButton8, *ToolButton9,
      *ToolButton10, *ToolButton12, *ToolButton13, *ToolButton16, *ToolButton19;
  QMenu *MenuItem30, *MenuItem40, *MenuItem200, *MenuItem60, *MenuItem70;
  QMenu *PopupMenu1, *PopupMenu2, *PopupMenu3, *PopupMenu4, *Debug0, *MenuItem67;
  QAction *ER2, *MenuItem66, *MenuItem90, *MenuItem91, *MenuItem92, *MenuItem93, *LogOldAge, *LogMonAge, *MenuItem213,
      *MenuItem23S, *MenuItem36S;
  std::vector<QAction*> ToolItems, ReportPopupItems, ReportMenuItems, ReportButtonItems, AddonItems, DebugItems;
  TFontSpec FontDialog1, FontDialog2;
  TColor ColorDialog1, ColorDialog2;

  // Tags of the designed components: the loaded view (-1 none), the row of the shown log (0 none),
  // and -1 on ToolButton10 in the first-run mode (manual deletion stays off).
  int ListBox1Tag = -1;
  int RichEdit1Tag = 0;
  int ToolButton10Tag = 0;

  // The rows of ListView1, item i showing Rows()[i].
  const std::vector<TLogRow>& Rows() const { return rows_; }

  // TScreenLink: the window itself, ListBox1Tag, SelectView(true) and Tag 222.
  QWidget& Window() override { return *this; }
  int LoadedView() const override { return ListBox1Tag; }
  void ReloadView() override { SelectView(true); }
  void CloseAfterDeletion() override { Tag = 222; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildForm();
  void BuildMenus();
  void BuildToolBar();
  QAction* AddItem(QMenu* menu, const std::string& name, const std::string& caption, bool enabled = true);
  QMenu* AddSubmenu(QMenu* menu, const std::string& name, const std::string& caption);
  void Bind(QObject* item, std::function<void()> command);
  // Sets what the item's rule wants; it shows enabled only with a command bound.
  void SetWanted(QObject* item, bool enabled);
  void SetWanted(const std::string& name, bool enabled);
  void ApplyToolbar();
  void ApplyEditMenu(const TEditMenuState& e, const char* const names[6], const std::string& registerMenu,
                     const std::string& registerItem, const std::vector<std::string>& copies);
  TMenuContext MenuContext() const;
  void CompleteFromProgramFolder();
  void ReadSavedState();
  void LoadListFile(int kind);
  void LoadGeneralLog(int view);
  void LoadLogFolder();
  void ShowRows(std::vector<TLogRow> rows);
  void ShowLogText(const std::string& text, int headerLines);
  void SetLabels(const std::string& label1, const std::string& label2);
  void SetStatus(const std::string& text);
  void UpdateToolBar();
  // ToolButton10 and MenuItem213: on when manual deletion can run, never in the first-run mode.
  void UpdateManualDeleteItems();
  // Debug1 .. (count items of DebugItems) from the stored accounts; true when some account's item
  // is shown.
  bool ShowTraceItems(size_t count);
  void OfferReload();
  void EnableMainForm();
  bool ListShownWithEdits() const;
  std::vector<std::string> EditorLines() const;
  std::string SelectedEntry() const;
  // Log editing and the log list (logedit.cpp, loglist.cpp).
  void ConnectLogListCommands();
  std::vector<size_t> SelectedRows() const;
  void ReorderRows(const std::vector<size_t>& order);
  void RefreshRow(size_t index);
  void CopySelectedRows(char key, bool quotes);
  bool HoldWhileCopying(std::function<void()> command);
  enum class TBackgroundChange { Set, Clear, Toggle };
  void ChangeEntryBackgrounds(TBackgroundChange change, const std::string& colour);
  bool ConfirmRewriteOfCutView();
  void ShowLogError(const std::string& text);

  const TLogRow* FirstSelectedRow() const;
  std::string EditorSelection() const;

  Ttrnmain& form_;
  std::vector<TLogRow> rows_;
  std::vector<int> columnWidths_;
  bool saving_ = false;
  bool mainFormHeld_ = false;
  TToolbarState toolbar_;
  std::map<std::string, QObject*> items_;
  std::unique_ptr<TFileOpener> trayOpener_;
  TFileOpener* opener_ = nullptr;
  class TViewListDelegate* viewListDelegate_ = nullptr;
  bool copying_ = false;  // a long copy yields to the event loop: row and view commands wait
  std::vector<std::function<void()>> heldCommands_;
};
