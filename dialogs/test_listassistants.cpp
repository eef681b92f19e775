// The list assistants under the offscreen platform: the anti-virus assistant's pages, clipboard and
// list, and the screen's items that open them in its fonts.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

#include "dialogs/dialogs_testkit.h"
#include "dialogs/launchers.h"
#include "dialogs/listassistants.h"
#include "judge/rulefile.h"
#include "manager/core/viewerstate.h"
#include "manager/manager_testkit.h"
#include "manager/trnviewer.h"
#include "tray/aboutbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"

namespace {

using tarn::test::ReadFile;

// Converts CP932 test text to a Qt string for the clipboard. Text converts back the other way, so
// every expectation compares CP932 strings byte for byte.
void SetClipboard(const char* cp932) { QGuiApplication::clipboard()->setText(FromCp932(cp932)); }
std::string Text(const QPlainTextEdit* memo) { return ToCp932(memo->toPlainText()); }

class ListAssistants : public dialogtest::DialogTest {
 protected:
  // Reads deny-list rule file n of the program. The tests expect an empty string where no list was
  // written, as after a refused finish or past the last copy registered.
  std::string List(int n) const { return ReadFile(RuleFilePath(program.Path(), kRuleKindDenyList, n)); }
  // Boxes seen since the last call.
  std::vector<std::string> NewBoxes() {
    // Takes the texts before resetting the script to empty. Done the other way round, the boxes
    // would be lost, and each call would not see only the boxes shown since the previous one.
    std::vector<std::string> texts = BoxTexts();
    TMessageService::SetScript({});
    return texts;
  }
};

TEST_F(ListAssistants, VirusAssistantPagesClipboardAndList) {
  TVCSPForm vc(paths);
  const std::string title = "ウィルス対策リスト作成アシスタント";
  // On every page, Tag holds the page number. The title carries the page count, and only that
  // page's panel is visible. The back, clipboard and clear buttons are enabled on pages 2 and 3
  // only. Button3 reads as the finishing caption only on page 3.
  auto expectPage = [&](int page) {
    EXPECT_EQ(vc.Tag, page);
    EXPECT_EQ(ToCp932(vc.windowTitle()), title + (page == 1 ? " - １/３" : page == 2 ? " - ２/３" : " - ３/３"));
    EXPECT_EQ(vc.Panel1->isVisibleTo(&vc), page == 1);
    EXPECT_EQ(vc.Panel2->isVisibleTo(&vc), page == 2);
    EXPECT_EQ(vc.Panel3->isVisibleTo(&vc), page == 3);
    for (QPushButton* b : {vc.Button1, vc.Button2, vc.Button5}) EXPECT_EQ(b->isEnabled(), page > 1) << page;
    EXPECT_EQ(ToCp932(vc.Button3->text()), page == 3 ? "完了" : "次へ(&N) >");
  };
  expectPage(1);
  EXPECT_EQ(ToCp932(vc.Edit1->text()), "vc 対策");

  // Page 1 keeps a size it does not accept.
  for (const char* size : {"1023", "1k"}) {
    // Each of these sizes is refused. "1023" is under the 1,024-byte floor and gets the box that
    // names the floor. "1k" is not a number and gets only the first sentence of that box.
    vc.Edit2->setText(FromCp932(size));
    vc.Button3->click();
    expectPage(1);
  }
  EXPECT_EQ(NewBoxes(), (std::vector<std::string>{
                            "メールサイズの入力値が不適切です。\nメールサイズは 1,024 バイト以上として下さい。",
                            "メールサイズの入力値が不適切です。"}));
  // The thousands separator is accepted. 10,240 bytes is recorded in the list as "<size> 10"
  // (10240 / 1024 = 10), and the closing box ends with "10KB".
  vc.Edit2->setText(QStringLiteral("10,240"));
  vc.Button3->click();
  expectPage(2);

  // Page 2: the clipboard's addresses go above the lines typed.
  QGuiApplication::clipboard()->clear();
  // The first click finds no text on the clipboard, and the second finds text with no address.
  // Each click raises its own box, in that order.
  vc.Button1->click();
  SetClipboard("no address");
  vc.Button1->click();
  EXPECT_EQ(NewBoxes(), (std::vector<std::string>{"クリップボードにテキストデータが存在しません。",
                                                  "クリップボードにメールアドレスが含まれていません。"}));
  vc.Memo2->setPlainText(QStringLiteral("typed@x.example"));
  // Only the addresses are taken: the display name and header names are dropped, and the
  // full-width ＠ becomes "@". They go above the address already typed, keeping the clipboard's
  // order.
  SetClipboard("From: Virus <virus@bad.example>\r\nCc: b＠y.example");
  vc.Button1->click();
  EXPECT_EQ(Text(vc.Memo2), "virus@bad.example\nb@y.example\ntyped@x.example");
  // Button5 empties the page's memo.
  vc.Button5->click();
  EXPECT_EQ(Text(vc.Memo2), "");
  SetClipboard("virus@bad.example");
  vc.Button1->click();
  vc.Button3->click();
  expectPage(3);
  // Back to page 2 and forward again, to check that paging in both directions lands on the right
  // panel.
  vc.Button2->click();
  expectPage(2);
  vc.Button3->click();

  // Page 3: the clipboard's lines are appended without their trailing blanks.
  SetClipboard(" \r\n\t");
  // A clipboard of only blanks and line ends holds no usable line and is refused with a box.
  vc.Button1->click();
  EXPECT_EQ(NewBoxes(), std::vector<std::string>{"クリップボードに有効な文字列が含まれていません。"});
  // The trailing spaces and the CRLF are cut, so the memo holds just the word.
  SetClipboard("Important  \r\n");
  vc.Button1->click();
  EXPECT_EQ(Text(vc.Memo3), "Important");

  // The switch is cleared first, so finishing has to turn it on. The second box and the ini value
  // confirm that it does.
  Settings().Mail.CHK_DEL[16] = 0;
  vc.Button3->click();
  // The list gets the comment from Edit1, the size in KB, the sender from page 2 and the subject
  // from page 3, each line ending in CRLF.
  EXPECT_EQ(List(0), "2.10\r\nvc 対策\r\n0\r\n3\r\nH\r\n00100000 <attachment> \r\n00100000 <size> 10\r\n"
                     "00000000 From: virus@bad.example\r\n21000000 Subject: Important\r\n");
  const std::vector<std::string> boxes = NewBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  // Only the end of the first box is fixed: it names the size floor in KB.
  EXPECT_TRUE(boxes[0].ends_with("サイズの下限値 ： 10KB")) << boxes[0];
  EXPECT_EQ(boxes[1], "禁止リスト@複数要素を使用する設定に変更しました。");
  EXPECT_EQ(tarn::IniFile(SettingsIni(paths)).ReadString("MAIL", "CHK_DEL_16"), "1");

  // Ready for the next list; with neither senders nor subjects it is refused on page 3.
  expectPage(1);
  // After a finished list, the assistant resets itself to page 1 with the default size, empty
  // memos and its default check and radio states.
  EXPECT_EQ(ToCp932(vc.Edit2->text()), "1024");
  EXPECT_EQ(Text(vc.Memo2) + Text(vc.Memo3), "");
  EXPECT_FALSE(vc.CheckBox1->isChecked());
  EXPECT_TRUE(vc.CheckBox2->isChecked());
  EXPECT_TRUE(vc.RadioButton1->isChecked());
  // Two clicks reach page 3. The third finds neither a sender nor a subject, so it stays on page 3
  // with a box, and no second list file is written.
  vc.Button3->click();
  vc.Button3->click();
  vc.Button3->click();
  expectPage(3);
  EXPECT_EQ(NewBoxes(), std::vector<std::string>{"差出人および件名が未登録です。"});
  EXPECT_EQ(List(1), "");
}

TEST_F(ListAssistants, VirusAssistantScreenshot) {
  // Applies the menu font and a fixed-pitch text font before the screenshot. The dark-pixel count
  // only checks that the dialog was drawn with visible content.
  TVCSPForm vc(paths);
  vc.ApplyFonts(QApplication::font(), QtFontOf({"ＭＳ ゴシック", 13}));
  const QImage shot = dialogtest::Screenshot(vc, "dialogs_vcspform.png");
  EXPECT_GT(dialogtest::DarkPixels(shot, 2), 1000);
}

// A published list of stage "B" as it is pasted from the board.
constexpr const char kBoardList[] =
    "2.31\r\n掲示板の例\r\n0\r\n2\r\nB\r\n00100000 <body> casino\r\n\r\n00000000 From: @spam.example\r\n";
// The same list as written to the file: the blank line inside the clipboard text is not kept when
// it is registered.
constexpr const char kBoardListFile[] =
    "2.31\r\n掲示板の例\r\n0\r\n2\r\nB\r\n00100000 <body> casino\r\n00000000 From: @spam.example\r\n";

TEST_F(ListAssistants, BoardAssistantPasteAndRegister) {
  // Opened over a list-like clipboard, it takes the text silently; over any other text it says nothing.
  SetClipboard(kBoardList);
  // The constructor reads the clipboard itself. List-like text goes into Memo1 with CRLF turned to
  // LF and the blank line still present. Other text leaves the memo empty and raises no box.
  TMBSPForm board(paths);
  EXPECT_EQ(Text(board.Memo1), "2.31\n掲示板の例\n0\n2\nB\n00100000 <body> casino\n\n00000000 From: @spam.example");
  SetClipboard("Hello\r\nworld\r\n");
  EXPECT_EQ(Text(TMBSPForm(paths).Memo1), "");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});

  // "抽出" appends the clipboard's non-empty lines.
  QGuiApplication::clipboard()->clear();
  // Empty clipboard first, then one holding only line ends. Each gets its own refusal box.
  board.Button1->click();
  SetClipboard("\r\n\r\n");
  board.Button1->click();
  EXPECT_EQ(NewBoxes(), (std::vector<std::string>{"クリップボードにテキストデータが存在しません。",
                                                  "クリップボードに有効な文字列が含まれていません。"}));
  board.Button2->click();
  // A memo whose list names an account the program refuses. Registering it only raises a box.
  board.Memo1->setPlainText(QStringLiteral("2.31\nc\n11\n0\nH\n00000000 From: x"));  // account 11
  board.Button3->click();
  EXPECT_EQ(NewBoxes(), std::vector<std::string>{"入力された禁止リスト@複数要素が不適切です。"});
  board.Button2->click();
  SetClipboard(kBoardList);
  board.Button1->click();
  // Unlike the constructor, Button1 drops the blank line as it appends.
  EXPECT_EQ(Text(board.Memo1), "2.31\n掲示板の例\n0\n2\nB\n00100000 <body> casino\n00000000 From: @spam.example");

  // "登録" with both stages off: the list, and both switches on in memory and in tarnwk.ini.
  board.Button3->click();
  // The first list is written as file 0, the FGL000.TXT named in the box. Both switches start off,
  // so both are turned on and saved.
  EXPECT_EQ(List(0), kBoardListFile);
  EXPECT_EQ(NewBoxes(), (std::vector<std::string>{"禁止リスト@複数要素を登録しました。\n\nファイル名 ： FGL000.TXT\nコメント ： 掲示板の例",
                                                  "禁止リスト@複数要素を使用する設定に変更しました。"}));
  EXPECT_EQ(Settings().Mail.CHK_DEL[16], 1);
  EXPECT_EQ(Settings().Mail.CHK_DEL[17], 1);
  const tarn::IniFile ini = SettingsIni(paths);
  EXPECT_EQ(ini.ReadString("MAIL", "CHK_DEL_16"), "1");
  EXPECT_EQ(ini.ReadString("MAIL", "CHK_DEL_17"), "1");
  // The memo stays: a second "登録" writes a second copy.
  board.Button3->click();
  EXPECT_EQ(List(1), kBoardListFile);
  EXPECT_EQ(NewBoxes().size(), 1u);
  EXPECT_EQ(List(2), "");
}

TEST_F(ListAssistants, BoardAssistantScreenshot) {
  SetClipboard(kBoardList);
  TMBSPForm board(paths);
  board.ApplyFonts(QApplication::font(), QtFontOf({"ＭＳ ゴシック", 13}));
  const QImage shot = dialogtest::Screenshot(board, "dialogs_mbspform.png");
  EXPECT_GT(dialogtest::DarkPixels(shot, 2), 1000);
}

// The board's link is a link only while the program knows the board's address: without one its
// caption is plain text that takes no click.
TEST_F(ListAssistants, BoardLinkIsALinkOnlyWithAnAddress) {
  // AboutTexts is shared program state. It is saved here and restored at the end so the board
  // address set below does not leak into later tests.
  const TAboutTexts kept = AboutTexts();
  std::vector<std::string> opened;
  // The opener records addresses instead of opening them. It captures the local vector by
  // reference, which is why it is reset to nullptr before the test returns.
  SetAboutLinkOpener([&opened](const std::string& address) { opened.push_back(address); });
  // An empty address must give plain text. A set address must give a link that opens exactly that
  // address once.
  const struct {
    const char* address;
    bool link;
  } rows[] = {{"", false}, {"https://bbs.example.jp/tarnwick/", true}};
  for (const auto& r : rows) {
    AboutTexts().BoardPage = r.address;
    opened.clear();
    TMBSPForm board(paths);
    board.ApplyFonts(QApplication::font(), QApplication::font());
    board.show();
    QToolButton* link = board.SpeedButton1;
    // Underline, blue button text and the pointing-hand cursor go together: all three are present
    // only when there is an address.
    EXPECT_EQ(link->font().underline(), r.link) << r.address;
    EXPECT_EQ(link->palette().color(QPalette::ButtonText) == QColor(Qt::blue), r.link) << r.address;
    EXPECT_EQ(link->cursor().shape() == Qt::PointingHandCursor, r.link) << r.address;
    // A click on the window where the caption stands, as the mouse gives it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    // The click goes to the window handle at the caption's centre, mapped into window coordinates.
    // That needs the window exposed first, or the event may not reach it.
    QTest::mouseClick(board.windowHandle(), Qt::LeftButton, {}, link->mapTo(&board, link->rect().center()));
    EXPECT_EQ(opened, r.link ? std::vector<std::string>{r.address} : std::vector<std::string>{}) << r.address;
    // A screenshot is taken only for the plain-text case.
    if (!r.link) dialogtest::Screenshot(board, "dialogs_mbspform_plain_link.png");
  }
  SetAboutLinkOpener(nullptr);
  AboutTexts() = kept;
}

class AssistantLaunchers : public managertest::ScreenFixture {};

TEST_F(AssistantLaunchers, ToolsItemsOpenTheAssistantsInTheScreensFonts) {
  // The text font is 15 pixels and the menu font is 19, so the check can tell which font each
  // widget received.
  Show(kViewNewMailLog);
  WireManagementScreen(*screen, *form);
  screen->FontDialog1 = {"ＭＳ Ｐゴシック", 19};
  screen->FontDialog2 = {"ＭＳ ゴシック", 15};
  const TAboutTexts kept = AboutTexts();
  AboutTexts().BoardPage = "https://bbs.example.jp/tarnwick/";
  TMessageService::ClearScript();
  // For each tools item: the window class it opens, and the memo expected to carry the text font
  // rather than the menu font.
  const struct {
    const char* item;
    const char* windowClass;
    const char* textMemo;  // the memo in the text font
  } rows[] = {{"VCSP", "TVCSPForm", "Memo3"}, {"MBSP", "TMBSPForm", "Memo1"}};
  struct Seen {
    std::string cls;
    QWidget* owner = nullptr;
    int menuPixels = 0, textPixels = 0;
    QFont link;
    QColor linkColour;
  } seen;
  for (const auto& r : rows) {
    // Reset for each row, so values seen for the first assistant cannot satisfy the checks for the
    // second.
    seen = {};
    // Runs inside the modal loop, records what the dialog looked like, then rejects it. Without
    // the reject, trigger would not return.
    windowtest::WhenModal([&](QWidget* modal) {
      seen.cls = modal->objectName().toStdString();
      seen.owner = modal->parentWidget();
      seen.menuPixels = modal->font().pixelSize();
      if (auto* memo = modal->findChild<QPlainTextEdit*>(QString::fromLatin1(r.textMemo)))
        seen.textPixels = memo->font().pixelSize();
      if (auto* link = modal->findChild<QToolButton*>(QStringLiteral("SpeedButton1"))) {
        seen.link = link->font();
        seen.linkColour = link->palette().color(QPalette::ButtonText);
      }
      static_cast<QDialog*>(modal)->reject();
    });
    screen->Item(r.item)->trigger();
    EXPECT_EQ(seen.cls, r.windowClass);
    EXPECT_EQ(seen.owner, screen.get()) << r.item;
    EXPECT_EQ(seen.menuPixels, 19) << r.item;
    EXPECT_EQ(seen.textPixels, 15) << r.item;
    // Once closed, no dialog of that name is left under the screen, which means the launcher
    // deleted it.
    EXPECT_EQ(screen->findChild<QDialog*>(QString::fromLatin1(r.windowClass)), nullptr) << r.item;  // deleted
  }
  // The board's link, the last seen: the menu font, blue and underlined.
  EXPECT_EQ(seen.link.pixelSize(), 19);
  // Only the board assistant has SpeedButton1, and it is the last row, so seen still holds its
  // link. The link uses the menu font, not the text font.
  EXPECT_TRUE(seen.link.underline());
  EXPECT_EQ(seen.linkColour, QColor(Qt::blue));
  AboutTexts() = kept;
}

}  // namespace
