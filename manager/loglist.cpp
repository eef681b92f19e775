// The log list: its keys, copying and sorting, and its rows drawn in their colours.
#include "manager/loglist.h"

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
#include "manager/elidedapart.h"
#include "manager/logedit.h"
#include "settings/settings.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"
#include "tray/textfit.h"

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
  TLogListKeys(TLogList& list, QObject* parent) : QObject(parent), list_(list) {}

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
        return list_.KeyDown(static_cast<QKeyEvent*>(event));
      case QEvent::KeyRelease:
        list_.KeyUp(static_cast<QKeyEvent*>(event)->key());
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TLogList& list_;
};

// OnCustomDrawItem: the list decides each row's colours just before it is drawn. An account too
// long for its column shows what tells it from the other accounts (ElidedApart): accounts named
// alike but for their ends would all read the same start.
class TLogRowDelegate : public QStyledItemDelegate {
 public:
  TLogRowDelegate(const TLogList& list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    list_.CustomDrawItem(index.row(), *option);
    if (index.column() == kAccountColumn && option->rect.isValid()) list_.FitAccountText(*option);
  }

 private:
  const TLogList& list_;
};

}  // namespace

void TLogList::FitAccountText(QStyleOptionViewItem& option) const {
  const QWidget* view = option.widget ? option.widget : screen_.ListView1;
  const QRect cell = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
  // The style draws the text inside the cell less its padding, and elides what is wider.
  const int room = cell.width() - CellTextPadding(*view) - 1;
  if (room <= 0 || option.fontMetrics.horizontalAdvance(option.text) <= room) return;
  option.text = ElidedApart(QString(), option.text, QString(), screen_.AccountNames(), option.fontMetrics, room);
}

void TLogList::Connect() {
  QTreeWidget* list = screen_.ListView1;
  list->installEventFilter(new TLogListKeys(*this, list));
  list->setItemDelegate(new TLogRowDelegate(*this, list));
  list->header()->setSectionsClickable(true);
  QObject::connect(list->header(), &QHeaderView::sectionClicked, list, [this](int column) { ColumnClick(column); });
}

bool TLogList::KeyDown(QKeyEvent* event) {
  if (!screen_.ListView1->isVisible()) return false;
  const char key = KeyLetter(event->key());
  if (key == 0) return false;
  const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  switch (LogListKeyCommand(key, ctrl, screen_.SelectedRows().size(), screen_.ListBox1->currentRow(), screen_.SelectedEntry())) {
    case TLogListCommand::ToggleColour:
      edits_.ToggleEntryBackground();
      return true;
    case TLogListCommand::SelectAll:
      screen_.ListView1->selectAll();
      return true;
    case TLogListCommand::Delete:
      edits_.DeleteSelectedLogs();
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

void TLogList::KeyUp(int key) {
  if (key != Qt::Key_PageUp && key != Qt::Key_PageDown && key != Qt::Key_Up && key != Qt::Key_Down) return;
  screen_.RichEdit1->setUpdatesEnabled(false);
  screen_.ShowIndividualLog();
  screen_.RichEdit1->setUpdatesEnabled(true);
  screen_.UpdateToolbarState();
}

void TLogList::CopySelectedRows(char key, bool quotes) {
  if (screen_.HoldWhileCopying([this, key, quotes] { CopySelectedRows(key, quotes); })) return;
  const std::vector<size_t> selected = screen_.SelectedRows();
  if (selected.empty()) return;
  std::array<std::string, kLogColumns> captions;
  for (int c = 0; c < kLogColumns; ++c) captions[c] = ToCp932(screen_.ListView1->headerItem()->text(c));
  const bool hourglass = selected.size() > 1000;
  if (hourglass) QApplication::setOverrideCursor(Qt::WaitCursor);
  screen_.Copying = true;
  const std::string text =
      BuildCopyText(screen_.LogRows, selected, CopyKindOfKey(key), quotes, captions, [] { QCoreApplication::processEvents(); });
  screen_.Copying = false;
  QGuiApplication::clipboard()->setText(FromCp932(text));
  if (hourglass) QApplication::restoreOverrideCursor();
  screen_.RunHeldCommands();
}

void TLogList::ColumnClick(int column) {
  if (screen_.HoldWhileCopying([this, column] { ColumnClick(column); })) return;
  screen_.ReorderRows(SortByColumnClick(screen_.LogRows, column, screen_.ColumnTags, ViewerState()));
}

void TLogList::CustomDrawItem(int row, QStyleOptionViewItem& option) const {
  if (!Settings().Debug.LIST_DRAW || row < 0 || static_cast<size_t>(row) >= screen_.LogRows.size()) return;
  const TRowLook look = RowLook(screen_.LogRows[static_cast<size_t>(row)]);
  if (look.OwnBackground) option.backgroundBrush = QtColourOf(static_cast<TColor>(look.Background));
  if (look.RedText) option.palette.setColor(QPalette::Text, Qt::red);
}
