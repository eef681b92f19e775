// Ttrnviewer: the log list's keys, copying and sorting, and its rows drawn in their colours.
//
// The rows of ListView1 are rows_, item i showing rows_[i]; a sort or a deletion rebuilds the items
// from the reordered rows and selects the same rows again.
#include "manager/trnviewer.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>

#include "manager/core/loglistkeys.h"
#include "settings/settings.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

namespace {

// The letter or Space of a key event, else 0.
char KeyLetter(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char>(key);
  return key == Qt::Key_Space ? ' ' : 0;
}

// The Ctrl keys the list uses.
bool IsListKey(char key) {
  const TCopyKind copy = CopyKindOfKey(key);
  return key == 'A' || key == 'D' || copy.Table || copy.Cell != 0;
}

// OnKeyDown and OnKeyUp of ListView1. Ctrl and a letter are claimed before the window's shortcuts
// see them, so that the list's copy keys win over the menus' while the list has the focus.
class TLogListKeys : public QObject {
 public:
  explicit TLogListKeys(Ttrnviewer& screen) : QObject(&screen), screen_(screen) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ShortcutOverride: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers().testFlag(Qt::ControlModifier) && IsListKey(KeyLetter(key->key()))) {
          event->accept();
          return true;
        }
        break;
      }
      case QEvent::KeyPress:
        return screen_.ListView1KeyDown(static_cast<QKeyEvent*>(event));
      case QEvent::KeyRelease:
        screen_.ListView1KeyUp(static_cast<QKeyEvent*>(event)->key());
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  Ttrnviewer& screen_;
};

// An item of the log list that holds no texts of its own: it shows row index of the screen's rows,
// converted from CP932 when the view asks for a cell (the view asks for the rows it draws). A log
// of 100,000 records then costs the list a small item per row beside the rows themselves.
class TLogRowItem : public QTreeWidgetItem {
 public:
  TLogRowItem(const std::vector<TLogRow>& rows, size_t index) : QTreeWidgetItem(UserType), rows_(rows), index_(index) {}

  QVariant data(int column, int role) const override {
    const bool cell = column >= 0 && column < kLogColumns && index_ < rows_.size();
    if (cell && (role == Qt::DisplayRole || role == Qt::EditRole)) return FromCp932(std::string(rows_[index_].Cells[column]));
    if (role == Qt::TextAlignmentRole && (column == 1 || column == 3)) return static_cast<int>(Qt::AlignRight);
    return QTreeWidgetItem::data(column, role);
  }
  // The row behind the item changed: the view draws it anew.
  void RowChanged() { emitDataChanged(); }

 private:
  const std::vector<TLogRow>& rows_;
  size_t index_;
};

// OnCustomDrawItem: the screen decides each row's colours just before it is drawn.
class TLogRowDelegate : public QStyledItemDelegate {
 public:
  explicit TLogRowDelegate(Ttrnviewer& screen) : QStyledItemDelegate(&screen), screen_(screen) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    screen_.ListView1CustomDrawItem(index.row(), *option);
  }

 private:
  const Ttrnviewer& screen_;
};

}  // namespace

void Ttrnviewer::ConnectLogListCommands() {
  for (const char* name : {"MenuItem33", "MenuItem20", "ToolButton3"}) BindCommand(name, [this] { DeleteSelectedLogs(); });
  BindCommand("N13", [this] { SetEntryBackground(); });
  BindCommand("N15", [this] { ClearEntryBackground(); });
  BindCommand("E1", [this] { E1Click(); });
  ListView1->installEventFilter(new TLogListKeys(*this));
  ListView1->setItemDelegate(new TLogRowDelegate(*this));
  ListView1->header()->setSectionsClickable(true);
  connect(ListView1->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListView1ColumnClick(column); });
}

std::vector<size_t> Ttrnviewer::SelectedRows() const {
  std::vector<size_t> selected;
  const int count = ListView1->topLevelItemCount();
  for (int i = 0; i < count; ++i)
    if (ListView1->topLevelItem(i)->isSelected()) selected.push_back(static_cast<size_t>(i));
  return selected;
}

void Ttrnviewer::ReorderRows(const std::vector<size_t>& order) {
  std::vector<char> wasSelected(rows_.size(), 0);
  for (size_t i : SelectedRows()) wasSelected[i] = 1;
  const int current = ListView1->currentItem() ? ListView1->indexOfTopLevelItem(ListView1->currentItem()) : -1;
  std::vector<TLogRow> rows;
  rows.reserve(order.size());
  for (size_t i : order) rows.push_back(std::move(rows_[i]));
  const QSignalBlocker quiet(ListView1);
  ShowRows(std::move(rows));
  QItemSelection selection;
  for (size_t n = 0; n < order.size(); ++n) {
    if (static_cast<int>(order[n]) == current) ListView1->setCurrentItem(ListView1->topLevelItem(static_cast<int>(n)), 0, QItemSelectionModel::NoUpdate);
    if (!wasSelected[order[n]]) continue;
    const QModelIndex first = ListView1->model()->index(static_cast<int>(n), 0);
    selection.select(first, first.siblingAtColumn(kLogColumns - 1));
  }
  ListView1->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void Ttrnviewer::ShowRows(std::vector<TLogRow> rows) {
  rows_ = std::move(rows);
  ListView1->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows_.size()));
  for (size_t i = 0; i < rows_.size(); ++i) items.append(new TLogRowItem(rows_, i));
  ListView1->addTopLevelItems(items);
}

void Ttrnviewer::RefreshRow(size_t index) {
  if (auto* item = dynamic_cast<TLogRowItem*>(ListView1->topLevelItem(static_cast<int>(index)))) item->RowChanged();
}

bool Ttrnviewer::HoldWhileCopying(std::function<void()> command) {
  if (!copying_) return false;
  heldCommands_.push_back(std::move(command));
  return true;
}

bool Ttrnviewer::ListView1KeyDown(QKeyEvent* event) {
  if (!ListView1->isVisible()) return false;
  const char key = KeyLetter(event->key());
  if (key == 0) return false;
  const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  switch (LogListKeyCommand(key, ctrl, SelectedRows().size(), ListBox1->currentRow(), SelectedEntry())) {
    case TLogListCommand::ToggleColour:
      ToggleEntryBackground();
      return true;
    case TLogListCommand::SelectAll:
      ListView1->selectAll();
      return true;
    case TLogListCommand::Delete:
      DeleteSelectedLogs();
      return true;
    case TLogListCommand::Copy:
      CopySelectedRows(key, !shift);
      return true;
    case TLogListCommand::None:
      // The list's own Ctrl+C (the focused cell) must not replace the clipboard either.
      return ctrl && IsListKey(key);
  }
  return false;
}

void Ttrnviewer::ListView1KeyUp(int key) {
  if (key != Qt::Key_PageUp && key != Qt::Key_PageDown && key != Qt::Key_Up && key != Qt::Key_Down) return;
  RichEdit1->setUpdatesEnabled(false);
  ShowIndividualLog();
  RichEdit1->setUpdatesEnabled(true);
  UpdateToolbarState();
}

void Ttrnviewer::CopySelectedRows(char key, bool quotes) {
  if (HoldWhileCopying([this, key, quotes] { CopySelectedRows(key, quotes); })) return;
  const std::vector<size_t> selected = SelectedRows();
  if (selected.empty()) return;
  std::array<std::string, kLogColumns> captions;
  for (int c = 0; c < kLogColumns; ++c) captions[c] = ToCp932(ListView1->headerItem()->text(c));
  const bool hourglass = selected.size() > 1000;
  if (hourglass) QApplication::setOverrideCursor(Qt::WaitCursor);
  copying_ = true;
  const std::string text =
      BuildCopyText(rows_, selected, CopyKindOfKey(key), quotes, captions, [] { QCoreApplication::processEvents(); });
  copying_ = false;
  QGuiApplication::clipboard()->setText(FromCp932(text));
  if (hourglass) QApplication::restoreOverrideCursor();
  std::vector<std::function<void()>> held;
  held.swap(heldCommands_);
  for (auto& command : held) command();
}

void Ttrnviewer::ListView1ColumnClick(int column) {
  if (HoldWhileCopying([this, column] { ListView1ColumnClick(column); })) return;
  ReorderRows(SortByColumnClick(rows_, column, ColumnTags, ViewerState()));
}

void Ttrnviewer::ListView1CustomDrawItem(int row, QStyleOptionViewItem& option) const {
  if (!Settings().Debug.LIST_DRAW || row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  const TRowLook look = RowLook(rows_[static_cast<size_t>(row)]);
  if (look.OwnBackground) option.backgroundBrush = QtColourOf(static_cast<TColor>(look.Background));
  if (look.RedText) option.palette.setColor(QPalette::Text, Qt::red);
}
