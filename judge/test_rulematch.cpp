/*
 * Tests MatchRuleFiles, which tries the deny-list or template files for one mail in the header or
 * body stage. It returns the number of the first file whose elements hold and hands back that
 * file's comment, or returns -1. The fixture builds each mail from one spam varied by M, copies
 * its header fields into the shared MailHeaderFields, fixes the wall clock and writes rule files
 * into the test folder. A corpus table checks each field and value form under both kinds; the
 * other tests cover number order, skipped files, switches, relay test mode, account lines, body
 * counts, the template cache, folding, no-ip lists, caller line lists and keep-alive.
 * ResetCheckRunState runs at set-up and tear-down so run state never carries over between tests.
 */
#include "judge/rulematch.h"

#include <gtest/gtest.h>

#include "app/checkstate.h"
#include "judge/judge_testkit.h"
#include "judge/rulefile.h"
#include "platform/fileio.h"

using judgetest::JudgeTest;

namespace {

// The mails of the corpus. Every one starts from the same spam and changes what its name says.
enum class M {
  Spam,        // double-byte subject and body, single part, 4000 bytes, dated 5 days before now
  Ascii,       // no double-byte character anywhere
  Multipart,   // attachments "a.EXE" and "readme.txt"
  Noname,      // one attachment the decoder named noname.dat
  NoDate,      // the date text of a mail without any date
  EmptyDate,   // no date text at all
  BadDate,     // a date text that is no date (30 February)
  Future,      // dated a day and a half after now
  Hotmail,     // sent through Hotmail's web interface from 198.51.100.7
  OrigIpOnly,  // X-Originating-IP without the web-mail sender line
};

// Use copies these fields into the shared header fields. A multipart value of -1 marks a single
// part and 0 marks a multipart mail. The attachments text is a comma-separated list of quoted
// names handed straight to the matcher.
struct TestMail {
  std::string header, subject, dateText, body, attachments;
  int size = 4000;
  int multipart = -1;
};

// Every line, the last one included, ends in CRLF.
std::string Crlf(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

TestMail MakeMail(M kind) {
  TestMail m;
  std::string subject = "未承諾広告 Buy NOW";
  std::string extra, contentType = "text/plain; charset=iso-2022-jp";
  m.body = Crlf({"Hello friend", "CLICK here: http://bad.example/", "ｆｒｅｅ ｍｏｎｅｙ"});
  m.dateText = "2004/01/05 12:34:56";
  switch (kind) {
    case M::Ascii:
      subject = "Hello";
      m.body = Crlf({"hi there"});
      break;
    case M::Multipart:
      m.multipart = 0;
      m.attachments = "\"a.EXE\", \"readme.txt\"";
      contentType = "multipart/mixed; boundary=\"b1\"";
      break;
    // Only the attachment list and the multipart flag change here; the content type stays
    // text/plain.
    case M::Noname:
      m.multipart = 0;
      m.attachments = "\"noname.dat\"";
      break;
    case M::NoDate: m.dateText = "0000/00/00 00:00:00"; break;
    case M::EmptyDate: m.dateText = ""; break;
    case M::BadDate: m.dateText = "2004/02/30 00:00:00"; break;
    case M::Future: m.dateText = "2004/01/12 00:00:00"; break;
    case M::Hotmail:
      extra = "X-Originating-IP: [198.51.100.7]\r\nX-Originating-Email: [someone@hotmail.com]\r\n";
      break;
    case M::OrigIpOnly: extra = "X-Originating-IP: [198.51.100.7]\r\n"; break;
    default: break;
  }
  m.subject = subject;
  m.header = Crlf({"Return-Path: <spam@mail.bad.example>",
                   "Received: from mx.bad.example (unknown [192.0.2.10]) by mail.isp.example with SMTP id x; "
                   "Mon, 5 Jan 2004 12:34:56 +0900",
                   "From: \"Sender\" <Spam@Bad.Example>", "To: user@isp.example", "Subject: " + subject,
                   "Date: Mon, 5 Jan 2004 12:34:56 +0900", "X-Mailer: SpamMailer 1.0", "X-Flag:yes",
                   "Content-Type: " + contentType}) +
             extra + "X-TRN-POP3Engine: 2.31\r\n";
  return m;
}

// The body stage's inputs: the raw body as the stage received it, and its lines without CR each
// followed by "\n".
std::string Prepared(const std::string& body) {
  // Dropping every CR turns the CRLF body lines into the LF-terminated lines the body stage takes.
  std::string p;
  for (char c : body)
    if (c != '\r') p += c;
  return p;
}

class RuleMatchTest : public JudgeTest {
 protected:
  // MBCS_CNT is the double-byte count that the body "$$" rows are judged against (Spam is over it,
  // Ascii within it).
  void SetUp() override {
    JudgeTest::SetUp();
    ResetCheckRunState();
    Settings().Mail.MBCS_CNT = 4;
    // Now is 2004/01/10 12:00:00 in Japan.
    tarn::CivilTime now;
    // Hour 3 is used so that, with Japan's nine-hour offset, the clock reads the 12:00 given
    // above.
    now.year = 2004, now.month = 1, now.day = 10, now.hour = 3;
    int64_t wall = tarn::UnixFromCivil(now);
    tarn::ClockHooks hooks;
    hooks.wallClock = [wall] { return wall; };
    tarn::SetClockHooks(hooks);
  }
  void TearDown() override {
    ResetCheckRunState();
    JudgeTest::TearDown();
  }

  // Clearing the fold caches keeps folded text of the previous mail from answering for the new
  // one.
  void Use(M kind) {
    mail = MakeMail(kind);
    TMailHeaderFields& f = MailHeaderFields();
    f.Subject = mail.subject;
    f.DateText = mail.dateText;
    f.MailSize = mail.size;
    f.MultipartIndicator = mail.multipart;
    JudgeOutcome().ClearFoldCaches();
  }

  void WriteRule(int kind, int n, const std::string& comment, const std::string& account, const std::string& needed,
                 const std::string& stage, const std::vector<std::string>& elements) {
    TRuleFile f{kRuleFileVersion, comment, account, needed, stage, elements};
    std::string path = RuleFilePath(dir.Path(), kind, n);
    // The LIST or PLUS folder is created on demand, so any kind and number can be written into a
    // fresh test folder.
    ASSERT_TRUE(tarn::ForceDirectories(tarn::DirName(path)));
    ASSERT_TRUE(tarn::SaveLines(path, RuleFileLines(f)));
  }
  // Raw bytes allow files that RuleFileLines would never produce, such as short or empty ones.
  void WriteRaw(int kind, int n, const std::string& bytes) {
    std::string path = RuleFilePath(dir.Path(), kind, n);
    tarn::test::WriteFile(path, bytes);
  }

  // One evaluation of a family in a stage for account index `account`.
  int Match(int kind, char stage, int account = 0, int converted = 0) {
    // Both body inputs are rebuilt from mail.body on every call, so a change to mail.body between
    // calls is seen without calling Use again.
    raw = mail.body;
    prepared = Prepared(mail.body);
    bool body = stage == 'B';
    // Only the body stage gets body pointers. The header stage passes null, which is why a body
    // element fails there. The last argument chooses the converted-body fold caches.
    return MatchRuleFiles(*form, account, mail.header, body ? &raw : nullptr, body ? &prepared : nullptr, comment,
                          kind, mail.attachments, converted);
  }

  TestMail mail;
  std::string raw, prepared, comment;
};

// holds is the deny-list answer and also the template answer unless templateHolds is 0 or 1.
struct Row {
  const char* name;
  std::vector<std::string> elements;
  bool holds;
  M mail = M::Spam;
  char stage = 'H';
  std::string needed = "0";
  int templateHolds = -1;  // when a template answers otherwise (it stops at the N-th counting element)
};

// The corpus: one rule file per row, tried as deny list FGL000 and as template PLS000 against one
// mail. Element lines are written as they stand in the files.
const Row kCorpus[] = {
    // Address fields: value lower-cased unless the case digit is 1; address-list entry forms.
    {"from domain", {"00000000 From: @bad.example"}, true},
    {"from domain, case kept, same case", {"01000000 From: @Bad.Example"}, true},
    {"from domain, case kept, other case", {"01000000 From: @bad.example"}, false},
    {"from address", {"00000000 From: spam@bad.example"}, true},
    {"return-path subdomain", {"00000000 Return-Path: @@bad.example"}, true},
    {"@@ does not take the domain itself", {"00000000 From: @@bad.example"}, false},
    {"from wildcard address", {"00000000 From: *@bad.*"}, true},
    {"from wildcard domain", {"00000000 From: @*.example"}, true},
    {"from alternatives", {"00000000 From: ||nobody@x.example|@bad.example"}, true},
    {"from has neither alternative", {"10000000 From: ||zzz|qqq"}, true},
    {"from has one alternative", {"10000000 From: ||zzz|sender"}, false},
    {"from equals the whole value", {"20000000 From: \"sender\" <spam@bad.example>"}, true},
    {"from equals a part only", {"20000000 From: spam@bad.example"}, false},
    {"from pattern keeps case", {"00000000 From: ##/<Spam@/k"}, true},
    {"from pattern other case", {"00000000 From: ##/<spam@/k"}, false},
    {"from pattern absent", {"10000000 From: ##/nobody/k"}, true},
    {"from plain text", {"00000000 From: sender"}, true},
    {"to does not contain, present", {"10000000 To: user@isp.example"}, false},
    {"cc missing", {"30000000 Cc: "}, true},
    {"to missing, present", {"30000000 To: "}, false},

    // Subject.
    {"subject", {"00000000 Subject: buy now"}, true},
    {"subject, case kept", {"01000000 Subject: Buy NOW"}, true},
    {"subject, case kept, other case", {"01000000 Subject: buy now"}, false},
    {"subject all parts", {"00000000 Subject: &&未承諾&now"}, true},
    {"subject one part missing", {"00000000 Subject: &&未承諾&later"}, false},
    {"subject without double-byte, has some", {"00000000 Subject: $$"}, false},
    {"subject without double-byte", {"00000000 Subject: $$"}, true, M::Ascii},
    {"subject folded", {"00000000 Subject: ^^ＢＵＹ"}, true},
    {"subject pattern", {"00000000 Subject: ##/未承諾/k"}, true},
    {"subject equals", {"20000000 Subject: 未承諾広告 buy now"}, true},

    // Whole header.
    {"header text", {"00000000 <header> x-mailer: spammailer"}, true},
    {"header pattern", {"00000000 <header> ##/^X-Mailer: Spam/km"}, true},
    {"header pattern, does not contain", {"10000000 <header> ##/^X-Mailer: Spam/km"}, false},
    {"header ## with criterion 2 is text", {"20000000 <header> ##/^X-Mailer/km"}, false},
    {"header without double-byte, has some", {"00000000 <header> $$"}, false},
    {"header without double-byte", {"00000000 <header> $$"}, true, M::Ascii},
    {"header parts on two lines", {"00000000 <header> &&x-mailer&isp.example"}, true},
    {"header folded", {"00000000 <header> ^^Ｘ－ｍａｉｌｅｒ： ｓｐａｍ"}, true},
    {"header folded, criterion 2 never counts", {"20000000 <header> ^^x-mailer"}, false},

    // Body, in the body stage.
    {"body text", {"00000000 <body> click here"}, true, M::Spam, 'B'},
    {"body parts on two lines", {"00000000 <body> &&hello&click"}, true, M::Spam, 'B'},
    {"body part missing", {"00000000 <body> &&hello&nothing"}, false, M::Spam, 'B'},
    {"body pattern keeps case", {"00000000 <body> ##/CLICK/k"}, true, M::Spam, 'B'},
    {"body pattern other case", {"00000000 <body> ##/click/k"}, false, M::Spam, 'B'},
    {"body over MBCS_CNT double-byte", {"00000000 <body> $$"}, false, M::Spam, 'B'},
    {"body within MBCS_CNT double-byte", {"00000000 <body> $$"}, true, M::Ascii, 'B'},
    {"body folded", {"00000000 <body> ^^free money"}, true, M::Spam, 'B'},
    {"body element in the header stage sees no body", {"00000000 <body> click"}, false},

    // Size (4000 bytes).
    {"larger than 3KB", {"00000000 <size> 3"}, true},
    {"larger than 4KB", {"00000000 <size> 4"}, false},
    {"smaller than 5KB", {"00000000 <size> -5"}, true},
    {"smaller than 3KB", {"00000000 <size> -3"}, false},
    {"size 0 neither counts nor fails", {"00100000 <size> 0", "00000000 Subject: buy"}, true, M::Spam, 'H', "1"},
    {"size text neither counts nor fails", {"00100000 <size> x", "00000000 Subject: buy"}, true, M::Spam, 'H', "1"},
    {"size missing neither counts nor fails", {"30100000 <size> ", "00000000 Subject: buy"}, true, M::Spam, 'H', "1"},
    {"required size fails", {"00100000 <size> -3", "00000000 Subject: buy"}, false, M::Spam, 'H', "1"},
    {"size 0 alone", {"00000000 <size> 0"}, false},

    // Date (now 2004/01/10 12:00:00; the mail 2004/01/05 12:34:56).
    {"older than 3 days", {"00000000 <date> 3:0"}, true},
    {"older than 6 days", {"00000000 <date> 6:0"}, false},
    {"both sides off", {"00000000 <date> 0:0"}, false},
    {"00 is zero days, not off", {"00000000 <date> 00:0"}, true},
    {"newer than 1 day ahead, past mail", {"00000000 <date> 0:1"}, false},
    {"newer than 1 day ahead", {"00000000 <date> 0:1"}, true, M::Future},
    {"bad first part ends the test", {"00000000 <date> x:1"}, false, M::Future},
    {"bad second part after a hit", {"00000000 <date> 3:x"}, true},
    {"date value without colon", {"00000000 <date> 3"}, false},
    {"date value ending in colon", {"00000000 <date> 3:"}, false},
    {"no date finds nothing", {"00000000 <date> 00:0"}, false, M::NoDate},
    {"no date, criterion 1", {"10000000 <date> 3:0"}, true, M::NoDate},
    {"empty date is now", {"00000000 <date> 00:0"}, false, M::EmptyDate},
    {"empty date is now, negative side", {"00000000 <date> -1:0"}, true, M::EmptyDate},
    {"invalid date is now", {"00000000 <date> -1:0"}, true, M::BadDate},

    // Attachments.
    {"multipart", {"00000000 <attachment> "}, true, M::Multipart},
    {"single part", {"00000000 <attachment> "}, false},
    {"single part, criterion ignored", {"10000000 <attachment> "}, false},
    {"extension list", {"00000000 <file-ext> exe:com"}, true, M::Multipart},
    {"extension not listed", {"00000000 <file-ext> com"}, false, M::Multipart},
    {"extension with dot and capitals", {"00000000 <file-ext> .TXT"}, true, M::Multipart},
    {"noname.dat is never looked at", {"00000000 <file-ext> dat"}, false, M::Noname},
    {"single part has no extension", {"00000000 <file-ext> exe"}, false},
    {"file name", {"00000000 <file-name> README.TXT"}, true, M::Multipart},
    {"file name part", {"00000000 <file-name> readme"}, false, M::Multipart},
    {"file name list with blanks", {"00000000 <file-name> x.doc : readme.txt"}, true, M::Multipart},

    // Relay address (Received from [192.0.2.10]).
    {"relay address", {"00000000 <ip-address> 192.0.2.10"}, true},
    {"relay range", {"00000000 <ip-address> 192.0.2.0-192.0.2.255"}, true},
    {"other relay address", {"00000000 <ip-address> 10.0.0.1"}, false},
    {"not from an address", {"10000000 <ip-address> 10.0.0.1"}, true},
    {"relay criterion 2 never counts", {"20000000 <ip-address> 192.0.2.10"}, false},
    {"three ends find nothing", {"00000000 <ip-address> 1.1.1.1-2.2.2.2-3.3.3.3"}, false},
    {"three ends, criterion 1", {"10000000 <ip-address> 1.1.1.1-2.2.2.2-3.3.3.3"}, true},
    {"alternatives are no range", {"00000000 <ip-address> ||192.0.2.10"}, false},
    {"web-mail browser address", {"00000000 <ip-address> 198.51.100.7"}, true, M::Hotmail},
    {"web-mail address decides", {"00000000 <ip-address> 192.0.2.10"}, false, M::Hotmail},
    {"originating address without web-mail", {"00000000 <ip-address> 198.51.100.7"}, false, M::OrigIpOnly},
    {"received decides without web-mail", {"00000000 <ip-address> 192.0.2.10"}, true, M::OrigIpOnly},

    // Other header names.
    {"header name", {"00000000 X-Mailer: spammailer"}, true},
    {"header name, any case", {"00000000 x-mailer: SPAMMAILER"}, true},
    {"header name pattern", {"00000000 X-Mailer: ##/^Spam/k"}, true},
    {"header value written without the blank", {"20000000 X-Flag: yes"}, true},
    {"header name missing", {"30000000 X-Other: "}, true},
    {"header name missing, present", {"30000000 X-Mailer: "}, false},
    {"missing with a pseudo-field", {"30000000 <header> "}, false},

    // Count rules.
    {"two of three", {"00000000 Subject: buy", "00000000 Subject: nothing", "00000000 X-Mailer: spam"}, true,
     M::Spam, 'H', "2"},
    {"all of three", {"00000000 Subject: buy", "00000000 Subject: nothing", "00000000 X-Mailer: spam"}, false},
    {"needed equal to elements", {"00000000 Subject: buy", "00000000 Subject: nothing"}, false, M::Spam, 'H', "2"},
    {"required fails after enough counted", {"00000000 Subject: buy", "00100000 Subject: nothing"}, false, M::Spam,
     'H', "1", 1},
    {"required fails first", {"00100000 Subject: nothing", "00000000 Subject: buy"}, false, M::Spam, 'H', "1"},
    {"empty line ends the elements", {"00000000 Subject: buy", "", "00100000 Subject: nothing"}, true, M::Spam, 'H',
     "1"},
    {"needed 0 counts lines after the end", {"00000000 Subject: buy", ""}, false},
    {"needed over the elements", {"00000000 Subject: buy", "00000000 X-Mailer: spam"}, false, M::Spam, 'H', "3"},
    {"needed not a number", {"00000000 Subject: buy"}, false, M::Spam, 'H', "x"},
    {"needed negative", {"00000000 Subject: buy"}, false, M::Spam, 'H', "-1"},

    // Malformed element lines make the file invalid, even beside an element that counts.
    {"short element line", {"00000000 Subject: buy", "0"}, false, M::Spam, 'H', "1"},
    {"field without separator", {"00000000 Subject: buy", "10000000 From:x@y"}, false, M::Spam, 'H', "1"},
    {"field without colon", {"00000000 Subject: buy", "10000000 From x"}, false, M::Spam, 'H', "1"},
};

// Both kinds' file 0 are removed before each write, so only the row's own file is tried. A row
// that holds must return 0 and hand back the row name, which is written as the file's comment. The
// account line "0" matches the default account index 0.
TEST_F(RuleMatchTest, CorpusOfFieldsValueFormsAndCountRules) {
  for (const Row& row : kCorpus) {
    SCOPED_TRACE(row.name);
    for (int kind : {kRuleKindDenyList, kRuleKindTemplate}) {
      tarn::RemoveFile(RuleFilePath(dir.Path(), kRuleKindDenyList, 0));
      tarn::RemoveFile(RuleFilePath(dir.Path(), kRuleKindTemplate, 0));
      WriteRule(kind, 0, row.name, "0", row.needed, std::string(1, row.stage), row.elements);
      Use(row.mail);
      // Only rows that set templateHolds differ between the kinds. Here that is a required element
      // that fails after enough elements have already counted, which a template never reaches.
      bool holds = kind == kRuleKindTemplate && row.templateHolds >= 0 ? row.templateHolds == 1 : row.holds;
      // The comment is cleared so that a match cannot pass on a comment left from the previous
      // row.
      comment.clear();
      EXPECT_EQ(Match(kind, row.stage), holds ? 0 : -1) << (kind == kRuleKindTemplate ? "template" : "deny list");
      if (holds) {
        EXPECT_EQ(comment, row.name);
      }
    }
  }
}

// Files are written in the order 10, 3, 1. File 1 does not hold, so the answer is 3: the lowest
// number that holds, not the first file written.
TEST_F(RuleMatchTest, FirstFileInNumberOrderWithItsCommentAndReason) {
  WriteRule(kRuleKindDenyList, 10, "ten", "0", "0", "H", {"00000000 Subject: buy"});
  WriteRule(kRuleKindDenyList, 3, "as three", "0", "0", "H", {"00000000 From: @bad.example"});
  WriteRule(kRuleKindDenyList, 1, "one", "0", "0", "H", {"00000000 Subject: nothing"});
  Use(M::Spam);
  int n = Match(kRuleKindDenyList, 'H');
  EXPECT_EQ(n, 3);
  EXPECT_EQ(comment, "as three");
  // FormatReason builds the file name from the number and the family, and takes the stage from the
  // reason constant.
  EXPECT_EQ(FormatReason(reason::kDenyListH, {n, comment}),
            "削除理由 ： 禁止リスト@複数要素 （FGL003.TXT : TYPE-H） の条件が成立した\r\nコメント ： as three");

  // The deny lists written above are header-stage files, so this body-stage call sees only the new
  // template.
  WriteRule(kRuleKindTemplate, 7, "テンプレート", "0", "0", "B", {"00000000 <body> click"});
  n = Match(kRuleKindTemplate, 'B');
  EXPECT_EQ(n, 7);
  EXPECT_EQ(FormatReason(reason::kTemplateB, {n, comment}),
            "削除理由 ： テンプレート （PLS007.TXT : TYPE-B） の条件が成立した\r\nコメント ： テンプレート");

  // The comment is handed back cut to the caller's buffer, never inside a double-byte character.
  std::string longComment = "x";
  // One single-byte character followed by 30000 double-byte characters, far longer than the
  // comment the caller gets back.
  for (int i = 0; i < 30000; ++i) longComment += "漢";
  WriteRule(kRuleKindDenyList, 2, longComment, "0", "0", "H", {"00000000 Subject: buy"});
  EXPECT_EQ(Match(kRuleKindDenyList, 'H'), 2);
  // The returned comment is 51199 bytes and equals the same-length prefix of the written comment.
  EXPECT_EQ(comment.size(), 51199u);
  EXPECT_EQ(comment, longComment.substr(0, 51199));
}

// Files 0 to 3 are passed over without stopping the walk: four head lines, an empty file, no
// elements with needed 0, and needed 1 with no elements.
TEST_F(RuleMatchTest, ShortOrUnreadableFilesArePassedOver) {
  Use(M::Spam);
  WriteRaw(kRuleKindDenyList, 0, "2.31\r\nfour lines\r\n0\r\n0\r\n");
  WriteRaw(kRuleKindDenyList, 1, "");
  WriteRaw(kRuleKindDenyList, 2, "2.31\r\nno elements\r\n0\r\n0\r\nH\r\n");
  WriteRaw(kRuleKindDenyList, 3, "2.31\r\nneeded 1, no elements\r\n0\r\n1\r\nH\r\n");
  WriteRule(kRuleKindDenyList, 4, "unreadable", "0", "0", "H", {"00000000 Subject: buy"});
  WriteRule(kRuleKindDenyList, 5, "good", "0", "0", "H", {"00000000 Subject: buy"});
  // With reads of FGL004 failing, the walk goes on to 5; once the hook is cleared, 4 is read and
  // holds.
  tarn::SetFileFaultHook([](std::string_view op, const std::string& path) {
    return op == "read" && path.find("FGL004") != std::string::npos;
  });
  EXPECT_EQ(Match(kRuleKindDenyList, 'H'), 5);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(Match(kRuleKindDenyList, 'H'), 4);
}

// A comment beginning with "=" switches the file off even though its element holds.
TEST_F(RuleMatchTest, SwitchedOffByCommentAndByTemplateSwitches) {
  Use(M::Spam);
  const std::vector<std::string> hit = {"00000000 Subject: buy"};
  WriteRule(kRuleKindDenyList, 0, "=off", "0", "0", "H", hit);
  EXPECT_EQ(Match(kRuleKindDenyList, 'H'), -1);

  for (int n : {5, 6, 7, 8}) WriteRule(kRuleKindTemplate, n, "t", "0", "0", "H", hit);
  // These are the switches the matcher reads, so loading into them changes the next match.
  auto& sw = CheckRunState().TemplateSwitches;
  // PLUS.CFG: template 5 off, 6 "no template", 7 an unknown value; 8 on.
  std::string cfg(1000, '\x01');
  cfg[5] = 0, cfg[6] = '\xff', cfg[7] = 2;
  tarn::test::WriteFile(TemplateSwitchPath(dir.Path()), cfg);
  ASSERT_EQ(LoadTemplateSwitches(dir.Path(), sw), tarn::ReadStatus::Ok);
  // Only the value 1 turns a template on: 0, 0xFF and 2 all pass over their templates, and 8 is
  // the first that holds.
  EXPECT_EQ(Match(kRuleKindTemplate, 'H'), 8);

  tarn::RemoveFile(TemplateSwitchPath(dir.Path()));
  ASSERT_EQ(LoadTemplateSwitches(dir.Path(), sw), tarn::ReadStatus::Missing);
  // A missing PLUS.CFG turns every template back on, so 5 answers again.
  EXPECT_EQ(Match(kRuleKindTemplate, 'H'), 5);

  WriteRule(kRuleKindTemplate, 5, "=t", "0", "0", "H", hit);
  EXPECT_EQ(Match(kRuleKindTemplate, 'H'), 6);
}

// In relay test mode no deny list is tried, and template 899 is passed over while 950 is tried
// despite its "=" comment.
TEST_F(RuleMatchTest, RelayTestModeTriesOnlyHighTemplatesAndIgnoresTheirCommentSwitch) {
  Use(M::Spam);
  const std::vector<std::string> hit = {"00000000 <ip-address> 192.0.2.10"};
  WriteRule(kRuleKindDenyList, 0, "list", "0", "0", "H", hit);
  WriteRule(kRuleKindTemplate, 899, "low", "0", "0", "H", hit);
  WriteRule(kRuleKindTemplate, 950, "=relay test", "0", "0", "H", hit);
  JudgeOutcome().RelayIpTestMode = 1;
  EXPECT_EQ(Match(kRuleKindDenyList, 'H'), -1);
  EXPECT_EQ(Match(kRuleKindTemplate, 'H'), 950);
  EXPECT_EQ(comment, "=relay test");
  // Outside the mode, the lowest template that holds wins (899), and the deny list answers again.
  JudgeOutcome().RelayIpTestMode = 0;
  EXPECT_EQ(Match(kRuleKindTemplate, 'H'), 899);
  EXPECT_EQ(Match(kRuleKindDenyList, 'H'), 0);
}

// Line "0" holds for any account and "3" only for index 2. "10" holds for index 9, while "11", a
// non-number, an empty line and "-1" hold for none of the indices tried.
TEST_F(RuleMatchTest, AccountLineSelectsTheAccount) {
  Use(M::Spam);
  struct Case {
    std::string line;
    int account;
    bool holds;
  } cases[] = {{"0", 0, true},  {"0", 9, true},   {"3", 2, true},  {"3", 0, false}, {"10", 9, true},
               {"11", 9, false}, {"x", 0, false}, {"", 0, false}, {"-1", 0, false}};
  for (const auto& c : cases) {
    WriteRule(kRuleKindDenyList, 0, "a", c.line, "0", "H", {"00000000 Subject: buy"});
    EXPECT_EQ(Match(kRuleKindDenyList, 'H', c.account), c.holds ? 0 : -1) << "'" << c.line << "' " << c.account;
  }
}

// The accounts are set so that file 0 (line "3") is index 2, file 1 is switched off, and file 2
// (line "1") is index 0. File 4 has a lower-case stage.
TEST_F(RuleMatchTest, StagesAndBodyRuleCounts) {
  Use(M::Spam);
  TJudgeOutcome& o = JudgeOutcome();
  WriteRule(kRuleKindDenyList, 0, "body list", "3", "0", "B", {"00000000 <body> click"});
  WriteRule(kRuleKindDenyList, 1, "=body list, off", "3", "0", "B", {"00000000 <body> click"});
  WriteRule(kRuleKindDenyList, 2, "body list, other account", "1", "0", "B", {"00000000 <body> click"});
  WriteRule(kRuleKindDenyList, 3, "header list", "0", "0", "H", {"00000000 Subject: nothing"});
  WriteRule(kRuleKindDenyList, 4, "lower-case stage", "0", "0", "b", {"00000000 <body> click"});
  o.DenyListBodyCount[5] = 7;  // a stale count of an earlier mail

  // The header stage counts the body lists of the account without evaluating them.
  EXPECT_EQ(Match(kRuleKindDenyList, 'H', 2), -1);
  EXPECT_EQ(o.DenyListBodyCount[2], 1);
  EXPECT_EQ(o.DenyListBodyCount[0], 0);
  EXPECT_EQ(o.DenyListBodyCount[5], 0);
  EXPECT_EQ(Match(kRuleKindDenyList, 'B', 2), 0);
  // Account index 1 corresponds to line "2", which no body file has.
  EXPECT_EQ(Match(kRuleKindDenyList, 'B', 1), -1);

  WriteRule(kRuleKindTemplate, 20, "t", "0", "0", "B", {"00000000 <body> click"});
  WriteRule(kRuleKindTemplate, 21, "t", "0", "0", "B", {"00000000 <body> click"});
  o.TemplateBodyCount = 9;
  // The header stage recomputes the template body count from the two B templates, replacing the 9
  // set above.
  EXPECT_EQ(Match(kRuleKindTemplate, 'H'), -1);
  EXPECT_EQ(o.TemplateBodyCount, 2);
  EXPECT_EQ(Match(kRuleKindTemplate, 'B'), 20);
}

// The first call reads 905 and keeps it. After 905 is rewritten to fail, the cached copy still
// answers 905, while 911 is read from disk each time.
TEST_F(RuleMatchTest, TemplatesNineHundredToNineHundredTenAreReadOncePerRun) {
  Use(M::Spam);
  WriteRule(kRuleKindTemplate, 905, "cached", "0", "0", "H", {"00000000 Subject: buy"});
  WriteRule(kRuleKindTemplate, 911, "not cached", "0", "0", "H", {"00000000 Subject: nothing"});
  EXPECT_EQ(Match(kRuleKindTemplate, 'H'), 905);
  WriteRule(kRuleKindTemplate, 905, "cached", "0", "0", "H", {"00000000 Subject: nothing"});
  WriteRule(kRuleKindTemplate, 911, "not cached", "0", "0", "H", {"00000000 Subject: buy"});
  EXPECT_EQ(Match(kRuleKindTemplate, 'H'), 905);
  // A new run starts with an empty cache; a deleted file is passed over even when cached.
  JudgeOutcome().ClearTemplateCache();
  EXPECT_EQ(Match(kRuleKindTemplate, 'H'), 911);
  // This call fills the cache again. The removed 905 is still passed over, which shows the file's
  // presence is checked even for a cached copy.
  Match(kRuleKindTemplate, 'H');
  tarn::RemoveFile(RuleFilePath(dir.Path(), kRuleKindTemplate, 905));
  WriteRule(kRuleKindTemplate, 911, "not cached", "0", "0", "H", {"00000000 Subject: nothing"});
  EXPECT_EQ(Match(kRuleKindTemplate, 'H'), -1);
}

// "!!" folds with the word file and finds "buynow". "^^" folds without it, so the blank stays and
// the same value misses.
TEST_F(RuleMatchTest, WordFileFoldingAndConvertedBodyCaches) {
  // tarnwk.nul removes the blanks, so "!!" finds "buynow" in "Buy NOW".
  tarn::test::WriteFile(dir.Path() + "/tarnwk.nul", " \r\n");
  Use(M::Spam);
  WriteRule(kRuleKindDenyList, 0, "words", "0", "0", "H", {"00000000 Subject: !!buynow"});
  EXPECT_EQ(Match(kRuleKindDenyList, 'H'), 0);
  WriteRule(kRuleKindDenyList, 0, "words", "0", "0", "H", {"00000000 Subject: ^^buynow"});
  EXPECT_EQ(Match(kRuleKindDenyList, 'H'), -1);

  // The converted body has its own fold caches: a fold of the fetched body does not answer for it.
  WriteRule(kRuleKindDenyList, 0, "converted", "0", "0", "B", {"00000000 <body> ^^converted"});
  // Use is not called between these two calls, so the fetched body's fold caches are not cleared.
  // Passing converted 1 is what makes the new body text get folded afresh.
  EXPECT_EQ(Match(kRuleKindDenyList, 'B', 0, 0), -1);
  mail.body = "converted text\r\n";
  EXPECT_EQ(Match(kRuleKindDenyList, 'B', 0, 1), 0);
}

// A Received line that matches a no-ip pattern is exempt, so its address is not tested; a pattern
// that does not match leaves the relay address in play.
TEST_F(RuleMatchTest, NoIpListExemptsReceivedLines) {
  Use(M::Spam);
  WriteRule(kRuleKindDenyList, 0, "ip", "0", "0", "H", {"00000000 <ip-address> 192.0.2.10"});
  auto& noIp = CheckRunState().LoadedLists[kLoadedNoIp];
  noIp = {"/by mail\\.isp\\.example/k"};
  EXPECT_EQ(Match(kRuleKindDenyList, 'H'), -1);
  noIp = {"/by other\\.example/k"};
  EXPECT_EQ(Match(kRuleKindDenyList, 'H'), 0);
}

// Both elements of this file count and needed is 0, so both must hold. With the texts alone,
// "hidden" and X-Extra are not found; with the caller's lists, both are found.
TEST_F(RuleMatchTest, CallerLineListsAreUsed) {
  // The stages hand over their own lists: the header lines of the first header pass and the body
  // lines after the MIME walk, which may differ from the texts.
  Use(M::Spam);
  WriteRule(kRuleKindDenyList, 0, "lines", "0", "0", "B", {"00000000 <body> hidden", "00000000 X-Extra: yes"});
  std::vector<std::string> header = {"X-Extra: yes"};
  std::vector<std::string> body = {"hidden line"};
  raw = mail.body;
  prepared = Prepared(mail.body);
  EXPECT_EQ(MatchRuleFiles(*form, 0, mail.header, &raw, &prepared, comment, kRuleKindDenyList, "", 0), -1);
  EXPECT_EQ(MatchRuleFiles(*form, 0, mail.header, &raw, &prepared, comment, kRuleKindDenyList, "", 0,
                           TRuleLineLists{&header, &body}),
            0);
}

// A socket number marks the session as live. The keep-alive interval is 45 s from the current
// time, and each yield adds 20 s, so by the third yield (60 s) a NOOP is due during the
// 200-element walk.
TEST_F(RuleMatchTest, KeepsTheSessionAliveWhileWalkingLongFiles) {
  Use(M::Spam);
  std::vector<std::string> elements(200, "00000000 Subject: buy");
  WriteRule(kRuleKindDenyList, 0, "long", "0", "0", "H", elements);
  TJudgeOutcome& o = JudgeOutcome();
  link.socket = 5;
  o.KeepAliveStart = static_cast<uint32_t>(nowMs / 1000);
  o.KeepAliveInterval = 45;
  // Each yield point moves the clock on by 20 s, so a long element list outlasts the interval.
  tarn::ClockHooks hooks;
  hooks.yield = [this] {
    nowMs += 20000;
    ++yields;
  };
  tarn::SetClockHooks(hooks);
  EXPECT_EQ(Match(kRuleKindDenyList, 'H'), 0);
  EXPECT_FALSE(link.noopTimes.empty());
  EXPECT_GT(yields, 1);
}

}  // namespace
