/*
 * Builds the deletion settings dialog: twenty-five rule boxes numbered 1 to 25, ten per-account
 * boxes and three value edits, all filled from Settings() in the constructor. Box numbers map onto
 * CHK_DEL indexes through SwitchOfBox, except box 24, which stands for HTOX_ON; the constructor
 * reads through that map and StoreControls writes back through it. The layout places box 7 alone
 * in the allow group and the other twenty-four in two columns, with each value edit or the account
 * grid directly under the box it belongs to. ConnectHandlers is wired after loading and
 * CheckBoxDel9Tag is set last, so the warnings and the three pickers react only to changes the
 * user makes.
 */
#include "dialogs/formcf2.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "app/traymenu.h"
#include "dialogs/formcf8.h"
#include "dialogs/pickers.h"
#include "judge/htmlbridge.h"
#include "settings/settings.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"

namespace {

// The boxes by their number: caption and status-bar hint.
struct TBoxText {
  const char* Caption;
  const char* Hint;
};
// Index 0 is an unused null entry, so box n reads entry n; the constructor only reads indexes 1 to
// 25.
constexpr TBoxText kDelBoxes[26] = {
    {nullptr, nullptr},
    {"禁止リスト@差出人を使用 （Return-Path:）", "|禁止リスト@差出人を使用して削除対象を識別する （※Return-Path:のチェック，ONを推奨）"},
    {"禁止リスト@差出人を使用 （From:）", "|禁止リスト@差出人を使用して削除対象を識別する （※From:のチェック，ONを推奨）"},
    {"禁止リスト@差出人を使用 （Reply-To:）", "|禁止リスト@差出人を使用して削除対象を識別する （※Reply-To:のチェック，ONを推奨）"},
    {"禁止リスト@受取人を使用 （To:）", "|禁止リスト@受取人を使用して削除対象を識別する （※To:のチェック，ONを推奨）"},
    {"禁止リスト@ヘッダーを使用", "|禁止リスト@ヘッダーを使用して削除対象を識別する （※ヘッダー情報のチェック，ONを推奨）"},
    {"禁止リスト@本文を使用 （*）", "|禁止リスト@本文を使用して削除対象を識別する （※本文を受信する為，通信時間が増加）"},
    {"許可リストを使用 （保護対象の指定）", "|許可リストを使用して保護対象を識別する （※ONを推奨）"},
    {"件名に「未承諾広告※」および類似語を含む",
     "|件名に「未承諾広告※」「！広告！」「！連絡方法無！」とその類似語を含むメールを削除する （※ONを推奨）"},
    {"文字 （言語） コード指定で制限",
     "|Content-Type:で指定された文字（言語）コードで削除対象を識別する （※［...］で文字コードの指定）"},
    {"本文内の文字コード指定も確認 （*）", "|本文内のContent-Type:も確認する （※マルチパートメールで必要，通信時間が増加）"},
    {"件名＆本文の２バイト文字が計４個以下 （*）",
     "|件名＆本文の２バイト文字が計４個以下の（欧文らしき）メールを削除する （※本文を受信する為，通信時間が増加）"},
    {"添付ファイルの拡張子で制限 （*）", "|添付ファイルの拡張子で削除対象を識別する （※本文を受信する為，通信時間が増加）"},
    {"宛先 （To:） に指定アドレスが含まれない",
     "|指定アドレス（通常は自分のアドレス）が To: に含まれないメールを削除する （※［...］でアドレス指定）"},
    {"許可リストに登録されていない",
     "|許可リストに登録されていないメールを削除する （※許可リストの内 ##<body> や %%##<body> 指定は無効）"},
    {"メールサイズで制限", "|メールサイズが制限値以上なら削除する"},
    {"禁止リスト@複数要素を使用", "|禁止リスト@複数要素を使用して削除対象を識別する （※ONを推奨）"},
    {"本文受信が必要な禁止リストも使用 （*）", "|本文受信が必要な禁止リスト@複数要素も使用する （※本文を受信する為，通信時間が増加）"},
    {"引用行は無視", "|指定された引用符（半角記号）で始まる行をチェック対象外とする"},
    {"禁止リスト@正規表現を使用 （*）",
     "|禁止リスト@正規表現を使用して削除対象を識別する （※本文に関する条件が含まれる場合，通信時間が増加）"},
    {"日付 （Date:） が無いか不正な書式",
     "|日付 （Date:） が含まれていないか不正な （RFC-2822に準拠しない） 書式のメールを削除する"},
    {"テンプレートを使用 （*）", "|テンプレートを使用して削除対象を識別する （※［...］でテンプレートの選択）"},
    {"本文関連のチェックを禁止 （=）", "|本文関連のチェックを一律禁止とする （※通常はOFF）"},
    {"禁止リスト@受取人を使用 （Cc:）", "|禁止リスト@受取人を使用して削除対象を識別する （※Cc:のチェック，ONを推奨）"},
    {"html形式の本文チェックに HtoX を使用 （*）", "|html形式の本文チェックに HtoX を使用する （※タグ抜きで本文を再チェックする）"},
    {"禁止リスト@件名を使用 （Subject:）", "|禁止リスト@件名を使用して削除対象を識別する （※Subject:のチェック，ONを推奨）"},
};
// The designed width of the extension edit, which FitExtensionField also keeps as its floor.
constexpr int kExtensionFieldWidth = 200;

// The deletion switch CHK_DEL_n of box n: box 25 holds CHK_DEL_24, box 24 holds HTOX_ON (0 here).
int SwitchOfBox(int box) { return box == 25 ? 24 : box == 24 ? 0 : box; }

// The two groups' boxes, in the order shown: left and right column of the deletion rules.
constexpr int kLeftColumn[] = {1, 2, 3, 4, 23, 25, 5, 16, 17, 19, 6, 21, 22};
constexpr int kRightColumn[] = {8, 9, 10, 11, 12, 13, 14, 15, 18, 20, 24};

}  // namespace

TFormCF2::TFormCF2(Ttrnmain& form, TFileOpener* opener, QWidget* owner)
    : TSettingsDialog(form, *SettingsDialogOfPage(2), owner), opener_(opener) {
  const TSettings& s = Settings();
  for (int n = 1; n <= 25; ++n) {
    auto* box = new QCheckBox(FromCp932(kDelBoxes[n].Caption), this);
    box->setObjectName(QStringLiteral("CheckBoxDel%1").arg(n));
    SetHint(box, kDelBoxes[n].Hint);
    // Checked states are set before ConnectHandlers runs, so loading triggers no handler.
    box->setChecked(n == 24 ? s.Debug.HTOX_ON != 0 : s.Mail.CHK_DEL[SwitchOfBox(n)] != 0);
    CheckBoxDel[n] = box;
  }
  for (int slot = 0; slot < 10; ++slot) {
    auto* box = new QCheckBox(QStringLiteral("No.") + FromCp932(SlotLabel(slot)), this);
    // Slots 0 to 8 are named CheckBoxToOnly1 to CheckBoxToOnly9, and slot 9 is named
    // CheckBoxToOnlyA.
    box->setObjectName(QStringLiteral("CheckBoxToOnly") + (slot < 9 ? QString::number(slot + 1) : QStringLiteral("A")));
    SetHint(box, "|適用アカウントを選択する");
    box->setChecked(s.Host[slot].TO_ONLY != 0);
    CheckBoxToOnly[slot] = box;
  }
  auto label = [this](const char* name, const char* caption) {
    auto* l = new QLabel(FromCp932(caption), this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  EditInyofu = NewEdit("EditInyofu", 10, "|引用符と見なす半角記号を指定する （※複数指定可）", s.Mail.Inyofu);
  EditDelExt = NewEdit("EditDelExt", 1000, "|削除対象とする拡張子を指定する （※ドット（.）は不要，複数指定はコロン（:）で区切る）",
                    s.Mail.DelExt);
  EditDelSize = NewEdit("EditDelSize", 10, "|メールサイズの制限値を 1～10240KB の間で指定する", std::to_string(s.Mail.MAIL_SIZE));
  LabelInyofu = label("LabelInyofu", "引用符");
  LabelDelExt = label("LabelDelExt", "拡張子");
  LabelDelSize = label("LabelDelSize", "制限値 （KB）");
  auto dots = [this](const char* name, int box) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QStringLiteral("..."));
    // The button copies its box's status-bar hint, so that box must already exist. Box 21 pairs
    // with SpeedButton1, box 13 with SpeedButton2 and box 9 with SpeedButton3.
    b->setStatusTip(CheckBoxDel[box]->statusTip());
    return b;
  };
  SpeedButton1 = dots("SpeedButton1", 21);
  SpeedButton2 = dots("SpeedButton2", 13);
  SpeedButton3 = dots("SpeedButton3", 9);

  // Layout: the allow group, then the deletion rules in two columns with their values beside them.
  Label9 = SectionLabel("許可条件の設定");
  Label9->setObjectName(QStringLiteral("Label9"));
  Label10 = SectionLabel("削除条件の設定");
  Label10->setObjectName(QStringLiteral("Label10"));
  ContentLayout->addWidget(Label9);
  ContentLayout->addWidget(CheckBoxDel[7]);
  ContentLayout->addWidget(Label10);
  auto* columns = new QHBoxLayout;
  columns->setSpacing(16);
  auto column = [this](const int* boxes, size_t count) {
    auto* c = new QVBoxLayout;
    c->setSpacing(2);
    for (size_t i = 0; i < count; ++i) {
      const int n = boxes[i];
      auto* row = new QHBoxLayout;
      row->addWidget(CheckBoxDel[n]);
      if (n == 21) row->addWidget(SpeedButton1);
      if (n == 13) row->addWidget(SpeedButton2);
      if (n == 9) row->addWidget(SpeedButton3);
      row->addStretch(1);
      c->addLayout(row);
      // A value row is indented 20 pixels under its box: label first, then the edit at a fixed
      // width.
      auto value = [this, c](QLabel* l, QLineEdit* e, int width) {
        auto* r = new QHBoxLayout;
        r->addSpacing(20);
        r->addWidget(l);
        e->setFixedWidth(width);
        r->addWidget(e);
        r->addStretch(1);
        c->addLayout(r);
      };
      if (n == 12) value(LabelDelExt, EditDelExt, kExtensionFieldWidth);
      if (n == 15) value(LabelDelSize, EditDelSize, 60);
      if (n == 18) value(LabelInyofu, EditInyofu, 60);
      // The ten account boxes sit in two rows of five under box 14; slot 7, for example, goes to
      // row 1, column 2.
      if (n == 14) {
        auto* grid = new QGridLayout;
        grid->setContentsMargins(20, 0, 0, 0);
        grid->setHorizontalSpacing(4);
        for (int slot = 0; slot < 10; ++slot) grid->addWidget(CheckBoxToOnly[slot], slot / 5, slot % 5);
        c->addLayout(grid);
      }
    }
    c->addStretch(1);
    return c;
  };
  columns->addLayout(column(kLeftColumn, std::size(kLeftColumn)));
  columns->addLayout(column(kRightColumn, std::size(kRightColumn)));
  ContentLayout->addLayout(columns);

  AddOkCancel(Button1, Button2);

  // Button heights and the extension width are fitted once the layout exists; changeEvent repeats
  // both on font changes.
  FitDotsButtons();
  FitExtensionField();
  // The converter's box: usable only when the converter lies in the program folder; it keeps and
  // stores its value either way.
  CheckBoxDel[24]->setEnabled(!HtmlConverterPath(form_.Paths.ProgramDir).empty());

  ConnectHandlers();
  CheckBoxDel9Tag = 1;
}

void TFormCF2::FitDotsButtons() {
  // The "..." buttons as high as a label's line plus one pixel, also after the screen's font.
  if (!SpeedButton3) return;  // still being built
  const int height = QFontMetrics(font()).height() + 1;
  for (QToolButton* b : {SpeedButton1, SpeedButton2, SpeedButton3}) b->setFixedHeight(height);
}

void TFormCF2::FitExtensionField() {
  // EditDelExt is null until the constructor creates it, so an early font change is ignored.
  if (!EditDelExt) return;
  // A line edit's size hint is 17 "x" wide and its frame and margins: those beside the text.
  const QFontMetrics metrics(EditDelExt->font());
  // For example, with a size hint of 150 pixels and an "x" 7 pixels wide, beside is 150 - 119 =
  // 31.
  const int beside = EditDelExt->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
  // Text width plus frame plus one pixel; with 400 pixels of text and the 31 above, this gives
  // 432.
  const int whole = metrics.horizontalAdvance(EditDelExt->text()) + beside + 1;
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // Capped at half the available screen width, which is 960 on a 1920-pixel screen. With no screen
  // at all, the cap equals the width itself, so nothing is cut.
  const int widest = screen ? screen->availableGeometry().width() / 2 : whole;
  // The result never falls below kExtensionFieldWidth: a width of 432 stays 432, while a short
  // text 100 pixels wide gives 200.
  EditDelExt->setFixedWidth(std::max(kExtensionFieldWidth, std::min(whole, widest)));
}

void TFormCF2::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    FitDotsButtons();
    FitExtensionField();
  }
  TSettingsDialog::changeEvent(event);
}

void TFormCF2::ConnectHandlers() {
  // Each handler acts on the change only once the dialog is loaded.
  auto on = [this](int n, std::function<void(bool)> handler) {
    // toggled fires only on a real change of the checked state, and the tag gate blocks any change
    // made during construction.
    connect(CheckBoxDel[n], &QCheckBox::toggled, this, [this, handler](bool checked) {
      if (CheckBoxDel9Tag != 0) handler(checked);
    });
  };
  on(9, [this](bool checked) {
    if (checked) EditCharsetFilter();
  });
  on(13, [this](bool checked) {
    if (checked) EditRequiredToAddresses();
  });
  // Box 21 routes both directions to SpeedButton1Click, which itself ignores the unchecking.
  on(21, [this](bool) { SpeedButton1Click(CheckBoxDel[21]); });
  // These five rules need the mail body, so turning any of them on shows the same warning.
  for (int n : {6, 10, 11, 12, 17})
    on(n, [this](bool checked) {
      if (checked) Warn(kBodyNeededWarning);
    });
  on(19, [this](bool checked) {
    if (checked) Warn(kRegexBodyWarning);
  });
  on(14, [this](bool checked) {
    if (checked) Warn(kNotAllowedWarning);
  });
  on(22, [this](bool checked) {
    if (checked) Warn(kNoBodyChecksWarning);
  });
  on(7, [this](bool checked) {
    // Unlike the other boxes, the allow list box warns when it is turned off.
    if (!checked) Warn(kAllowListOffWarning);
  });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { EditRequiredToAddresses(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { EditCharsetFilter(); });
}

void TFormCF2::EditCharsetFilter() {
  auto picker = std::make_unique<TFormC2>(this);
  picker->SetSwitches(ReadCharsetSwitches(form_.Paths));
  if (!picker->Run()) return;
  if (const auto failure = WriteCharsetSwitches(form_.Paths, picker->Switches())) ShowBox(*failure);
}

void TFormCF2::EditRequiredToAddresses() {
  auto picker = std::make_unique<TFormC4>(this);
  picker->SetAddresses(ReadRequiredAddresses(form_.Paths));
  if (!picker->Run()) return;
  if (const auto failure = WriteRequiredAddresses(form_.Paths, picker->Addresses())) ShowBox(*failure);
}

void TFormCF2::SpeedButton1Click(QObject* sender) {
  // Applies the same loaded gate as the handlers, because this public method is also reached from
  // the button.
  if (CheckBoxDel9Tag == 0) return;
  const bool fromBox = sender == CheckBoxDel[21];
  // Unchecking box 21 opens nothing, while the button always opens the chooser.
  if (fromBox && !CheckBoxDel[21]->isChecked()) return;
  auto chooser = std::make_unique<TFormCF8>(form_.Paths, opener_, this);
  chooser->setFont(font());
  // Rows are four pixels taller than one line of the dialog's font.
  chooser->SetRowHeight(QFontMetrics(font()).height() + 4);
  // Only the box path warns, and the warning shows before the chooser runs.
  if (fromBox) Warn(kTemplateUseWarning);
  // The chooser runs modally only when ScriptedModal returns false for its object name; the
  // unique_ptr deletes it either way.
  if (!TMessageService::ScriptedModal(chooser->objectName().toStdString())) chooser->exec();
}

// Only the size text is checked; the extension and quote texts are stored as typed.
std::optional<TMessageBoxRequest> TFormCF2::ValidateFields() { return RefuseDeletionFields(ToCp932(EditDelSize->text())); }

void TFormCF2::StoreControls() {
  TSettings& s = Settings();
  for (int n = 1; n <= 25; ++n)
    if (n != 24) s.Mail.CHK_DEL[SwitchOfBox(n)] = CheckBoxDel[n]->isChecked();
  s.Debug.HTOX_ON = CheckBoxDel[24]->isChecked();
  s.Mail.DelExt = ToCp932(EditDelExt->text());
  s.Mail.Inyofu = ToCp932(EditInyofu->text());
  // Parses the size text into MAIL_SIZE within kMailSizeMin and kMailSizeMax; ValidateFields has
  // already run on the same text.
  ReadWholeNumber(ToCp932(EditDelSize->text()), kMailSizeMin, kMailSizeMax, s.Mail.MAIL_SIZE);
  for (int slot = 0; slot < 10; ++slot) s.Host[slot].TO_ONLY = CheckBoxToOnly[slot]->isChecked();
}

void ShowDeletionSettingsDialog(Ttrnmain& form, QWidget* owner, const TFontSpec& menuFont, bool ownerVisible,
                                TFileOpener* opener) {
  // The dialog is created on the heap and handed to RunSettingsDialog, which runs and deletes it;
  // opener is passed through for the template chooser.
  RunSettingsDialog(new TFormCF2(form, opener, owner), menuFont, ownerVisible);
}
