// The pickers of the settings dialogs: the character-set picker TFormC2 and the required-address
// grid TFormC4 of the deletion settings, the hour picker TFormC3 of the basic settings.
//
// Each is built by its dialog for one use, with that dialog as owner and its font, shown modally at
// the owner's centre and deleted. OK (Button1, the default button) sets Tag, the confirmed flag, to
// 1 and closes; "キャンセル" (Button2) closes. The opener reads the picker only when Tag is 1 and then
// writes the picker's keys to tarnwk.ini at once, whatever becomes of the dialog that opened it
// (dialogs/core/basicsettings.h, deletionsettings.h).
#pragma once

#include <QDialog>

#include <array>
#include <string>

#include "dialogs/core/basicsettings.h"
#include "dialogs/core/deletionsettings.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

// What the three pickers share: the window, the flag and the two buttons below ContentLayout.
class TPickerDialog : public QDialog {
  Q_OBJECT

 public:
  TPickerDialog(const char* className, const char* caption, QWidget* owner);

  int Tag = 0;
  QPushButton *Button1, *Button2;

  void Button1Click();  // OK: Tag 1, close
  void Button2Click();  // "キャンセル": close

  // Runs the picker modally over its owner, with the owner's font; true when it was confirmed. A
  // scripted run (tray/msgbox.h) logs the picker by its class and closes it unconfirmed.
  bool Run();

 protected:
  QVBoxLayout* ContentLayout;
};

// "文字（言語）コードの選択": CheckBox1 .. CheckBox21 for CHARSET CHK_01 .. CHK_21. Five of them
// (CHK_01, 03, 17, 20, 21) are hidden and disabled, yet read and written like the others, so a
// value set by hand survives.
class TFormC2 : public TPickerDialog {
  Q_OBJECT

 public:
  explicit TFormC2(QWidget* owner);
  void SetSwitches(const std::array<bool, kCharsetSwitches>& on);
  std::array<bool, kCharsetSwitches> Switches() const;

  std::array<QCheckBox*, kCharsetSwitches> CheckBoxes{};  // CheckBox1 .. CheckBox21
};

// "時間帯の選択": SpeedButton1 .. SpeedButton24, flat toggle buttons "0" .. "23" in two rows of
// twelve; down means automatic checks may run in that hour (MCJISET CHK_00 .. CHK_23).
class TFormC3 : public TPickerDialog {
  Q_OBJECT

 public:
  explicit TFormC3(QWidget* owner);
  void SetHours(const std::array<bool, kCheckHours>& on);
  std::array<bool, kCheckHours> Hours() const;

  QLabel* Label1;
  std::array<QToolButton*, kCheckHours> SpeedButtons{};  // SpeedButton1 .. SpeedButton24
};

// "指定アドレスの登録": the grid StringGridDel1, the ten accounts' row labels fixed in its first
// column and their ToGenMeado texts, always editable, in the second; all ten rows show without
// scrolling. The current cell shows no highlight while the grid has no focus.
class TFormC4 : public TPickerDialog {
  Q_OBJECT

 public:
  explicit TFormC4(QWidget* owner);
  void SetAddresses(const std::array<std::string, kAddressRows>& rows);
  // The second column as typed (CP932).
  std::array<std::string, kAddressRows> Addresses() const;

  QLabel* Label1;
  QTableWidget* StringGridDel1;
};
