// TFormCF9: the auxiliary settings "補助設定": clock correction, hourly chime, memory optimiser and
// browser maximiser (group "補助機能の設定"), the tray menu's lists, hidden items, icons, animation
// and administrator password ("メインメニュー（常駐アイコンの右クリックメニュー）の設定"), and the
// start-up shortcut with a few other switches ("その他の設定").
//
// A validating dialog of the frame (settingsdialog.h): a confirmed close checks the server, RAM_SIZE,
// NEW_CNT and DEL_CNT in that order (dialogs/core/auxsettings.h), stores every control, and then
// writes, rewrites or deletes the start-up entry Tarnwick.desktop. An entry of another copy of the
// program disables the shortcut's box and arguments and is never touched. CheckBoxPassTag is the
// loaded flag; CheckBoxPass is enabled only while some account has a password.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "dialogs/core/auxsettings.h"
#include "dialogs/settingsdialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TFormCF9 : public TSettingsDialog {
  Q_OBJECT

 public:
  // programFile: what the start-up entry starts; empty, the running program.
  explicit TFormCF9(Ttrnmain& form, QWidget* owner = nullptr, std::string programFile = {});

  int CheckBoxPassTag = 0;

  // The chime test: the question with its estimate, then on Yes every hour's sound; USE_JIHO is off
  // in memory meanwhile.
  void SpeedButton2Click();

  QLabel *Label1, *Label2, *Label3, *LabelSNTP, *LabelRAM, *LabelDelCnt, *LabelNewCnt, *LabelSTUP;
  QLineEdit *EditSNTP, *EditRAM, *EditDelCnt, *EditNewCnt, *EditSTUP;
  QCheckBox *CheckBoxSNTP, *CheckBoxJiho, *CheckBoxRam, *CheckBoxIe;
  QCheckBox *CheckBoxMenu1, *CheckBoxMenu2, *CheckBoxMenu4, *CheckBoxMenu7, *CheckBoxMenuA, *CheckBoxMenuB,
      *CheckBoxMenu5, *CheckBoxMenu8, *CheckBoxMenu9, *CheckBoxMenuIco, *CheckBoxMenuAnim, *CheckBoxPass;
  QCheckBox* CheckBoxAcOff[10];
  QCheckBox *CheckBoxSTUP, *CheckBoxRESET, *CheckBoxEnd;
  QToolButton* SpeedButton2;
  QPushButton *Button1, *Button2;

 protected:
  bool Validates() const override { return true; }
  std::optional<TMessageBoxRequest> ValidateFields() override;
  void StoreControls() override;
  void AfterStore() override;

 private:
  // The controls and their layout, empty; then filled from Settings() and the start-up entry as
  // found (StoreControls is the way back).
  void BuildControls();
  void LoadControls();
  // The boxes that hide tray menu items, each with its MENU_OFF index.
  std::array<std::pair<QCheckBox*, int>, 9> MenuBoxes() const;

  std::string programFile_;
  TStartupShortcut shortcut_;
};

// The auxiliary settings opened as their launcher opens them.
void ShowAuxiliaryDialog(Ttrnmain& form, QWidget* owner, const TFontSpec& menuFont, bool ownerVisible);
