/*
 * Checks the string helpers against expected text and return values. The std::string replace forms
 * rescan from the start after each replacement, report false when nothing is found or the
 * replacement holds the search, and step over double-byte characters. The C-buffer helpers compare
 * single bytes.
 */
#include "platform/strutil.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/hex.h"

using tarn::test::Hex;

// The restart shows in "aaab": "ab" to "b" gives "aab", then "ab", then "b", so new matches to the
// left are also replaced.
TEST(StrReplace, ReplaceAllRepeatsFromTheStartAndRefusesEndlessReplacements) {
  struct Case {
    std::string text, search, repl, expect;
    bool result;
  } cases[] = {
      {"banana", "a", "aa", "banana", false},                         // would never end
      {"x\r\n\r\n\r\n\r\n\r\ny", "\r\n\r\n", "\r\n", "x\r\ny", true}, // five breaks leave one
      {"aaab", "ab", "b", "b", true},                                 // new matches to the left
      {"abc", "", "x", "abc", false},
      {"abc", "z", "x", "abc", false},
      {"表表", "\\", "/", "表表", false},                             // 0x5C trail bytes untouched
      {"C:\\表\\x", "\\", "/", "C:/表/x", true},
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    // Both the flag and the text are checked, since a refused or fruitless call must leave the
    // copy unchanged.
    EXPECT_EQ(StrReplaceAll(t, c.search, c.repl), c.result) << c.text;
    EXPECT_EQ(t, c.expect);
  }
}

TEST(StrReplace, NoCaseFormsKeepTheRestOfTheText) {
  std::string t = "SUBJECT: a";
  EXPECT_TRUE(StrReplaceFirstNoCase(t, "subject:", "Title:"));
  EXPECT_EQ(t, "Title: a");
  t = "Xa-xA-XA";
  EXPECT_TRUE(StrReplaceAllNoCase(t, "xa", "y"));
  EXPECT_EQ(t, "y-y-y");
  t = "abc";
  EXPECT_FALSE(StrReplaceAllNoCase(t, "B", "bb"));  // replacement holds the search in another case
  EXPECT_EQ(t, "abc");
  t = "one two two";
  EXPECT_TRUE(StrReplaceFirst(t, "two", "2"));
  EXPECT_EQ(t, "one 2 two");
}

TEST(StrReplace, ReplaceAllCollapsesALongRunToOne) {
  std::string t(5000, '\n');
  // 5000 newlines shrink pair by pair, and the loop must stop once a single newline is left.
  EXPECT_TRUE(StrReplaceAll(t, "\n\n", "\n"));
  EXPECT_EQ(t, "\n");
}

TEST(StrBuffers, ByteWiseHelpers) {
  // The buffer helpers know nothing of double-byte characters: 0x5C inside "表" is found.
  std::string hyo = "表";
  EXPECT_EQ(StrStrNoCase(hyo.c_str(), "\\"), hyo.c_str() + 1);
  const char* text = "Hello World";
  EXPECT_EQ(StrStrNoCase(text, ""), text);
  EXPECT_EQ(StrStrNoCase(text, "WORLD"), text + 6);
  EXPECT_EQ(StrStrNoCase(text, "worlds"), nullptr);
  EXPECT_EQ(StrChrNoCase(text, 'w'), text + 6);
  EXPECT_EQ(StrChrNoCase(text, 0), text + std::strlen(text));

  char buf[32] = "a\r\nb\r\nc";
  EXPECT_STREQ(StrReplaceAllInPlace(buf, "\r\n", ","), "a,b,c");
  // The 32-byte array leaves room for the text to grow in place.
  char grow[32] = "a-b";
  EXPECT_STREQ(StrReplaceAllInPlace(grow, "-", "--"), "a--b");  // replacement never rematched
}
