#include "pop3/headerutil.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/support/hex.h"

using tarn::test::Hex;

TEST(GetHeaderValue, FirstLineByNameWithoutCase) {
  std::string header = "From: a@x\r\nsubject: hi\r\n\r\nSubject: second\r\n";
  std::string v;
  EXPECT_TRUE(GetHeaderValue(v, header, "Subject:", 1024));
  EXPECT_EQ(v, "hi");
  EXPECT_FALSE(GetHeaderValue(v, header, "To:", 1024));
  EXPECT_EQ(v, "");
  // An empty line is passed over: the search goes on into what follows.
  EXPECT_TRUE(GetHeaderValue(v, "\r\n\nX-A: 1\r\n", "x-a:", 1024));
  EXPECT_EQ(v, "1");
  // Only one leading space goes.
  EXPECT_TRUE(GetHeaderValue(v, "X:   a\r\n", "X:", 1024));
  EXPECT_EQ(v, "  a");
}

TEST(GetHeaderValue, CrHandlingDiffersBetweenForms) {
  std::string header = "Subject: a\rb\r\n";
  std::string v;
  EXPECT_TRUE(GetHeaderValue(v, header, "Subject:", 1024));
  EXPECT_EQ(v, "a\rb");
  EXPECT_TRUE(GetHeaderValueStr(v, header, "Subject:"));
  EXPECT_EQ(v, "a");
  // Found with an empty value is still found.
  EXPECT_TRUE(GetHeaderValueStr(v, "Subject:\r\n", "Subject:"));
  EXPECT_EQ(v, "");
  EXPECT_FALSE(GetHeaderValueStr(v, "", "Subject:"));
}

TEST(GetHeaderValue, CapacityBoundsTheValueWithoutSplittingACharacter) {
  // "あいう" is 82 A0 82 A2 82 A4; a buffer of 4 bytes takes 3, which would split the second one.
  std::string header = "Subject: " + Hex("82 A0 82 A2 82 A4") + "\r\n";
  std::string v;
  EXPECT_TRUE(GetHeaderValue(v, header, "Subject:", 4));
  EXPECT_EQ(v, Hex("82 A0"));
  EXPECT_TRUE(GetHeaderValue(v, header, "Subject:", 5));
  EXPECT_EQ(v, Hex("82 A0 82 A2"));
  EXPECT_FALSE(GetHeaderValue(v, header, "Subject:", 0));
  // A 10 MB value is cut to the buffer, never copied whole.
  std::string big = "Subject: " + std::string(10 << 20, 'x') + "\r\n";
  EXPECT_TRUE(GetHeaderValue(v, big, "Subject:", 1024));
  EXPECT_EQ(v.size(), 1023u);
}

TEST(ParseMailDate, Forms) {
  struct Row {
    const char* in;
    const char* out;  // nullptr: rejected
  } rows[] = {
      {"Mon, 5 Jan 2004 12:34:56 +0900", "2004/01/05 12:34:56"},
      {"5 Jan 2004 03:00:00 GMT", "2004/01/05 12:00:00"},
      {"Sat, 31 Dec 1999 23:30 -0500", "2000/01/01 13:30:00"},
      {"Mon, 05 Jan 04 12:00:00 -0430", "2004/01/06 01:30:00"},
      {"Mon, 05 Jan 89 12:00:00 +0900", "2089/01/05 12:00:00"},
      {"Mon, 05 Jan 98 12:00:00 +0900", "1998/01/05 12:00:00"},
      {"Mon, 5 Jan 2004 12:00:00 JST", "2004/01/05 12:00:00"},
      {"Mon, 5 Jan 2004 12:00:00 jst", "2004/01/05 12:00:00"},
      {"Mon, 5 Jan 2004 12:00:00", "2004/01/05 21:00:00"},
      {"Mon, 5 Jan 2004 12:00:00 PST", "2004/01/06 05:00:00"},
      {"Mon, 5 Jan 2004 12:00:00 +0900 (JST)", "2004/01/05 12:00:00"},
      {"Mon,  5  Jan 2004 12:00:00 +0900", "2004/01/05 12:00:00"},  // runs of spaces
      {"Wed,25 Dec 2024 12:00:00 +0900", "2024/12/25 12:00:00"},   // no blank after the comma
      {"Mon, 5 Jan 2004 12:00:00 +0900\r\n", "2004/01/05 12:00:00"},
      {"Mon, 5 Jan 2004 12:00:00 Foo", "2004/01/05 21:00:00"},  // unknown zone name: UTC
      {"Thu, 29 Feb 2024 23:59:59 +0000", "2024/03/01 08:59:59"},
      {"Mon, 5 Jan 2004 12:00:00 +9999", nullptr},
      {"Mon, 5 Jan 2004 9:05:00 +0900", nullptr},
      {"Mon, 5 Foo 2004 10:00:00 +0000", nullptr},
      {"Mon, 5 Jan 2004", nullptr},
      {"Mon,", nullptr},
      {"", nullptr},
      {"Fri, 30 Feb 2004 10:00:00 +0000", nullptr},
      {"Mon, 5 Jan 2004 24:00:00 +0000", nullptr},
      {"Mon, 5 Jan 1600 10:00:00 +0000", nullptr},
      {"Fri, 31 Dec 9999 14:59:59 +0000", "9999/12/31 23:59:59"},
      {"Fri, 31 Dec 9999 15:00:00 +0000", nullptr},  // year 10000 in Japan time
      {"Mon, 5 Jan 2004 10::00 +0000", nullptr},
      {"Mon,\t5 Jan 2004 10:00:00 +0000", nullptr},  // tabs do not separate words
      {"Mon, 99999999999999999999 Jan 2004 10:00:00 +0000", nullptr},
  };
  for (const Row& r : rows) {
    std::string text = r.in;
    bool ok = ParseMailDate(text);
    if (r.out) {
      EXPECT_TRUE(ok) << r.in;
      EXPECT_EQ(text, r.out) << r.in;
    } else {
      EXPECT_FALSE(ok) << r.in << " -> " << text;
    }
  }
}

TEST(GetMailDate, DateThenReceivedThenNone) {
  std::string out;
  GetMailDate(out, "Date: Mon, 5 Jan 2004 12:34:56 +0900\r\nSubject: x\r\n");
  EXPECT_EQ(out, "2004/01/05 12:34:56");
  GetMailDate(out, "Received: from x by y; Mon, 5 Jan 2004 12:34:56 +0900\r\nReceived: by z; "
                   "Tue, 6 Jan 2004 00:00:00 +0900\r\n");
  EXPECT_EQ(out, "-2004/01/05 12:34:56");
  GetMailDate(out, "Date: garbage\r\nReceived: from a; b; Mon, 5 Jan 2004 12:34:56 +0900;\r\n");
  EXPECT_EQ(out, "-2004/01/05 12:34:56");
  GetMailDate(out, "Date: Wed,25 Dec 2024 12:00:00 +0900\r\nReceived: by z; Thu, 26 Dec 2024 00:00:00 +0900\r\n");
  EXPECT_EQ(out, "2024/12/25 12:00:00");
  GetMailDate(out, "Subject: x\r\n");
  EXPECT_EQ(out, "-0000/00/00 00:00:00");
  GetMailDate(out, "Received: from x by y\r\n");
  EXPECT_EQ(out, "-0000/00/00 00:00:00");
  EXPECT_TRUE(StripDerivedDateMark(out));
  EXPECT_EQ(out, "0000/00/00 00:00:00");
  EXPECT_FALSE(StripDerivedDateMark(out));
  EXPECT_EQ(out, "0000/00/00 00:00:00");
}

TEST(FormatRfcDateJst, DayNameFromTheDate) {
  tarn::CivilTime t;
  t.year = 2004, t.month = 1, t.day = 5, t.hour = 9, t.minute = 5, t.second = 3;
  t.weekday = 0;  // ignored: the name follows from the date
  EXPECT_EQ(FormatRfcDateJst(t), "Mon, 5 Jan 2004 09:05:03 +0900");
  // Round trip through the parser.
  std::string text = FormatRfcDateJst(tarn::JapanTime(1700000000));
  ASSERT_TRUE(ParseMailDate(text));
  EXPECT_EQ(text, "2023/11/15 07:13:20");
}

TEST(MakeHeaderChecksumId, SumXorAndValue) {
  std::string out;
  MakeHeaderChecksumId("Date: x\r\n", out);
  EXPECT_EQ(out, "00000267-00000051: x");
  // Message-Id wins over Date; lower-case and prefixed names are selected; "Date:x" is not.
  std::string h1 = "date: x\r\nX-Resent-Date: y\r\nMessage-ID: <a@b>\r\nSubject: s\r\n";
  MakeHeaderChecksumId(h1, out);
  EXPECT_EQ(out.substr(19), "<a@b>");
  std::string h2 = h1 + "Date:x\r\nSubject: other\r\n";
  std::string out2;
  MakeHeaderChecksumId(h2, out2);
  EXPECT_EQ(out, out2);
  // Bytes above 0x7F count as negative: one byte 0xFF in a selected line subtracts one.
  std::string a, b;
  MakeHeaderChecksumId("Date: " + Hex("FF") + "\r\n", a);
  MakeHeaderChecksumId("Date: \r\n", b);
  EXPECT_EQ(std::stoul(a.substr(0, 8), nullptr, 16) + 1, std::stoul(b.substr(0, 8), nullptr, 16));
  MakeHeaderChecksumId("", out);
  EXPECT_EQ(out, "00000000-00000000: ");
}

TEST(TruncateForLog, CutsAt445Or446) {
  EXPECT_EQ(TruncateForLog("abc \r\n\t"), "abc");
  std::string s450(450, 'a');
  EXPECT_EQ(TruncateForLog(s450), s450);
  std::string out = TruncateForLog(std::string(451, 'a'));
  EXPECT_EQ(out, std::string(445, 'a') + " ...");
  // Byte 445 (index 444) a lead byte: its character is kept whole.
  std::string dbcs = std::string(444, 'a') + Hex("82 A0") + std::string(10, 'b');
  EXPECT_EQ(TruncateForLog(dbcs), std::string(444, 'a') + Hex("82 A0") + " ...");
  // Byte 446 a lead byte: 445 bytes.
  dbcs = std::string(445, 'a') + Hex("82 A0") + std::string(10, 'b');
  EXPECT_EQ(TruncateForLog(dbcs), std::string(445, 'a') + " ...");
}

TEST(IsMultipartMail, FirstContentType) {
  EXPECT_EQ(IsMultipartMail("Content-Type: Multipart/Mixed; boundary=x\r\n"), 0);
  EXPECT_EQ(IsMultipartMail("Subject: x\r\n"), -1);
  EXPECT_EQ(IsMultipartMail("Content-Type: text/plain\r\nContent-Type: multipart/mixed\r\n"), -1);
}

TEST(LineEnds, RemoveAndNormalise) {
  int turns = 0;
  tarn::ClockHooks hooks;
  hooks.yield = [&] { ++turns; };
  tarn::SetClockHooks(hooks);

  std::string t = "a\r\nb\rc\n";
  RemoveCarriageReturns(t);
  EXPECT_EQ(t, "a\nbc\n");
  EXPECT_EQ(turns, 1);

  // A large text gives the GUI thread about a hundred turns and loses only the CRs.
  std::string big;
  for (int i = 0; i < 100000; ++i) big += "line of text\r\n";
  turns = 0;
  RemoveCarriageReturns(big);
  EXPECT_EQ(big.size(), 100000u * 13);
  EXPECT_EQ(big.find('\r'), std::string::npos);
  EXPECT_GE(turns, 20);
  EXPECT_LE(turns, 102);

  EXPECT_EQ(NormalizeLineBreaks("a\r\nb\rc\nd\n\re"), "a\r\nb\r\nc\r\nd\r\n\r\ne");
  // A broken lead byte before a line end does not swallow it.
  EXPECT_EQ(NormalizeLineBreaks(Hex("82 0A 41")), Hex("82 0D 0A 41"));
  t = "x\ny";
  AdjustLineBreaksInPlace(t);
  EXPECT_EQ(t, "x\r\ny");
  for (const std::string& in : {std::string("\r\r\n\n\r"), std::string("\n\r\n"), std::string("a\r\nb"),
                                std::string("\rx\n"), Hex("82 0D 82 0A"), std::string()}) {
    std::string inPlace = in;
    NormalizeLineBreaksInPlace(inPlace);
    EXPECT_EQ(inPlace, NormalizeLineBreaks(in)) << in.size();
  }
  tarn::ResetClockHooks();
}
