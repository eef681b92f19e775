/*
 * Builds the auxiliary settings page: time correction, the hourly chime, memory optimisation,
 * main-menu items, per-account menu switches and the start-up shortcut. The constructor builds the
 * controls, loads them from Settings(), then connects the signals. ValidateFields hands the edit
 * texts to RefuseAuxFields, StoreControls copies the controls back into Settings(), and AfterStore
 * applies the start-up shortcut using shortcut_ as LoadControls found it. MenuBoxes pairs each
 * hide-menu box with its index in MenuOff.MENU, so loading and storing share one table.
 * SpeedButton2Click test-plays the chime while the main form's own chime is switched off.
 */
#include "dialogs/formcf9.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <string>
#include <utility>

#include "app/traymenu.h"
#include "settings/settings.h"
#include "tray/core/process.h"
#include "tray/qtext.h"

// An empty programFile means the running program's own file is used.
TFormCF9::TFormCF9(Ttrnmain& form, QWidget* owner, std::string programFile)
    : TSettingsDialog(form, *SettingsDialogOfPage(6), owner),
      programFile_(programFile.empty() ? tarn::ProgramFile() : std::move(programFile)) {
  BuildControls();
  LoadControls();
  // The administrator-password notice appears only when the box turns on while CheckBoxPassTag is
  // nonzero; it is set to 1 last, after loading.
  connect(CheckBoxPass, &QCheckBox::toggled, this, [this](bool on) {
    if (CheckBoxPassTag != 0 && on)
      Warn("登録済のアカウントのPOPパスワードが管理者パスワードになります。\n（複数アカウントを登録している場合、どのPOPパスワードでも可）");
  });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  CheckBoxPassTag = 1;
}

void TFormCF9::BuildControls() {
  // The label's object name reuses the edit's name after its first four characters, so "EditSNTP"
  // gives "LabelSNTP"; the label gets the same hint as its edit.
  auto edit = [this](const char* name, QLabel*& label, const char* caption, const char* hint, size_t max) {
    label = new QLabel(FromCp932(caption), this);
    label->setObjectName(QStringLiteral("Label") + QString::fromLatin1(name + 4));
    auto* e = NewEdit(name, max, hint);
    SetHint(label, hint);
    return e;
  };

  EditSNTP = edit("EditSNTP", LabelSNTP, "NTPサーバー", "|時刻補正で参照するNTPサーバーのドメイン名またはIPアドレスを指定する", 1000);
  CheckBoxSNTP = NewCheckBox("CheckBoxSNTP", "システム時刻を自動補正",
                             "|システム時刻（PC内蔵時計）を自動補正する （※補正は１日１回で接続中に実行，NT系では要特権）");
  CheckBoxJiho = NewCheckBox("CheckBoxJiho", "時報機能を使用", "|時報機能を使用する （※WAVフォルダにJIxx.wavが必要）");
  SpeedButton2 = new QToolButton(this);
  SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
  SpeedButton2->setText(FromCp932("♪"));
  SetHint(SpeedButton2, "|時報用のサウンドをテスト再生する");
  // Numeric fields are limited to 10 characters, text fields to 1000.
  EditRAM = edit("EditRAM", LabelRAM, "メモリ最適化の目標値 （MB）",
                 "|物理メモリの確保容量を 1～1024MB の範囲で指定する （※目安は搭載量の 20～30% 程度）", 10);
  CheckBoxRam = NewCheckBox("CheckBoxRam", "メモリ最適化の完了メッセージをスキップ",
                            "|メモリ最適化の完了メッセージ（実行結果の表示）をスキップする");
  CheckBoxIe = NewCheckBox("CheckBoxIe", "Internet Explorer の最大化機能を使用",
                           "|Internet Explorer の最大化機能を使用する （※IEを常に最大化）");

  EditDelCnt = edit("EditDelCnt", LabelDelCnt, "削除メールの表示件数",
                    "|メインメニューに表示する削除メールの表示件数を 0～10 の間で指定する", 10);
  EditNewCnt = edit("EditNewCnt", LabelNewCnt, "新着＆通知メールの表示件数",
                    "|メインメニューに表示する新着＆通知メール＆<アカウント>の情報の表示件数を 0～10 の間で指定する", 10);
  // Builds a hide-item box from the item's name; extra is added to the hint only, not to the
  // caption.
  auto menu = [this](const char* name, const char* what, const char* extra = "") {
    const std::string caption = std::string("（") + what + "）を隠す";
    const std::string hint = std::string("|メインメニューから（") + what + "）を隠す" + extra;
    return NewCheckBox(name, caption.c_str(), hint.c_str());
  };
  CheckBoxMenu1 = menu("CheckBoxMenu1", "削除メールの情報");
  CheckBoxMenu2 = menu("CheckBoxMenu2", "新着＆通知メールの情報");
  CheckBoxMenu4 = menu("CheckBoxMenu4", "異常メールの情報");
  CheckBoxMenu7 = menu("CheckBoxMenu7", "<アカウント>の情報", " （※選択アカウントのみ）");
  for (int slot = 0; slot < 10; ++slot) {
    // Slot 9 gets the object-name suffix "A" (CheckBoxAcOffA), while its caption still uses
    // SlotLabel(9).
    const std::string name = "CheckBoxAcOff" + std::string(slot == 9 ? "A" : SlotLabel(slot));
    CheckBoxAcOff[slot] =
        NewCheckBox(name.c_str(), ("No." + SlotLabel(slot)).c_str(), "|適用アカウントを選択する");
  }
  CheckBoxMenuA = menu("CheckBoxMenuA", "メールの手動チェック/No.");
  CheckBoxMenuB = menu("CheckBoxMenuB", "自動チェックの停止/No.");
  CheckBoxMenu5 = menu("CheckBoxMenu5", "リスト＆ログファイルの確認");
  CheckBoxMenu8 = menu("CheckBoxMenu8", "物理メモリの最適化");
  CheckBoxMenu9 = menu("CheckBoxMenu9", "システム時刻の補正");
  CheckBoxMenuIco = NewCheckBox("CheckBoxMenuIco", "主要項目に識別アイコンを表示", "|メインメニューの主要項目に識別アイコンを表示する");
  CheckBoxMenuAnim = NewCheckBox("CheckBoxMenuAnim", "メニュー開閉時の視覚効果を制限",
                                 "|メインメニューの開閉で障害が発生する場合はON （※対象は2000/XPのみ）");
  CheckBoxPass = NewCheckBox("CheckBoxPass", "主要操作を管理者パスワードで制限",
                             "|主要操作を管理者パスワード（=登録済のPOPパスワード）で制限する");

  CheckBoxSTUP = NewCheckBox("CheckBoxSTUP", "スタートアップにショートカットを登録", "|スタートアップにショートカットを登録する （※自動起動の設定）");
  EditSTUP = edit("EditSTUP", LabelSTUP, "引数", "|ショートカットの引数（コマンドラインオプション）を指定する", 1000);
  CheckBoxRESET = NewCheckBox("CheckBoxRESET", "スタンバイ＆休止状態復帰時に再起動", "|スタンバイや休止状態からの復帰時に本ツールを再起動する");
  CheckBoxEnd = NewCheckBox("CheckBoxEnd", "終了時の確認メッセージをスキップ", "|終了（常駐解除）時の確認メッセージをスキップする");

  // Layout: three groups under their section labels.
  auto pair = [](QGridLayout* grid, QWidget* a, QWidget* b) {
    // Each pair is placed on the grid's next free row; a null second widget leaves column 1 empty.
    const int row = grid->rowCount();
    grid->addWidget(a, row, 0);
    if (b) grid->addWidget(b, row, 1);
  };
  QGridLayout* g1 = NewSection(ContentLayout, Label1, "Label1", "補助機能の設定");
  pair(g1, LabelSNTP, EditSNTP);
  pair(g1, CheckBoxSNTP, nullptr);
  auto* chime = new QHBoxLayout;
  chime->addWidget(CheckBoxJiho);
  chime->addWidget(SpeedButton2);
  chime->addStretch(1);
  // The chime box and its test button share one row spanning both grid columns.
  g1->addLayout(chime, g1->rowCount(), 0, 1, 2);
  pair(g1, LabelRAM, EditRAM);
  pair(g1, CheckBoxRam, CheckBoxIe);
  QGridLayout* g2 = NewSection(ContentLayout, Label2, "Label2", "メインメニュー（常駐アイコンの右クリックメニュー）の設定");
  pair(g2, LabelDelCnt, EditDelCnt);
  pair(g2, LabelNewCnt, EditNewCnt);
  pair(g2, CheckBoxMenu1, CheckBoxMenu2);
  pair(g2, CheckBoxMenu4, CheckBoxMenu7);
  auto* accounts = new QHBoxLayout;
  for (QCheckBox* b : CheckBoxAcOff) accounts->addWidget(b);
  g2->addLayout(accounts, g2->rowCount(), 0, 1, 2);
  pair(g2, CheckBoxMenuA, CheckBoxMenuB);
  pair(g2, CheckBoxMenu5, CheckBoxMenu8);
  pair(g2, CheckBoxMenu9, CheckBoxMenuIco);
  pair(g2, CheckBoxMenuAnim, CheckBoxPass);
  QGridLayout* g3 = NewSection(ContentLayout, Label3, "Label3", "その他の設定");
  pair(g3, CheckBoxSTUP, nullptr);
  pair(g3, LabelSTUP, EditSTUP);
  pair(g3, CheckBoxRESET, CheckBoxEnd);
  AddOkCancel(Button1, Button2);

}

// MENU indices 3 and 6 are not in this table, so loading and storing never touch those entries.
std::array<std::pair<QCheckBox*, int>, 9> TFormCF9::MenuBoxes() const {
  return {{{CheckBoxMenu1, 1},
           {CheckBoxMenu2, 2},
           {CheckBoxMenu4, 4},
           {CheckBoxMenu7, 7},
           {CheckBoxMenuA, 10},
           {CheckBoxMenuB, 11},
           {CheckBoxMenu5, 5},
           {CheckBoxMenu8, 8},
           {CheckBoxMenu9, 9}}};
}

void TFormCF9::LoadControls() {
  const TSettings& s = Settings();
  ShowStoredText(EditSNTP, s.Jiho.SNTPServer);
  ShowStoredText(EditRAM, std::to_string(s.Other.RAM_SIZE));
  ShowStoredText(EditDelCnt, std::to_string(s.Debug.DEL_CNT));
  ShowStoredText(EditNewCnt, std::to_string(s.Debug.NEW_CNT));
  // Plain on/off settings, each paired with the box that shows it.
  const std::pair<QCheckBox*, int> switches[] = {
      {CheckBoxSNTP, s.Jiho.USE_AJST},      {CheckBoxJiho, s.Jiho.USE_JIHO},       {CheckBoxRam, s.Other.RAM_MES},
      {CheckBoxIe, s.Ie.USE_IEMAX},         {CheckBoxMenuIco, s.Other.MENU_ICO},   {CheckBoxMenuAnim, s.Debug.MENU_ANIM},
      {CheckBoxPass, s.Other.ADMIN_PASS},   {CheckBoxRESET, s.Debug.RESET_ON},     {CheckBoxEnd, s.Other.SKIP_END_MES}};
  for (const auto& [b, on] : switches) b->setChecked(on);
  for (const auto& [b, n] : MenuBoxes()) b->setChecked(s.MenuOff.MENU[n]);
  // Each of the 10 account slots has one box, shown from that slot's ACI_OFF.
  for (int slot = 0; slot < 10; ++slot) CheckBoxAcOff[slot]->setChecked(s.Host[slot].ACI_OFF);

  // The start-up entry as found: this program's ticks the box with its arguments; another copy's,
  // or no Startup folder, disables the box and the arguments.
  shortcut_ = FindStartupShortcut(programFile_);
  CheckBoxSTUP->setChecked(shortcut_.Existed);
  EditSTUP->setText(FromCp932(shortcut_.Arguments));
  // The box, its label and the arguments are enabled only when the found shortcut is usable.
  for (QWidget* w : std::initializer_list<QWidget*>{CheckBoxSTUP, EditSTUP, LabelSTUP}) w->setEnabled(shortcut_.Usable);

  bool anyPassword = false;
  // The password restriction can be enabled only if at least one account has a POP3 password.
  for (const TAccountSettings& a : s.Host) anyPassword = anyPassword || !a.POP3Password.empty();
  CheckBoxPass->setEnabled(anyPassword);
}

std::optional<TMessageBoxRequest> TFormCF9::ValidateFields() {
  return RefuseAuxFields({CheckBoxSNTP->isChecked(), ToCp932(EditSNTP->text()), ToCp932(EditRAM->text()),
                          ToCp932(EditNewCnt->text()), ToCp932(EditDelCnt->text())});
}

void TFormCF9::StoreControls() {
  TSettings& s = Settings();
  s.Jiho.SNTPServer = ToCp932(EditSNTP->text());
  s.Jiho.USE_AJST = CheckBoxSNTP->isChecked();
  s.Jiho.USE_JIHO = CheckBoxJiho->isChecked();
  // Numbers pass through ReadWholeNumber with their bounds: 1 to 2048 here, 0 to 10 for the two
  // counts.
  ReadWholeNumber(ToCp932(EditRAM->text()), 1, 2048, s.Other.RAM_SIZE);
  s.Other.RAM_MES = CheckBoxRam->isChecked();
  s.Ie.USE_IEMAX = CheckBoxIe->isChecked();
  ReadWholeNumber(ToCp932(EditDelCnt->text()), 0, 10, s.Debug.DEL_CNT);
  ReadWholeNumber(ToCp932(EditNewCnt->text()), 0, 10, s.Debug.NEW_CNT);
  for (const auto& [b, n] : MenuBoxes()) s.MenuOff.MENU[n] = b->isChecked();
  for (int slot = 0; slot < 10; ++slot) s.Host[slot].ACI_OFF = CheckBoxAcOff[slot]->isChecked();
  s.Other.MENU_ICO = CheckBoxMenuIco->isChecked();
  s.Debug.MENU_ANIM = CheckBoxMenuAnim->isChecked();
  s.Other.ADMIN_PASS = CheckBoxPass->isChecked();
  s.Debug.RESET_ON = CheckBoxRESET->isChecked();
  s.Other.SKIP_END_MES = CheckBoxEnd->isChecked();
}

void TFormCF9::AfterStore() {
  // The program folder is passed with a trailing slash.
  ApplyStartupShortcut(shortcut_, CheckBoxSTUP->isChecked(), ToCp932(EditSTUP->text()), programFile_,
                       form_.Paths.ProgramDir + "/");
}

void TFormCF9::SpeedButton2Click() {
  // A reference, so switching it off affects the live setting that the main form reads.
  uint8_t& chime = Settings().Jiho.USE_JIHO;
  // The setting's previous value is restored after the test, whether or not the user chose to
  // play.
  const uint8_t was = chime;
  chime = 0;  // the main form's own chime stays silent meanwhile
  TSoundTestPlan plan;
  {
    TWaitCursor cursor;
    // The plan gives the number of plays, their total time in milliseconds and an unknown-sound
    // flag for the question.
    plan = PlanChimeTest(form_);
  }
  // The chime plays only on Yes; the wait-with-events function keeps the dialog responsive, and it
  // repaints between plays.
  if (ShowBox(ChimeTestQuestion(plan.Plays, plan.TotalMs, plan.Unknown)) == kMrYes) {
    TWaitCursor cursor;
    PlayChimeTest(plan, WaitWithEvents, [this] { repaint(); });
  }
  chime = was;
}

void ShowAuxiliaryDialog(Ttrnmain& form, QWidget* owner, const TFontSpec& menuFont, bool ownerVisible) {
  // The page is built with the default program file, so the running program's own file is used.
  RunSettingsDialog(new TFormCF9(form, owner), menuFont, ownerVisible);
}
