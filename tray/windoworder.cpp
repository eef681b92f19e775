#include "tray/windoworder.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "tray/core/windoworder.h"
#include "tray/qtext.h"

void BringCommonDialogsToFront() {
  for (const std::string& caption : CommonDialogCaptions()) {
    const QString title = FromCp932(caption);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w->windowTitle() != title) continue;
      // "Tarnwick" is the caption of the screen too: only message boxes come forward by it.
      if (caption == "Tarnwick" && !qobject_cast<QMessageBox*>(w)) continue;
      w->raise();
      w->activateWindow();
    }
  }
}
