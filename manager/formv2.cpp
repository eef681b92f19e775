/*
 * Builds the properties dialog's widgets at their designed places, wires the register popup of
 * Edit1 and ListBox2, and passes a chosen item's kind and Edit1's text to the screen link.
 * SetProperties or SetEditLayout picks the layout before ShowModal. showEvent then runs FormShow,
 * which pre-selects Edit1's first address or all of its text. Selections are placed in the units
 * that DoubleByteSelLength measured when the first dialog was built, and Edit1's text is converted
 * between QString and CP932 at each read and write.
 */
#include "manager/formv2.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include "app/help.h"
#include "manager/core/listregister.h"
#include "manager/screenlink.h"
#include "platform/cp932.h"
#include "settings/mailaddr.h"
#include "tray/helpkey.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/textfit.h"

namespace {

// Converts CP932 bytes to a QString. Every Japanese caption in this file goes through it.
QString Q(const std::string& cp932) { return FromCp932(cp932); }

// Sets the object name and returns the widget as its own type, so creating and naming fit in one
// expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Plain text, so a caption is never read as rich text. adjustSize sizes the label to its caption
// at the given place.
QLabel* NamedLabel(QWidget* parent, const char* name, const char* caption, int x, int y) {
  auto* label = Named(new QLabel(Q(caption), parent), name);
  label->setTextFormat(Qt::PlainText);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// The register items in menu order: name, kind (Tag), and a separator after the item.
constexpr struct {
  // The object name of the QAction.
  const char* Name;
  // Stored in the action's data() and read back by N1Click. kAllowListNoNotify goes through
  // ResolveNoNotifyKind before registering.
  int Kind;
  const char* Caption;
  bool SeparatorAfter;
} kRegisterItems[] = {
    {"N1", 0, "許可リストに登録", false},
    {"N10", kAllowListNoNotify, "許可リストに登録 （%% 指定）", true},
    {"N2", 1, "禁止リスト@差出人に登録", false},
    {"N3", 2, "禁止リスト@受取人に登録", true},
    {"N9", 3, "禁止リスト@件名に登録", false},
    {"N4", 4, "禁止リスト@ヘッダーに登録", false},
    {"N5", 5, "禁止リスト@本文に登録", true},
    {"N6", 6, "禁止リスト@正規表現に登録", false},
};

}  // namespace

// Shared by every dialog of the process, so the measurement in the constructor runs only for the
// first one.
int TFormV2::DoubleByteSelLength = 0;

TFormV2::TFormV2(TScreenLink& screen, QWidget* owner) : QDialog(owner), screen_(screen) {
  setObjectName(QStringLiteral("TFormV2"));
  SetHelpContext(this, kHelpProperties);
  setWindowTitle(Q("プロパティ"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  // The designed places; the screen's layout for its menu font moves them.
  Label1 = NamedLabel(this, "Label1", "リスト登録 ： 右クリックでリスト登録 （※選択中は選択部分のみ登録される）", 8, 8);
  Edit1 = Named(new QLineEdit(this), "Edit1");
  Edit1->setGeometry(8, 28, 464, 22);
  Label2 = NamedLabel(this, "Label2", "項目 ：", 8, 56);
  Label3 = NamedLabel(this, "Label3", "情報 ：", 96, 56);
  ListBox1 = Named(new QListWidget(this), "ListBox1");
  ListBox1->setGeometry(8, 72, 84, 132);
  // Same order as the values SetProperties receives: row 2, 差出人, is the row it selects.
  for (const char* label : {"日付", "サイズ", "差出人", "件名", "受取人", "返信先", "エラー返信先", "アカウント"})
    ListBox1->addItem(Q(label));
  // Disabled, so only ListBox2 takes clicks and selections.
  ListBox1->setEnabled(false);
  // Where the screen leaves the lists too little height for the eight rows, the labels scroll
  // along with the values beside them.
  ListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ListBox2 = Named(new QListWidget(this), "ListBox2");
  ListBox2->setGeometry(96, 72, 376, 132);
  Button1 = Named(new QPushButton(QStringLiteral("OK"), this), "Button1");
  Button1->setGeometry(397, 210, 75, 24);
  Button1->setDefault(true);
  resize(kDesignedWidth, kDesignedHeight);

  PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
  for (const auto& item : kRegisterItems) {
    QAction* action = Named(new QAction(Q(item.Caption), PopupMenu1), item.Name);
    action->setData(item.Kind);
    // The lambda captures its own action, so N1Click reads that item's kind from data().
    connect(action, &QAction::triggered, this, [this, action] { N1Click(action); });
    PopupMenu1->addAction(action);
    // Kept so that PopupMenu1Popup can enable or disable all the items together.
    RegisterItems.push_back(action);
    if (item.SeparatorAfter) PopupMenu1->addSeparator();
  }
  for (QWidget* w : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(ListBox2)}) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) { PopUpAt(w, at); });
  }
  // The labels' list takes as much height for a scroll bar as the values' list shows below its
  // rows, so that its rows stay beside theirs to the last one.
  connect(ListBox2->verticalScrollBar(), &QScrollBar::valueChanged, ListBox1->verticalScrollBar(), &QScrollBar::setValue);
  connect(ListBox2->horizontalScrollBar(), &QScrollBar::rangeChanged, ListBox1, [this](int, int max) {
    ListBox1->setHorizontalScrollBarPolicy(max > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  });
  connect(ListBox2, &QListWidget::itemClicked, this, [this] { ListBox2Click(); });
  // A click and a keyboard row change both refill Edit1. SetProperties blocks these signals while
  // it sets the row itself.
  connect(ListBox2, &QListWidget::currentRowChanged, this, [this] { ListBox2Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  if (DoubleByteSelLength == 0) MeasureDoubleByteSelLength();
  KeepTextsWhole(*this);
}

void TFormV2::MeasureDoubleByteSelLength() {
  Edit1->setText(Q("あ"));
  Edit1->selectAll();
  // For example, 1 when the edit counts "あ" as one unit, and 2 when it counts bytes.
  DoubleByteSelLength = static_cast<int>(Edit1->selectedText().size());
  // Cleared so the field is empty again before any layout puts text into it.
  Edit1->clear();
}

void TFormV2::SetProperties(const std::vector<std::string>& values) {
  PropertyValues = values;
  // Stops currentRowChanged from calling ListBox2Click while rows are added and the sender's row
  // is chosen.
  const QSignalBlocker quiet(ListBox2);
  ListBox2->clear();
  for (const std::string& value : values) ListBox2->addItem(Q(std::string(tarn::CutBytes(value, kShownValueBytes))));
  constexpr int kSenderRow = 2;
  // With fewer than three values, no row is chosen and Edit1 keeps its text.
  if (values.size() > kSenderRow) {
    ListBox2->setCurrentRow(kSenderRow);
    Edit1->setText(Q(values[kSenderRow]));
  }
}

void TFormV2::SetEditLayout(const std::string& text) {
  setWindowTitle(Q("リストに編集登録"));
  Edit1->setText(Q(text));
  for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label3), static_cast<QWidget*>(ListBox1),
                     static_cast<QWidget*>(ListBox2)})
    w->hide();
  // The field and OK beside it as high as the higher of them needs in the font.
  const int height = std::max(Edit1->height(), Button1->sizeHint().height());
  // OK moves 4 px right, from 397 to 401, and its top lines up with Edit1's.
  Button1->setGeometry(Button1->x() + 4, Edit1->y(), Button1->width(), height);
  // Edit1 shrinks from 464 to 379 wide, so its right edge at 387 stays clear of OK.
  Edit1->resize(Edit1->width() - 85, height);
  // bottom() is the last pixel row, so +1 gives the field's lower edge, plus a 2 px margin. With a
  // 22 px field at y 28, the window is 52 high.
  resize(width(), Edit1->geometry().bottom() + 1 + 2);
}

void TFormV2::ShowModal() {
  // A scripted run returns without showing the dialog.
  if (TMessageService::ScriptedModal("TFormV2")) return;
  setFixedSize(size());  // a dialog frame: not sizeable
  exec();
}

void TFormV2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TFormV2::FormShow() {
  // ListBox2 is visible only in the properties layout, because SetEditLayout hides it.
  if (ListBox2->isVisible())
    SelectFirstAddress();
  else
    Edit1->selectAll();
}

void TFormV2::SelectFirstAddress() {
  const std::string text = EditText();
  std::string address;
  // at is a byte offset into the CP932 text.
  const size_t at = ExtractFirstAddress(text, address) ? tarn::FindDbcs(text, address) : std::string::npos;
  // The extractor folds a full-width "＠"; such an address is not found as written: all is selected.
  if (at == std::string::npos) {
    Edit1->selectAll();
    return;
  }
  if (DoubleByteSelLength == 1)
    Edit1->setSelection(static_cast<int>(Q(text.substr(0, at)).size()), static_cast<int>(Q(address).size()));
  else
    Edit1->setSelection(static_cast<int>(at), static_cast<int>(address.size()));
}

void TFormV2::ListBox2Click() {
  const int row = ListBox2->currentRow();
  // A row of -1, as when the list is cleared, or a row past the stored values is ignored.
  if (row < 0 || static_cast<size_t>(row) >= PropertyValues.size()) return;
  Edit1->setText(Q(PropertyValues[static_cast<size_t>(row)]));
  SelectFirstAddress();
}

void TFormV2::PopupMenu1Popup() {
  const std::string text = EditText();
  // An empty text or a lone "-" leaves nothing to register.
  const bool enabled = !text.empty() && text != "-";
  for (QAction* item : RegisterItems) item->setEnabled(enabled);
}

void TFormV2::PopUpAt(QWidget* widget, const QPoint& at) {
  // Item states are refreshed before every popup, because Edit1 may have changed since the last
  // one.
  PopupMenu1Popup();
  PopupMenu1->popup(widget->mapToGlobal(at));
}

void TFormV2::N1Click(QAction* item) { RegisterSelectedText(item->data().toInt()); }

void TFormV2::RegisterSelectedText(int kind) {
  // An empty edit registers nothing, even if an item was enabled earlier.
  if (Edit1->text().isEmpty()) return;
  std::string text = ToCp932(Edit1->hasSelectedText() ? Edit1->selectedText() : Edit1->text());
  // Both kind and text go through it before they are handed to the screen.
  ResolveNoNotifyKind(kind, text);
  screen_.RegisterToList(kind, text);
}

void TFormV2::Button1Click() { close(); }

std::string TFormV2::EditText() const { return ToCp932(Edit1->text()); }
