// TFormCF1: the basic settings "基本設定": the check schedule (group "メールチェックの設定"), the
// receiving environment and behaviour ("受信環境＆動作の設定") and the list and log options
// ("リスト＆ログ関連の設定").
//
// A validating dialog of the frame (settingsdialog.h): a confirmed close checks the eight numbers in
// the dialog's order (dialogs/core/basicsettings.h), stores every control, and with
// CheckBoxDebug off deletes the accounts' trace files. Two boxes have three states:
// CheckBoxBodyLog over DEBUG LOG_BODY and LOG_BODY2, CheckBoxSeiri for OTHER LIST_SEIRI.
//
// The hour picker TFormC3 (SpeedButton1, and CheckBoxNew5 turned on) writes MCJISET at its own OK,
// whatever becomes of this dialog. CheckBoxNew5Tag is the loaded flag: 0 while the constructor builds
// and fills the controls, so that no warning shows and no picker opens then.
#pragma once

#include "dialogs/core/basicsettings.h"
#include "dialogs/settingsdialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TFormCF1 : public TSettingsDialog {
  Q_OBJECT

 public:
  explicit TFormCF1(Ttrnmain& form, QWidget* owner = nullptr);

  int CheckBoxNew5Tag = 0;

  // The hour picker; its OK writes all 24 hours at once.
  void EditCheckTimeSlots();

  QLabel *Label1, *Label2, *Label3;
  QLabel *LabelMailCnt, *LabelMailSup, *LabelHLines, *LabelBLines, *LabelSessCnt, *LabelTimeOut, *LabelRetryCnt,
      *LabelLogSize;
  QLineEdit *EditMailCnt, *EditMailSup, *EditHLines, *EditBLines, *EditSessCnt, *EditTimeOut, *EditRetryCnt,
      *EditLogSize;
  QCheckBox *CheckBoxNew3, *CheckBoxNew5, *CheckBoxFsStop;
  QCheckBox *CheckBoxDialUser, *CheckBoxDialHang, *CheckBoxRETR, *CheckBoxRefresh, *CheckBoxIdle;
  QCheckBox *CheckBoxHedLog, *CheckBoxBodyLog, *CheckBoxNewLog, *CheckBoxDebug, *CheckBoxLog, *CheckBoxSeiri,
      *CheckBoxTextStop;
  QToolButton* SpeedButton1 = nullptr;
  QPushButton *Button1, *Button2;

 protected:
  bool Validates() const override { return true; }
  std::optional<TMessageBoxRequest> ValidateFields() override;
  void StoreControls() override;
  void AfterStore() override;
  void changeEvent(QEvent* event) override;

 private:
  // The controls and their layout, empty; then filled from Settings() (StoreControls is the way back).
  void BuildControls();
  void LoadControls();
  TBasicFields Fields() const;
  void ConnectHandlers();
};

// The basic settings opened as their launcher opens them: built over owner, the screen's menu font,
// placed for a hidden screen unless ownerVisible, shown modally and deleted.
void ShowBasicSettingsDialog(Ttrnmain& form, QWidget* owner, const TFontSpec& menuFont, bool ownerVisible);
