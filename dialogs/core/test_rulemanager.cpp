/*
 * Tests the rule manager's pure rules and its saving and deleting of rule files in a temporary
 * folder. Command states come from one selection record, the sort direction toggles through an int
 * the caller keeps, and row comparison, element moves and the selection after a delete are index
 * arithmetic. The RuleSave fixture answers every message box with its current answer and records
 * each box. Tests can then check both the files left on disk and the questions asked, in the order
 * they were asked.
 */
#include "dialogs/core/rulemanager.h"

#include <gtest/gtest.h>

#include "platform/fileio.h"
#include "tests/support/tempdir.h"

namespace {

TEST(RuleManager, CommandStates) {
  // Each row feeds s to RuleManagerCommands. Open and DeleteFile share one expectation, as do
  // EditElement and DeleteElement, and AddElement is expected true in every row.
  struct Case {
    TRuleManagerSelection s;
    bool open, fresh, overwrite, edit;
  } cases[] = {
      {{0, false, true, 2, 0, false}, false, false, false, false},
      {{1, true, true, 2, 2, false}, false, true, false, false},      // the new-file row
      {{1, false, true, 2, 2, true}, true, true, true, true},
      {{2, false, true, 2, 2, true}, false, true, false, true},      // two rows
      {{1, false, false, 2, 2, true}, true, true, false, true},      // a file not read whole
      {{1, false, true, 2, 0, false}, true, false, false, false},    // no elements
  };
  for (const auto& c : cases) {
    TRuleManagerCommands cmd = RuleManagerCommands(c.s);
    EXPECT_EQ(cmd.Open, c.open);
    EXPECT_EQ(cmd.DeleteFile, c.open);
    EXPECT_EQ(cmd.New, c.fresh);
    EXPECT_EQ(cmd.Overwrite, c.overwrite);
    EXPECT_EQ(cmd.EditElement, c.edit);
    EXPECT_EQ(cmd.DeleteElement, c.edit);
    EXPECT_TRUE(cmd.AddElement);
  }
  // The counts pass straight into the label texts, so 3 lists and 12 elements show as 3 and 12.
  TRuleManagerCommands cmd = RuleManagerCommands({1, false, true, 3, 12, false});
  EXPECT_EQ(cmd.ListCount, "リスト数 ： 3 個");
  EXPECT_EQ(cmd.ElementCount, "要素数 ： 12 個");
}

TEST(RuleManager, SortDirectionsMovesAndDeletion) {
  // The caller holds the direction between clicks: starting from 0 the calls go 0 → -1 → 1 → -1.
  int kept = 0;
  EXPECT_EQ(NextSortDirection(kept), -1);  // the first click sorts descending
  EXPECT_EQ(NextSortDirection(kept), 1);
  EXPECT_EQ(NextSortDirection(kept), -1);
  // Bytes, not letters: "Z" before "a", and the new-file row "<" before the file names.
  EXPECT_EQ(CompareRuleRows("Z", "a", 1), -1);
  // The byte '<' compares below 'F', so with direction 1 the new-file row sorts ahead of every FGL
  // name.
  EXPECT_EQ(CompareRuleRows("<新規登録>", "FGL000.TXT", 1), -1);
  // The lead byte compares above 'a', so ascending would give 1; direction -1 negates it to -1.
  EXPECT_EQ(CompareRuleRows("\x82\xa0", "a", -1), -1);  // a lead byte above every ASCII byte
  EXPECT_EQ(CompareRuleRows("H", "H", -1), 0);

  // A move that would leave 0..count-1, or that starts from -1 (no row), gives -1; otherwise the
  // target is index plus step, e.g. (1, 3, 1) gives 2.
  EXPECT_EQ(ElementMoveTarget(0, 3, -1), -1);
  EXPECT_EQ(ElementMoveTarget(2, 3, 1), -1);
  EXPECT_EQ(ElementMoveTarget(-1, 3, 1), -1);
  EXPECT_EQ(ElementMoveTarget(1, 3, -1), 0);
  EXPECT_EQ(ElementMoveTarget(1, 3, 1), 2);
  // Deleting index 2 with 2 rows left clamps to 1, and with no rows left the selection is -1.
  EXPECT_EQ(SelectionAfterDelete(0, 2), 0);
  EXPECT_EQ(SelectionAfterDelete(2, 2), 1);
  EXPECT_EQ(SelectionAfterDelete(0, 0), -1);
}

// Every box shown is stored in boxes and gets answer as its reply, so changing answer between
// calls changes the later replies.
class RuleSave : public ::testing::Test {
 protected:
  TAskUser Ask() {
    // The callback captures this, so it must not outlive the fixture.
    return [this](const TMessageBoxRequest& box) {
      boxes.push_back(box);
      return answer;
    };
  }
  std::string Path(const std::string& name) { return RuleFilePathOfName(dir.Path(), name); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes) t.push_back(b.Text);
    return t;
  }

  tarn::test::TempDir dir;
  std::vector<TMessageBoxRequest> boxes;
  int answer = kMrOk;
  // req counts as a required element and opt does not, as the needed-count refusal below shows.
  const std::string req = "00100000 From: @spam.example";
  const std::string opt = "00000000 Subject: x";
};

TEST_F(RuleSave, NewTakesTheLowestFreeNumber) {
  tarn::test::WriteFile(Path("FGL000.TXT"), "2.31\r\na\r\n0\r\n0\r\nH\r\n" + req + "\r\n");
  tarn::test::WriteFile(Path("FGL002.TXT"), "2.31\r\nb\r\n0\r\n0\r\nH\r\n" + req + "\r\n");
  // FGL000 and FGL002 exist, so the lowest free number is 001. The needed text "abc" is written
  // and shown as 0, and the element count 2 goes into the third line.
  TRuleSaveResult r = SaveRuleDraft(dir.Path(), {"c", 2, "abc", {req, opt}}, "", Ask());
  ASSERT_TRUE(r.Written);
  EXPECT_EQ(r.Name, "FGL001.TXT");
  EXPECT_EQ(r.NeededShown, "0");
  EXPECT_EQ(Texts(), std::vector<std::string>{"禁止リスト@複数要素を新規登録しても宜しいですか？"});
  EXPECT_EQ(boxes[0].Icon, TMessageIcon::Question);
  EXPECT_EQ(tarn::test::ReadFile(Path("FGL001.TXT")), "2.31\r\nc\r\n2\r\n0\r\nH\r\n" + req + "\r\n" + opt + "\r\n");

  // Cancelled at the question: nothing written.
  answer = kMrCancel;
  // FGL000 to 002 are now taken, so a cancelled save would have made FGL003; its absence proves
  // nothing was written.
  EXPECT_FALSE(SaveRuleDraft(dir.Path(), {"c", 0, "0", {req}}, "", Ask()).Written);
  EXPECT_FALSE(tarn::FileExists(Path("FGL003.TXT")));
  // No elements: nothing asked, nothing written.
  boxes.clear();
  // With no elements the save stops before any question is asked.
  EXPECT_FALSE(SaveRuleDraft(dir.Path(), {"c", 0, "0", {}}, "", Ask()).Written);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(RuleSave, RefusalsWriteNothing) {
  // Two required elements, needed 1.
  TRuleSaveResult r = SaveRuleDraft(dir.Path(), {"c", 0, "1", {req, req, opt}}, "", Ask());
  EXPECT_FALSE(r.Written);
  EXPECT_EQ(r.NeededShown, "1");
  EXPECT_EQ(Texts(), std::vector<std::string>{"必須要素の数と条件成立の要素数が矛盾しています。"});
  EXPECT_FALSE(tarn::FileExists(Path("FGL000.TXT")));

  // Every number taken.
  for (int n = 0; n < kRuleFileCount; ++n) tarn::test::WriteFile(RuleFilePath(dir.Path(), kRuleKindDenyList, n), "");
  // With every number taken the save warns instead of asking, and no four-digit name spills past
  // the range.
  boxes.clear();
  r = SaveRuleDraft(dir.Path(), {"c", 0, "0", {req}}, "", Ask());
  EXPECT_FALSE(r.Written);
  EXPECT_EQ(Texts(), std::vector<std::string>{"禁止リスト@複数要素の登録数が 1000 件に達しています。"});
  EXPECT_EQ(boxes[0].Icon, TMessageIcon::Warning);
  EXPECT_FALSE(tarn::FileExists(dir.Path() + "/LIST/FGL1000.TXT"));

  // A file shorter than its head is neither loaded nor overwritten.
  tarn::test::WriteFile(Path("FGL005.TXT"), "2.31\r\nshort\r\n");
  boxes.clear();
  // The fourth argument names the file to overwrite. A file cut short inside its head is refused
  // with a box starting with its name and left byte for byte as it was.
  EXPECT_FALSE(SaveRuleDraft(dir.Path(), {"c", 0, "0", {req}}, "FGL005.TXT", Ask()).Written);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.substr(0, 10), "FGL005.TXT");
  EXPECT_EQ(tarn::test::ReadFile(Path("FGL005.TXT")), "2.31\r\nshort\r\n");
}

TEST_F(RuleSave, OverwriteOfATemplateAndAFailedWrite) {
  tarn::test::WriteFile(Path("PLS903.TXT"), "2.10\r\ntmpl\r\n0\r\n0\r\nH\r\n00000000 <body> x\r\n");
  // An overwrite asks with a Warning icon, unlike the Question of a new file. The version line
  // becomes 2.31 and the fifth line changes from H to B.
  TRuleSaveResult r = SaveRuleDraft(dir.Path(), {"tmpl", 1, "0", {"00000000 <body> x"}}, "PLS903.TXT", Ask());
  ASSERT_TRUE(r.Written);
  EXPECT_EQ(boxes[0].Text, "禁止リスト@複数要素を上書き保存しても宜しいですか？");
  EXPECT_EQ(boxes[0].Icon, TMessageIcon::Warning);
  EXPECT_EQ(tarn::test::ReadFile(Path("PLS903.TXT")), "2.31\r\ntmpl\r\n1\r\n0\r\nB\r\n00000000 <body> x\r\n");

  const std::string before = tarn::test::ReadFile(Path("PLS903.TXT"));
  // The hook is global and fails every write; it is reset right after the call so it cannot affect
  // the checks or tests that follow.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "write"; });
  boxes.clear();
  r = SaveRuleDraft(dir.Path(), {"other", 0, "0", {req}}, "PLS903.TXT", Ask());
  tarn::SetFileFaultHook(nullptr);
  EXPECT_FALSE(r.Written);
  EXPECT_EQ(Texts().back(), "禁止リスト@複数要素の登録に失敗しました。");
  EXPECT_EQ(boxes.back().Icon, TMessageIcon::Error);
  // A failed write keeps the earlier file content.
  EXPECT_EQ(tarn::test::ReadFile(Path("PLS903.TXT")), before);
}

TEST_F(RuleSave, DeletionAskedAndAFailureKeepsTheFile) {
  tarn::test::WriteFile(Path("FGL004.TXT"), "x");
  answer = kMrCancel;
  // Cancel at the question returns Cancelled and leaves the file in place.
  EXPECT_EQ(DeleteRuleFile(dir.Path(), "FGL004.TXT", Ask()), TRuleDeletion::Cancelled);
  EXPECT_EQ(boxes[0].Text, "選択リストを削除しても宜しいですか？");
  answer = kMrOk;
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "remove"; });
  // A failed remove gives an Error box and keeps the file; the next call with no fault deletes it.
  EXPECT_EQ(DeleteRuleFile(dir.Path(), "FGL004.TXT", Ask()), TRuleDeletion::Failed);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(boxes.back().Icon, TMessageIcon::Error);
  EXPECT_TRUE(tarn::FileExists(Path("FGL004.TXT")));
  EXPECT_EQ(DeleteRuleFile(dir.Path(), "FGL004.TXT", Ask()), TRuleDeletion::Deleted);
  EXPECT_FALSE(tarn::FileExists(Path("FGL004.TXT")));
  // A file gone meanwhile: its row goes too.
  EXPECT_EQ(DeleteRuleFile(dir.Path(), "FGL004.TXT", Ask()), TRuleDeletion::Deleted);

  // The question names the file's extension and offers to open it in Notepad.
  EXPECT_EQ(NoAssociationQuestion("/p/LIST/FGL004.TXT").Text,
            "拡張子 （.TXT） はプログラムに関連付けされていません。\nメモ帳で開きますか？");
}

}  // namespace
