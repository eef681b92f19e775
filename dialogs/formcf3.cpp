/*
 * Runs the notification settings dialog, whose bar switch CheckBoxNew4 acts live on the
 * notification bar while the dialog is open. The constructor builds and fills the controls,
 * remembers the stored bar switch in openedBarSwitch_, sets loaded_ and applies the switch; later
 * toggles write Settings().Mail.CHK_NEW[4] at once and show or hide the bar. Bar texts and bar
 * switches live in their own keys: LoadControls reads them, and OkClick, which replaces the
 * default OK handling, writes them before the main settings. A cancel goes through FormClose,
 * which puts the remembered switch back and stores it, while font, colour and tool changes made in
 * the meantime stay written.
 */
#include "dialogs/formcf3.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <utility>

#include "app/barplace.h"
#include "app/traymenu.h"
#include "dialogs/formcf5.h"
#include "settings/barsettings.h"
#include "settings/settings.h"
#include "tray/core/barcommands.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/screenfit.h"
#include "tray/windoworder.h"

namespace {

// Byte limit of each bar pattern edit.
constexpr size_t kBarTextMax = 250;

// Text for the slider's label; for example, 15 gives "15 秒".
QString SecondsText(int seconds) { return QString::number(seconds) + FromCp932(" 秒"); }

}  // namespace

TFormCF3::TFormCF3(Ttrnmain& form, QWidget* owner) : TSettingsDialog(form, *SettingsDialogOfPage(3), owner) {
  BuildControls();
  LoadControls();
  // Filling the bar switch shows an enabled bar at once. A bar hidden for a while (by its button,
  // the mouse or a full-screen program) comes back to its place inside the work area and stays
  // while the dialog is open.
  openedBarSwitch_ = Settings().Mail.CHK_NEW[4];
  // Set before CheckBoxNew4 is filled, so that filling reaches CheckBoxNew4Click whenever it
  // changes the box.
  loaded_ = 1;
  CheckBoxNew4->setChecked(openedBarSwitch_ != 0);
  // Also called directly, because setChecked emits toggled only when the state changes, and the
  // bar must match the switch either way.
  ApplyBarSwitch();
  // Clearing the countdown ends the temporary hiding once the bar has been placed back in the work
  // area.
  if (form_.Schedule.BarCountdown != 0) {
    PlaceBarInWorkArea(form_, true, true);
    form_.Schedule.BarCountdown = 0;
  }
}

void TFormCF3::BuildControls() {
  auto label = [this](const char* name, const char* caption) {
    auto* l = new QLabel(FromCp932(caption), this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  auto speed = [this](const char* name, const QString& text, const char* hint) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    SetHint(b, hint);
    return b;
  };

  CheckBoxNew1 = NewCheckBox("CheckBoxNew1", "サウンドを再生", "|メール着信をサウンドの再生で通知する （※WAVフォルダにMAIL.*が必要）");
  SpeedButton1 = speed("SpeedButton1", FromCp932("♪"), "|通知用のサウンドをテスト再生する");
  CheckBoxNew2 = NewCheckBox("CheckBoxNew2", "常駐アイコンを点滅", "|メール着信を常駐アイコンの点滅で通知する");
  CheckBoxNew6 = NewCheckBox("CheckBoxNew6", "Scroll Lock LED を点滅", "|メール着信を Scroll Lock LED の点滅で通知する");
  CheckBoxNew7 = NewCheckBox("CheckBoxNew7", "ポップアップを表示", "|ポップアップウィンドウに通知メールの情報を表示する");
  Label3 = label("Label3", "→ 自動消去");
  TrackBar1 = new QSlider(Qt::Horizontal, this);
  TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
  // Seconds until the popup closes by itself, from 0 to 60, moving 5 per page step.
  TrackBar1->setRange(0, 60);
  TrackBar1->setPageStep(5);
  TrackBar1->setTickInterval(10);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  SetHint(TrackBar1, "|ポップアップウィンドウを自動消去するまでの時間 （※0秒なら自動消去しない）");
  Label4 = label("Label4", "");
  CheckBoxHTML = NewCheckBox("CheckBoxHTML", "html形式の新着メールは通知しない",
                             "|許可リストに登録されていないhtml形式の新着メールは通知しない");
  CheckBoxACNOMES = NewCheckBox("CheckBoxACNOMES", "アカウント単位で新着通知を制限", "|アカウント単位で新着通知を制限する");
  for (int slot = 0; slot < 10; ++slot) {
    // Slot 9 is named with "A" and the other slots with SlotLabel. Each box has three states,
    // mapped through NoticeOffState and NoticeOffValue.
    const std::string name = "CheckBoxAcOff" + std::string(slot == 9 ? "A" : SlotLabel(slot));
    CheckBoxAcOff[slot] = NewCheckBox(name.c_str(), ("No." + SlotLabel(slot)).c_str(),
                                      "|適用アカウントを選択する （※完全ONで全メール非通知，グレーONで許可リストの指定優先）");
    CheckBoxAcOff[slot]->setTristate(true);
  }
  SpeedButton4 = speed("SpeedButton4", QStringLiteral("..."), "|メール着信時に実行するプログラムを登録する");

  CheckBoxNew4 = NewCheckBox("CheckBoxNew4", "通知バーを使用", "|通知バーに通知メールの件数などを表示する");
  SpeedButton2 = speed("SpeedButton2", FromCp932("Ａ"), "|通知バーのフォントを指定する");
  SpeedButton3 = speed("SpeedButton3", FromCp932("■"), "|通知バーの背景色を指定する");
  Label1 = label("Label1", "通常時の表示パターン");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  SetHint(Edit1, "|通常時（初期状態）の表示パターンを指定する");
  Label2 = label("Label2", "着信時の表示パターン");
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  SetHint(Edit2, "|メール着信時の表示パターンを指定する");
  for (QLineEdit* e : {Edit1, Edit2}) LimitBytes(e, kBarTextMax);
  CheckBox1 = NewCheckBox("CheckBox1", "着信時は表示を点滅", "|メール着信時は表示パターン（文字列）を点滅表示とする");
  CheckBox2 = NewCheckBox("CheckBox2", "着信時のみ表示", "|通知バーをメール着信時のみ表示する （※通常時は表示しない）");
  CheckBox3 = NewCheckBox("CheckBox3", "常に最前面に表示", "|通知バーを常に最前面（他のアプリケーションの手前）に表示する");
  CheckBox4 = NewCheckBox("CheckBox4", "マウスカーソルで対角線上に移動",
                          "|マウスカーソルが通知バー中央付近を横切ると画面の対角線上に移動する");
  CheckBox5 = NewCheckBox("CheckBox5", "マウスカーソルで一時的に消去",
                          "|マウスカーソルが通知バー中央付近を横切ると一時的に消去する （※約3秒間）");
  CheckBox6 = NewCheckBox("CheckBox6", "全画面アプリ起動で自動消去", "|全画面アプリ（スクリーンセーバー等）が起動したら通知バーを消去する");

  // Layout: the notification methods on the left, the bar on the right.
  QVBoxLayout* left = nullptr;
  QVBoxLayout* right = nullptr;
  NewColumns(left, right);
  auto row = [](QVBoxLayout* column, std::initializer_list<QWidget*> widgets) {
    auto* line = new QHBoxLayout;
    // Each row is indented 8 pixels and packed to the left by the trailing stretch.
    line->setContentsMargins(8, 0, 0, 0);
    for (QWidget* w : widgets) line->addWidget(w);
    line->addStretch(1);
    column->addLayout(line);
  };
  Label6 = SectionLabel("通知方法の設定");
  Label6->setObjectName(QStringLiteral("Label6"));
  left->addWidget(Label6);
  row(left, {CheckBoxNew1, SpeedButton1});
  row(left, {CheckBoxNew2});
  row(left, {CheckBoxNew6});
  row(left, {CheckBoxNew7});
  row(left, {TrackBar1, Label3, Label4});
  row(left, {CheckBoxHTML});
  row(left, {CheckBoxACNOMES});
  auto* accounts = new QGridLayout;
  accounts->setContentsMargins(24, 0, 0, 0);
  // Two rows of five: slot 7, for example, lands in row 1, column 2.
  for (int slot = 0; slot < 10; ++slot) accounts->addWidget(CheckBoxAcOff[slot], slot / 5, slot % 5);
  left->addLayout(accounts);
  row(left, {new QLabel(FromCp932("メール着信時に実行するプログラム"), this), SpeedButton4});
  left->addStretch(1);
  Label5 = SectionLabel("通知バーの設定");
  Label5->setObjectName(QStringLiteral("Label5"));
  right->addWidget(Label5);
  row(right, {CheckBoxNew4, SpeedButton2, SpeedButton3});
  row(right, {Label1});
  row(right, {Edit1});
  row(right, {Label2});
  row(right, {Edit2});
  for (QCheckBox* b : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6}) row(right, {b});
  right->addStretch(1);
  for (QLineEdit* e : {Edit1, Edit2}) e->setMinimumWidth(220);

  AddOkCancel(Button1, Button2);
  // The default OK connection is dropped and replaced by OkClick, which writes the bar keys and
  // the settings itself and only then closes.
  disconnect(Button1, nullptr, this, nullptr);
  connect(Button1, &QPushButton::clicked, this, [this] { OkClick(); });

  connect(TrackBar1, &QSlider::valueChanged, this, [this](int value) { Label4->setText(SecondsText(value)); });
  connect(CheckBoxNew4, &QCheckBox::toggled, this, [this] {
    // Toggles before loaded_ is set do nothing.
    if (loaded_) CheckBoxNew4Click();
  });
  // Leaving either edit refreshes a visible bar with both texts.
  for (QLineEdit* e : {Edit1, Edit2}) connect(e, &QLineEdit::editingFinished, this, [this] { Edit1Exit(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
  // Each time the application becomes active, the common dialogs are brought to the front.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) ApplicationEvents1Activate();
  });
}

void TFormCF3::LoadControls() {
  const TSettings& s = Settings();
  const std::pair<QCheckBox*, int> methods[] = {{CheckBoxNew1, s.Mail.CHK_NEW[1]}, {CheckBoxNew2, s.Mail.CHK_NEW[2]},
                                                {CheckBoxNew6, s.Mail.CHK_NEW[6]}, {CheckBoxNew7, s.Mail.CHK_NEW[7]},
                                                {CheckBoxHTML, s.Mail.HTML_NOMES}, {CheckBoxACNOMES, s.Mail.AC_NOMES}};
  for (const auto& [b, on] : methods) b->setChecked(on);
  TrackBar1->setValue(s.Mail.POPUP_SEC);
  // Also set directly, because setValue emits no valueChanged when the stored value is the
  // slider's starting 0.
  Label4->setText(SecondsText(TrackBar1->value()));
  for (int slot = 0; slot < 10; ++slot)
    CheckBoxAcOff[slot]->setCheckState(QtState(NoticeOffState(s.Host[slot].NOTICE_OFF)));
  // Bar keys come from the settings file with the dialog's defaults, not from form_.Bar.
  const TBarSettings bar = ReadBarKeys(SettingsIni(form_.Paths), TBarDefaults::Dialog);
  ShowStoredText(Edit1, bar.TEXT_01);
  ShowStoredText(Edit2, bar.TEXT_02);
  // CHK index n matches CheckBox n; index 0 is not used here.
  for (int n = 1; n <= 5; ++n) BarSwitches()[n - 1]->setChecked(bar.CHK[n]);
  CheckBox6->setChecked(bar.FS_HIDE);
}

std::array<QCheckBox*, 5> TFormCF3::BarSwitches() const { return {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5}; }

TBarSettings TFormCF3::BarControls() const {
  // The two pattern texts open the aggregate; the switches and FS_HIDE are set below.
  TBarSettings bar{ToCp932(Edit1->text()), ToCp932(Edit2->text())};
  for (int n = 1; n <= 5; ++n) bar.CHK[n] = BarSwitches()[n - 1]->isChecked();
  bar.FS_HIDE = CheckBox6->isChecked();
  return bar;
}

// Bar keys are not written here; OkClick writes them before calling this.
void TFormCF3::StoreControls() {
  TSettings& s = Settings();
  s.Mail.CHK_NEW[1] = CheckBoxNew1->isChecked();
  s.Mail.CHK_NEW[2] = CheckBoxNew2->isChecked();
  // CHK_NEW[4] is stored from the box, which CheckBoxNew4Click already keeps in Settings.
  s.Mail.CHK_NEW[4] = CheckBoxNew4->isChecked();
  s.Mail.CHK_NEW[6] = CheckBoxNew6->isChecked();
  s.Mail.CHK_NEW[7] = CheckBoxNew7->isChecked();
  s.Mail.POPUP_SEC = TrackBar1->value();
  s.Mail.HTML_NOMES = CheckBoxHTML->isChecked();
  s.Mail.AC_NOMES = CheckBoxACNOMES->isChecked();
  for (int slot = 0; slot < 10; ++slot) s.Host[slot].NOTICE_OFF = NoticeOffValue(StateOf(CheckBoxAcOff[slot]));
}

void TFormCF3::ApplyBarSwitch() {
  TMainView& view = form_.View();
  // With the switch on, the bar text is refreshed and a hidden bar is shown, topmost or not as
  // CheckBox3 says. With the switch off, a visible bar is hidden.
  if (Settings().Mail.CHK_NEW[4]) {
    form_.UpdateBarText(0);
    if (!view.BarVisible()) view.ShowBar(CheckBox3->isChecked());
  } else if (view.BarVisible()) {
    view.HideBar();
  }
}

void TFormCF3::CheckBoxNew4Click() {
  // Written to Settings at once but not to the file; OkClick, FormClose or SpeedButton4Click
  // stores it.
  Settings().Mail.CHK_NEW[4] = CheckBoxNew4->isChecked() ? 1 : 0;
  ApplyBarSwitch();
}

void TFormCF3::Edit1Exit() {
  // A hidden bar gets nothing, and OkClick later copies the full bar settings to form_.Bar anyway.
  if (!form_.View().BarVisible()) return;
  form_.Bar.TEXT_01 = ToCp932(Edit1->text());
  form_.Bar.TEXT_02 = ToCp932(Edit2->text());
  form_.UpdateBarText(0);
}

// The font and colour pickers and the tool dialog open over this dialog, which stays open as the
// user left it: hidden while it runs modally, it would end as if cancelled, its ticks lost. When
// they close it comes back to the front.
void TFormCF3::BackToFront() {
  raise();
  activateWindow();
}

void TFormCF3::SpeedButton2Click() {
  // Only an accepted font is applied and saved to tarnwk.fnt; a failed save shows an error box and
  // nothing more.
  if (BarView().RunFontDialog(form_.FontDialog1)) {
    form_.UpdateBarText(0);
    if (!SaveFontFile(form_.Paths.At("tarnwk.fnt"), form_.FontDialog1))
      ShowBox(DialogBox("tarnwk.fnt に書き込めませんでした。", TMessageIcon::Error));
  }
  // Runs after either outcome.
  BackToFront();
}

void TFormCF3::SpeedButton3Click() {
  if (BarView().RunColourDialog(form_.ColorDialog1)) {
    // The accepted colour is applied to the bar panel, then saved to tarnwk.col.
    BarView().SetPanelColour(form_.ColorDialog1);
    if (!SaveColorFile(form_.Paths.At("tarnwk.col"), form_.ColorDialog1))
      ShowBox(DialogBox("tarnwk.col に書き込めませんでした。", TMessageIcon::Error));
  }
  BackToFront();
}

void TFormCF3::SpeedButton4Click() {
  const int savedTag = form_.Tag;
  // form_.Tag tells the tool dialog where it was opened from, and the saved value is restored
  // afterwards.
  form_.Tag = kTagToolsFromNotification;
  // The tool dialog reloads the settings as it is built: the bar switch as shown goes to the file
  // first (the cancel of this dialog puts it back).
  Settings().Mail.CHK_NEW[4] = CheckBoxNew4->isChecked() ? 1 : 0;
  // A failed store is reported, but the tool dialog still opens.
  if (const auto failure = StoreSettings(form_.Paths)) ShowBox(*failure);
  auto* tools = new TFormCF5(form_, this);
  tools->setFont(font());
  if (!TMessageService::ScriptedModal(tools->objectName().toStdString())) tools->exec();
  // The tool dialog is deleted right after its run, before this dialog comes forward again.
  delete tools;
  BackToFront();
  form_.Tag = savedTag;
  // Brings the bar back in line with the switch in Settings once the tool dialog has closed.
  ApplyBarSwitch();
}

void TFormCF3::ApplicationEvents1Activate() { BringCommonDialogsToFront(); }

void TFormCF3::SpeedButton1Click() {
  TSoundTestPlan plan;
  {
    // The wait cursor lives only in this block, so it ends before the question box appears.
    TWaitCursor cursor;
    plan = PlanSoundTest(form_);
  }
  // Any answer other than yes skips the test.
  if (ShowBox(SoundTestQuestion(plan)) != kMrYes) return;
  TWaitCursor cursor;
  // Playback waits through WaitWithEvents and repaints this dialog through the callback.
  PlaySoundTest(form_, plan, WaitWithEvents, [this] { repaint(); });
}

void TFormCF3::OkClick() {
  const TBarSettings bar = BarControls();
  tarn::IniFile ini = SettingsIni(form_.Paths);
  // A failed bar write shows the POPUPX error and keeps the dialog open with nothing stored.
  if (!WriteBarKeys(ini, bar)) {
    ShowBox(WriteFailedBox("POPUPX"));
    return;
  }
  StoreControls();
  // A failed settings store also keeps the dialog open, although the bar keys are already written
  // by then.
  if (const auto failure = StoreSettings(form_.Paths)) {
    ShowBox(*failure);
    return;
  }
  // form_.Bar takes the new bar only after both writes have succeeded.
  form_.Bar = bar;
  // Tag 1 tells FormClose that the close is confirmed.
  Tag = 1;
  close();
}

bool TFormCF3::FormClose() {
  // Closing is always allowed; a confirmed close has nothing to undo.
  if (Tag == 1) return true;
  // A cancel: the bar switch, live while the dialog was open (and stored before the tool dialog),
  // goes back. Font, colour and tools chosen meanwhile stay.
  Settings().Mail.CHK_NEW[4] = openedBarSwitch_;
  // A failed store is reported, but the dialog still closes.
  if (const auto failure = StoreSettings(form_.Paths)) ShowBox(*failure);
  return true;
}

void ShowNotificationDialog(Ttrnmain& form, QWidget* owner, const TFontSpec& menuFont, bool ownerVisible) {
  // The dialog is created on the heap and handed to RunSettingsDialog, which runs and deletes it.
  RunSettingsDialog(new TFormCF3(form, owner), menuFont, ownerVisible);
}

void RunNotificationSettingsFromBar(Ttrnmain& form, const TFontSpec& dialogFont, int x, int y) {
  // Created without an owner. The given font is applied, the dialog is fitted on screen and placed
  // at x, y for a hidden screen, then it runs unless scripted and is deleted.
  auto* dialog = new TFormCF3(form, nullptr);
  dialog->ApplyMenuFont(dialogFont);
  FitOnScreen(*dialog);
  dialog->PlaceOverHiddenScreen(x, y);
  if (!TMessageService::ScriptedModal(dialog->objectName().toStdString())) dialog->exec();
  delete dialog;
}
