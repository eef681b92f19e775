#include "manager/programbrowser.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include "check/logtext.h"
#include "tray/qtext.h"

namespace {

// Lets through the folders and, while programsOnly, only the files the user may execute.
// (QDir::Executable in the dialog's own filter would not do: its file model hides every entry
// that has a permission the filter does not name, so a folder of readable files looked empty.)
class TProgramFilter : public QSortFilterProxyModel {
 public:
  static constexpr int kSizeColumn = 1;  // the file model's size column

  using QSortFilterProxyModel::QSortFilterProxyModel;

  void SetProgramsOnly(bool on) {
    if (on == programsOnly_) return;
    programsOnly_ = on;
    invalidateFilter();
  }

  // Sorted by the file model, which keeps the folders before the files.
  void sort(int column, Qt::SortOrder order) override { sourceModel()->sort(column, order); }

  // A file's size as the program writes sizes everywhere ("1,205KB"): Qt's own text mixes a
  // translated "バイト" with "KiB" and "MiB". Folders keep their empty cell.
  QVariant data(const QModelIndex& index, int role) const override {
    QVariant value = QSortFilterProxyModel::data(index, role);
    if (index.column() != kSizeColumn || role != Qt::DisplayRole || value.toString().isEmpty()) return value;
    const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
    return FromCp932(tarn::FileSizeText(files->size(mapToSource(index))));
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    if (!programsOnly_) return true;
    const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
    const QModelIndex entry = files->index(row, 0, parent);
    return files->isDir(entry) || files->fileInfo(entry).isExecutable();
  }

 private:
  bool programsOnly_ = true;
};

// The type names of the detail view in Japanese. Qt 6 looks the names of folders and drives up
// under a translation context that its Japanese translations (qtbase_ja) do not have, so a folder
// read "Folder"; the file dialog's own context there holds the same words in Japanese. A file's
// type is the MIME database's name, in the user's language.
class TJapaneseTypeNames : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    const QString name = QFileIconProvider::type(info);
    if (info.isFile()) return name;
    return QCoreApplication::translate("QFileDialog", name.toLatin1().constData());
  }
};

// Keeps the detail view's size, type and date columns and the side bar of places as wide as their
// texts. Qt sizes the columns once from English samples ("128.88 GB", "10/29/81 02:02PM") in the
// dialog's font, so a Japanese date or type name, or a larger font, was cut to "…"; and it opens
// the side bar at the width it stored when a dialog last closed, whatever the font is now. The
// columns only grow, so a column the user made wider stays so.
class TWholeCells : public QObject {
 public:
  explicit TWholeCells(QFileDialog* dialog)
      : QObject(dialog),
        tree_(dialog->findChild<QTreeView*>(QStringLiteral("treeView"))),
        places_(dialog->findChild<QListView*>(QStringLiteral("sidebar"))),
        splitter_(dialog->findChild<QSplitter*>(QStringLiteral("splitter"))) {
    dialog->installEventFilter(this);
    if (!tree_ || !tree_->model()) return;
    connect(tree_->header(), &QHeaderView::sectionResized, this, [this](int column) {
      if (column == 0 && !resizing_) userSizedNames_ = true;
    });
    // The rows arrive, and their size, type and date are read in, in the background.
    QAbstractItemModel* rows = tree_->model();
    connect(rows, &QAbstractItemModel::rowsInserted, this, &TWholeCells::Schedule);
    connect(rows, &QAbstractItemModel::dataChanged, this, &TWholeCells::Schedule);
    connect(rows, &QAbstractItemModel::layoutChanged, this, &TWholeCells::Schedule);
    connect(rows, &QAbstractItemModel::modelReset, this, &TWholeCells::Schedule);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
      Schedule();
    return QObject::eventFilter(watched, event);
  }

 private:
  // Once for a burst of changes, after the views have taken them in.
  void Schedule() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
      pending_ = false;
      FitColumns();
      FitPlaces();
    });
  }

  void FitColumns() {
    if (!tree_) return;
    QHeaderView* header = tree_->header();
    const QAbstractItemView* view = tree_;  // where the widest cell's width is public
    resizing_ = true;
    int others = 0;
    for (int column = 1; column < header->count(); ++column) {
      const int needed = std::max(view->sizeHintForColumn(column), header->sectionSizeHint(column));
      if (header->sectionSize(column) < needed) header->resizeSection(column, needed);
      if (!header->isSectionHidden(column)) others += header->sectionSize(column);
    }
    // The names give up room for the other columns, down to a width of some sixteen characters,
    // so that the dates stay in view; unless the user has sized the names' column.
    const int room = tree_->viewport()->width() - others;
    const int floor = std::max(16 * tree_->fontMetrics().averageCharWidth(), header->sectionSizeHint(0));
    if (!userSizedNames_ && header->sectionSize(0) > room) header->resizeSection(0, std::max(room, floor));
    resizing_ = false;
  }

  void FitPlaces() {
    if (!places_ || !splitter_ || splitter_->indexOf(places_) != 0) return;
    QList<int> sizes = splitter_->sizes();
    if (sizes.size() < 2) return;
    const QScrollBar* bar = places_->verticalScrollBar();
    const int needed = places_->sizeHintForColumn(0) + 2 * places_->frameWidth() + (bar->isVisible() ? bar->width() : 0);
    if (sizes[0] >= needed) return;
    sizes[1] = std::max(0, sizes[1] - (needed - sizes[0]));
    sizes[0] = needed;
    splitter_->setSizes(sizes);
  }

  QTreeView* tree_;
  QListView* places_;
  QSplitter* splitter_;
  bool pending_ = false;
  bool resizing_ = false;
  bool userSizedNames_ = false;
};

}  // namespace

QFileDialog* NewProgramBrowser(QWidget* owner) {
  auto* dialog = new QFileDialog(owner, FromCp932("ツールの参照"));
  dialog->setObjectName(QStringLiteral("OpenDialog1"));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // Each filter names its pattern once: the dialog reads the text in parentheses as the pattern.
  const QString programs = FromCp932("実行プログラム (*)");
  dialog->setNameFilters({programs, FromCp932("すべてのファイル (*)")});
  auto* filter = new TProgramFilter(dialog);
  dialog->setProxyModel(filter);
  QObject::connect(dialog, &QFileDialog::filterSelected, filter,
                   [filter, programs](const QString& chosen) { filter->SetProgramsOnly(chosen == programs); });
  // One provider for every browser: the dialog does not own it, and its file model asks it from
  // a thread of its own until the model is gone.
  static TJapaneseTypeNames typeNames;
  dialog->setIconProvider(&typeNames);
  new TWholeCells(dialog);
  return dialog;
}
