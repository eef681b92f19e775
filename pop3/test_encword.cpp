// Encoded words and charset conversion to Shift-JIS, on encoded words made by Python's email
// package and codecs (tests/fixtures/kanji/words.tsv) and on hand-made rows.
#include "pop3/encword.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pop3/kanjicode.h"
#include "tests/support/fixture.h"
#include "tests/support/hex.h"
#include "tests/support/tempdir.h"

using tarn::test::Hex;
using tarn::test::ToHex;

namespace {

std::string Fixture(const std::string& name) { return tarn::test::Fixture("kanji/" + name); }

std::string CrLf(const std::string& lf) {
  std::string out;
  for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The program selects CR LF as the converters' line end when the engine starts.
class EncWord : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKanjiCodeModule();
    SetKanjiNewline(KanjiNewlineCrLf);
  }
  void TearDown() override { ResetKanjiCodeModule(); }
};

}  // namespace

// Every word of the fixture (ISO-2022-JP, UTF-8 B and Q, EUC-JP, Shift_JIS, UTF-7, labels in
// either case, long values split into several words) decodes to the Shift-JIS iconv made.
TEST_F(EncWord, EncoderWords) {
  std::string tsv = Fixture("words.tsv");
  size_t start = 0;
  int rows = 0;
  while (start < tsv.size()) {
    size_t end = tsv.find('\n', start);
    std::string row = tsv.substr(start, end - start);
    start = end + 1;
    size_t tab = row.find('\t');
    ASSERT_NE(tab, std::string::npos);
    std::string line = "Subject: " + row.substr(0, tab);
    const std::string want = "Subject: " + row.substr(tab + 1);
    EXPECT_TRUE(DecodeHeaderLine(line)) << row.substr(0, tab);
    EXPECT_EQ(line, want) << row.substr(0, tab) << ": " << ToHex(line);
    ++rows;
  }
  EXPECT_EQ(rows, 12);
}

TEST_F(EncWord, HeaderLines) {
  const struct {
    const char* what;
    std::string in;
    bool changed;
    std::string out;
  } rows[] = {
      {"plain ASCII with two spaces", "Subject: a  b", true, "Subject: a b"},
      {"two JIS words joined without the space between them",
       "Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?= =?ISO-2022-JP?B?GyRCJCQbKEI=?=", true, "Subject: あい"},
      {"blanks inside a Base64 payload", "Subject: =?ISO-2022-JP?B?GyRC JCIb KEI=?=", true, "Subject: あ"},
      {"EUC-JP label with a Shift-JIS payload", "Subject: =?EUC-JP?B?gqA=?=", true, "Subject: あ"},
      {"misspelt ISO-2202-JP label with Q", "Subject: =?ISO-2202-JP?Q?=1B$B$\"=1B(B?=", true, "Subject: あ"},
      {"raw JIS in the line", "Subject: \x1B$B$\"\x1B(B x", true, "Subject: あ x"},
      {"raw Shift-JIS in the line", "Subject: あい", true, "Subject: あい"},
      {"IBM extension kanji in a Shift_JIS word", "Subject: =?Shift_JIS?B?+/yLtA==?=", true,
       "Subject: \xFB\xFC\x8B\xB4"},
      {"word never closed keeps the rest", "Subject: =?ISO-2022-JP?B?GyRCJCIbKEI= tail", true,
       "Subject: =?ISO-2022-JP?B?GyRCJCIbKEI= tail"},
      {"closed word, then one never closed", "Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?= =?ISO-2022-JP?B?GyRC", true,
       "Subject: あ =?ISO-2022-JP?B?GyRC"},
      // The JIS word is decoded before the UTF-8 one, so the blank between them stays, as it
      // always did; the Shift-JIS it left does not stop the UTF-8 word's conversion.
      {"UTF-8 and JIS words in one line", "Subject: =?UTF-8?B?44GC?= =?ISO-2022-JP?B?GyRCJCQbKEI=?=", true,
       "Subject: あ い"},
      {"two UTF-8 words join", "Subject: =?UTF-8?B?44GC?=  =?utf-8?q?=E3=81=84?= x", true, "Subject: あい x"},
      {"alias windows-31j", "Subject: =?windows-31j?B?gqA=?=", true, "Subject: あ"},
      {"alias cp932", "Subject: =?cp932?B?gqA=?=", true, "Subject: あ"},
      {"alias x-sjis", "Subject: =?x-sjis?B?gqA=?=", true, "Subject: あ"},
      {"alias MS_Kanji with Q", "Subject: =?MS_Kanji?Q?=82=A0?=", true, "Subject: あ"},
      {"alias csISO2022JP", "Subject: =?csISO2022JP?B?GyRCJCIbKEI=?=", true, "Subject: あ"},
      {"alias eucJP", "Subject: =?eucJP?B?pKI=?=", true, "Subject: あ"},
      {"unknown charset stays encoded", "Subject: =?GB2312?B?xOO6wg==?=", true, "Subject: =?GB2312?B?xOO6wg==?="},
      // Where EUC-JP and Shift-JIS both read the payload, the label decides; half-width katakana
      // are widened.
      {"Shift_JIS label on bytes EUC-JP reads too", "Subject: =?Shift_JIS?B?tsC2xQ==?=", true, "Subject: カタカナ"},
      {"EUC-JP label on the same bytes", "Subject: =?EUC-JP?B?tsC2xQ==?=", true, "Subject: 鏡凝"},
      // Mailers split characters, even Base64 groups, over words.
      {"a character split over three words", "Subject: =?UTF-8?B?44GC?= =?UTF-8?B?44GC44?= =?UTF-8?B?GE?=", true,
       "Subject: ああい"},
      {"a JIS word split inside a Base64 group", "Subject: =?ISO-2022-JP?B?GyRCJC?= =?ISO-2022-JP?B?IbKEI=?=", true,
       "Subject: あ"},
      // A bad word stays encoded by itself; its neighbours are decoded.
      {"a bad UTF-8 word beside a good one", "Subject: =?UTF-8?B?44GC?= =?UTF-8?B?/w==?=", true,
       "Subject: あ =?UTF-8?B?/w==?="},
      {"a bad Shift_JIS word beside a JIS one", "Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?= =?SHIFT_JIS?B?gg==?= x", true,
       "Subject: あ =?SHIFT_JIS?B?gg==?= x"},
      // Raw UTF-8, whether it also reads as EUC-JP and Shift-JIS (表示) or as Shift-JIS alone (ああ).
      {"raw UTF-8 in the line", "Subject: \xE8\xA1\xA8\xE7\xA4\xBA", true, "Subject: 表示"},
      {"raw UTF-8 that reads as Shift-JIS", "Subject: \xE3\x81\x82\xE3\x81\x82", true, "Subject: ああ"},
      {"raw EUC-JP", "Subject: \xA4\xA2\xA4\xA4", true, "Subject: あい"},
      {"invalid UTF-8 payload stays encoded", "Subject: =?UTF-8?B?/w==?=", true, "Subject: =?UTF-8?B?/w==?="},
      {"broken Shift-JIS is left alone", "Subject: \x82", false, "Subject: \x82"},
      {"empty line", "", false, ""},
  };
  for (const auto& r : rows) {
    std::string line = r.in;
    EXPECT_EQ(DecodeHeaderLine(line), r.changed) << r.what;
    EXPECT_EQ(line, r.out) << r.what << ": " << ToHex(line);
  }
}

TEST_F(EncWord, Bodies) {
  const std::string sjis = CrLf(Fixture("text.sjis"));
  const struct {
    const char* what;
    std::string in;
    TMimeCharsetCode code;
    bool changed;
    std::string out;
  } rows[] = {
      {"ISO-2022-JP (nkf)", Fixture("text.jis"), MimeCharsetIso2022Jp, true, sjis},
      {"EUC-JP (nkf)", Fixture("text.euc"), MimeCharsetEucJp, true, sjis},
      {"UTF-8", Fixture("text.utf8"), MimeCharsetUtf8, true, sjis},
      {"UTF-7 (Python)", Fixture("text.utf7"), MimeCharsetUtf7, true, sjis},
      {"JIS with no label", Fixture("text.jis"), MimeCharsetNone, true, sjis},
      {"old JIS (ESC $ @) with no label", "\x1B$@$\"\x1B(J\r\n", MimeCharsetNone, true, Hex("82 A0 0D 0A")},
      {"JIS labelled Shift_JIS", Fixture("text.jis"), MimeCharsetShiftJis, true, sjis},
      {"JIS line left in two-byte mode", Fixture("lineend.jis"), MimeCharsetIso2022Jp, true, sjis},
      {"Shift_JIS keeps half-width katakana", Fixture("kana.sjis"), MimeCharsetShiftJis, false, Fixture("kana.sjis")},
      {"Shift-JIS mislabelled ISO-2022-JP survives", "a\r\n\x82\xA0", MimeCharsetIso2022Jp, true, "a\r\n\x82\xA0"},
      {"invalid UTF-8 stays", "caf\xE9\r\n", MimeCharsetUtf8, false, "caf\xE9\r\n"},
      {"ASCII, no label", "hello\r\n", MimeCharsetNone, false, "hello\r\n"},
      // With no label, EUC-JP (as detection classes it) and UTF-8 are converted; Shift-JIS and
      // ambiguous text stay as they are.
      {"EUC-JP with no label", "\xA4\xA2\r\n", MimeCharsetNone, true, Hex("82 A0 0D 0A")},
      {"EUC-JP (nkf) with no label", Fixture("text.euc"), MimeCharsetNone, true, sjis},
      {"UTF-8 with no label", Fixture("text.utf8"), MimeCharsetNone, true, sjis},
      {"Shift-JIS with no label", Fixture("text.sjis"), MimeCharsetNone, false, Fixture("text.sjis")},
      {"Shift-JIS half-width katakana beside kanji, no label", "ｶﾀｶﾅと漢字\r\n", MimeCharsetNone, false,
       "ｶﾀｶﾅと漢字\r\n"},
      {"short ambiguous text with no label", "\xE0\xA1\r\n", MimeCharsetNone, false, "\xE0\xA1\r\n"},
      {"EUC-JP bytes under another charset's label", "\xA4\xA2\r\n", MimeCharsetOther, false, "\xA4\xA2\r\n"},
      // Characters that CP932 writes with other code points than JIS: the Unicode forms other
      // mailers send arrive as the CP932 characters.
      {"UTF-8 wave dash and minus", "\xE3\x80\x9C\xE2\x88\x92", MimeCharsetUtf8, true, Hex("81 60 81 7C")},
      {"UTF-8 without a CP932 form", "a\xF0\x9F\x98\x80" "b", MimeCharsetUtf8, true, "a?b"},
  };
  for (const auto& r : rows) {
    std::string text = r.in;
    EXPECT_EQ(ConvertBodyCharset(text, r.code), r.changed) << r.what;
    EXPECT_EQ(text, r.out) << r.what << ": " << ToHex(text);
  }
}

TEST_F(EncWord, RemoveSpacesInEncodedWords) {
  const struct {
    const char* in;
    int result;
    const char* out;
  } rows[] = {
      {"a b =?X?B?QU JD?= c d", 1, "a b =?X?B?QUJD?= c d"},
      {"=?X?b? QU JD ?=", 1, "=?X?b?QUJD?="},
      {"=?X?Q?a b?= =?X?B?Q U?=", 1, "=?X?Q?a b?= =?X?B?QU?="},
      {"no words here", 0, ""},
      {"=?X?Q?a b?=", 0, ""},
      {"=?X?B?abc", 0, ""},
  };
  for (const auto& r : rows) {
    std::string out;
    EXPECT_EQ(RemoveSpacesInEncodedWords(r.in, out), r.result) << r.in;
    if (r.result == 1) {
      EXPECT_EQ(out, r.out) << r.in;
    }
  }
}

TEST_F(EncWord, ConvertEncodedWordCharsetAndJconv) {
  std::string out;
  EXPECT_EQ(ConvertEncodedWordCharset("=?euc-jp?B?pKI=?=", out, MimeCharsetEucJp), 1);
  EXPECT_EQ(out, "あ");
  EXPECT_EQ(ConvertEncodedWordCharset("=?Shift-JIS?B?gqA=?=", out, MimeCharsetShiftJis), 1);
  EXPECT_EQ(out, "あ");
  EXPECT_EQ(ConvertEncodedWordCharset("=?utf-8?q?=E3=81=82?=", out, MimeCharsetUtf8), 1);
  EXPECT_EQ(out, "あ");
  EXPECT_EQ(ConvertEncodedWordCharset("=?UTF-8?B?/w==?=", out, MimeCharsetUtf8), -1);
  EXPECT_EQ(ConvertEncodedWordCharset("=?X?B?QUJD?=", out, MimeCharsetIso2022Jp), -1);

  EXPECT_EQ(ConvertWithJconv("+MEI-", out, MimeCharsetUtf7), 0);
  EXPECT_EQ(out, "あ");
  EXPECT_EQ(ConvertWithJconv("\xE3\x81", out, MimeCharsetUtf8), 1);  // cut sequence
  EXPECT_EQ(ConvertWithJconv("abc", out, MimeCharsetEucJp), 1);      // not a jconv code
}
