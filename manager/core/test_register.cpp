// Registration into the list files and the quick test's reading of an individual log, on temporary
// program folders.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "manager/core/listregister.h"
#include "manager/core/quicktestlog.h"
#include "manager/core/viewlist.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

using Lines = std::vector<std::string>;

// Fixture that makes a fresh temporary folder the program folder, with its LIST subfolder, so list
// files written by one test never reach another.
class Register : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.SetProgramDir(dir.Path());
    tarn::CreateDir(paths.At("LIST"));
  }
  // The fault hook is global; clearing it here keeps a test that stops early from leaving failing
  // reads or writes for the tests after it.
  void TearDown() override { tarn::SetFileFaultHook(nullptr); }

  TempDir dir;
  TAppPaths paths;
};

TEST_F(Register, EntryGoesFirstOrIsRefusedAsDuplicate) {
  struct Row {
    int kind;
    const char* before;  // nullptr: no file
    std::string entry;
    TListRegister result;
    const char* after;   // the file afterwards
  };
  const Row rows[] = {
      {1, nullptr, "spam@example.com", TListRegister::Registered, "spam@example.com\r\n"},
      {1, "", "spam@example.com", TListRegister::Registered, "spam@example.com\r\n"},
      // Address entries of the address lists compare without case; the other lines stay as they are
      // (a trailing blank, a line of Japanese, LF-only line ends read as lines).
      {1, "x@y.jp \r\nuser@example.com\r\n迷惑\r\n", "USER@EXAMPLE.COM", TListRegister::Duplicate,
       "x@y.jp \r\nuser@example.com\r\n迷惑\r\n"},
      {2, "a@b.jp\nc@d.jp\n", "z@b.jp", TListRegister::Registered, "z@b.jp\r\na@b.jp\r\nc@d.jp\r\n"},
      // Subjects, and regular expressions of every list, compare exactly.
      {3, "sale\r\n", "SALE", TListRegister::Registered, "SALE\r\nsale\r\n"},
      {3, "sale\r\n", "sale", TListRegister::Duplicate, "sale\r\n"},
      {0, "##Foo@x\\.jp\r\n", "##foo@x\\.jp", TListRegister::Registered, "##foo@x\\.jp\r\n##Foo@x\\.jp\r\n"},
      {0, "%%##Foo@x\r\n", "%%##foo@x", TListRegister::Registered, "%%##foo@x\r\n%%##Foo@x\r\n"},
      {0, "%%A@x.jp\r\n", "%%a@x.jp", TListRegister::Duplicate, "%%A@x.jp\r\n"},
      // The trail byte 0x40 of "ァ" is no "@": the entry is no address and compares exactly.
      {1, "ァb\r\n", "ァB", TListRegister::Registered, "ァB\r\nァb\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.entry);
    // Rows of the same kind share one list file, picked by ListFilePath.
    const std::string list = ListFilePath(paths, r.kind);
    // Removing the file first keeps each row from seeing the previous row's write.
    tarn::RemoveFile(list);
    // An empty string still writes an empty file, unlike nullptr; the second row shows an existing
    // empty file registers like a missing one.
    if (r.before) WriteFile(list, r.before);
    EXPECT_EQ(RegisterListEntry(paths, r.kind, r.entry), r.result);
    EXPECT_EQ(ReadFile(list), r.after);
  }
  // The message is built from the result, the kind (which gives the list's shown name) and the
  // entry in full-width parentheses.
  EXPECT_EQ(RegisterResultText(TListRegister::Duplicate, 1, "USER@EXAMPLE.COM"),
            "（USER@EXAMPLE.COM） は禁止リスト@差出人に登録済みです。");
  EXPECT_EQ(RegisterResultText(TListRegister::Registered, 3, "SALE"), "（SALE） を禁止リスト@件名に登録しました。");
}

// kAllowListNoNotify has no file of its own. ResolveNoNotifyKind rewrites both arguments in place,
// giving kind 0 and the "%%" mark before the entry. The expected contents show kind 0 writes into
// paths.ListFile(5).
TEST_F(Register, NoNotifyKindWritesTheMarkIntoTheAllowList) {
  const std::string list = paths.ListFile(5);
  WriteFile(list, "friend@example.jp\r\n@good.example\r\n");
  int kind = kAllowListNoNotify;
  std::string entry = "friend@example.jp";
  ResolveNoNotifyKind(kind, entry);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(entry, "%%friend@example.jp");
  // The same address without the mark makes no duplicate.
  EXPECT_EQ(RegisterListEntry(paths, kind, entry), TListRegister::Registered);
  EXPECT_EQ(ReadFile(list), "%%friend@example.jp\r\nfriend@example.jp\r\n@good.example\r\n");

  // Any other kind, such as 6, passes through with its entry unchanged.
  kind = 6;
  entry = "x";
  ResolveNoNotifyKind(kind, entry);
  EXPECT_EQ(kind, 6);
  EXPECT_EQ(entry, "x");
}

// Whether the read or the write fails, the list keeps its bytes. A failed read is reported as
// Unreadable, a failed write as WriteFailed.
TEST_F(Register, ListThatCannotBeReadOrWrittenKeepsItsBytes) {
  const std::string list = paths.ListFile(1);
  WriteFile(list, "a@example.com\r\nb@example.com\r\n");
  for (const char* op : {"read", "write"}) {
    SCOPED_TRACE(op);
    // The hook receives the operation name and path, and returning true makes that operation fail.
    // op is captured by value for this pass of the loop.
    tarn::SetFileFaultHook([op](std::string_view o, const std::string&) { return o == op; });
    EXPECT_EQ(RegisterListEntry(paths, 1, "c@example.com"),
              op == std::string("read") ? TListRegister::Unreadable : TListRegister::WriteFailed);
    tarn::SetFileFaultHook(nullptr);
    EXPECT_EQ(ReadFile(list), "a@example.com\r\nb@example.com\r\n");
  }
  // The two failures share a first line and differ in the paragraph after it, so a size limit can
  // be told apart from a read error.
  EXPECT_EQ(RegisterResultText(TListRegister::WriteFailed, 1, "c@example.com"),
            "（c@example.com） の登録に失敗しました。\n\n禁止リスト@差出人がサイズ制限に達した可能性があります。");
  EXPECT_EQ(RegisterResultText(TListRegister::Unreadable, 1, "c@example.com"),
            "（c@example.com） の登録に失敗しました。\n\n禁止リスト@差出人を読み込めませんでした。");
}

// The question comes only for address lists (kinds 0 to 2 here) when the entry has an "@" plus
// text besides a bare address. Kind 4 never asks.
TEST(RegisterTexts, AddressQuestionOnlyForAddressListsWithForeignCharacters) {
  const struct {
    int kind;
    const char* entry;
    bool asked;
  } rows[] = {
      {1, "Name <a@b.jp>", true}, {0, "\"a\"@b.jp", true}, {2, "a@b.jp (x)", true},
      {4, "Name <a@b.jp>", false},  // the header list takes any text
      {1, "a@b.jp", false},         {1, "Name <ab.jp>", false},  // no "@": no address
      {1, "ァ <x>", false},          // the trail byte 0x40 of "ァ" is no "@"
  };
  for (const auto& r : rows) EXPECT_EQ(NeedsAddressQuestion(r.kind, r.entry), r.asked) << r.kind << " " << r.entry;
  // The entry is repeated at the end of the question.
  const std::string q = AddressQuestionText("Name <a@b.jp>");
  EXPECT_TRUE(q.starts_with("登録対象の文字列は @ が含まれている為、"));
  EXPECT_TRUE(q.ends_with("確認して下さい。\n\nName <a@b.jp> の登録を中止しますか？"));
}

TEST(RegisterTexts, SenderItemsAndClipboardBlock) {
  EXPECT_EQ(CaptionEntry("a1@x.jp を禁止リスト@差出人に登録"), "a1@x.jp");
  EXPECT_EQ(CaptionEntry("%%a@x.jp を許可リストに登録"), "%%a@x.jp");
  EXPECT_EQ(CaptionEntry(" を許可リストに登録"), "");
  EXPECT_EQ(CaptionEntry(""), "");
  EXPECT_EQ(DigitsToWildcards("a10@mx2.example.jp"), "a??@mx?.example.jp");

  // The block holds each address found, one per CRLF line, plus a closing CRLF. Wildcards rewrites
  // digits and noNotify prefixes "%%". An address inside angle brackets of a header line is taken
  // alone.
  const struct {
    const char* clipboard;
    bool wildcards, noNotify;
    const char* block;  // nullptr: no address
  } rows[] = {
      {"a1@x.jp b@y.jp", false, false, "a1@x.jp\r\nb@y.jp\r\n\r\n"},
      {"a1@x.jp b@y.jp", true, false, "a?@x.jp\r\nb@y.jp\r\n\r\n"},
      {"From: 山田 <a1@x.jp>\r\nTo: b@y.jp\r\n", false, true, "%%a1@x.jp\r\n%%b@y.jp\r\n\r\n"},
      {"no address here", false, false, nullptr},
  };
  for (const auto& r : rows) {
    // Starting from "old" proves the block is overwritten, and cleared to "" when no address is
    // found and false is returned.
    std::string block = "old";
    EXPECT_EQ(ClipboardAddressBlock(r.clipboard, r.wildcards, r.noNotify, block), r.block != nullptr) << r.clipboard;
    EXPECT_EQ(block, r.block ? r.block : "") << r.clipboard;
  }
}

// ---- The quick test's reading ----

TEST(QuickTestLog, KeyLinesOfTheInfoBlock) {
  // A later key line overrides an earlier one: the second account and size win. The empty line
  // ends the block, so the account line after it is not read.
  const Lines log = {"削除理由 ： 禁止リスト@差出人 （a@b.jp）",
                     "アカウント ： 旧 (old.example)",
                     "サイズ ： 3KB",
                     "アカウント ： 仕事 (pop.example.jp)",
                     "サイズ ： * 1,205KB",
                     "添付ファイル名 ： \"a.zip\",\"b.exe\"",
                     "",
                     "アカウント ： in the mail",
                     "Subject: x"};
  const TLoggedMailKeys keys = ReadLoggedMailKeys(log);
  // The host's round brackets are rewritten as angle brackets.
  EXPECT_EQ(keys.AccountLine, "アカウント ： 仕事 <pop.example.jp>");
  // "* 1,205KB" loses the mark and the comma: 1205 * 1024 = 1,233,920 bytes.
  EXPECT_EQ(keys.LoggedSize, 1205 * 1024);
  EXPECT_EQ(keys.AttachmentNames, "\"a.zip\",\"b.exe\"");

  // A bare mail: nothing of it is a key line.
  const TLoggedMailKeys bare = ReadLoggedMailKeys({"アカウント ： 仕事 (pop.example.jp)", "サイズ ： 3KB", "", "x"});
  EXPECT_EQ(bare.AccountLine, "");
  EXPECT_EQ(bare.LoggedSize, 0);
  EXPECT_EQ(ReadLoggedMailKeys({}).AccountLine, "");

  // Surrounding blanks and commas are dropped, and a blank before "KB" is accepted. A blank inside
  // the number, or no number at all, gives 0. 99999999 KB is 102,399,998,976 bytes, beyond int, so
  // it clamps to INT_MAX.
  const struct {
    const char* value;
    int bytes;
  } sizes[] = {{"1,205KB", 1205 * 1024}, {" * 12KB ", 12 * 1024}, {"-", 0}, {"12 KB", 12 * 1024},
               {"1 2KB", 0},             {"", 0},                 {"99999999KB", INT_MAX}};
  for (const auto& s : sizes) EXPECT_EQ(LoggedSizeBytes(s.value), s.bytes) << "\"" << s.value << "\"";
}

TEST(QuickTestLog, AccountFromTheAccountLine) {
  TSettings s;
  // Fills one host slot; the other fields keep their defaults.
  auto slot = [&](int i, const char* host, const char* display, const char* password = "pw") {
    s.Host[i].POP3HostName = host;
    s.Host[i].POP3UserName = "user";
    s.Host[i].POP3Password = password;
    s.Host[i].POP3Display = display;
  };
  slot(0, "pop.other.jp", "");
  slot(2, "pop.example.jp", "");          // no display name: the host alone is found in slot 3's line
  slot(3, "pop.example.jp", "仕事");
  slot(4, "=pop.off.jp", "休止");          // disabled: still found by its host
  slot(5, "pop.nopass.jp", "", "");       // lost its password
  slot(6, "pop.case.jp", "Work");
  const struct {
    const char* line;
    int account;
  } rows[] = {
      {"アカウント ： 仕事 <pop.example.jp>", 2},
      {"アカウント ： 休止 <pop.off.jp>", 4},
      {"アカウント ： pop.nopass.jp", -1},
      {"アカウント ： work <pop.case.jp>", -1},  // letter case counts
      {"アカウント ： 削除済み <gone.example>", -1},
      {"", -1},
  };
  for (const auto& r : rows) EXPECT_EQ(FindLoggedAccount(s, r.line), r.account) << r.line;
}

// The header runs through the first empty line and always ends with "\r\n\r\n". The body is joined
// by CRLF with no line end after its last line. A limit of 10 or more cuts the body to that many
// lines; below 10, including 0, the whole body is kept.
TEST(QuickTestLog, HeaderAndBodyOfTheShownMail) {
  Lines mail = {"From: a@b.jp", "Subject: x", ""};
  for (int i = 1; i <= 50; ++i) mail.push_back("line " + std::to_string(i));
  std::string header, body;
  SplitMailForJudgeTest(mail, 20, header, body);
  EXPECT_EQ(header, "From: a@b.jp\r\nSubject: x\r\n\r\n");
  EXPECT_TRUE(body.starts_with("line 1\r\nline 2\r\n"));
  EXPECT_TRUE(body.ends_with("\r\nline 20"));  // no line end after the last line
  SplitMailForJudgeTest(mail, 5, header, body);  // below 10: the whole body
  EXPECT_TRUE(body.ends_with("\r\nline 49\r\nline 50"));
  SplitMailForJudgeTest(mail, 0, header, body);
  EXPECT_TRUE(body.ends_with("\r\nline 50"));

  SplitMailForJudgeTest({"From: a@b.jp", "Subject: x"}, 20, header, body);  // no empty line: all header
  EXPECT_EQ(header, "From: a@b.jp\r\nSubject: x\r\n\r\n");
  EXPECT_EQ(body, "");
  SplitMailForJudgeTest({"From: a@b.jp", "", "one", "", "three"}, 0, header, body);
  EXPECT_EQ(body, "one\r\n\r\nthree");
}

}  // namespace
