// The setup's windows under the offscreen platform: a box as the setup shows it, and the folder
// dialog, each looked at once as a screenshot.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

#include "platform/fileio.h"
#include "setup/setupwindows.h"
#include "tests/support/tempdir.h"
#include "tray/msgbox.h"
#include "tray/window_testkit.h"

namespace {

TEST(SetupWindows, ABoxIsTopmostWithTheSetupsTitle) {
  windowtest::EnsureApp();
  TQtSetupUi ui;
  TMessageBoxRequest box;
  box.Caption = SetupTitle();
  box.Text = "起動中の Tarnwick を終了しても宜しいですか？\nここで [いいえ] を選択するとインストールを中止します。";
  box.Icon = TMessageIcon::Warning;
  box.Buttons = TMessageButtons::YesNo;
  box.TopMost = true;
  bool seen = false;
  windowtest::WhenModal([&](QWidget* modal) {
    seen = true;
    EXPECT_EQ(modal->windowTitle(), FromCp932("Tarnwick インストール - Install Version 2.31"));
    EXPECT_TRUE(modal->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(modal->grab().save(windowtest::ScreenshotFile("setup_box.png")));
    static_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(ui.ShowBox(box), kMrNo);
  EXPECT_TRUE(seen);
}

TEST(SetupWindows, FolderDialogOpensCentredOnTheInitialFolder) {
  windowtest::EnsureApp();
  tarn::test::TempDir dir;
  ASSERT_TRUE(tarn::CreateDir(dir.File("tarnhome")));
  const std::string prompt =
      "インストール先またはアップデート先フォルダを選択して下さい。\nここで [キャンセル] を選択するとインストールを中止します。";
  TBrowseFolderDialog dialog(SetupTitle(), prompt, dir.File("tarnhome"));
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), FromCp932(SetupTitle()));
  EXPECT_EQ(dialog.Prompt->text(), FromCp932(prompt));
  EXPECT_EQ(dialog.SelectedFolder(), dir.File("tarnhome"));
  EXPECT_TRUE(dialog.Buttons->button(QDialogButtonBox::Ok)->isEnabled());
  const QRect screen = dialog.screen()->geometry();
  EXPECT_EQ(dialog.x(), (screen.width() - dialog.width()) / 2);
  EXPECT_EQ(dialog.y(), (screen.height() - dialog.height()) / 2);
  EXPECT_TRUE(dialog.grab().save(windowtest::ScreenshotFile("setup_folder.png")));

  // Without an initial folder nothing is chosen until the user picks one.
  TBrowseFolderDialog none(SetupTitle(), prompt, "");
  EXPECT_EQ(none.SelectedFolder(), "");
  EXPECT_FALSE(none.Buttons->button(QDialogButtonBox::Ok)->isEnabled());
}

}  // namespace
