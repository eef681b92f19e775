// The main form's window: the notification bar (a small frameless window), the tray icon, the
// scheduler timer Timer1, close requests from other processes, the system's request to end
// (SIGTERM, SIGINT; platform/endsignal.h) and the system's sleep and wake-up notices. It implements
// TMainView for the core's Ttrnmain and hands the user's and the system's events to it.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/trnmain.h"
#include "platform/presence.h"

class QLabel;
class TNotificationBar;
class TScrollLockLamp;
class TX11ForegroundReader;
class QProgressBar;
class QSocketNotifier;
class QSystemTrayIcon;

// The bar: PanelMes with the text Label1. Pressing the left button on it acknowledges new mail and
// drags the bar.
class TBarWindow : public QFrame {
  Q_OBJECT

 public:
  TBarWindow();
  QFrame* PanelMes;
  QLabel* Label1;
  // The memory optimiser's gauge panel, shown in place of the bar's parts while it runs.
  QFrame* PanelMem;
  QProgressBar* CGauge1;
  std::function<void()> DragStarted;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool dragging_ = false;
  QPoint dragOffset_;
};

class TQtMainView : public QObject, public TMainView {
  Q_OBJECT

 public:
  TQtMainView();
  ~TQtMainView() override;

  // The form this window shows; set before the form's construction steps run. The bar's commands
  // (font, colour, hide button, the bar menu's guard) act on this window's bar from here on.
  void Attach(Ttrnmain& form);
  // Starts Timer1's clock, the close-request listener, the watch of the end signals (from here on a
  // first SIGTERM or SIGINT is Ttrnmain::RequestEnd, a second one ends the process at once) and the
  // sleep notices.
  void Start();
  // After the message loop: whether the process was ended at once (no destruction) and its code.
  bool EndedAtOnce() const { return endedAtOnce_; }
  int ExitCode() const { return exitCode_; }
  // The bar's own parts, its drawing and its context menu (tray/notifybar.h).
  TNotificationBar* NotificationBar() { return notifyBar_; }
  TBarWindow* BarWindow() { return bar_; }
  // The system goes to sleep (true) or woke up (false). Fed by logind's PrepareForSleep signal
  // when the program is built with Qt D-Bus; without it, whatever else learns of sleep calls this.
  void SystemSleeping(bool sleeping);
  // One Timer1 period: the tick when Timer1 runs, and the watch for a tray that came back.
  void TimerFired();
  // What OpenManagementScreen opens: the management screen lives in a folder above the tray's, so
  // the program's entry hands its opener in. Without one the screen opens nothing.
  using TScreenOpener = std::function<void(int page, const std::function<void()>& built)>;
  void SetManagementScreenOpener(TScreenOpener opener) { openManagementScreen_ = std::move(opener); }
  // What OpenManualDelete opens: the manual deletion window lives beside the management screen.
  void SetManualDeleteOpener(std::function<void()> opener) { openManualDelete_ = std::move(opener); }
  // What RestoreDialogZOrder runs: the order keeping lives with the management screen, above the
  // tray's folder, so the program's entry hands it in. Without one nothing is raised.
  void SetDialogOrderKeeper(std::function<void()> keeper) { restoreDialogZOrder_ = std::move(keeper); }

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
  bool ShowPasswordPrompt(int x, int y, std::string& text) override;
  void ShowAboutBox(const std::string& productName, int x, int y) override;
  void SetFormEnabled(bool enabled) override;
  void RestoreDialogZOrder() override;
  void UpdateToolMenu() override;
  void ClearNewMailAlert() override;
  bool PlaySoundFile(const std::string& path) override;
  void OpenDocument(const std::string& target, std::function<void(bool opened)> done) override;
  void QuitMessageLoop() override;
  void ExitProcess(int code) override;
  // The child's end arrives on a pidfd (a descriptor that becomes readable when the process ends)
  // watched by the event loop; where the kernel has none, a short timer asks for it. `ended` runs
  // from the event loop once the watch is over, so it may show a box.
  void WatchChildEnd(int pid, std::function<void(int status)> ended) override;

 private slots:
  void TrayActivated(int reason);
  void PrepareForSleep(bool sleeping);

 private:
  // The pictures of the icon, each made once and kept for the program's run: a QIcon made anew for
  // every blink or step is a new picture to Qt, which the notification area's icon window then
  // draws from a scaled copy put into the process's pixmap cache under the new icon's key, a copy
  // for every tick until the cache is full. A picture file is read again when its time or size
  // changed.
  QIcon DrawnIcon(int icon, int frame);
  QIcon FileIcon(const std::string& path);
  QIcon IconFor(int icon, int frame);
  std::string BarText() const;
  void TakeCloseRequests();
  void TakeEndSignals();

  Ttrnmain* form_ = nullptr;
  TBarWindow* bar_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  bool iconAdded_ = false;
  std::map<int, QIcon> drawnIcons_;  // by icon * 100 + frame (the frame of a check's step only)
  struct TFileIcon {
    bool Read = false;
    long long Age = 0, Size = 0;
    QIcon Icon;
  };
  std::map<std::string, TFileIcon> fileIcons_;
  unsigned callbackMessage_ = kTrayCallbackIdle;
  QTimer timer1_;
  int trayWatchTicks_ = 0;
  bool trayWasAvailable_ = false;
  std::unique_ptr<tarn::presence::MessageListener> listener_;
  QSocketNotifier* notifier_ = nullptr;
  TBarRender barRender_;
  TNotificationBar* notifyBar_ = nullptr;
  std::unique_ptr<TScrollLockLamp> lamp_;  // the new-mail lamp, driven after every tick
  bool barTopMost_ = false;
  // The desktop's active window on X11 (nullptr on other platforms: nothing counts as full-screen).
  std::unique_ptr<TX11ForegroundReader> foreground_;
  // The bar as the gauge found it: geometry, visibility, and which of its parts were shown.
  QRect gaugeSavedGeometry_;
  QSize gaugeSavedMin_, gaugeSavedMax_;
  bool gaugeSavedVisible_ = false;
  bool gaugeSavedParts_[3] = {};  // PanelMes, CheckMailButton, HideButton
  bool endedAtOnce_ = false;
  int exitCode_ = 0;
  TScreenOpener openManagementScreen_;
  std::function<void()> openManualDelete_;
  std::function<void()> restoreDialogZOrder_;
};
