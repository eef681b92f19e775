#include "pop3/mime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "pop3/headerutil.h"
#include "pop3/kanjicode.h"
#include "pop3/mimetext.h"
#include "tests/support/fastclock.h"
#include "tests/support/hex.h"
#include "tests/support/fixture.h"
#include "tests/support/tempdir.h"

using tarn::test::Hex;
using tarn::test::ToHex;

namespace {

std::string Corpus(const std::string& name) { return tarn::test::Fixture("mail/" + name); }

// The decoder's yields sleep and pump; here they cost nothing. The program sets the converter's
// line end to CR LF when the engine starts.
class MimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKanjiCodeModule();
    SetKanjiNewline(2);
  }

  tarn::test::ScopedNoPauses noPauses;

  struct Decoded {
    std::string header, body, names;
  };
  static Decoded Decode(std::string_view raw, int topLevel = 1) {
    Decoded d;
    EXPECT_EQ(DecodeMail(raw, d.header, d.body, d.names, topLevel), 1);
    return d;
  }
  static std::string Value(const std::string& header, const char* name) {
    std::string v;
    GetHeaderValueStr(v, header, name);
    return v;
  }
};

// The decoded header form: CR LF after every line, no empty line, the stamp last.
void ExpectHeaderForm(const std::string& header) {
  ASSERT_GE(header.size(), 2u);
  EXPECT_EQ(header.substr(header.size() - 2), "\r\n");
  EXPECT_EQ(header.find("\r\n\r\n"), std::string::npos);
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == '\n') {
      EXPECT_TRUE(i > 0 && header[i - 1] == '\r') << "bare LF at " << i;
    } else if (header[i] == '\r') {
      EXPECT_TRUE(i + 1 < header.size() && header[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  EXPECT_EQ(ReadEngineStamp(header), "0.77");
  EXPECT_TRUE(header.ends_with("\r\nX-TRN-POP3Engine: 0.77\r\n"));
}

TEST_F(MimeTest, CorpusOfRealMails) {
  struct Row {
    const char* file;
    const char* subject;
    const char* from;
    const char* date;
    const char* bodyHas;  // CP932 text the decoded body holds
    const char* names;
  } rows[] = {
      {"jis_plain.eml", "日本語の件名です。長い件名は二つの符号化語に分かれて折り返されます",
       "山田太郎 <taro@example.jp>", "2004/01/05 12:34:56", "こんにちは、世界。\r\nテスト送信です。", ""},
      {"sjis_plain.eml", "半角カタカナの件名", "佐藤 <sjis@example.jp>", "2004/01/05 12:00:00",
       "シフトJISの本文です。ｶﾞｲﾄﾞ表示", ""},
      {"eucjp_plain.eml", "ＥＵＣの件名", "euc@example.jp", "-2004/01/05 12:34:56", "ＥＵＣ－ＪＰの本文です。", ""},
      {"utf8_base64.eml", "ユニコードの件名", "山田太郎 <taro@example.jp>", "2000/01/01 13:30:00",
       "本文はＵＴＦ－８です。～①\r\n2行目", ""},
      {"utf8_qp.eml", "ＱＰの件名", "山田太郎 <taro@example.jp>", "2004/01/06 01:30:00",
       "とても長い行は折り返されてソフト改行になりますので、デコーダが正しく連結することを確認します。", ""},
      {"alternative.eml", "代替パート", "山田太郎 <taro@example.jp>", "2004/01/05 12:34:56",
       "\r\n\r\nプレーンテキスト版\r\n\r\n", ""},
      {"mixed_attach.eml", "添付ファイル付き", "山田太郎 <taro@example.jp>", "2004/01/05 12:34:56",
       "添付を確認してください。", "\"見積書＿二〇〇四年一月分＿株式会社サンプル御中.pdf\"\r\n\"資料.doc\""},
      {"nested_rfc822.eml", "転送", "山田太郎 <taro@example.jp>", "2004/01/05 12:34:56", "元のメールの本文", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::string raw = Corpus(r.file);
    Decoded d = Decode(raw);
    ExpectHeaderForm(d.header);
    EXPECT_EQ(Value(d.header, "Subject:"), r.subject);
    EXPECT_EQ(Value(d.header, "From:"), r.from);
    std::string date;
    GetMailDate(date, d.header);
    EXPECT_EQ(date, r.date);
    EXPECT_NE(d.body.find(r.bodyHas), std::string::npos) << d.body;
    EXPECT_EQ(d.names, r.names);
    // The raw Subject of the mail comes after X-TRN-ORGSubject:, still encoded.
    std::string rawSubject;
    GetHeaderValueStr(rawSubject, raw, "Subject:");
    if (!rawSubject.empty()) {
      EXPECT_EQ(Value(d.header, "X-TRN-ORGSubject:"), rawSubject);
    }
    EXPECT_EQ(d.body, std::string(mimetext::TrimRight(d.body)));
  }
}

TEST_F(MimeTest, CorpusMultipartStructureStaysWithDecodedParts) {
  Decoded d = Decode(Corpus("alternative.eml"));
  // Delimiters and part headers stay; each text part is decoded in its own charset.
  EXPECT_TRUE(d.body.starts_with("------=_Alt_0001\r\nContent-Type: text/plain"));
  EXPECT_NE(d.body.find("<html><body><p>ＨＴＭＬ版の本文</p></body></html>"), std::string::npos);
  EXPECT_TRUE(d.body.ends_with("\r\n------=_Alt_0001--"));

  // Attachment data is not decoded, and the empty line after its header stays.
  d = Decode(Corpus("mixed_attach.eml"));
  EXPECT_NE(d.body.find("Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK"), std::string::npos);
  EXPECT_NE(d.body.find(" name=\"資料.doc\"\r\n\r\nUEsDBAAA"), std::string::npos);

  // The forwarded message's header is decoded and ends with the stamp; its parts are split too.
  d = Decode(Corpus("nested_rfc822.eml"));
  size_t inner = d.body.find("Subject: 転送された元のメール\r\n");
  ASSERT_NE(inner, std::string::npos);
  EXPECT_NE(d.body.find("X-TRN-POP3Engine: 0.77\r\n", inner), std::string::npos);
  EXPECT_EQ(d.body.find("X-TRN-ORGSubject:"), std::string::npos);
  EXPECT_NE(d.body.find("<p>元のHTML</p>"), std::string::npos);
}

TEST_F(MimeTest, MailCannotForgeTheEngineStamp) {
  Decoded d = Decode(Corpus("forged_stamp.eml"));
  ExpectHeaderForm(d.header);
  // The first line of that name, which the check reads, is the decoder's own.
  EXPECT_EQ(Value(d.header, "X-TRN-POP3Engine:"), "0.77");
  EXPECT_NE(d.header.find("X-TRN-ORGX-TRN-POP3Engine: (error)\r\n"), std::string::npos);
  EXPECT_NE(d.header.find("X-TRN-ORGX-TRN-POP3Engine: 0.77\r\n"), std::string::npos);

  // A decoded value that holds a line break cannot start a stamp line either.
  d = Decode("Subject: =?ISO-8859-1?Q?hi=0D=0AX-TRN-POP3Engine:=20(error)?=\r\nFrom: a@b\r\n\r\nx\r\n");
  EXPECT_EQ(Value(d.header, "X-TRN-POP3Engine:"), "0.77");
  EXPECT_NE(d.header.find("Subject: hi X-TRN-POP3Engine: (error)\r\n"), std::string::npos) << d.header;

  // A decoded NUL byte would end the header early for every reader of its stored form.
  d = Decode("Subject: =?UTF-8?B?YQBi?=\r\nFrom: =?ISO-8859-1?Q?a=00b?=\r\n\r\nx\r\n");
  EXPECT_EQ(d.header.find('\0'), std::string::npos);
  EXPECT_EQ(Value(d.header, "Subject:"), "ab");
  ExpectHeaderForm(d.header);

  // The header of an embedded message ends with the stamp too, without X-TRN-ORG lines.
  d = Decode("Subject: s\r\n", 0);
  EXPECT_EQ(d.header, "Subject: s\r\nX-TRN-POP3Engine: 0.77\r\n");

  // The strict reader takes the last line only.
  EXPECT_EQ(ReadEngineStamp("X-TRN-POP3Engine: (error)\r\nSubject: x\r\n"), "");
  EXPECT_EQ(ReadEngineStamp("Subject: x\r\nX-TRN-POP3Engine: (error)\r\n\r\n"), "(error)");
  EXPECT_EQ(ReadEngineStamp(""), "");
}

// Each line of the decoded header is one field of the mail: a line break that decoding puts into a
// value becomes a blank, so a Subject cannot bring its own From:, Return-Path: or Received: line for
// the readers that take a field's first line.
TEST_F(MimeTest, LineBreaksInsideDecodedValuesBecomeBlanks) {
  const struct {
    const char* subjectLine;
    const char* subject;
  } rows[] = {
      {"Subject: =?ISO-8859-1?Q?hi=0D=0AFrom:=20boss@good.example?=", "hi From: boss@good.example"},
      {"Subject: =?UTF-8?B?YQ0KRnJvbTogYm9zc0Bnb29kLmV4YW1wbGU=?=", "a From: boss@good.example"},
      {"Subject: =?ISO-8859-1?Q?a=0Db=0A=0AReturn-Path:=20<boss@good.example>?=", "a b  Return-Path: <boss@good.example>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.subjectLine);
    Decoded d = Decode(std::string(row.subjectLine) +
                       "\r\nFrom: spam@bad.example\r\nReturn-Path: <spam@bad.example>\r\n\r\nbody\r\n");
    ExpectHeaderForm(d.header);
    EXPECT_EQ(Value(d.header, "Subject:"), row.subject);
    EXPECT_EQ(Value(d.header, "From:"), "spam@bad.example");
    EXPECT_EQ(Value(d.header, "Return-Path:"), "<spam@bad.example>");
    // Subject, From, Return-Path, the three X-TRN-ORG lines and the stamp.
    EXPECT_EQ(std::count(d.header.begin(), d.header.end(), '\n'), 6) << d.header;
  }
  // The header of an embedded message is decoded the same way.
  Decoded d = Decode("Subject: =?ISO-8859-1?Q?x=0AFrom:=20y?=\r\n", 0);
  EXPECT_EQ(d.header, "Subject: x From: y\r\nX-TRN-POP3Engine: 0.77\r\n");
}

TEST_F(MimeTest, HeaderUnfolding) {
  struct Row {
    const char* raw;
    const char* unfolded;  // the decoded header before the stamp (no decodable words here)
  } rows[] = {
      // "Subject:" alone keeps the space; encoded words split over lines join without one.
      {"Subject:\r\n =?X-UNKNOWN?B?QQ==?=\r\n", "Subject: =?X-UNKNOWN?B?QQ==?="},
      {"Subject: =?X-UNKNOWN?B?QQ==?=\r\n =?X-UNKNOWN?B?Qg==?=\r\n",
       "Subject: =?X-UNKNOWN?B?QQ==?==?X-UNKNOWN?B?Qg==?="},
      {"To: a@x,\r\n\tb@x\r\n", "To: a@x,b@x"},
      // Other fields: one space, whatever white space led the continuation.
      {"Received: from a\r\n \t  by b\r\n\t; c\r\n", "Received: from a by b ; c"},
      // A TAB inside the first line of a field stays.
      {"X-A: a\tb\r\n", "X-A: a\tb"},
      // LF-only and CR-only line ends.
      {"X-A: 1\nX-B: 2\rX-C: 3\n", "X-A: 1\r\nX-B: 2\r\nX-C: 3"},
  };
  for (const Row& r : rows) {
    Decoded d = Decode(std::string(r.raw) + "\r\nbody\r\n", 0);
    EXPECT_EQ(d.header, std::string(r.unfolded) + "\r\nX-TRN-POP3Engine: 0.77\r\n") << r.raw;
  }
}

TEST_F(MimeTest, OriginalValuesOfSubjectFromTo) {
  Decoded d = Decode("Subject: first\r\nSubject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\nSubject:\r\n"
                     "From: a@b\r\nTo:\r\n\r\nbody\r\n");
  EXPECT_EQ(Value(d.header, "Subject:"), "first");
  // The last Subject line wins even when empty: then no X-TRN-ORGSubject line at all.
  EXPECT_EQ(d.header.find("X-TRN-ORGSubject:"), std::string::npos);
  EXPECT_NE(d.header.find("\r\nX-TRN-ORGFrom: a@b\r\n"), std::string::npos);
  EXPECT_EQ(d.header.find("X-TRN-ORGTo:"), std::string::npos);
  EXPECT_NE(d.header.find("Subject: テスト\r\n"), std::string::npos);

  d = Decode("Subject: a\r\nSubject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n\r\n");
  EXPECT_NE(d.header.find("X-TRN-ORGSubject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n"), std::string::npos);
  EXPECT_EQ(d.body, "");
}

TEST_F(MimeTest, HeaderScanEncodingAndCharset) {
  struct Row {
    const char* header;
    int encoding;
    int charset;
  } rows[] = {
      {"Content-Transfer-Encoding:base64", 0, 0},
      {"CONTENT-TRANSFER-ENCODING: BASE64", 1, 0},
      {"Content-Transfer-Encoding: quoted-printable", 2, 0},
      {"Content-Type: text/plain; charset=us-ascii", 0, 0},
      {"Content-Type: text/plain; charset=\"utf-8\"; x=euc-jp", 0, 33},
      {"Content-Type: text/plain;\r\n charset=ISO-2022-JP", 0, 11},
      {"Content-Type: text/plain; charset=Shift_JIS\r\nContent-Type: text/plain; charset=euc-jp", 0, 12},
      // Registered aliases of the known charsets, any case, quoted or not.
      {"Content-Type: text/plain; charset=windows-31j", 0, 21},
      {"Content-Type: text/plain; charset=\"CP932\"", 0, 21},
      {"Content-Type: text/plain; charset=csISO2022JP; format=flowed", 0, 11},
      {"Content-Type: text/plain; charset=eucjp", 0, 12},
      {"Content-Type: text/plain; charset=GB2312", 0, 0},
  };
  for (const Row& r : rows) {
    mimetext::HeaderScan scan;
    mimetext::ScanHeader(mimetext::LineViews(std::string(r.header) + "\r\n\r\n"), scan);
    EXPECT_EQ(scan.transferEncoding, r.encoding) << r.header;
    EXPECT_EQ(scan.charset, r.charset) << r.header;
    EXPECT_EQ(mimetext::CharsetOfPartHeader(r.header), r.charset) << r.header;  // the same in a part
  }
}

// A body without a charset (or with us-ascii, the default) is converted by what detection finds;
// a body under another charset's label is left as it came.
TEST_F(MimeTest, BodiesWithoutACharset) {
  const struct {
    const char* header;
    const char* body;
    const char* decoded;
  } rows[] = {
      {"Subject: x\r\n", "\xA4\xA2\r\n", "あ"},
      {"Content-Type: text/plain; charset=us-ascii\r\n", "\xE8\xA1\xA8\xE7\xA4\xBA\r\n", "表示"},
      {"Content-Type: text/plain; charset=GB2312\r\n", "\xA4\xA2\r\n", "\xA4\xA2"},
      {"Content-Type: multipart/mixed; boundary=b\r\n",
       "--b\r\nContent-Type: text/plain\r\n\r\n\xA4\xA2\r\n--b\r\nContent-Type: text/plain; charset=GB2312\r\n\r\n"
       "\xA4\xA2\r\n--b--\r\n",
       "--b\r\nContent-Type: text/plain\r\n\r\nあ\r\n\r\n--b\r\nContent-Type: text/plain; charset=GB2312\r\n\r\n"
       "\xA4\xA2\r\n\r\n\r\n--b--"},  // the unconverted part keeps its line end
  };
  for (const auto& r : rows) {
    Decoded d = Decode(std::string(r.header) + "\r\n" + r.body);
    EXPECT_EQ(d.body, r.decoded) << r.header << ToHex(d.body);
  }
}

TEST_F(MimeTest, MailWithoutHeaderOrBody) {
  Decoded d = Decode("");
  EXPECT_EQ(d.header, "");
  EXPECT_EQ(d.body, "");
  EXPECT_EQ(d.names, "");
  d = Decode("\r\nSubject: x\r\n\r\nbody\r\n");
  EXPECT_EQ(d.header, "");
  EXPECT_EQ(d.body, "");
  // No empty line: all header, no body, even for a multipart Content-Type.
  d = Decode("Content-Type: multipart/mixed; boundary=b\r\nSubject: x\r\n");
  ExpectHeaderForm(d.header);
  EXPECT_EQ(d.body, "");
  // A NUL byte ends the text.
  d = Decode(std::string("Subject: a\r\n\r\nbody\0hidden\r\n", 25));
  EXPECT_EQ(d.body, "body");
}

TEST_F(MimeTest, SinglePartTransferEncodings) {
  // Base64 with a "." line left by a broken server; the charset from the header converts.
  Decoded d = Decode("Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                     "GyRCJUYlOSVIGyhC\r\n\r\n.\r\n");
  EXPECT_EQ(d.body, "テスト\r\n.");
  // Quoted-printable: a soft break joins the next line.
  d = Decode("Content-Transfer-Encoding: quoted-printable\r\n\r\nab=\r\ncd=3D\r\n\r\nx\r\n");
  EXPECT_EQ(d.body, "abcd=\r\n\r\nx");
  // Garbage Base64 decodes to whatever it gives, up to the first NUL, and never fails.
  d = Decode("Content-Transfer-Encoding: base64\r\n\r\n!!!@@@ ###\r\nAAAA\r\n");
  ExpectHeaderForm(d.header);
  EXPECT_EQ(d.body.find('\0'), std::string::npos);
  // A plain body: as it came, trailing white space removed, JIS converted even when unlabelled.
  d = Decode("Subject: x\r\n\r\n\x1b$B%F%9%H\x1b(B  \r\n\r\n\r\n");
  EXPECT_EQ(d.body, "テスト");
}

TEST_F(MimeTest, MultipartDelimiters) {
  // A closing delimiter with a trailing space stays inside the last part.
  Decoded d = Decode("Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                     "--b1\r\nContent-Type: text/plain\r\n\r\none\r\n--b1-- \r\nafter\r\n");
  EXPECT_EQ(d.body, "--b1\r\nContent-Type: text/plain\r\n\r\none\r\n--b1-- \r\nafter");
  // An inner boundary declared only in a part header splits the inner parts too; the inner
  // ISO-2022-JP text is decoded in its own part.
  d = Decode("Content-Type: multipart/mixed; boundary=outer\r\n\r\n"
             "--outer\r\nContent-Type: multipart/alternative; boundary=inner\r\n\r\n"
             "--inner\r\nContent-Type: text/plain; charset=iso-2022-jp\r\n\r\n\x1b$B%F%9%H\x1b(B\r\n"
             "--inner--\r\n--outer--\r\n");
  EXPECT_NE(d.body.find("--inner\r\nContent-Type: text/plain; charset=iso-2022-jp\r\n\r\nテスト\r\n\r\n--inner--"),
            std::string::npos)
      << d.body;
  // A boundary that never occurs, and a missing closing delimiter: the body is kept whole.
  d = Decode("Content-Type: multipart/mixed; boundary=zzz\r\n\r\nline1\r\nline2\r\n");
  EXPECT_EQ(d.body, "line1\r\nline2");
  d = Decode("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n");
  EXPECT_EQ(d.body, "--b\r\nContent-Type: text/plain\r\n\r\ntext");
}

TEST_F(MimeTest, HostileStructuresStayBounded) {
  // A thousand nested multiparts: boundaries beyond the cap are not split on, nothing is lost.
  std::string raw = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
  for (int i = 1; i < 1000; ++i)
    raw += "--b" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) +
           "\r\n\r\n";
  raw += "--b999\r\nContent-Type: text/plain\r\n\r\ndeepest\r\n";
  Decoded d = Decode(raw);
  ExpectHeaderForm(d.header);
  EXPECT_NE(d.body.find("--b998\r\n"), std::string::npos);
  EXPECT_NE(d.body.find("deepest"), std::string::npos);

  // Half a million empty parts: the first kMaxMimeParts are decoded, the rest carried through.
  raw = "Content-Type: multipart/mixed; boundary=p\r\n\r\n";
  std::string tail;
  for (int i = 0; i < 500000; ++i) tail += "--p\r\n";
  d = Decode(raw + tail + "\r\nlast\r\n");
  EXPECT_EQ(d.body, tail + "\r\nlast");

  // A 10 MB header line: kept as it came, the rest of the mail still decoded.
  std::string big(10 << 20, 'A');
  d = Decode("X-Big: " + big + "\r\nSubject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n\r\nbody\r\n");
  EXPECT_EQ(Value(d.header, "Subject:"), "テスト");
  EXPECT_EQ(Value(d.header, "X-Big:").size(), big.size());
  EXPECT_EQ(d.body, "body");

  // A 10 MB continued Subject: linear, one unfolded line.
  std::string folded = "Subject: a\r\n";
  for (int i = 0; i < 1000000; ++i) folded += " bcdefghi\r\n";
  d = Decode(folded + "\r\nbody\r\n");
  EXPECT_EQ(Value(d.header, "Subject:").size(), 1 + 1000000u * 8);
}

TEST(ExtractBoundary, Values) {
  struct Row {
    const char* line;
    const char* delimiter;
  } rows[] = {
      {"Content-Type: multipart/mixed; boundary=\"----=_Part_1\"", "------=_Part_1--"},
      {"  BOUNDARY=abc; charset=x", "--abc--"},
      {"boundary=\"\"", ""},
      {"boundary=", ""},
      {"boundary=\"a\" ", "--a\"--"},  // a space after the quote costs the closing quote
      {"no parameter", ""},
  };
  for (const Row& r : rows) {
    std::string d = "old";
    EXPECT_EQ(ExtractBoundary(r.line, d), *r.delimiter ? 1 : 0) << r.line;
    EXPECT_EQ(d, r.delimiter) << r.line;
  }
}

TEST(PercentDecode, Escapes) {
  struct Row {
    const char* in;
    std::string out;
  } rows[] = {
      {"%41%62c", "Abc"}, {"%4", "%4"}, {"%ZZ", "ZZ"}, {"a;b", "ab"},
      {"%%41", "A"},      {"%e3%81%82", Hex("E3 81 82")}, {"", ""}, {"%3B", ";"},
  };
  for (const Row& r : rows) {
    std::string s = r.in;
    PercentDecode(s);
    EXPECT_EQ(s, r.out) << r.in;
  }
}

TEST_F(MimeTest, DecodeTransferEncodingLines) {
  std::string t = "QUJD\r\nREVG\r\n.\r\n";
  EXPECT_EQ(DecodeTransferEncoding(t, 1), 1);
  EXPECT_EQ(t, "ABCDEF\r\n.");
  t = "a=\r\nb\r\n\r\nc=41\r\n";
  EXPECT_EQ(DecodeTransferEncoding(t, 2), 1);
  EXPECT_EQ(t, "ab\r\n\r\ncA");
  t = "unchanged";
  EXPECT_EQ(DecodeTransferEncoding(t, 0), 0);
  EXPECT_EQ(t, "unchanged");
  t = "\r\n\r\n";
  EXPECT_EQ(DecodeTransferEncoding(t, 1), 0);
  EXPECT_EQ(t, "\r\n\r\n");
}

TEST_F(MimeTest, DecodeMimePartKinds) {
  std::string names;
  // JIS text with 7bit: converted, followed by an empty line.
  std::string part = "--b\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                     "\x1b$B%F%9%H\x1b(B\r\n";
  EXPECT_EQ(DecodeMimePart(part, names), 1);
  EXPECT_EQ(part, "--b\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                  "テスト\r\n\r\n");
  // "Content-Type:text/plain" (no space) is no known kind: unchanged.
  std::string other = "--b\r\nContent-Type:text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n";
  part = other;
  EXPECT_EQ(DecodeMimePart(part, names), 1);
  EXPECT_EQ(part, other);
  // An embedded message without a Return-Path, From, Subject or Received line: unchanged.
  std::string msg = "--b\r\nContent-Type: message/rfc822\r\n\r\nX-A: 1\r\n\r\nbody\r\n";
  part = msg;
  DecodeMimePart(part, names);
  EXPECT_EQ(part, msg);
  // With one: its header decoded (stamp, no X-TRN-ORG lines), its Base64 body decoded.
  part = "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n";
  DecodeMimePart(part, names);
  EXPECT_EQ(part, "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: テスト\r\nContent-Transfer-Encoding: base64\r\n"
                  "X-TRN-POP3Engine: 0.77\r\n\r\nABC\r\n\r\n");
  // No header text at all.
  part = "";
  EXPECT_EQ(DecodeMimePart(part, names), 0);
  EXPECT_EQ(names, "");
}

// A text part keeps its trailing blanks and empty lines unless its charset conversion rewrote it (a
// transfer encoding's decoded text ends trimmed of its own); "\r\n\r\n" follows either way.
TEST_F(MimeTest, TextPartsKeepTheirEndUnlessConverted) {
  const std::string tail = "  \r\n\r\n\r\n\r\n\r\n";
  const std::string jis = "\x1b$B%F%9%H\x1b(B";
  const struct {
    const char* what;
    std::string header, body, decoded;
  } rows[] = {
      {"plain", "Content-Type: text/plain\r\n", "hello" + tail, "hello" + tail},
      {"Shift_JIS", "Content-Type: text/plain; charset=Shift_JIS\r\n", "テスト" + tail, "テスト" + tail},
      {"other charset", "Content-Type: text/plain; charset=GB2312\r\n", "hello" + tail, "hello" + tail},
      {"ISO-2022-JP", "Content-Type: text/plain; charset=ISO-2022-JP\r\n", jis + tail, "テスト"},
      {"JIS without a label", "Content-Type: text/plain\r\n", jis + tail, "テスト"},
      {"UTF-8", "Content-Type: text/plain; charset=UTF-8\r\n", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88" + tail, "テスト"},
      {"quoted-printable", "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n",
       "hello=20\r\n" + tail, "hello"},
      {"base64", "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n", "aGVsbG8g\r\n" + tail, "hello"},
      {"embedded message", "Content-Type: message/rfc822\r\n", "Subject: x\r\n\r\ninner" + tail,
       "Subject: x\r\nX-TRN-POP3Engine: 0.77\r\n\r\ninner" + tail},
  };
  for (const auto& r : rows) {
    std::string part = "--b\r\n" + r.header + "\r\n" + r.body, names;
    EXPECT_EQ(DecodeMimePart(part, names), 1);
    EXPECT_EQ(part, "--b\r\n" + r.header + "\r\n" + r.decoded + "\r\n\r\n") << r.what;
  }

  // In a mail, the empty lines after a plain part's text stay before the next part.
  const Decoded d = Decode("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                           "hello\r\n\r\n\r\n\r\n\r\n--b--\r\n");
  EXPECT_EQ(d.body, "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n\r\n\r\n\r\n\r\n\r\n\r\n--b--");
}

// A part gives its name to the list whatever its type, so the rules on attachment names see .txt
// and .htm files too; a text part's text is still decoded as body text.
TEST_F(MimeTest, NamedPartsOfEveryKindGiveTheirNames) {
  const struct {
    const char* header;
    const char* names;
    const char* body;  // as decoded, after the header
  } rows[] = {
      {"Content-Type: text/plain; name=\"memo.txt\"; charset=ISO-2022-JP\r\n"
       "Content-Disposition: attachment; filename=\"memo.txt\"\r\n",
       "\"memo.txt\"\r\n", "あ\r\n\r\n"},
      {"Content-Type: text/html; charset=ISO-2022-JP\r\nContent-Disposition: attachment;\r\n filename=page.htm\r\n",
       "\"page.htm\"\r\n", "あ\r\n\r\n"},
      {"Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Disposition: inline\r\n", "", "あ\r\n\r\n"},
  };
  for (const auto& r : rows) {
    std::string part = std::string("--b\r\n") + r.header + "\r\n\x1B$B$\"\x1B(B\r\n";
    std::string names;
    EXPECT_EQ(DecodeMimePart(part, names), 1);
    EXPECT_EQ(names, r.names) << r.header;
    EXPECT_TRUE(part.ends_with(std::string("\r\n\r\n") + r.body)) << r.header << ToHex(part);
  }
}

TEST_F(MimeTest, AttachmentNames) {
  struct Row {
    const char* header;
    std::string name;  // as added to the list
  } rows[] = {
      {"Content-Disposition: attachment;\r\n filename=a.pdf\r\n\r\n", "\"a.pdf\""},
      {"Content-Type: application/msword; name=\"b.doc\"; x=1\r\n\r\n", "\"b.doc\""},
      {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n", "\"a.txt\""},
      // A value broken over lines without ";" joins without a break.
      {"Content-Type: application/pdf; name=\"long\r\n name.pdf\"\r\n", "\"longname.pdf\""},
      // Encoded words in the value are decoded.
      {"Content-Type: application/pdf;\r\n name=\"=?ISO-2022-JP?B?GyRCO3FOQRsoQg==?=.pdf\"\r\n", "\"資料.pdf\""},
      // RFC 2231: charset iso-2022-jp, empty language, percent-encoded JIS bytes.
      {"Content-Disposition: attachment;\r\n filename*=iso-2022-jp''%1B%24B%3BqNA%1B%28B.txt\r\n", "\"資料.txt\""},
      // The charset written in upper case, continued over two lines with the ";" after each piece.
      {"Content-Disposition: attachment;\r\n filename*0*=UTF-8''%E8%B3%87;\r\n filename*1*=%E6%96%99.txt\r\n",
       "\"資料.txt\""},
      // Quoted continuations without encoding.
      {"Content-Disposition: attachment;\r\n filename*0=\"part\";\r\n filename*1=\"two.zip\"\r\n", "\"parttwo.zip\""},
      // A registered alias of EUC-JP.
      {"Content-Disposition: attachment; filename*=eucJP''%A4%A2.txt\r\n", "\"あ.txt\""},
      // No charset named, old JIS (ESC $ @) in the bytes.
      {"Content-Disposition: attachment; filename*=''%1B%24%40%24%22%1B%28J.txt\r\n", "\"あ.txt\""},
      {"Content-Disposition: attachment\r\n", ""},
      {"Content-Disposition: attachment; filename*=utf-8''a%00b.txt\r\n", "\"ab.txt\""},
  };
  for (const Row& r : rows) {
    std::string header = r.header;
    std::string names = "\r\n";
    EXPECT_EQ(ExtractAttachmentName(header, names), 1) << r.header;
    EXPECT_EQ(names, r.name.empty() ? "\r\n" : "\r\n" + r.name + "\r\n") << r.header << ToHex(names);
  }
  // The same name in a second part is not added again.
  std::string names;
  std::string h1 = "Content-Disposition: attachment; filename=a.pdf\r\n";
  std::string h2 = h1;
  ExtractAttachmentName(h1, names);
  ExtractAttachmentName(h2, names);
  EXPECT_EQ(names, "\"a.pdf\"\r\n");
  // The header is replaced by its unfolded form.
  std::string h = "Content-Disposition: attachment;\r\n filename=a.pdf\r\n";
  ExtractAttachmentName(h, names);
  EXPECT_EQ(h, "Content-Disposition: attachment;\r\n filename=a.pdf");
  std::string empty;
  EXPECT_EQ(ExtractAttachmentName(empty, names), 0);
}

}  // namespace
