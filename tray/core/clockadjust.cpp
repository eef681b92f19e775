// Ttrnmain's clock correction: the daily one that the scheduler starts (JIHO USE_AJST) and the tray
// command "システム時刻の補正".
#include "app/trnmain.h"
#include "settings/settings.h"
#include "tray/core/sntp.h"

namespace {

void ShowClockError(TMainView& view, const char* text) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = TMessageIcon::Error;
  box.TopMost = true;
  view.ShowMessageBox(box);
}

}  // namespace

int Ttrnmain::AdjustClock() {
  const std::string server = Settings().Jiho.SNTPServer;
  if (server.empty()) return 0;

  Tray.Exclusive = true;
  Tray.Busy = true;
  Tray.TipText = "システム時刻の補正を実行中";
  Tray.TrayIconState = Tray.LastCheckHadErrors ? 4 : 2;
  SetTrayIconState(Tray.TrayIconState);
  SetTrayIconFrame(2);
  tarn::SleepMs(500);

  const int result = SntpSetSystemTime(server);
  const int idleState = Tray.LastCheckHadErrors ? 3 : 1;
  if (result != 0) {
    SetTrayIconFrame(17);
    tarn::SleepMs(500);
    Tray.TrayIconState = idleState;
    Tray.Busy = false;
    SetTrayIconState(Tray.TrayIconState);
    // A failed daily correction is tried again after 15 minutes, not on every tick.
    Schedule.NtpHoldTicks = (15000 / kTimer1IntervalMs) * 60;
    Tray.Exclusive = false;
    return -1;
  }

  // The date of the correction in local time: the daily correction runs again when it changes.
  const tarn::CivilTime today = tarn::LocalNow();
  Settings().Jiho.AJST_DAY = today.year * 10000 + today.month * 100 + today.day;
  SettingsIni(Paths).WriteInteger("JIHO", "AJST_DAY", Settings().Jiho.AJST_DAY);
  SetTrayIconFrame(0);
  tarn::SleepMs(500);
  Tray.Exclusive = false;
  Tray.Busy = false;
  Tray.TrayIconState = idleState;
  SetTrayIconState(Tray.TrayIconState);
  Schedule.NtpHoldTicks = 0;
  return 1;
}

void Ttrnmain::N26Click() {
  Schedule.MenuOpen = false;
  Tray.Busy = true;
  // The dial-up handling of OTHER DIAL_USER has no counterpart here: the system counts as always
  // connected, so the correction runs directly.
  const int result = AdjustClock();
  if (result < 0) ShowClockError(*view_, "システム時刻の補正に失敗しました。");
  else if (result == 0) ShowClockError(*view_, "NTPサーバーが登録されていません。");
  Tray.Busy = false;
}
