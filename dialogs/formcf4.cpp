/*
 * Builds the account dialog's grid and moves one account at a time between the controls and the
 * settings record through TAccountFields. ComboBox1's index is the slot: ShowFields fills the
 * edits from a stored account, and Fields reads them back as CP932 strings. Register and Delete
 * share Button1Click, which confirms and blanks the fields on delete, lets RefuseAccountFields
 * veto the data and then saves through SaveAccount. The connection test runs on the typed fields
 * through a TestHost that routes its progress, boxes, cursor and saves back to this dialog, while
 * testRunning_ locks the buttons and the close.
 */
#include "dialogs/formcf4.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include "check/checkrun.h"
#include "dialogs/core/connectiontest.h"
#include "settings/settings.h"
#include "tray/qtext.h"

// The connection test's view of the dialog.
class TFormCF4::TestHost : public TConnectionTestHost {
 public:
  explicit TestHost(TFormCF4& form) : form_(form) {}
  // The progress text is converted from CP932 and the status bar is repainted at once, rather than
  // waiting for the next paint event, so each step shows as it happens.
  void ShowProgress(const std::string& text) override {
    form_.StatusBar1->showMessage(FromCp932(text));
    form_.StatusBar1->repaint();
  }
  void Repaint() override { form_.repaint(); }
  // The wait cursor uses Qt's application-wide override stack, so each true must be matched by a
  // false or the cursor stays changed.
  void SetWaitCursor(bool wait) override {
    if (wait)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  }
  int ShowBox(const TMessageBoxRequest& box) override { return form_.ShowBox(box); }
  // Lets the test store the slot through the dialog's own SaveAccount, so the combo label and
  // selection update just as they do for Register.
  bool SaveAccount(int slot) override { return form_.SaveAccount(slot); }

 private:
  TFormCF4& form_;
};

// Page 4's dialog description supplies the frame; the grid below goes into its ContentLayout above
// the button row.
TFormCF4::TFormCF4(Ttrnmain& form, QWidget* owner) : TSettingsDialog(form, *SettingsDialogOfPage(4), owner) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  ContentLayout->addLayout(grid);

  // Labels are right-aligned so their colons line up against the fields in column 1.
  auto label = [this](const char* name, const char* caption) {
    auto* l = new QLabel(FromCp932(caption), this);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
  };

  Label1 = label("Label1", "登録番号 ：");
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setMaxVisibleItems(10);
  SetHint(ComboBox1, "|登録番号を選択する");
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
  SpeedButton1->setAutoRaise(true);
  SetHint(SpeedButton1, "|接続テストを実施する");

  LabelHost1 = label("LabelHost1", kLabelHost1);
  EditHost1 = NewEdit("EditHost1", kAccountTextMax, "|POPサーバー名を入力する （※先頭に = を入力するとアカウント無効）");
  LabelUser1 = label("LabelUser1", kLabelUser1);
  EditUser1 = NewEdit("EditUser1", kAccountTextMax, "|ユーザー名（POPアカウント名，ユーザーID）を入力する");
  LabelMask1 = label("LabelMask1", kLabelMask1);
  MaskEdit1 = NewEdit("MaskEdit1", kAccountTextMax, "|POPパスワードを入力する");
  MaskEdit1->setEchoMode(QLineEdit::Password);
  Labelhyo1 = label("Labelhyo1", "表示名 ：");
  Edithyo1 = NewEdit("Edithyo1", kAccountTextMax, "|アカウントの表示名（任意の名称）を指定する");
  CheckBoxApop1 = new QCheckBox(FromCp932(kCheckBoxApop1), this);
  CheckBoxApop1->setObjectName(QStringLiteral("CheckBoxApop1"));
  SetHint(CheckBoxApop1, "|認証にAPOPを使用する場合はON （※未対応サーバーの場合は必ずOFF）");
  LabelPortNo1 = label("LabelPortNo1", kLabelPortNo1);
  EditPortNo1 = NewEdit("EditPortNo1", kAccountNumberMax, "|ポート番号（通常は110）を指定する");
  LabelChkCnt = label("LabelChkCnt", "間隔倍率 ：");
  EditChkCnt = NewEdit("EditChkCnt", kAccountNumberMax,
                    "|メールチェックの間隔倍率を 0～96 の間で指定する （※［メールチェックの間隔］×［間隔倍率］が実間隔となる）");

  // Rows 0 to 4 each give one field columns 1 to 3; row 5 puts the port in column 1 and the
  // multiplier in column 3; APOP sits alone in row 6.
  auto* slotRow = new QHBoxLayout;
  slotRow->addWidget(ComboBox1, 1);
  slotRow->addWidget(SpeedButton1);
  grid->addWidget(Label1, 0, 0);
  grid->addLayout(slotRow, 0, 1, 1, 3);
  grid->addWidget(LabelHost1, 1, 0);
  grid->addWidget(EditHost1, 1, 1, 1, 3);
  grid->addWidget(LabelUser1, 2, 0);
  grid->addWidget(EditUser1, 2, 1, 1, 3);
  grid->addWidget(LabelMask1, 3, 0);
  grid->addWidget(MaskEdit1, 3, 1, 1, 3);
  grid->addWidget(Labelhyo1, 4, 0);
  grid->addWidget(Edithyo1, 4, 1, 1, 3);
  grid->addWidget(LabelPortNo1, 5, 0);
  grid->addWidget(EditPortNo1, 5, 1);
  grid->addWidget(LabelChkCnt, 5, 2);
  grid->addWidget(EditChkCnt, 5, 3);
  grid->addWidget(CheckBoxApop1, 6, 1, 1, 3);
  grid->setColumnMinimumWidth(1, 96);
  grid->setColumnMinimumWidth(3, 48);
  EditHost1->setMinimumWidth(240);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  Button1 = NewButton(buttons, "Button1", "登録(&S)");
  Button2 = NewButton(buttons, "Button2", "削除(&D)");
  Button3 = NewButton(buttons, "Button3", "キャンセル");
  ContentLayout->addLayout(buttons);

  // One entry per slot, labelled from the stored host. The combo index equals the slot number,
  // which Button1Click and SaveAccount rely on.
  for (int slot = 0; slot < 10; ++slot) ComboBox1->addItem(FromCp932(AccountSlotLabel(slot, Settings().Host[slot])));
  ComboBox1->setCurrentIndex(0);
  // Needed because activated fires only on user choice, so setting index 0 does not call
  // ComboBox1Change.
  ShowFields(AccountFieldsOf(Settings().Host[0]));

  // activated rather than an index-change signal, so setCurrentIndex in SaveAccount does not
  // reload the fields over what was just stored.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  // Register and Delete share one handler and are told apart by the button passed.
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button1Click(Button2); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });

  StartPop3EngineIfDue(form_.Tray, Socket);
}

// A snapshot of the controls as typed; nothing is checked here, because RefuseAccountFields does
// the checking before a store.
TAccountFields TFormCF4::Fields() const {
  TAccountFields f;
  f.ChkCnt = ToCp932(EditChkCnt->text());
  f.Host = ToCp932(EditHost1->text());
  f.Apop = CheckBoxApop1->isChecked();
  f.User = ToCp932(EditUser1->text());
  f.Password = ToCp932(MaskEdit1->text());
  f.PortNo = ToCp932(EditPortNo1->text());
  f.Display = ToCp932(Edithyo1->text());
  return f;
}

void TFormCF4::ShowFields(const TAccountFields& f) {
  EditChkCnt->setText(FromCp932(f.ChkCnt));
  EditHost1->setText(FromCp932(f.Host));
  CheckBoxApop1->setChecked(f.Apop);
  EditUser1->setText(FromCp932(f.User));
  MaskEdit1->setText(FromCp932(f.Password));
  EditPortNo1->setText(FromCp932(f.PortNo));
  Edithyo1->setText(FromCp932(f.Display));
}

// An index of -1 (nothing chosen) leaves the fields as they are.
void TFormCF4::ComboBox1Change() {
  const int slot = ComboBox1->currentIndex();
  if (slot >= 0) ShowFields(AccountFieldsOf(Settings().Host[slot]));
}

// The order matters. The running test is checked first. For Delete, confirmation comes next, then
// blank fields, so that the check and save below write an empty account into the slot. A declined
// confirmation returns with the fields untouched, and a refusal stores nothing. Only Register
// reports success.
void TFormCF4::Button1Click(QObject* sender) {
  if (testRunning_) return;
  const bool deleting = sender == Button2;
  const int slot = ComboBox1->currentIndex();
  if (slot >= 0 && deleting) {
    TMessageBoxRequest ask = DialogBox("アカウントを削除しても宜しいですか？", TMessageIcon::Question);
    ask.Buttons = TMessageButtons::OkCancel;
    if (ShowBox(ask) != kMrOk) return;
    ShowFields(TAccountFields{});
  }
  if (const auto refusal = RefuseAccountFields(slot, Fields(), deleting)) {
    ShowBox(*refusal);
    return;
  }
  if (!SaveAccount(slot)) return;
  if (!deleting) ShowBox(DialogBox("アカウントを登録しました。", TMessageIcon::Information));
}

// StoreAccount returns an error box on failure, and the combo is then left unchanged. On success
// the label is rebuilt from Settings().Host[slot] as stored, and the slot is chosen again.
bool TFormCF4::SaveAccount(int slot) {
  if (const auto failure = StoreAccount(form_.Paths, slot, Fields())) {
    ShowBox(*failure);
    return false;
  }
  ComboBox1->setItemText(slot, FromCp932(AccountSlotLabel(slot, Settings().Host[slot])));
  ComboBox1->setCurrentIndex(slot);
  return true;
}

void TFormCF4::Button3Click() { close(); }

// Only the test, Register, Delete and Cancel buttons are locked; ComboBox1 and the edits stay
// enabled during a test.
void TFormCF4::SetTestRunning(bool running) {
  testRunning_ = running;
  for (QWidget* w : std::initializer_list<QWidget*>{SpeedButton1, Button1, Button2, Button3}) w->setEnabled(!running);
}

// The TestHost lives only for this call. Socket is reset to -1 after Run returns, so no session is
// left recorded for the next test.
void TFormCF4::SpeedButton1Click() {
  if (testRunning_) return;
  SetTestRunning(true);
  TestHost host(*this);
  TConnectionTest(form_, host).Run(ComboBox1->currentIndex(), Fields());
  Socket = -1;
  SetTestRunning(false);
}

// Returning false keeps the dialog open while a test runs. Otherwise the screen's rebuild runs if
// one was given.
bool TFormCF4::FormClose() {
  if (testRunning_) return false;
  if (RebuildTraceItems) {
    try {
      RebuildTraceItems();
    } catch (...) {
      // A menu that could not be rebuilt is no reason to keep the dialog open.
    }
  }
  return true;
}

// The callback is attached before the modal run so it is in place when FormClose fires.
void ShowAccountDialog(Ttrnmain& form, QWidget* owner, const TFontSpec& menuFont, bool ownerVisible,
                       std::function<void()> rebuildTraceItems) {
  auto* dialog = new TFormCF4(form, owner);
  dialog->RebuildTraceItems = std::move(rebuildTraceItems);
  RunSettingsDialog(dialog, menuFont, ownerVisible);
}
