/*
 * Keeps the management screen's named menu items and buttons, its log list and its held commands.
 * An item shows enabled only when two dynamic properties agree: "bound", set by Bind when a
 * command is attached, and "wanted", set by SetWanted from the item's rule. The log list's items
 * hold only an index into LogRows, so ShowRows and ReorderRows always replace LogRows and the
 * items together. While Copying is set, HoldWhileCopying queues commands, and RunHeldCommands runs
 * them afterwards.
 */
#include "manager/screenstate.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>

#include <set>
#include <string_view>

#include "check/logtext.h"
#include "settings/settings.h"
#include "tray/qtext.h"

// Gives nullptr both for an unknown name and for a registered item that is not a QAction, such as
// a tool button.
QAction* TScreenState::Item(const std::string& name) const {
  const auto it = items_.find(name);
  return it == items_.end() ? nullptr : qobject_cast<QAction*>(it->second);
}

void TScreenState::Bind(QObject* item, std::function<void()> command) {
  item->setProperty("bound", true);
  if (auto* action = qobject_cast<QAction*>(item))
    QObject::connect(action, &QAction::triggered, action, [command] { command(); });
  else if (auto* button = qobject_cast<QToolButton*>(item))
    QObject::connect(button, &QToolButton::clicked, button, [command] { command(); });
  // An item with no "wanted" value yet counts as wanted, so binding enables it; one its rule has
  // already switched off stays disabled.
  SetWanted(item, !item->property("wanted").isValid() || item->property("wanted").toBool());
}

void TScreenState::BindCommand(const std::string& name, std::function<void()> command) {
  const auto it = items_.find(name);
  if (it != items_.end()) Bind(it->second, std::move(command));
}

void TScreenState::SetWanted(QObject* item, bool enabled) {
  item->setProperty("wanted", enabled);
  const bool on = enabled && item->property("bound").toBool();
  if (auto* action = qobject_cast<QAction*>(item)) {
    // A submenu's own item has no command of its own: it follows its rule.
    if (action->menu()) {
      action->setEnabled(enabled);
    } else if (action->isEnabled() != on) {
      action->setEnabled(on);
    }
  } else if (auto* widget = qobject_cast<QWidget*>(item); widget && widget->isEnabled() != on) {
    widget->setEnabled(on);
  }
}

void TScreenState::SetWanted(const std::string& name, bool enabled) {
  const auto it = items_.find(name);
  if (it != items_.end()) SetWanted(it->second, enabled);
}

namespace {

// An item of the log list that holds no texts of its own: it shows row index of the screen's rows,
// converted from CP932 when the view asks for a cell (the view asks for the rows it draws). A log
// of 100,000 records then costs the list a small item per row beside the rows themselves.
class TLogRowItem : public QTreeWidgetItem {
 public:
  // rows is the screen's LogRows; ShowRows assigns into that same vector, so the reference stays
  // valid across reloads.
  TLogRowItem(const std::vector<TLogRow>& rows, size_t index) : QTreeWidgetItem(UserType), rows_(rows), index_(index) {}

  QVariant data(int column, int role) const override {
    // An index past the end of the rows gets no cell text; it falls through to the base item.
    const bool cell = column >= 0 && column < kLogColumns && index_ < rows_.size();
    if (cell && (role == Qt::DisplayRole || role == Qt::EditRole)) return FromCp932(std::string(rows_[index_].Cells[column]));
    // The account whole, where its column shows a part of it.
    if (cell && role == Qt::ToolTipRole && column == kAccountColumn) return FromCp932(std::string(rows_[index_].Cells[column]));
    // Columns 1 and 3 are right-aligned whatever row they belong to.
    if (role == Qt::TextAlignmentRole && (column == 1 || column == 3)) return static_cast<int>(Qt::AlignRight);
    return QTreeWidgetItem::data(column, role);
  }
  // The row behind the item changed: the view draws it anew.
  void RowChanged() { emitDataChanged(); }

 private:
  const std::vector<TLogRow>& rows_;
  size_t index_;
};

}  // namespace

void TScreenState::ShowRows(std::vector<TLogRow> rows) {
  LogRows = std::move(rows);
  // The old items go before the new ones are added; LogRows already holds the new rows.
  ListView1->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(LogRows.size()));
  for (size_t i = 0; i < LogRows.size(); ++i) items.append(new TLogRowItem(LogRows, i));
  ListView1->addTopLevelItems(items);
  shownAccounts_.clear();
  // The views point into LogRows, which is left alone until the loop ends; shownAccounts_ keeps
  // the accounts in order of first appearance.
  std::set<std::string_view> seen;
  for (const TLogRow& row : LogRows)
    if (seen.insert(row.Cells[kAccountColumn]).second) shownAccounts_ << FromCp932(std::string(row.Cells[kAccountColumn]));
}

QStringList TScreenState::AccountNames() const {
  QStringList names = shownAccounts_;
  for (const TAccountSettings& a : Settings().Host)
    if (!a.POP3HostName.empty()) names << FromCp932(AccountInAngleBrackets(tarn::AccountLabel(a.POP3Display, a.POP3HostName)));
  // Keeps the first occurrence, so the accounts of the shown rows come before the registered ones.
  names.removeDuplicates();
  return names;
}

void TScreenState::ReorderRows(const std::vector<size_t>& order) {
  // Indexed by the old row positions. For order {2,0,1} with old row 0 selected, item 1 ends up
  // selected.
  std::vector<char> wasSelected(LogRows.size(), 0);
  for (size_t i : SelectedRows()) wasSelected[i] = 1;
  const int current = ListView1->currentItem() ? ListView1->indexOfTopLevelItem(ListView1->currentItem()) : -1;
  std::vector<TLogRow> rows;
  rows.reserve(order.size());
  // Moves each row out of LogRows, which stays moved-from until ShowRows assigns the new vector.
  for (size_t i : order) rows.push_back(std::move(LogRows[i]));
  // Keeps ListView1's own signals quiet while the list is cleared, refilled and reselected, so no
  // handler sees the in-between states.
  const QSignalBlocker quiet(ListView1);
  ShowRows(std::move(rows));
  QItemSelection selection;
  for (size_t n = 0; n < order.size(); ++n) {
    // NoUpdate moves the current item without touching the selection, which is set below.
    if (static_cast<int>(order[n]) == current) ListView1->setCurrentItem(ListView1->topLevelItem(static_cast<int>(n)), 0, QItemSelectionModel::NoUpdate);
    if (!wasSelected[order[n]]) continue;
    const QModelIndex first = ListView1->model()->index(static_cast<int>(n), 0);
    selection.select(first, first.siblingAtColumn(kLogColumns - 1));
  }
  // One call replaces the whole selection rather than adding to it.
  ListView1->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TScreenState::RefreshRow(size_t index) {
  // The cast yields null for an index past the last item, so the call then does nothing.
  if (auto* item = dynamic_cast<TLogRowItem*>(ListView1->topLevelItem(static_cast<int>(index)))) item->RowChanged();
}

std::vector<size_t> TScreenState::SelectedRows() const {
  std::vector<size_t> selected;
  const int count = ListView1->topLevelItemCount();
  for (int i = 0; i < count; ++i)
    if (ListView1->topLevelItem(i)->isSelected()) selected.push_back(static_cast<size_t>(i));
  return selected;
}

const TLogRow* TScreenState::FirstSelectedRow() const {
  const std::vector<size_t> selected = SelectedRows();
  // The bound check covers an item that has no row behind it.
  return !selected.empty() && selected.front() < LogRows.size() ? &LogRows[selected.front()] : nullptr;
}

std::string TScreenState::SelectedEntry() const {
  const QListWidgetItem* item = ListBox1->currentItem();
  return item ? ToCp932(item->text()) : std::string();
}

void TScreenState::SetStatus(const std::string& text) { StatusBar1->showMessage(FromCp932(text)); }

bool TScreenState::HoldWhileCopying(std::function<void()> command) {
  if (!Copying) return false;
  heldCommands_.push_back(std::move(command));
  return true;
}

void TScreenState::RunHeldCommands() {
  std::vector<std::function<void()>> held;
  // Swapping first means a command that is held again while these run goes into the new queue, not
  // into the list being walked.
  held.swap(heldCommands_);
  for (auto& command : held) command();
}
