// The windows of the setup program: its boxes (through TMessageService, tray/msgbox.h) and its one
// folder dialog. The setup has no window of its own; every step is in setup/core.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

#include "setup/core/setupflow.h"

class QDialogButtonBox;
class QFileSystemModel;
class QLabel;
class QTreeView;

// Moves a window, keeping its size, to the middle of its screen (halves rounded towards zero) and
// shows it.
void CenterWindowOnDesktop(QWidget* window);

// The folder dialog in place of the shell's folder browser: the prompt over the tree of the file
// system's folders, OK and Cancel. It opens captioned, centred on the desktop, with the initial folder
// selected and in view, the folders on its way open (the user's home folder when it is empty or
// gone; the nearest folder above it where a file stands at its name). OK takes folders only.
class TBrowseFolderDialog : public QDialog {
 public:
  TBrowseFolderDialog(const std::string& caption, const std::string& prompt, const std::string& initialFolder);
  // The selected folder as the file system names it; empty when none is selected.
  std::string SelectedFolder() const;

  QLabel* Prompt;
  QTreeView* FolderTree;
  QDialogButtonBox* Buttons;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The initial folder, while it is still the one selected, scrolled into the middle of the tree.
  void ScrollToInitial();

  QFileSystemModel* model_;
  QString initialFolder_;
  bool centred_ = false;
};

// The setup's boxes and folder choice. Runs scripted by TARNWK_TEST_DIALOG_LOG show no window: the
// folder choice is then logged and answered as a prompt (TMessageService::Prompt, with the initial
// folder as start value).
class TQtSetupUi : public TSetupUi {
 public:
  int ShowBox(const TMessageBoxRequest& box) override;
  std::optional<std::string> ChooseFolder(const std::string& caption, const std::string& prompt,
                                          const std::string& initialFolder) override;
};
