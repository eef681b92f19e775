/*
 * Covers the list assistants: reading the virus list's size text, building a multi-element deny
 * list from a draft, pulling addresses and subjects out of clipboard text, and judging and writing
 * pasted board lists. The AssistantWrite fixture points the settings at a temporary program
 * folder. Its Ask() records each message box so tests can check the box texts, the icons, the
 * written rule file and the CHK_DEL switches, both in memory and in tarnwk.ini. File fault hooks
 * make chosen writes or reads fail. TearDown clears the hook and resets the settings so that no
 * test sees another's state.
 */
#include "dialogs/core/listassistant.h"

#include <gtest/gtest.h>

#include "platform/fileio.h"
#include "platform/inifile.h"
#include "settings/regexwrap.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

namespace {

using tarn::test::ReadFile;
using tarn::test::WriteFile;

// Each case pairs the typed text with the byte count that is read, or with the refusal text when
// bytes is 0. Commas and spaces are taken as digit grouping, and 1024 is the smallest value
// accepted. Non-numbers and values too big for an int get the short refusal. Numbers below 1024
// get the longer refusal that adds the minimum.
TEST(VirusList, SizeField) {
  struct Case {
    const char* text;
    int bytes;  // 0: refused
    const char* refusal;
  } cases[] = {
      {"10,240", 10240, ""},
      {"10 240", 10240, ""},
      {"1024", 1024, ""},
      {"1023", 0, "メールサイズの入力値が不適切です。\nメールサイズは 1,024 バイト以上として下さい。"},
      {"-2048", 0, "メールサイズの入力値が不適切です。\nメールサイズは 1,024 バイト以上として下さい。"},
      {"abc", 0, "メールサイズの入力値が不適切です。"},
      {"10KB", 0, "メールサイズの入力値が不適切です。"},
      {"", 0, "メールサイズの入力値が不適切です。"},
      {"9999999999", 0, "メールサイズの入力値が不適切です。"},  // beyond an int
  };
  for (const Case& c : cases) {
    // Preset to -1 so that a refusal can be seen to leave the output untouched.
    int bytes = -1;
    EXPECT_EQ(CheckVirusListSize(c.text, bytes), c.refusal) << c.text;
    // A refused case expects the -1 still there; an accepted one expects the parsed count.
    EXPECT_EQ(bytes, c.bytes ? c.bytes : -1) << c.text;
  }
}

TEST(VirusList, Lines) {
  // The size is given in bytes, and the element line carries it in KB: 10240 / 1024 = 10.
  TVirusListDraft d{"vc 対策", 10240, {"virus@bad.example"}, false, {"Important"}, true, true};
  TRuleFile file;
  ASSERT_TRUE(BuildVirusList(d, file));
  // RuleFileLines gives the whole file: the five head lines ("2.10", the comment, "0", "3", "H")
  // and then the element lines.
  EXPECT_EQ(RuleFileLines(file), (std::vector<std::string>{"2.10", "vc 対策", "0", "3", "H", "00100000 <attachment> ",
                                                           "00100000 <size> 10", "00000000 From: virus@bad.example",
                                                           "21000000 Subject: Important"}));
  // The other choices; a line of blanks is a sender, empty lines are skipped, 1024 bytes is 1 KB.
  d = {"c", 1024, {"", "   ", "X@Y"}, true, {"a", "", "b"}, false, false};
  // The same file object is reused, and the expected element lines hold only the second draft's
  // six lines, so a build replaces the elements rather than appending to them.
  ASSERT_TRUE(BuildVirusList(d, file));
  EXPECT_EQ(file.ElementLines, (std::vector<std::string>{"00100000 <attachment> ", "00100000 <size> 1",
                                                         "01000000 From:    ", "01000000 From: X@Y",
                                                         "00000000 Subject: a", "00000000 Subject: b"}));
  // What the judging reads back: the two required elements and the optional ones.
  for (size_t i = 0; i < file.ElementLines.size(); ++i) {
    TRuleElement e;
    // Every line the builder writes must parse back as an element.
    ASSERT_EQ(ParseRuleElement(file.ElementLines[i], e), TRuleElementParse::Element) << i;
    // Only the attachment and size elements carry the 1 in the third column that marks them
    // required; the sender and subject elements are optional.
    EXPECT_EQ(e.Required(), i < 2) << i;
  }
  // No sender and no subject: nothing to write.
  TRuleFile untouched;
  // Even the fixed attachment and size elements are not written when there is no sender and no
  // subject, so a false result leaves the file as it was.
  EXPECT_FALSE(BuildVirusList({"c", 2048, {"", ""}, false, {""}, true, true}, untouched));
  EXPECT_TRUE(untouched.ElementLines.empty());
}

TEST(ListAssistants, ClipboardTexts) {
  // The full-width ＠ is read as @, and addresses are found in headers and body alike, in their
  // order in the text.
  EXPECT_EQ(ClipboardAddresses("From: a@x.example, b＠y.example\r\n\r\nhi c@z.example\r\n"),
            (std::vector<std::string>{"a@x.example", "b@y.example", "c@z.example"}));
  EXPECT_TRUE(ClipboardAddresses("no address here").empty());
  // Trailing blanks and tabs are cut but leading spaces are kept. Lines left empty are dropped.
  EXPECT_EQ(ClipboardSubjects("Important \t\r\n  \r\n\r\n  Read me\n"),
            (std::vector<std::string>{"Important", "  Read me"}));
  // Text made only of whitespace gives no subject.
  EXPECT_TRUE(ClipboardSubjects(" \r\n\t").empty());
}

// The flows over a program folder of their own.
class AssistantWrite : public ::testing::Test {
 protected:
  // Resetting settings and the regex library before pointing the paths at the new folder makes
  // every test start with all CHK_DEL switches off.
  void SetUp() override {
    ResetSettings();
    ResetRegexLibrary();
    paths.SetProgramDir(dir.Path());
  }
  void TearDown() override {
    // Without this, a test that fails before clearing its hook would make later tests' writes fail
    // too.
    tarn::SetFileFaultHook(nullptr);
    ResetSettings();
  }
  // Every box is recorded and answered OK, so each flow runs through to its end.
  TAskUser Ask() {
    return [this](const TMessageBoxRequest& box) {
      boxes.push_back(box);
      return kMrOk;
    };
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes) t.push_back(b.Text);
    return t;
  }
  // A list file that does not exist reads as "", which the tests use to show that nothing was
  // written.
  std::string List(int n) const { return ReadFile(RuleFilePath(dir.Path(), kRuleKindDenyList, n)); }
  // "<absent>" tells a key that was never written apart from one written as "0".
  std::string IniValue(const char* key) const { return SettingsIni(paths).ReadString("MAIL", key, "<absent>"); }

  tarn::test::TempDir dir;
  TAppPaths paths;
  std::vector<TMessageBoxRequest> boxes;
  const TVirusListDraft draft{"vc 対策", 10240, {"virus@bad.example"}, false, {"Important"}, true, true};
};

constexpr const char kSwitched[] = "禁止リスト@複数要素を使用する設定に変更しました。";

TEST_F(AssistantWrite, VirusListAtTheLowestFreeNumberSwitchesTheHeaderStageOn) {
  // Number 0 is taken, so the lowest free number is 1 and the file is FGL001.TXT.
  WriteFile(RuleFilePath(dir.Path(), kRuleKindDenyList, 0), "x\r\n");
  ASSERT_TRUE(WriteVirusList(paths, draft, Ask()));
  EXPECT_EQ(List(1), "2.10\r\nvc 対策\r\n0\r\n3\r\nH\r\n00100000 <attachment> \r\n00100000 <size> 10\r\n"
                     "00000000 From: virus@bad.example\r\n21000000 Subject: Important\r\n");
  // The size is shown in KB. The second, warning box appears because CHK_DEL[16] was off and the
  // assistant switched it on.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"ウィルス対策リスト（禁止リスト@複数要素）を作成しました。\n\n"
                                               "ファイル名 ： FGL001.TXT\nコメント ： vc 対策\nサイズの下限値 ： 10KB",
                                               kSwitched}));
  EXPECT_EQ(boxes[0].Icon, TMessageIcon::Information);
  EXPECT_EQ(boxes[1].Icon, TMessageIcon::Warning);
  EXPECT_EQ(Settings().Mail.CHK_DEL[16], 1);
  EXPECT_EQ(Settings().Mail.CHK_DEL[17], 0);  // a header-stage list
  // Only CHK_DEL_16 is written to the ini, and CHK_DEL_17 stays absent.
  EXPECT_EQ(IniValue("CHK_DEL_16"), "1");
  EXPECT_EQ(IniValue("CHK_DEL_17"), "<absent>");

  // Already on: the next list says nothing about the settings.
  boxes.clear();
  // Numbers 0 and 1 are taken now, so this list goes to number 2.
  ASSERT_TRUE(WriteVirusList(paths, draft, Ask()));
  EXPECT_NE(List(2), "");
  ASSERT_EQ(boxes.size(), 1u);
}

TEST_F(AssistantWrite, VirusListRefusalsAndFailureChangeNoSetting) {
  // No sender or subject.
  TVirusListDraft empty = draft;
  empty.Senders = {""};
  empty.Subjects.clear();
  EXPECT_FALSE(WriteVirusList(paths, empty, Ask()));
  EXPECT_EQ(Texts(), std::vector<std::string>{"差出人および件名が未登録です。"});
  // The write fails: the error box, no file, the switch still off in memory and in the file.
  boxes.clear();
  tarn::SetFileFaultHook([](std::string_view op, const std::string& path) {
    // The hook returns true for any write whose path contains "FGL", which makes the rule file
    // write fail.
    return op == "write" && path.find("FGL") != std::string::npos;
  });
  EXPECT_FALSE(WriteVirusList(paths, draft, Ask()));
  EXPECT_EQ(Texts(), std::vector<std::string>{"ウィルス対策リスト（禁止リスト@複数要素）の作成に失敗しました。"});
  EXPECT_EQ(boxes[0].Icon, TMessageIcon::Error);
  tarn::SetFileFaultHook(nullptr);
  // The failed write leaves no file at number 0, the lowest free number.
  EXPECT_EQ(List(0), "");
  // The switch is turned on only after the list is written, so a failed write changes no setting.
  EXPECT_EQ(Settings().Mail.CHK_DEL[16], 0);
  EXPECT_EQ(IniValue("CHK_DEL_16"), "<absent>");
  // Every number taken.
  for (int n = 0; n < kRuleFileCount; ++n) WriteFile(RuleFilePath(dir.Path(), kRuleKindDenyList, n), "");
  boxes.clear();
  // Empty files still count as taken numbers, so the assistant refuses before writing anything.
  EXPECT_FALSE(WriteVirusList(paths, draft, Ask()));
  EXPECT_EQ(Texts(), std::vector<std::string>{"禁止リスト@複数要素の登録数が 1000 件に達しています。"});
}

TEST_F(AssistantWrite, SwitchFailureIsTold) {
  // tarnwk.ini cannot be written: the switch works until the next reload, and the user is told.
  tarn::SetFileFaultHook([](std::string_view op, const std::string& path) {
    // Only the settings file's writes fail, so the switch is set in memory but cannot be stored.
    return op == "write" && path.find("tarnwk.ini") != std::string::npos;
  });
  // Called directly with false, it switches only CHK_DEL_16.
  SwitchOnDenyLists(paths, false, Ask());
  ASSERT_EQ(boxes.size(), 1u);
  // The error names the section and the key whose write failed.
  EXPECT_EQ(boxes[0].Text, "設定の書き込みに失敗しました。\nMAIL CHK_DEL_16");
  EXPECT_EQ(boxes[0].Icon, TMessageIcon::Error);
  // The in-memory switch stays on even though the ini write failed.
  EXPECT_EQ(Settings().Mail.CHK_DEL[16], 1);
}

// A published list of stage "B" with blank lines between its elements.
constexpr const char kBoardList[] =
    "2.31\r\n掲示板の例\r\n0\r\n2\r\nB\r\n\r\n00100000 <body> casino\r\n\r\n00000000 From: @spam.example\r\n"
    "20000000 Subject: win\r\n";
// kBoardList with its blank lines removed; this is what the assistant writes.
constexpr const char kBoardListWritten[] =
    "2.31\r\n掲示板の例\r\n0\r\n2\r\nB\r\n00100000 <body> casino\r\n00000000 From: @spam.example\r\n"
    "20000000 Subject: win\r\n";

TEST_F(AssistantWrite, BoardListWrittenWithoutBlankLinesTwice) {
  // Stage B needs CHK_DEL[17], which is off here. Registering the list turns it on and shows the
  // kSwitched box.
  Settings().Mail.CHK_DEL[16] = 1;  // on, the body stage off
  ASSERT_TRUE(WriteBoardList(paths, kBoardList, Ask()));
  EXPECT_EQ(List(0), kBoardListWritten);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"禁止リスト@複数要素を登録しました。\n\nファイル名 ： FGL000.TXT\nコメント ： 掲示板の例",
                                               kSwitched}));
  EXPECT_EQ(Settings().Mail.CHK_DEL[17], 1);
  EXPECT_EQ(IniValue("CHK_DEL_16"), "1");  // written again with the body stage
  EXPECT_EQ(IniValue("CHK_DEL_17"), "1");
  // Another "登録" of the same text: a second copy, nothing to switch.
  boxes.clear();
  // The same text is registered twice without a duplicate check and lands at the next free number.
  ASSERT_TRUE(WriteBoardList(paths, kBoardList, Ask()));
  EXPECT_EQ(List(1), kBoardListWritten);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(AssistantWrite, BoardListRefusals) {
  // The five head lines. With only these, a case has no element, which is refused.
  const std::string head = "2.31\r\nc\r\n0\r\n0\r\nH\r\n";
  const std::string element = "00000000 From: @spam.example\r\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"five lines", head},
      {"five lines and blank ones", head + "\r\n\r\n"},
      {"account 11", "2.31\r\nc\r\n11\r\n0\r\nH\r\n" + element},
      {"lower-case stage", "2.31\r\nc\r\n0\r\n0\r\nb\r\n" + element},
      {"no version", "v2\r\nc\r\n0\r\n0\r\nH\r\n" + element},
      {"needed not a number", "2.31\r\nc\r\n0\r\nall\r\nH\r\n" + element},
      {"seven digits", head + "0000000 From: x\r\n"},
      {"criterion 4 ends the elements early", head + element + "40000000 Subject: x\r\n"},
      {"case column 2", head + "02000000 Subject: x\r\n"},
      {"required column 5", head + element + "00500000 Subject: x\r\n"},
      {"no space after the field", head + "00000000 Subject:x\r\n"},
      {"a field without its end", head + "00100000 <body casino\r\n"},
      {"text after the elements", head + element + "see the board for more\r\n"},
  };
  // Every case must be refused with the same warning box, and none may write a file or switch
  // anything on.
  for (const auto& c : cases) {
    boxes.clear();
    EXPECT_FALSE(WriteBoardList(paths, c.text, Ask())) << c.name;
    EXPECT_EQ(Texts(), std::vector<std::string>{kBoardListRefused}) << c.name;
    EXPECT_EQ(boxes[0].Icon, TMessageIcon::Warning) << c.name;
  }
  // After all the refusals, number 0 is still free and the switch is still off.
  EXPECT_EQ(List(0), "");
  EXPECT_EQ(Settings().Mail.CHK_DEL[16], 0);
  // The shapes the judging reads: lower-case field letters, an element without its trailing blank.
  EXPECT_TRUE(WriteBoardList(paths, head + "00100000 <attachment>\r\n01000000 subject: x\r\n", Ask()));
}

// LooksLikeBoardList is stricter than WriteBoardList. A blank line between elements makes it
// reject a text that WriteBoardList accepts. LF line endings, an empty comment, account 10 and a
// missing final line break are all accepted.
TEST(ListAssistants, SilentPasteTakesOnlyAListLikeText) {
  ResetRegexLibrary();
  const struct {
    const char* text;
    bool taken;
  } cases[] = {
      {kBoardList, false},  // the blank line 6 is counted: no element there
      {kBoardListWritten, true},
      {"2.31\n\n10\n3\nH\n00000000 <body> x", true},  // LF lines, an empty comment
      {"2.31\r\nc\r\n0\r\n0\r\nH\r\n", false},
      {"Hello,\r\nhere is the list\r\n0\r\n0\r\nH\r\n00000000 From: x\r\n", false},
      {"", false},
  };
  // The text itself is streamed as the failure message, to show which case failed.
  for (const auto& c : cases) EXPECT_EQ(LooksLikeBoardList(c.text), c.taken) << c.text;
}

}  // namespace
