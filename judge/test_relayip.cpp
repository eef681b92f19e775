/*
 * Tests relay-address handling. ExtractRelayIp takes the IPv4 address in parentheses before "by"
 * in a Received line. IpToNumber and ParseIpv4 turn dotted text into a 32-bit number that sorts in
 * address order. The no-IP list, read from trnnoip.txt by LoadNoIpList, exempts any Received line
 * matching one of its patterns.
 */
#include "judge/relayip.h"

#include <gtest/gtest.h>

#include "judge/judge_testkit.h"

using judgetest::JudgeTest;

namespace {

TEST_F(JudgeTest, RelayAddressOfAReceivedLine) {
  struct Case {
    std::string line;
    bool found;
    std::string address;
  } cases[] = {
      {"from a (b [192.0.2.1]) by c", true, "192.0.2.1"},
      {"from a (192.0.2.1) by c", true, "192.0.2.1"},
      {"from mx.example.jp (mx.example.jp [203.0.113.77]) by mail.isp.jp (postfix) with esmtp", true, "203.0.113.77"},
      {"from a (b [192.0.2.1])", false, ""},             // no "by" after the number
      {"from a (b [999.1.1.1]) by c", false, ""},        // found but not an address
      {"from a (b [255.255.255.255]) by c", true, "255.255.255.255"},
      {"from a b 192.0.2.1 by c", false, ""},            // not in parentheses
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // The address is preset and only compared when something was found; the test does not check
    // what a miss leaves there.
    std::string address = "unchanged";
    EXPECT_EQ(ExtractRelayIp(*form, c.line, address), c.found) << c.line;
    if (c.found) {
      EXPECT_EQ(address, c.address);
    }
  }
}

TEST(RelayAddress, NumbersCompareInAddressOrder) {
  EXPECT_GT(IpToNumber("10.0.0.1"), IpToNumber("9.255.255.255"));
  // The first octet fills the top byte: 192, 0, 2, 1 give C0, 00, 02, 01.
  EXPECT_EQ(IpToNumber("192.0.2.1"), 0xC0000201u);
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"255.255.255.255", true}, {" 1.2.3.4 ", true}, {"010.0.0.1", true}, {"256.1.1.1", false},
               {"1.2.3", false},          {"1.2.3.4.5", false}, {"1.2.3.4x", false}, {"", false},
               {"1..2.3", false},         {"1234.1.1.1", false}};
  for (const auto& c : cases) EXPECT_EQ(ParseIpv4(c.text).has_value(), c.ok) << c.text;
  EXPECT_EQ(*ParseIpv4("255.255.255.255"), 0xFFFFFFFFu);
  // A leading zero is read as decimal 10, not octal, giving 0x0A.
  EXPECT_EQ(*ParseIpv4("010.0.0.1"), 0x0A000001u);  // decimal, as written in Received lines
}

TEST_F(JudgeTest, NoIpListExemptsMatchingLines) {
  std::string line = "Received: from mx1.myisp.ne.jp (mx1.myisp.ne.jp [198.51.100.2]) by x";
  EXPECT_TRUE(PassesNoIpList(*form, line, {}));
  EXPECT_TRUE(PassesNoIpList(*form, "", {"/x/"}));
  EXPECT_FALSE(PassesNoIpList(*form, line, {"/other/", "/myisp\\.ne\\.jp/ki"}));
  // The broken pattern is passed over and the other one does not match, so the line is not exempt.
  EXPECT_TRUE(PassesNoIpList(*form, line, {"/(/", "/otherisp/"}));  // a broken pattern exempts nothing

  std::vector<std::string> lines = {"stale"};
  // Loading replaces the vector's contents, so a missing file leaves it empty rather than keeping
  // "stale".
  EXPECT_TRUE(LoadNoIpList(dir.Path(), lines));
  EXPECT_TRUE(lines.empty());  // a missing file is an empty list
  tarn::test::WriteFile(dir.File("trnnoip.txt"), "/a/\r\n/b/k\r\n");
  EXPECT_TRUE(LoadNoIpList(dir.Path(), lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"/a/", "/b/k"}));
}

}  // namespace
