/*
 * Tests the judge outcome record and its reason texts. Each reason constant, used alone or filled
 * in by FormatReason with strings and long integers, is converted from CP932 to UTF-8 and compared
 * word for word. Overlong inserted texts must be cut so the whole reason fits kReasonMax. The
 * record returned by JudgeOutcome() is checked for what ResetForMail clears and for how
 * ApplyCommentMarks sets the two save flags from a list comment. The fixture tests move a fake
 * clock (nowMs) and a fake link, and count yields, to check when keep-alive NOOPs go out, when a
 * checkpoint reports a lost connection, and how list pacing yields.
 */
#include "judge/outcome.h"

#include <gtest/gtest.h>

#include "judge/judge_testkit.h"
#include "platform/cp932.h"
#include "tests/support/hex.h"

using judgetest::JudgeTest;
using tarn::test::Hex;

namespace {

// In C++20 a u8 literal has type const char8_t*, so its bytes are reinterpreted as char to compare
// with the std::string that Cp932ToUtf8 fills.
std::string Utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(ReasonText, EveryTextHasItsExactWording) {
  // The stored logs and the quick test show these texts; the binary holds them as CP932.
  struct Case {
    // These are the CP932 bytes produced by the code under test; expectUtf8 is the same wording
    // spelled in UTF-8, so the table stays readable whatever the source encoding.
    std::string text;
    std::string expectUtf8;
  } cases[] = {
      {FormatReason(reason::kSenderReturnPath, {"@spam.example"}),
       Utf8(u8"削除理由 ： 禁止リスト@差出人の （@spam.example） が Return-Path: に含まれる")},
      {FormatReason(reason::kSenderFrom, {"a"}), Utf8(u8"削除理由 ： 禁止リスト@差出人の （a） が From: に含まれる")},
      {FormatReason(reason::kSenderReplyTo, {"a"}), Utf8(u8"削除理由 ： 禁止リスト@差出人の （a） が Reply-To: に含まれる")},
      {FormatReason(reason::kRecipientTo, {"a"}), Utf8(u8"削除理由 ： 禁止リスト@受取人の （a） が To: に含まれる")},
      {FormatReason(reason::kRecipientCc, {"a"}), Utf8(u8"削除理由 ： 禁止リスト@受取人の （a） が Cc: に含まれる")},
      {FormatReason(reason::kHeaderList, {"X-Mailer: bulk"}),
       Utf8(u8"削除理由 ： 禁止リスト@ヘッダーの文字列 （X-Mailer: bulk） がヘッダーに含まれる")},
      {FormatReason(reason::kBodyList, {"&&a&b"}), Utf8(u8"削除理由 ： 禁止リスト@本文の文字列 （&&a&b） が本文データに含まれる")},
      {FormatReason(reason::kSubjectList, {"^^sale"}), Utf8(u8"削除理由 ： 禁止リスト@件名の文字列 （^^sale） が件名に含まれる")},
      {reason::kAdSubject, Utf8(u8"削除理由 ： 件名に「未承諾広告※」等が含まれる")},
      {FormatReason(reason::kHeaderCharset, {"Big5"}),
       Utf8(u8"削除理由 ： ヘッダーの Content-Type: の charset が指定文字コード （charset=Big5）")},
      {FormatReason(reason::kHeaderEncodedCharset, {"big5"}),
       Utf8(u8"削除理由 ： ヘッダーのエンコード文字列が指定文字コード （charset=big5）")},
      {FormatReason(reason::kBodyCharset, {"koi8-r"}),
       Utf8(u8"削除理由 ： 本文の Content-Type: の charset が指定文字コード （charset=koi8-r）")},
      {reason::kNoDoubleByte, Utf8(u8"削除理由 ： 件名＆本文に２バイト文字が含まれない")},
      {FormatReason(reason::kAttachmentExt, {"a.EXE"}),
       Utf8(u8"削除理由 ： 添付ファイルの拡張子が指定拡張子 （filename=a.EXE）")},
      {reason::kRequiredTo, Utf8(u8"削除理由 ： 指定アドレスが To: に含まれない")},
      {reason::kAllowOnly, Utf8(u8"削除理由 ： 許可リストに該当しない （Return-Path:、From:、Reply-To:および正規表現）")},
      {FormatReason(reason::kMailSize, {100LL, 100LL}), Utf8(u8"削除理由 ： メールサイズ （100KB） が制限値 （100KB） 以上")},
      {FormatReason(reason::kDenyListH, {3LL, "c"}),
       Utf8(u8"削除理由 ： 禁止リスト@複数要素 （FGL003.TXT : TYPE-H） の条件が成立した\r\nコメント ： c")},
      {FormatReason(reason::kDenyListB, {3LL, "c"}),
       Utf8(u8"削除理由 ： 禁止リスト@複数要素 （FGL003.TXT : TYPE-B） の条件が成立した\r\nコメント ： c")},
      {FormatReason(reason::kRegexList, {"/x/k", "<header>", "c"}),
       Utf8(u8"削除理由 ： 禁止リスト@正規表現の （/x/k） が （<header>） に含まれる\r\nコメント ： c")},
      {reason::kBadDate, Utf8(u8"削除理由 ： 日付（Date:）が無いか不正な書式")},
      {FormatReason(reason::kTemplateH, {901LL, "c"}),
       Utf8(u8"削除理由 ： テンプレート （PLS901.TXT : TYPE-H） の条件が成立した\r\nコメント ： c")},
      {FormatReason(reason::kTemplateB, {7LL, "c"}),
       Utf8(u8"削除理由 ： テンプレート （PLS007.TXT : TYPE-B） の条件が成立した\r\nコメント ： c")},
      {reason::kKeepEngineError, Utf8(u8"新着理由 ： メール受信時の例外エラーでチェック不能")},
      {FormatReason(reason::kKeepAllowReturnPath, {"a"}), Utf8(u8"新着理由 ： 許可リストの （a） が Return-Path: に含まれる")},
      {FormatReason(reason::kKeepAllowFrom, {"a"}), Utf8(u8"新着理由 ： 許可リストの （a） が From: に含まれる")},
      {FormatReason(reason::kKeepAllowReplyTo, {"a"}), Utf8(u8"新着理由 ： 許可リストの （a） が Reply-To: に含まれる")},
      {FormatReason(reason::kKeepAllowHeader, {"##/x/"}), Utf8(u8"新着理由 ： 許可リストの （##/x/） がヘッダーに含まれる")},
      {FormatReason(reason::kKeepAllowBody, {"##<body>/x/"}),
       Utf8(u8"新着理由 ： 許可リストの （##<body>/x/） が本文データに含まれる")},
      {reason::kKeepMaker, Utf8(u8"新着理由 ： Tarnwick 作者からのメールである")},
      {reason::kKeepNoRule, Utf8(u8"新着理由 ： 削除条件に該当しない")},
  };
  for (const auto& c : cases) {
    std::string utf8;
    // Every text must convert without error; the expected wording goes into the failure message so
    // a broken conversion shows which case failed.
    EXPECT_TRUE(tarn::Cp932ToUtf8(c.text, utf8)) << c.expectUtf8;
    EXPECT_EQ(utf8, c.expectUtf8);
  }
  // The prefix as bytes: "削除理由 ： " with the full-width colon 81 46.
  EXPECT_EQ(std::string(reason::kRequiredTo).substr(0, 12), Hex("8D ED 8F 9C 97 9D 97 52 20 81 46 20"));
}

TEST(ReasonText, AnOverlongEntryIsCutSoThatTheWholeTextFits) {
  // A 60000-byte list line of double-byte characters: the reason keeps its closing words, stays
  // within 51199 bytes and never ends in half a character.
  std::string entry;
  while (entry.size() < 60000) entry += "あ";
  // The entry alone is already longer than the limit, so only the entry can be shortened; the
  // fixed words around it must survive intact.
  std::string text = FormatReason(reason::kHeaderList, {entry});
  EXPECT_LE(text.size(), TJudgeOutcome::kReasonMax);
  // One byte short is allowed: when the exact limit would fall inside a double-byte character, the
  // cut stops one byte earlier.
  EXPECT_GE(text.size(), TJudgeOutcome::kReasonMax - 1);
  std::string tail = "） がヘッダーに含まれる";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Testing the boundary where the tail begins proves that the shortened entry ends on a whole
  // character and has no stray lead byte before the closing words.
  EXPECT_TRUE(tarn::IsCharBoundary(text, text.size() - tail.size()));

  // With three inserted texts the longest is cut first: target and comment stay whole.
  std::string pattern(60000, 'p');
  // Single-byte 'p' characters leave no boundary to respect, so the result must be exactly
  // kReasonMax, with only the pattern shortened.
  text = FormatReason(reason::kRegexList, {pattern, "Subject:", "vc comment"});
  EXPECT_EQ(text.size(), TJudgeOutcome::kReasonMax);
  EXPECT_NE(text.find("（Subject:） に含まれる\r\nコメント ： vc comment"), std::string::npos);

  // A finished text set directly is capped at the same limit; 70000 single-byte characters come
  // out at exactly kReasonMax.
  SetDeleteReason(std::string(70000, 'x'));
  EXPECT_EQ(JudgeOutcome().DeleteReason.size(), TJudgeOutcome::kReasonMax);
}

TEST(JudgeOutcomeRecord, PerMailResetAndCommentMarks) {
  ResetJudgeOutcome();
  TJudgeOutcome& o = JudgeOutcome();
  // Every per-mail flag gets the opposite of its reset value; SaveDeletedData is set to 0 because
  // its reset value is 1.
  o.DeleteFlag = o.KeepFlag = o.HtmlFlag = o.NoNotify = o.AllowBodyRegex = 1;
  o.SaveDeletedData = 0;
  o.SaveDeletedBody = 1;
  o.DeleteReason = "x";
  o.KeepReason = "y";
  o.RegexBodyEntryCount = 4;
  // The cache slot is filled and marked built, so the test can see the reset drop both the text
  // and the built mark.
  o.FoldCache[1][0] = "folded";
  o.FoldCacheBuilt[1][0] = true;
  o.RelayIpTestMode = 1;
  o.ResetForMail();
  EXPECT_EQ(o.DeleteFlag + o.KeepFlag + o.HtmlFlag + o.NoNotify + o.AllowBodyRegex + o.SaveDeletedBody, 0);
  EXPECT_EQ(o.SaveDeletedData, 1);
  EXPECT_TRUE(o.DeleteReason.empty() && o.KeepReason.empty());
  EXPECT_FALSE(o.FoldCacheBuilt[1][0]);
  EXPECT_TRUE(o.FoldCache[1][0].empty());
  EXPECT_EQ(o.RegexBodyEntryCount, 4);  // counters belong to the step that counts them
  EXPECT_EQ(o.RelayIpTestMode, 1);      // cleared per check run, not per mail

  // These cases show a comment starting with NS or vc (letter case ignored, as NS and vC show)
  // clearing SaveDeletedData and one starting with as setting SaveDeletedBody. Single letters,
  // "nothing" and the empty comment leave the reset values 1 and 0.
  struct Case {
    const char* comment;
    int data, body;
  } cases[] = {{"NS spam", 0, 0}, {"vC", 0, 0}, {"as", 1, 1}, {"As well", 1, 1},
               {"v", 1, 0},       {"a", 1, 0},  {"", 1, 0},   {"nothing", 1, 0}};
  for (const auto& c : cases) {
    // Each case resets first, so marks left by the previous comment cannot leak into this one.
    o.ResetForMail();
    ApplyCommentMarks(c.comment);
    EXPECT_EQ(o.SaveDeletedData, c.data) << c.comment;
    EXPECT_EQ(o.SaveDeletedBody, c.body) << c.comment;
  }
}

TEST_F(JudgeTest, KeepAliveSendsNoopOnlyAfterTheIntervalAndCheckpointsReportALostConnection) {
  TJudgeOutcome& o = JudgeOutcome();
  // A non-negative socket makes the fake link count as an open connection, so NOOPs can be sent.
  link.socket = 7;
  uint32_t start = static_cast<uint32_t>(nowMs / 1000);

  // Start seconds 0: keep-alive off, no NOOP and no checkpoint line however long it takes.
  BeginJudgeStage(0, 45);
  nowMs += 600000;
  EXPECT_TRUE(JudgeCheckpoint(*form, "90-00", 0));
  KeepAliveDuringJudge(*form);
  EXPECT_TRUE(link.noopTimes.empty());
  EXPECT_EQ(yields, 1);

  start = static_cast<uint32_t>(nowMs / 1000);
  BeginJudgeStage(start, 45);
  nowMs += 45000;
  EXPECT_TRUE(JudgeCheckpoint(*form, "90-01", start));
  EXPECT_TRUE(link.noopTimes.empty());  // 45 s is not more than NOOP_SEC 45
  nowMs += 1000;
  // 46 s is past the 45 s interval, so exactly one NOOP goes out, and KeepAliveStart moves to
  // start + 46 so the next interval counts from that success.
  EXPECT_TRUE(JudgeCheckpoint(*form, "90-02", start));
  ASSERT_EQ(link.noopTimes.size(), 1u);
  EXPECT_EQ(o.KeepAliveStart, start + 46);
  // Scripted answers for the fake link's NOOPs. With them, the second NOOP leaves ConnectionAlive
  // at 0.
  link.noopAnswers = {1, -10};
  nowMs += 45000;
  KeepAliveDuringJudge(*form);
  EXPECT_EQ(link.noopTimes.size(), 1u);  // the next one is due 46 s after the last success
  nowMs += 1000;
  KeepAliveDuringJudge(*form);
  EXPECT_EQ(link.noopTimes.size(), 2u);
  EXPECT_EQ(o.ConnectionAlive, 0);

  // The lost connection does not stop anything by itself; the next checkpoint writes its line.
  nowMs += 5000;
  KeepAliveDuringJudge(*form);
  EXPECT_EQ(link.noopTimes.size(), 2u);
  // The checkpoint that first sees the lost connection returns false and writes one trace line
  // carrying its code.
  EXPECT_FALSE(JudgeCheckpoint(*form, "90-05", start));
  ASSERT_EQ(link.trace.size(), 1u);
  EXPECT_EQ(link.trace[0], "(0: error code 90-05 46s)\r\n");

  // No connection open: nothing is sent and no checkpoint fails.
  o.ConnectionAlive = 1;
  // A socket of -1 means no connection. Even 100 s later nothing is sent and the checkpoint still
  // passes, though ConnectionAlive was restored first.
  link.socket = -1;
  nowMs += 100000;
  EXPECT_TRUE(JudgeCheckpoint(*form, "91-10", start));
  EXPECT_EQ(link.noopTimes.size(), 2u);
}

TEST_F(JudgeTest, ListPacingSleepsAndPumpsOnItsSchedule) {
  // 1000 list lines yield at 0, 400 and 800, plus 10 lines where i % 100 == 1 (1, 101, …, 901),
  // giving 13.
  for (size_t i = 0; i < 1000; ++i) PaceListLine(*form, i);
  // Yield points at 0, 400, 800 and at every i % 100 == 1 (10 of them); nothing sleeps.
  EXPECT_EQ(yields, 13);
  yields = 0;
  link.pacing = 5;
  // For j = 0..2400, j % 1200 == 1 gives 1 and 1201, and j % 100 == 0 gives 0, 100, …, 2400 (25
  // lines), so 27 in all.
  for (size_t j = 0; j < 2401; ++j) PaceBodyLine(*form, j);
  // j % 1200 == 1: 1 and 1201; j % 100 == 0: 25 times.
  EXPECT_EQ(yields, 27);
  EXPECT_EQ(sleptMs, 0u);
}

}  // namespace
