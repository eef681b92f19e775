#include "judge/listmatch.h"

#include <gtest/gtest.h>

#include "judge/judge_testkit.h"
#include "judge/outcome.h"
#include "settings/regexwrap.h"

using judgetest::JudgeTest;

namespace {

using Lines = std::vector<std::string>;

TEST_F(JudgeTest, AddressEntryForms) {
  struct Case {
    Lines list;
    std::string value;
    int expect;
    int noNotify;
  } cases[] = {
      // "@" + domain: the domain of an address, any case; not a subdomain.
      {{"@example.com"}, "Taro <taro@example.com>", 0, 0},
      {{"@EXAMPLE.com"}, "taro@Example.COM", 0, 0},
      {{"@example.com"}, "taro@sub.example.com", -1, 0},
      {{"@example.com"}, "taro＠example.com", 0, 0},  // full-width at sign folds
      // "@@" + domain: subdomains, followed by ">", ",", ";", " " or the end.
      {{"@@example.com"}, "<taro@sub.example.com>", 0, 0},
      {{"@@example.com"}, "taro@sub.Example.com", 0, 0},
      {{"@@example.com"}, "taro@example.com", -1, 0},
      {{"@@example.com"}, "taro@sub.example.com.evil.jp", -1, 0},
      {{"@@example.com"}, "a@b, c@example.com", 0, 0},  // an earlier "@" supplies the character
      {{"@@exa(mple.com"}, "taro@sub.exa(mple.com", -1, 0},  // goes to the wrapper: does not compile
      // local@domain: equal to an address, any case.
      {{"taro@example.com"}, "TARO@EXAMPLE.COM", 0, 0},
      {{"taro@example.com"}, "xtaro@example.com", -1, 0},
      {{"b@example.com"}, "a@x.com, b@example.com", 0, 0},
      // Wildcards.
      {{"@*example.com"}, "x@mail.example.com", 0, 0},
      {{"@*example.com"}, "x@badexample.com", 0, 0},
      {{"@*.example.com"}, "x@example.com", -1, 0},
      {{"t?ro@example.com"}, "TARO@example.com", 0, 0},
      {{"t?ro@example.com"}, "tro@example.com", -1, 0},
      {{"t+*@example.com"}, "t+news@example.com", 0, 0},  // "+" is literal
      {{"t.ro@*"}, "txro@example.com", -1, 0},            // "." is literal
      {{"(a|b)*@example.com"}, "b@example.com", 0, 0},    // pattern syntax acts as such
      {{"(a*@example.com"}, "a@example.com", -1, 0},      // does not compile: no match
      // No "@": a case-sensitive substring of the raw value.
      {{"example.com"}, "taro@example.com", 0, 0},
      {{"EXAMPLE.com"}, "taro@example.com", -1, 0},
      {{"\\"}, "表示 <a@b.jp>", -1, 0},  // 0x5C is the trail byte of 表
      {{"表示"}, "表示 <a@b.jp>", 0, 0},
      // Marks, skipped lines, first match wins.
      {{"%%@example.com"}, "taro@example.com", 0, 1},
      {{"", "##/taro/", "%%##/taro/", "@example.com"}, "taro@example.com", 3, 0},
      {{"@example.com", "%%@example.com"}, "taro@example.com", 0, 0},
      {{"%%"}, "taro@example.com", -1, 0},  // empty after the mark: matches nothing
      {{"@@"}, "<taro@example.com>", -1, 0},  // no domain: matches nothing
      {{"@example.com"}, "", -1, 0},
      {{}, "taro@example.com", -1, 0},
  };
  for (const auto& c : cases) {
    JudgeOutcome().NoNotify = 7;
    int got = MatchListEntry(*form, c.value, c.list);
    EXPECT_EQ(got, c.expect) << c.list.back() << " / " << c.value;
    if (got >= 0) {
      EXPECT_EQ(JudgeOutcome().NoNotify, c.noNotify) << c.list.back();
    }
  }
}

TEST_F(JudgeTest, AddressListFlagsAndMissingRegexLibrary) {
  TJudgeOutcome& o = JudgeOutcome();
  // Passing a "##<body>" line sets AllowBodyRegex; a match before it stops the scan first.
  EXPECT_EQ(MatchListEntry(*form, "a@b.jp", {"@b.jp", "##<body>/x/"}), 0);
  EXPECT_EQ(o.AllowBodyRegex, 0);
  EXPECT_EQ(MatchListEntry(*form, "a@b.jp", {"%%##<body>/x/", "@c.jp"}), -1);
  EXPECT_EQ(o.AllowBodyRegex, 1);
  // A match without "%%" clears an earlier no-notice mark.
  EXPECT_EQ(MatchListEntry(*form, "a@b.jp", {"%%@b.jp"}), 0);
  EXPECT_EQ(o.NoNotify, 1);
  EXPECT_EQ(MatchListEntry(*form, "a@b.jp", {"@b.jp"}), 0);
  EXPECT_EQ(o.NoNotify, 0);
  // Without the regular-expression library "@@" never matches; the other forms still work.
  RegexLibrary().Usable = false;
  EXPECT_EQ(MatchListEntry(*form, "<a@sub.b.jp>", {"@@b.jp", "@sub.b.jp"}), 1);
}

TEST_F(JudgeTest, TextEntryFormsOnSubjectAndHeader) {
  tarn::test::WriteFile(dir.File("tarnwk.nul"), "・\r\nv1agra,VIAGRA\r\n");
  std::string header = "From: a@b.jp\nX-Mailer: Bulk Mailer 3\nSubject: big sale\n";
  struct Case {
    TTextTarget target;
    Lines list;
    std::string text;
    int expect;
  } cases[] = {
      {TTextTarget::Subject, {"sale"}, "big sale", 0},
      {TTextTarget::Subject, {"Sale"}, "big sale", -1},
      {TTextTarget::Subject, {"&&big&sale"}, "big sale", 0},
      {TTextTarget::Subject, {"&&big&&&cheap"}, "big sale", -1},
      {TTextTarget::Subject, {"&&&", "&&"}, "big sale", -1},  // no parts: matches nothing
      {TTextTarget::Subject, {"##/s.le$/k"}, "big sale", 0},
      {TTextTarget::Subject, {"##/(/k"}, "big sale", -1},
      {TTextTarget::Subject, {"##/big/", "nothing", "sale"}, "big sale", 2},  // plain pass first
      {TTextTarget::Subject, {"^^ＳＡＬＥ"}, "big sale", 0},
      {TTextTarget::Subject, {"^^sale"}, "ＢＩＧ　ＳＡＬＥ！", 0},
      {TTextTarget::Subject, {"^^sale"}, "s・a・l・e", -1},
      {TTextTarget::Subject, {"!!sale"}, "s・a・l・e", 0},      // filler removed by tarnwk.nul
      {TTextTarget::Subject, {"!!viagra"}, "Ｖ１ＡＧＲＡ", 0},  // folded, then the word rule
      {TTextTarget::Subject, {"^^", "!!"}, "big sale", -1},
      {TTextTarget::Subject, {"@"}, "　", -1},  // 0x40 is the trail byte of the ideographic space
      {TTextTarget::Subject, {"@"}, "a@b", 0},
      {TTextTarget::Subject, {"sale"}, "", -1},
      {TTextTarget::Header, {"Bulk Mailer"}, header, 0},
      {TTextTarget::Header, {"&&X-Mailer&From: a@"}, header, 0},
      {TTextTarget::Header, {"##/^x-mailer: bulk/kmi"}, header, 0},
      {TTextTarget::Header, {"Bulk"}, "", -1},
  };
  for (const auto& c : cases) {
    JudgeOutcome().ClearFoldCaches();
    EXPECT_EQ(MatchTextListEntries(*form, c.list, c.target, c.text), c.expect) << c.list.back() << " / " << c.text;
  }
}

TEST_F(JudgeTest, BodyListLooksAtLinesAndThePreparedText) {
  Lines lines = {"hello", "world", "tail line"};
  std::string prepared = "hello\nworld\n";  // cut short: the third line did not fit
  struct Case {
    Lines list;
    int expect;
  } cases[] = {
      {{"hello world"}, -1},          // a plain entry never spans a line break
      {{"&&hello&world"}, 0},         // parts on different lines
      {{"&&&"}, -1},
      {{"##/hello\\nworld/"}, 0},     // the pattern sees the whole prepared text
      {{"tail"}, 0},                  // plain and "&&" see every line
      {{"&&tail&hello"}, 0},
      {{"##/tail/"}, -1},             // "##" only the prepared text
      {{"^^tail"}, -1},
      {{"^^HELLO"}, 0},
  };
  for (const auto& c : cases) {
    JudgeOutcome().ClearFoldCaches();
    EXPECT_EQ(MatchTextListEntries(*form, c.list, TTextTarget::Body, prepared, &lines, 0), c.expect) << c.list[0];
  }
}

TEST_F(JudgeTest, FoldCachesAreBuiltOncePerMailAndTheConvertedBodyHasItsOwn) {
  Lines lines;
  EXPECT_EQ(MatchTextListEntries(*form, {"^^first"}, TTextTarget::Body, "FIRST body\n", &lines, 0), 0);
  // Same mail, another text: the body cache is not rebuilt...
  EXPECT_EQ(MatchTextListEntries(*form, {"^^second"}, TTextTarget::Body, "second body\n", &lines, 0), -1);
  // ...but the converted body has its own pair.
  EXPECT_EQ(MatchTextListEntries(*form, {"^^second"}, TTextTarget::Body, "second body\n", &lines, 1), 0);
  // The next mail starts with empty caches.
  JudgeOutcome().ResetForMail();
  EXPECT_EQ(MatchTextListEntries(*form, {"^^second"}, TTextTarget::Body, "second body\n", &lines, 0), 0);
}

TEST_F(JudgeTest, FoldedPassesStopAt102400Bytes) {
  std::string text(kFoldTargetLimit - 1, 'x');
  text.replace(0, 4, "SALE");
  EXPECT_EQ(MatchTextListEntries(*form, {"^^sale"}, TTextTarget::Subject, text), 0);
  JudgeOutcome().ClearFoldCaches();
  text += 'x';  // 102400 bytes: the folded passes are not applied; the others still are
  EXPECT_EQ(MatchTextListEntries(*form, {"^^sale", "!!sale"}, TTextTarget::Subject, text), -1);
  EXPECT_EQ(MatchTextListEntries(*form, {"^^sale", "##/SALE/", "&&SA&LE", "SALE"}, TTextTarget::Subject, text), 3);
}

TEST_F(JudgeTest, TenThousandEntryListsKeepThePacingSchedule) {
  Lines senders;
  for (int i = 0; i < 10000; ++i) senders.push_back("user" + std::to_string(i) + "@host" + std::to_string(i % 97) + ".jp");
  EXPECT_EQ(MatchListEntry(*form, "Taro <user9999@host8.jp>", senders), 9999);
  // One pass: 25 sleeps at multiples of 400 and 100 at i % 100 == 1, each 1 ms.
  EXPECT_EQ(sleptMs, 125u);
  EXPECT_EQ(pumps, 100);

  sleptMs = 0;
  Lines words;
  for (int i = 0; i < 10000; ++i) words.push_back("word" + std::to_string(i) + "x");
  EXPECT_EQ(MatchTextListEntries(*form, words, TTextTarget::Subject, "nothing here"), -1);
  EXPECT_EQ(sleptMs, 125u);  // only the plain pass has lines to walk
  words.push_back("##/word9/");
  words.push_back("here");
  EXPECT_EQ(MatchTextListEntries(*form, words, TTextTarget::Subject, "nothing here"), 10001);
}

TEST(ListSyntax, PatternsBuiltFromEntries) {
  EXPECT_EQ(WildcardPattern("*.ex+ample?.com", "ki"), "/^.*\\.ex\\+ample.\\.com$/ki");
  EXPECT_EQ(WildcardPattern("a</>b*", "k"), "/^a\\.b.*$/k");  // a marker in the entry is replaced too
  EXPECT_EQ(SubdomainPattern("example.co.jp", false, "ki"), "/@.+example\\.co\\.jp[>,; ]/ki");
  EXPECT_EQ(SubdomainPattern("a_QVRDNX_b", true, "k"), "/@.+a\\.b$/k");
  auto parts = AndParts("a&&b&&&c&");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[2], "c");
  EXPECT_TRUE(AndParts("&&&").empty());
  EXPECT_EQ(ListFileNumber(ListAllow), 5);
  EXPECT_EQ(ListFileNumber(ListSubject), 7);
}


TEST(ListSyntax, DirectAddressTestsAnswerAsTheirPatterns) {
  // Plain wildcard and "@@" entries are compared without the wrapper; the answers must be those of
  // the patterns they stand for.
  const char* entries[] = {"*@example.com", "@*.example.com", "t?ro@ex*", "a*b*c@x.jp", "*", "?@?", "t+x@*.jp",
                           "表*@x.jp", "@*example.COM", "**@x.jp"};
  const char* items[] = {"taro@example.com", "@mail.example.com", "abc@x.jp", "ab@x.jp", "t+x@a.jp", "a@b",
                         "@example.com", "TARO@EXAMPLE.COM", "aXbXc@x.jp", ""};
  for (const char* e : entries)
    for (const char* i : items)
      EXPECT_EQ(AddressEntryMatchesItem(e, i, "ki"), RegexMatch(i, WildcardPattern(e, "ki"))) << e << " / " << i;
  const char* domains[] = {"example.com", "EXAMPLE.com", "b.jp", "x-y_z.jp"};
  const char* values[] = {"<a@sub.example.com>", "a@example.com", "a@b, c@example.com", "x@sub.example.com.evil",
                          "x@sub.example.com;y", "表@sub.b.jp", "@b.jp", "a@x-y_z.jp", "a@bx-y_z.jp ", "@@b.jp"};
  for (const char* d : domains)
    for (const char* v : values)
      EXPECT_EQ(SubdomainEntryMatches(d, v, "ki"),
                RegexMatch(v, SubdomainPattern(d, false, "ki")) || RegexMatch(v, SubdomainPattern(d, true, "ki")))
          << d << " / " << v;
}

}  // namespace
