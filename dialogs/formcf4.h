// TFormCF4: the account dialog "アカウントの登録". It edits one of the ten POP3 accounts at a time:
// the slot chosen in ComboBox1, with host, user name, password, display name, APOP, port and check
// multiplier. There is no OK step: Register (Button1) and Delete (Button2) store the whole settings
// record at once, and "キャンセル" (Button3) only closes. The picture button SpeedButton1 runs the
// connection test (dialogs/core/connectiontest.h) on the fields as typed.
//
// Opening restarts the POP3 engine when the main form's flags ask for it (never started, or a resume
// from suspend since its last use); checks are held while the management screen exists, so the
// engine is idle then.
//
// While a connection test runs, the test, Register, Delete and closing are refused (their buttons are
// disabled), since the engine has one session.
//
// The rules without windows are in dialogs/core/account.h.
#pragma once

#include <functional>
#include <string>

#include "dialogs/core/account.h"
#include "dialogs/settingsdialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TFormCF4 : public TSettingsDialog {
  Q_OBJECT

 public:
  explicit TFormCF4(Ttrnmain& form, QWidget* owner = nullptr);

  // Shows the chosen slot; edits of the slot shown before are dropped.
  void ComboBox1Change();
  // Register (sender Button1) or Delete (sender Button2) of the chosen slot.
  void Button1Click(QObject* sender);
  // The fields into slot, the whole record stored and read back, the slot relabelled and chosen.
  // False when the write failed (its error shown).
  bool SaveAccount(int slot);
  void Button3Click();
  // The connection test of the chosen slot with the fields as typed.
  void SpeedButton1Click();

  // Run when the dialog closes: the management screen's rebuild of its trace items Debug1 ..
  // Debuga from the stored accounts. Empty: no screen. An exception out of it is dropped.
  std::function<void()> RebuildTraceItems;

  QLabel* Label1;
  QComboBox* ComboBox1;
  QLabel *LabelHost1, *LabelUser1, *LabelMask1, *Labelhyo1, *LabelPortNo1, *LabelChkCnt;
  QLineEdit *EditHost1, *EditUser1, *MaskEdit1, *Edithyo1, *EditPortNo1, *EditChkCnt;
  QCheckBox* CheckBoxApop1;
  QToolButton* SpeedButton1;
  QPushButton *Button1, *Button2, *Button3;
  int Socket = -1;  // the connection test's session; -1 none

 protected:
  bool FormClose() override;

 private:
  class TestHost;
  TAccountFields Fields() const;
  void ShowFields(const TAccountFields& fields);
  void SetTestRunning(bool running);

  bool testRunning_ = false;
};

// The account dialog opened as its launcher opens it: built over owner, the screen's menu font,
// placed for a hidden screen unless ownerVisible, shown modally and deleted; rebuildTraceItems runs
// as it closes.
void ShowAccountDialog(Ttrnmain& form, QWidget* owner, const TFontSpec& menuFont, bool ownerVisible,
                       std::function<void()> rebuildTraceItems);
