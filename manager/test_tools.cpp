/*
 * Exercises the management screen's tool and add-on menus under a program folder whose path holds
 * a blank. The TFormV6 dialog writes a name and a command per slot into the TOOL section as
 * MEI_<slot> and EXE_<slot>, and the screen's ToolItems follow those keys. A tool's %f and %d take
 * the selected log or shown list and their folder, checked through a recording process starter or
 * a real "touch". The add-ons installed by FixtureAddons receive a "count|path" argument and are
 * ended when the screen closes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "manager/core/addon_fixture.h"
#include "manager/core/viewerstate.h"
#include "manager/formv6.h"
#include "manager/manager_testkit.h"
#include "platform/cp932.h"
#include "tests/support/fastclock.h"
#include "tray/core/process.h"

using tarn::test::ReadFile;
using tarn::test::WriteFile;

namespace {

// A program folder whose path holds a blank, with two logs in LOG/202401.
class ToolMenu : public managertest::ScreenFixture {
 protected:
  // The fixture's paths are moved into "my program" and the main form is rebuilt on them, so every
  // path the tools receive contains a blank.
  void SetUp() override {
    ScreenFixture::SetUp();
    paths.SetProgramDir(dir.Path() + "/my program");
    for (const char* folder : {"", "LIST", "LOG", "LOG/202401", "HOST"}) tarn::CreateDir(paths.At(folder));
    form = std::make_unique<Ttrnmain>(paths);
    form->StoredVersion = "2.31";
    for (const char* name : {"15103000.TXT", "15103100.TXT"}) WriteFile(paths.At(std::string("LOG/202401/") + name), "x\r\n");
  }
  void TearDown() override {
    tarn::SetProcessStarterForTests(nullptr);
    ScreenFixture::TearDown();
  }
  std::vector<TMessageBoxRequest> Boxes() const { return TMessageService::ScriptedBoxes(); }
  // The screen on the folder view "@202401" with the given rows selected.
  Ttrnviewer& ShowFolder(std::vector<int> selected, const char* entry = "@202401") {
    Ttrnviewer& s = Show(0);
    const auto found = s.ListBox1->findItems(FromCp932(entry), Qt::MatchExactly);
    EXPECT_EQ(found.size(), 1);
    s.ListBox1->setCurrentItem(found.value(0));
    for (int row : selected) s.ListView1->topLevelItem(row)->setSelected(true);
    return s;
  }
  // Column 0 of a row holds the log's full path, as the expected tool arguments show.
  std::string Log(int row) const { return std::string(screen->Rows()[static_cast<size_t>(row)].Cells[0]); }
  // A slot is a digit or "a"; both keys are written, name first.
  void WriteTool(const char* slot, const std::string& name, const std::string& command) {
    tarn::IniFile ini = SettingsIni(paths);
    ini.WriteString("TOOL", std::string("MEI_") + slot, name);
    ini.WriteString("TOOL", std::string("EXE_") + slot, command);
  }
};

TEST_F(ToolMenu, DialogRegistersSlotAAndDeletingItHidesTheEntry) {
  Ttrnviewer& s = Show(0);
  // With no tool registered, slot 0 shows a disabled "（未登録）" placeholder; once any slot is filled
  // that placeholder is hidden.
  EXPECT_EQ(ToCp932(s.ToolItems[0]->text()), "（未登録）");
  EXPECT_TRUE(s.ToolItems[0]->isVisible());
  EXPECT_FALSE(s.ToolItems[0]->isEnabled());
  EXPECT_FALSE(s.ToolItems[9]->isVisible());

  TMessageService::ClearScript();
  windowtest::WhenModal([](QWidget* modal) {
    auto* d = qobject_cast<TFormV6*>(modal);
    ASSERT_NE(d, nullptr);
    TMessageService::SetScript({});
    EXPECT_EQ(ToCp932(d->windowTitle()), "ツールの登録 - 管理画面メニュー用");
    ASSERT_EQ(d->ComboBox1->count(), 10);
    EXPECT_EQ(ToCp932(d->ComboBox1->itemText(9)), "a. 未登録");
    EXPECT_EQ(d->ComboBox1->y(), d->Label1->height() + 8);
    EXPECT_EQ(d->Button2->height(), d->Edit1->height() + 1);
    EXPECT_EQ(d->height(), d->Button2->geometry().bottom() + 1 + 27);
    // Index 9 is slot "a", so the registration lands in MEI_a and EXE_a and in ToolItems[9].
    d->ComboBox1->setCurrentIndex(9);
    d->ComboBox1Change();
    d->Edit1->setText(FromCp932("見た印"));
    d->Edit2->setText(QStringLiteral("touch %f.seen"));
    EXPECT_NE(managertest::SaveWindowScreenshot(*d, "manager_formv6.png"), "");
    d->Button2->click();
    EXPECT_EQ(ToCp932(d->ComboBox1->itemText(9)), "a. 見た印");
    d->Button4->click();
  });
  s.MenuItem201Click();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "ツールを登録しました。");
  tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadString("TOOL", "MEI_a"), "見た印");
  EXPECT_EQ(ini.ReadString("TOOL", "EXE_a"), "touch %f.seen");
  EXPECT_EQ(ToCp932(s.ToolItems[9]->text()), "見た印");
  EXPECT_TRUE(s.ToolItems[9]->isVisible() && s.ToolItems[9]->isEnabled());
  EXPECT_FALSE(s.ToolItems[0]->isVisible());

  TMessageService::ClearScript();
  windowtest::WhenModal([](QWidget* modal) {
    auto* d = qobject_cast<TFormV6*>(modal);
    ASSERT_NE(d, nullptr);
    TMessageService::SetScript({kMrOk});
    d->ComboBox1->setCurrentIndex(9);
    d->ComboBox1Change();
    EXPECT_EQ(ToCp932(d->Edit2->text()), "touch %f.seen");
    // Button3 with a scripted OK empties the slot, and its combo text returns to "a. 未登録".
    d->Button3->click();
    EXPECT_TRUE(d->Edit1->text().isEmpty() && d->Edit2->text().isEmpty());
    EXPECT_EQ(ToCp932(d->ComboBox1->itemText(9)), "a. 未登録");
    d->close();
  });
  s.MenuItem201Click();
  ASSERT_EQ(Boxes().size(), 1u);  // the question; no "registered" box for an emptied slot
  EXPECT_EQ(Boxes()[0].Text, "ツールを削除しても宜しいですか？");
  ini = SettingsIni(paths);
  EXPECT_TRUE(ini.ValueExists("TOOL", "MEI_a") && ini.ValueExists("TOOL", "EXE_a"));
  EXPECT_EQ(ini.ReadString("TOOL", "MEI_a") + ini.ReadString("TOOL", "EXE_a"), "");
  EXPECT_FALSE(s.ToolItems[9]->isVisible());
  EXPECT_EQ(ToCp932(s.ToolItems[0]->text()), "（未登録）");
  EXPECT_FALSE(s.ToolItems[0]->isEnabled());
}

TEST_F(ToolMenu, DialogRefusalsWriteNothing) {
  WriteTool("2", "メモ", "editor %f");
  Ttrnviewer& s = Show(0);
  const std::string before = ReadFile(paths.IniFile());
  // The dialog is built directly, so the Button2Click refusals can be driven without a modal loop.
  TFormV6 d(paths, &s);
  d.ComboBox1->setCurrentIndex(1);
  d.ComboBox1Change();
  EXPECT_EQ(ToCp932(d.Edit1->text()), "メモ");
  TMessageService::SetScript({kMrCancel});
  // Button2Click is handed the clicked button; given Button3 it takes the deletion path, which the
  // scripted Cancel stops.
  d.Button2Click(d.Button3);  // the deletion cancelled
  EXPECT_EQ(ToCp932(d.Edit1->text()), "メモ");
  d.Edit2->clear();
  // An empty command is refused with a warning before anything is written.
  d.Button2Click(d.Button2);
  // Every file operation except reading fails, so saving "other" ends in an error box and the ini
  // keeps its earlier bytes.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op != "read"; });
  d.Edit2->setText(QStringLiteral("other"));
  d.Button2Click(d.Button2);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(paths.IniFile()), before);
  EXPECT_EQ(ToCp932(d.ComboBox1->itemText(1)), "2. メモ");
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[1].Text, "表示名またはツールが指定されていません。");
  EXPECT_EQ(Boxes()[1].Icon, TMessageIcon::Warning);
  EXPECT_EQ(Boxes()[2].Icon, TMessageIcon::Error);
}

TEST_F(ToolMenu, ToolRunsWithTheSelectedLogAsOneArgument) {
  WriteTool("1", "見た印", "touch %f.seen");
  ShowFolder({1});
  screen->MenuItem203Click(1);
  const std::string seen = Log(1) + ".seen";
  // A real process runs here; the wait allows up to 500 × 10 ms = 5 s for the file to appear. It
  // only appears if the path with its blank arrived as one argument.
  for (int i = 0; i < 500 && !tarn::FileExists(seen); ++i) usleep(10000);
  EXPECT_TRUE(tarn::FileExists(seen)) << seen;
}

TEST_F(ToolMenu, PathAndFolderFollowTheViewAndSelection) {
  WriteTool("3", "道具", "tool %f %d");
  std::vector<std::string> started;
  // Records each start as the program and its arguments joined by "|" and reports success, so no
  // process runs.
  tarn::SetProcessStarterForTests([&](const std::string& program, const std::vector<std::string>& args, const std::string&) {
    std::string call = program;
    for (const std::string& a : args) call += "|" + a;
    started.push_back(call);
    return true;
  });
  const std::string logs = paths.At("LOG") + "/";
  ShowFolder({0});
  screen->MenuItem203Click(3);
  ShowFolder({0, 1});
  screen->MenuItem203Click(3);  // several rows: no path
  ShowFolder({}, "個別ログ");
  screen->MenuItem203Click(3);
  ShowFolder({}, "禁止リスト@差出人");
  screen->MenuItem203Click(3);
  screen->MenuItem203Click(4);  // an unused slot does nothing
  const std::string folder = paths.At("LOG/202401") + "/";
  // One row gives the log and its folder; two rows drop both arguments; the 個別ログ view gives the
  // LOG folder twice; a list view gives the list file and LIST folder.
  const std::vector<std::string> expected = {
      "tool|" + paths.At("LOG/202401/15103000.TXT") + "|" + folder,
      "tool",
      "tool|" + logs + "|" + logs,
      "tool|" + paths.At("LIST/LIST01.TXT") + "|" + paths.At("LIST") + "/",
  };
  EXPECT_EQ(started, expected);
}

// A program path with blanks that nobody quoted, followed by arguments, still finds its program.
TEST_F(ToolMenu, ToolEntriesShowTheirProgramsIcons) {
  // The command names "run me" unquoted and follows it with arguments; the existing file gets an
  // icon, while the unknown program gets none.
  const std::string program = paths.At("run me");
  WriteFile(program, "#!/bin/sh\n");
  WriteTool("1", "実行", program + " -x %f");
  WriteTool("2", "なし", "no-such-program %f");
  Ttrnviewer& s = Show(0);
  EXPECT_FALSE(s.ToolItems[0]->icon().isNull());
  EXPECT_TRUE(s.ToolItems[1]->icon().isNull());
}

// A program folder named in Japanese: an add-on there and a tool there show their programs' icons.
TEST_F(ToolMenu, ProgramsInAFolderNamedInJapaneseShowTheirIcons) {
  // The form is rebuilt on the new program folder so the add-on and tool are looked up there.
  paths.SetProgramDir(dir.File(tarn::ToUtf8("メール")));
  for (const char* folder : {"", "LIST", "LOG", "HOST"}) tarn::CreateDir(paths.At(folder));
  form = std::make_unique<Ttrnmain>(paths);
  form->StoredVersion = "2.31";
  managertest::FixtureAddons addons;
  addons.Install(paths, "addon1.exe");
  WriteFile(paths.At("run"), "#!/bin/sh\n");
  WriteTool("1", "実行", dir.Path() + "/メール/run %f");  // the ini keeps the path as CP932 text
  Ttrnviewer& s = Show(0);
  ASSERT_TRUE(s.AddonItems[0]->isVisible());
  EXPECT_FALSE(s.AddonItems[0]->icon().isNull());
  EXPECT_FALSE(s.ToolItems[0]->icon().isNull());
}

// ---- add-ons ----

TEST_F(ToolMenu, AddonGetsThePathAndTheScreensCloseEndsIt) {
  managertest::FixtureAddons addons;
  // The third add-on fills AddonItems[2], and its caption comes from the first line of addon3.txt.
  const std::string addon = addons.Install(paths, "addon3.exe");
  WriteFile(paths.At("addon3.txt"), "記録係\r\n");
  Ttrnviewer& s = ShowFolder({0});
  ASSERT_TRUE(s.AddonItems[2]->isVisible());
  EXPECT_EQ(ToCp932(s.AddonItems[2]->text()), "記録係");
  s.AddonItems[2]->trigger();
  // "1|" and the one selected log's path.
  EXPECT_EQ(addons.Argument(addon), "1|" + Log(0));
  ASSERT_TRUE(addons.Running(addon));
  s.close();
  EXPECT_FALSE(addons.Running(addon));
}

TEST_F(ToolMenu, AddonThatIgnoresTheRequestDoesNotHoldTheClose) {
  managertest::FixtureAddons addons;
  // The third argument makes this add-on ignore the request to end, as its later Running check
  // shows.
  const std::string stubborn = addons.Install(paths, "addona.exe", true);
  const std::string decoder = addons.Install(paths, "emaildec.exe");
  Ttrnviewer& s = ShowFolder({}, "個別ログ");
  s.addon1Click(10);
  s.addon1Click(kDecoderAddonTag);
  EXPECT_EQ(addons.Argument(stubborn), "0|");  // no path for an add-on in "個別ログ"
  EXPECT_EQ(addons.Argument(decoder), "0|");
  tarn::test::ScopedFastClock clock;  // the bounded wait passes at once
  // close succeeds though the stubborn add-on keeps running, while the decoder has ended.
  EXPECT_TRUE(s.close());
  EXPECT_TRUE(addons.Running(stubborn));
  EXPECT_FALSE(addons.Running(decoder, true));
}

}  // namespace
