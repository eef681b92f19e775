// tarnsetup: installs or updates tarnwk from the package it lies in. No arguments; exit code 0
// after a completed installation, -1 (255) after every abort.
#include <QApplication>

#include "platform/paths.h"
#include "setup/core/setupflow.h"
#include "setup/setupwindows.h"
#include "tray/qtext.h"
#include "tray/screenfit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetupJapaneseDesktop(app);
  KeepWindowsOnScreen(app);
  TQtSetupUi ui;
  return RunSetup(ui, tarn::ExecutableDir());
}
