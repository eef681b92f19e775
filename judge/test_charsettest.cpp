/*
 * Tests IsBlockedCharset. It must take the charset name out of a Content-Type text, hand that name
 * back, and block only when the switch of that charset's group is set. The tests also cover
 * CharsetCodePage lookups, the cutting of long names, and that the form overload takes its
 * switches from Settings().Charset.CHK.
 */
#include "judge/charsettest.h"

#include <gtest/gtest.h>

#include "judge/judge_testkit.h"

using judgetest::JudgeTest;

namespace {

// Switch numbers are 1-based as in CHK_nn, so Switches({4}) sets index 3.
std::array<uint8_t, 21> Switches(std::initializer_list<int> on) {
  std::array<uint8_t, 21> s{};
  for (int n : on) s[n - 1] = 1;  // CHK_nn
  return s;
}

TEST(CharsetTest, NamesCodePagesAndSwitches) {
  struct Case {
    std::string text;
    std::initializer_list<int> on;
    bool blocked;
    std::string name;
  } cases[] = {
      {"text/plain; charset=\"Big5\"", {4}, true, "Big5"},
      {"text/plain; CHARSET=big5; format=flowed", {4}, true, "big5"},
      {"text/plain; charset=ibm866", {8}, true, "ibm866"},
      {"text/plain; charset=cp866", {8}, true, "cp866"},           // an alias
      {"text/plain; charset=ISO-2022-JP", {3}, true, "ISO-2022-JP"},
      {"text/plain; charset=euc-kr", {5}, true, "euc-kr"},
      {"text/plain; charset=ks_c_5601", {5}, true, "ks_c_5601"},
      {"text/plain; charset=gb2312 x", {6}, true, "gb2312"},         // a blank ends the name
      {"text/plain; charset=koi8-r", {13}, true, "koi8-r"},
      {"text/plain; charset=latin1", {9}, true, "latin1"},
      {"text/plain; charset=utf-8", {17}, true, "utf-8"},
      {"text/plain; charset=windows-874", {19}, true, "windows-874"},
      {"text/plain; charset=x-user-defined", {20}, true, "x-user-defined"},
      {"text/plain; charset=big5", {3, 5, 6}, false, "big5"},
      {"text/plain; charset=big5", {}, false, "big5"},
      {"text/plain; charset=x-unknown", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
       false, "x-unknown"},
  };
  // Each case checks the result and the reported name, which keeps the text's case and stops at a
  // quote, a semicolon or a blank. The big5 cases with other groups' switches, or none, show that
  // only the charset's own switch blocks. The unknown name with all 21 switches on shows that a
  // name in no group is never blocked.
  for (const auto& c : cases) {
    std::string name;
    EXPECT_EQ(IsBlockedCharset(c.text, Switches(c.on), name), c.blocked) << c.text;
    EXPECT_EQ(name, c.name);
  }
  EXPECT_EQ(CharsetCodePage("unicode-2-0-utf-8"), 1200);
  EXPECT_EQ(CharsetCodePage("_autodetect_all"), 50001);
  EXPECT_EQ(CharsetCodePage("nonsense"), 0);

  // A name of 2000 letters is cut to 1023 before the lookup; the name out to its capacity - 1.
  std::string name;
  // Capacity 51200 leaves room, so the 1023 bytes come from the cut before the lookup, and the cut
  // name is not blocked even with CHK_01 on.
  EXPECT_FALSE(IsBlockedCharset("charset=" + std::string(2000, 'a'), Switches({1}), name, 51200));
  EXPECT_EQ(name.size(), 1023u);
  // A capacity of 3 leaves room for two characters and the end, giving "bi".
  EXPECT_FALSE(IsBlockedCharset("charset=big5", Switches({}), name, 3));
  EXPECT_EQ(name, "bi");
}

TEST_F(JudgeTest, CharsetSwitchesComeFromTheSettings) {
  std::string name;
  // The fixture's settings start with the big5 switch off.
  EXPECT_FALSE(IsBlockedCharset(*form, "charset=big5", name));
  // The test expects CHK[4] to be the switch that Switches({4}) places at index 3: the settings
  // array is read by switch number.
  Settings().Charset.CHK[4] = 1;
  EXPECT_TRUE(IsBlockedCharset(*form, "charset=big5", name));
}

}  // namespace
