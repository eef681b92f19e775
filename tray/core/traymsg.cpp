// What the main form does with the tray icon's mouse messages and the system's messages: the tray
// coming back, suspend and resume, and the drag of the bar.
#include <algorithm>

#include "app/trnmain.h"
#include "platform/clock.h"
#include "pop3/pop3lib.h"
#include "settings/settings.h"

void Ttrnmain::TrayIconMessage(TTrayMouse mouse) {
  if (Tag == 100) return;  // a restart is under way: the old instance answers nothing
  // No tick may start a check while the menu or a manual check is being opened from here.
  Timer1Enabled = false;
  switch (mouse) {
    case TTrayMouse::LeftUp:
      Tray.LastCheckHadErrors = false;
      if (!Tray.Busy) {
        ClearNewMailAlert();
        Schedule.BarCountdown = 0;
        UpdateBarText(0);
        Schedule.MenuOpen = false;
        View().BringToFront();
      }
      break;
    case TTrayMouse::LeftDoubleClick:
      Tray.LastCheckHadErrors = false;
      if (!Tray.Busy) {
        ClearNewMailAlert();
        UpdateBarText(0);
        Schedule.MenuOpen = false;
        View().BringToFront();
        RunDoubleClickAction();
      }
      break;
    case TTrayMouse::RightUp:
      Tray.LastCheckHadErrors = false;
      if (!Tray.Busy) {
        ClearNewMailAlert();
        UpdateBarText(0);
        ShowTrayMenu();
      }
      break;
    case TTrayMouse::MiddleUp:
      Tray.LastCheckHadErrors = false;
      if (!Tray.Busy && !CheckMailButtonDown) {
        ClearNewMailAlert();
        UpdateBarText(0);
        Schedule.MenuOpen = false;
        View().BringToFront();
        StartMailCheck(10);
      }
      break;
    case TTrayMouse::Other:
      break;
  }
  // Any mouse activity over the icon starts a stopped scheduler again.
  if (!Closed) Timer1Enabled = true;
}

void Ttrnmain::TrayIconBusyMessage(TTrayMouse mouse) {
  if (Tag == 100) return;
  // A double click asks a running check or manual deletion to stop at its next test.
  if (mouse == TTrayMouse::LeftDoubleClick && POP3LIB && POP3LIB->Caption() == "POP3LIB_RUN")
    Tray.CancelRequested = true;
}

void Ttrnmain::TaskbarCreated() {
  if (Tag == 100) return;
  Tray.Busy = false;
  AddTrayIcon();
  // MAIL RunExpErr runs 8 s later, once the desktop has settled.
  Tray.ExplorerRestartDue = tarn::SecondsSinceStart() + 8;
  Tray.ExplorerRestartPending = true;
}

void Ttrnmain::PowerSuspend() {
  if (Tag == 100) return;
  Timer1Enabled = false;
  Tray.EngineRestartDue = true;
  Tray.Suspended = true;
  // Every wake-up is handled once: the guard is armed again for the coming one. (Left armed
  // only once per run, the second wake-up would find it spent and the scheduler would stay
  // stopped.)
  Tray.ResumeHandled = false;
}

void Ttrnmain::PowerResume() {
  if (Tag == 100 || Tray.ResumeHandled) return;
  Timer1Enabled = false;
  tarn::SleepMs(1000);
  if (Settings().Debug.RESET_ON && Tray.Suspended) {
    if (Restart()) {
      Close();
      return;
    }
    // The restart could not start a new instance: this one goes on as after any wake-up.
  }
  TSettings& s = Settings();
  const uint32_t now = tarn::SecondsSinceStart();
  Tray.Suspended = false;
  Tray.EngineRestartDue = true;
  Schedule.NextCheck = std::max(std::max(Schedule.NextCheck, now + static_cast<uint32_t>(s.Mail.MailStartUp)), now + 30);
  for (int n = 0; n < 10; ++n)
    Schedule.ToolNext[n] = std::max(Schedule.ToolNext[n], now + static_cast<uint32_t>(30 + 10 * (n + 1)));
  Schedule.NtpHoldTicks = std::max(Schedule.NtpHoldTicks, 30000 / kTimer1IntervalMs);
  Timer1Enabled = true;
  Tray.ResumeHandled = true;
}

void Ttrnmain::BarDragStarted() {
  if (Tag == 100) return;
  Tray.BarAtDefaultPlace = false;  // the user places the bar from now on
  if (!Tray.CheckRunning) {
    ClearNewMailAlert();
    Tray.LastCheckHadErrors = false;
    Schedule.MenuOpen = false;
    Tray.Busy = false;
  }
  UpdateBarText(0);
}
