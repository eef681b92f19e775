/*
 * Shows the template choice as a checkable list, built once when the dialog is constructed and
 * written back only on OK. choice_.Items and the list rows share one order, so row i always stands
 * for choice_.Items[i]; ShowChecks copies checks from choice_ to the rows, and SaveTemplateChoice
 * copies them back before saving. filling_ keeps the TYPE-B warning quiet while the constructor
 * fills the list. An event filter on the list turns Ctrl+C into copying the selected template's
 * file. SetRowHeight and FitHeight size the list, buttons and window from the font.
 */
#include "dialogs/formcf8.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

#include "app/checkstate.h"
#include "check/opener.h"
#include "dialogs/core/settingsframe.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/textfit.h"

namespace {

constexpr int kListLeft = 8, kListWidth = 457;
constexpr int kButtonWidth = 75, kButtonHeight = 25;
// Beyond 15 rows the list scrolls instead of growing.
constexpr int kVisibleRowsMax = 15;
// TYPE-B rows not selected: light grey, red, green and blue 240.
const QColor kTypeBBackground(240, 240, 240);

constexpr const char kTypeBWarning[] = "TYPE-B は本文データの受信が必要であり、通信時間が増加します。";

// A wait cursor for the scope of a list build or save.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The first four characters of a row's text are skipped before looking for TYPE-B.
bool IsTypeB(const QString& text) { return text.mid(4).startsWith(QStringLiteral("TYPE-B")); }

}  // namespace

TFormCF8::TFormCF8(const TAppPaths& paths, TFileOpener* opener, QWidget* owner)
    : QDialog(owner), paths_(paths), opener_(opener) {
  setObjectName(QStringLiteral("TFormCF8"));
  setWindowTitle(FromCp932("テンプレートの選択"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  Label1 = new QLabel(FromCp932("注意 ： TYPE-B は本文データの受信が必要であり、通信時間が増加する"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(kListLeft, 8);
  CheckListBox1 = new QListWidget(this);
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
  CheckListBox1->setUniformItemSizes(true);
  CheckListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The filter lets the dialog catch Ctrl+C before the list handles it.
  CheckListBox1->installEventFilter(this);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(FromCp932("キャンセル"), this);
  Button2->setObjectName(QStringLiteral("Button2"));

  {
    WaitCursor wait;
    // The wait cursor covers only the build, not the filling of the list.
    choice_ = BuildTemplateChoice(paths_.ProgramDir, CheckRunState().TemplateSwitches);
  }
  filling_ = true;
  for (const TTemplateItem& t : choice_.Items) {
    auto* item = new QListWidgetItem(FromCp932(t.Text), CheckListBox1);
    // Leaving only ItemIsSelectable removes the enabled and user-checkable flags, so the check
    // cannot be changed.
    if (!t.Readable) item->setFlags(Qt::ItemIsSelectable);  // listed, not switchable
    if (IsTypeB(item->text())) item->setBackground(kTypeBBackground);
  }
  // The placeholder row has no entry in choice_.Items, so the size checks in double click and copy
  // ignore it.
  if (choice_.Items.empty()) {
    new QListWidgetItem(FromCp932(kNoTemplateItem), CheckListBox1);
    CheckListBox1->setEnabled(false);
  }
  // Setting the check states also gives each row its check box; this happens before itemChanged is
  // connected.
  ShowChecks();
  CheckListBox1->setCurrentRow(0);
  filling_ = false;

  connect(CheckListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { CheckListBox1ClickCheck(item); });
  connect(CheckListBox1, &QListWidget::itemDoubleClicked, this, [this] { CheckListBox1DblClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  // Row height is the label font's line height plus 4 pixels.
  SetRowHeight(QFontMetrics(Label1->font()).height() + 4);
}

void TFormCF8::ShowChecks() {
  const QSignalBlocker quiet(CheckListBox1);
  // Signals are blocked so restoring checks never reaches CheckListBox1ClickCheck; only rows that
  // have a choice entry are touched.
  for (size_t i = 0; i < choice_.Items.size(); ++i)
    CheckListBox1->item(static_cast<int>(i))->setCheckState(choice_.Items[i].Checked ? Qt::Checked : Qt::Unchecked);
}

void TFormCF8::SetRowHeight(int height) {
  rowHeight_ = height;
  for (int i = 0; i < CheckListBox1->count(); ++i) CheckListBox1->item(i)->setSizeHint(QSize(kListWidth - 24, height));
  Label1->adjustSize();
  // The list is at least one row high and at most 15; for example 20 templates at height 17 give
  // 15 × 17 = 255 plus the frame.
  const int rows = std::clamp(CheckListBox1->count(), 1, kVisibleRowsMax);
  const int frame = CheckListBox1->frameWidth() * 2;
  CheckListBox1->setGeometry(kListLeft, Label1->y() + Label1->height() + 8, kListWidth, rows * height + frame);
  FitHeight();
}

void TFormCF8::FitHeight() {
  // QRect::bottom is inclusive, so 1 is added to get the first pixel below the list.
  const int listBottom = CheckListBox1->geometry().bottom() + 1;
  const int top = listBottom + 8;
  // The buttons as designed, 75 x 25, wider and higher where the font needs it for their captions
  // to show whole, clear of their frames ("キャンセル" outgrows 75 pixels at a large font).
  int width = kButtonWidth;
  // Both buttons take the widest width that either caption needs, so they stay equal in size.
  for (const auto& [button, whole] : ClearCaptionNeeds({Button1, Button2})) width = std::max(width, whole);
  const int height = std::max(kButtonHeight, Button2->sizeHint().height());
  // Cancel ends at the list's right edge, and OK sits 8 pixels to its left.
  Button2->setGeometry(kListLeft + kListWidth - width, top, width, height);
  Button1->setGeometry(Button2->x() - 8 - width, top, width, height);
  // The window also widens if the label is wider than the list.
  const int windowWidth = std::max(kListLeft * 2 + kListWidth, Label1->x() + Label1->width() + 8);
  setFixedSize(windowWidth, top + height + 2);
}

void TFormCF8::Button1Click() {
  SaveTemplateChoice();
  accept();
}

void TFormCF8::Button2Click() { reject(); }

void TFormCF8::CheckListBox1ClickCheck(QListWidgetItem* item) {
  // Only a change to checked counts; unchecking or a disabled row never warns.
  if (filling_ || !item || item->checkState() != Qt::Checked) return;
  if (!IsTypeB(item->text()) || Tag != 1) return;
  TMessageService::Show(DialogBox(kTypeBWarning, TMessageIcon::Warning), this);
  // Setting Tag to 0 limits the warning to once per opening.
  Tag = 0;
}

void TFormCF8::CheckListBox1DblClick() {
  const int row = CheckListBox1->currentRow();
  // Opening needs SYS_MODE, a real template row and an opener; the result callback ignores
  // failure.
  if (!Settings().Tarnwick.SYS_MODE || row < 0 || row >= static_cast<int>(choice_.Items.size()) || !opener_) return;
  opener_->OpenWithAssociationThen(choice_.Items[row].Path, [](bool) {});  // a failure is no business of the chooser
}

void TFormCF8::CopySelectedTemplate() {
  const int row = CheckListBox1->currentRow();
  if (row < 0 || row >= static_cast<int>(choice_.Items.size())) return;
  std::string text;
  // The whole file is read; if the read fails, the clipboard is left unchanged.
  if (tarn::ReadFileBytes(choice_.Items[row].Path, text) != tarn::ReadStatus::Ok) return;
  QGuiApplication::clipboard()->setText(FromCp932(text));
}

bool TFormCF8::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CheckListBox1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Only Ctrl with no other modifier counts; returning true stops the list from handling the key
    // itself.
    if (key->key() == Qt::Key_C && key->modifiers() == Qt::ControlModifier) {
      CopySelectedTemplate();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFormCF8::SaveTemplateChoice() {
  // The user's checks are copied into choice_ first, because the save works from choice_.
  for (size_t i = 0; i < choice_.Items.size(); ++i)
    choice_.Items[i].Checked = CheckListBox1->item(static_cast<int>(i))->checkState() == Qt::Checked;
  TTemplateSaveResult result;
  {
    WaitCursor wait;
    result = ::SaveTemplateChoice(paths_.ProgramDir, choice_, CheckRunState().TemplateSwitches);
  }
  // The rows are refreshed from choice_ as it stands after the save.
  ShowChecks();
  if (result.Unwritten.empty()) return;
  std::string text = kTemplateWriteFailedMessage;
  // Each unwritten file is listed on its own line under the failure message.
  for (const std::string& path : result.Unwritten) text += "\n" + tarn::PathText(path);
  TMessageService::Show(DialogBox(text, TMessageIcon::Error), this);
}
