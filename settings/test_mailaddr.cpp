#include "settings/mailaddr.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/mailfields.h"
#include "tests/support/hex.h"

using tarn::test::Hex;

namespace {

struct Case {
  std::string text;
  std::string addresses, domains;  // "\n"-joined results of the two "All" helpers
  std::string first, firstDomain;
};

TEST(MailAddresses, AllAndFirstHelpers) {
  const Case cases[] = {
      // Once per line, again in another line.
      {"a@x.jp, a@x.jp\nb@y.jp a@x.jp", "a@x.jp\nb@y.jp\na@x.jp", "@x.jp\n@y.jp\n@x.jp", "a@x.jp", "@x.jp"},
      // A display name and a full-width at sign.
      {"山田 太郎 <taro＠example.co.jp>", "taro@example.co.jp", "@example.co.jp", "taro@example.co.jp",
       "@example.co.jp"},
      // Two at signs: the whole address, and the domain from the second at sign. Deleting that
      // domain from the line leaves "a.b@c", whose domain the line then yields as well.
      {"x a.b@c@d.example.jp y", "a.b@c@d.example.jp", "@d.example.jp\n@c", "a.b@c@d.example.jp", "@d.example.jp"},
      // One domain, two addresses: the domain once.
      {"a@x.jp, b@x.jp; c@y.jp", "a@x.jp\nb@x.jp\nc@y.jp", "@x.jp\n@y.jp", "a@x.jp", "@x.jp"},
      // "," ";" "<" ">" and blanks end an address; "-+!~%." belong to it.
      {"<a-b+c@x.jp>;d!e~f%g@y.jp,h@z.jp i@w.jp", "a-b+c@x.jp\nd!e~f%g@y.jp\nh@z.jp\ni@w.jp",
       "@x.jp\n@y.jp\n@z.jp\n@w.jp", "a-b+c@x.jp", "@x.jp"},
      // Runs of line separators give no empty lines; CR LF line ends are fine.
      {"\n\na@x.jp\r\n\r\n\nb@y.jp\r\n", "a@x.jp\nb@y.jp", "@x.jp\n@y.jp", "a@x.jp", "@x.jp"},
      // Japanese text around the address, and the "@" trail byte of "　", which is no at sign.
      {"連絡先　info@example.jp　まで", "info@example.jp", "@example.jp", "info@example.jp", "@example.jp"},
      {"全角　スペース", "", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(ExtractAllAddresses(c.text, out), !c.addresses.empty()) << c.text;
    EXPECT_EQ(out, c.addresses) << c.text;
    EXPECT_EQ(ExtractAllDomains(c.text, out), !c.domains.empty()) << c.text;
    EXPECT_EQ(out, c.domains) << c.text;
    EXPECT_EQ(ExtractFirstAddress(c.text, out), !c.first.empty()) << c.text;
    EXPECT_EQ(out, c.first) << c.text;
    EXPECT_EQ(ExtractFirstDomain(c.text, out), !c.firstDomain.empty()) << c.text;
    EXPECT_EQ(out, c.firstDomain) << c.text;
  }
}

TEST(MailAddresses, LastMatchHoldsTheLastMatchOfTheLastPatternTried) {
  std::string out;
  ASSERT_TRUE(ExtractFirstDomain("To: a＠x.jp", out));
  EXPECT_EQ(out, "@x.jp");
  EXPECT_EQ(MailHeaderFields().LastMatch, "＠x.jp");  // before the folding
}

TEST(MailAddresses, BrokenDoubleBytePairBeforeAnAddressEnds) {
  // 85 61 is no CP932 character: the pattern sees 85 and "a" apart and finds "a@b.jp" inside the
  // pair, where a character-wise delete cannot find it. The helpers must still end.
  std::string line = Hex("85") + "a@b.jp c@d.jp";
  std::string out;
  EXPECT_TRUE(ExtractAllAddresses(line, out));
  EXPECT_EQ(out, "a@b.jp\nc@d.jp");
  EXPECT_TRUE(ExtractAllDomains(line, out));
  EXPECT_EQ(out, "@b.jp\n@d.jp");
}

}  // namespace
