// The tray menu's commands: manual checks, pauses, tools, the screens and settings pages, the list
// and log files with their folders, the logged mails of the account and log menus, help, the about
// box; and the small services they share (the stopped and idle looks, the text-file opener).
//
// The Windows program showed and hid its hidden application window around the screens and handed
// the foreground to the taskbar afterwards; neither exists here.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/checkstate.h"
#include "app/help.h"
#include "app/trnmain.h"
#include "check/indivlog.h"
#include "check/mailtrace.h"
#include "check/opener.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/strutil.h"
#include "settings/settings.h"
#include "tray/core/memopt.h"
#include "tray/core/texteditor.h"
#include "tray/core/trayhost.h"
#include "tray/core/trayopener.h"

namespace {

constexpr const char kStoppedTip[] = "Tarnwick 停止中";

// The individual log of a record item (caption and identifier), opened after the administrator
// check; false when it has none. When nothing takes it, the box names the file.
bool OpenIndividualLog(Ttrnmain& form, const TMenuItem& sender, bool kept) {
  // The opener lives until the open it serves has ended.
  auto opener = std::make_shared<TTrayFileOpener>(form);
  TTrayCheckHost host(form);
  return FindIndividualLog(form, sender.Caption, kept, sender.Hint, true, *opener, host,
                           [&form, opener](const std::string& path, bool opened) {
                             if (!opened) form.ShowOpenFailure("個別ログ", path);
                           });
}

// The tip's date as the Japanese desktop writes it: 2024年5月6日（月） 9:30.
std::string TipDate(const tarn::CivilTime& t) {
  static const char* const kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d年%d月%d日（%s） %d:%02d", t.year, t.month, t.day, kWeekdays[t.weekday % 7], t.hour,
                t.minute);
  return buf;
}

// The format's %s becomes the label.
void ShowFileMessage(Ttrnmain& f, const char* format, const std::string& label) {
  std::string text = format;
  StrReplaceFirst(text, "%s", label);
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = TMessageIcon::Error;
  f.View().ShowMessageBox(box);
}

}  // namespace

// ---- Looks ----

void Ttrnmain::ShowStoppedLook() {
  Tray.TipText = kStoppedTip;
  Tray.TrayIconState = Tray.LastCheckHadErrors ? 4 : 2;
  Tray.CurrentIcon = Tray.TrayIconState;
  NotifyTrayIcon(TTrayIconMessage::Modify);
}

void Ttrnmain::ShowIdleLook() {
  // A paused program keeps its paused state.
  if (!N3Checked) Tray.TrayIconState = Tray.LastCheckHadErrors ? 3 : 1;
  SetTrayIconState(Tray.TrayIconState);
}

void Ttrnmain::RestoreBarOrder() { view_->SetBarTopMost(Bar.CHK[3] != 0); }

// ---- Menu clicks ----

void Ttrnmain::TrayMenuClick(std::string_view itemName) {
  const TMenuItem* found = TrayMenu().Find(itemName);
  if (!found || !found->Enabled || found->OnClick.empty()) return;
  // A copy: the command may rebuild the menu it came from.
  const TMenuItem item = *found;
  const std::string& h = item.OnClick;
  if (h == "N10Click") N10Click(item.Tag);
  else if (h == "NC0Click") NC0Click(item.Tag);
  else if (h == "AC17Click") AC17Click(item.Tag);
  else if (h == "N42Click") N42Click(item.Tag);
  else if (h == "N25Click") N25Click(item);
  else if (h == "N6Click") N6Click(item);
  else if (h == "N5Click") N5Click(item);
  else if (h == "N4Click") N4Click(item);
  else if (h == "N30Click") N30Click(item.Name);
  else if (h == "N27Click") N27Click();
  else if (h == "N26Click") N26Click();
  else if (h == "MenuClick") MenuClick();
  else if (h == "ER1Click") ER1Click();
  else if (h == "N24Click") N24Click();
  else if (h == "N8Click") N8Click();
  else if (h == "N7Click") N7Click();
  else if (h == "N49Click") N49Click();
  else if (h == "N15Click") N15Click();
  else if (h == "N23Click") N23Click();
  else if (h == "N32Click") N32Click();
  else if (h == "N2Click") N2Click();
  else if (h == "N3Click") N3Click();
  else if (h == "N16Click") N16Click();
  else if (h == "N17Click") N17Click();
  else if (h == "N1Click") N1Click();
}

// ---- Manual checks ----

void Ttrnmain::NC0Click(int tag) {
  Tray.LastCheckHadErrors = false;
  if (Tray.Busy || CheckMailButtonDown) return;
  if (N3Checked && !CheckAdminPassword()) return;
  ClearNewMailAlert();
  // The Scroll Lock lamp is not driven here, so there is no toggle to undo.
  Tray.LampToggles = 0;
  UpdateBarText(0);
  view_->SetLabel1Visible(true);
  StartMailCheck(tag);
}

void Ttrnmain::ResetAfterCheck() {
  if (!Tray.CheckRunning) {
    ClearNewMailAlert();
    Schedule.MenuOpen = false;
    Tray.Busy = false;
  }
  UpdateBarText(0);
}

// ---- Pauses ----

void Ttrnmain::N3Click() {
  if (!CheckAdminPassword()) return;
  if (N3Checked) {
    // Resuming: nothing becomes due at once, and nothing is moved earlier than it already was.
    const uint32_t now = tarn::SecondsSinceStart();
    Schedule.NextCheck = std::max(Schedule.NextCheck, now + 10);
    for (uint32_t i = 0; i < 10; ++i) Schedule.ToolNext[i] = std::max(Schedule.ToolNext[i], now + 20 + 2 * i);
    Schedule.NtpHoldTicks = std::max(Schedule.NtpHoldTicks, 30000 / kTimer1IntervalMs);
  }
  N3Checked = !N3Checked;
  SyncTrayMenuMarks();
  Schedule.MenuOpen = false;
  Tray.Busy = false;
  SettingsIni(Paths).WriteBool("MAIL", "MailCheckPause", N3Checked);

  if (N3Checked) {
    ShowStoppedLook();
    return;
  }
  Tray.TipText = std::string(tarn::CutBytes(TipDate(tarn::LocalNow()) + CheckRunState().TipSummary, 1023));
  NotifyTrayIcon(TTrayIconMessage::Modify);
  const bool errors = Tray.LastCheckHadErrors;
  int& state = Tray.TrayIconState;
  if (Tray.IconBlink)
    state = (state == 2 || state == 4) ? (errors ? 3 : 1) : (errors ? 4 : 2);
  else
    state = errors ? 3 : 1;
  SetTrayIconState(state);
}

void Ttrnmain::AC17Click(int tag) {
  if (tag < 0 || tag > 9) return;
  if (!CheckAdminPassword()) return;
  AccountPauseChecked[tag] = !AccountPauseChecked[tag];
  SyncTrayMenuMarks();
  Schedule.MenuOpen = false;
  SettingsIni(Paths).WriteBool(AccountSection(tag), "MailCheckPause", AccountPauseChecked[tag]);
}

// ---- Tools, screens, settings pages, help, about ----

void Ttrnmain::N10Click(int tag) { RunTool(tag); }

void Ttrnmain::N2Click() {
  OpenManagementScreen(0);
  TrimWorkingSet();
}

void Ttrnmain::N42Click(int page) {
  OpenManagementScreen(page);
  TrimWorkingSet();
}

void Ttrnmain::N16Click() {
  const TSettings& s = Settings();
  Tray.Busy = true;
  Tray.Exclusive = true;
  ShowStoppedLook();
  view_->ShowAboutBox(std::string("Tarnwick Version ") + kProgramVersion, s.Debug.DSKC_X, s.Debug.DSKC_Y);
  Tray.Exclusive = false;
  Schedule.MenuOpen = false;
  Tray.Busy = false;
  ShowIdleLook();
  RestoreBarOrder();
}

void Ttrnmain::N17Click() {
  if (ApplicationHelpMissing()) {
    ShowOpenFailure(kHelpFileName, ApplicationHelpDocument());
  } else if (const std::string help = ApplicationHelpAddress(kHelpContents); !help.empty()) {
    OpenWithDesktop(help, [this, document = ApplicationHelpDocument()](bool opened) {
      if (!opened) ShowOpenFailure(kHelpFileName, document);
    });
  }
  Schedule.MenuOpen = false;
  Tray.Busy = false;
}

void Ttrnmain::MenuClick() {
  Schedule.MenuOpen = false;
  Tray.Busy = false;
}

void Ttrnmain::ER1Click() { OpenAbnormalMailInfo(std::make_shared<TTrayFileOpener>(*this)); }

void Ttrnmain::OpenAbnormalMailInfo(std::shared_ptr<TFileOpener> opener) {
  TTrayCheckHost host(*this);
  TFileOpener& by = *opener;
  ShowAbnormalMailInfo(*this, by, host, [this, opener = std::move(opener)](const std::string& path, bool opened) {
    if (!opened) ShowOpenFailure(tarn::PathText(tarn::BaseName(path)), path);
  });
}

// ---- Folders, list and log files ----

void Ttrnmain::N30Click(std::string_view senderName) {
  if (!CheckAdminPassword()) return;
  // The list folder under the program folder, even when the lists are read from a -l folder.
  // A folder that nothing opens is not said.
  OpenWithDesktop(Paths.At(senderName == "N40" ? "LIST" : "LOG"), [](bool) {});
  Schedule.MenuOpen = false;
}

void Ttrnmain::N24Click() { OpenTextFile(Paths.ListFile(5), "許可リスト"); }
void Ttrnmain::N8Click() { OpenTextFile(Paths.ListFile(1), "禁止リスト@差出人"); }
void Ttrnmain::N7Click() { OpenTextFile(Paths.ListFile(2), "禁止リスト@受取人"); }
void Ttrnmain::N49Click() { OpenTextFile(Paths.ListFile(7), "禁止リスト@件名"); }
void Ttrnmain::N15Click() { OpenTextFile(Paths.ListFile(3), "禁止リスト@ヘッダー"); }
void Ttrnmain::N23Click() { OpenTextFile(Paths.ListFile(4), "禁止リスト@本文"); }
void Ttrnmain::N32Click() { OpenTextFile(Paths.ListFile(6), "禁止リスト@正規表現"); }

void Ttrnmain::OpenTextFile(const std::string& path, const std::string& label) {
  if (!CheckAdminPassword()) return;
  const TSettings& s = Settings();
  ShowStoppedLook();
  Schedule.MenuOpen = false;
  Tray.Busy = true;
  if (!tarn::FileExists(path) && !tarn::WriteFileAtomic(path, "")) {
    ShowFileMessage(*this, "%sの作成に失敗しました。", label);
    Tray.Busy = false;
    ShowIdleLook();
    return;
  }
  const bool barInUse = s.Mail.CHK_NEW[4] != 0;
  if (barInUse) view_->SetBarTopMost(false);
  // Unless the user's editor stays resident (OTHER TEXT_STOP), the automatic checks and tools wait
  // until it ends, so that no check reads a list while it is being edited. The Windows program
  // blocked meanwhile; here the tray, the bar, the menus and close requests go on working, and the
  // bar stays out of the topmost band, where it would cover the editor.
  const bool wait = !s.Other.TEXT_STOP;
  if (wait) ++Tray.TextEditorsOpen;
  EditTextFile(path, label, [this, wait, barInUse] {
    if (!wait || --Tray.TextEditorsOpen > 0) return;
    if (barInUse) RestoreBarOrder();
    if (!Tray.CheckRunning) ShowIdleLook();
  });
  Tray.Busy = false;
  if (wait) return;
  if (barInUse) RestoreBarOrder();
  ShowIdleLook();
}

void Ttrnmain::EditTextFile(const std::string& path, const std::string& label, std::function<void()> ended) {
  OpenInTextEditorThen(path, [this, path, label, ended](bool opened) {
    if (!opened) ShowOpenFailure(label, path);
    if (ended) ended();
  });
}

void Ttrnmain::OpenWithDesktop(const std::string& target, std::function<void(bool opened)> done) {
  view_->OpenDocument(target, std::move(done));
}

void Ttrnmain::OpenInTextEditorThen(const std::string& path, std::function<void(bool opened)> done) {
  tarn::RunOpenCommands([this](int pid, std::function<void(int)> ended) { view_->WatchChildEnd(pid, std::move(ended)); },
                        tarn::TextEditorCommands(path), std::move(done));
}

void Ttrnmain::ShowOpenFailure(const std::string& label, const std::string& path) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = tarn::OpenFailureText(label, path);
  box.Icon = TMessageIcon::Error;
  view_->ShowMessageBox(box);
}

// ---- Logged mails of the account and log menus ----

void Ttrnmain::N25Click(const TMenuItem& sender) {
  if (OpenIndividualLog(*this, sender, true)) return;
  // No logged copy (or the count line, N25 itself): the manual deletion window lists the mails.
  OpenManualDelete();
  TrimWorkingSet();
}

void Ttrnmain::N6Click(const TMenuItem& sender) {
  if (OpenIndividualLog(*this, sender, false)) return;
  if (tarn::FileExists(Paths.Log01())) OpenTextFile(Paths.Log01(), "削除ログ");
}

void Ttrnmain::N5Click(const TMenuItem& sender) {
  if (OpenIndividualLog(*this, sender, true)) return;
  if (tarn::FileExists(Paths.Log02())) OpenTextFile(Paths.Log02(), "新着ログ");
}

void Ttrnmain::N4Click(const TMenuItem& sender) {
  if (OpenIndividualLog(*this, sender, true)) return;
  if (tarn::FileExists(Paths.Log03())) OpenTextFile(Paths.Log03(), "通知ログ");
}

// ---- Small services ----

void Ttrnmain::TranslateWeekdayNames(std::string& text) {
  static const char* const kPairs[][2] = {{"日", "Sun"}, {"月", "Mon"}, {"火", "Tue"}, {"水", "Wed"},
                                          {"木", "Thu"}, {"金", "Fri"}, {"土", "Sat"}};
  for (const auto& pair : kPairs) StrReplaceAll(text, pair[0], pair[1]);
}

void Ttrnmain::ApplicationEvents1Activate() {
  // The dialogs go back above the windows that opened them, whether or not the management screen
  // exists; a failure there must not stop the activation. The pop-up keeps its own band.
  try {
    view_->RestoreDialogZOrder();
  } catch (...) {
  }
  ApplicationEvents1Deactivate();
}

void Ttrnmain::ApplicationEvents1Deactivate() {
  if (Bar.CHK[3] && view_->BarVisible()) view_->SetBarTopMost(true);
}
