// The main form Ttrnmain without its window: the shared state of the tray application that the
// settings readers, the check run and the scheduler use, and the view through which it shows things.
//
// Ttrnmain is a plain class: the tray icon, the notification bar, the menus and the message boxes
// are drawn by a window that implements TMainView (the Qt program), or by THeadlessMainView, which
// draws nothing and records what it was asked (tests and the command-line check modes). The
// judging stages and the check routines receive the form as their context.
//
// Everything here runs on the GUI thread only; nothing is locked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/traymenu.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/presence.h"
#include "settings/barsettings.h"
#include "settings/fontfile.h"

class TFileOpener;

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The run state of the main form. Times are seconds since system start unless stated.
struct TTrayState {
  bool Busy = false;                // a foreground action is under way (check, open menu, screens)
  bool Exclusive = false;           // an operation the scheduler must not interleave with is running
  bool CheckRunning = false;        // a check run is in progress
  bool SettingsWindowsOpen = false; // a management, manual deletion or notification settings window exists
  int TextEditorsOpen = 0;          // lists and logs open in an editor the program waits for
  bool CancelRequested = false;     // the user asked the running check to stop
  bool EndRequested = false;        // the system asked the program to end (SIGTERM, SIGINT): a
                                    // running check stops after the mail in hand
  bool LastCheckHadErrors = false;  // the last check run had a failed account (error icons)
  int TrayIconState = 1;            // 1 normal, 2 paused, 3 errors, 4 errors and paused
  int CurrentIcon = 1;              // picture given to the tray at the next modify: 1..4 Image1..Image4,
                                    // 5 Image5 (a frame of the image list, CurrentFrame)
  int CurrentFrame = 0;
  std::string TipText = "Tarnwick"; // at most 1023 bytes; the tray shows the first 63
  bool IconBlink = false;
  bool LampBlink = false;
  int LampToggles = 0;
  bool EngineStopped = true;        // the POP3 engine has not been started yet
  bool EngineRestartDue = false;    // start the engine afresh before its next use (after a resume)
  bool Suspended = false;
  bool ResumeHandled = false;
  bool FirstRun = false;
  bool QuitWhenWindowsClosed = false;
  bool ExplorerRestartPending = false;
  uint32_t ExplorerRestartDue = 0;
  int BarCountState = 1;            // 0 no count shown, 1 count shown, 2 start blinking on the next tick
  int BarNewMailTotal = 0;          // the running count of notified mails on the bar (POPUP COUNT)
  int BarFixedLeft = 0, BarFixedTop = 0;  // POPUP POS_X, POS_Y
  int BarLastLeft = 0, BarLastTop = 0;    // where the bar was when it was last hidden
  // No place was stored for the bar: it stands where the program put it, and keeps off the tray
  // icon until the user drags it or fixes its place.
  bool BarAtDefaultPlace = false;
  TRect WorkArea;
};

// The timetable of the scheduler.
struct TSchedule {
  uint32_t NextCheck = 0;           // the automatic check is due when the clock reaches it
  uint32_t ToolNext[10] = {};       // when tool n (AUTO_1 .. AUTO_A) is due
  uint32_t ToolClockLast = 0;       // the clock at the last full rescheduling (wrap test)
  uint32_t ToolClockNow = 0;
  uint32_t LastTick = 0, ThisTick = 0;
  int NtpHoldTicks = 0;             // the daily clock correction waits until this reaches 0
  int BarCountdown = 0;             // 0 shown; 1..9998 hidden for so many ticks; 9999 hidden until shown
  uint64_t BarHideMark = 0;         // milliseconds: when the mouse hid the bar; 0 none
  bool MenuOpen = false;            // the tray menu is open
  int StartDate = 0;                // yyyymmdd of this start
  tarn::CivilTime LocalTime;        // kept by the clock tick
  int LastChimeHour = -1;
  int CurrentHour = 0;
  bool HourBlackout = false;        // 23:00 to 23:05
  uint32_t IeMaxLast = 0;
};

// The hidden working table of the check routines: 14 columns of text, row 0 the titles, one row
// per mail handled in the current call from row 1.
class TStringGrid {
 public:
  static constexpr int ColCount = 14;

  TStringGrid();
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // At least 1 (the title row). New rows are empty; rows past the new count are dropped.
  void SetRowCount(int rows);
  // The cell's text; "" outside the table.
  std::string Cell(int col, int row) const;
  // Writing below the last row adds rows up to it; a column outside 0..13 or a negative row is
  // ignored, so a routine that miscounts its rows never writes outside the table.
  void SetCell(int col, int row, std::string text);
  // Every cell of the row empty (nothing outside the table).
  void ClearRow(int row);

  int ColWidths[ColCount];
  TFontSpec Font;  // the management screen's font, carried here for the windows that take it over

 private:
  // A row is made when a cell of it first gets text: a check sizes the grid for every mail on the
  // server (thousands of rows of 14 cells) and fills only the rows of the mails it handles. Its
  // cells are one text, cell c ending at Ends[c]: a first check of a large mailbox fills a row for
  // most of its mails, and a string for each cell would take several times their bytes.
  struct TRow {
    std::string Text;
    std::array<uint32_t, ColCount> Ends{};
  };
  std::vector<std::unique_ptr<TRow>> rows_;
};

// Tray icon calls (NIM_ADD, NIM_MODIFY, NIM_DELETE).
enum class TTrayIconMessage { Add, Modify, Delete };

// Callback messages of the tray icon: clicks report to the busy one while a foreground action runs.
inline constexpr unsigned kTrayCallbackIdle = 0x8000 + 100;  // WM_APP + 100
inline constexpr unsigned kTrayCallbackBusy = 0x8000 + 101;  // WM_APP + 101

struct TTrayIconData {
  int IconId = 1006;
  unsigned CallbackMessage = kTrayCallbackIdle;
  int Icon = 0;      // 0 none, else as TTrayState::CurrentIcon
  int Frame = 0;     // the image-list frame when Icon is 5
  std::string Tip;   // empty except for a modify
};

// What the bar draws: the template (placeholders still in it), the running count, font, colour.
struct TBarRender {
  std::string Template;
  int Count = 0;
  TFontSpec Font;
  TColor Background = kColorBlack;
};

// A message box: caption, text, icon, buttons, and whether it stays on top of other windows.
// ShowMessageBox answers the button chosen: kMrOk, kMrYes, kMrNo or kMrCancel (closing the box
// without a button is kMrCancel, or kMrOk for a box with the OK button alone).
enum class TMessageIcon { None, Information, Warning, Error, Question };
enum class TMessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
inline constexpr int kMrOk = 1;
inline constexpr int kMrCancel = 2;
inline constexpr int kMrYes = 6;
inline constexpr int kMrNo = 7;
struct TMessageBoxRequest {
  std::string Caption;
  std::string Text;
  TMessageIcon Icon = TMessageIcon::None;
  bool TopMost = false;
  TMessageButtons Buttons = TMessageButtons::Ok;
  std::string YesCaption, NoCaption;  // own captions of the yes and no buttons; empty: the usual
  int DefaultButton = 0;  // the button Enter presses (kMrNo ...); 0: the first
};

// Mouse messages of the tray icon's callback.
enum class TTrayMouse { LeftUp, LeftDoubleClick, RightUp, MiddleUp, Other };

// What the window system tells of one window for the full-screen test.
struct TWindowSnapshot {
  std::string Title;            // window title
  std::string ClassName;        // window class (on X11 the class part of WM_CLASS)
  bool RectsKnown = false;      // WindowRect and the client size could be read
  TRect WindowRect;             // screen coordinates, frame included
  int ClientWidth = 0, ClientHeight = 0;
  bool FullScreenState = false; // the window system marks it full-screen (_NET_WM_STATE_FULLSCREEN)
};

// The foreground (active) window, its parent and the desktop.
struct TForegroundWindows {
  TRect Desktop;
  TWindowSnapshot Foreground;
  bool HasParent = false;
  TWindowSnapshot Parent;
};

class Ttrnmain;

// What the main form's window does for the core. Each call returns when the window has done it.
class TMainView {
 public:
  virtual ~TMainView() = default;

  // One call of the tray: add, modify or delete the icon. True when it succeeded.
  virtual bool NotifyTrayIcon(TTrayIconMessage message, const TTrayIconData& data) = 0;
  // Draws the bar's text from the template (placeholders replaced at the moment of drawing), sizes
  // the bar, gives it the font and the background colour, sets its window order by POPUPX CHK_03
  // and hides it under POPUPX CHK_02 while no count is shown.
  virtual void RenderBar(const TBarRender& bar) = 0;
  // The check marks and visibility of the form's menu items changed (pause items, fixed position,
  // N32): show them.
  virtual void MenuMarksChanged() = 0;
  // The per-tick clock work of the window: redraws the bar's text when the time in it changed.
  virtual void TickClock() = 0;
  // Menu builders and alerts of the tray application. BuildAccountMenus, BuildMailLogMenus and
  // UpdateToolMenu: the form has rebuilt those items of PopupMenu1; show them.
  virtual void BuildNotifiedMailMenu(bool withPreview) = 0;
  virtual void BuildAccountMenus() = 0;
  virtual void BuildMailLogMenus() = 0;
  virtual void SetupMailSound() = 0;
  virtual void AlertNewMail() = 0;
  // Shows a message box and returns the button chosen when the user has closed it.
  virtual int ShowMessageBox(const TMessageBoxRequest& request) = 0;
  // The foreground window, its parent and the desktop; false when there is no desktop or no
  // foreground window (the full-screen test then answers no).
  virtual bool QueryForegroundWindows(TForegroundWindows& windows) = 0;
  // The memory optimiser's gauge in place of the bar: ShowMemoryGauge turns the bar into the gauge
  // (its menu and texts removed, its place remembered), centres it on the point (x, y), or on the
  // work area when both are -999999, and shows it on top without activating it; SetMemoryGauge
  // sets the progress (0 to 100) and repaints at once; HideMemoryGauge restores the bar as it was
  // and puts it back in the window order (topmost when barTopMost).
  virtual void ShowMemoryGauge(int x, int y) = 0;
  virtual void SetMemoryGauge(int progress) = 0;
  virtual void HideMemoryGauge(bool barTopMost) = 0;
  // Whether a Shift key is held down now (polled; no events are processed).
  virtual bool IsShiftKeyDown() = 0;

  // ---- Start, scheduler, tray messages and shutdown ----
  // Whether a top-level window of this class exists in this process ("Ttrnpass", "Ttrnviewer",
  // "Ttrndelete", "TFormCF3").
  virtual bool WindowExists(std::string_view windowClass) = 0;
  // Asks the first such window to close (its own close handling may refuse).
  virtual void CloseWindow(std::string_view windowClass) = 0;
  // Whether the main form (the bar or one of its menus) is the active window; bring it forward.
  virtual bool IsMainFormActive() = 0;
  virtual void BringToFront() = 0;
  // The bar window in desktop pixels. It is shown, moved and layered without being activated;
  // a move keeps its size and layer.
  virtual bool BarVisible() = 0;
  virtual TRect BarRect() = 0;
  virtual void ShowBar(bool topMost) = 0;
  virtual void HideBar() = 0;
  virtual void MoveBar(int left, int top) = 0;
  virtual void SetBarTopMost(bool topMost) = 0;
  virtual bool Label1Visible() = 0;
  virtual void SetLabel1Visible(bool visible) = 0;
  // The desktop without panels and docks.
  virtual TRect DesktopWorkArea() = 0;
  // Where the notification area shows the icon, in desktop pixels; false while that is unknown
  // (no notification area, the icon not docked yet, no window system).
  virtual bool TrayIconRect(TRect& rect) { (void)rect; return false; }
  // Windows of other forms: the management screen (page -1 first-run mode, 0 the screen, 1 to 6 a
  // settings page) and the manual deletion window, each until it is closed; the hint window, modal.
  // built runs once the screen has been built (its construction runs the quick setup wizard of a
  // new installation) and before it shows or runs its page.
  virtual void OpenManagementScreen(int page, const std::function<void()>& built) = 0;
  virtual void OpenManualDelete() = 0;
  virtual void ShowHintWindow() = 0;
  // The tray menu at the cursor; returns when it has closed.
  virtual void PopupTrayMenu() = 0;
  virtual void UpdateToolMenu() = 0;
  virtual void ClearNewMailAlert() = 0;
  // Plays a sound file without waiting for it; true when it started.
  virtual bool PlaySoundFile(const std::string& path) = 0;
  // Hands a file, folder or address (a file-system name, see tarn::FileSystemName) to the desktop's
  // program for it (xdg-open) and returns at once; done(opened) runs from the event loop once
  // xdg-open has ended (false: it found no program for it, or it could not start), or at once.
  virtual void OpenDocument(const std::string& target, std::function<void(bool opened)> done) = 0;
  // The form has closed: the message loop ends (WinMain then destroys the form).
  virtual void QuitMessageLoop() = 0;
  // The process ends at once with this exit code, without the form's destruction.
  virtual void ExitProcess(int code) = 0;

  // ---- Prompts and boxes of the tray menu ----
  // The administrator password prompt Ttrnpass, modal (a window of class "Ttrnpass" exists while it
  // is up), centred on (x, y), or on the desktop when both are -999999. text holds what the masked
  // field shows when it opens and gets what was typed. True for OK; false for Cancel or the close
  // box. Without a window: cancelled.
  virtual bool ShowPasswordPrompt(int x, int y, std::string& text) { (void)x, (void)y, (void)text; return false; }
  // The about box, modal, its ProductName label set to productName, placed like the prompt.
  virtual void ShowAboutBox(const std::string& productName, int x, int y) { (void)productName, (void)x, (void)y; }

  // ---- The management screen's hold on the main form ----
  // The main form takes no input while the management screen exists (false) and again after the
  // screen's close (true).
  virtual void SetFormEnabled(bool enabled) { (void)enabled; }
  // The open dialogs go back above the windows that opened them (the application was activated).
  virtual void RestoreDialogZOrder() {}

  // ---- Child processes ----
  // Calls ended with the wait status once the child process pid has ended, and reaps it. A window
  // returns at once and calls ended from its event loop, which goes on meanwhile; without a window
  // the wait happens here.
  virtual void WatchChildEnd(int pid, std::function<void(int status)> ended);
};

// Draws nothing; records every call in order, for tests and the command-line modes.
class THeadlessMainView : public TMainView {
 public:
  bool NotifyTrayIcon(TTrayIconMessage message, const TTrayIconData& data) override;
  void RenderBar(const TBarRender& bar) override;
  void MenuMarksChanged() override;
  void TickClock() override;
  void BuildNotifiedMailMenu(bool withPreview) override;
  void BuildAccountMenus() override;
  void BuildMailLogMenus() override;
  void SetupMailSound() override;
  void AlertNewMail() override;
  int ShowMessageBox(const TMessageBoxRequest& request) override;
  bool QueryForegroundWindows(TForegroundWindows& windows) override;
  void ShowMemoryGauge(int x, int y) override;
  void SetMemoryGauge(int progress) override;
  void HideMemoryGauge(bool barTopMost) override;
  bool IsShiftKeyDown() override;
  bool WindowExists(std::string_view windowClass) override;
  void CloseWindow(std::string_view windowClass) override;
  bool IsMainFormActive() override;
  void BringToFront() override;
  bool BarVisible() override;
  TRect BarRect() override;
  void ShowBar(bool topMost) override;
  void HideBar() override;
  void MoveBar(int left, int top) override;
  void SetBarTopMost(bool topMost) override;
  bool Label1Visible() override;
  void SetLabel1Visible(bool visible) override;
  TRect DesktopWorkArea() override;
  bool TrayIconRect(TRect& rect) override;
  void OpenManagementScreen(int page, const std::function<void()>& built) override;
  void OpenManualDelete() override;
  void ShowHintWindow() override;
  void PopupTrayMenu() override;
  void UpdateToolMenu() override;
  void ClearNewMailAlert() override;
  bool PlaySoundFile(const std::string& path) override;
  void OpenDocument(const std::string& target, std::function<void(bool opened)> done) override;
  void QuitMessageLoop() override;
  void ExitProcess(int code) override;

  std::vector<std::string> Calls;       // "NotifyTrayIcon Modify", "RenderBar", ... in call order
  std::vector<TTrayIconData> TrayCalls;
  std::vector<TBarRender> BarRenders;
  bool TrayResult = true;               // what NotifyTrayIcon answers
  std::vector<TMessageBoxRequest> Messages;
  bool HasForeground = false;           // QueryForegroundWindows: no window in front unless set
  TForegroundWindows Foreground;        // what QueryForegroundWindows answers when HasForeground
  std::vector<int> GaugeSteps;          // every SetMemoryGauge progress
  bool ShiftDown = false;               // what IsShiftKeyDown answers
  // Answers of ShowMessageBox in order; when none is left, the first button (OK or yes).
  std::vector<int> MessageAnswers;
  std::vector<std::string> Windows;     // classes for which WindowExists answers true
  bool MainFormActive = false;
  bool BarShown = false;                // the bar as the calls left it
  TRect Bar{0, 0, 160, 24};
  bool BarTopMost = false;
  bool Label1Shown = true;
  TRect WorkArea{0, 0, 1280, 1024};
  std::optional<TRect> TrayIcon;        // what TrayIconRect answers; unknown unless set
  bool SoundResult = true;              // what PlaySoundFile answers
  bool OpenResult = true;               // what OpenDocument's done hears
  int ExitCode = -1;                    // ExitProcess: the code; QuitMessageLoop: 0

  bool ShowPasswordPrompt(int x, int y, std::string& text) override;
  void ShowAboutBox(const std::string& productName, int x, int y) override;
  // What the password prompt is answered with, in order: each entry is typed and confirmed with
  // OK; when none is left the prompt is cancelled.
  std::vector<std::string> PasswordAnswers;
  std::vector<std::string> PromptTexts;  // what the field showed at each opening

 private:
  size_t answered_ = 0;
  size_t passwordsAnswered_ = 0;
};

// The interval of the main form's timer Timer1 in milliseconds: the scheduler's tick.
inline constexpr int kTimer1IntervalMs = 500;

class TPOP3LIB;

class Ttrnmain {
 public:
  // view: the window, or nullptr for a headless form (then HeadlessView() records the calls).
  explicit Ttrnmain(TAppPaths paths, TMainView* view = nullptr);
  Ttrnmain(const Ttrnmain&) = delete;
  Ttrnmain& operator=(const Ttrnmain&) = delete;

  TMainView& View() { return *view_; }
  // The recording view of a form built without a window; nullptr otherwise.
  THeadlessMainView* HeadlessView() { return headless_.get(); }

  TAppPaths Paths;
  TTrayState Tray;
  TSchedule Schedule;
  TStringGrid StringGrid1;
  TBarSettings Bar;

  int Socket = -1;          // the POP3 session of the check run or the partner requests; -1 none
  bool RegexUsable = true;  // regular expressions are always available (built in, no DLL to load)
  int Tag = 0;              // 1 quit from the tray menu, 99 template chooser at start, 100 restart
  std::string StoredVersion;  // the version the file had at start ("0.0" new installation)

  // Check marks and visibility of menu items that the core reads and writes; the window shows them.
  bool AccountPauseChecked[10] = {};  // AC17 .. ACA7 ("1." .. "a."): HOST_n MailCheckPause
  bool N3Checked = false;             // "自動チェックの停止(&P)": MAIL MailCheckPause
  bool MenuItem4Checked = false;      // "表示位置を固定する(&L)": POPUP CHK_02
  bool N32Visible = true;             // "禁止リスト@正規表現を開く": regular expressions usable

  TFontSpec FontDialog1;  // the bar's font; design value ＭＳ ゴシック, aqua, 16 pixels
  TColor ColorDialog1 = kColorBlack;  // the bar's background colour

  // Full reload of tarnwk.ini into Settings(): every key of the full loader with its defaults and
  // clamps, MAIL DelExtNormalised, the pause marks (a set account mark is never cleared here; N3
  // takes the stored value), the conversion of seen-mail lists of older layouts in place, and
  // Tarnwick Version "2.31" written back. A missing file gives every default and is created by the
  // Version write; an unreadable one gives every default and is not written.
  void ReadSettings();

  // Reads POPUPX and POPUP CHK_02 / COUNT, the bar font (tarnwk.fnt) and colour (tarnwk.col), then
  // draws the bar with the stored count as the new running total.
  void ReadBarSettings();

  // count > 0 (or any non-zero): adds it to the running total and draws TEXT_02; 0: the total
  // becomes 0 and TEXT_01 is drawn. Sets BarCountState and writes the total as POPUP COUNT.
  void UpdateBarText(int count);

  // Tray icon operations.
  bool NotifyTrayIcon(TTrayIconMessage message);
  bool AddTrayIcon();
  void SetTrayIconState(int state);
  // Frame n of the image list; while a cancel is requested the check's frames take their
  // cancelled look (0..5 -> 23..28, 17..22 -> 29..34).
  void SetTrayIconFrame(int frame);

  // ---- New-mail notification (tray/core/alert.cpp, notifiedmail.cpp, barcommands.cpp) ----
  // The notified-mail menu NewMail1 .. NewMail11 and the pop-up's lines from LOG\LOG03.TXT, with
  // each mail's preview as its details when withPreview is set; then the window is told.
  void BuildNotifiedMailMenu(bool withPreview);
  // Keeps the default mail sound (the first WAV\MAIL.* file) loaded in MediaPlayer1.
  void SetupMailSound();
  // The alert after a run that notified mail: new-mail icons, blink flags, sounds, and the new-mail
  // programs. Called by the check run after it has released the check lock (see alert.h).
  void AlertNewMail();
  // The length of a sound file in milliseconds, -1 when it cannot be opened or measured; the
  // default mail sound is loaded again afterwards.
  int GetSoundLength(const std::string& path);
  // The bar: hidden until something shows it (BarCountdown 9999), and its handlers.
  void HideNotificationBar();
  void MenuItem1Click();                 // "通知設定(&N)..."
  void MenuItem2Click();                 // "フォント(&F)..."
  void MenuItem3Click();                 // "背景色(&B)..."
  void MenuItem4Click();                 // "表示位置を固定する(&L)"
  void MenuItem9Click(bool fromMenuItem);  // "消去する(&E)", or the hide button
  void PopupMenu2Popup();                // the bar's context menu opens
  void Label1MouseDown();                // any button on the bar's text or frame
  void Label2MouseMove(bool modifierHeld);  // the mouse crosses the hover strip

  // Clock correction by SNTP (JIHO SNTPServer). AdjustClock: one correction with its tray feedback;
  // 1 after a correction (AJST_DAY = today, written at once; NtpHoldTicks 0), 0 when no server is
  // set (nothing changes), -1 when it failed (NtpHoldTicks = 15 minutes of ticks). Holds Exclusive
  // and Busy while it runs. N26Click: the tray command "システム時刻の補正", which tells the user
  // of a failure or of a missing server.
  int AdjustClock();
  void N26Click();

  // The lines of trnfull.txt, loaded at start-up (LoadFullScreenExceptions).
  std::vector<std::string> FullScreenExceptions;
  // The full-screen test on the window's foreground windows and FullScreenExceptions.
  bool IsFullScreenAppInFront();

  // The memory optimiser, tray command "物理メモリの最適化". Refused with a message while a check
  // or a foreign tool runs in any process; otherwise it holds the check lock and Exclusive, Busy
  // and MenuOpen for its whole run, shows its progress on the gauge and pushes the next check and
  // the tools back afterwards.
  void N27Click();
  // The engine's hidden form, whose caption and check lock the optimiser takes; set by the program
  // start. Without one the optimiser takes the check lock on its own.
  TPOP3LIB* POP3LIB = nullptr;
  // The gauge is up (the scheduler tick does nothing meanwhile).
  bool PanelMemVisible = false;

  // ---- Start, scheduler, tray messages, shutdown and restart (tray/core) ----
  std::string Caption = "Tarnwick";  // the form's caption (window record of class Ttrnmain)
  bool Timer1Enabled = false;        // Timer1 runs: the window calls Timer1Timer every kTimer1IntervalMs
  int Timer1Tag = 0;                 // 1 while a dialog of the bar menu is open
  bool CheckMailButtonDown = false;  // the check button's lowered bevel: set by the check run
  std::string ShellTip;              // the tip the tray holds (from the last accepted modify)
  bool TrayIconRemoved = false;      // Shutdown removed the icon: the destruction leaves it
  bool Closed = false;               // the form has closed; the message loop is ending
  // The mutex "TRN2EXE" while this instance holds it (set by WinMain); Shutdown releases it.
  tarn::presence::NamedMutex* Mutex = nullptr;

  // The construction after the window exists: folders and files, stored version, settings, the
  // schedule, the tray icon, Timer1. 0, or the exit code 1 after a fatal start error (the date is
  // 2038-01-01 or later), whose message has been shown.
  int FormCreate();
  // Converts the bar settings of versions before 2.10 (section POPUP) into section POPUPX.
  void MigratePopupSettings();
  // The scheduler: one tick of Timer1.
  void Timer1Timer();
  // The bar's clock, the hour values of the scheduler and the hourly chime.
  void TickClock();

  // Tray callbacks and window messages.
  void TrayIconMessage(TTrayMouse mouse);
  void TrayIconBusyMessage(TTrayMouse mouse);
  void TaskbarCreated();   // the tray came back (the desktop's panel restarted)
  void PowerSuspend();     // the system is about to sleep
  void PowerResume();      // the system woke up
  void BarDragStarted();   // the left button went down on the bar's frame

  // Shutdown. Close: the form is asked to close (WM_CLOSE, the quit item, the restarts); when
  // FormClose lets it, the message loop ends. FormClose: true when the close goes on.
  void Close();
  bool FormClose();
  // The system asks the program to end (SIGTERM, SIGINT: a logout or shutdown), which it does in
  // order, as at a system shutdown: EndRequested is set; without a running check the form closes at
  // once as for a close request (an open management screen or manual deletion window is closed
  // first and the close goes on; no question is asked), and the program ends through its
  // destruction. A running check sees the request between mails: the call in hand ends after its
  // mail as at a session limit (spam deleted, records written, QUIT), the run takes no further call
  // or account and gives the check lock back, and then the form closes (StartCheckRun).
  void RequestEnd();
  // The quit question: kMrYes quit, kMrNo restart, kMrCancel.
  int AskQuitOrRestart(const std::string& text);
  void Shutdown(bool closeForm);
  void FormDestroy();
  // Starts a new instance of the program (its own file, "-reset", the -l argument) after the tray
  // icon and the bar are gone; Tag 100 when it started. When it cannot be started this instance
  // stays: icon, bar and Timer1 come back, the failure is shown, and the result is false.
  bool Restart();

  // Checks, tools and commands.
  // One check run (which: -1 automatic, 10 all accounts, 0 to 9 one account): 1 when mail was
  // notified or another check held the lock, else 0.
  int RunMailCheck(int which);
  void StartMailCheck(int which);
  void RunTool(int n);            // tool n = 0..9 (AUTO_1 .. AUTO_A)
  void RunCommand(const std::string& text);
  void RunDoubleClickAction();
  void N1Click();                 // "Tarnwick の終了(&X)"
  // The user acknowledged new mail: icons, blinking, pop-up and held sound back to normal.
  void ClearNewMailAlert();

  // ---- The tray menu and its commands (app/traymenu.cpp, tray/core/traymenubuild.cpp, screens.cpp,
  // traycommands.cpp) ----
  // The tray menu as data; the window shows it (tray/menuadapter.h). The pause marks and N32's
  // visibility live in N3Checked, AccountPauseChecked and N32Visible and are copied in by
  // SyncTrayMenuMarks.
  TTrayMenu PopupMenu1;
  bool AccountRecordsStale = false;  // BuildTrayMenusLater left the account menus' records to TrayMenu()
  bool MailLogMenusStale = false;    // ... and the mail-log menus
  bool ToolMenuIconsDone = false;  // SetupToolMenuIcons ran since the management screen was last opened
  std::string ApplicationTitle;    // the program's title; the management screen takes it as caption
  std::string ManualDeleteCaptionSuffix;  // " - " and the last run's summary, or empty

  // Menu state after a settings load: tool items, the items that need a complete account (host,
  // user and password), the account and mail-log menus, the clock items.
  void UpdateToolMenu();
  // The account submenus ACx with their record items, the pause items ACx7 and the check items
  // NCx, from the settings, the last run's status texts and the seen-mail lists.
  void BuildAccountMenus();
  // The submenus of deleted mails (LOG01) and new mails (LOG02) with their count lines.
  void BuildMailLogMenus();
  // BuildAccountMenus and BuildMailLogMenus for a menu that nobody may open before the next build
  // (after a check, after a settings load): the items at once, the records read from the seen-mail
  // lists and the logs only when TrayMenu() is first asked for them. A check of a large mailbox from
  // the command line never shows the menu, and those files are its largest.
  void BuildTrayMenusLater();
  // The tray menu for a reader: the records left by BuildTrayMenusLater are filled in first. Whatever
  // reads the captions, hints or visibility of record items goes through here.
  TTrayMenu& TrayMenu();
  // The two halves of BuildAccountMenus: the account, pause and check items; the record items and
  // count lines read from the seen-mail lists.
  void BuildAccountItems();
  void FillAccountRecords();
  // What runs each time the menu opens, before it is shown: ER1 by the crash records, the free
  // memory, the clock date, the account and mail-log menus, the images, the hiding by MENU_OFF
  // (unless Shift is held while the administrator password is off).
  void PrepareTrayMenu();
  // The whole right click: preparation, the menu shown while MenuOpen and Busy hold the scheduler
  // and the tray off, and the bar's window order around it.
  void ShowTrayMenu();
  // The icons of the tool items (once until the management screen is opened again).
  void SetupToolMenuIcons();
  void SyncTrayMenuMarks();
  // Runs the handler of the clicked item (by its designer name).
  void TrayMenuClick(std::string_view itemName);

  // OTHER ADMIN_PASS: asks for any account's POP3 password; true when the operation may go on.
  bool CheckAdminPassword();
  // The management screen (page 0), a settings page of it (1 to 6), or its first-run mode (-1),
  // with the program held as stopped until the scheduler sees the window gone.
  void OpenManagementScreen(int page);
  // First-run mode: when DEBUG LOG_HED or LOG_NEW is off, asks to switch both on (memory and file).
  void OfferLogSwitches();
  void OpenManualDelete();

  // The looks of a foreground command: the stopped tip and paused icon, and back.
  void ShowStoppedLook();
  void ShowIdleLook();
  // The bar's window order: topmost when POPUPX CHK_03 is on.
  void RestoreBarOrder();

  void NC0Click(int tag);          // "メールの手動チェック(&C)" (10), NC1 .. NCA (0..9), the bar's button
  void ResetAfterCheck();          // a click on the bar or the pop-up
  void N2Click();                  // "Tarnwick の管理(&S)..."
  void N42Click(int page);         // the settings pages 1 to 6
  void N3Click();                  // "自動チェックの停止(&P)"
  void N10Click(int tag);          // tool items
  void N16Click();                 // "バージョン情報(&A)"
  void N17Click();                 // "ヘルプ(&H)"
  void MenuClick();                // the free-memory line
  void N30Click(std::string_view senderName);  // N30 the log folder, N40 the list folder
  void N24Click();
  void N8Click();
  void N7Click();
  void N49Click();
  void N15Click();
  void N23Click();
  void N32Click();
  void AC17Click(int tag);         // pause of account tag (0..9)
  void N25Click(const TMenuItem& sender);  // N25, or a record or count line of an account menu
  void N6Click(const TMenuItem& sender);   // deleted mails, "削除ログを開く"
  void N5Click(const TMenuItem& sender);   // new mails, "新着ログを開く"
  void N4Click(const TMenuItem& sender);   // notified mails, "通知ログを開く"
  void ER1Click();                 // "異常メールの情報"
  // The abnormal-mail information, from the tray's ER1 and the management screen's ER2 alike: the
  // crash records joined and opened through opener after the administrator check, and, when
  // nothing opens the joined file, the box that names it. opener is held until the open has ended.
  void OpenAbnormalMailInfo(std::shared_ptr<TFileOpener> opener);
  // Opens a list or log file in the user's text editor after the administrator check, creating it
  // empty when missing; label names the file in messages.
  void OpenTextFile(const std::string& path, const std::string& label);
  // Starts the user's text editor on a list or log file (tarn::TextEditorCommands' order) and
  // returns at once; the tray's list items and the management screen's open command both come
  // here. When no editor takes the file, the box "<label>のオープンに失敗しました。" names the file.
  // ended runs from the event loop once the editor that took the file has ended, or after that box.
  void EditTextFile(const std::string& path, const std::string& label, std::function<void()> ended = {});
  // Hand a file, folder or address to the desktop's program for it (xdg-open), or a file to the
  // user's text editor (tarn::TextEditorCommands' order), and return at once. done(opened) runs
  // from the event loop once the program that took it has ended, or once none did (false); before
  // the call returns when none could be started. The caller says the failure.
  void OpenWithDesktop(const std::string& target, std::function<void(bool opened)> done);
  void OpenInTextEditorThen(const std::string& path, std::function<void(bool opened)> done);
  // The box "<label>のオープンに失敗しました。" with the file's path on its second line.
  void ShowOpenFailure(const std::string& label, const std::string& path);
  // Every Japanese weekday name (日 .. 土) becomes its English abbreviation (Sun .. Sat).
  static void TranslateWeekdayNames(std::string& text);
  void ApplicationEvents1Activate();
  void ApplicationEvents1Deactivate();

 private:
  std::unique_ptr<THeadlessMainView> headless_;
  TMainView* view_;
};
