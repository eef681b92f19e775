// TFormCF2: the deletion settings "削除設定". Which lists and built-in rules the judging applies to
// every mail: the switches MAIL CHK_DEL_1 .. CHK_DEL_24, the values three of them use (quote
// characters Inyofu, attachment extensions DelExt, size limit MAIL_SIZE), the accounts the
// not-on-the-allow-list rule applies to (HOST_n TO_ONLY) and the outside HTML-to-text converter
// (DEBUG HTOX_ON). The box of CHK_DEL_24 is CheckBoxDel25; CheckBoxDel24 holds HTOX_ON.
//
// A validating dialog of the frame (settingsdialog.h): only MAIL_SIZE is checked; a confirmed close
// stores the switches, HTOX_ON, DelExt and Inyofu as typed, MAIL_SIZE and the TO_ONLY switches.
//
// From it hang the character-set picker TFormC2 (SpeedButton3, and CheckBoxDel9 turned on), the
// required-address grid TFormC4 (SpeedButton2, CheckBoxDel13 turned on) and the template chooser
// TFormCF8 (SpeedButton1, and CheckBoxDel21 turned on after its warning). What they write is final
// at their own OK, whatever becomes of this dialog.
//
// CheckBoxDel9Tag is the loaded flag: 0 while the constructor fills the controls, so that no warning
// shows and no picker opens then.
#pragma once

#include <array>

#include "dialogs/core/deletionsettings.h"
#include "dialogs/settingsdialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QPushButton;
class TFileOpener;

class TFormCF2 : public TSettingsDialog {
  Q_OBJECT

 public:
  // opener: where the template chooser opens a template (SYS_MODE); nullptr opens nothing.
  TFormCF2(Ttrnmain& form, TFileOpener* opener, QWidget* owner = nullptr);

  int CheckBoxDel9Tag = 0;

  // The pickers, each writing its keys at its own OK.
  void EditCharsetFilter();
  void EditRequiredToAddresses();
  // The template chooser, from SpeedButton1 or CheckBoxDel21 (which warns first).
  void SpeedButton1Click(QObject* sender);

  // CheckBoxDel1 .. CheckBoxDel25 (index 1 .. 25; 0 unused).
  std::array<QCheckBox*, 26> CheckBoxDel{};
  std::array<QCheckBox*, 10> CheckBoxToOnly{};  // CheckBoxToOnly1 .. 9, CheckBoxToOnlyA
  QLabel *Label9, *Label10, *LabelInyofu, *LabelDelExt, *LabelDelSize;
  QLineEdit *EditInyofu = nullptr, *EditDelExt = nullptr, *EditDelSize = nullptr;
  QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr, *SpeedButton3 = nullptr;
  QPushButton *Button1, *Button2;

 protected:
  bool Validates() const override { return true; }
  std::optional<TMessageBoxRequest> ValidateFields() override;
  void StoreControls() override;
  void changeEvent(QEvent* event) override;

 private:
  void ConnectHandlers();
  void FitDotsButtons();
  // The extension field as wide as its text in the dialog's font (never narrower than designed).
  void FitExtensionField();

  TFileOpener* opener_;
};

// The deletion settings opened as their launcher opens them: built over owner, the screen's menu
// font, placed for a hidden screen unless ownerVisible, shown modally and deleted. opener: the
// screen's file opener (the template chooser's SYS_MODE double click). The launcher's own step
// afterwards is the repaint of the screen's view list.
void ShowDeletionSettingsDialog(Ttrnmain& form, QWidget* owner, const TFontSpec& menuFont, bool ownerVisible,
                                TFileOpener* opener);
