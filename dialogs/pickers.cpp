/*
 * Builds the small pickers of the settings dialogs on one base, TPickerDialog: a fixed-size dialog
 * whose subclasses put their widgets into ContentLayout, above an OK and cancel row. Run shows it
 * modally and reports whether OK closed it, through the Tag that Button1Click sets. TFormC2 holds
 * a check box per character-set switch, TFormC3 a toggle button per hour, TFormC4 a two-column
 * grid of labelled address rows. Each subclass's Set method fills its widgets from a std::array of
 * kCharsetSwitches, kCheckHours or kAddressRows entries, and its getter reads them back into one,
 * entry i to widget i.
 */
#include "dialogs/pickers.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/help.h"
#include "dialogs/settingsdialog.h"
#include "tray/helpkey.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/screenfit.h"

TPickerDialog::TPickerDialog(const char* className, const char* caption, QWidget* owner) : QDialog(owner) {
  setObjectName(QString::fromLatin1(className));
  setWindowTitle(FromCp932(caption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The opener's font, before the picker lays itself out for it.
  if (owner) setFont(owner->font());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 8, 8, 8);
  outer->setSpacing(8);
  // SetFixedSize makes the dialog take exactly its layout's size, so the widgets each subclass
  // adds decide it.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  ContentLayout = new QVBoxLayout;
  ContentLayout->setSpacing(4);
  // The contents scroll where the picker would not fit on its screen (the character sets' long
  // captions at a large font on a laptop's screen), OK and "キャンセル" staying below them. The part
  // that scrolls ends in a stretch, so that no layout of the contents is taken for a row of buttons.
  auto* scrolling = new QVBoxLayout;
  scrolling->setContentsMargins(0, 0, 0, 0);
  scrolling->addLayout(ContentLayout);
  scrolling->addStretch(1);
  outer->addLayout(scrolling);
  ScrollsWhenTooLarge(*this, scrolling);
  // Button1 and Button2 come from OkCancelRow and are connected only after it.
  outer->addLayout(OkCancelRow(this, Button1, Button2));
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TPickerDialog::Button1Click() {
  // Tag is set only here; cancel, the close box and Escape reject without setting it.
  Tag = 1;
  accept();
}

void TPickerDialog::Button2Click() { reject(); }

bool TPickerDialog::Run() {
  // When ScriptedModal takes the picker by its object name, the dialog is not shown and Run
  // reports no OK.
  if (TMessageService::ScriptedModal(objectName().toStdString())) return false;
  exec();
  return Tag == 1;
}

// ---- TFormC2 ----

namespace {

struct TCharsetBox {
  const char* Caption;
  bool Shown;
};
// One entry per switch, in the switches' order; a hidden entry still gets a box, so the indexes of
// SetSwitches and Switches line up.
constexpr TCharsetBox kCharsetBoxes[kCharsetSwitches] = {
    {"日本語 (自動選択) [_autodetect]", false},
    {"韓国語 (自動選択) [_autodetect_kr]", true},
    {"日本語 (シフト JIS) [iso-2022-jp][shift_jis][euc-jp]", false},
    {"繁体字中国語 (Big5) [big5]", true},
    {"韓国語 [ks_c_5601 ][ks_c_5601-1987][euc-kr][iso-2022-kr]", true},
    {"簡体字中国語 (GB2312) [gb2312][hz-gb-2312]", true},
    {"中央ヨーロッパ言語 (DOS) [ibm852]", true},
    {"キリル言語 (DOS) [ibm866]", true},
    {"西ヨーロッパ言語 (Windows) [iso-8859-1][windows-1252][us-ascii]", true},
    {"中央ヨーロッパ言語 (Windows) [iso-8859-2][windows-1250]", true},
    {"トルコ語 (Windows) [iso-8859-3][iso-8859-9][windows-1254]", true},
    {"バルト言語 (Windows) [iso-8859-4][windows-1257]", true},
    {"キリル言語 (Windows) [iso-8859-5][koi8-r][koi8-ru][windows-1251]", true},
    {"アラビア語 (Windows) [iso-8859-6][windows-1256][dos-720][asmo-708]", true},
    {"ギリシャ語 (Windows) [iso-8859-7][windows-1253]", true},
    {"ヘブライ語 (Windows) [iso-8859-8][windows-1255][iso-8859-8-i][dos-862]", true},
    {"Unicode [utf-7][utf-8][unicode]", false},
    {"ベトナム語 (Windows) [windows-1258]", true},
    {"タイ語 (Windows) [windows-874][dos-874]", true},
    {"ユーザー定義 [x-user-defined]", false},
    {"自動選択 [_autodetect_all]", false},
};

}  // namespace

TFormC2::TFormC2(QWidget* owner) : TPickerDialog("TFormC2", "文字（言語）コードの選択", owner) {
  SetHelpContext(this, kHelpPickerCharset);
  for (int i = 0; i < kCharsetSwitches; ++i) {
    auto* box = new QCheckBox(FromCp932(kCharsetBoxes[i].Caption), this);
    box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
    // Hidden boxes are also disabled and kept out of the layout, but SetSwitches and Switches
    // still pass their values through, so a hidden switch keeps whatever was set.
    box->setVisible(kCharsetBoxes[i].Shown);
    box->setEnabled(kCharsetBoxes[i].Shown);
    if (kCharsetBoxes[i].Shown) ContentLayout->addWidget(box);
    CheckBoxes[i] = box;
  }
}

void TFormC2::SetSwitches(const std::array<bool, kCharsetSwitches>& on) {
  for (int i = 0; i < kCharsetSwitches; ++i) CheckBoxes[i]->setChecked(on[i]);
}

std::array<bool, kCharsetSwitches> TFormC2::Switches() const {
  std::array<bool, kCharsetSwitches> on{};
  for (int i = 0; i < kCharsetSwitches; ++i) on[i] = CheckBoxes[i]->isChecked();
  return on;
}

// ---- TFormC3 ----

TFormC3::TFormC3(QWidget* owner) : TPickerDialog("TFormC3", "時間帯の選択", owner) {
  SetHelpContext(this, kHelpPickerHours);
  Label1 = new QLabel(FromCp932("時間帯 ： 自動チェックを実行する時間帯を選択"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  ContentLayout->addWidget(Label1);
  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  // The button side is the font's line height plus 8; each button is 4 pixels wider than it is
  // high.
  const int side = QFontMetrics(font()).height() + 8;
  for (int hour = 0; hour < kCheckHours; ++hour) {
    auto* b = new QToolButton(this);
    b->setObjectName(QStringLiteral("SpeedButton%1").arg(hour + 1));
    b->setText(QString::number(hour));
    b->setCheckable(true);  // each button toggles by itself
    b->setAutoRaise(true);  // flat
    b->setFixedSize(side + 4, side);
    // Twelve buttons per row: hour 13 goes to row 1, column 1.
    grid->addWidget(b, hour / 12, hour % 12);
    SpeedButtons[hour] = b;
  }
  ContentLayout->addLayout(grid);
}

void TFormC3::SetHours(const std::array<bool, kCheckHours>& on) {
  for (int h = 0; h < kCheckHours; ++h) SpeedButtons[h]->setChecked(on[h]);
}

std::array<bool, kCheckHours> TFormC3::Hours() const {
  std::array<bool, kCheckHours> on{};
  for (int h = 0; h < kCheckHours; ++h) on[h] = SpeedButtons[h]->isChecked();
  return on;
}

// ---- TFormC4 ----

namespace {

// StringGridDel1DrawCell: without the focus the current cell is drawn like any other.
class TAddressCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // parent() is the grid, since the delegate is built with StringGridDel1 as its parent; any
    // other parent leaves the states as they are.
    const auto* grid = qobject_cast<const QTableWidget*>(parent());
    if (grid && !grid->hasFocus()) option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  }
};

constexpr int kAddressColumnWidth = 351;

}  // namespace

TFormC4::TFormC4(QWidget* owner) : TPickerDialog("TFormC4", "指定アドレスの登録", owner) {
  SetHelpContext(this, kHelpPickerAddress);
  Label1 = new QLabel(FromCp932("指定アドレス ： 複数指定の場合はコロン（:）で区切る"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  ContentLayout->addWidget(Label1);
  StringGridDel1 = new QTableWidget(kAddressRows, 2, this);
  StringGridDel1->setObjectName(QStringLiteral("StringGridDel1"));
  StringGridDel1->setItemDelegate(new TAddressCellDelegate(StringGridDel1));
  StringGridDel1->horizontalHeader()->hide();
  StringGridDel1->verticalHeader()->hide();
  StringGridDel1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StringGridDel1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StringGridDel1->setEditTriggers(QAbstractItemView::AllEditTriggers);
  StringGridDel1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Each row as high as a label's text plus 3 pixels, and the grid as high as its ten rows.
  const int rowHeight = QFontMetrics(font()).height() + 3;
  int labelWidth = 0;
  for (int slot = 0; slot < kAddressRows; ++slot) {
    // Column 0 holds the fixed labels from AddressRowLabel, enabled only, so neither selectable
    // nor editable, painted in the button colour.
    auto* label = new QTableWidgetItem(FromCp932(AddressRowLabel(slot)));
    label->setFlags(Qt::ItemIsEnabled);  // the fixed column
    label->setBackground(palette().button());
    StringGridDel1->setItem(slot, 0, label);
    StringGridDel1->setItem(slot, 1, new QTableWidgetItem);
    StringGridDel1->setRowHeight(slot, rowHeight);
    // Column 0 is as wide as the widest label plus 8 pixels; e.g. labels of 40 and 56 px give 64.
    labelWidth = std::max(labelWidth, QFontMetrics(font()).horizontalAdvance(label->text()) + 8);
  }
  StringGridDel1->setColumnWidth(0, labelWidth);
  StringGridDel1->setColumnWidth(1, kAddressColumnWidth);
  // With no scroll bars, AdjustToContents and a fixed policy let the grid's size hint cover every
  // row and both columns, which the fixed-size dialog then takes.
  StringGridDel1->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  StringGridDel1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The current cell starts on the first address, so typing edits it at once.
  StringGridDel1->setCurrentCell(0, 1);
  ContentLayout->addWidget(StringGridDel1);
}

void TFormC4::SetAddresses(const std::array<std::string, kAddressRows>& rows) {
  // Only column 1 is read and written: slot i holds rows[i], converted between CP932 and the
  // widget's text.
  for (int slot = 0; slot < kAddressRows; ++slot) StringGridDel1->item(slot, 1)->setText(FromCp932(rows[slot]));
}

std::array<std::string, kAddressRows> TFormC4::Addresses() const {
  std::array<std::string, kAddressRows> rows;
  for (int slot = 0; slot < kAddressRows; ++slot) rows[slot] = ToCp932(StringGridDel1->item(slot, 1)->text());
  return rows;
}
