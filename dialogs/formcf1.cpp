/*
 * Builds, fills and stores the basic settings dialog: eight numeric edits for the check schedule,
 * receiving limits and log size, plus switches that map one to one onto fields of Settings(). The
 * constructor runs BuildControls, then LoadControls, then ConnectHandlers, and only then sets
 * CheckBoxNew5Tag to 1, so every handler ignores state changes made while the dialog is built. On
 * a confirmed close, ValidateFields checks the edits as read by Fields, then StoreControls writes
 * them and AfterStore runs. The hour picker reached from CheckBoxNew5 or SpeedButton1 writes its
 * own data at its own OK, apart from this dialog's result.
 */
#include "dialogs/formcf1.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <utility>

#include "check/checkrun.h"
#include "dialogs/pickers.h"
#include "settings/settings.h"
#include "tray/qtext.h"

namespace {

// Byte limit applied to each numeric edit through LimitBytes.
constexpr size_t kEditMax = 10;

}  // namespace

TFormCF1::TFormCF1(Ttrnmain& form, QWidget* owner) : TSettingsDialog(form, *SettingsDialogOfPage(1), owner) {
  BuildControls();
  LoadControls();
  ConnectHandlers();
  CheckBoxNew5Tag = 1;
}

void TFormCF1::BuildControls() {
  // Makes one numeric edit and its label. The label's object name is "Label" plus the edit name
  // after its first four characters, so "EditMailCnt" gives "LabelMailCnt". Every name passed here
  // must therefore start with a four-character prefix.
  auto edit = [this](const char* name, QLabel*& label, const char* caption, const char* hint) {
    label = new QLabel(FromCp932(caption), this);
    label->setObjectName(QStringLiteral("Label") + QString::fromLatin1(name + 4));
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    LimitBytes(e, kEditMax);
    e->setFixedWidth(64);
    SetHint(e, hint);
    return e;
  };

  EditMailCnt = edit("EditMailCnt", LabelMailCnt, "自動チェックの間隔 （分）",
                     "|自動チェックの間隔を 3～1440 分の間で指定 （※自動チェックしない場合は 0，ダイヤルアップ環境では接続中のみ有効）");
  EditMailSup = edit("EditMailSup", LabelMailSup, "自動チェックの遅延時間 （秒）",
                     "|常駐開始から最初の自動チェックまでの遅延時間を 0～120 秒の間で指定");
  CheckBoxNew3 = NewCheckBox("CheckBoxNew3", "常駐直後の自動チェックをスキップ", "|常駐直後の（最初の）自動チェックをスキップする");
  const char* hoursHint = "|自動チェックを実行する時間帯を制限（指定）する （※［...］で時間帯の選択）";
  CheckBoxNew5 = NewCheckBox("CheckBoxNew5", "自動チェックを時間帯で制限", hoursHint);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral("..."));
  SetHint(SpeedButton1, hoursHint);
  CheckBoxFsStop = NewCheckBox("CheckBoxFsStop", "全画面アプリ実行中は自動チェックを停止",
                               "|全画面アプリ（スクリーンセーバー等）実行中はメールチェック＆外部ツールの自動実行を停止する");

  EditHLines = edit("EditHLines", LabelHLines, "本文の受信行数 （ヘッダー受信時）",
                    "|ヘッダー受信時に同時受信する本文データの行数を 0～5000 の範囲で指定");
  EditBLines = edit("EditBLines", LabelBLines, "本文の受信行数 （本文チェック時）",
                    "|本文チェック時に受信する本文データの行数を 0 （全文） か 10～5000 の範囲で指定");
  EditSessCnt = edit("EditSessCnt", LabelSessCnt, "セッション毎の最大処理件数",
                     "|セッション毎の最大処理件数を 0 （無制限） または 10～1000 件の間で指定する （※設定件数毎に再接続）");
  EditTimeOut = edit("EditTimeOut", LabelTimeOut, "タイムアウト時間 （秒）",
                     "|交信時（メールチェック時）のタイムアウト時間を 20～600 秒の間で指定");
  EditRetryCnt = edit("EditRetryCnt", LabelRetryCnt, "エラー発生時のリトライ回数", "|交信エラー発生時のリトライ回数を 1～3 回の間で指定");
  // Dial-up has no meaning here (always connected); its two switches are kept and stored only.
  CheckBoxDialUser = NewCheckBox("CheckBoxDialUser", "ダイヤルアップ環境で使用 （*）",
                                 "|ダイヤルアップ環境ならON，常時接続環境ならOFF （※重要）");
  CheckBoxDialHang = NewCheckBox("CheckBoxDialHang", "着信時はダイヤルアップ接続を継続",
                                 "|ダイヤルアップ接続を本ツールから呼び出した場合のみ有効 （※事前に接続していた場合は無効）");
  CheckBoxRETR = NewCheckBox("CheckBoxRETR", "全文受信でTOPコマンドを使用",
                             "|全文受信でRETRコマンドの代りにTOPコマンドを使用する （※通常はOFF）");
  CheckBoxRefresh = NewCheckBox("CheckBoxRefresh", "<アカウント>の情報をサーバーと同期",
                                "|メールチェック時に<アカウント>の情報をサーバーと同期する （※通常はOFF）");
  CheckBoxIdle = NewCheckBox("CheckBoxIdle", "メールチェック中は優先順位クラスを下げる",
                             "|メールチェック中は本ツールの優先順位クラスを下げてPCの負荷を低減する");

  CheckBoxHedLog = NewCheckBox("CheckBoxHedLog", "削除メールの個別ログを記録 （header）",
                               "|削除理由などを記載した個別ログ（ヘッダー情報を含む）を記録する （※ONを推奨）");
  CheckBoxBodyLog = NewCheckBox("CheckBoxBodyLog", "削除メールの個別ログを記録 （body） （*）",
                                "|個別ログ（本文データを含む）を記録する （※グレーONなら本文関連の削除条件に該当した場合のみ記録） （※重要）");
  CheckBoxBodyLog->setTristate(true);
  CheckBoxNewLog = NewCheckBox("CheckBoxNewLog", "新着メールの個別ログを記録",
                               "|新着理由を記載した個別ログ（受信済みデータを含む）を記録する （※ONを推奨）");
  CheckBoxDebug = NewCheckBox("CheckBoxDebug", "交信データを記録 （デバック情報）", "|交信データを記録する （※デバック情報の記録，普段はOFF）");
  CheckBoxLog = NewCheckBox("CheckBoxLog", "新着＆削除ログのサイズを制限", "|新着＆削除ログのサイズを制限する （※ログの肥大化防止，ONを推奨）");
  EditLogSize = edit("EditLogSize", LabelLogSize, "制限値 （KB）", "|制限値を 50～2500KB の間で指定 （※50KBで約170件分の記録が可能）");
  CheckBoxSeiri = NewCheckBox("CheckBoxSeiri", "リスト保存時に重複項目を削除",
                              "|重複項目を完全一致で削除する場合はグレーON （※推奨），ドメイン指定を考慮して削除する場合は完全ON");
  CheckBoxSeiri->setTristate(true);
  CheckBoxTextStop = NewCheckBox("CheckBoxTextStop", "リスト＆ログを開いたときに停止しない （*）",
                                 "|常駐タイプのテキストエディタ（秀丸等）を使用している場合は必ずON，そうでないならOFFを推奨 （※注意）");

  // Layout: three groups under their section labels, the schedule and the logs on the left, the
  // receiving environment on the right; numbers right of their labels.
  QVBoxLayout* left = nullptr;
  QVBoxLayout* right = nullptr;
  // NewColumns hands back the two column layouts through its reference arguments; both pointers
  // stay null until it returns.
  NewColumns(left, right);
  // Each section is a grid whose third column takes all spare width, so the label and edit columns
  // keep their natural width on the left.
  auto group = [this](QVBoxLayout* column, QLabel*& section, const char* name, const char* caption) {
    QGridLayout* grid = NewSection(column, section, name, caption);
    grid->setColumnStretch(2, 1);
    return grid;
  };
  auto number = [](QGridLayout* grid, QLabel* label, QLineEdit* e) {
    // Appends at the grid's current row count, so rows follow the order of the calls below.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(e, row, 1);
  };
  auto line = [](QGridLayout* grid, QWidget* w, QWidget* beside = nullptr) {
    const int row = grid->rowCount();
    // Without a companion widget the box spans all three columns. With one, the box takes column 0
    // and the companion sits left-aligned in column 1, as the "..." button does beside
    // CheckBoxNew5.
    grid->addWidget(w, row, 0, 1, beside ? 1 : 3);
    if (beside) grid->addWidget(beside, row, 1, Qt::AlignLeft);
  };
  QGridLayout* g1 = group(left, Label1, "Label1", "メールチェックの設定");
  number(g1, LabelMailCnt, EditMailCnt);
  number(g1, LabelMailSup, EditMailSup);
  line(g1, CheckBoxNew3);
  line(g1, CheckBoxNew5, SpeedButton1);
  line(g1, CheckBoxFsStop);
  QGridLayout* g2 = group(right, Label2, "Label2", "受信環境＆動作の設定");
  number(g2, LabelHLines, EditHLines);
  number(g2, LabelBLines, EditBLines);
  number(g2, LabelSessCnt, EditSessCnt);
  number(g2, LabelTimeOut, EditTimeOut);
  number(g2, LabelRetryCnt, EditRetryCnt);
  for (QCheckBox* b : {CheckBoxDialUser, CheckBoxDialHang, CheckBoxRETR, CheckBoxRefresh, CheckBoxIdle}) line(g2, b);
  QGridLayout* g3 = group(left, Label3, "Label3", "リスト＆ログ関連の設定");
  for (QCheckBox* b : {CheckBoxHedLog, CheckBoxBodyLog, CheckBoxNewLog, CheckBoxDebug, CheckBoxLog}) line(g3, b);
  number(g3, LabelLogSize, EditLogSize);
  line(g3, CheckBoxSeiri);
  line(g3, CheckBoxTextStop);
  left->addStretch(1);
  right->addStretch(1);

  // Button1 and Button2 receive the OK and Cancel buttons that AddOkCancel creates.
  AddOkCancel(Button1, Button2);

  // Sized once the layout exists; changeEvent repeats this when the font changes later.
  SpeedButton1->setFixedHeight(QFontMetrics(font()).height() + 1);
}

void TFormCF1::LoadControls() {
  const TSettings& s = Settings();
  const std::pair<QLineEdit*, long long> numbers[] = {
      {EditMailCnt, s.Mail.MailCheckCnt}, {EditMailSup, s.Mail.MailStartUp}, {EditHLines, s.Mail.H_LINES},
      {EditBLines, s.Mail.B_LINES},       {EditSessCnt, s.Mail.SESS_CNT},    {EditTimeOut, s.Debug.TIME_OUT},
      {EditRetryCnt, s.Debug.RETRY_CNT},  {EditLogSize, s.Mail.LOG_SIZE}};
  // Numbers are shown as their decimal text, so a stored interval of 15 appears as "15".
  for (const auto& [e, value] : numbers) ShowStoredText(e, std::to_string(value));
  const std::pair<QCheckBox*, int> switches[] = {
      {CheckBoxNew3, s.Mail.CHK_NEW[3]},  {CheckBoxNew5, s.Mail.CHK_NEW[5]},  {CheckBoxFsStop, s.Mail.FS_STOP},
      {CheckBoxDialUser, s.Other.DIAL_USER}, {CheckBoxDialHang, s.Other.DIAL_HANG}, {CheckBoxRETR, s.Debug.BODY_TOP},
      {CheckBoxRefresh, s.Mail.HOST_REF}, {CheckBoxIdle, s.Debug.IDLE_CHK},   {CheckBoxHedLog, s.Debug.LOG_HED},
      {CheckBoxNewLog, s.Debug.LOG_NEW},  {CheckBoxDebug, s.Debug.NMAIL_LOG}, {CheckBoxLog, s.Mail.LOG_CUT},
      {CheckBoxTextStop, s.Other.TEXT_STOP}};
  // Each int setting shows as checked when it is non-zero.
  for (const auto& [b, on] : switches) b->setChecked(on);
  // The tri-state boxes are set from helpers that combine the stored values into one state;
  // StoreControls uses the reverse helpers to split it again.
  CheckBoxBodyLog->setCheckState(QtState(BodyLogState(s.Debug.LOG_BODY, s.Debug.LOG_BODY2)));
  CheckBoxSeiri->setCheckState(QtState(ListTidyState(s.Other.LIST_SEIRI)));
}

void TFormCF1::changeEvent(QEvent* event) {
  // The "..." button as high as a label's line plus one pixel, also after the screen's font.
  if (event->type() == QEvent::FontChange && SpeedButton1) SpeedButton1->setFixedHeight(QFontMetrics(font()).height() + 1);
  TSettingsDialog::changeEvent(event);
}

void TFormCF1::ConnectHandlers() {
  // Each handler acts on the change only once the dialog is loaded.
  auto on = [this](QCheckBox* box, std::function<void(Qt::CheckState)> handler) {
    // stateChanged delivers an int, which is cast back to Qt::CheckState. The gate on
    // CheckBoxNew5Tag suppresses warnings and the picker during construction.
    connect(box, &QCheckBox::stateChanged, this, [this, handler](int state) {
      if (CheckBoxNew5Tag != 0) handler(static_cast<Qt::CheckState>(state));
    });
  };
  on(CheckBoxNew5, [this](Qt::CheckState s) {
    // Only turning the box on opens the picker. Turning it off opens nothing and leaves the stored
    // hours as they are.
    if (s == Qt::Checked) EditCheckTimeSlots();
  });
  on(CheckBoxBodyLog, [this](Qt::CheckState s) {
    // The partially checked and the fully checked state each have their own warning; unchecking
    // warns nothing.
    if (s == Qt::PartiallyChecked) Warn(kBodyLogGrayedWarning);
    if (s == Qt::Checked) Warn(kBodyLogCheckedWarning);
  });
  on(CheckBoxRefresh, [this](Qt::CheckState s) {
    if (s == Qt::Checked) Warn(kRefreshWarning);
  });
  on(CheckBoxHedLog, [this](Qt::CheckState s) {
    if (s == Qt::Unchecked) Warn(kHeaderLogOffWarning);
  });
  on(CheckBoxNewLog, [this](Qt::CheckState s) {
    if (s == Qt::Unchecked) Warn(kNewMailLogOffWarning);
  });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { EditCheckTimeSlots(); });
}

void TFormCF1::EditCheckTimeSlots() {
  // The unique_ptr deletes the picker on every return path, including cancel.
  auto picker = std::make_unique<TFormC3>(this);
  picker->SetHours(ReadCheckHours(form_.Paths));
  // A cancel leaves the stored hours untouched.
  if (!picker->Run()) return;
  // A failed write yields a message box request, which is shown here; a successful write yields
  // nothing.
  if (const auto failure = WriteCheckHours(form_.Paths, picker->Hours())) ShowBox(*failure);
}

TBasicFields TFormCF1::Fields() const {
  // Holds the raw edit texts converted to CP932 without parsing. ValidateFields and StoreControls
  // both read the dialog through this one snapshot.
  TBasicFields f;
  f.MailCheckCnt = ToCp932(EditMailCnt->text());
  f.MailStartUp = ToCp932(EditMailSup->text());
  f.LogSize = ToCp932(EditLogSize->text());
  f.TimeOut = ToCp932(EditTimeOut->text());
  f.RetryCnt = ToCp932(EditRetryCnt->text());
  f.HLines = ToCp932(EditHLines->text());
  f.BLines = ToCp932(EditBLines->text());
  f.SessCnt = ToCp932(EditSessCnt->text());
  return f;
}

std::optional<TMessageBoxRequest> TFormCF1::ValidateFields() {
  // The minimum check interval from Settings goes along with the texts. A returned request stands
  // for a refused value.
  return RefuseBasicFields(Fields(), Settings().Debug.CHKTIME_MIN);
}

void TFormCF1::StoreControls() {
  TSettings& s = Settings();
  // StoreBasicNumbers converts and writes the eight numbers; the switches that follow are stored
  // as 0 or 1.
  StoreBasicNumbers(Fields());
  s.Mail.CHK_NEW[3] = CheckBoxNew3->isChecked();
  s.Mail.CHK_NEW[5] = CheckBoxNew5->isChecked();
  s.Mail.FS_STOP = CheckBoxFsStop->isChecked();
  s.Other.DIAL_USER = CheckBoxDialUser->isChecked();
  s.Other.DIAL_HANG = CheckBoxDialHang->isChecked();
  s.Debug.BODY_TOP = CheckBoxRETR->isChecked();
  s.Mail.HOST_REF = CheckBoxRefresh->isChecked();
  s.Debug.IDLE_CHK = CheckBoxIdle->isChecked();
  s.Debug.LOG_HED = CheckBoxHedLog->isChecked();
  StoreBodyLogState(StateOf(CheckBoxBodyLog), s.Debug.LOG_BODY, s.Debug.LOG_BODY2);
  s.Debug.LOG_NEW = CheckBoxNewLog->isChecked();
  s.Debug.NMAIL_LOG = CheckBoxDebug->isChecked();
  s.Mail.LOG_CUT = CheckBoxLog->isChecked();
  s.Other.LIST_SEIRI = ListTidyValue(StateOf(CheckBoxSeiri));
  s.Other.TEXT_STOP = CheckBoxTextStop->isChecked();
}

void TFormCF1::AfterStore() {
  // Runs after storing, so it sees the new NMAIL_LOG. With CheckBoxDebug off, the accounts' trace
  // files are removed.
  if (!Settings().Debug.NMAIL_LOG) RemoveAccountTraces(form_.Paths);
}

void ShowBasicSettingsDialog(Ttrnmain& form, QWidget* owner, const TFontSpec& menuFont, bool ownerVisible) {
  // The dialog is created on the heap and handed to RunSettingsDialog, which runs and deletes it.
  RunSettingsDialog(new TFormCF1(form, owner), menuFont, ownerVisible);
}
