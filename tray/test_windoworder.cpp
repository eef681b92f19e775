// The program's common dialogs and message boxes brought back to the front, under the offscreen
// platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include "tray/qtext.h"
#include "tray/window_testkit.h"
#include "tray/windoworder.h"

namespace {

// The window active after the user has been in `away` and comes back.
QWidget* ActiveAfter(QWidget& away) {
  QApplication::processEvents();
  away.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&away));
  BringCommonDialogsToFront();
  QApplication::processEvents();
  return QApplication::activeWindow();
}

TEST(CommonDialogsToFront, InTheirOrderAndOnlyMessageBoxesByTheProgramsCaption) {
  windowtest::EnsureApp();
  QWidget screen, fontDialog, away;
  screen.setWindowTitle(FromCp932("Tarnwick"));  // the management screen's caption
  fontDialog.setWindowTitle(FromCp932("通知バーのフォント"));
  away.setWindowTitle(QStringLiteral("another window"));
  for (QWidget* w : {&screen, &fontDialog, &away}) w->show();
  // The screen shares the boxes' caption but stays where it is.
  EXPECT_EQ(ActiveAfter(away), &fontDialog);

  QMessageBox box(QMessageBox::Warning, FromCp932("Tarnwick"), QStringLiteral("text"));
  box.setModal(false);
  box.show();
  EXPECT_EQ(ActiveAfter(away), &box);  // the program's box comes last, so it ends in front
  box.hide();
  fontDialog.hide();
  EXPECT_EQ(ActiveAfter(away), &away);
}

}  // namespace
