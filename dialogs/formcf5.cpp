/*
 * Builds the tool dialog's layout and moves one slot at a time between the controls and the
 * settings record through TToolFields. ShowToolSlot fills the controls from ToolFieldsOf and
 * disables caption, interval and hide for event slots; Fields reads them back as CP932 strings.
 * Register and Delete share Button2Click, which confirms and clears on delete, then lets
 * RefuseToolFields veto the fields and StoreTool write the record. Browse only fills the command
 * edit from a file chooser. The main form's Tag chooses the starting slot.
 */
#include "dialogs/formcf5.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "manager/programbrowser.h"
#include "settings/settings.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"

TFormCF5::TFormCF5(Ttrnmain& form, QWidget* owner) : TSettingsDialog(form, *SettingsDialogOfPage(5), owner) {
  auto label = [this](const char* name, const char* caption) {
    auto* l = new QLabel(FromCp932(caption), this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  Label1 = label("Label1", "登録番号 ：");
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  // Makes every slot visible in the drop-down without scrolling.
  ComboBox1->setMaxVisibleItems(kToolDialogSlots);
  SetHint(ComboBox1, "|登録番号を選択する");
  Label2 = label("Label2", "ツール ： 実行プログラム，フォルダ，ドキュメント，インターネットリソース等を指定");
  EditRunAutoExe1 = NewEdit("EditRunAutoExe1", kToolTextMax,
                         "|実行プログラム（*.exe）やインターネットリソース（*.url）（http://...）等を指定する");
  Label3 = label("Label3", "表示名 ： ツールの表示名を指定");
  EditStrAutoExe1 = NewEdit("EditStrAutoExe1", kToolTextMax, "|ツールの表示名（実行プログラムやウェブサイトの名称等）を指定する");
  Label4 = label("Label4", "実行間隔 （分） ：");
  EditExeCnt1 = NewEdit("EditExeCnt1", kToolIntervalMax,
                     "|定期的に実行する場合は 3～1440 分の間で指定する （※定期的に実行しない場合は 0）");
  EditExeCnt1->setFixedWidth(72);
  CheckBoxHide1 = new QCheckBox(FromCp932("非表示で実行"), this);
  CheckBoxHide1->setObjectName(QStringLiteral("CheckBoxHide1"));
  SetHint(CheckBoxHide1, "|非表示で実行する場合はON （※プログラムによっては機能しない）");

  // Rows: the slot; the command; the caption with the interval beside it; the buttons with the
  // hide box on their left.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  grid->addWidget(Label1, 0, 0, 1, 2);
  grid->addWidget(ComboBox1, 1, 0, 1, 2);
  grid->addWidget(Label2, 2, 0, 1, 2);
  grid->addWidget(EditRunAutoExe1, 3, 0, 1, 2);
  grid->addWidget(Label3, 4, 0);
  grid->addWidget(Label4, 4, 1);
  grid->addWidget(EditStrAutoExe1, 5, 0);
  grid->addWidget(EditExeCnt1, 5, 1);
  grid->setColumnStretch(0, 1);
  EditRunAutoExe1->setMinimumWidth(420);
  ContentLayout->addLayout(grid);

  // The hide box shares the button row on the left of the stretch, so the four buttons stay
  // right-aligned.
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CheckBoxHide1);
  buttons->addStretch(1);
  Button1 = NewButton(buttons, "Button1", "参照(&B)");
  Button2 = NewButton(buttons, "Button2", "登録(&S)");
  Button3 = NewButton(buttons, "Button3", "削除(&D)");
  Button4 = NewButton(buttons, "Button4", "キャンセル");
  ContentLayout->addSpacing(8);
  ContentLayout->addLayout(buttons);

  // The program chooser is created once and reused by each Browse.
  OpenDialog1 = NewProgramBrowser(this);

  // One entry per slot, so the combo index is the slot number used by ShowToolSlot and
  // Button2Click.
  for (int slot = 0; slot < kToolDialogSlots; ++slot) ComboBox1->addItem(FromCp932(ToolSlotLabel(slot, Settings())));
  // When opened from the notification settings (Tag kTagToolsFromNotification), the combo starts
  // on kNewMailSlot; otherwise it starts on the first slot. ShowToolSlot is called directly
  // because activated fires only on user choice.
  ComboBox1->setCurrentIndex(form_.Tag == kTagToolsFromNotification ? kNewMailSlot : 0);
  ShowToolSlot();

  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button2Click(Button3); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
}

void TFormCF5::ComboBox1Change() { ShowToolSlot(); }

// Caption, interval and hide are still filled for event slots but are disabled, since only the
// command edit is meant for them there.
void TFormCF5::ShowToolSlot() {
  const int slot = ComboBox1->currentIndex();
  if (slot < 0) return;
  const TToolFields f = ToolFieldsOf(slot, Settings());
  EditRunAutoExe1->setText(FromCp932(f.Command));
  EditStrAutoExe1->setText(FromCp932(f.Caption));
  EditExeCnt1->setText(FromCp932(f.Interval));
  CheckBoxHide1->setChecked(f.Hide);
  const bool tool = !IsEventSlot(slot);
  for (QWidget* w : std::initializer_list<QWidget*>{EditStrAutoExe1, EditExeCnt1, CheckBoxHide1}) w->setEnabled(tool);
}

TToolFields TFormCF5::Fields() const {
  return {ToCp932(EditRunAutoExe1->text()), ToCp932(EditStrAutoExe1->text()), ToCp932(EditExeCnt1->text()),
          CheckBoxHide1->isChecked()};
}

// When ScriptedModal("OpenDialog1") returns true, the chooser is not shown. A cancelled chooser or
// an empty selection leaves the command as it was; otherwise the first chosen path replaces it.
void TFormCF5::Button1Click() {
  if (TMessageService::ScriptedModal("OpenDialog1")) return;
  if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) return;
  EditRunAutoExe1->setText(OpenDialog1->selectedFiles().front());
}

// Delete confirms, then clears the command; for tool slots it also clears the caption and hide,
// and sets the interval to "0", which the hint gives for no periodic run. RefuseToolFields then
// checks the fields against Debug.CHKTIME_MIN, and StoreTool writes them. The combo label is
// rebuilt from the stored settings, and only Register reports success.
void TFormCF5::Button2Click(QObject* sender) {
  const bool deleting = sender == Button3;
  const int slot = ComboBox1->currentIndex();
  if (slot >= 0 && deleting) {
    TMessageBoxRequest ask = DialogBox("ツールを削除しても宜しいですか？", TMessageIcon::Question);
    ask.Buttons = TMessageButtons::OkCancel;
    if (ShowBox(ask) != kMrOk) return;
    EditRunAutoExe1->clear();
    if (!IsEventSlot(slot)) {
      EditStrAutoExe1->clear();
      EditExeCnt1->setText(QStringLiteral("0"));
      CheckBoxHide1->setChecked(false);
    }
  }
  if (const auto refusal = RefuseToolFields(slot, Fields(), deleting, Settings().Debug.CHKTIME_MIN)) {
    ShowBox(*refusal);
    return;
  }
  if (const auto failure = StoreTool(form_.Paths, slot, Fields())) {
    ShowBox(*failure);
    return;
  }
  ComboBox1->setItemText(slot, FromCp932(ToolSlotLabel(slot, Settings())));
  ComboBox1->setCurrentIndex(slot);
  if (!deleting) ShowBox(DialogBox("ツールを登録しました。", TMessageIcon::Information));
}

void TFormCF5::Button4Click() { close(); }

// The dialog is handed to RunSettingsDialog, which shows it modally and deletes it.
void ShowToolDialog(Ttrnmain& form, QWidget* owner, const TFontSpec& menuFont, bool ownerVisible) {
  RunSettingsDialog(new TFormCF5(form, owner), menuFont, ownerVisible);
}
