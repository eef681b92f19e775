// KanjiCode: detection and conversion to Shift-JIS, on fixtures made by iconv, nkf and Python's
// codecs (tests/fixtures/kanji/make.sh) and on hand-made broken input.
#include "pop3/kanjicode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/fixture.h"
#include "tests/support/hex.h"
#include "tests/support/tempdir.h"

using tarn::test::Hex;
using tarn::test::ToHex;

namespace {

std::string Fixture(const std::string& name) { return tarn::test::Fixture("kanji/" + name); }

struct Converted {
  int result;
  std::string out;
};

// Converts with a fresh module state, line ends written as given.
Converted ToSjis(std::string_view in, int inClass = KanjiClassUnknown, int newline = KanjiNewlineCrLf,
                 size_t size = 0) {
  KanjiCode k;
  k.SetNewline(newline);
  Converted c;
  c.result = k.ConvertString(inClass, in, KanjiClassSjis, c.out, size ? size : in.size() * 2 + 64);
  return c;
}

int DetectType(std::string_view in) {
  KanjiCode k;
  k.AttachInputString(in);
  return k.Detect(0, -1, nullptr);
}

std::string Repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

}  // namespace

TEST(KanjiDetect, Types) {
  const std::string sjisChars = Repeat("\x82\xA0", 20);
  const struct {
    const char* what;
    std::string in;
    int type;
  } rows[] = {
      {"empty", "", -1},
      {"controls only", "\r\n\t", -1},
      {"ascii", "Subject: hello", 1},
      {"new JIS", "\x1B$B$\"$$\x1B(B", 9},
      {"old JIS", "\x1B$@$\"$$\x1B(B", 5},
      {"kana stretch before new JIS", "\x1B(I1\x1B(B\x1B$B$\"\x1B(B", 10},
      {"JIS-Roman only", "\x1B(Jabc\x1B(B", 2},
      {"JIS X 0212 alone", "\x1B$(Dl?\x1B(B", 4},
      {"JIS X 0212 after JIS X 0208", "\x1B$B$\"\x1B$(Dl?\x1B(B", 11},
      {"EUC A4 A2: ties on weight, EUC has the double-byte character", "\xA4\xA2", 16},
      {"EUC with SS3", "\xA4\xA2\x8F\xB0\xA1", 17},
      {"Shift-JIS 82 A0: 0x82 is an error for EUC", "\x82\xA0", 19},
      {"IBM extension kanji of names, 髙橋 (lead FB)", "\xFB\xFC\x8B\xB4", 19},
      {"IBM extensions 﨑 and ⅰ (lead FA)", "\xFA\xB1\xFA\x40", 19},
      {"Shift-JIS 20 characters, 2 errors (ratio 10)", Repeat("\xFF" "A", 2) + sjisChars, 20},
      {"Shift-JIS 20 characters, 3 errors (ratio 15)", Repeat("\xFF" "A", 3) + sjisChars, 21},
      {"JIS with a broken line end, 20 characters",
       "\x1B$B" + Repeat("$\"", 10) + "\nx\x1B$B" + Repeat("$\"", 10) + "\x1B(B", 12},
      {"lone lead byte at the end", "abc\x82", -1},
      {"ISO-8859-1 cafe", "caf\xE9", -1},
  };
  for (const auto& r : rows) EXPECT_EQ(DetectType(r.in), r.type) << r.what;
}

TEST(KanjiDetect, ClassesAndNames) {
  const int classes[] = {0, 1, 2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 5, 2, 2, 5, 3, 3, 5, 4, 5, 6};
  for (int t = 0; t <= 21; ++t) EXPECT_EQ(ClassifyKanjiCode(t), classes[t]) << t;
  EXPECT_EQ(ClassifyKanjiCode(-1), KanjiClassUnknown);
  EXPECT_EQ(ClassifyKanjiCode(22), KanjiClassUnknown);
  EXPECT_STREQ(KanjiCodeName(19, false), "sjis");
  EXPECT_STREQ(KanjiCodeName(12, true), "JIS X 0208-1983 with some BROKEN codes");
  EXPECT_STREQ(KanjiCodeName(-1, true), "Unknown");
}

// The class of mail text where a label or UTF-8 may settle what detection only guesses.
TEST(KanjiDetect, ChooseClassForMailText) {
  const struct {
    const char* what;
    std::string in;
    int label;
    int cls;
  } rows[] = {
      {"ｶﾀｶﾅ in Shift-JIS, read by EUC-JP too: the label decides", "\xB6\xC0\xB6\xC5", 4, 4},
      {"the same bytes labelled EUC-JP", "\xB6\xC0\xB6\xC5", 3, 3},
      {"the same bytes without a label: detection's choice", "\xB6\xC0\xB6\xC5", -1, 3},
      {"Shift-JIS under an EUC-JP label: detection is sure", "\x82\xA0", 3, 4},
      {"JIS under a Shift-JIS label", "\x1B$B$\"\x1B(B", 4, 2},
      {"UTF-8 read by both EUC-JP and Shift-JIS", "\xE8\xA1\xA8\xE7\xA4\xBA", 4, KanjiClassUtf8},
      {"UTF-8 read by Shift-JIS alone", "\xE3\x81\x82\xE3\x81\x82", -1, KanjiClassUtf8},
      {"UTF-8 cut inside a character reads as Shift-JIS", "\xE3\x81", -1, 4},
      {"valid UTF-8 that only EUC-JP reads stays EUC-JP", "\xF0\xA1\xA1\xA1", -1, 3},
      {"ambiguous without a label", "\xE0\xA1", -1, 0},
      {"ASCII", "abc", 4, 1},
  };
  for (const auto& r : rows) {
    KanjiCode k;
    EXPECT_EQ(k.ChooseClass(r.in, r.label), r.cls) << r.what;
  }
}

// Real encoder output converts to the Shift-JIS that iconv made from the same text, whether the
// class is given or detected.
// A line ended in two-byte mode (nkf's output with the "ESC ( B" before one line end removed):
// detection calls it broken JIS, so only the labelled paths convert it, and then nothing is lost.
// nkf gives the same bytes.
TEST(KanjiConvert, LineEndInTwoByteMode) {
  std::string in = Fixture("lineend.jis");
  EXPECT_EQ(DetectType(in), KanjiTypeNewJisBroken);
  Converted c = ToSjis(in, KanjiClassJis, KanjiNewlineLf);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.out, Fixture("text.sjis")) << ToHex(c.out);
}

TEST(KanjiConvert, EncoderFixtures) {
  const struct {
    const char* file;
    int inClass;
    const char* expected;
  } rows[] = {
      {"text.jis", KanjiClassJis, "text.sjis"},      // nkf -j, NEC row 13 included
      {"text.euc", KanjiClassEuc, "text.sjis"},      // nkf -e
      {"text.sjis", KanjiClassSjis, "text.sjis"},    // iconv CP932, kept as it is
      {"plain.py.jis", KanjiClassJis, "plain.sjis"}, // Python iso2022_jp
      {"plain.py.euc", KanjiClassEuc, "plain.sjis"}, // Python euc_jp
      {"plain.oldjis.jis", KanjiClassJis, "plain.sjis"},
  };
  for (const auto& r : rows) {
    std::string in = Fixture(r.file), want = Fixture(r.expected);
    for (int cls : {r.inClass, static_cast<int>(KanjiClassUnknown)}) {
      Converted c = ToSjis(in, cls, KanjiNewlineLf);
      EXPECT_EQ(c.result, 1) << r.file << " class " << cls;
      EXPECT_EQ(c.out, want) << r.file << " class " << cls << ": " << ToHex(c.out);
    }
  }
}

// Half-width katakana are widened and combined with their marks in every input form. nkf differs
// on ｳﾞ, which it writes as ヴ: ours keeps ウ followed by ゛, the form the stored lists and logs of
// this program hold, so entries users registered from decoded mails keep matching. (nkf also
// misdetects the short kana.sjis and kana.euc.) A text of nothing but half-width katakana in
// Shift-JIS reads as EUC to the detector (both accept it at equal weight and EUC counts more
// double-byte characters), so that row gives its class.
TEST(KanjiConvert, HalfWidthKatakana) {
  const std::string want = std::string("ガギパピウ゛アイウ。「」、・ー゛") + "\n";
  EXPECT_EQ(DetectType(Fixture("kana.sjis")), KanjiTypeEuc);
  const struct {
    const char* file;
    int inClass;
  } rows[] = {{"kana.sjis", KanjiClassSjis}, {"kana.euc", -1}, {"kana.jis", -1}, {"kana.py.jis", -1}};
  for (const auto& [f, cls] : rows) {
    Converted c = ToSjis(Fixture(f), cls, KanjiNewlineLf);
    EXPECT_EQ(c.result, 1) << f;
    EXPECT_EQ(c.out, want) << f << ": " << ToHex(c.out);
  }
  // SO/SI form (JIS7): SI goes back to the set in force before SO, as nkf does, so two-byte text
  // after "SO kana SI" inside a kanji stretch is kanji again.
  EXPECT_EQ(ToSjis("a\x0E\x36\x5E\x31\x0F" "b", KanjiClassJis).out, "aガアb");
  EXPECT_EQ(ToSjis("\x1B$B$\"\x0E\x31\x0F$\"\x1B(B", KanjiClassJis).out, "あアあ");
}

// 鷗 (JIS X 0212) has no CP932 form: the geta mark keeps the character's place. (nkf drops 鷗 from
// the ISO-2022-JP-1 text and misreads the EUC one.)
TEST(KanjiConvert, JisX0212BecomesGeta) {
  for (const char* f : {"x0212.euc", "x0212.jis"}) {
    Converted c = ToSjis(Fixture(f), KanjiClassUnknown, KanjiNewlineLf);
    EXPECT_EQ(c.out, std::string("森〓外") + "\n") << f << ": " << ToHex(c.out);
  }
}

TEST(KanjiConvert, EdgeCases) {
  const struct {
    const char* what;
    std::string in;
    int inClass;
    int result;
    std::string out;
  } rows[] = {
      {"JIS あ", "\x1B$B$\"\x1B(B", 2, 1, Hex("82 A0")},
      {"EUC ｶﾞ", Hex("8E B6 8E DE"), 3, 1, "ガ"},
      {"EUC ﾊﾟ", Hex("8E CA 8E DF"), 3, 1, "パ"},
      {"EUC ｶﾟ does not combine", Hex("8E B6 8E DF"), 3, 1, "カ゜"},
      {"EUC ｶ then a kanji", Hex("8E B6 A4 A2"), 3, 1, "カあ"},
      {"Shift-JIS ｳﾞ", Hex("B3 DE"), 4, 1, "ウ゛"},
      {"EUC JIS X 0212 without a CP932 form", Hex("8F B0 A1"), 3, 1, Hex("81 AC")},
      {"EUC JIS X 0212 彅 昱 ￤ in CP932's IBM extensions", Hex("8F BC F4 8F C2 AD 8F A2 C3"), 3, 1,
       Hex("FA 67 FA 63 FA 55")},
      {"JIS X 0212 彅 after ESC $ ( D", "\x1B$(D<t\x1B(B", 2, 1, Hex("FA 67")},
      {"IBM extension 髙橋 detected and kept", Hex("FB FC 8B B4"), -1, 1, Hex("FB FC 8B B4")},
      {"line ends become CR LF", "a\rb\nc\r\nd", 4, 1, "a\r\nb\r\nc\r\nd"},
      {"8-bit bytes in one-byte JIS pass", "x\x82\xA0y", 2, 1, "x\x82\xA0y"},
      {"CR LF alone is copied", "\r\n", -1, 0, "\r\n"},
      {"empty text", "", -1, -1, ""},
      {"ASCII is copied, line ends as LF", "a b\r\nc", -1, 0, "a b\nc"},
      {"ambiguous is not converted", "\xE0\xA1", -1, -1, ""},
      {"no converter for class 5", "abc", 5, -1, ""},
  };
  for (const auto& r : rows) {
    Converted c = ToSjis(r.in, r.inClass);
    EXPECT_EQ(c.result, r.result) << r.what;
    if (r.result != -1) {
      EXPECT_EQ(c.out, r.out) << r.what << ": " << ToHex(c.out);
    }
  }
}

// Broken input keeps every byte it can and never produces NUL bytes: the line end of a line left in
// two-byte mode stays (the old converter wrote 0x00 there and the text read as a string ended), a
// pair cut short becomes the geta mark, a stray ESC does not swallow the text after it, a lone
// Shift-JIS lead byte does not take the line end with it.
TEST(KanjiConvert, BrokenInputLosesNothing) {
  const struct {
    const char* what;
    std::string in;
    int inClass;
    std::string out;
  } rows[] = {
      // Like nkf, iconv and Python: the mode stays over the line end.
      {"line end in two-byte mode", "\x1B$B$\"\r\n$$\x1B(B", 2, "あ\r\nい"},
      {"line end in the middle of a pair", "\x1B$B$\"$\r\nabc", 2, "あ〓\r\n\xE1\x82〓"},
      {"pair cut by the end", "\x1B$B$\"$", 2, "あ〓"},
      {"pair cut by an escape", "\x1B$B$\x1B(Bok", 2, "〓ok"},
      {"stray escape", "a\x1Bxyz\x1B$B$\"\x1B(B", 2, "a\x1Bxyzあ"},
      {"escape at the end", "a\x1B", 2, "a\x1B"},
      {"cut escape", "a\x1B$(x", 2, "a\x1B$(x"},
      {"blank in two-byte mode", "\x1B$B$\" $\"\x1B(B", 2, "あ あ"},
      {"kana stretch over a line end", "\x1B(I1\n2\x1B(B", 2, "ア\r\nイ"},
      {"EUC pair cut by a line end", "\xA4\r\nx", 3, "〓\r\nx"},
      {"EUC SS2 without kana", "\x8E" "a", 3, "〓a"},
      {"EUC SS3 cut", "\x8F\xB0", 3, "〓"},
      {"Shift-JIS lead before CR LF", "\x82\r\nA", 4, "\r\nA"},
      {"Shift-JIS lead at the end", "A\x82", 4, "A"},
  };
  for (const auto& r : rows) {
    Converted c = ToSjis(r.in, r.inClass);
    EXPECT_EQ(c.result, 1) << r.what;
    EXPECT_EQ(c.out, r.out) << r.what << ": " << ToHex(c.out);
    EXPECT_EQ(c.out.find('\0'), std::string::npos) << r.what;
  }
}

// Random bytes through every converter: no crash, no read past the input (checked by the
// sanitizer build), output within the bound.
TEST(KanjiConvert, RandomBytesStayInBounds) {
  uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    std::string in;
    size_t len = round % 40;
    for (size_t i = 0; i < len; ++i) {
      seed = seed * 1103515245 + 12345;
      static const unsigned char pick[] = {0x1B, '$', '(', 'B', '@', 'I', 'D', '&', 0x0E, 0x0F, '\r', '\n',
                                           0x8E, 0x8F, 0xA4, 0xDE, 0x82, 0xFF, 0x21, 0x7E, 0x00};
      in.push_back(static_cast<char>((seed >> 16) % 3 ? pick[(seed >> 8) % sizeof pick] : (seed >> 8)));
    }
    for (int cls = 1; cls <= 4; ++cls)
      for (int kind = 2; kind <= 4; ++kind) {
        KanjiCode k;
        std::string out;
        size_t size = 1 + round % 50;
        int r = k.ConvertString(cls, in, kind, out, size);
        EXPECT_LE(out.size(), size - 1);
        EXPECT_GE(r, -1);
      }
  }
}

TEST(KanjiConvert, OutputBound) {
  // "あ" and CR LF are 4 bytes: a buffer of 4 has room for 3, so the conversion fails.
  Converted full = ToSjis("\x1B$B$\"\x1B(B\n", 2, KanjiNewlineCrLf, 4);
  EXPECT_EQ(full.result, -1);
  Converted fits = ToSjis("\x1B$B$\"\x1B(B\n", 2, KanjiNewlineCrLf, 5);
  EXPECT_EQ(fits.result, 1);
  EXPECT_EQ(fits.out, "あ\r\n");
}

TEST(KanjiConvert, CrAtTheEndDoesNotEatTheNextTextsLf) {
  KanjiCode k;
  std::string a, b;
  EXPECT_EQ(k.ConvertString(KanjiClassJis, "x\r", KanjiClassSjis, a, 64), 1);
  EXPECT_EQ(k.ConvertString(KanjiClassJis, "\nyz", KanjiClassSjis, b, 64), 1);
  EXPECT_EQ(a, "x\n");
  EXPECT_EQ(b, "\nyz");
}

TEST(KanjiConvert, SubstitutionSwitch) {
  KanjiCode k;
  k.SetSubstitution(true);
  std::string out;
  EXPECT_EQ(k.ConvertString(KanjiClassSjis, "ＡＢ１あ", KanjiClassSjis, out, 64), 1);
  EXPECT_EQ(out, "AB1あ");
  EXPECT_EQ(k.ConvertString(KanjiClassSjis, "Ａあ", KanjiClassJis, out, 64), 1);
  EXPECT_EQ(out, "A\x1B$B$\"\x1B(B");
}

// The conversions to JIS and EUC agree with the encoders' output.
TEST(KanjiConvert, ToJisAndEuc) {
  KanjiCode k;
  std::string out;
  std::string plain = Fixture("plain.sjis");
  EXPECT_EQ(k.ConvertString(KanjiClassSjis, plain, KanjiClassEuc, out, 4096), 1);
  EXPECT_EQ(out, Fixture("plain.py.euc"));
  EXPECT_EQ(k.ConvertString(KanjiClassSjis, plain, KanjiClassJis, out, 4096), 1);
  EXPECT_EQ(out, Fixture("plain.py.jis"));
  EXPECT_EQ(k.ConvertString(KanjiClassEuc, Fixture("plain.py.euc"), KanjiClassJis, out, 4096), 1);
  EXPECT_EQ(out, Fixture("plain.py.jis"));
  EXPECT_EQ(k.ConvertString(KanjiClassJis, Fixture("plain.py.jis"), KanjiClassEuc, out, 4096), 1);
  EXPECT_EQ(out, Fixture("plain.py.euc"));
  EXPECT_EQ(k.ConvertString(KanjiClassJis, Fixture("plain.oldjis.jis"), KanjiClassJis, out, 4096), 1);
  EXPECT_EQ(out, Fixture("plain.py.jis"));
  EXPECT_EQ(k.ConvertString(KanjiClassEuc, Fixture("x0212.euc"), KanjiClassJis, out, 4096), 1);
  EXPECT_EQ(out, Fixture("x0212.jis"));
  EXPECT_EQ(k.ConvertString(KanjiClassEuc, Hex("8E B6 8E DE"), KanjiClassEuc, out, 4096), 1);
  EXPECT_EQ(out, Hex("A5 AC"));  // ガ widened in EUC
}

// The module's process-wide instance keeps its newline setting between conversions.
TEST(KanjiConvert, ModuleFunctions) {
  ResetKanjiCodeModule();
  std::string out;
  EXPECT_EQ(ConvertKanjiString(KanjiClassJis, "a\nb", KanjiClassSjis, out, 64), 1);
  EXPECT_EQ(out, "a\nb");
  SetKanjiNewline(KanjiNewlineCrLf);
  SetKanjiNewline(7);  // ignored
  EXPECT_EQ(ConvertKanjiString(KanjiClassJis, "a\nb", KanjiClassSjis, out, 64), 1);
  EXPECT_EQ(out, "a\r\nb");
  EXPECT_EQ(DetectStringKanjiClass("\x82\xA0"), KanjiClassSjis);
  ResetKanjiCodeModule();
}

// File input is read in 2048-byte blocks and then on from the file: the result equals the string
// conversion whatever the block boundary cuts (a CR LF, an escape, a pair). An all-ASCII first
// block is passed on and the code is decided by the next one.
TEST(KanjiFile, ConvertFileMatchesStringConversion) {
  tarn::test::TempDir dir;
  const std::string jis = Fixture("text.jis");
  for (size_t pad : {2048, 2047, 2046, 2045, 2044, 2043, 2042, 100}) {
    std::string in = std::string(pad, 'a') + "\r\n" + jis + jis;
    Converted want = ToSjis(in, KanjiClassJis, KanjiNewlineCrLf, in.size() * 2);
    ASSERT_EQ(want.result, 1);
    tarn::test::WriteFile(dir.File("in.txt"), in);
    std::FILE* f = std::fopen(dir.File("in.txt").c_str(), "rb");
    std::FILE* o = std::fopen(dir.File("out.txt").c_str(), "wb");
    ASSERT_TRUE(f && o);
    KanjiCode k;
    k.SetNewline(KanjiNewlineCrLf);
    EXPECT_EQ(k.ConvertFile(KanjiClassUnknown, f, KanjiClassSjis, o), 1) << pad;
    std::fclose(f);
    std::fclose(o);
    std::string got = tarn::test::ReadFile(dir.File("out.txt"));
    EXPECT_TRUE(got == want.out) << "block boundary after " << pad << " bytes of ASCII";
  }
}

TEST(KanjiFile, OpenConvertedFile) {
  ResetKanjiCodeModule();  // line ends as LF, like the fixture
  tarn::test::TempDir dir;
  tarn::test::WriteFile(dir.File("a.txt"), "plain\n");
  tarn::test::WriteFile(dir.File("j.txt"), Fixture("plain.py.jis"));
  std::FILE* f = OpenConvertedFile(dir.File("a.txt").c_str(), KanjiClassSjis);
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 6u);
  CloseConvertedFile(f);
  f = OpenConvertedFile(dir.File("j.txt").c_str(), KanjiClassSjis);
  ASSERT_NE(f, nullptr);
  std::string got;
  for (int c; (c = std::getc(f)) != EOF;) got.push_back(static_cast<char>(c));
  CloseConvertedFile(f);
  EXPECT_EQ(got, Fixture("plain.sjis"));
  EXPECT_EQ(OpenConvertedFile(dir.File("missing.txt").c_str(), KanjiClassSjis), nullptr);
  ResetKanjiCodeModule();
}
