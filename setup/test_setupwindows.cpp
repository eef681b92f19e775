// The setup's windows under the offscreen platform: a box as the setup shows it, and the folder
// dialog, each looked at once as a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include "platform/fileio.h"
#include "setup/setupwindows.h"
#include "tests/support/tempdir.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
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
}

// A new installation (no installed folder found), and an installed folder that is gone: the
// user's home folder is proposed, selected and in view, with the folders on its way open.
TEST(SetupWindows, FolderDialogProposesTheHomeFolderWithoutAnInstalledOne) {
  windowtest::EnsureApp();
  tarn::test::TempDir dir;
  const std::string home = dir.File("home");
  ASSERT_TRUE(tarn::CreateDir(home));
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", home.c_str());
  for (const std::string& initial : {std::string(), dir.File("gone")}) {
    SCOPED_TRACE("initial folder \"" + initial + "\"");
    TBrowseFolderDialog dialog(SetupTitle(), "インストール先またはアップデート先フォルダを選択して下さい。", initial);
    dialog.show();
    QTreeView* tree = dialog.FolderTree;
    const QPersistentModelIndex proposed = tree->currentIndex();
    EXPECT_EQ(dialog.SelectedFolder(), home);
    EXPECT_TRUE(tree->selectionModel()->isSelected(proposed));
    for (QModelIndex parent = proposed.parent(); parent.isValid(); parent = parent.parent())
      EXPECT_TRUE(tree->isExpanded(parent)) << parent.data().toString().toStdString();
    EXPECT_TRUE(dialog.Buttons->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->viewport()->rect().contains(tree->visualRect(proposed)); }, 10000));
    if (initial.empty()) {
      EXPECT_TRUE(dialog.grab().save(windowtest::ScreenshotFile("setup_folder_new.png")));
    }
  }
  qputenv("HOME", oldHome);
}

// A file where the installed folder stood: the dialog offers the folder it stands in, not the file,
// and its OK takes that folder.
TEST(SetupWindows, FolderDialogOffersTheFolderAroundAFileAtTheInstalledName) {
  windowtest::EnsureApp();
  tarn::test::TempDir dir;
  tarn::test::WriteFile(dir.File("tarnhome"), "a file, not the installation");
  TBrowseFolderDialog dialog(SetupTitle(), "インストール先またはアップデート先フォルダを選択して下さい。", dir.File("tarnhome"));
  dialog.show();
  EXPECT_EQ(dialog.SelectedFolder(), dir.Path());
  EXPECT_TRUE(dialog.Buttons->button(QDialogButtonBox::Ok)->isEnabled());
}

// The setup's boxes with a short text are as wide as their long caption needs in the title bar
// beside the frame's icon and buttons: the caption shows whole, not cut to "Tarnwick イン…".
TEST(SetupWindows, ShortBoxesShowTheirWholeCaption) {
  windowtest::EnsureApp();
  TQtSetupUi ui;
  const struct {
    const char* text;
    TMessageIcon icon;
  } rows[] = {
      {"必要ファイル 7zr.exe が存在しません。", TMessageIcon::Error},
      {"アーカイブの展開に失敗しました。 (1)", TMessageIcon::Error},
      {"Ver.2.31 の再インストールを完了しました。", TMessageIcon::Information},
  };
  QFont titleFont = QApplication::font();  // a title bar's caption is drawn bold
  titleFont.setBold(true);
  for (const auto& r : rows) {
    TMessageBoxRequest box;
    box.Caption = SetupTitle();
    box.Text = r.text;
    box.Icon = r.icon;
    box.TopMost = true;
    int width = 0;
    QString title;
    windowtest::WhenModal([&](QWidget* modal) {
      width = modal->width();
      title = modal->windowTitle();
      if (r.icon == TMessageIcon::Error) {
        EXPECT_TRUE(modal->grab().save(windowtest::ScreenshotFile("setup_short_box.png")));
      }
      static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    ui.ShowBox(box);
    EXPECT_EQ(title, FromCp932(SetupTitle()));
    // The caption, and an icon and three buttons of a title bar's height beside it.
    EXPECT_GE(width, QFontMetrics(titleFont).horizontalAdvance(title) + 4 * 24) << r.text;
  }
}

// In an update the installed folder is chosen and stays in view while the folders beside it are
// read in the background and sorted in above it.
TEST(SetupWindows, FolderDialogKeepsTheInitialFolderInViewAsItsNeighboursLoad) {
  windowtest::EnsureApp();
  tarn::test::TempDir dir;
  for (int i = 0; i < 80; ++i) ASSERT_TRUE(tarn::CreateDir(dir.File("a" + std::to_string(100 + i))));
  ASSERT_TRUE(tarn::CreateDir(dir.File("tarnhome")));
  TBrowseFolderDialog dialog(SetupTitle(), "インストール先またはアップデート先フォルダを選択して下さい。", dir.File("tarnhome"));
  dialog.show();
  QTreeView* tree = dialog.FolderTree;
  const QPersistentModelIndex initial = tree->currentIndex();
  ASSERT_TRUE(initial.isValid());
  const auto loaded = [&] { return tree->model()->rowCount(initial.parent()) == 81 && initial.row() == 80; };
  const auto inView = [&] { return tree->viewport()->rect().contains(tree->visualRect(initial)); };
  EXPECT_TRUE(QTest::qWaitFor([&] { return loaded() && inView(); }, 10000))
      << "loaded " << loaded() << ", in view " << inView();
  EXPECT_EQ(dialog.SelectedFolder(), dir.File("tarnhome"));
  EXPECT_TRUE(dialog.grab().save(windowtest::ScreenshotFile("setup_folder_update.png")));
}

}  // namespace
