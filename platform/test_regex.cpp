#include "platform/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/hex.h"

using namespace tarn::regex;
using tarn::test::Hex;
using tarn::test::ToHex;

namespace {

// "ソ" is 83 5C and "表" 95 5C: their trail byte is a backslash. "　" is 81 40: its trail byte is "@".
// "ア" is 83 41 and "ヂ" 83 61: their trail bytes are "A" and "a".

struct MatchCase {
  const char* expr;
  std::string subject;
  int count;
  std::string match;  // the matched bytes when count is 1
};

TEST(RegexMatch, DoubleByteTrailBytesWithAndWithoutK) {
  const MatchCase cases[] = {
      // A backslash pattern finds the trail byte of "表" only when the text is read as bytes.
      {"/\\\\/", "表", 1, "\\"},
      {"/\\\\/k", "表", 0, ""},
      {"/\\\\/k", "表\\", 1, "\\"},
      // "表" and "ソ" in a pattern stay one character, with or without k (unescaped, their trail byte
      // would escape what follows).
      {"/表示/", "表示", 1, "表示"},
      {"/ソフト/", "ソフト", 1, "ソフト"},
      {"/ソ+/k", "ソソソa", 1, "ソソソ"},
      {"/[表]/k", "\\", 0, ""},
      {"/[表]/", "\\", 1, "\\"},  // without k the class holds the two bytes
      // "." is a character under k and a byte without.
      {"/ソ./k", "ソフト", 1, "ソフ"},
      {"/ソ./", "ソフト", 1, Hex("83 5C 83")},
      // The "@" trail byte of the full-width space.
      {"/@/", "a　b", 1, "@"},
      {"/@/k", "a　b", 0, ""},
      {"/[@＠]/k", "a　b＠", 1, "＠"},
      // Case: ASCII always folds; under k full-width letters fold too (Unicode folding).
      {"/abc/i", "xABC", 1, "ABC"},
      {"/ａｂｃ/ki", "ＡＢＣ", 1, "ＡＢＣ"},
      {"/ａｂｃ/k", "ＡＢＣ", 0, ""},
      {"/A/i", "ヂ", 1, "a"},   // bytes: the trail of "ヂ" is an "a"
      {"/A/ik", "ヂ", 0, ""},   // characters: "ヂ" is not "a"
      // \d and \w stay ASCII.
      {"/\\d+/k", "８８88", 1, "88"},
      {"/\\w+/k", "日本abc_1語", 1, "abc_1"},
      // Flags m, s, x and the m delimiter.
      {"m#^Content-Type: text/html#kmi", "X: y\r\ncontent-type: TEXT/HTML\r\n", 1, "content-type: TEXT/HTML"},
      {"/^b$/", "a\nb\n", 0, ""},
      {"/^b$/m", "a\nb\n", 1, "b"},
      {"/a.b/", "a\nb", 0, ""},
      {"/a.b/s", "a\nb", 1, "a\nb"},
      {"/a b # comment\n c/x", "abc", 1, "abc"},
      {"/a b # a trailing comment/x", "xab", 1, "ab"},
      {"/\\Qa.表\\E/", "xa.表", 1, "a.表"},
      {"/\\Qa.表\\E/", "xab表", 0, ""},
      {"m{a{2}}", "caab", 1, "aa"},
      {"/a\\/b/", "xa/b", 1, "a/b"},
      // Ranges under k compare characters.
      {"/[ぁ-ん]+/k", "カナひらがなカナ", 1, "ひらがな"},
  };
  for (const auto& c : cases) {
    Outcome o = Match(c.expr, c.subject);
    EXPECT_EQ(o.count, c.count) << c.expr << " on " << ToHex(c.subject) << ": " << o.message;
    EXPECT_EQ(o.error, Error::None) << c.expr;
    if (c.count == 1) {
      EXPECT_EQ(ToHex(c.subject.substr(o.start, o.end - o.start)), ToHex(c.match)) << c.expr;
    }
  }
}

TEST(RegexMatch, UndecodableBytesUnderKAreCarriedAndNeverBreakAMatch) {
  // 85 40 is no CP932 character, FF is no character at all, and 82 alone ends the text.
  std::string spam = Hex("85 40") + "abc" + Hex("FF") + "表" + Hex("82");
  Outcome o = Match("/abc.表/k", spam);
  ASSERT_EQ(o.count, 1) << o.message;
  EXPECT_EQ(o.start, 2u);
  EXPECT_EQ(o.end, 8u);
  o = Match("/表.$/k", spam);
  ASSERT_EQ(o.count, 1) << o.message;
  EXPECT_EQ(ToHex(spam.substr(o.start, o.end - o.start)), "95 5C 82");
  // The trail byte of an undecodable pair is still the ASCII character it is.
  o = Match("/@abc/k", spam);
  ASSERT_EQ(o.count, 1);
  EXPECT_EQ(o.start, 1u);
}

TEST(RegexMatch, BadExpressionsAreNoMatchWithAReason) {
  struct Case {
    const char* expr;
    Error error;
  } cases[] = {
      {"/(abc/", Error::Compile},
      {"/a{2,1}/", Error::Compile},
      {"/abc", Error::BadForm},        // no closing delimiter
      {"abc", Error::BadForm},         // no calling form at all
      {"", Error::BadForm},
      {"/表\\/", Error::BadForm},      // the escaped delimiter leaves the pattern open
      {"s/a/b/", Error::BadForm},      // a substitution is not a match
      {"/(*UTF)a/", Error::Compile},   // byte mode stays byte mode
      {"/(*UCP)\\w/k", Error::Compile},
  };
  for (const auto& c : cases) {
    Outcome o = Match(c.expr, "abc");
    EXPECT_EQ(o.count, 0) << c.expr;
    EXPECT_EQ(o.error, c.error) << c.expr;
    EXPECT_FALSE(o.message.empty()) << c.expr;
  }
}

TEST(RegexLimits, RunawayPatternsEndAsNoMatch) {
  const std::string as(50000, 'a');
  for (bool jit : {true, false}) {
    SetJitEnabled(jit);
    // Exponential backtracking: the match limit ends it at the first start position.
    Outcome o = Match("/(a+)+$/", as + "b");
    EXPECT_EQ(o.count, 0) << "jit " << jit;
    EXPECT_EQ(o.error, Error::Limit) << "jit " << jit;
    o = Match("/(a|aa)+$/k", as + "b");
    EXPECT_EQ(o.error, Error::Limit) << "jit " << jit;
    o = Substitute("s/(a+)+$/x/g", as + "b");
    EXPECT_EQ(o.error, Error::Limit) << "jit " << jit;
    // Below the match limit at every start position but slow over all of them: the time budget
    // ends it.
    o = Match("/a.{0,300}.{0,300}[yz]$/", std::string(20000, 'a'));
    EXPECT_EQ(o.count, 0) << "jit " << jit;
    EXPECT_EQ(o.error, Error::Limit) << "jit " << jit;
    // Deep but harmless: a group repeated once per character of a long line still matches.
    o = Match("/^(?:a|b)*$/", std::string(20000, 'b'));
    EXPECT_EQ(o.count, 1) << "jit " << jit << ": " << o.message;
  }
  SetJitEnabled(true);
}

struct TextCase {
  const char* expr;
  std::string subject;
  int count;
  std::string text;  // the result when count > 0
};

void CheckTextCases(Outcome (*op)(std::string_view, std::string_view), const std::vector<TextCase>& cases) {
  for (const auto& c : cases) {
    Outcome o = op(c.expr, c.subject);
    EXPECT_EQ(o.count, c.count) << c.expr << " on " << ToHex(c.subject) << ": " << o.message;
    if (c.count > 0) {
      EXPECT_EQ(ToHex(o.text), ToHex(c.text)) << c.expr;
    }
  }
}

TEST(RegexSubstitute, CasesOnShiftJisText) {
  CheckTextCases(Substitute, {
      {"s/\\r\\n\\r\\n/\\r\\n/g", "a\r\n\r\nb\r\n\r\n", 2, "a\r\nb\r\n"},
      {"s/\r\n\r\n/\r\n/g", "a\r\n\r\n\r\nb", 1, "a\r\n\r\nb"},  // raw line ends, pairs do not overlap
      {"s/\\r\\n\\r\\n/\\r\\n/g", "a\r\nb", 0, ""},
      {"s/表/裏/g", "表表", 2, "裏裏"},
      {"s/ソ/そ/", "ソソ", 1, "そソ"},
      // A backslash pattern hits the trail bytes of "表" without k, only the real one with k.
      {"s/\\\\/＼/g", "表\\", 2, Hex("95") + "＼＼"},
      {"s/\\\\/＼/gk", "表\\", 1, "表＼"},
      {"s/@/＠/g", "a　b@c", 2, "a" + Hex("81") + "＠b＠c"},
      {"s/@/＠/gk", "a　b@c", 1, "a　b＠c"},
      // Groups and the match are cut from the CP932 bytes.
      {"s/(ソ+)(.)/[$2$1]/k", "アソソフ", 1, "ア[フソソ]"},
      {"s/(.)(.)/${2}$1/gk", "表ソ　a", 2, "ソ表a　"},
      {"s/b/<$`|$&|$'>/", "abc", 1, "a<a|b|c>c"},
      {"s/(a)(b)/$2\\t$1\\$1\\x41\\n$9/", "ab", 1, "b\ta$1A\n"},
      {"s/(a)/\\1\\1/", "a", 1, "aa"},
      {"s{a}{b}g", "aa", 2, "bb"},
      {"s#/#\\\\#g", "a/b", 1, "a\\b"},
      // Empty matches step one character on: a byte, or under k a whole character.
      {"s/x*/-/g", "abc", 4, "-a-b-c-"},
      {"s/b*/-/g", "abc", 4, "-a--c-"},
      {"s/x*/-/gk", "表a", 3, "-表-a-"},
      {"s/^/> /gm", "a\nb", 2, "> a\n> b"},
      // Case folding under k.
      {"s/ｓｐａｍ/x/gki", "ＳＰＡＭｓｐａｍ", 2, "xx"},
      // Undecodable bytes pass through untouched.
      {"s/b/X/gk", Hex("85 40") + "b" + Hex("FF 82"), 1, Hex("85 40") + "X" + Hex("FF 82")},
  });
  EXPECT_EQ(Substitute("s/(a/b/", "a").error, Error::Compile);
  EXPECT_EQ(Substitute("s/a/b", "a").error, Error::BadForm);
  EXPECT_EQ(Substitute("/a/", "a").error, Error::BadForm);
}

TEST(RegexTranslate, CasesOnShiftJisText) {
  CheckTextCases(Translate, {
      {"tr/a-z/A-Z/", "abc表", 3, "ABC表"},
      // Without k "ア" (83 41) is two bytes and its trail "A" is translated: "ヂ" (83 61).
      {"tr/A/a/", "ア", 1, "ヂ"},
      {"tr/A/a/k", "ア", 0, ""},
      {"tr/　/ /k", "a　b@", 1, "a b@"},
      {"tr/　/ /", "a　b@", 3, "a  b "},  // per byte: 81 and 40 both, and the real "@"
      {"tr/ソ表/そひ/k", "ソフト表", 2, "そフトひ"},
      {"tr/Ａ-Ｚ０-９/a-z0-9/k", "ＳＰＡＭ１２", 6, "spam12"},
      {"tr/\\\\\\-\\//bdf/", "\\-/", 3, "bdf"},
      {"tr/abc/x/", "abcd", 3, "xxxd"},           // a short to-list repeats its last character
      {"tr/abc/x/d", "abcd", 3, "xd"},            // d deletes what has no counterpart
      {"tr/a-z//", "ab1", 2, "ab1"},              // empty to-list: count only
      {"tr/表//dk", "表a表", 2, "a"},
      {"tr/a-z//cd", "ab1c", 1, "abc"},
      {"tr/a-z//cdk", "ab表c", 1, "abc"},
      {"tr/a-zA-Z/ /cs", "a, b!!c", 4, "a b c"},
      {"tr/a-z//s", "aabbxc", 6, "abxc"},
      {"tr/aa/xy/", "a", 1, "x"},                 // the first mapping wins
      {"tr/-a/_b/", "-a", 2, "_b"},               // "-" first is literal
  });
  EXPECT_EQ(Translate("tr/z-a/x/", "a").error, Error::BadForm);
  EXPECT_EQ(Translate("tr/a/b", "a").error, Error::BadForm);
}

TEST(RegexTranslate, FullWidthSignsTableOfTheTextFolding) {
  // The translation the judging uses to fold full-width signs, letters and digits.
  std::string from = "　！”＃＄％＆’（）＊＋，－．／：；＜＝＞？＠［￥］＾＿‘｛｜｝～";
  std::string to = " !\"#\\$%&'\\(\\)\\*\\+,\\-\\.\\/:;<=>\\?@\\[\\\\]\\^_`\\{\\|\\}~";
  std::string expr = "tr/" + from + "[０-９ａ-ｚＡ-Ｚ]/" + to + "[0-9a-za-z]/k";
  Outcome o = Translate(expr, "Ｖｉａｇｒａ＠ＥＸ．ｃｏｍ　（￥１０００）ソ表");
  ASSERT_EQ(o.count, 21) << o.message;
  EXPECT_EQ(o.text, "viagra@ex.com (\\1000)ソ表");
}

TEST(RegexCache, ReusesAndBoundsCompiledPatterns) {
  ClearCache();
  EXPECT_EQ(Match("/a/", "a").count, 1);
  EXPECT_EQ(Match("/a/", "b").count, 0);
  EXPECT_EQ(CacheSize(), 1u);
  for (int i = 0; i < 5000; ++i) Match("/x" + std::to_string(i) + "/", "x1");
  EXPECT_LE(CacheSize(), 4096u);
  EXPECT_EQ(Match("/x1/", "x1").count, 1);
  EXPECT_EQ(Match("/(/", "x").error, Error::Compile);  // failures are remembered the same way
  EXPECT_EQ(Match("/(/", "x").error, Error::Compile);
}

TEST(RegexCache, KSubjectIsConvertedAfreshWhenItChanges) {
  // Same length, different bytes: a conversion kept from the previous call must not be reused.
  EXPECT_EQ(Match("/表/k", "表a").start, 0u);
  EXPECT_EQ(Match("/表/k", "a表").start, 1u);
  std::string s = "ab表";
  EXPECT_EQ(Match("/表/k", s).start, 2u);
  s[0] = 'x';
  EXPECT_EQ(Match("/x/k", s).start, 0u);
}

TEST(RegexThreads, ThreadsMatchIndependently) {
  auto work = [](std::string subject, size_t expect, int* failures) {
    for (int i = 0; i < 300; ++i) {
      Outcome o = Match("/表./k", subject);
      if (o.count != 1 || o.start != expect) ++*failures;
    }
  };
  int f1 = 0, f2 = 0;
  std::thread t1(work, std::string("ab表c"), 2u, &f1);
  std::thread t2(work, std::string("表ソ"), 0u, &f2);
  t1.join();
  t2.join();
  EXPECT_EQ(f1, 0);
  EXPECT_EQ(f2, 0);
}

}  // namespace
