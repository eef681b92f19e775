#include "judge/normalize.h"

#include <gtest/gtest.h>

#include "judge/judge_testkit.h"
#include "tests/support/hex.h"

using judgetest::JudgeTest;
using tarn::test::Hex;

namespace {

TEST(WidthFold, FullWidthAsciiBecomesHalfWidthAndCapitalsLowerCase) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ＡＢＣＸＹＺａｂｃ０１９", "abcxyzabc019"},
      {"　！”＃＄％＆’（）＊＋，－．／", " !\"#$%&'()*+,-./"},
      {"：；＜＝＞？＠［￥］＾＿‘｛｜｝～", ":;<=>?@[\\]^_`{|}~"},
      {"かな漢字ＡＢ表", "かな漢字ab表"},  // other double-byte characters stay
      {"ABC abc", "ABC abc"},             // half-width text is not touched
      {Hex("82 60 82"), Hex("61 82")},    // a lead byte at the end stays as it is
  };
  for (const auto& c : cases) {
    std::string t = c.in;
    FoldFullWidth(t);
    EXPECT_EQ(t, c.out) << tarn::test::ToHex(c.in);
  }
  // The signs as bytes: ～ is 81 60, － is 81 7C, ￥ is 81 8F.
  std::string t = Hex("81 60 81 7C 81 8F");
  FoldFullWidth(t);
  EXPECT_EQ(t, "~-\\");
}

TEST(WordRules, EachLineFormAndItsBounds) {
  struct Case {
    std::vector<std::string> rules;
    std::string in, out;
  } cases[] = {
      {{"spam"}, "a spam b spam", "a  b "},
      {{"SPAM"}, "spam", "spam"},                      // removal lines are not lower-cased
      {{"v1agra,viagra"}, "buy v1agra", "buy viagra"},
      {{"V1AGRA,VIAGRA"}, "buy v1agra", "buy viagra"},  // replacement words are
      {{"spam,"}, "spam, spam", " spam"},              // the comma belongs to the word
      {{",x"}, "a,xb", "ab"},
      {{"ab"}, "aabb", ""},                            // repeated until none is left
      {{""}, "text", "text"},
      {{"・", "sa,ok"}, "s・a", "ok"},                    // later lines see earlier results
      // A replacement that holds its own search text is applied once per occurrence.
      {{"X,x"}, "axbx", "axbx"},  // (would never end when repeated)
      {{"a,ab"}, "aa", "abab"},
      {{"@"}, "　@", "　"},                              // never inside a double-byte character
  };
  for (const auto& c : cases) {
    std::string t = c.in;
    ApplyWordRules(t, c.rules);
    EXPECT_EQ(t, c.out) << c.rules.back() << " / " << c.in;
  }
  // A rule that keeps forming new occurrences stops after a bounded number of replacements.
  std::string t = "aab";
  size_t n = RewriteUntilAbsent(t, "ab", "bbaa");
  EXPECT_EQ(n, 3u + 1024u);
  EXPECT_LT(t.size(), 20000u);
}

TEST_F(JudgeTest, NormalizeReadsTheWordFileAgainWhenItChanges) {
  std::string text = "Ｓ・ＰＡＭ";
  NormalizeForMatch(*form, text, 3);
  EXPECT_EQ(text, "s・pam");  // no word file: width fold only
  tarn::test::WriteFile(dir.File("tarnwk.nul"), "・\r\n");
  text = "Ｓ・ＰＡＭ";
  NormalizeForMatch(*form, text, 1);
  EXPECT_EQ(text, "s・pam");  // mode 1 ignores the word file
  NormalizeForMatch(*form, text, 2);
  EXPECT_EQ(text, "spam");
  tarn::test::WriteFile(dir.File("tarnwk.nul"), "・\r\nspam,ham\r\n");
  text = "Ｓ・ＰＡＭ";
  NormalizeForMatch(*form, text, 3);
  EXPECT_EQ(text, "ham");
  text = "Ｓ・ＰＡＭ";
  NormalizeForMatch(*form, text, 4);
  EXPECT_EQ(text, "Ｓ・ＰＡＭ");
  // Folded entries follow the word file too.
  EXPECT_EQ(FoldedEntry(*form, "SPAM", 3), "ham");
  tarn::test::WriteFile(dir.File("tarnwk.nul"), "spam,eggs\r\n");
  EXPECT_EQ(FoldedEntry(*form, "SPAM", 3), "eggs");
  EXPECT_EQ(FoldedEntry(*form, "ＳＰＡＭ", 1), "spam");
}

}  // namespace
