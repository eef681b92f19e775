#include "pop3/mailsplit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/fastclock.h"
#include "tests/support/fixture.h"
#include "tests/support/tempdir.h"

namespace {

std::string Corpus(const std::string& name) { return tarn::test::Fixture("mail/" + name); }

// The splitter's yields cost nothing here.
class MailSplitTest : public ::testing::Test {
 protected:
  tarn::test::ScopedNoPauses noPauses;
  std::string header, body, names = "stale";
};

TEST_F(MailSplitTest, AttachmentDataLeftOutNothingDecoded) {
  EXPECT_EQ(SplitStoredMail(Corpus("mixed_attach.eml"), header, body, names), 1);
  // The header unfolded, still encoded, no engine lines.
  EXPECT_NE(header.find("\r\nSubject: =?iso-2022-jp?b?GyRCRTpJVSVVJSElJCVrSVUkLRsoQg==?=\r\n"), std::string::npos);
  EXPECT_NE(header.find("Received: from mx.example.jp (mx.example.jp [192.0.2.1]) by pop.example.net; "),
            std::string::npos);
  EXPECT_EQ(header.find("X-TRN-"), std::string::npos);
  EXPECT_TRUE(header.ends_with("MIME-Version: 1.0\r\n"));
  // The text part stays in JIS; the attachments keep their headers and the empty line after them,
  // and lose their data up to the next delimiter.
  EXPECT_NE(body.find("\x1b$BE:IU$r3NG'$7$F$/$@$5$$!#\x1b(B\r\n"), std::string::npos);
  EXPECT_NE(body.find("Content-Transfer-Encoding: base64\r\n\r\n--==MIXED==\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find(" name=\"=?iso-2022-jp?b?GyRCO3FOQRsoQi5kb2M=?=\"\r\n\r\n--==MIXED==--"), std::string::npos)
      << body;
  EXPECT_EQ(body.find("JVBERi0xLjQK"), std::string::npos);
  EXPECT_EQ(body.find("UEsDBAAA"), std::string::npos);
  EXPECT_EQ(names, "");
}

TEST_F(MailSplitTest, SinglePartStaysEncoded) {
  SplitStoredMail(Corpus("utf8_qp.eml"), header, body, names);
  EXPECT_TRUE(body.starts_with("=E5=BC=95=E7=94=A8"));
  EXPECT_TRUE(body.ends_with("=81=97=E3=81=BE=E3=81=99=E3=80=82"));
  EXPECT_NE(header.find("Subject: =?utf-8?q?"), std::string::npos);

  // A folded Subject is unfolded onto one line; no empty line is left in the header.
  SplitStoredMail("Subject: =?a?B?QQ==?=\r\n =?a?B?Qg==?=\r\nX: 1\r\n\r\nbody  \r\n\r\n", header, body, names);
  EXPECT_EQ(header, "Subject: =?a?B?QQ==?==?a?B?Qg==?=\r\nX: 1\r\n");
  EXPECT_EQ(body, "body");
}

TEST_F(MailSplitTest, EmbeddedMessageHeaderUnfolded) {
  SplitStoredMail("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n"
                  "Subject: a\r\n b\r\nFrom: x\r\n\r\ninner body\r\n--b--\r\n",
                  header, body, names);
  EXPECT_EQ(body, "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: ab\r\nFrom: x\r\n\r\ninner body\r\n\r\n\r\n--b--");
}

TEST_F(MailSplitTest, TextPartWithNameIsShown) {
  // A text part that carries a name is text first: its lines stay.
  SplitStoredMail("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain; name=a.txt\r\n\r\n"
                  "shown\r\n--b\r\nContent-Type: application/pdf;\r\n name=a.pdf\r\n\r\nhidden\r\n--b--\r\n",
                  header, body, names);
  EXPECT_NE(body.find("shown"), std::string::npos);
  EXPECT_EQ(body.find("hidden"), std::string::npos);
  EXPECT_NE(body.find(" name=a.pdf\r\n\r\n--b--"), std::string::npos) << body;
}

TEST_F(MailSplitTest, EmptyAndHeaderOnly) {
  SplitStoredMail("", header, body, names);
  EXPECT_EQ(header + body + names, "");
  SplitStoredMail("Subject: x", header, body, names);
  EXPECT_EQ(header, "Subject: x\r\n");
  EXPECT_EQ(body, "");
  // A text that begins with an empty line has no header line and so no body, as the decoder has it:
  // its header lines are never shown as body text.
  for (const char* text : {"\r\nSubject: x\r\n\r\nbody\r\n", "\nSubject: x\n\nbody\n",
                           "\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\ntext\r\n--b--\r\n"}) {
    body = "stale";
    SplitStoredMail(text, header, body, names);
    EXPECT_EQ(header + body + names, "") << text;
  }
}

}  // namespace
