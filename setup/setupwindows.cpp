#include "setup/setupwindows.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "tray/msgbox.h"
#include "tray/qtext.h"

void CenterWindowOnDesktop(QWidget* window) {
  const QScreen* screen = window->screen();
  const QRect desktop = screen ? screen->geometry() : QRect();
  window->move(desktop.x() + (desktop.width() - window->width()) / 2,
               desktop.y() + (desktop.height() - window->height()) / 2);
  window->show();
}

TBrowseFolderDialog::TBrowseFolderDialog(const std::string& caption, const std::string& prompt,
                                         const std::string& initialFolder) {
  setObjectName(QStringLiteral("TBrowseFolderDialog"));
  setWindowTitle(FromCp932(caption));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  resize(420, 440);
  auto* layout = new QVBoxLayout(this);
  Prompt = new QLabel(FromCp932(prompt), this);
  Prompt->setObjectName(QStringLiteral("Prompt"));
  Prompt->setWordWrap(true);
  layout->addWidget(Prompt);

  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QStringLiteral("/"));
  FolderTree = new QTreeView(this);
  FolderTree->setObjectName(QStringLiteral("FolderTree"));
  FolderTree->setModel(model_);
  FolderTree->setHeaderHidden(true);
  for (int column = 1; column < model_->columnCount(); ++column) FolderTree->hideColumn(column);
  layout->addWidget(FolderTree, 1);

  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->setObjectName(QStringLiteral("Buttons"));
  layout->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // A new installation has no folder of its own yet: the user's home folder is proposed, where
  // the tarnhome folder then goes. So is it when the installed folder is gone. Where something
  // else stands at the installed folder's name (a file), the folder it stands in is proposed: the
  // dialog offers folders only.
  QString start = initialFolder.empty() ? QString() : QDir::cleanPath(QFile::decodeName(initialFolder.c_str()));
  if (const QFileInfo there(start); !start.isEmpty() && there.exists() && !there.isDir()) start = there.absolutePath();
  QModelIndex initial = start.isEmpty() ? QModelIndex() : model_->index(start);
  if (!initial.isValid() && QDir::homePath() != QDir::rootPath()) initial = model_->index(QDir::homePath());
  if (initial.isValid()) {
    initialFolder_ = model_->filePath(initial);
    for (QModelIndex parent = initial.parent(); parent.isValid(); parent = parent.parent()) FolderTree->expand(parent);
    FolderTree->setCurrentIndex(initial);
    // The folders beside the path are read in the background and sorted in after it: each folder
    // on the way read, the initial one is brought back into view (once the sorting is done).
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this](const QString& folder) {
      if (initialFolder_.startsWith(folder)) QTimer::singleShot(0, this, [this] { ScrollToInitial(); });
    });
  }
  auto enableOk = [this] {
    const QModelIndex current = FolderTree->currentIndex();
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(current.isValid() && model_->isDir(current));
  };
  connect(FolderTree->selectionModel(), &QItemSelectionModel::currentChanged, this, enableOk);
  enableOk();
}

std::string TBrowseFolderDialog::SelectedFolder() const {
  const QModelIndex index = FolderTree->currentIndex();
  return index.isValid() ? QFile::encodeName(model_->filePath(index)).toStdString() : std::string();
}

void TBrowseFolderDialog::ScrollToInitial() {
  const QModelIndex current = FolderTree->currentIndex();
  if (current.isValid() && model_->filePath(current) == initialFolder_)
    FolderTree->scrollTo(current, QAbstractItemView::PositionAtCenter);
}

void TBrowseFolderDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (centred_) return;
  centred_ = true;
  CenterWindowOnDesktop(this);
  ScrollToInitial();
}

int TQtSetupUi::ShowBox(const TMessageBoxRequest& box) { return TMessageService::Show(box); }

std::optional<std::string> TQtSetupUi::ChooseFolder(const std::string& caption, const std::string& prompt,
                                                    const std::string& initialFolder) {
  if (TMessageService::Scripted()) return TMessageService::Prompt({caption, prompt, initialFolder});
  TBrowseFolderDialog dialog(caption, prompt, initialFolder);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.SelectedFolder();
}
