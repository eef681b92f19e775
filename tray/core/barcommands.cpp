// The notification bar's commands and mouse handlers (see barcommands.h).
#include "tray/core/barcommands.h"

#include "app/trnmain.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/core/bartext.h"
#include "tray/core/memopt.h"

namespace {

constexpr const char kStoppedTip[] = "Tarnwick 停止中";
// The hover strip hides the bar for 3 s, counted in ticks as well.
constexpr int kHoverHideMs = 3000;

THeadlessBarView g_headlessBar;
TBarView* g_bar = nullptr;

}  // namespace

void SetBarView(TBarView* view) { g_bar = view; }
TBarView& BarView() { return g_bar ? *g_bar : g_headlessBar; }
THeadlessBarView& HeadlessBarView() { return g_headlessBar; }

namespace {

// While a dialog of the bar menu is open: the scheduler stops early, the bar menu stays shut and
// the tray shows the program as stopped.
void EnterBarDialog(Ttrnmain& f) {
  f.Tray.Busy = true;
  f.Timer1Tag = 1;
  BarView().SetBarMenuAutoPopup(false);
  f.Tray.TipText = kStoppedTip;
  f.Tray.TrayIconState = f.Tray.LastCheckHadErrors ? 4 : 2;
  f.SetTrayIconState(f.Tray.TrayIconState);
}

// Handing the foreground back to the taskbar has no counterpart here: the desktop gives the focus
// back by itself when a dialog closes.
void LeaveBarDialog(Ttrnmain& f) {
  BarView().SetBarMenuAutoPopup(true);
  f.Schedule.MenuOpen = false;
  f.Tray.Busy = false;
  f.Timer1Tag = 0;
}

}  // namespace

void Ttrnmain::HideNotificationBar() {
  // The memory optimiser's gauge stands in the bar's place, and the notification settings keep the
  // bar in sight while they are edited.
  if (PanelMemVisible || View().WindowExists("TFormCF3")) return;
  Schedule.BarCountdown = 9999;
  const TRect bar = View().BarRect();
  Tray.BarLastLeft = bar.Left;
  Tray.BarLastTop = bar.Top;
  View().HideBar();
  if (!Tray.CheckRunning) {
    Schedule.MenuOpen = false;
    Tray.Busy = false;
  }
}

void Ttrnmain::MenuItem9Click(bool fromMenuItem) {
  // The hide button shows that it was pressed before the bar goes.
  if (!fromMenuItem) {
    BarView().SetHideButtonDown(true);
    tarn::SleepMs(100);
  }
  HideNotificationBar();
  if (!fromMenuItem) BarView().SetHideButtonDown(false);
}

void Ttrnmain::Label1MouseDown() { ResetAfterCheck(); }

void Ttrnmain::PopupMenu2Popup() {
  if (!Tray.CheckRunning) {
    ClearNewMailAlert();
    Schedule.MenuOpen = false;
    Tray.Busy = false;
  }
  UpdateBarText(0);
}

void Ttrnmain::Label2MouseMove(bool modifierHeld) {
  if (PanelMemVisible || modifierHeld) return;
  TMainView& view = View();
  const TRect bar = view.BarRect();
  const int hideTicks = kHoverHideMs / kTimer1IntervalMs;
  if (Bar.CHK[4]) {
    // Away to the opposite side of the work area; held there until the user moves it.
    const TRect area = view.DesktopWorkArea();
    int x = 0, y = 0;
    OppositeBarPlace(area.Left, area.Top, area.Right, area.Bottom, bar.Left, bar.Top, bar.Right - bar.Left,
                     bar.Bottom - bar.Top, x, y);
    Tray.BarFixedLeft = Tray.BarLastLeft = x;
    Tray.BarFixedTop = Tray.BarLastTop = y;
    if (Bar.CHK[5]) {
      Schedule.BarCountdown = hideTicks;
      view.HideBar();
    } else {
      view.MoveBar(x, y);
    }
  } else if (Bar.CHK[5]) {
    Schedule.BarCountdown = hideTicks;
    Tray.BarLastLeft = bar.Left;
    Tray.BarLastTop = bar.Top;
    view.HideBar();
    Schedule.BarHideMark = tarn::NowMs();
  }
}

void Ttrnmain::MenuItem4Click() {
  if (!CheckAdminPassword()) return;
  MenuItem4Checked = !MenuItem4Checked;
  Tray.BarAtDefaultPlace = false;  // the user chose the bar's place
  const TRect bar = View().BarRect();
  {
    tarn::IniFile ini = SettingsIni(Paths);
    ini.WriteInteger("POPUP", "CHK_02", MenuItem4Checked ? 1 : 0);
    if (MenuItem4Checked) {
      ini.WriteInteger("POPUP", "POS_X", bar.Left);
      ini.WriteInteger("POPUP", "POS_Y", bar.Top);
      Tray.BarFixedLeft = bar.Left;
      Tray.BarFixedTop = bar.Top;
    }
  }
  Tray.BarLastLeft = bar.Left;
  Tray.BarLastTop = bar.Top;
  Schedule.MenuOpen = false;
  Tray.Busy = false;
  View().MenuMarksChanged();
}

void Ttrnmain::MenuItem2Click() {
  if (!CheckAdminPassword()) return;
  EnterBarDialog(*this);
  if (BarView().RunFontDialog(FontDialog1)) {
    UpdateBarText(0);
    SaveFontFile(Paths.At("tarnwk.fnt"), FontDialog1);
  }
  LeaveBarDialog(*this);
}

void Ttrnmain::MenuItem3Click() {
  if (!CheckAdminPassword()) return;
  EnterBarDialog(*this);
  if (BarView().RunColourDialog(ColorDialog1)) {
    BarView().SetPanelColour(ColorDialog1);
    SaveColorFile(Paths.At("tarnwk.col"), ColorDialog1);
  }
  LeaveBarDialog(*this);
}

void Ttrnmain::MenuItem1Click() {
  if (!CheckAdminPassword()) return;
  EnterBarDialog(*this);

  // The dialog opens in the management screen's font (tarnwk.fsm), which StringGrid1 carries; the
  // bar font goes to its file first, so that the dialog and the bar read the same one.
  const std::string barFontFile = Paths.At("tarnwk.fnt");
  SaveFontFile(barFontFile, FontDialog1);
  const std::string screenFontFile = Paths.At("tarnwk.fsm");
  if (tarn::FileExists(screenFontFile)) {
    TFontSpec screenFont = FontDialog1;
    LoadFontFile(screenFontFile, screenFont);
    StringGrid1.Font = screenFont;
  }
  LoadFontFile(barFontFile, FontDialog1);

  const TSettings& s = Settings();
  View().SetBarTopMost(false);
  BarView().RunNotificationSettings(StringGrid1.Font, s.Debug.DSKC_X, s.Debug.DSKC_Y);

  ReadBarSettings();
  UpdateBarText(0);
  if (s.Mail.CHK_NEW[4] && !View().BarVisible())
    View().ShowBar(Bar.CHK[3] != 0);
  else if (!s.Mail.CHK_NEW[4] && View().BarVisible())
    View().HideBar();

  LeaveBarDialog(*this);
  NotifyTrayIcon(TTrayIconMessage::Modify);
  View().SetBarTopMost(Bar.CHK[3] != 0);
  TrimWorkingSet();
}

