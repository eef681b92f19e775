/*
 * Tests the list matchers. MatchListEntry applies address lists and sets NoNotify and
 * AllowBodyRegex. MatchTextListEntries applies subject, header and body lists through plain, "&&",
 * "##", "^^" and "!!" passes. The tests also check that the indexed lookups answer as the Walk
 * functions do, cover the pattern builders, and apply each list kind as the stages would,
 * formatting the reason. The JudgeTest fixture provides the form, a temporary dir, paths and the
 * yields counter. JudgeOutcome persists between calls, so the tests reset it or clear its fold
 * caches wherever a call must not see earlier state.
 */
#include "judge/listmatch.h"

#include <gtest/gtest.h>

#include <random>

#include "judge/judge_testkit.h"
#include "judge/outcome.h"
#include "judge/regexlist.h"
#include "platform/fileio.h"
#include "settings/regexwrap.h"

using judgetest::JudgeTest;

namespace {

using Lines = std::vector<std::string>;

// expect is the index of the matching line or -1; noNotify is compared only when a line matched.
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
    // Seeded with 7, a value no match sets, so a match that fails to write 0 or 1 shows up as a
    // stale 7.
    JudgeOutcome().NoNotify = 7;
    int got = MatchListEntry(*form, c.value, c.list);
    // list.back() is printed because in multi-line cases the last line is usually the one under
    // test.
    EXPECT_EQ(got, c.expect) << c.list.back() << " / " << c.value;
    if (got >= 0) {
      EXPECT_EQ(JudgeOutcome().NoNotify, c.noNotify) << c.list.back();
    }
  }
}

TEST_F(JudgeTest, AddressListFlagsAndMissingRegexLibrary) {
  // No reset between these calls, so each expectation also shows what an earlier call left in the
  // outcome.
  TJudgeOutcome& o = JudgeOutcome();
  // Passing a "##<body>" line sets AllowBodyRegex; a match before it stops the scan first.
  EXPECT_EQ(MatchListEntry(*form, "a@b.jp", {"@b.jp", "##<body>/x/"}), 0);
  // The first line matches and the scan stops before the "##<body>" line, so AllowBodyRegex stays
  // 0.
  EXPECT_EQ(o.AllowBodyRegex, 0);
  // The "%%##<body>" line is passed on the way to a non-matching "@c.jp", which is enough to set
  // AllowBodyRegex even though the call returns -1.
  EXPECT_EQ(MatchListEntry(*form, "a@b.jp", {"%%##<body>/x/", "@c.jp"}), -1);
  EXPECT_EQ(o.AllowBodyRegex, 1);
  // A match without "%%" clears an earlier no-notice mark.
  EXPECT_EQ(MatchListEntry(*form, "a@b.jp", {"%%@b.jp"}), 0);
  EXPECT_EQ(o.NoNotify, 1);
  EXPECT_EQ(MatchListEntry(*form, "a@b.jp", {"@b.jp"}), 0);
  EXPECT_EQ(o.NoNotify, 0);
  // Without the regular-expression library "@@" never matches; the other forms still work.
  RegexLibrary().Usable = false;
  // "@@b.jp" is skipped without the library, and "@sub.b.jp" answers at index 1.
  EXPECT_EQ(MatchListEntry(*form, "<a@sub.b.jp>", {"@@b.jp", "@sub.b.jp"}), 1);
}

TEST_F(JudgeTest, TextEntryFormsOnSubjectAndHeader) {
  // tarnwk.nul holds the filler character and word rule that the "!!" cases rely on.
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
    // The fold caches are built once per mail, so without clearing they would keep the folded form
    // of the previous case's text.
    JudgeOutcome().ClearFoldCaches();
    EXPECT_EQ(MatchTextListEntries(*form, c.list, c.target, c.text), c.expect) << c.list.back() << " / " << c.text;
  }
}

TEST_F(JudgeTest, BodyListLooksAtLinesAndThePreparedText) {
  Lines lines = {"hello", "world", "tail line"};
  // The prepared text lacks the third line, which separates the passes that read lines from those
  // that read the prepared text.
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
    // converted 0 selects the fold caches of the unconverted body.
    EXPECT_EQ(MatchTextListEntries(*form, c.list, TTextTarget::Body, prepared, &lines, 0), c.expect) << c.list[0];
  }
  // Without the line list the plain and "&&" passes read the prepared text.
  EXPECT_EQ(MatchTextListEntries(*form, {"tail", "&&hello&world"}, TTextTarget::Body, prepared, nullptr, 0), 1);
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
  // ResetForMail empties the caches, so the same call that failed above now finds "second".
  EXPECT_EQ(MatchTextListEntries(*form, {"^^second"}, TTextTarget::Body, "second body\n", &lines, 0), 0);
}

TEST_F(JudgeTest, FoldedPassesStopAt102400Bytes) {
  // One byte under kFoldTargetLimit, with "SALE" at the start, the "^^" pass still runs.
  std::string text(kFoldTargetLimit - 1, 'x');
  text.replace(0, 4, "SALE");
  EXPECT_EQ(MatchTextListEntries(*form, {"^^sale"}, TTextTarget::Subject, text), 0);
  JudgeOutcome().ClearFoldCaches();
  text += 'x';  // 102400 bytes: the folded passes are not applied; the others still are
  EXPECT_EQ(MatchTextListEntries(*form, {"^^sale", "!!sale"}, TTextTarget::Subject, text), -1);
  // The answer 3 shows the plain entry found and the "##" entry at index 1 not chosen first,
  // matching the plain-first order seen in the subject table.
  EXPECT_EQ(MatchTextListEntries(*form, {"^^sale", "##/SALE/", "&&SA&LE", "SALE"}, TTextTarget::Subject, text), 3);
}

TEST_F(JudgeTest, TenThousandEntryListsKeepThePacingSchedule) {
  Lines senders;
  for (int i = 0; i < 10000; ++i) senders.push_back("user" + std::to_string(i) + "@host" + std::to_string(i % 97) + ".jp");
  // The address at index 9999 is the last line, so the walk visits all 10000 entries.
  EXPECT_EQ(MatchListEntryWalk(*form, "Taro <user9999@host8.jp>", senders), 9999);
  // One pass: 25 yield points at multiples of 400 and 100 at i % 100 == 1.
  EXPECT_EQ(yields, 125);
  // Looked up, the list yields once for the lookup.
  yields = 0;
  // The indexed lookup finds the same line with a single yield.
  EXPECT_EQ(MatchListEntry(*form, "Taro <user9999@host8.jp>", senders), 9999);
  EXPECT_EQ(yields, 1);

  yields = 0;
  Lines words;
  for (int i = 0; i < 10000; ++i) words.push_back("word" + std::to_string(i) + "x");
  EXPECT_EQ(MatchTextListEntriesWalk(*form, words, TTextTarget::Subject, "nothing here"), -1);
  // Neither "word…x" entry occurs in "nothing here", so the whole plain pass is walked.
  EXPECT_EQ(yields, 125);  // only the plain pass has lines to walk
  words.push_back("##/word9/");
  words.push_back("here");
  // "##/word9/" at 10000 does not match the text; the plain "here" at 10001 does, in both the walk
  // and the indexed lookup.
  EXPECT_EQ(MatchTextListEntriesWalk(*form, words, TTextTarget::Subject, "nothing here"), 10001);
  EXPECT_EQ(MatchTextListEntries(*form, words, TTextTarget::Subject, "nothing here"), 10001);
}

// Long lists are looked up in an index; the answers, the "%%" mark and AllowBodyRegex must be the
// walk's for every list and text. Random lists of every entry form against random texts built from
// the same pieces, with double-byte text whose trail bytes are "@", "\\" and ASCII letters.
TEST_F(JudgeTest, IndexedListsAnswerAsTheWalk) {
  // A fixed seed makes every failing list and text reproducible.
  std::mt19937 rng(4711);
  auto pick = [&](std::initializer_list<const char*> from) {
    return std::string(from.begin()[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)]);
  };
  auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
  auto local = [&] { return pick({"taro", "Taro", "hanako", "sales1", "t.ro", "表", "info", "a"}); };
  auto domain = [&] { return pick({"example.com", "EXAMPLE.com", "sub.example.com", "b.jp", "x-y.jp", "mail.b.jp"}); };
  // Cases 8 to 11 fall to the default, so about 5 in 12 entries are local@domain; one in five then
  // gets a "%%" prefix.
  auto addressEntry = [&]() -> std::string {
    std::string e;
    switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
      case 0: e = "@" + domain(); break;
      case 1: e = local() + "@" + domain(); break;
      case 2: e = "@@" + domain(); break;
      case 3: e = "*@*." + domain(); break;
      case 4: e = local() + "*@" + domain(); break;
      case 5: e = pick({"t?ro@*", "*", "?@?", "@*example.com", "(a|t)*@b.jp", "表*@*"}); break;
      case 6: e = pick({"example", "表示", "\\", "@", "Taro", "b.jp>", "　"}); break;
      case 7: e = pick({"##/taro/", "##<body>/x/", "%%##<body>/y/", "", "%%", "@@", "@@表.jp"}); break;
      default: e = local() + "@" + domain(); break;
    }
    return chance(20) ? "%%" + e : e;
  };
  // One to three addresses, joined by separators the "@@" rule treats differently. Some have
  // display names with double-byte or half-width text, about a third use the full-width at sign,
  // and half are in angle brackets.
  auto value = [&] {
    std::string v;
    for (int k = std::uniform_int_distribution<int>(1, 3)(rng); k > 0; --k) {
      if (!v.empty()) v += pick({", ", "; ", " ", "\n"});
      if (chance(40)) v += pick({"\"表示\" ", "Taro ", "　", "ﾃｽﾄ "});
      const std::string address = local() + pick({"@", "@", "＠"}) + domain();
      v += chance(50) ? "<" + address + ">" : address;
    }
    return v;
  };
  // 300 lists of 40 to 120 entries, five values each: 1500 comparisons.
  for (int round = 0; round < 300; ++round) {
    Lines list;
    for (int k = std::uniform_int_distribution<int>(40, 120)(rng); k > 0; --k) list.push_back(addressEntry());
    for (int k = 0; k < 5; ++k) {
      const std::string v = value();
      TJudgeOutcome& o = JudgeOutcome();
      // Reset before each call, so NoNotify and AllowBodyRegex reflect that call alone.
      o.ResetForMail();
      const int walked = MatchListEntryWalk(*form, v, list);
      const int walkedNoNotify = o.NoNotify, walkedBodyRegex = o.AllowBodyRegex;
      o.ResetForMail();
      // ASSERT ends the test at the first disagreement, whose value is printed.
      ASSERT_EQ(MatchListEntry(*form, v, list), walked) << v;
      EXPECT_EQ(o.NoNotify, walkedNoNotify) << v;
      EXPECT_EQ(o.AllowBodyRegex, walkedBodyRegex) << v;
    }
  }

  tarn::test::WriteFile(dir.File("tarnwk.nul"), "・\r\nv1agra,VIAGRA\r\n");
  auto word = [&] { return pick({"sale", "SALE", "ｓａｌｅ", "表示", "出会い", "v1agra", "@", "\\", "free", "s・a・l・e"}); };
  auto textEntry = [&]() -> std::string {
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
      case 0: return "&&" + word() + "&" + word();
      case 1: return pick({"&&", "&&&", "##/sale$/k", "##/(/k", "", "^^", "!!"});
      case 2: return "^^" + word();
      case 3: return "!!" + word();
      default: return word() + (chance(30) ? word() : "");
    }
  };
  for (int round = 0; round < 300; ++round) {
    Lines list;
    for (int k = std::uniform_int_distribution<int>(32, 80)(rng); k > 0; --k) list.push_back(textEntry());
    Lines lines;
    std::string prepared;
    // Zero to four lines; each reaches the prepared text only four times in five, so the line list
    // and the prepared text can differ as in the body test above.
    for (int k = std::uniform_int_distribution<int>(0, 4)(rng); k > 0; --k) {
      std::string line = word() + " " + word() + (chance(50) ? "　" + word() : "");
      lines.push_back(line);
      if (chance(80)) prepared += line + "\n";
    }
    const TTextTarget target = round % 3 == 0 ? TTextTarget::Subject : round % 3 == 1 ? TTextTarget::Header : TTextTarget::Body;
    // Subject and header targets read the first line, or an empty text when no line was made.
    const std::string text = target == TTextTarget::Body ? prepared : lines.empty() ? "" : lines[0];
    // One body call in five has no line list, exercising the passes' fallback to the prepared
    // text.
    const Lines* bodyLines = target == TTextTarget::Body && chance(80) ? &lines : nullptr;
    JudgeOutcome().ResetForMail();
    const int walked = MatchTextListEntriesWalk(*form, list, target, text, bodyLines, 0);
    JudgeOutcome().ResetForMail();
    ASSERT_EQ(MatchTextListEntries(*form, list, target, text, bodyLines, 0), walked) << text;
  }
}

TEST(ListSyntax, PatternsBuiltFromEntries) {
  // "*" becomes ".*", "?" becomes "."; "." and "+" are escaped; the whole is anchored with "^" and
  // "$" and the flags are appended.
  EXPECT_EQ(WildcardPattern("*.ex+ample?.com", "ki"), "/^.*\\.ex\\+ample.\\.com$/ki");
  EXPECT_EQ(WildcardPattern("a</>b*", "k"), "/^a\\.b.*$/k");  // a marker in the entry is replaced too
  // The false form requires one of ">", ",", ";" or a blank after the domain; the true form, on
  // the next line, requires the end of the text.
  EXPECT_EQ(SubdomainPattern("example.co.jp", false, "ki"), "/@.+example\\.co\\.jp[>,; ]/ki");
  EXPECT_EQ(SubdomainPattern("a_QVRDNX_b", true, "k"), "/@.+a\\.b$/k");
  // Empty parts from doubled or trailing "&" are dropped: "a&&b&&&c&" gives a, b, c.
  auto parts = AndParts("a&&b&&&c&");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[2], "c");
  EXPECT_TRUE(AndParts("&&&").empty());
  EXPECT_EQ(ListFileNumber(ListAllow), 5);
  EXPECT_EQ(ListFileNumber(ListSubject), 7);
}


// Every entry is tried against every item (100 pairs), and every domain against every value (40
// pairs); a subdomain entry counts as matching when either of its two patterns does.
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

// Each row writes one list file and expects the match at index 2, and checks the exact reason text
// and NoNotify.
TEST_F(JudgeTest, EachListKindFromItsFileWithTheReasonItGives) {
  // One mail, seven list files as the user writes them, each applied the way the stages apply it.
  tarn::test::WriteFile(dir.File("tarnwk.nul"), "・\r\n");
  std::string header =
      "Return-Path: <x@mx.spam.example>\nFrom: a@friend.jp\nReply-To: b@shop.biz\nTo: undisclosed-recipients:;\n"
      "Cc: c@list.example\nSubject: MONEY back\nX-Mailer: Bulk 1.0\nX-Friend: yes";
  std::vector<std::string> headerLines = {"Return-Path: <x@mx.spam.example>", "From: a@friend.jp",
                                          "Reply-To: b@shop.biz", "To: undisclosed-recipients:;",
                                          "Cc: c@list.example", "Subject: MONEY back", "X-Mailer: Bulk 1.0",
                                          "X-Friend: yes"};
  std::vector<std::string> bodyLines = {"出・会・い の 合言葉", "end"};
  std::string prepared = "出・会・い の 合言葉\nend\n";

  struct Row {
    TListKind kind;
    std::string fileLine;
    std::string expect;
    int noNotify;
  } rows[] = {
      {ListAllow, "%%@friend.jp", "新着理由 ： 許可リストの （%%@friend.jp） が From: に含まれる", 1},
      {ListAllow, "##/^X-Friend: yes/km", "新着理由 ： 許可リストの （##/^X-Friend: yes/km） がヘッダーに含まれる", 0},
      {ListAllow, "##<body>/合言葉/k", "新着理由 ： 許可リストの （##<body>/合言葉/k） が本文データに含まれる", 0},
      {ListSender, "@@spam.example", "削除理由 ： 禁止リスト@差出人の （@@spam.example） が Return-Path: に含まれる", 0},
      {ListSender, "*@*.biz", "削除理由 ： 禁止リスト@差出人の （*@*.biz） が Reply-To: に含まれる", 0},
      {ListRecipient, "undisclosed", "削除理由 ： 禁止リスト@受取人の （undisclosed） が To: に含まれる", 0},
      {ListRecipient, "@list.example", "削除理由 ： 禁止リスト@受取人の （@list.example） が Cc: に含まれる", 0},
      {ListSubject, "^^ｍｏｎｅｙ", "削除理由 ： 禁止リスト@件名の文字列 （^^ｍｏｎｅｙ） が件名に含まれる", 0},
      {ListHeader, "&&X-Mailer&Bulk", "削除理由 ： 禁止リスト@ヘッダーの文字列 （&&X-Mailer&Bulk） がヘッダーに含まれる", 0},
      {ListBody, "!!出会い", "削除理由 ： 禁止リスト@本文の文字列 （!!出会い） が本文データに含まれる", 0},
      {ListRegex, "vc spam,Subject:,/^money/ki",
       "削除理由 ： 禁止リスト@正規表現の （/^money/ki） が （Subject:） に含まれる\r\nコメント ： vc spam", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fileLine);
    std::string file = paths.ListFile(ListFileNumber(row.kind));
    // The entry sits behind a non-matching line and an empty one, so index 2 also shows that empty
    // lines keep their place in the list.
    tarn::test::WriteFile(file, "not this one\r\n\r\n" + row.fileLine + "\r\n");
    std::vector<std::string> list;
    ASSERT_EQ(tarn::LoadLines(file, list), tarn::ReadStatus::Ok);
    JudgeOutcome().ResetForMail();

    std::string reasonText;
    int i = -1;
    // Each branch applies its kind the way the stage does: address lists field by field, allow
    // lists by address, then header pattern, then body pattern.
    switch (row.kind) {
      case ListAllow:
        if ((i = MatchListEntry(*form, "a@friend.jp", list)) >= 0) {
          reasonText = FormatReason(reason::kKeepAllowFrom, {list[i]});
        } else if ((i = MatchListRegexEntries(*form, header, std::nullopt, list)) >= 0) {
          reasonText = FormatReason(reason::kKeepAllowHeader, {list[i]});
        } else if ((i = MatchListRegexEntries(*form, header, prepared, list)) >= 0) {
          reasonText = FormatReason(reason::kKeepAllowBody, {list[i]});
        }
        break;
      case ListSender:
        if ((i = MatchListEntry(*form, "<x@mx.spam.example>", list)) >= 0)
          reasonText = FormatReason(reason::kSenderReturnPath, {list[i]});
        else if ((i = MatchListEntry(*form, "b@shop.biz", list)) >= 0)
          reasonText = FormatReason(reason::kSenderReplyTo, {list[i]});
        break;
      case ListRecipient:
        if ((i = MatchListEntry(*form, "undisclosed-recipients:;", list)) >= 0)
          reasonText = FormatReason(reason::kRecipientTo, {list[i]});
        else if ((i = MatchListEntry(*form, "c@list.example", list)) >= 0)
          reasonText = FormatReason(reason::kRecipientCc, {list[i]});
        break;
      case ListSubject:
        if ((i = MatchTextListEntries(*form, list, TTextTarget::Subject, "MONEY back")) >= 0)
          reasonText = FormatReason(reason::kSubjectList, {list[i]});
        break;
      case ListHeader:
        if ((i = MatchTextListEntries(*form, list, TTextTarget::Header, header)) >= 0)
          reasonText = FormatReason(reason::kHeaderList, {list[i]});
        break;
      case ListBody:
        if ((i = MatchTextListEntries(*form, list, TTextTarget::Body, prepared, &bodyLines)) >= 0)
          reasonText = FormatReason(reason::kBodyList, {list[i]});
        break;
      case ListRegex:
        // The regex deny list reports through its bool and reasonText, so the expected index is
        // set by hand.
        if (JudgeByRegexDenyList(*form, header, std::nullopt, headerLines, list, reasonText)) i = 2;
        break;
    }
    EXPECT_EQ(i, 2);
    EXPECT_EQ(reasonText, row.expect);
    EXPECT_EQ(JudgeOutcome().NoNotify, row.noNotify);
    if (row.kind == ListRegex) {
      // A hit on the regex deny list from this file leaves SaveDeletedData at 0.
      EXPECT_EQ(JudgeOutcome().SaveDeletedData, 0);
    }
    // Removed so the next row's lists are not affected by this file.
    tarn::RemoveFile(file);
  }
}

}  // namespace
