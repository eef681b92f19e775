#include "settings/regexwrap.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/mailfields.h"
#include "tests/support/hex.h"

using tarn::test::ToHex;

namespace {

class RegexWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMailHeaderFields();
    ResetRegexLibrary();
  }
  void TearDown() override { ResetRegexLibrary(); }
  static std::string& Last() { return MailHeaderFields().LastMatch; }
};

TEST_F(RegexWrappers, MatchLeavesTheMatchOrKeepsTheOldOne) {
  EXPECT_TRUE(RegexMatch("888888", "/^\\d{6}$/"));
  EXPECT_EQ(Last(), "888888");
  EXPECT_FALSE(RegexMatch("LOG", "/^\\d{6}$/"));
  EXPECT_EQ(Last(), "888888");
  // A pattern that does not compile and a runaway match are both "no match", LastMatch kept.
  EXPECT_FALSE(RegexMatch("abc", "/(abc/"));
  EXPECT_FALSE(RegexMatch(std::string(30000, 'a') + "b", "/(a+)+$/"));
  EXPECT_EQ(Last(), "888888");
  // LastMatch holds the CP932 bytes of the match, cut at character boundaries under k.
  EXPECT_TRUE(RegexMatch("件名：ソフト表示", "/ソ.+表/k"));
  EXPECT_EQ(ToHex(Last()), ToHex("ソフト表"));
  // An empty text is a zero-length target.
  EXPECT_TRUE(RegexMatch("", "/^$/"));
  EXPECT_EQ(Last(), "");
}

TEST_F(RegexWrappers, TextFormsEmptyLastMatchFirst) {
  Last() = "old";
  EXPECT_FALSE(RegexMatchText("/x/", "abc"));
  EXPECT_EQ(Last(), "");
  EXPECT_TRUE(RegexMatchText("m#^Content-Type: text/html#kmi", "X: 1\r\ncontent-type: text/html\r\n"));
  EXPECT_EQ(Last(), "content-type: text/html");
  Last() = "old";
  EXPECT_FALSE(RegexSubstituteText("s/(/x/", "abc"));
  EXPECT_EQ(Last(), "");
  EXPECT_TRUE(RegexSubstituteText("s/=\\?ISO-2202-JP\\?Q\\?([^\\?]*)\\?=/$1/gi", "a =?iso-2202-jp?q?=1B$B?= b"));
  EXPECT_EQ(Last(), "a =1B$B b");
  // The previous match passed back in as the text is still searched.
  Last() = "abbbc";
  EXPECT_TRUE(RegexMatchText("/b+/", Last()));
  EXPECT_EQ(Last(), "bbb");
}

TEST_F(RegexWrappers, SubstituteAndTranslateLeaveTheWholeResult) {
  Last() = "old";
  EXPECT_TRUE(RegexSubstitute("a\r\n\r\nb\r\n\r\nc", "s/\\r\\n\\r\\n/\\r\\n/g"));
  EXPECT_EQ(Last(), "a\r\nb\r\nc");
  EXPECT_FALSE(RegexSubstitute("a\r\nb", "s/\\r\\n\\r\\n/\\r\\n/g"));
  EXPECT_EQ(Last(), "a\r\nb\r\nc");
  // The text is taken whole: a NUL byte does not end it, and the result keeps what follows.
  EXPECT_TRUE(RegexSubstitute(std::string("a\0b", 3), "s/b/c/"));
  EXPECT_EQ(Last(), std::string("a\0c", 3));

  EXPECT_TRUE(RegexTranslate("ＳＰＡＭ ソフト", "tr/Ａ-Ｚ/a-z/k"));
  EXPECT_EQ(ToHex(Last()), ToHex("spam ソフト"));
  EXPECT_FALSE(RegexTranslate("abc", "tr/Ａ-Ｚ/a-z/k"));
  EXPECT_EQ(ToHex(Last()), ToHex("spam ソフト"));
}

TEST_F(RegexWrappers, WithoutTheLibraryEveryWrapperFails) {
  RegexLibrary().ModuleLoaded = false;
  Last() = "old";
  EXPECT_FALSE(RegexMatch("a", "/a/"));
  EXPECT_FALSE(RegexSubstitute("a", "s/a/b/"));
  EXPECT_FALSE(RegexTranslate("a", "tr/a/b/"));
  EXPECT_EQ(Last(), "old");
  EXPECT_FALSE(RegexMatchText("/a/", "a"));
  EXPECT_EQ(Last(), "");
  Last() = "old";
  EXPECT_FALSE(RegexSubstituteText("s/a/b/", "a"));
  EXPECT_EQ(Last(), "");
}

}  // namespace
