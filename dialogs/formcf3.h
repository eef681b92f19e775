// TFormCF3: the notification settings "通知設定": how new mail is announced (group "通知方法の設定":
// sound, blinking icon, Scroll Lock lamp, pop-up and its display time, HTML mails and whole
// accounts left unannounced, the program run on new mail) and the notification bar ("通知バーの設定":
// its switch, its two text patterns, its switches, font and colour).
//
// Unlike the other settings dialogs it works on the live bar while it is open: "通知バーを使用"
// changes MAIL CHK_NEW_4 in memory and shows or hides the bar at once, leaving a text field redraws
// the bar with the texts typed, and the font and colour are written to tarnwk.fnt and tarnwk.col as
// soon as they are chosen (they stay whatever becomes of the dialog). OK (Button1) writes the
// bar's POPUPX keys and stores the rest through Settings(); any other close puts CHK_NEW_4 back to
// the value it had when the dialog opened and stores that.
//
// The main form holds its checks while a window of the class TFormCF3 exists. The accounts' boxes
// CheckBoxAcOff1 .. CheckBoxAcOffA have three states over HOST_n NOTICE_OFF
// (dialogs/core/notifysettings.h), as has nothing else here.
#pragma once

#include <array>

#include "dialogs/core/notifysettings.h"
#include "dialogs/settingsdialog.h"
#include "settings/barsettings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

class TFormCF3 : public TSettingsDialog {
  Q_OBJECT

 public:
  explicit TFormCF3(Ttrnmain& form, QWidget* owner = nullptr);

  // OK: the POPUPX keys written, the rest stored, the bar settings in memory updated, closed.
  void OkClick();
  // The sound test: the question with its estimate, then on Yes the sounds.
  void SpeedButton1Click();
  // "通知バーを使用": CHK_NEW_4 in memory follows at once, the bar shown or hidden.
  void CheckBoxNew4Click();
  // Leaving a text field while the bar shows: the bar redrawn with both texts typed.
  void Edit1Exit();
  // The bar's font and colour, chosen in the main form's dialogs and written at once. These and
  // the tool dialog open over this dialog, which stays open and comes back to the front after.
  void SpeedButton2Click();
  void SpeedButton3Click();
  // The program run on new mail: the tool dialog on its slot.
  void SpeedButton4Click();
  // The application activated: open common dialogs and the program's boxes come to the front.
  void ApplicationEvents1Activate();

  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6;
  QCheckBox *CheckBoxNew1, *CheckBoxNew2, *CheckBoxNew4, *CheckBoxNew6, *CheckBoxNew7;
  QSlider* TrackBar1;
  QCheckBox *CheckBoxHTML, *CheckBoxACNOMES;
  QCheckBox* CheckBoxAcOff[10];  // CheckBoxAcOff1 .. CheckBoxAcOffA
  QLineEdit *Edit1, *Edit2;
  QCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox6;
  QToolButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4;
  QPushButton *Button1, *Button2;

 protected:
  bool FormClose() override;
  // The notification methods and accounts into Settings(); OK stores them after the bar's keys.
  void StoreControls() override;

 private:
  // The controls, their layout and handlers, empty; then filled from Settings() and the bar's keys.
  void BuildControls();
  void LoadControls();
  // CheckBox1 .. CheckBox5 (POPUPX CHK_01 .. CHK_05), and the bar's keys as the controls hold them.
  std::array<QCheckBox*, 5> BarSwitches() const;
  TBarSettings BarControls() const;
  void ApplyBarSwitch();
  void BackToFront();

  int loaded_ = 0;  // the loaded flag: handlers act only once the controls are filled
  uint8_t openedBarSwitch_ = 0;  // CHK_NEW_4 as the dialog opened
};

// The notification settings opened as their launcher opens them: built over owner, the screen's
// menu font, placed for a hidden screen unless ownerVisible, shown modally and deleted.
void ShowNotificationDialog(Ttrnmain& form, QWidget* owner, const TFontSpec& menuFont, bool ownerVisible);
// The same from the bar's menu: owned by no window, in dialogFont, centred on (x, y) or on the
// desktop when both are -999999.
void RunNotificationSettingsFromBar(Ttrnmain& form, const TFontSpec& dialogFont, int x, int y);
