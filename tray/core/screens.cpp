// The administrator check and the openers of the management screen and the manual deletion window.
//
// While either window is open the program counts as stopped: the check and deletion items are
// disabled and SettingsWindowsOpen and Busy hold the scheduler until its tick finds the window
// gone, reads the settings again and lifts the hold.
#include <algorithm>
#include <string>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "check/logtext.h"
#include "check/logtrim.h"
#include "platform/fileio.h"
#include "settings/fontfile.h"
#include "settings/settings.h"

namespace {

constexpr const char kHeldTip[] = "Tarnwick 停止中 (*)";

void HoldForWindow(Ttrnmain& f) {
  for (const char* name : {"N9", "NC0", "N25"}) f.PopupMenu1[name].Enabled = false;
  f.Tray.SettingsWindowsOpen = true;
  f.Tray.Busy = true;
  f.ShowStoppedLook();
}

// After the window closed: the scheduler still holds checks and tools (SettingsWindowsOpen and
// the disabled items stay) until its tick has read the settings again.
void ReleaseAfterWindow(Ttrnmain& f) {
  f.Schedule.MenuOpen = false;
  f.Tray.Busy = false;
  f.Tray.TipText = kHeldTip;
  f.RestoreBarOrder();
}

// Overwrites the typed password before its memory is given back.
void Wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

}  // namespace

bool Ttrnmain::CheckAdminPassword() {
  const TSettings& s = Settings();
  if (!s.Other.ADMIN_PASS) return true;
  // The administrator password is any account's POP3 password; without one nothing is guarded.
  if (std::none_of(std::begin(s.Host), std::end(s.Host), [](const TAccountSettings& a) { return !a.POP3Password.empty(); }))
    return true;

  const bool timerWasOn = Timer1Enabled, wasBusy = Tray.Busy;
  Timer1Enabled = false;
  Tray.Busy = true;
  bool accepted = false;
  std::string typed;
  while (view_->ShowPasswordPrompt(s.Debug.DSKC_X, s.Debug.DSKC_Y, typed)) {
    for (const TAccountSettings& a : s.Host) {
      if (!a.POP3Password.empty() && a.POP3Password == typed) {
        accepted = true;
        break;
      }
    }
    if (accepted) break;
    TMessageBoxRequest box;
    box.Caption = "Tarnwick";
    box.Text = "管理者パスワードが間違っています。";
    box.Icon = TMessageIcon::Warning;
    view_->ShowMessageBox(box);
  }
  Wipe(typed);
  Tray.Busy = wasBusy;
  Timer1Enabled = timerWasOn;
  return accepted;
}

void Ttrnmain::OpenManagementScreen(int page) {
  if (!CheckAdminPassword()) return;
  TSettings& s = Settings();
  HoldForWindow(*this);
  if (s.Mail.LOG_CUT) TrimLogFiles(Paths, s.Mail.LOG_SIZE);

  const std::string summary = tarn::TrimBlanks(CheckRunState().DatedSummary);
  ApplicationTitle = summary.empty() ? std::string("Tarnwick v") + kProgramVersion : "Tarnwick - " + summary;
  view_->SetBarTopMost(false);

  // Page numbers the screen does not know open nothing; the hold and release still run. The
  // first-run question about the logs comes once the screen is built, after the quick setup wizard
  // that its construction runs.
  std::function<void()> built;
  if (page == -1) built = [this] { OfferLogSwitches(); };
  if (page >= -1 && page <= 6) view_->OpenManagementScreen(page, built);

  // Tools may have been registered meanwhile: their icons are looked up again at the next opening.
  ToolMenuIconsDone = false;
  PopupMenu1.AnimationOff = s.Debug.MENU_ANIM != 0;
  ReleaseAfterWindow(*this);
}

void Ttrnmain::OfferLogSwitches() {
  TSettings& s = Settings();
  if (s.Debug.LOG_HED && s.Debug.LOG_NEW) return;
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text =
      "以下の設定項目が OFF の場合、誤削除や意図しない通過の原因究明が困難になります。\n"
      "特別な理由が無い限り、ON で運用することを推奨します。\n\n"
      "・［基本設定→削除メールのヘッダー情報を保存］\n"
      "・［基本設定→新着メールの受信データを保存］\n\n"
      "以上の２項目を ON に設定しても宜しいですか？";
  box.Icon = TMessageIcon::Warning;
  box.Buttons = TMessageButtons::YesNo;
  if (view_->ShowMessageBox(box) != kMrYes) return;
  s.Debug.LOG_HED = 1;
  s.Debug.LOG_NEW = 1;
  tarn::IniFile ini = SettingsIni(Paths);
  ini.WriteBool("DEBUG", "LOG_HED", true);
  ini.WriteBool("DEBUG", "LOG_NEW", true);
}

void Ttrnmain::OpenManualDelete() {
  if (!CheckAdminPassword()) return;
  HoldForWindow(*this);

  // The deletion window lists the mails in the management screen's font (tarnwk.fsm), carried by
  // the grid; the bar's font file is written as it stands.
  SaveFontFile(Paths.At("tarnwk.fnt"), FontDialog1);
  const std::string screenFont = Paths.At("tarnwk.fsm");
  if (tarn::FileExists(screenFont)) {
    TFontSpec font = FontDialog1;
    LoadFontFile(screenFont, font);
    StringGrid1.Font = font;
  }

  const std::string summary = tarn::TrimBlanks(CheckRunState().DatedSummary);
  if (!summary.empty()) {
    ManualDeleteCaptionSuffix = " - " + summary;
    ApplicationTitle = "Tarnwick - " + summary;
  } else {
    ManualDeleteCaptionSuffix.clear();
  }
  view_->SetBarTopMost(false);
  view_->OpenManualDelete();
  ReleaseAfterWindow(*this);
}
