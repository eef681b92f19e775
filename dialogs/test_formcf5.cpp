// The tool dialog TFormCF5 under the offscreen platform.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/dialogs_testkit.h"
#include "dialogs/formcf5.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"

QWidget* NewFormV6ForTests(const TAppPaths& paths);  // test_help_formv6.cpp

namespace {

using dialogtest::DialogTest;

TEST_F(DialogTest, ToolDialogShowsTheSlotsAndOpensOnTheNewMailProgramFromTheNotificationSettings) {
  tarn::IniFile ini = SettingsIni(paths);
  ini.WriteString("AUTO_1", "RunAutoExe", "/usr/bin/xterm");
  ini.WriteString("AUTO_1", "AutoExeCnt", "30");
  ini.WriteString("AUTO_1", "USE_HIDE", "1");
  ini.WriteString("AUTO_2", "RunAutoExe", "/usr/bin/true");
  ini.WriteString("AUTO_2", "StrAutoExe", "True");
  ini.WriteString("MAIL", "RunNewMail", "/usr/bin/aplay new.wav");
  {
    TFormCF5 dialog(form);
    EXPECT_EQ(ToCp932(dialog.windowTitle()), "ツールの登録 - メインメニュー＆イベント起動用");
    ASSERT_EQ(dialog.ComboBox1->count(), 13);
    EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(0)), "1. /usr/bin/xterm");
    EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(1)), "2. True");
    EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(9)), "a. 未登録");
    EXPECT_EQ(dialog.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(dialog.EditExeCnt1->text(), QStringLiteral("30"));
    EXPECT_TRUE(dialog.CheckBoxHide1->isChecked() && dialog.CheckBoxHide1->isEnabled());
    EXPECT_EQ(ToCp932(dialog.OpenDialog1->windowTitle()), "ツールの参照");
    for (const char* name : {"Label1", "Label2", "Label3", "Label4", "EditStrAutoExe1", "Button1", "Button2",
                             "Button3", "Button4", "StatusBar1"})
      EXPECT_NE(dialog.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    const QImage shot = dialogtest::Screenshot(dialog, "dialogs_formcf5.png");
    EXPECT_GT(dialogtest::DarkPixels(shot, 2), 300);
  }
  form.Tag = kTagToolsFromNotification;
  TFormCF5 dialog(form);
  EXPECT_EQ(ToCp932(dialog.ComboBox1->currentText()), "♪メール着信時に実行するプログラム");
  EXPECT_EQ(dialog.EditRunAutoExe1->text(), QStringLiteral("/usr/bin/aplay new.wav"));
  for (QLineEdit* e : {dialog.EditStrAutoExe1, dialog.EditExeCnt1}) {
    EXPECT_EQ(ToCp932(e->text()), "（無効）");
    EXPECT_FALSE(e->isEnabled());
  }
  EXPECT_FALSE(dialog.CheckBoxHide1->isChecked() || dialog.CheckBoxHide1->isEnabled());
  form.Tag = 0;
}

// What the browser's file list shows of its folder, as the user sees it: the names of the rows
// under the list's root, once the folder has been read.
QStringList ListedNames(QFileDialog& browse, int atLeast) {
  auto* list = browse.findChild<QListView*>(QStringLiteral("listView"));
  if (!list) return {};
  QStringList names;
  (void)QTest::qWaitFor([&] {
    names.clear();
    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
      names << list->model()->index(row, 0, list->rootIndex()).data().toString();
    return names.size() >= atLeast;
  }, 3000);
  names.sort();
  return names;
}

// The two tool dialogs whose 参照 opens the program browser, by name.
struct TToolDialog {
  const char* dialog;
  std::function<QWidget*()> make;
};
std::vector<TToolDialog> ToolDialogs(Ttrnmain& form, const TAppPaths& paths) {
  return {{"TFormCF5", [&form] { return new TFormCF5(form); }},
          {"TFormV6", [&paths] { return NewFormV6ForTests(paths); }}};
}

// The executable program "tarnwk" of `size` bytes and the folder "sub" in the folder.
void AddProgramAndFolder(const std::string& folder, size_t size) {
  tarn::test::WriteFile(folder + "/tarnwk", std::string(size, 'x'));
  ::chmod((folder + "/tarnwk").c_str(), 0755);
  QDir(QString::fromStdString(folder)).mkdir(QStringLiteral("sub"));
}

// Both tools' 参照 open on the folders and programs (executable files, whatever their names) of a
// folder, and list every file under the second filter; each filter names its pattern once.
TEST_F(DialogTest, ToolBrowsersListFoldersAndProgramsThenEveryFile) {
  tarn::test::TempDir folder;
  AddProgramAndFolder(folder.Path(), 1);
  for (const char* name : {"notes.txt", "tool.exe"}) tarn::test::WriteFile(folder.Path() + "/" + name, "x");
  for (const TToolDialog& c : ToolDialogs(form, paths)) {
    std::unique_ptr<QWidget> dialog(c.make());
    auto* browse = dialog->findChild<QFileDialog*>(QStringLiteral("OpenDialog1"));
    ASSERT_NE(browse, nullptr) << c.dialog;
    EXPECT_EQ(ToCp932(browse->windowTitle()), "ツールの参照") << c.dialog;
    EXPECT_EQ(browse->nameFilters(), (QStringList{FromCp932("実行プログラム (*)"), FromCp932("すべてのファイル (*)")}))
        << c.dialog;
    browse->setDirectory(QString::fromStdString(folder.Path()));
    browse->show();
    EXPECT_EQ(browse->selectedNameFilter(), browse->nameFilters().at(0)) << c.dialog;
    EXPECT_EQ(ListedNames(*browse, 2), (QStringList{QStringLiteral("sub"), QStringLiteral("tarnwk")})) << c.dialog;
    if (std::string(c.dialog) == "TFormCF5") dialogtest::Screenshot(*browse, "dialogs_tool_browser.png");
    // The user picks the other filter in the dialog's list of file types, and back.
    auto* types = browse->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr) << c.dialog;
    QTest::keyClick(types, Qt::Key_Down);
    EXPECT_EQ(browse->selectedNameFilter(), browse->nameFilters().at(1)) << c.dialog;
    EXPECT_EQ(ListedNames(*browse, 4), (QStringList{QStringLiteral("notes.txt"), QStringLiteral("sub"),
                                                    QStringLiteral("tarnwk"), QStringLiteral("tool.exe")}))
        << c.dialog;
    QTest::keyClick(types, Qt::Key_Up);
    EXPECT_EQ(ListedNames(*browse, 2), (QStringList{QStringLiteral("sub"), QStringLiteral("tarnwk")})) << c.dialog;
    browse->hide();
  }
}

// In the detail view of both tools' 参照 a folder's type reads in Japanese, as Qt's own Japanese
// texts name it, and no size, type or date cell, nor a place of the side bar, is cut to "…": each
// column is at least as wide as its widest text and the cell's margins.
TEST_F(DialogTest, ToolBrowsersShowJapaneseTypesAndWholeCells) {
  tarn::test::TempDir folder;
  AddProgramAndFolder(folder.Path(), 86000);  // "84.0 KiB" or so
  for (const TToolDialog& c : ToolDialogs(form, paths)) {
    std::unique_ptr<QWidget> dialog(c.make());
    auto* browse = dialog->findChild<QFileDialog*>(QStringLiteral("OpenDialog1"));
    ASSERT_NE(browse, nullptr) << c.dialog;
    browse->setDirectory(QString::fromStdString(folder.Path()));
    browse->setViewMode(QFileDialog::Detail);
    // A desktop whose font is a size larger than Qt's default.
    QFont larger = browse->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.25);
    browse->setFont(larger);
    browse->show();
    auto* tree = browse->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr) << c.dialog;
    QAbstractItemModel* rows = tree->model();
    const auto cell = [&](int row, int column) { return rows->index(row, column, tree->rootIndex()).data().toString(); };
    // The folder and the program, each with its size (files only), type and date read in.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      if (rows->rowCount(tree->rootIndex()) != 2) return false;
      for (int row = 0; row < 2; ++row)
        if (cell(row, 2).isEmpty() || cell(row, 3).isEmpty()) return false;
      return !cell(1, 1).isEmpty();
    }, 5000)) << c.dialog;
    QTest::qWait(50);
    ASSERT_EQ(cell(0, 0), QStringLiteral("sub")) << c.dialog;
    EXPECT_EQ(ToCp932(cell(0, 2)), "フォルダ") << c.dialog;

    const QFontMetrics metrics(tree->font());
    const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    for (int column = 1; column <= 3; ++column) {
      const int width = tree->header()->sectionSize(column);
      const QString title = rows->headerData(column, Qt::Horizontal).toString();
      EXPECT_GE(width, metrics.horizontalAdvance(title) + margins) << c.dialog << " " << ToCp932(title);
      for (int row = 0; row < 2; ++row)
        EXPECT_GE(width, metrics.horizontalAdvance(cell(row, column)) + margins)
            << c.dialog << " " << ToCp932(cell(row, column));
    }
    auto* places = browse->findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_NE(places, nullptr) << c.dialog;
    const QFontMetrics placeMetrics(places->font());
    const int icon = places->iconSize().isValid() ? places->iconSize().width()
                                                  : places->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, places);
    for (int row = 0; row < places->model()->rowCount(); ++row) {
      const QString place = places->model()->index(row, 0).data().toString();
      EXPECT_GE(places->viewport()->width(), icon + placeMetrics.horizontalAdvance(place) + 2 * margins)
          << c.dialog << " " << ToCp932(place);
    }
    if (std::string(c.dialog) == "TFormCF5") dialogtest::Screenshot(*browse, "dialogs_tool_browser_detail.png");
    browse->setViewMode(QFileDialog::List);
    browse->hide();
  }
}

// The browser's sizes read as the program writes sizes everywhere, in whole kilobytes with "-" for
// an empty file, whatever their magnitude: no "バイト" beside "KiB" and "MiB".
TEST_F(DialogTest, ToolBrowserGivesEverySizeInKilobytes) {
  tarn::test::TempDir folder;
  const struct {
    const char* name;
    size_t bytes;
    const char* shown;
  } rows[] = {{"empty", 0, "-"}, {"small", 300, "1KB"}, {"medium", 86000, "83KB"}, {"large", 3000000, "2,929KB"}};
  for (const auto& r : rows) {
    const std::string path = folder.Path() + "/" + r.name;
    tarn::test::WriteFile(path, std::string(r.bytes, 'x'));
    ::chmod(path.c_str(), 0755);
  }
  TFormCF5 dialog(form);
  QFileDialog* browse = dialog.OpenDialog1;
  browse->setDirectory(QString::fromStdString(folder.Path()));
  browse->setViewMode(QFileDialog::Detail);
  browse->show();
  auto* tree = browse->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  QAbstractItemModel* model = tree->model();
  const auto sizeOf = [&](const char* name) {
    for (int row = 0; row < model->rowCount(tree->rootIndex()); ++row)
      if (model->index(row, 0, tree->rootIndex()).data().toString() == QLatin1String(name))
        return ToCp932(model->index(row, 1, tree->rootIndex()).data().toString());
    return std::string("<not listed>");
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return sizeOf(r.name) == r.shown; }, 5000))
        << r.name << ": " << sizeOf(r.name) << ", not " << r.shown;
  }
  browse->hide();
}

TEST_F(DialogTest, ToolDialogRegistersAndDeletesAtOnce) {
  TFormCF5 dialog(form);
  dialog.ComboBox1->setCurrentIndex(2);
  dialog.ComboBox1Change();
  dialog.EditRunAutoExe1->setText(QStringLiteral("/opt/tool --run"));
  dialog.EditStrAutoExe1->setText(QStringLiteral("Tool"));
  dialog.EditExeCnt1->setText(QStringLiteral("2"));  // below CHKTIME_MIN: nothing stored
  dialog.CheckBoxHide1->setChecked(true);
  dialog.Button2Click(dialog.Button2);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "ツールの実行間隔は 0 （自動実行しない） か 3 ～ 1440 min の間で指定して下さい。"});
  EXPECT_TRUE(SettingsIni(paths).ReadString("AUTO_3", "RunAutoExe").empty());
  EXPECT_EQ(dialog.EditExeCnt1->text(), QStringLiteral("2"));  // kept as typed

  dialog.EditExeCnt1->setText(QStringLiteral("60"));
  dialog.Button2Click(dialog.Button2);
  EXPECT_EQ(BoxTexts().back(), "ツールを登録しました。");
  EXPECT_EQ(TMessageService::ScriptedBoxes().back().Icon, TMessageIcon::Information);
  EXPECT_EQ(SettingsIni(paths).ReadString("AUTO_3", "RunAutoExe"), "/opt/tool --run");
  EXPECT_EQ(SettingsIni(paths).ReadString("AUTO_3", "AutoExeCnt"), "60");
  EXPECT_EQ(SettingsIni(paths).ReadString("AUTO_3", "USE_HIDE"), "1");
  EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(2)), "3. Tool");
  EXPECT_EQ(dialog.ComboBox1->currentIndex(), 2);

  // Delete asks first: Cancel keeps everything, OK empties the slot (no success box).
  TMessageService::SetScript({kMrCancel, kMrOk});
  dialog.Button2Click(dialog.Button3);
  EXPECT_EQ(dialog.EditRunAutoExe1->text(), QStringLiteral("/opt/tool --run"));
  dialog.Button2Click(dialog.Button3);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"ツールを削除しても宜しいですか？", "ツールを削除しても宜しいですか？"}));
  const tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadString("AUTO_3", "RunAutoExe", "?"), "");
  EXPECT_EQ(ini.ReadString("AUTO_3", "StrAutoExe", "?"), "");
  EXPECT_EQ(ini.ReadString("AUTO_3", "AutoExeCnt"), "0");
  EXPECT_EQ(ini.ReadString("AUTO_3", "USE_HIDE"), "0");
  EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(2)), "3. 未登録");

  // An event slot: an empty command is refused; a registered one lands in its MAIL key.
  TMessageService::SetScript({});
  dialog.ComboBox1->setCurrentIndex(12);
  dialog.ComboBox1Change();
  dialog.Button2Click(dialog.Button2);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"ツールが指定されていません。"});
  dialog.EditRunAutoExe1->setText(QStringLiteral("/usr/bin/restart-panel"));
  dialog.Button2Click(dialog.Button2);
  EXPECT_EQ(SettingsIni(paths).ReadString("MAIL", "RunExpErr"), "/usr/bin/restart-panel");
  EXPECT_EQ(ToCp932(dialog.ComboBox1->itemText(12)), "∈エクスプローラ再起動時に実行するプログラム");
}

}  // namespace
