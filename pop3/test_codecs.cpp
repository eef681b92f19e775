// Base64, quoted-printable and encoded-word decoding, on hand-made rows and on Python's encoder
// output (tests/fixtures/kanji/make.sh).
#include "pop3/codecs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pop3/kanjicode.h"
#include "tests/support/fixture.h"
#include "tests/support/hex.h"
#include "tests/support/tempdir.h"

using tarn::test::Hex;
using tarn::test::ToHex;

namespace {

std::string Fixture(const std::string& name) { return tarn::test::Fixture("kanji/" + name); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

struct Row {
  const char* in;
  int result;
  std::string out;
};

}  // namespace

TEST(Base64, Decode) {
  const Row rows[] = {
      {"QUJD", 3, "ABC"},
      {"QUI=", 2, "AB"},
      {"QQ==", 1, "A"},
      {"QUJD\r\nREVG", 6, "ABCDEF"},    // line breaks inside are skipped
      {" QU JD\t", 3, "ABC"},           // so are blanks
      {"QUJ", 2, "AB"},                 // truncated: the whole bytes of the last group
      {"QU", 1, "A"},
      {"Q", 0, ""},                     // a lone character holds no byte
      {"QQ==QUJD", 4, "AABC"},          // padded chunks glued together
      {"", 0, ""},
      {"!!!!", 0, ""},
      {"AAAA", 3, std::string(3, '\0')},
  };
  for (const Row& r : rows) {
    std::string out;
    EXPECT_EQ(Base64DecodeString(r.in, out, 100), r.result) << r.in;
    EXPECT_EQ(out, r.out) << r.in;
  }
}

// The bound: floor(0.75 * length) + 1 bytes are needed, whatever the text decodes to.
TEST(Base64, RefusesASmallBuffer) {
  std::string out;
  EXPECT_EQ(Base64DecodeString("QUJD", out, 3), -1);
  EXPECT_EQ(Base64DecodeString("QUJD", out, 4), 3);
  EXPECT_EQ(Base64DecodeString("QUJDRA", out, 5), 4);  // 0.75 * 6 = 4.5 -> 4 + 1
  EXPECT_EQ(Base64DecodeString("QUJDRA", out, 4), -1);
}

TEST(QuotedPrintable, Decode) {
  const Row rows[] = {
      {"A=3Db", 3, "A=b"},
      {"A=\r\nB", 2, "AB"},       // soft line break
      {"A=\nBC", 3, "ABC"},       // soft line break before a lone LF: the next line's first
                                  // character stays (the old decoder swallowed it)
      {"A=\rBC", 3, "ABC"},
      {"A=4", 1, "A"},            // "=" without two characters after it ends the text
      {"A=", 1, "A"},
      {"a=e9", 2, "a\xE9"},       // lower-case digits
      {"a_b", 3, "a_b"},          // the underscore of header words stays
      {"=ZZx", 4, "=ZZx"},        // no escape: kept as it stands, not made a byte
      {"50=%x", 5, "50=%x"},
      {"=1B$B$\"=1B(B", 8, "\x1B$B$\"\x1B(B"},
      {"", 0, ""},
  };
  for (const Row& r : rows) {
    std::string out;
    EXPECT_EQ(QuotedPrintableDecode(r.in, out, 100), r.result) << r.in;
    EXPECT_EQ(out, r.out) << r.in;
  }
  std::string out;
  EXPECT_EQ(QuotedPrintableDecode("abc", out, 3), -1);  // length + 1 is needed
  EXPECT_EQ(QuotedPrintableDecode("abc", out, 4), 3);
}

// Python's encoders on the Shift-JIS fixture, decoded whole and line by line as the mail decoder
// feeds them (each Base64 line by itself; each quoted-printable line with its CR LF, so a soft line
// break joins the next line).
TEST(TransferEncodings, EncoderFixturesWholeAndByLine) {
  const std::string want = Fixture("text.sjis");
  const std::string b64 = Fixture("text.sjis.b64"), qp = Fixture("text.sjis.qp");
  std::string out;
  EXPECT_EQ(Base64DecodeString(b64, out, b64.size()), static_cast<int>(want.size()));
  EXPECT_EQ(out, want);
  std::string pieces;
  for (const std::string& line : Lines(b64)) {
    ASSERT_GE(Base64DecodeString(line, out, KanjiWorkBufferSize(line.size())), 0);
    pieces += out;
  }
  EXPECT_EQ(pieces, want);

  EXPECT_EQ(QuotedPrintableDecode(qp, out, qp.size() + 1), static_cast<int>(want.size()));
  EXPECT_EQ(out, want);
  pieces.clear();
  for (const std::string& line : Lines(qp)) {
    ASSERT_GE(QuotedPrintableDecode(line + "\r\n", out, KanjiWorkBufferSize(line.size() + 2)), 0);
    pieces += out;
  }
  // Hard line breaks come back as CR LF, as the mail decoder appends them.
  std::string wantCrLf;
  for (char c : want) wantCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(pieces, wantCrLf);
}

TEST(MimeHeader, DecodeWithoutConversion) {
  const struct {
    const char* what;
    const char* in;
    int result;
    std::string out;
  } rows[] = {
      {"two words separated by spaces join",
       "=?ISO-2022-JP?B?GyRCJCIbKEI=?=  =?ISO-2022-JP?B?GyRCJCQbKEI=?=", 1, "\x1B$B$\"\x1B(B\x1B$B$$\x1B(B"},
      {"a word then text keeps one space", "=?ISO-8859-1?Q?a?=   x", 1, "a x"},
      {"text then a word keeps one space", "Re:  =?ISO-8859-1?Q?a?=", 1, "Re: a"},
      {"runs of spaces become one, a trailing run vanishes", "a  b   ", 1, "a b"},
      {"a leading space stays", " a", 1, " a"},
      {"labels in any case", "=?iso-2022-jp?b?QUJD?=", 1, "ABC"},
      {"Q word keeps its underscore", "=?ISO-8859-1?Q?a_b?=", 1, "a_b"},
      {"other charsets stay encoded", "=?GB2312?B?QUJD?=", 1, "=?GB2312?B?QUJD?="},
      {"Base64 with a label Q decoder does not know", "=?ISO-8859-1?B?QUJD?=", 1, "=?ISO-8859-1?B?QUJD?="},
      {"a word never closed keeps the rest of the line",
       "A =?ISO-2022-JP?B?QUJD  and more", 1, "A =?ISO-2022-JP?B?QUJD  and more"},
      {"a tab is no space", "a\t\tb", 1, "a\t\tb"},
      {"an equals sign that starts no word", "a=b =?x", 1, "a=b =?x"},
      {"empty", "", 1, ""},
  };
  for (const auto& r : rows) {
    std::string out;
    EXPECT_EQ(DecodeMimeHeader(r.in, out, 200, -1), r.result) << r.what;
    EXPECT_EQ(out, r.out) << r.what << ": " << ToHex(out);
  }
}

TEST(MimeHeader, DecodeToShiftJis) {
  SetKanjiNewline(KanjiNewlineCrLf);
  std::string out;
  // The decoded words are one stream: one JIS word split in two still decodes.
  EXPECT_EQ(DecodeMimeHeader("Subject: =?ISO-2022-JP?B?GyRCJCI=?= =?ISO-2022-JP?B?JCQbKEI=?=", out, 200,
                             KanjiClassSjis), 1);
  EXPECT_EQ(out, "Subject: あい");
  // A mislabelled payload comes out right where only one code reads it: the code is detected after
  // decoding.
  EXPECT_EQ(DecodeMimeHeader("=?SHIFT_JIS?B?pKKk8w==?=", out, 200, KanjiClassSjis), 1);  // EUC あん
  EXPECT_EQ(out, "あん");
  // Where EUC-JP and Shift-JIS both read it, the label decides: EUC あ (A4 A2) is ､｢ in Shift-JIS.
  EXPECT_EQ(DecodeMimeHeader("=?SHIFT_JIS?B?pKI=?=", out, 200, KanjiClassSjis), 1);
  EXPECT_EQ(out, "、「");
  EXPECT_EQ(DecodeMimeHeader("=?JAPANESE_EUC?B?pKI=?=", out, 200, KanjiClassSjis), 1);
  EXPECT_EQ(out, "あ");
  // An ambiguous value under a label that names neither, or a broken one, is not converted: -1,
  // and callers keep their line.
  EXPECT_EQ(DecodeMimeHeader("=?ISO-2022-JP?B?4KE=?=", out, 200, KanjiClassSjis), -1);
  EXPECT_EQ(DecodeMimeHeader("=?SHIFT_JIS?B?/w==?=", out, 200, KanjiClassSjis), -1);
  // A payload that does not fit the room left gives -1.
  EXPECT_EQ(DecodeMimeHeader("abcdefgh =?ISO-2022-JP?B?QUJDREVGR0g=?=", out, 12, -1), -1);
  // The output never exceeds size - 1 bytes.
  EXPECT_EQ(DecodeMimeHeader("abcdefgh", out, 5, -1), 1);
  EXPECT_EQ(out, "abcd");
  ResetKanjiCodeModule();
}

// Hostile header values: truncated Base64, stray "=?", odd bytes. No crash, no read past the end
// (the sanitizer build checks), the output within its bound.
TEST(MimeHeader, BrokenInputStaysInBounds) {
  const char* rows[] = {"=?ISO-2022-JP?B?", "=?ISO-2022-JP?B?" "?=", "=?ISO-2022-JP?Q?=", "=?ISO-2022-JP?Q?=?=",
                        "=?ISO-2022-JP?B?G?=", "=?", "=", "?=", "=?SHIFT_JIS?B?\xFF\xFE?=",
                        "=?ISO-2022-JP?B?GyRC?=", "\x1B$B=?ISO-8859-1?Q?=1B?="};
  for (const char* in : rows) {
    for (size_t size : {size_t{1}, size_t{4}, size_t{64}}) {
      std::string out;
      int r = DecodeMimeHeader(in, out, size, KanjiClassSjis);
      EXPECT_TRUE(r == 1 || r == -1) << in;
      EXPECT_LE(out.size(), size - 1) << in;
    }
  }
}

TEST(Encoders, Base64AndQuotedPrintable) {
  std::string out;
  EXPECT_EQ(Base64Encode("ABC", out, 5), 4);
  EXPECT_EQ(out, "QUJD");
  EXPECT_EQ(Base64Encode("ABCD", out, 9), 4);  // complete groups only
  EXPECT_EQ(out, "QUJDRA==");
  EXPECT_EQ(Base64EncodeString("AB", out, 5), 0);
  EXPECT_EQ(out, "QUI=");
  EXPECT_EQ(Base64Encode("ABCD", out, 8), -1);
  std::string sjis = Fixture("text.sjis"), back;
  Base64Encode(sjis, out, sjis.size() * 2 + 8);
  Base64DecodeString(out, back, out.size() + 1);
  EXPECT_EQ(back, sjis);

  EXPECT_EQ(QuotedPrintableEncode("a=b c\x01\xE9", out, 100), 15);
  EXPECT_EQ(out, "a=3Db=20c=01=E9");
  EXPECT_EQ(QuotedPrintableEncode("ab", out, 6), -1);
}

TEST(Encoders, FileDecodersAndHexEscape) {
  tarn::test::TempDir dir;
  tarn::test::WriteFile(dir.File("b64"), Fixture("text.sjis.b64"));
  tarn::test::WriteFile(dir.File("qp"), Fixture("text.sjis.qp"));
  for (const char* name : {"b64", "qp"}) {
    std::FILE* in = std::fopen(dir.File(name).c_str(), "rb");
    std::FILE* out = std::fopen(dir.File("out").c_str(), "wb");
    ASSERT_TRUE(in && out);
    EXPECT_EQ(name[0] == 'b' ? Base64DecodeFile(in, out) : QuotedPrintableDecodeFile(in, out), 0);
    std::fclose(in);
    std::fclose(out);
    EXPECT_EQ(tarn::test::ReadFile(dir.File("out")), Fixture("text.sjis")) << name;
  }
  std::string out;
  EXPECT_EQ(EscapeDoubleByteHex("\x1B$B$\"\x1B(Bx", out, 100), 1);
  EXPECT_EQ(out, ":82:a0x");
  EXPECT_EQ(EscapeDoubleByteHex("plain", out, 100), 0);
  EXPECT_EQ(out, "plain");
  EXPECT_EQ(DecodeMimeHeaderEscaped("=?ISO-2022-JP?B?GyRCJCIbKEI=?=", out, 100), 1);
  EXPECT_EQ(out, ":82:a0");
}
