// TSettingsDialog: the frame of the settings dialogs. Each dialog is a subclass named after its form
// (TFormCF4 ...), built for one use by its launcher and deleted when it has closed.
//
// What the frame gives every dialog:
//   - Tag, the confirmed flag: 0 when built; OK sets it to 1 and closes;
//   - StatusBar1, which shows the hint of the control under the mouse. Hints are written "|text":
//     no tooltip, the text after "|" in the status bar (SetHint);
//   - edits limited in CP932 bytes, never cutting a character (LimitBytes); Ctrl+A selects all the
//     text of an edit (the edits' own key);
//   - section labels, the grey captions at the head of a group of controls (SectionLabel), the
//     warning box of a check box (Warn), and the OK and "キャンセル" buttons (AddOkCancel);
//   - the screen's menu font and the position over a hidden screen (RunSettingsDialog);
//   - the validating close of the dialogs with an OK button (Validates): closing with Tag 1 checks
//     the fields in the dialog's order, and the first bad one is told in its box and keeps the
//     dialog open with nothing stored; all good, the controls go into Settings(), the record is
//     stored (SaveSettings, LoadSettings) and the dialog's follow-up runs. A store whose write fails
//     is told too and keeps the dialog open. Closing with Tag 0 stores nothing.
// Every way of closing (the buttons, the close box, Escape) passes FormClose, which may refuse.
//
// The dialogs edit Settings(), which their constructors load (LoadSettings) before they fill any
// control. Boxes go through TMessageService with the caption "Tarnwick".
#pragma once

#include <QDialog>

#include <optional>
#include <string>

#include "app/trnmain.h"
#include "dialogs/core/basicsettings.h"
#include "dialogs/core/settingsframe.h"
#include "settings/fontfile.h"

class QBoxLayout;
class QCheckBox;
class QGridLayout;
class QLabel;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QVBoxLayout;

class TSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // A fixed dialog of the page's caption and window class, its contents laid out by the subclass
  // into ContentLayout above the status bar. Loads Settings().
  TSettingsDialog(Ttrnmain& form, const TSettingsDialogInfo& info, QWidget* owner);

  int Tag = 0;
  QStatusBar* StatusBar1;

  // The control's hint: "|" and the status-bar text.
  static void SetHint(QWidget* control, const std::string& hint);
  // Keeps the edit's text within max CP932 bytes.
  static void LimitBytes(QLineEdit* edit, size_t max);
  // Fills an edit with a value as it is stored: the byte limit holds for what the user types, not
  // for the value loaded.
  static void ShowStoredText(QLineEdit* edit, const std::string& cp932);
  // An edit of the dialog named name, holding text, limited to max bytes, with its hint.
  QLineEdit* NewEdit(const char* name, size_t max, const std::string& hint, const std::string& text = "");
  // A check box of the dialog named name, with its hint, ticked when on.
  QCheckBox* NewCheckBox(const char* name, const char* caption, const char* hint, bool on = false);
  // A push button of the dialog named name, added to row; never the default button.
  QPushButton* NewButton(QBoxLayout* row, const char* name, const char* caption);

  // The launcher's steps on the dialog: the screen's menu font (a font without a name keeps the
  // design font), and, while the screen is hidden, the position from DEBUG DSKC_X and DSKC_Y.
  void ApplyMenuFont(const TFontSpec& font);
  void PlaceOverHiddenScreen(int x, int y);

  // OK and "キャンセル" of the dialogs that have them: OK sets Tag and closes, cancel closes.
  void Button1Click();
  void Button2Click();

  // The application's hint: shown in the status bar while this dialog is active.
  bool event(QEvent* e) override;
  void done(int result) override;

 protected:
  // True when the dialog may close now. The frame's own: the validating close when Validates().
  virtual bool FormClose();
  // The validating dialogs' parts: their fields in order, the controls into Settings(), and what
  // follows a store.
  virtual bool Validates() const { return false; }
  virtual std::optional<TMessageBoxRequest> ValidateFields() { return std::nullopt; }
  virtual void StoreControls() {}
  virtual void AfterStore() {}

  // A grey section caption across the dialog.
  QLabel* SectionLabel(const std::string& caption);
  // A group in column: its section label (named name) and below it the indented grid it returns.
  QGridLayout* NewSection(QVBoxLayout* column, QLabel*& section, const char* name, const char* caption);
  // Two columns side by side across the contents.
  void NewColumns(QVBoxLayout*& left, QVBoxLayout*& right);
  int ShowBox(const TMessageBoxRequest& box);
  // A warning box of a check box that changed (warning icon, OK).
  void Warn(const char* text);
  // The row of OK (the default button, Button1Click) and "キャンセル" (Button2Click) at the bottom.
  void AddOkCancel(QPushButton*& ok, QPushButton*& cancel);

  Ttrnmain& form_;
  QVBoxLayout* ContentLayout;
};

// The launcher's steps 2 to 7 for a built dialog: the screen's menu font, the position (centred on
// the owner while ownerVisible, else placed for the hidden screen), modal run, deletion. In a
// scripted run (tray/msgbox.h) the dialog is logged by its class and not shown.
void RunSettingsDialog(TSettingsDialog* dialog, const TFontSpec& menuFont, bool ownerVisible);

// The sound tests of the dialogs: the hourglass while they measure and play, and their pauses,
// which pass ms with the event loop running (the scheduler keeps ticking, nothing blocks).
struct TWaitCursor {
  TWaitCursor();
  ~TWaitCursor();
};
void WaitWithEvents(int ms);

// A three-state check box shown from, and read back as, a TCheckState (greyed is partly checked).
Qt::CheckState QtState(TCheckState state);
TCheckState StateOf(const QCheckBox* box);

// A row of the buttons OK ("Button1", the default button) and "キャンセル" ("Button2") on the right,
// for the settings dialogs and their pickers.
QHBoxLayout* OkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel);
