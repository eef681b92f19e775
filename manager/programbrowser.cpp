#include "manager/programbrowser.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

#include "tray/qtext.h"

namespace {

// Lets through the folders and, while programsOnly, only the files the user may execute.
// (QDir::Executable in the dialog's own filter would not do: its file model hides every entry
// that has a permission the filter does not name, so a folder of readable files looked empty.)
class TProgramFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  void SetProgramsOnly(bool on) {
    if (on == programsOnly_) return;
    programsOnly_ = on;
    invalidateFilter();
  }

  // Sorted by the file model, which keeps the folders before the files.
  void sort(int column, Qt::SortOrder order) override { sourceModel()->sort(column, order); }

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
  return dialog;
}
