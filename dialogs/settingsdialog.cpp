/*
 * Builds the shared frame of the settings dialogs, the helpers their subclasses use to make
 * controls, and the launcher's last steps. The constructor lays out a fixed-size outer column
 * holding ContentLayout above the status bar, and loads the settings from the form's paths before
 * any subclass fills a control. A close by button, close box or Escape reaches done, which asks
 * FormClose. FormClose runs the subclass's ValidateFields, StoreControls, StoreSettings and
 * AfterStore in that order, and only when the dialog validates and Tag is 1. RunSettingsDialog
 * applies the font, places the dialog, runs it modally unless a script takes it, and deletes it.
 */
#include "dialogs/settingsdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/cp932.h"
#include "settings/settings.h"
#include "tray/helpkey.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/owner.h"
#include "tray/qtext.h"
#include "tray/screenfit.h"

namespace {

// The section labels' grey, 0xE8E8E8.
constexpr const char kSectionStyle[] = "background-color: #e8e8e8;";

}  // namespace

TSettingsDialog::TSettingsDialog(Ttrnmain& form, const TSettingsDialogInfo& info, QWidget* owner)
    : QDialog(owner), form_(form) {
  setObjectName(QString::fromLatin1(info.ClassName));
  setWindowTitle(FromCp932(info.Caption));
  SetHelpContext(this, info.HelpContext);
  // A fixed dialog frame: no resizing, no help button, no icon of its own.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // SetFixedSize makes the window take its layout's size hint, so it cannot be resized and follows
  // whatever the subclass adds to ContentLayout.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  ContentLayout = new QVBoxLayout;
  ContentLayout->setContentsMargins(8, 8, 8, 8);
  ContentLayout->setSpacing(8);
  outer->addLayout(ContentLayout);
  // On a screen too small for the contents, they scroll above the buttons' row.
  ScrollsWhenTooLarge(*this, ContentLayout);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  outer->addWidget(StatusBar1);
  // Runs in the base constructor, after the layout exists but before any subclass constructor
  // body, so every control a subclass builds can be filled from Settings().
  LoadSettings(form_.Paths);
}

void TSettingsDialog::SetHint(QWidget* control, const std::string& hint) {
  // Only the text after the first '|' becomes the status tip, and a hint without '|' is shown
  // whole: "|Interval" shows "Interval", "a|b|c" shows "b|c". The tooltip is cleared so none pops
  // up over the control.
  const size_t bar = hint.find('|');
  control->setToolTip(QString());
  control->setStatusTip(FromCp932(bar == std::string::npos ? hint : hint.substr(bar + 1)));
}

void TSettingsDialog::ShowStoredText(QLineEdit* edit, const std::string& cp932) {
  // textChanged is blocked while filling, so the LimitBytes handler does not run and a stored
  // value longer than the limit is shown uncut.
  const QSignalBlocker quiet(edit);
  edit->setText(FromCp932(cp932));
}

QLineEdit* TSettingsDialog::NewEdit(const char* name, size_t max, const std::string& hint, const std::string& text) {
  auto* e = new QLineEdit(FromCp932(text), this);
  e->setObjectName(QString::fromLatin1(name));
  LimitBytes(e, max);
  SetHint(e, hint);
  return e;
}

QCheckBox* TSettingsDialog::NewCheckBox(const char* name, const char* caption, const char* hint, bool on) {
  auto* b = new QCheckBox(FromCp932(caption), this);
  b->setObjectName(QString::fromLatin1(name));
  SetHint(b, hint);
  b->setChecked(on);
  return b;
}

QPushButton* TSettingsDialog::NewButton(QBoxLayout* row, const char* name, const char* caption) {
  auto* b = new QPushButton(FromCp932(caption), this);
  b->setObjectName(QString::fromLatin1(name));
  // Not auto-default, so focus on this button does not take Enter away from the dialog's default
  // button.
  b->setAutoDefault(false);
  row->addWidget(b);
  return b;
}

void TSettingsDialog::LimitBytes(QLineEdit* edit, size_t max) {
  // Runs after every change. The text is measured in CP932 bytes, and when it is over max it is
  // cut back with CutBytes and set again, which fires textChanged once more with a text that now
  // fits. The cursor keeps its place, or moves to the new end when the text became shorter than
  // that.
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, max](const QString& text) {
    const std::string bytes = ToCp932(text);
    if (bytes.size() <= max) return;
    const int cursor = edit->cursorPosition();
    edit->setText(FromCp932(std::string(tarn::CutBytes(bytes, max))));
    edit->setCursorPosition(std::min(cursor, static_cast<int>(edit->text().size())));
  });
}

QLabel* TSettingsDialog::SectionLabel(const std::string& caption) {
  auto* label = new QLabel(FromCp932(caption), this);
  label->setStyleSheet(QString::fromLatin1(kSectionStyle));
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return label;
}

QGridLayout* TSettingsDialog::NewSection(QVBoxLayout* column, QLabel*& section, const char* name,
                                         const char* caption) {
  section = SectionLabel(caption);
  section->setObjectName(QString::fromLatin1(name));
  column->addWidget(section);
  auto* grid = new QGridLayout;
  // The left margin of 8 indents the grid under its section label.
  grid->setContentsMargins(8, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  column->addLayout(grid);
  return grid;
}

void TSettingsDialog::NewColumns(QVBoxLayout*& left, QVBoxLayout*& right) {
  auto* columns = new QHBoxLayout;
  columns->setSpacing(16);
  left = new QVBoxLayout;
  right = new QVBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);
  ContentLayout->addLayout(columns);
}

void TSettingsDialog::ApplyMenuFont(const TFontSpec& font) {
  // A font without a name keeps the dialog's own font; adjustSize runs either way, so the window
  // matches the current metrics.
  if (!font.Name.empty()) setFont(QtFontOf(font));
  adjustSize();
}

void TSettingsDialog::PlaceOverHiddenScreen(int x, int y) {
  adjustSize();
  TRect desktop;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect r = screen->availableGeometry();
    // TRect takes right and bottom as left plus width and top plus height, one past the last
    // pixel, unlike QRect's inclusive right() and bottom(). Without a primary screen the default
    // TRect is passed on.
    desktop = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  const TDialogPosition at = HiddenScreenDialogPosition(x, y, width(), height(), desktop);
  move(at.Left, at.Top);
}

bool TSettingsDialog::event(QEvent* e) {
  // Status tips of child controls arrive here. Only while this dialog is the active window do they
  // go to StatusBar1, and returning true ends the event there; otherwise QDialog handles it as
  // usual.
  if (e->type() == QEvent::StatusTip && isActiveWindow()) {
    StatusBar1->showMessage(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return QDialog::event(e);
}

int TSettingsDialog::ShowBox(const TMessageBoxRequest& box) { return TMessageService::Show(box, this); }

void TSettingsDialog::Warn(const char* text) { ShowBox(DialogBox(text, TMessageIcon::Warning)); }

void TSettingsDialog::Button1Click() {
  // close() reaches done through the close event, so FormClose sees Tag 1 and runs the validating
  // close.
  Tag = 1;
  close();
}

void TSettingsDialog::Button2Click() { close(); }

void TSettingsDialog::AddOkCancel(QPushButton*& ok, QPushButton*& cancel) {
  ContentLayout->addLayout(OkCancelRow(this, ok, cancel));
  connect(ok, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(cancel, &QPushButton::clicked, this, [this] { Button2Click(); });
}

QHBoxLayout* OkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  ok = new QPushButton(QStringLiteral("OK"), parent);
  ok->setObjectName(QStringLiteral("Button1"));
  // OK takes Enter, and cancel is neither default nor auto-default, so focusing it does not take
  // Enter from OK.
  ok->setDefault(true);
  cancel = new QPushButton(FromCp932("キャンセル"), parent);
  cancel->setObjectName(QStringLiteral("Button2"));
  cancel->setAutoDefault(false);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

void TSettingsDialog::done(int result) {
  // When FormClose refuses, the dialog stays open and exec keeps running.
  if (FormClose()) QDialog::done(result);
}

bool TSettingsDialog::FormClose() {
  // A dialog that does not validate, or any close with Tag other than 1, passes at once and stores
  // nothing.
  if (!Validates() || Tag != 1) return true;
  // Tag is 0 during the checks, so after a refusal a later Escape or close box closes without
  // storing, and only another OK confirms again.
  Tag = 0;
  if (const auto refusal = ValidateFields()) {
    ShowBox(*refusal);
    return false;
  }
  // Controls go into Settings() only after every field passed, so a refused field leaves
  // Settings() as it was loaded.
  StoreControls();
  if (const auto failure = StoreSettings(form_.Paths)) {
    ShowBox(*failure);
    return false;
  }
  // Tag is 1 again only once the store succeeded, before the follow-up runs.
  Tag = 1;
  AfterStore();
  return true;
}

void RunSettingsDialog(TSettingsDialog* dialog, const TFontSpec& menuFont, bool ownerVisible) {
  dialog->ApplyMenuFont(menuFont);
  FitOnScreen(*dialog);  // placed at the size it shows
  // With the owner hidden, the position comes from the DEBUG values DSKC_X and DSKC_Y; otherwise
  // the dialog is centred over its parent.
  if (!ownerVisible)
    dialog->PlaceOverHiddenScreen(Settings().Debug.DSKC_X, Settings().Debug.DSKC_Y);
  else
    CentreWindow(*dialog, dialog->parentWidget());
  // Shown or scripted, the dialog is deleted here, so callers must not use the pointer after this
  // call.
  if (!TMessageService::ScriptedModal(dialog->objectName().toStdString())) dialog->exec();
  delete dialog;
}

Qt::CheckState QtState(TCheckState s) {
  switch (s) {
    case TCheckState::Unchecked: return Qt::Unchecked;
    case TCheckState::Checked: return Qt::Checked;
    case TCheckState::Grayed: break;
  }
  // Grayed maps to PartiallyChecked, and StateOf maps it back to Grayed, so each of the three
  // states survives a round trip.
  return Qt::PartiallyChecked;
}

TCheckState StateOf(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Unchecked: return TCheckState::Unchecked;
    case Qt::Checked: return TCheckState::Checked;
    case Qt::PartiallyChecked: break;
  }
  return TCheckState::Grayed;
}

// The override cursor is pushed for the object's scope and popped by the destructor, so nested
// waits stack and each one restores its own.
TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

void WaitWithEvents(int ms) {
  QEventLoop loop;
  // The timer quits the local loop after about ms. Until then events, timers and painting are
  // still processed, so other handlers can run during the wait.
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}
