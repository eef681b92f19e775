// Replacement files, copies, opening, the .eml export and the report composer through the
// management screen under the offscreen platform, with the file opener and the main form's view
// recording what would have been opened; screenshots of TFormV3 and TFormV4.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "check/generallog.h"
#include "manager/core/logs_fixture.h"
#include "manager/formv3.h"
#include "manager/formv4.h"
#include "manager/manager_testkit.h"
#include "manager/trnviewer.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/msgbox.h"
#include "tray/qtext.h"
#include "tray/window_testkit.h"

using tarn::test::ReadFile;
using tarn::test::WriteFile;

namespace {

// The month folder view lists its individual logs, so a row there maps to a file under LOG/202401.
constexpr int kMonthView = 10;   // "@202401" before "@888888" and "@999999"
constexpr int kRescueView = 11;  // "@999999" when no month folder is listed

// The header block that begins an individual log in a month folder; the export test expects the
// .eml to equal the mail alone, so this block is not part of the export.
const std::string kKeyBlock = "削除理由 ： （不明）\r\nアカウント ： Main (pop.isp.example)\r\nサイズ ： 3KB\r\n\r\n";

// extraHeader goes just before X-TRN-Judge; the copy test shows the clipboard holding only the
// lines through Date plus a blank line, so the judge line and the body are left out there.
std::string Mail(const std::string& extraHeader = "") {
  return "Received: from relay.isp.example\r\nFrom: Spammer <s@x.example>\r\nTo: u@example.jp\r\n"
         "Subject: Win money\r\nDate: Mon, 15 Jan 2024 10:30:00 +0900\r\n" + extraHeader +
         "X-TRN-Judge: deny\r\n\r\nbody line\r\n";
}

class MailCommands : public managertest::ScreenFixture {
 protected:
  // The opener is installed after Show, so the opens made by later clicks are recorded in
  // opener.Calls as strings such as "assoc <path>" or "edit <path>" instead of launching anything.
  Ttrnviewer& ShowView(int view) {
    Show(view);
    screen->SetFileOpener(&opener);
    return *screen;
  }
  // The screen on a log view with its rows all selected.
  Ttrnviewer& ShowSelected(int view) {
    ShowView(view);
    screen->ListView1->selectAll();
    return *screen;
  }
  // Texts of the scripted boxes in the order they were shown.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const TMessageBoxRequest& box : TMessageService::ScriptedBoxes()) texts.push_back(box.Text);
    return texts;
  }
  // Keeps the main view's recorded calls that begin with "OpenDocument " and strips that
  // 13-character prefix, leaving the target, such as the mailto: URL.
  std::vector<std::string> Documents() const {
    std::vector<std::string> opened;
    for (const std::string& call : form->HeadlessView()->Calls)
      if (call.rfind("OpenDocument ", 0) == 0) opened.push_back(call.substr(13));
    return opened;
  }
  // Converted to CP932 so it compares directly with the byte strings the tests use.
  std::string Clipboard() const { return ToCp932(QGuiApplication::clipboard()->text()); }

  THeadlessFileOpener opener;
};

// The eml holds an image part and an img tag whose URL carries a query; the box names both an
// attachment and a web beacon.
TEST_F(MailCommands, EmlWithAttachmentAndBeaconAsksOnceWithNoAsDefault) {
  const std::string eml = paths.At("LOG/999999/20240115103000TXT.eml");
  WriteFile(eml, Mail() + "--b\r\nContent-Type: image/gif;\r\n\tname=\"x.gif\"\r\n\r\n"
                          "<img src=\"http://t.example/o.gif?id=7\">\r\n");
  ShowSelected(kRescueView);
  ASSERT_EQ(screen->ListView1->topLevelItemCount(), 1);
  // No is the scripted answer, so the first click must open nothing; the second click answers Yes
  // and opens the file through its association.
  TMessageService::SetScript({kMrNo});
  screen->ToolButton5Click();
  ASSERT_EQ(TMessageService::ScriptedBoxes().size(), 1u);
  const TMessageBoxRequest& box = TMessageService::ScriptedBoxes().front();
  EXPECT_EQ(box.Buttons, TMessageButtons::YesNo);
  EXPECT_EQ(box.DefaultButton, kMrNo);
  EXPECT_EQ(box.Text,
            "添付ファイルが含まれている可能性があります。タグの特徴からWEBビーコン（開封通知）が仕込まれている可能性があります。"
            "\n\n必ず、危険なメールでないことを確認してから開封して下さい。\nこのまま、メーラーで開封しても宜しいですか？");
  EXPECT_TRUE(opener.Calls.empty());

  TMessageService::SetScript({kMrYes});
  screen->ToolButton5Click();
  EXPECT_EQ(opener.Calls, std::vector<std::string>{"assoc " + eml});
}

// The row's own individual log was never written, so opening it falls back to editing the general
// log itself.
TEST_F(MailCommands, GeneralLogRowWithoutItsLogOpensTheGeneralLog) {
  WriteFile(paths.Log02(), tarn::JoinLines(managertest::LogRecordLines(
                               "件名", MakeGeneralLogKeyLine(false, "3KB", TMailMark::New, true, "UIDL-1"),
                               "仕事 <pop.example.jp>")));
  ShowSelected(7);
  ASSERT_EQ(screen->ListView1->topLevelItemCount(), 1);
  screen->ToolButton5Click();
  EXPECT_EQ(opener.Calls, std::vector<std::string>{"edit " + paths.Log02()});
}

// The list file is removed after the view is shown; the click recreates it empty before handing it
// to the editor.
TEST_F(MailCommands, MissingListIsCreatedEmptyAndOpened) {
  ShowView(1);
  tarn::RemoveFile(paths.ListFile(1));
  screen->ToolButton5Click();
  EXPECT_EQ(ReadFile(paths.ListFile(1)), "");
  EXPECT_EQ(opener.Calls, std::vector<std::string>{"edit " + paths.ListFile(1)});
}

// Tag 11 is refused while tarnwk.msk is absent, and the clipboard keeps "before". Once the file
// holds the pair "Spammer,******", tag 10 copies the headers with "Spammer" replaced.
TEST_F(MailCommands, CopiesAndTheMaskRefusal) {
  WriteFile(paths.At("LOG/202401/15103000.TXT"), kKeyBlock + Mail());
  ShowView(kMonthView);
  screen->ListView1->topLevelItem(0)->setSelected(true);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  screen->MenuItem13Click(11);
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "置換文字列が登録されていません。\n\nメニューの［設定→置換文字列］で登録を行なって下さい。"});
  EXPECT_EQ(Clipboard(), "before");

  WriteFile(paths.At("tarnwk.msk"), "Spammer,******\r\n");
  screen->MenuItem13Click(10);
  EXPECT_EQ(Clipboard(),
            "Received: from relay.isp.example\r\nFrom: ****** <s@x.example>\r\nTo: u@example.jp\r\n"
            "Subject: Win money\r\nDate: Mon, 15 Jan 2024 10:30:00 +0900\r\n\r\n");
}

// The name joins the folder month and the file name with its extension: "LOG/202401/15103000.001"
// becomes "20240115103000001.eml". Content-Transfer-Encoding is written back as
// X-Content-Transfer-Encoding, and the key block is dropped.
TEST_F(MailCommands, ExportIntoTheRescueFolderAndNotWithoutADesktop) {
  WriteFile(paths.At("LOG/202401/15103000.001"), kKeyBlock + Mail("Content-Transfer-Encoding: base64\r\n"));
  ShowSelected(kMonthView);
  screen->MenuItem66->setChecked(true);
  TMessageService::SetScript({kMrOk});
  screen->MenuItem23Click(0);
  EXPECT_EQ(ReadFile(paths.At("LOG/999999/20240115103000001.eml")),
            Mail("X-Content-Transfer-Encoding: base64\r\n"));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"選択中の個別ログを救急フォルダ [@999999] に保存しても宜しいですか？",
                                               "選択中の個別ログを救急フォルダ [@999999] に保存しました。"}));

  TMessageService::SetScript({kMrOk});
  // A desktop lookup that fails makes the export to the desktop stop with an error box.
  screen->DesktopFolder = [](std::string&) { return false; };
  screen->MenuItem23Click(1);
  ASSERT_EQ(TMessageService::ScriptedBoxes().size(), 2u);
  EXPECT_EQ(TMessageService::ScriptedBoxes().back().Icon, TMessageIcon::Error);
}

TEST_F(MailCommands, ReplacementEditorSavesCheckedLines) {
  ShowView(0);
  WriteFile(paths.At("tarnwk.sft"), "old,new\r\n");
  // TReplaceFile::Shift selects tarnwk.sft; the file's CRLF lines show in the memo with LF.
  TFormV3 dialog(screen.get(), paths, TReplaceFile::Shift);
  dialog.show();
  EXPECT_EQ(ToCp932(dialog.Memo1->toPlainText()), "old,new\n");
  EXPECT_EQ(ToCp932(dialog.windowTitle()), "コピー＆置換コピーの置換文字列");
  EXPECT_FALSE(managertest::SaveWindowScreenshot(dialog, "TFormV3.png").empty());
  dialog.Memo1->setPlainText(FromCp932("a,[a]\n"));
  // "a,[a]" is refused because the text to replace, "a", occurs inside its replacement "[a]".
  dialog.Button1Click();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"置換前の文字列が置換後の文字列に含まれています。"});
  // Blank lines are dropped on save, and a line with one or three fields is kept as it is, each
  // line ending in CRLF.
  dialog.Memo1->setPlainText(FromCp932("\nx,y,z\n\nfoo\n"));
  dialog.Button1Click();
  EXPECT_EQ(ReadFile(paths.At("tarnwk.sft")), "x,y,z\r\nfoo\r\n");
}

TEST_F(MailCommands, ComposerMakesRegistersAndDeletesAFormat) {
  WriteFile(paths.At("trnabuse.txt"), "abuse@isp.example,/Received:.*isp\\.example/i\r\n");
  WriteFile(paths.At("LOG/202401/15103000.TXT"), kKeyBlock + Mail());
  ShowView(kMonthView);
  screen->ListView1->topLevelItem(0)->setSelected(true);
  screen->NewRep1Click(3);
  TFormV4& v4 = *screen->FormV4;
  ASSERT_TRUE(v4.isVisible());
  EXPECT_EQ(ToCp932(v4.windowTitle()), "報告書の作成支援 - #3");
  EXPECT_EQ(ToCp932(v4.Edit1->text()), "abuse@isp.example");
  EXPECT_TRUE(tarn::FileExists(paths.At("TEMP/ISPTMP.$$$")));

  v4.Edit2->setText(FromCp932("苦情 #FROM?"));
  v4.Memo1->setPlainText(FromCp932("ご担当者様\n次のメールを受信しました。"));
  v4.Memo2->setPlainText(FromCp932("-- \n利用者"));
  v4.Edit3->setText(FromCp932("ISP"));
  EXPECT_FALSE(managertest::SaveWindowScreenshot(v4, "TFormV4.png").empty());
  // Button2 stores format #3: ITEM/SUBJ/TO keys in the MAILTO section, the body in tarnwk.md3 and
  // the signature in tarnwk.sg3, and the menu caption becomes "3. ISP".
  v4.Button2Click();
  const tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadString("MAILTO", "ITEM_3"), "ISP");
  EXPECT_EQ(ini.ReadString("MAILTO", "SUBJ_3"), "苦情 #FROM?");
  EXPECT_EQ(ini.ReadString("MAILTO", "TO_3"), "abuse@isp.example");
  EXPECT_EQ(ReadFile(paths.At("tarnwk.md3")), "ご担当者様\r\n次のメールを受信しました。\r\n");
  EXPECT_EQ(ReadFile(paths.At("tarnwk.sg3")), "-- \r\n利用者\r\n");
  EXPECT_EQ(ToCp932(screen->Item("NewRep3")->text()), "3. ISP");
  EXPECT_EQ(Boxes().back(), "登録名 ： ISP \n書式 #3 に登録しました。");

  // Button1 puts the greeting, the mail without its key block and judge line, and the signature on
  // the clipboard, then opens the mailto: URL, closes the composer and removes the temporary file.
  v4.Button1Click();
  EXPECT_EQ(Clipboard(), "ご担当者様\r\n次のメールを受信しました。\r\n"
                         "Received: from relay.isp.example\r\nFrom: Spammer <s@x.example>\r\nTo: u@example.jp\r\n"
                         "Subject: Win money\r\nDate: Mon, 15 Jan 2024 10:30:00 +0900\r\n\r\nbody line\r\n"
                         "-- \r\n利用者\r\n");
  EXPECT_EQ(Documents(), std::vector<std::string>{
                             "mailto:abuse@isp.example?subject=%E8%8B%A6%E6%83%85%20Spammer%20%3Cs%40x.example%3E%3F"});
  EXPECT_FALSE(v4.isVisible());
  EXPECT_FALSE(tarn::FileExists(paths.At("TEMP/ISPTMP.$$$")));

  // Reopening format #3 loads the stored fields. With Edit3 empty, Button2 deletes the format
  // after a question instead of registering it.
  screen->NewRep1Click(3);
  EXPECT_EQ(ToCp932(v4.Edit3->text()), "ISP");
  v4.Edit3->clear();
  // A refused write keeps the format, its caption and the fields whole.
  const std::string iniPath = paths.At("tarnwk.ini");
  // Only writes to tarnwk.ini fail, so the deletion fails before the md3 and sg3 files are
  // touched.
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "write" && p == iniPath; });
  TMessageService::SetScript({kMrYes});
  v4.Button2Click();
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(Boxes().back(), "書式 #3 の削除に失敗しました。");
  // Memo1 shows the body as read back from tarnwk.md3, with its final line break.
  EXPECT_EQ(ToCp932(v4.Memo1->toPlainText()), "ご担当者様\n次のメールを受信しました。\n");
  EXPECT_EQ(ToCp932(screen->Item("NewRep3")->text()), "3. ISP");
  EXPECT_TRUE(tarn::FileExists(paths.At("tarnwk.md3")));

  TMessageService::SetScript({kMrYes});
  v4.Button2Click();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"登録名 ： ISP \n書式 #3 を削除しても宜しいですか？", "書式 #3 を削除しました。"}));
  const tarn::IniFile after = SettingsIni(paths);
  // The default "none" is not returned, so the keys stay in the ini with empty values.
  for (const char* key : {"ITEM_3", "SUBJ_3", "TO_3"}) EXPECT_EQ(after.ReadString("MAILTO", key, "none"), "") << key;
  EXPECT_FALSE(tarn::FileExists(paths.At("tarnwk.md3")));
  EXPECT_FALSE(tarn::FileExists(paths.At("tarnwk.sg3")));
  EXPECT_EQ(ToCp932(screen->Item("NewRep3")->text()), "3. 新規書式");

  // Escape, wherever the focus is, closes the composer as キャンセル does: the mails prepared for
  // the report are gone.
  ASSERT_TRUE(tarn::FileExists(paths.At("TEMP/ISPTMP.$$$")));
  QTest::keyClick(v4.Memo1, Qt::Key_Escape);
  EXPECT_FALSE(v4.isVisible());
  EXPECT_FALSE(tarn::FileExists(paths.At("TEMP/ISPTMP.$$$")));
}

}  // namespace
