// TFormCF5: the tool dialog "ツールの登録 - メインメニュー＆イベント起動用". It edits one of thirteen
// slots at a time, chosen in ComboBox1: the ten tools of the tray menu and the three event programs
// (dialogs/core/toolsettings.h). There is no OK step: Register (Button2) and Delete (Button3) store
// the whole settings record at once, and "キャンセル" (Button4) only closes.
//
// Opened by the screen's launcher on slot 1, and by the notification settings on the program run
// on new mail: they set the main form's Tag to 304 while they build this dialog.
#pragma once

#include "dialogs/core/toolsettings.h"
#include "dialogs/settingsdialog.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

class TFormCF5 : public TSettingsDialog {
  Q_OBJECT

 public:
  explicit TFormCF5(Ttrnmain& form, QWidget* owner = nullptr);

  // Shows the chosen slot; edits of the slot shown before are dropped.
  void ComboBox1Change();
  void ShowToolSlot();
  // The file chooser: on OK the chosen file becomes the command.
  void Button1Click();
  // Register (sender Button2) or Delete (sender Button3) of the chosen slot.
  void Button2Click(QObject* sender);
  void Button4Click();

  QLabel *Label1, *Label2, *Label3, *Label4;
  QComboBox* ComboBox1;
  QLineEdit *EditRunAutoExe1, *EditStrAutoExe1, *EditExeCnt1;
  QCheckBox* CheckBoxHide1;
  QPushButton *Button1, *Button2, *Button3, *Button4;
  QFileDialog* OpenDialog1;

 private:
  TToolFields Fields() const;
};

// The tool dialog opened as its launcher opens it: built over owner, the screen's menu font, placed
// for a hidden screen unless ownerVisible, shown modally and deleted.
void ShowToolDialog(Ttrnmain& form, QWidget* owner, const TFontSpec& menuFont, bool ownerVisible);
