#include "dialogs/launchers.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTreeWidget>


#include "dialogs/formcf1.h"
#include "dialogs/formcf2.h"
#include "dialogs/formcf3.h"
#include "dialogs/formcf4.h"
#include "dialogs/formcf5.h"
#include "dialogs/formcf6.h"
#include "dialogs/formcf7.h"
#include "dialogs/formcf9.h"
#include "dialogs/formv7.h"
#include "dialogs/listassistants.h"
#include "dialogs/core/quicksetup.h"
#include "dialogs/settingsdialog.h"
#include "manager/core/viewerstate.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

namespace {

// The items of one settings page: in the main menu's "動作環境の設定(&O)" and in PopupMenu3.
struct TSettingsItems {
  const char* MainItem;
  const char* PopupItem;
  int Page;
};
constexpr TSettingsItems kSettingsItems[] = {{"MenuItem300", "MenuItem310", 1}, {"MenuItem301", "MenuItem311", 2},
                                             {"MenuItem302", "MenuItem312", 3}, {"MenuItem307", "H1", 6},
                                             {"MenuItem303", "MenuItem313", 4}, {"MenuItem304", "MenuItem314", 5}};

}  // namespace

void Ttrnviewer::ShowBasicSettings() { ShowBasicSettingsDialog(Form, this, FontDialog1, isVisible()); }

void Ttrnviewer::ShowDeletionSettings() {
  ShowDeletionSettingsDialog(Form, this, FontDialog1, isVisible(), &FileOpener());
  // The view list's icons show which lists the deletion rules use; a failed repaint is no loss.
  try {
    ListBox1->viewport()->update();
  } catch (...) {
  }
}

void Ttrnviewer::ShowNotificationSettings() {
  ShowNotificationDialog(Form, this, FontDialog1, isVisible());
  // A main form still starting (Tag -1 until its first tick) draws the bar itself.
  if (Form.Tag == -1) return;
  Form.UpdateBarText(0);
  TMainView& view = Form.View();
  const bool barOn = Settings().Mail.CHK_NEW[4] != 0;
  // POPUPX CHK_02: a bar that shows itself only for new mail stays hidden.
  if (barOn && !view.BarVisible() && !Form.Bar.CHK[2]) {
    Form.Schedule.BarCountdown = 0;
    view.ShowBar(Form.Bar.CHK[3] != 0);
  } else if (!barOn && view.BarVisible()) {
    view.HideBar();
  }
}

void Ttrnviewer::ShowAccountSettings() {
  ShowAccountDialog(Form, this, FontDialog1, isVisible(), [this] { RebuildTraceItems(); });
  UpdateManualDeleteItems();
}

void Ttrnviewer::ShowToolSettings() { ShowToolDialog(Form, this, FontDialog1, isVisible()); }

void Ttrnviewer::ShowAuxiliarySettings() { ShowAuxiliaryDialog(Form, this, FontDialog1, isVisible()); }

namespace {

// The wizard's boxes and prompts over the screen; its chain runs the screen's launchers.
class TScreenWizardHost : public TQuickSetupHost {
 public:
  explicit TScreenWizardHost(Ttrnviewer& screen) : screen_(screen) {}
  int ShowBox(const TMessageBoxRequest& box) override { return TMessageService::Show(box, &screen_); }
  std::optional<std::string> Prompt(const std::string& text, const std::string& start, bool password) override {
    return TMessageService::Prompt({kWizardCaption, text, start, password}, &screen_);
  }
  void RunSettingsChain() override {
    screen_.ShowBasicSettings();
    screen_.ShowDeletionSettings();
    screen_.ShowNotificationSettings();
    screen_.ShowAuxiliarySettings();
    screen_.ShowAccountSettings();
  }

 private:
  Ttrnviewer& screen_;
};

}  // namespace

void Ttrnviewer::RunQuickSetupWizard() {
  if (TMessageService::FileScripted() && TMessageService::ScriptedModal(kWizardCaption)) return;
  TScreenWizardHost host(*this);
  ::RunQuickSetupWizard(host, Form.Paths, Form.StoredVersion == "0.0");
}

void Ttrnviewer::N9Click() {
  RunQuickSetupWizard();
  Form.StoredVersion = kProgramVersion;
}

void Ttrnviewer::MenuItem215Click() {
  if (FormCF6) FormCF6->Launch(QtFontOf(FontDialog1), QtFontOf(FontDialog2));
}

namespace {

// A list assistant over the screen in the screen's fonts, run modally (logged and skipped in a
// scripted run) and deleted; the guard keeps a screen torn down meanwhile from deleting it twice.
template <typename TAssistant>
void RunListAssistant(Ttrnviewer& screen, const TAppPaths& paths) {
  QPointer<TAssistant> assistant = new TAssistant(paths, &screen);
  assistant->ApplyFonts(QtFontOf(screen.FontDialog1), QtFontOf(screen.FontDialog2));
  if (!TMessageService::ScriptedModal(assistant->objectName().toStdString())) assistant->exec();
  delete assistant;
}

}  // namespace

void Ttrnviewer::VCSPClick() { RunListAssistant<TVCSPForm>(*this, Form.Paths); }

void Ttrnviewer::MBSPClick() { RunListAssistant<TMBSPForm>(*this, Form.Paths); }

void Ttrnviewer::PerlCheck1Click() {
  if (!FormV7) return;
  // The sample comes from the one selected row of an individual-log view, when its file is there.
  std::string log;
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  const int row = selected.size() == 1 ? ListView1->indexOfTopLevelItem(selected.front()) : -1;
  if (ListBox1->currentRow() >= kViewAllLogs && row >= 0 && static_cast<size_t>(row) < LogRows.size() &&
      tarn::FileExists(std::string(LogRows[static_cast<size_t>(row)].Cells[0])))
    log = LogRows[static_cast<size_t>(row)].Cells[0];
  FormV7->Open(log, ToCp932(Label1->text()));
}

void ShowSettingsPage(Ttrnviewer& screen, int page) {
  switch (page) {
    case 1: screen.ShowBasicSettings(); break;
    case 2: screen.ShowDeletionSettings(); break;
    case 3: screen.ShowNotificationSettings(); break;
    case 4: screen.ShowAccountSettings(); break;
    case 5: screen.ShowToolSettings(); break;
    case 6: screen.ShowAuxiliarySettings(); break;
    default: break;
  }
}

void WireManagementScreen(Ttrnviewer& screen, Ttrnmain& form) {
  new TFormCF6(form.Paths, screen.FileOpener(), &screen);
  new TFormV7(screen, form.Paths, &screen);
  for (const char* name : {"PerlCheck1", "PerlCheck2", "ToolButton8"})
    screen.BindCommand(name, [&screen] { screen.PerlCheck1Click(); });
  for (const TSettingsItems& items : kSettingsItems) {
    const int page = items.Page;
    for (const char* name : {items.MainItem, items.PopupItem})
      screen.BindCommand(name, [&screen, page] { ShowSettingsPage(screen, page); });
  }
  for (const char* name : {"MenuItem215", "ToolButton12"})
    screen.BindCommand(name, [&screen] { screen.MenuItem215Click(); });
  screen.BindCommand("N9", [&screen] { screen.N9Click(); });
  screen.BindCommand("VCSP", [&screen] { screen.VCSPClick(); });
  screen.BindCommand("MBSP", [&screen] { screen.MBSPClick(); });
}

void OpenManagementScreenPage(Ttrnmain& form, int page, const std::function<void()>& built) {
  // A new installation's first screen runs the wizard while it is built.
  if (!Ttrnviewer::QuickSetupWizard()) Ttrnviewer::QuickSetupWizard() = [](Ttrnviewer& screen) { screen.RunQuickSetupWizard(); };
  Ttrnviewer::Open(form, page, [&](Ttrnviewer& screen) {
    WireManagementScreen(screen, form);
    // The element dialog is owned by the rule-file manager: under the application-modal screen a
    // window without an owner takes no input, and the owner keeps it in front of the manager. It
    // goes with the manager, which goes with the screen.
    new TFormCF7(form.Paths, screen.findChild<TFormCF6*>(QString(), Qt::FindDirectChildrenOnly));
    if (built) built();
    ShowSettingsPage(screen, page);
  });
}
