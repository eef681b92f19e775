#include "platform/cp932.h"

#include <gtest/gtest.h>

#include "tests/support/hex.h"

using namespace tarn;
using tarn::test::Hex;
using tarn::test::ToHex;

TEST(Cp932Literals, NarrowLiteralsAreShiftJisBytes) {
  // The build compiles narrow literals to CP932: the program's own texts are these bytes.
  EXPECT_EQ(ToHex("メール"), "83 81 81 5B 83 8B");
  EXPECT_EQ(ToHex("表"), "95 5C");
  EXPECT_EQ(ToHex("　"), "81 40");
  EXPECT_EQ(ToHex("～"), "81 60");  // FULLWIDTH TILDE: CP932, not SHIFT_JIS's wave dash
  EXPECT_EQ(ToHex("①"), "87 40");  // NEC row 13
}

TEST(Cp932Chars, CharLenStepsOverDoubleByteAndNeverSwallowsControls) {
  EXPECT_EQ(CharLen(Hex("95 5C"), 0), 2u);
  EXPECT_EQ(CharLen(Hex("95"), 0), 1u);     // lead byte at the end
  EXPECT_EQ(CharLen(Hex("81 0A"), 0), 1u);  // broken pair: the LF stays a line end
  EXPECT_EQ(CharLen(Hex("B1 41"), 0), 1u);  // half-width katakana is single-byte
  std::string s = "a" + Hex("95 5C") + "b";
  EXPECT_TRUE(IsCharBoundary(s, 1));
  EXPECT_FALSE(IsCharBoundary(s, 2));
  EXPECT_TRUE(IsCharBoundary(s, 3));
  EXPECT_EQ(BoundaryAtOrBefore(s, 2), 1u);
}

TEST(Cp932Search, MatchesOnlyAtCharacterBoundaries) {
  struct Case {
    std::string hay, needle;
    size_t expect;
  } cases[] = {
      {"表", "\\", std::string::npos},              // 0x5C trail byte is not a backslash
      {"表\\", "\\", 2},
      {"a　b", "@", std::string::npos},           // 0x40 trail byte is not "@"
      {"x@y", "@", 1},
      {Hex("83 5B 83 5B"), Hex("5B"), std::string::npos},  // "[" as a trail byte
      {"ソフト", "フト", 2},
      {Hex("83 5C 83 74"), Hex("5C 83"), std::string::npos},  // straddles two characters
      {"表表表表\\", "\\", 8},                      // four trail bytes passed on the way
      {"a表b表\\ソ\\", "\\", 6},
      {Hex("83 5C 5C 83 5C"), Hex("5C 83"), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(FindDbcs(c.hay, c.needle), c.expect) << ToHex(c.hay);
  EXPECT_EQ(FindDbcs("\\表\\", "\\", 1), 3u);  // the search starts at a character of its own
  EXPECT_EQ(RFindDbcs("a表a表a", "a"), 6u);
}

TEST(Cp932Search, NoCaseFoldsAsciiButNotTrailBytes) {
  // 0x83 0x41 ("ア") and 0x83 0x61 ("ラ") differ only in a trail byte that looks like "A"/"a".
  EXPECT_EQ(FindDbcsNoCase(Hex("83 41"), Hex("83 61")), std::string::npos);
  EXPECT_EQ(FindDbcsNoCase("Subject: Hello", "SUBJECT:"), 0u);
  EXPECT_EQ(UpperAscii("abcア"), "ABC" + Hex("83 41"));
  EXPECT_EQ(LowerAscii(Hex("83 41") + "XY"), Hex("83 41") + "xy");
  EXPECT_TRUE(EqualsNoCase("Return-Path", "RETURN-PATH"));
  EXPECT_TRUE(StartsWithNoCase("FROM: a", "from:"));
}

TEST(Cp932Cut, NeverSplitsACharacter) {
  std::string s = "ab表c";
  EXPECT_EQ(CutBytes(s, 3), "ab");
  EXPECT_EQ(CutBytes(s, 4), "ab表");
  EXPECT_EQ(CutBytes(s, 100), s);
  EXPECT_EQ(CutBytes(s, 0), "");
}

TEST(Cp932Codec, RoundTripsIncludingExtensions) {
  std::string sjis = "日本語テキスト①～－∥￠ｱｲｳ ABC";
  std::string utf8;
  ASSERT_TRUE(Cp932ToUtf8(sjis, utf8));
  EXPECT_EQ(utf8, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"
                  "\xE2\x91\xA0\xEF\xBD\x9E\xEF\xBC\x8D\xE2\x88\xA5\xEF\xBF\xA0\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3 ABC");
  std::string back;
  ASSERT_TRUE(Utf8ToCp932(utf8, back));
  EXPECT_EQ(back, sjis);
}

TEST(Cp932Codec, UndecodableBytesAreCarriedLosslesslyWithPrivateUse) {
  std::string spam = "a" + Hex("85 40") + Hex("FD") + "b" + Hex("82");  // unassigned row, 0xFD, lone lead
  std::string utf8;
  std::vector<uint32_t> offsets;
  EXPECT_FALSE(Cp932ToUtf8(spam, utf8, Undecodable::PrivateUse, &offsets));
  ASSERT_EQ(offsets.size(), utf8.size() + 1);
  EXPECT_EQ(offsets.back(), spam.size());
  EXPECT_EQ(offsets[utf8.find('b')], 4u);
  std::string back;
  EXPECT_TRUE(Utf8ToCp932(utf8, back, Undecodable::PrivateUse));
  EXPECT_EQ(back, spam);

  std::string lossy;
  EXPECT_FALSE(Cp932ToUtf8(spam, lossy));
  EXPECT_NE(lossy.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(Cp932Codec, InvalidUtf8AndMissingCharactersBecomeQuestionMarks) {
  std::string out;
  EXPECT_FALSE(Utf8ToCp932("a\xC3(\xF0\x9F\x98\x80z", out));  // broken sequence, emoji
  EXPECT_EQ(out, "a?(?z");
}

TEST(Cp932Codec, PathTextShowsFileSystemNamesAsTheirCharacters) {
  const std::string folder = "/home/利用者/インストール先/tarnhome";  // CP932, as the boxes want it
  EXPECT_EQ(tarn::PathText(tarn::ToUtf8(folder)), folder);
  EXPECT_EQ(tarn::PathText("/opt/tarn wick/"), "/opt/tarn wick/");
  EXPECT_EQ(tarn::PathText("/home/\xF0\x9F\x98\x80/a"), "/home/?/a");  // no such character in CP932
  EXPECT_EQ(tarn::PathText(folder), folder);                        // not UTF-8: our own CP932 name
  // And back: a path kept in the settings names the folder the system knows.
  const std::string name = reinterpret_cast<const char*>(u8"/home/利用者/ツール/表.sh");
  EXPECT_EQ(tarn::FileSystemName(tarn::PathText(name)), name);
  EXPECT_EQ(tarn::FileSystemName("/opt/tarn wick/a.sh"), "/opt/tarn wick/a.sh");
}

TEST(Cp932Codec, IconvConvertHandlesStatefulEncodings) {
  std::string jis;
  ASSERT_TRUE(IconvConvert("日本", "CP932", "ISO-2022-JP", jis));
  EXPECT_EQ(jis, "\x1B$BF|K\\\x1B(B");
  std::string back;
  ASSERT_TRUE(IconvConvert(jis, "ISO-2022-JP", "CP932", back));
  EXPECT_EQ(back, "日本");
  EXPECT_FALSE(IconvConvert("x", "NO-SUCH-CHARSET", "CP932", back));
}
