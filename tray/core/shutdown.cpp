// The end of the program: the close handler with the quit question, the quick end of the
// command-line modes, the destruction, and the restart of the program by itself.
#include <string>

#include "app/trnmain.h"
#include "platform/clock.h"
#include "pop3/pop3engine.h"
#include "settings/settings.h"
#include "tray/core/cmdline.h"
#include "tray/core/process.h"

void Ttrnmain::Close() {
  if (Closed) return;
  if (!FormClose()) return;
  Closed = true;
  Timer1Enabled = false;
  View().QuitMessageLoop();
}

void Ttrnmain::RequestEnd() {
  Tray.EndRequested = true;
  // The engine's waits give up soon: a server that answers slowly does not hold the program.
  Pop3RequestEnd();
  // The check stops soon and its starter closes the form; closing now would leave it running.
  if (Tray.CheckRunning) return;
  Close();
}

bool Ttrnmain::FormClose() {
  Timer1Enabled = false;
  TMainView& view = View();
  bool goOn = true;
  // An open management screen or manual deletion window is closed first. Only a quit from the
  // menu, a restart or the system's end request then ends the program; a close request from
  // outside (the setup program) has to be repeated, which the setup program does.
  const char* subWindow = view.WindowExists("Ttrndelete") ? "Ttrndelete" : view.WindowExists("Ttrnviewer") ? "Ttrnviewer" : nullptr;
  if (subWindow) {
    view.CloseWindow(subWindow);
    goOn = Tag == 1 || Tag == 100 || Tray.EndRequested;
  } else if (!Settings().Other.SKIP_END_MES && Tag == 1 && !Tray.EndRequested) {
    const int answer = AskQuitOrRestart("Tarnwick の終了方法を選択して下さい。");
    if (answer == kMrYes)
      goOn = true;
    else if (answer == kMrNo)
      goOn = Restart();
    else
      goOn = false;
  }
  if (!goOn) Timer1Enabled = true;
  return goOn;
}

int Ttrnmain::AskQuitOrRestart(const std::string& text) {
  // The Windows question sound ("SystemQuestion") has no counterpart here.
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = TMessageIcon::Question;
  box.Buttons = TMessageButtons::YesNoCancel;
  box.YesCaption = "終了(&X)";
  box.NoCaption = "再起動(&R)";
  const int answer = View().ShowMessageBox(box);
  return answer == kMrYes || answer == kMrNo ? answer : kMrCancel;
}

void Ttrnmain::Shutdown(bool closeForm) {
  Timer1Enabled = false;
  if (!Tray.EngineStopped) Pop3Cleanup();
  NotifyTrayIcon(TTrayIconMessage::Delete);
  if (CommandLine().UsesMutex && Mutex) Mutex->Unlock();
  Tray.EngineStopped = true;
  TrayIconRemoved = true;
  if (closeForm) {
    Close();
  } else {
    Closed = true;
    View().ExitProcess(0);
  }
}

void Ttrnmain::FormDestroy() {
  FullScreenExceptions.clear();
  if (!Tray.EngineStopped) Pop3Cleanup();
  Tray.EngineStopped = true;
  if (Tag != 100 && !TrayIconRemoved) NotifyTrayIcon(TTrayIconMessage::Delete);
  TrayIconRemoved = true;

  tarn::IniFile ini = SettingsIni(Paths);
  ini.WriteBool("POPUP", "CHK_02", MenuItem4Checked);
  // Only a position where the whole bar can be seen is kept; one dragged partly off the desktop
  // would come back out of reach. A bar still where the program put it keeps no place: stored, the
  // corner of a run that ended before the tray icon docked would hold the bar over the icon at
  // every later start.
  const TRect area = View().DesktopWorkArea();
  const TRect bar = View().BarRect();
  if (!MenuItem4Checked && !Tray.BarAtDefaultPlace && Settings().Mail.CHK_NEW[4] && bar.Left >= area.Left &&
      bar.Right <= area.Right && bar.Top >= area.Top && bar.Bottom <= area.Bottom) {
    ini.WriteInteger("POPUP", "POS_X", bar.Left);
    ini.WriteInteger("POPUP", "POS_Y", bar.Top);
  }
  ini.DeleteKey("Tarnwick", "CFG_Version");
  ini.DeleteKey("Tarnwick", "DEL_Version");
}

bool Ttrnmain::Restart() {
  TMainView& view = View();
  // The old icon goes before the new instance adds its own.
  view.HideBar();
  NotifyTrayIcon(TTrayIconMessage::Delete);
  tarn::SleepMs(1000);
  Tag = 100;
  const std::string program = tarn::ProgramFile();
  if (!program.empty() && tarn::StartDetached(program, RestartArguments(CommandLine()))) return true;

  // Without a successor this instance stays: ending it would leave no filter running.
  Tag = 0;
  AddTrayIcon();
  Schedule.BarCountdown = 0;  // the next tick shows the bar again where it belongs
  Timer1Enabled = true;
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = "Tarnwick を再起動できませんでした。\n引き続き現在のプログラムで動作します。";
  box.Icon = TMessageIcon::Warning;
  view.ShowMessageBox(box);
  return false;
}
