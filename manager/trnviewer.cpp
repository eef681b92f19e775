/*
 * Runs the management screen. The constructor builds the form, binds the command objects that the
 * designer-named handlers forward to, and keeps the main form disabled until the screen closes or
 * is destroyed. Activation events bring named dialogs to the front, or offer to reload a shown
 * file that changed on disk. On close the screen refuses while a manual deletion runs, saves or
 * drops the shown list's edits, writes its state, and closes the windows that belong to it. Open
 * builds a screen and either closes it at once after a settings page or script, or shows it
 * application-modal until it is deleted.
 */
#include "manager/trnviewer.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QListWidget>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

#include "manager/core/viewersetup.h"
#include "manager/listregistration.h"
#include "manager/logedit.h"
#include "manager/loglist.h"
#include "manager/mailcommands.h"
#include "manager/quicktest.h"
#include "manager/toolcommands.h"
#include "tray/core/windoworder.h"
#include "manager/trndelete.h"
#include "app/checkstate.h"
#include "app/help.h"
#include "check/logtext.h"
#include "tray/aboutbox.h"
#include "tray/core/trayopener.h"
#include "tray/helpkey.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/reportview.h"
#include "tray/screenfit.h"
#include "tray/windoworder.h"

#include "manager/viewerparts.h"

using namespace viewerparts;

namespace {

// Starting colours for ColorDialog1 and ColorDialog2, set in the constructor.
constexpr TColor kClTeal = 0x808000;
constexpr TColor kClYellow = 0x00FFFF;

}  // namespace

// A function-local static, so one hook is shared by every screen and built on first use; it stays
// empty until something assigns it.
std::function<void(Ttrnviewer&)>& Ttrnviewer::QuickSetupWizard() {
  static std::function<void(Ttrnviewer&)> wizard;
  return wizard;
}

Ttrnviewer::Ttrnviewer(Ttrnmain& form, QWidget* parent)
    : QMainWindow(parent), TScreenState(form), trayOpener_(std::make_unique<TTrayFileOpener>(form)) {
  // trayOpener_ owns the opener for the screen's whole life; SetFileOpener gets only its raw
  // pointer.
  SetFileOpener(trayOpener_.get());
  ResetViewerState();
  // mainFormHeld_ records that this screen disabled the main form, so EnableMainForm re-enables it
  // only once, whichever of close or destruction comes first.
  Form.View().SetFormEnabled(false);
  mainFormHeld_ = true;
  // Reads the live keyboard state at call time, not the modifiers of some earlier event.
  CtrlKeyDown = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); };
  FontDialog1 = TFontSpec{"ＭＳ Ｐゴシック", 12};
  FontDialog2 = TFontSpec{"ＭＳ ゴシック", 12};
  ColorDialog1 = kClTeal;
  ColorDialog2 = kClYellow;
  // The form is built before the help context and the command bindings, which work on its widgets.
  BuildForm();
  SetHelpContext(this, kHelpScreen);
  BindCommands();
  CompleteFromProgramFolder();
  // With this as the context object, the connection ends when the screen is destroyed.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) ApplicationEvents1Activate();
  });
}

Ttrnviewer::~Ttrnviewer() {
  // The log list's items show LogRows and hold no texts of their own: they go before the rows do.
  ListView1->clear();
  // Covers a screen deleted without a closeEvent, such as one from BuildHidden; after a close it
  // does nothing.
  EnableMainForm();
}

// logEdit_ must exist before logList_, and registration_ before mail_, because the later objects
// keep references to them; all are bound only once all exist.
void Ttrnviewer::BindCommands() {
  logEdit_ = std::make_unique<TLogEditCommands>(*this);
  logList_ = std::make_unique<TLogList>(*this, *logEdit_);
  registration_ = std::make_unique<TRegistrationCommands>(*this);
  quickTest_ = std::make_unique<TQuickTestCommand>(*this);
  mail_ = std::make_unique<TMailCommands>(*this, *registration_);
  tools_ = std::make_unique<TToolCommands>(*this);
  logEdit_->Bind();
  logList_->Connect();
  registration_->Bind();
  quickTest_->Bind();
  mail_->Bind();
  tools_->Bind();
}

// ---- The commands under their designer names ----

void Ttrnviewer::DeleteSelectedLogs() { logEdit_->DeleteSelectedLogs(); }
// Each handler forwards to the command object that implements it, so none may be called before
// BindCommands has run.
void Ttrnviewer::E1Click() { logEdit_->E1Click(); }
bool Ttrnviewer::ListView1KeyDown(QKeyEvent* event) { return logList_->KeyDown(event); }
void Ttrnviewer::RegisterToList(int kind, const std::string& text) { registration_->RegisterToList(kind, text); }
bool Ttrnviewer::SaveEditsOfList(int kind) { return registration_->SaveEditsOfList(kind); }
TListRegister Ttrnviewer::InsertListEntry(int kind, const std::string& entry) {
  return registration_->InsertListEntry(kind, entry);
}
void Ttrnviewer::RegisterSelection(int kind) { registration_->RegisterSelection(kind); }
void Ttrnviewer::address3Click(const QAction& item) { registration_->address3Click(item); }
void Ttrnviewer::address1Click(const QAction& item) { registration_->address1Click(item); }
void Ttrnviewer::MenuItem217Click(int tag) { registration_->MenuItem217Click(tag); }
void Ttrnviewer::T1Click() { quickTest_->T1Click(); }
bool Ttrnviewer::FindIndividualLogForEntry(const std::string& dateText, bool newMailLog, const std::string& uidl) {
  return mail_->FindIndividualLogForEntry(dateText, newMailLog, uidl);
}
void Ttrnviewer::MenuItem13Click(int tag) { mail_->MenuItem13Click(tag); }
void Ttrnviewer::ToolButton5Click() { mail_->ToolButton5Click(); }
void Ttrnviewer::MenuItem23Click(int tag) { mail_->MenuItem23Click(tag); }
void Ttrnviewer::NewRep1Click(int format) { mail_->NewRep1Click(format); }
void Ttrnviewer::MenuItem201Click() { tools_->MenuItem201Click(); }
void Ttrnviewer::MenuItem203Click(int tag) { tools_->MenuItem203Click(tag); }
void Ttrnviewer::addon1Click(int tag) { tools_->addon1Click(tag); }

void Ttrnviewer::EnableMainForm() {
  if (!mainFormHeld_) return;
  mainFormHeld_ = false;
  Form.View().SetFormEnabled(true);
}

// Reuses the screen's direct Ttrndelete child when one exists. WA_DeleteOnClose frees the window
// on close, so the next call builds a new one. The font and the dated title are applied on every
// call, the title only when the trimmed summary is not empty. The timer starts with Tag 0 only if
// it is not already running.
void Ttrnviewer::MenuItem213Click() {
  if (IsListView(ListBox1->currentRow())) SelectView(true);
  Ttrndelete* window = findChild<Ttrndelete*>(QString(), Qt::FindDirectChildrenOnly);
  if (!window) {
    window = new Ttrndelete(Form, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
  }
  window->setFont(QtFontOf(FontDialog1));
  const std::string summary = tarn::TrimBlanks(CheckRunState().DatedSummary);
  if (!summary.empty()) window->setWindowTitle(FromCp932(window->Run().Caption + " - " + summary));
  if (!window->isVisible()) window->show();
  window->activateWindow();
  if (!Timer1->isActive()) {
    Tag = 0;
    Timer1->start();
  }
}

// Closes the screen only when Tag is 222 and no deletion window child remains. Otherwise it
// returns without stopping the timer, so the check runs again.
void Ttrnviewer::Timer1Timer() {
  if (Tag != 222 || findChild<Ttrndelete*>(QString(), Qt::FindDirectChildrenOnly)) return;
  Timer1->stop();
  close();
}

void Ttrnviewer::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (isVisible()) SelectView(false);
}

void Ttrnviewer::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // FormDeactivate: the shown list's edits are saved when the screen loses activation.
  if (event->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible() || saving_) return;
  // Saves only when the chosen list is the one shown and it has edits. saving_ keeps a
  // deactivation raised while the save runs from starting a second save.
  if (ListBox1->currentRow() != ListBox1Tag || !ListShownWithEdits()) return;
  saving_ = true;
  SaveListFile(ListBox1Tag);
  saving_ = false;
}

namespace {

// A top-level window of the class (its objectName or class name) that is shown; nullptr when none.
QWidget* OpenWindow(std::string_view windowClass) {
  // Names are Latin-1; a window matches by objectName or by its class name, and the first visible
  // match wins.
  const QString name = QString::fromLatin1(windowClass.data(), static_cast<qsizetype>(windowClass.size()));
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && (w->objectName() == name || QString::fromLatin1(w->metaObject()->className()) == name))
      return w;
  return nullptr;
}

// The opener a dialog names in its Tag (the about box's own, else the property "Tag").
int TagOf(QWidget* w) {
  // No window gives 0. So ManualDeleteBusy is false when no deletion window is shown, and a widget
  // without a "Tag" property also reads as 0.
  if (!w) return 0;
  if (auto* about = qobject_cast<TAboutBoxTrn*>(w)) return about->Tag;
  return w->property("Tag").toInt();
}

// The manual deletion window is deleting mails on the server (its Tag is 1 meanwhile).
bool ManualDeleteBusy() { return TagOf(OpenWindow("Ttrndelete")) == 1; }

// The caption is always "Tarnwick"; the button chosen is written out only when `answer` is given.
void ShowBox(QWidget* parent, const std::string& text, TMessageIcon icon, TMessageButtons buttons, int* answer = nullptr) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = text;
  box.Icon = icon;
  box.Buttons = buttons;
  const int chosen = TMessageService::Show(box, parent);
  if (answer) *answer = chosen;
}

}  // namespace

void Ttrnviewer::closeEvent(QCloseEvent* event) {
  const bool visible = isVisible();
  // A deletion in progress (the deletion window's Tag 1) keeps the screen open, ignoring the
  // close.
  if (visible && ManualDeleteBusy()) {
    ShowBox(this, "削除処理中なので管理画面を終了できません。", TMessageIcon::Warning, TMessageButtons::Ok);
    event->ignore();
    return;
  }
  // A failed save asks whether to discard the edits; any answer but Yes ignores the close.
  if (visible && ListShownWithEdits()) {
    saving_ = true;
    const bool saved = SaveListFile(ListBox1Tag);
    saving_ = false;
    if (!saved) {
      int answer = kMrNo;
      ShowBox(this, "リストの変更は保存されていません。変更を破棄して閉じますか？", TMessageIcon::Question,
              TMessageButtons::YesNo, &answer);
      if (answer != kMrYes) {
        event->ignore();
        return;
      }
    }
  }
  const TViewerState& state = ViewerState();
  TViewerCloseState c;
  c.Visible = visible;
  // Minimised, maximised and full-screen all count as not normal.
  c.NormalState = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
  c.Left = x(), c.Top = y();
  const QSize size = UserSize(*this);  // the user's own, not a size cut to a smaller screen
  c.Width = size.width(), c.Height = size.height();
  c.ViewListWidth = state.ViewListWidth;
  c.LogListHeight = state.LogListHeight;
  // A column with no width, such as a hidden one, stores its last known width from columnWidths_
  // instead of 0.
  for (int col = 1; col <= 12; ++col)
    c.ColumnWidths[col] = ListView1->columnWidth(col) > 0 ? ListView1->columnWidth(col) : columnWidths_[col];
  c.ConfirmMessages = MenuItem66->isChecked();
  const QAction* limits[4] = {MenuItem90, MenuItem91, MenuItem92, MenuItem93};
  for (int i = 0; i < 4; ++i) c.LimitChecks[i] = limits[i]->isChecked();
  c.DisplayLimit = state.DisplayLimit;
  c.ViewIndex = ListBox1->currentRow();
  c.LogAgeDays = state.LogAgeDays;
  c.LogMonths = state.LogMonths;
  c.MenuFont = FontDialog1, c.TextFont = FontDialog2;
  c.HeaderColour = ColorDialog1, c.EntryColour = ColorDialog2;
  // The state is written even for a hidden screen; c.Visible tells the writer which case it is.
  WriteViewerCloseState(Form.Paths, c);
  // Only a shown screen closes the other windows and ends the add-ons; a hidden settings owner
  // leaves them alone.
  if (visible) {
    // The screen's windows close with it, each as far as it is open; one that fails is passed over.
    // The report composer, the tester and the deny-list manager are the screen's children and go
    // with it.
    for (const char* windowClass : {"Ttrndelete", "TFormV4", "TFormV7", "TFormCF6"}) {
      try {
        if (QWidget* w = OpenWindow(windowClass)) w->close();
      } catch (...) {
      }
    }
    Addons.EndAll();
  }
  // Re-enables the main form before accepting, so closing never leaves it disabled.
  EnableMainForm();
  event->accept();
}

// ToolButton7 is wanted only while RichEdit1 has focus. The event still goes on to the base class,
// so it is not consumed.
bool Ttrnviewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == RichEdit1 && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    SetWanted(ToolButton7, event->type() == QEvent::FocusIn);
  return QMainWindow::eventFilter(watched, event);
}

// ---- Enabling ----

bool Ttrnviewer::CanDeleteManually() const { return ::CanDeleteManually(Form.Paths, Settings()); }

// The quick-test flag drives both ToolButton19 and the T1 and T2 items.
void Ttrnviewer::ApplyToolbar() {
  SetWanted(ToolButton4, toolbar_.Properties);
  SetWanted(ToolButton3, toolbar_.Delete);
  SetWanted(ToolButton5, toolbar_.Editor);
  SetWanted(ToolButton9, toolbar_.Rescue);
  SetWanted(ToolButton19, toolbar_.QuickTest);
  SetWanted("T1", toolbar_.QuickTest);
  SetWanted("T2", toolbar_.QuickTest);
}

// Recomputes toolbar_ from the shown view, the selection count and the selected entry, then
// applies it.
void Ttrnviewer::UpdateToolbarState() {
  ::UpdateToolbarState(toolbar_, ListBox1Tag, static_cast<int>(ListView1->selectedItems().size()), SelectedEntry());
  ApplyToolbar();
}

// A snapshot of the screen for the menu-state functions; the clipboard and editor texts are
// converted to CP932 for them.
TMenuContext Ttrnviewer::MenuContext() const {
  TMenuContext c;
  c.ChosenView = ListBox1->currentRow();
  c.ShownView = ListBox1Tag;
  c.SelectedRows = static_cast<int>(ListView1->selectedItems().size());
  c.Rows = ListView1->topLevelItemCount();
  c.ChosenEntry = SelectedEntry();
  c.Toolbar = toolbar_;
  const QString clip = QGuiApplication::clipboard()->text();
  c.ClipboardHasText = !clip.isEmpty();
  c.ClipboardText = ToCp932(clip);
  c.EditorFocused = RichEdit1->hasFocus();
  c.EditorReadOnly = RichEdit1->isReadOnly();
  c.CanUndo = RichEdit1->document()->isUndoAvailable();
  QString selected = RichEdit1->textCursor().selectedText();
  // QTextCursor::selectedText marks paragraph breaks with U+2029; they become CRLF before
  // conversion.
  selected.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  c.SelectedText = ToCp932(selected);
  c.EditorLines = static_cast<int>(EditorLines().size());
  return c;
}

// names[i] pairs with states[i] in the order undo, cut, copy, paste, delete, select all. The
// register menu and its item share one visibility and enabled state, and so do all the copy items.
void Ttrnviewer::ApplyEditMenu(const TEditMenuState& e, const char* const names[6], const std::string& registerMenu,
                               const std::string& registerItem, const std::vector<std::string>& copies) {
  const bool states[6] = {e.Undo, e.Cut, e.Copy, e.Paste, e.Delete, e.SelectAll};
  for (int i = 0; i < 6; ++i) SetWanted(names[i], states[i]);
  for (const std::string& name : {registerMenu, registerItem}) {
    Item(name)->setVisible(e.Register.Visible);
    SetWanted(name, e.Register.Enabled);
  }
  for (const std::string& name : copies) {
    Item(name)->setVisible(e.ClipboardCopy.Visible);
    SetWanted(name, e.ClipboardCopy.Enabled);
  }
}

namespace {
const char* const kMainEditNames[6] = {"MenuItem41", "MenuItem43", "MenuItem44", "MenuItem45", "MenuItem46", "MenuItem48"};
const char* const kPopupEditNames[6] = {"MenuItem1", "MenuItem3", "MenuItem4", "MenuItem5", "MenuItem6", "MenuItem8"};
// For example, Numbered(53) gives MenuItem53 through MenuItem58.
std::vector<std::string> Numbered(int first) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) names.push_back("MenuItem" + std::to_string(first + i));
  return names;
}
}  // namespace

// The T1 state is also stored in toolbar_.QuickTest, so a later ApplyToolbar keeps the quick-test
// button in step with the menu.
void Ttrnviewer::MenuItem30Click() {
  const TMenuContext c = MenuContext();
  const TMainMenuState m = MainMenuState(c);
  SetWanted("MenuItem31", m.MenuItem31);
  SetWanted("MenuItem33", m.MenuItem33);
  SetWanted("MenuItem35", m.MenuItem35);
  SetWanted("MenuItem36", m.MenuItem36);
  SetWanted(MenuItem36S, m.MenuItem36S);
  SetWanted("T1", m.T1);
  SetWanted("T2", m.T1);
  toolbar_.QuickTest = m.T1;
  SetWanted(ToolButton19, m.T1);
  SetWanted("MenuItem217", m.MenuItem217);
  SetWanted("MenuItem218", m.MenuItem218);
  SetWanted("P1", m.P1);
  ApplyEditMenu(m.Edit, kMainEditNames, "MenuItem50", "MenuItem51", Numbered(53));
}

void Ttrnviewer::PopupMenu1Popup() {
  ApplyEditMenu(EditMenuState(MenuContext(), true), kPopupEditNames, "MenuItem10", "MenuItem11", Numbered(13));
  RichEdit1->setFocus();
}

// The individual log is redrawn with updates off, so it repaints once. The sender comes from
// Cells[4] of the single selected row when its index is in range; otherwise it stays empty.
void Ttrnviewer::PopupMenu2Popup() {
  RichEdit1->setUpdatesEnabled(false);
  ShowIndividualLog();
  RichEdit1->setUpdatesEnabled(true);
  UpdateToolbarState();
  const TMenuContext c = MenuContext();
  std::string sender;
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  if (selected.size() == 1) {
    const int index = ListView1->indexOfTopLevelItem(selected.front());
    if (index >= 0 && static_cast<size_t>(index) < LogRows.size()) sender = LogRows[static_cast<size_t>(index)].Cells[4];
  }
  const TLogMenuState m = LogMenuState(c, sender);
  const std::pair<const char*, bool> plain[] = {{"MenuItem20", m.MenuItem20}, {"MenuItem22", m.MenuItem22},
                                                {"MenuItem23", m.MenuItem23}, {"MenuItem23S", m.MenuItem23S},
                                                {"MenuItem27", m.MenuItem27}, {"Open31", m.Open31},
                                                {"T2", m.T1},                 {"T1", m.T1},
                                                {"N13", m.N13},               {"N15", m.N15},
                                                {"E1", m.E1}};
  for (const auto& [name, on] : plain) SetWanted(name, on);
  toolbar_.QuickTest = m.T1;
  SetWanted(ToolButton19, m.T1);
  const std::tuple<const char*, const std::string&, const TItemState&> senderItems[] = {
      {"address3", m.Address3Caption, m.Address3}, {"address4", m.Address4Caption, m.Address4},
      {"address1", m.Address1Caption, m.Address1}, {"address2", m.Address2Caption, m.Address2},
      {"domain1", m.Domain1Caption, m.Domain1},    {"domain2", m.Domain2Caption, m.Domain2}};
  for (const auto& [name, caption, state] : senderItems) {
    QAction* a = Item(name);
    // An empty caption leaves the item's current text in place.
    if (!caption.empty()) a->setText(Q(caption));
    a->setVisible(state.Visible);
    SetWanted(a, state.Enabled);
  }
  UpdateToolbarState();
}

// ---- Activation ----

void Ttrnviewer::ApplicationEvents1Activate() {
  // The image list's background follows the menu colour on Windows; Qt draws the icons as they are.
  for (const char* dialog : {"TFormCF1", "TFormCF2", "TFormCF5", "TFormCF3", "TFormCF4", "TFormCF9", "TMBSPForm", "TVCSPForm"}) {
    const QString name = QString::fromLatin1(dialog);
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name || QString::fromLatin1(w->metaObject()->className()) == name) found = found ? found : w;
    if (!found) continue;
    if (found->isVisible()) found->activateWindow();
    BringCommonDialogsToFront();
    return;
  }
  // A hidden screen (the owner of a settings page) shows nothing and so has nothing to load.
  if (isVisible()) {
    // When the chosen view is the shown one, a changed file is offered for reload; otherwise the
    // chosen view is selected.
    if (ListBox1->currentRow() == ListBox1Tag)
      OfferReload();
    else
      SelectView(false);
  }
  BringCommonDialogsToFront();
}

void Ttrnviewer::OfferReload() {
  std::string rowPath;
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  // A row path is taken only in views from kViewAllLogs up, with exactly one row selected.
  if (ListBox1Tag >= kViewAllLogs && selected.size() == 1) {
    const int index = ListView1->indexOfTopLevelItem(selected.front());
    if (index >= 0 && static_cast<size_t>(index) < LogRows.size()) rowPath = LogRows[static_cast<size_t>(index)].Cells[0];
  }
  TViewerState& state = ViewerState();
  const TReloadOffer offer = ChangedShownFile(Form.Paths, ListBox1->currentRow(), ListBox1Tag, rowPath, state);
  if (offer.Kind == TReloadKind::None) return;
  const bool individual = offer.Kind == TReloadKind::IndividualLog;
  int answer = kMrCancel;
  // An individual log offers Yes or No. Other files also offer Cancel, which leaves ShownFileAge
  // alone, so the question comes again at the next activation.
  ShowBox(this, ReloadQuestion(offer.Kind), TMessageIcon::Warning,
          individual ? TMessageButtons::YesNo : TMessageButtons::YesNoCancel, &answer);
  if (answer == kMrYes) {
    if (individual) {
      // Resetting RichEdit1Tag to -1 makes ShowIndividualLog show the log anew rather than take it
      // as already shown.
      RichEdit1Tag = -1;
      ShowIndividualLog();
    } else {
      SelectView(true, true);  // the user chose the file on disk over the edits
    }
  } else if (answer == kMrNo) {
    // The screen's copy stands: asked again only after the next change.
    state.ShownFileAge = offer.Age;
  }
}

// ---- Window order ----

void Ttrnviewer::RestoreDialogZOrder() {
  // Raising asks the window system to restack our own windows. On X11 the window manager usually
  // follows; on Wayland a client cannot order its windows, and the compositor keeps what it decides.
  const std::vector<std::string> plan = DialogZOrderPlan([](std::string_view form) { return OpenWindow(form) != nullptr; },
                                                         TagOf(OpenWindow("TAboutBoxTrn")), TagOf(OpenWindow("TFormV2")));
  // Raises each open window of the plan in turn, so each later one ends above the earlier ones; a
  // raise that throws is skipped.
  for (const std::string& form : plan) {
    try {
      if (QWidget* w = OpenWindow(form)) w->raise();
    } catch (...) {
    }
  }
}

void Ttrnviewer::BringCommonDialogsToFront() { ::BringCommonDialogsToFront(); }

void Ttrnviewer::Open(Ttrnmain& form, int page, const std::function<void(Ttrnviewer&)>& onHidden) {
  QPointer<Ttrnviewer> screen = new Ttrnviewer(form);
  screen->setAttribute(Qt::WA_DeleteOnClose);
  // Page -1 marks the screen through ToolButton10Tag before onHidden runs.
  if (page == -1) screen->ToolButton10Tag = -1;
  if (onHidden) onHidden(*screen);
  // The QPointer turns null if onHidden destroyed the screen, and then nothing more is done with
  // it.
  if (!screen) return;
  // A settings page has run its dialog on the hidden screen, which goes again. A scripted run
  // (tray/msgbox.h) logs the screen and closes it at once. Either way it is deleted before the
  // caller frees what it built beside it.
  if ((page != -1 && page != 0) || TMessageService::ScriptedModal("Ttrnviewer")) {
    // close writes the state and re-enables the main form. The explicit delete is needed because
    // WA_DeleteOnClose would only delete the screen later, from the event loop.
    screen->close();
    delete screen.data();
    return;
  }
  ShowModalUntilDeleted(*screen);
}

// The first top-level Ttrnviewer, or nullptr when there is none.
TScreenLink* TScreenLink::Find() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* screen = qobject_cast<Ttrnviewer*>(w)) return screen;
  return nullptr;
}

// The screen is built but not shown; the caller owns it through the unique_ptr.
std::unique_ptr<TScreenLink> TScreenLink::BuildHidden(Ttrnmain& form) { return std::make_unique<Ttrnviewer>(form); }

void TScreenLink::LayoutPropertiesDialog(QWidget& dialog, const QFont& font) {
  Ttrnviewer::LayoutPropertiesDialog(dialog, font);
}

// A nested event loop that quits when the window is destroyed, which WA_DeleteOnClose does on
// close. The connection is made before showing, so an early destruction still ends the loop.
void ShowModalUntilDeleted(QWidget& window) {
  QEventLoop loop;
  QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
  window.setWindowModality(Qt::ApplicationModal);
  window.show();
  loop.exec();
}
