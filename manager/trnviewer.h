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
// The commands of the menus live in the command files (manager/logedit.h, loglist.h,
// mailcommands.h, listregistration.h, quicktest.h, toolcommands.h): objects over the screen's
// shared state TScreenState (manager/screenstate.h), which the screen is and fills; it owns them.
//
// What is not drawing (files, parsing, texts, enabling) lives in manager/core.
#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "manager/core/framerules.h"
#include "manager/core/listregister.h"
#include "manager/screenstate.h"

class QAction;
class QKeyEvent;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;
class TLogEditCommands;
class TLogList;
class TMailCommands;
class TQuickTestCommand;
class TRegistrationCommands;
class TToolCommands;

class Ttrnviewer : public QMainWindow, public TScreenState {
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
  void SelectView(bool force, bool discardEdits = false) override;
  // Saves the editor to the list of kind; false (with the error shown) when the save was refused
  // or failed.
  bool SaveListFile(int kind) override;
  void LoadListFile(int kind) override;
  bool ListShownWithEdits() const override;
  // Rebuilds the view list from the log folders and selects entry 0.
  void BuildLogFolderList() override;
  // Shows the log of the one selected row of a folder view.
  void ShowIndividualLog() override;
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
  // (BindCommand, of TScreenState, gives an item or button its command: so the windows of the
  // folders above bind their launchers.)
  // The row-dependent buttons after a change of the log list's selection.
  void UpdateToolbarState() override;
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
  // The view list's horizontal extent (its widest entry plus 20) and its least width, what its
  // entries need in the menu font (the width kept for it, LST_W, raised to that).
  void FitLogFolderListWidth();
  // Lays the properties dialog TFormV2 out for the menu font (its Label1 .. Label3, Edit1,
  // ListBox1, ListBox2 and Button1, found by name), grown so that its texts and item labels show
  // whole (tray/textfit.h); with a font, for that font (the manual deletion window's own). Inside
  // the room its screen has (FitPropertiesDialog): Label1 broken into lines where it would make
  // the dialog wider, the field and the values as wide as there is room, the lists lower where it
  // would be too high (they scroll).
  void LayoutPropertiesDialog(QWidget& dialog);
  static void LayoutPropertiesDialog(QWidget& dialog, const QFont& font);
  // The dialog laid out above cut to `room` (its client area's room on the screen).
  static void FitPropertiesDialog(QWidget& dialog, QSize room);
  void MenuItem61Click();  // "メニュー表示のフォント(&M)..."
  void MenuItem62Click();  // "テキスト表示のフォント(&T)..."
  void MenuItem69Click();  // "ヘッダー表示のフォント色(&C)..."
  void MenuItem66Click();  // "確認メッセージ(&Q)": written at once as [OPTION] MESS
  void Debug1Click(int tag);
  void MenuItem71Click();  // help
  void MenuItem72Click();  // the about box, Tag 1

  // Display limits.
  void MenuItem90Click(QAction* item);
  void LogOldAgeClick();
  void LogMonAgeClick();
  void EditDisplayPeriod(int kind);

  // The self-closing box: text, caption, time-out in ms (-1 the design's 2000), type (MB_ICON*, -1
  // none: no icon, no sound). Returns once the box is shown.
  void ShowAutoMessage(const std::string& text, const std::string& caption, int timeout, int type) override;

  // Window order after an activation: the open dialogs above the windows that opened them, found
  // by class (objectName or class name); the properties dialog TFormV2 tells its opener by its
  // property "Tag". Also without a screen.
  static void RestoreDialogZOrder();
  // The open common dialogs and the program's message boxes come forward.
  static void BringCommonDialogsToFront();

  // ---- The commands of the command files, under the names the other windows and the tests use ----
  // Log editing (manager/logedit.h).
  void DeleteSelectedLogs();
  void E1Click();
  // The log list's keys (manager/loglist.h): true when the key was used.
  bool ListView1KeyDown(QKeyEvent* event);
  // Registration into the lists (manager/listregistration.h).
  void RegisterToList(int kind, const std::string& text) override;
  bool SaveEditsOfList(int kind);
  TListRegister InsertListEntry(int kind, const std::string& entry);
  void RegisterSelection(int kind);
  void address3Click(const QAction& item);
  void address1Click(const QAction& item);
  void MenuItem217Click(int tag);
  // The quick test (manager/quicktest.h).
  void T1Click();
  // Logged mails and reports (manager/mailcommands.h).
  bool FindIndividualLogForEntry(const std::string& dateText, bool newMailLog, const std::string& uidl);
  void MenuItem13Click(int tag);
  void ToolButton5Click();
  void MenuItem23Click(int tag);
  void NewRep1Click(int format);
  // Tools and add-ons (manager/toolcommands.h).
  void MenuItem201Click();
  void MenuItem203Click(int tag);
  void addon1Click(int tag);

  // Components under their designer names; those the commands use are TScreenState's.
  QToolBar* ToolBar1;
  QSplitter* Splitter1;
  QFrame* Panel1;
  QSplitter* Splitter2;
  QFrame* Panel2;
  QFrame* Panel3;
  QLabel* Label1;
  QLabel* Label2;
  QTimer* Timer1;
  QToolButton *ToolButton1, *ToolButton3, *ToolButton4, *ToolButton5, *ToolButton7, *ToolButton8, *ToolButton9,
      *ToolButton10, *ToolButton12, *ToolButton13, *ToolButton16, *ToolButton19;
  QMenu *MenuItem30, *MenuItem40, *MenuItem200, *MenuItem60, *MenuItem70;
  QMenu *PopupMenu1, *PopupMenu2, *PopupMenu3, *PopupMenu4, *Debug0, *MenuItem67;
  QAction *ER2, *MenuItem90, *MenuItem91, *MenuItem92, *MenuItem93, *LogOldAge, *LogMonAge, *MenuItem213,
      *MenuItem23S, *MenuItem36S;
  std::vector<QAction*> DebugItems;

  // -1 on ToolButton10 in the first-run mode (manual deletion stays off).
  int ToolButton10Tag = 0;

  // The rows of ListView1, item i showing Rows()[i].
  const std::vector<TLogRow>& Rows() const { return LogRows; }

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
  // Builds the command objects and lets each bind itself to its items.
  void BindCommands();
  void ApplyToolbar();
  void ApplyEditMenu(const TEditMenuState& e, const char* const names[6], const std::string& registerMenu,
                     const std::string& registerItem, const std::vector<std::string>& copies);
  TMenuContext MenuContext() const;
  void CompleteFromProgramFolder();
  void ReadSavedState();
  void LoadGeneralLog(int view);
  void LoadLogFolder();
  void ShowLogText(const std::string& text, int headerLines);
  // The detail labels over a log's text; label2AccountAt: where the account's name starts in
  // label2, which then shows what tells it from the other accounts where it is cut.
  void SetLabels(const std::string& label1, const std::string& label2, size_t label2AccountAt = std::string::npos);
  void UpdateToolBar();
  // ToolButton10 and MenuItem213: on when manual deletion can run, never in the first-run mode.
  void UpdateManualDeleteItems();
  // Debug1 .. (count items of DebugItems) from the stored accounts; true when some account's item
  // is shown.
  bool ShowTraceItems(size_t count);
  void OfferReload();
  void EnableMainForm();
  std::vector<std::string> EditorLines() const;

  std::vector<int> columnWidths_;
  bool saving_ = false;
  bool mainFormHeld_ = false;
  TToolbarState toolbar_;
  std::unique_ptr<TFileOpener> trayOpener_;
  class TViewListDelegate* viewListDelegate_ = nullptr;
  // The command files' objects, over this screen's state.
  std::unique_ptr<TLogEditCommands> logEdit_;
  std::unique_ptr<TLogList> logList_;
  std::unique_ptr<TRegistrationCommands> registration_;
  std::unique_ptr<TQuickTestCommand> quickTest_;
  std::unique_ptr<TMailCommands> mail_;
  std::unique_ptr<TToolCommands> tools_;
};
