/*
 * Tests the regex list. ParseRegexListLine splits a "comment, target, pattern" line, and
 * JudgeByRegexDenyList tries the entries against named header lines, the whole header or the body,
 * depending on whether a body is passed. MatchListRegexEntries handles ## entries inside address
 * lists and returns the index of the first matching entry, or -1. Hits also act on the shared
 * outcome record: the reason comes from FormatReason with the comment's marks applied, NoNotify is
 * set by %% entries, and RegexBodyEntryCount counts body entries.
 */
#include "judge/regexlist.h"

#include <gtest/gtest.h>

#include "judge/judge_testkit.h"
#include "platform/cp932.h"

using judgetest::JudgeTest;

namespace {

TEST(RegexListLine, FieldsAndSwitchedOffLines) {
  struct Case {
    std::string line;
    bool active;
    std::string comment, target, pattern;
  } cases[] = {
      {"spam ,  <header> , /x/k  ", true, "spam", "<header>", "/x/k"},
      {"=test,<header>,/x/k", false, "", "", ""},
      {" =test,<header>,/x/k", true, " =test", "<header>", "/x/k"},
      {",Subject:,/x/k", true, "", "Subject:", "/x/k"},
      {"test,/x/k", false, "", "", ""},   // no target
      {"test,<body>,  ", false, "", "", ""},  // empty pattern
      {"c,<body>,/a,b/k", true, "c", "<body>", "/a,b/k"},  // the pattern keeps its commas
      {"", false, "", "", ""},
  };
  for (const auto& c : cases) {
    auto parsed = ParseRegexListLine(c.line);
    ASSERT_EQ(parsed.has_value(), c.active) << c.line;
    if (!parsed) continue;
    EXPECT_EQ(parsed->Comment, c.comment);
    EXPECT_EQ(parsed->Target, c.target);
    EXPECT_EQ(parsed->Pattern, c.pattern);
  }
  // Field bounds: comment and target 1023 bytes, never half a character.
  std::string longComment;
  while (longComment.size() < 3000) longComment += "あ";
  // 3000 bytes of double-byte characters are cut to 1022, not 1023, because 1023 would end in half
  // a character.
  auto parsed = ParseRegexListLine(longComment + ",<header>,/x/");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Comment.size(), 1022u);
}

TEST_F(JudgeTest, RegexDenyListInTheHeaderAndBodyStages) {
  std::string header = "From: a@b.jp\nSubject: Cheap pills\nSubject-Alias: other\nX-Mailer: bulk";
  std::vector<std::string> headerLines = {"From: a@b.jp", "Subject: Cheap pills", "Subject-Alias: other", "X-Mailer: bulk"};
  TJudgeOutcome& o = JudgeOutcome();
  std::string reasonText;
  struct Case {
    std::vector<std::string> list;
    bool body;
    bool hit;
    int bodyCount;
  } cases[] = {
      {{"c,<header>,/X-Mailer: bulk/k"}, false, true, 0},
      {{"c,subject:,/^Cheap/k"}, false, true, 0},          // any case, value after ": "
      {{"c,Subject,/^other/k"}, false, true, 0},           // a name without colon: prefix test
      {{"c,Subject:,/^a@/k"}, false, false, 0},            // only lines with that name
      {{"c,<body>,/pills/k", "c,<BODY>,/x/k"}, false, false, 2},  // body lines counted, not tried
      {{"c,<body>,/viagra/k"}, true, true, 1},
      {{"c,<header>,/bulk/k"}, true, false, 0},            // header lines not tried in the body stage
      {{"=off,<header>,/bulk/k", "c,<header>,/(/k"}, false, false, 0},
  };
  for (const auto& c : cases) {
    // RegexBodyEntryCount is not cleared by ResetForMail, so each case zeroes it to count only its
    // own list.
    o.RegexBodyEntryCount = 0;
    reasonText.clear();
    std::optional<std::string_view> body;
    // Passing a body selects the body stage; std::nullopt selects the header stage.
    if (c.body) body = "buy viagra now\n";
    EXPECT_EQ(JudgeByRegexDenyList(*form, header, body, headerLines, c.list, reasonText), c.hit) << c.list[0];
    EXPECT_EQ(o.RegexBodyEntryCount, c.bodyCount) << c.list[0];
    EXPECT_EQ(reasonText.empty(), !c.hit);
  }

  // The reason quotes pattern, target as written and comment; the comment marks apply.
  o.ResetForMail();
  // The reset first makes SaveDeletedData 1, so the vc mark's effect shows as 0. The target is
  // quoted in the reason as written in the line, in capitals.
  ASSERT_TRUE(JudgeByRegexDenyList(*form, header, std::nullopt, headerLines, {"vc,X-MAILER:,/bulk/k"}, reasonText));
  EXPECT_EQ(reasonText, FormatReason(reason::kRegexList, {"/bulk/k", "X-MAILER:", "vc"}));
  EXPECT_EQ(o.SaveDeletedData, 0);
}

TEST_F(JudgeTest, RegexEntriesOfTheAddressLists) {
  std::string header = "From: a@b.jp\nSubject: hello";
  std::string body = "buy viagra now\n";
  struct Case {
    std::vector<std::string> list;
    bool withBody;
    int expect;
    int noNotify;
  } cases[] = {
      {{"@b.jp", "##/Subject: hello/k"}, false, 1, 0},
      {{"%%##/hello/k"}, false, 0, 1},
      {{"##<body>/viagra/k"}, false, -1, 0},         // body entries never in the header stage
      {{"##/hello/k"}, true, -1, 0},                 // header entries never in the body stage
      {{"##<body>/viagra/k"}, true, 0, 0},
      {{"%%##<body>/viagra/k"}, true, 0, 1},
      {{"##<body>/viagra/k##/Subject: hello/k"}, true, 0, 0},
      {{"##<body>/viagra/k##/Subject: other/k"}, true, -1, 0},  // both must match
      {{"##<body>/cialis/k##/Subject: hello/k"}, true, -1, 0},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> b;
    if (c.withBody) b = body;
    // 7 is a sentinel: every hit must write NoNotify as 0 or 1 itself rather than leave an earlier
    // value.
    JudgeOutcome().NoNotify = 7;
    int got = MatchListRegexEntries(*form, header, b, c.list);
    EXPECT_EQ(got, c.expect) << c.list.back();
    if (got >= 0) {
      EXPECT_EQ(JudgeOutcome().NoNotify, c.noNotify);
    }
  }
  // An empty header gives -1 even for a pattern that can match an empty string.
  EXPECT_EQ(MatchListRegexEntries(*form, "", std::nullopt, {"##/x*/"}), -1);
  // With the regex library marked unusable, no regex entry can match.
  RegexLibrary().Usable = false;
  EXPECT_EQ(MatchListRegexEntries(*form, header, std::nullopt, {"##/hello/k"}), -1);
}

}  // namespace
