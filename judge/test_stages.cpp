// The header and body stages and the quick test, rule by rule where the stored-mail fixtures cannot
// reach: the second header pass, the relay test mode, the built-in keep rules, the checkpoints, and
// the bounds of the size, double-byte, required-address and attachment rules.
#include <initializer_list>

#include "app/checkstate.h"
#include "judge/bodystage.h"
#include "judge/headerstage.h"
#include "judge/judge_testkit.h"
#include "judge/quicktest.h"

using judgetest::StageTestBase;

namespace {

// Each line gets its own CRLF, so {"A", "B"} becomes "A\r\nB\r\n" and an empty list gives an empty
// string, which matches how the stages see a raw header.
std::string Crlf(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

class StageTest : public StageTestBase {
 protected:
  void SetUp() override {
    StageTestBase::SetUp();
    // This is the NOOP interval in seconds. LostConnectionEndsTheStageAtItsNextCheckpoint lowers
    // it to 5 so that a NOOP falls due while a list is being matched.
    Settings().Host[0].NOOP_SEC = 45;
    Settings().Host[0].POP3HostName = "pop.isp.example";
    Settings().Host[0].POP3Display = "Main";
    // The double-byte rule deletes at four counted bytes and keeps at five, as
    // DoubleByteCountBound expects.
    Settings().Mail.MBCS_CNT = 4;
    UseMail("Spammer <spammer@bad.example>", "Hello");
  }

  // This only switches rules on. They stay on for the rest of the test, and only ResetSettings, as
  // in BodyNeedTest, turns them off again.
  void On(std::initializer_list<int> keys) {
    for (int k : keys) Settings().Mail.CHK_DEL[k] = 1;
  }
  // Returns a reference into the run state, so a test fills a loaded list in place. Its entries
  // then stay there for every later stage call in the same test.
  std::vector<std::string>& List(TLoadedList which) { return CheckRunState().LoadedLists[which]; }

  // A mail in hand: the current-mail record and its decoded header.
  void UseMail(const std::string& from, const std::string& subject, const std::string& extra = "") {
    // The record and the raw header text are built from the same values. UseMail also resets To,
    // Return-Path, size, multipart and DateDerived, so a test that needs other values must set
    // them after the call, as the second-pass loop does with DateDerived.
    TMailHeaderFields& f = MailHeaderFields();
    f.From = from;
    f.Subject = subject;
    f.To = "user@isp.example";
    f.ReturnPath = "<bounce@neutral.example>";
    f.MailSize = 2000;
    f.MultipartIndicator = -1;
    f.DateDerived = 0;
    header = Crlf({"Return-Path: " + f.ReturnPath, "From: " + from, "To: " + f.To, "Subject: " + subject}) + extra +
             "X-TRN-POP3Engine: 0.77\r\n";
  }

  // A start of 0 is what NoKeepAliveWithoutStartSeconds uses to show that no NOOP is sent.
  // firstPass 0 selects the reduced second header pass.
  bool Header(int firstPass = 1, uint32_t start = 0) { return JudgeHeader(*form, 0, header, start, firstPass, ""); }
  // names is the attachment-name list handed to the body stage; empty means no attachments.
  bool Body(std::string body, uint32_t start = 0, const std::string& names = "") {
    return JudgeBody(*form, 0, header, body, start, names, 0);
  }

  std::string header;
};

// ---- Built-in keep rules ----

TEST_F(StageTest, EngineErrorKeepFollowsTheCheckRoutinesOwnFlagOnly) {
  // Rule 2 with the sender on list 01 deletes the mail in the header stage, as the first block's
  // DeleteFlag of 1 shows.
  On({2});
  List(kLoadedList01) = {"spammer@bad.example"};
  // A sender writing the engine's words into From and body is judged like any other mail.
  UseMail("POP3Engine <spammer@bad.example>", "Error");
  ASSERT_TRUE(Header());
  ASSERT_TRUE(Body("POP3Engine Error (Message 7)\r\n"));
  EXPECT_EQ(JudgeOutcome().DeleteFlag, 1);
  EXPECT_EQ(JudgeOutcome().KeepFlag, 0);

  // The error report the check routine built itself is kept, also without the allow list switch and
  // in the relay test mode.
  JudgeOutcome().ResetForMail();
  // The keep holds even in relay test mode, where the maker keep below does not apply.
  JudgeOutcome().OwnErrorReport = 1;
  JudgeOutcome().RelayIpTestMode = 1;
  ASSERT_TRUE(Header());
  EXPECT_EQ(JudgeOutcome().KeepFlag, 1);
  EXPECT_EQ(JudgeOutcome().KeepReason, "新着理由 ： メール受信時の例外エラーでチェック不能");

  // Set after a header stage that deleted it, the body stage keeps it and clears the deletion.
  JudgeOutcome().ResetForMail();
  JudgeOutcome().RelayIpTestMode = 0;
  ASSERT_TRUE(Header());
  ASSERT_EQ(JudgeOutcome().DeleteFlag, 1);
  // Set between the stages: the body stage alone turns the earlier deletion into a keep.
  JudgeOutcome().OwnErrorReport = 1;
  ASSERT_TRUE(Body("crash record\r\n"));
  EXPECT_EQ(JudgeOutcome().KeepFlag, 1);
  EXPECT_EQ(JudgeOutcome().DeleteFlag, 0);
  // ResetForMail also clears OwnErrorReport, so the flag cannot carry over to the next mail.
  JudgeOutcome().ResetForMail();
  EXPECT_EQ(JudgeOutcome().OwnErrorReport, 0);
}

TEST_F(StageTest, MakerAllowTextIsOffUntilSet) {
  On({2});
  List(kLoadedList01) = {"maker@tarnwick.example"};
  UseMail("Tarnwick <maker@tarnwick.example>", "Hello");
  ASSERT_TRUE(Header());
  EXPECT_EQ(JudgeOutcome().DeleteFlag, 1);  // no text set: no From keeps a mail

  // This text is part of the From shown above. Once it is set, the sender-list deletion gives way
  // to the maker keep.
  JudgeBuiltins().MakerAllowText = "Tarnwick <maker@";
  JudgeOutcome().ResetForMail();
  ASSERT_TRUE(Header());
  EXPECT_EQ(JudgeOutcome().KeepFlag, 1);
  EXPECT_EQ(JudgeOutcome().DeleteFlag, 0);
  EXPECT_EQ(JudgeOutcome().KeepReason, "新着理由 ： Tarnwick 作者からのメールである");

  JudgeOutcome().ResetForMail();
  // In relay test mode the maker keep is not applied, unlike the keep for the routine's own error
  // report.
  JudgeOutcome().RelayIpTestMode = 1;
  ASSERT_TRUE(Header());
  EXPECT_EQ(JudgeOutcome().KeepFlag, 0);
}

// ---- Which rules run on the second pass and in the relay test mode ----

TEST_F(StageTest, SecondPassAppliesOnlySubjectHeaderAndRegexLists) {
  On({2, 5, 9, 15, 19, 20, 24});
  // A limit of 1 KB against the default 2000-byte mail would delete on a first pass, so the size
  // rule's absence shows here.
  Settings().Mail.MAIL_SIZE = 1;
  List(kLoadedList01) = {"spammer@bad.example"};
  List(kLoadedList07) = {"SALE"};
  List(kLoadedList03) = {"X-Bad: 1"};
  // Entries take the form comment, field, pattern; the expected reason quotes the pattern and
  // field and appends the comment line.
  List(kLoadedList06) = {"rx,Subject:,/lottery/"};
  MailHeaderFields().DateDerived = 1;
  struct Row {
    std::string subject, extra, reason;
  } rows[] = {
      {"Hello", "", ""},  // sender, Date and size rules do not run again
      {"Big SALE", "", "削除理由 ： 禁止リスト@件名の文字列 （SALE） が件名に含まれる"},
      {"Hello", "X-Bad: 1\r\n", "削除理由 ： 禁止リスト@ヘッダーの文字列 （X-Bad: 1） がヘッダーに含まれる"},
      {"lottery", "", "削除理由 ： 禁止リスト@正規表現の （/lottery/） が （Subject:） に含まれる\r\nコメント ： rx"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.subject + " " + r.extra);
    UseMail("Spammer <spammer@bad.example>", r.subject, r.extra);
    // Repeated because UseMail resets DateDerived to 0.
    MailHeaderFields().DateDerived = 1;
    JudgeOutcome().ResetForMail();
    ASSERT_TRUE(Header(0));
    EXPECT_EQ(JudgeOutcome().DeleteFlag, r.reason.empty() ? 0 : 1);
    EXPECT_EQ(JudgeOutcome().DeleteReason, r.reason);
    // The second pass leaves HeaderWithoutCharset at 1 in every row, even though rule 9 is on.
    EXPECT_EQ(JudgeOutcome().HeaderWithoutCharset, 1);
  }
}

TEST_F(StageTest, RelayTestModeLeavesListsAsideButTestsHtml) {
  // Both the sender list and the subject list match this mail, yet relay test mode must leave it
  // undeleted.
  On({2, 24});
  Settings().Mail.HTML_NOMES = 1;
  List(kLoadedList01) = {"spammer@bad.example"};
  List(kLoadedList07) = {"Hello"};
  UseMail("spammer@bad.example", "Hello", "Content-Type: text/html\r\n");
  JudgeOutcome().RelayIpTestMode = 1;
  ASSERT_TRUE(Header());
  EXPECT_EQ(JudgeOutcome().DeleteFlag, 0);
  EXPECT_EQ(JudgeOutcome().HtmlFlag, 1);
}

// ---- Header rules at their bounds ----

TEST_F(StageTest, AdvertisementSubjectWithAndWithoutPatterns) {
  On({8});
  struct Row {
    std::string subject;
    bool usable, deleted;
  } rows[] = {
      {"未承諾広告※お知らせ", true, true},
      {"未承諾広告※お知らせ", false, false},  // only the marker words work without patterns
      {"！広 告! お知らせ", false, true},
      {"広告のお知らせ", true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.subject);
    // Toggles whether pattern matching is available. Without it, only HasAdMarkerWords can find an
    // advertisement subject.
    RegexLibrary().Usable = r.usable;
    UseMail("a@b.example", r.subject);
    JudgeOutcome().ResetForMail();
    ASSERT_TRUE(Header());
    EXPECT_EQ(JudgeOutcome().DeleteFlag, r.deleted ? 1 : 0);
    if (r.deleted) {
      EXPECT_EQ(JudgeOutcome().DeleteReason, "削除理由 ： 件名に「未承諾広告※」等が含まれる");
    }
  }
}

// The rows show that a hit needs an exclamation mark, half- or full-width, next to the ad words in
// one of several spellings or orders, even with characters between them. The words alone, or the
// mark alone, do not count.
TEST(AdMarkerWords, FoldsTheUsualSpellings) {
  struct Row {
    const char* subject;
    bool hit;
  } rows[] = {
      {"！ 広　告 !", true}, {"お知らせ!広告", true},   {"!公告!", true},         {"!廣告", true},
      {"!告広", true},       {"連絡方法なし！", true}, {"!無法方絡連", true},    {"広告", false},
      {"!お知らせ", false},  {"広 告", false},         {"!広しし告", true},
  };
  for (const Row& r : rows) EXPECT_EQ(HasAdMarkerWords(r.subject), r.hit) << r.subject;
}

// Required addresses are split at the full-width colon. At least one of them in To keeps the mail,
// even inside a display form such as "Second <...>", and a list with nothing left after splitting
// switches the rule off.
TEST_F(StageTest, RequiredToAddresses) {
  On({13});
  struct Row {
    std::string required, to;
    bool deleted;
  } rows[] = {
      {"boss@corp.example ： second@corp.example", "Second <second@corp.example>", false},
      {"boss@corp.example ： second@corp.example", "other@corp.example", true},
      {" : ： ", "other@corp.example", false},  // nothing left: the rule is off
      {"", "other@corp.example", false},
      {"boss@corp.example　", "boss@corp.example", true},  // a full-width blank stays in the address
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.required + " / " + r.to);
    // The required list is read per account, here from host 0.
    Settings().Host[0].ToGenMeado = r.required;
    JudgeOutcome().ResetForMail();
    MailHeaderFields().To = r.to;
    ASSERT_TRUE(Header());
    EXPECT_EQ(JudgeOutcome().DeleteFlag, r.deleted ? 1 : 0);
    if (r.deleted) {
      EXPECT_EQ(JudgeOutcome().DeleteReason, "削除理由 ： 指定アドレスが To: に含まれない");
    }
  }
}

// Bytes are compared with limitKb × 1024. 102400 bytes, exactly 100 KB, is kept and 102401 is
// deleted, yet the reason shows 100KB because the KB figure is rounded down. A limit of 0 turns
// the rule off.
TEST_F(StageTest, SizeRuleBound) {
  On({15});
  struct Row {
    int limitKb, size;
    std::string reason;
  } rows[] = {
      {100, 102400, ""},
      {100, 102401, "削除理由 ： メールサイズ （100KB） が制限値 （100KB） 以上"},
      {100, 307200, "削除理由 ： メールサイズ （300KB） が制限値 （100KB） 以上"},
      {0, 307200, ""},
  };
  for (const Row& r : rows) {
    Settings().Mail.MAIL_SIZE = r.limitKb;
    MailHeaderFields().MailSize = r.size;
    JudgeOutcome().ResetForMail();
    ASSERT_TRUE(Header());
    EXPECT_EQ(JudgeOutcome().DeleteReason, r.reason) << r.size;
  }
}

TEST_F(StageTest, CharsetStepTellsTheBodyStageWhetherItIsNeeded) {
  UseMail("a@b.example", "Hi", "Content-Type: text/plain; charset=\"Big5\"\r\n");
  ASSERT_TRUE(Header());
  // With rule 9 off, the flag stays 1 for the body stage.
  EXPECT_EQ(JudgeOutcome().HeaderWithoutCharset, 1);  // CHK_DEL_9 off

  On({9});
  ASSERT_TRUE(Header());
  EXPECT_EQ(JudgeOutcome().HeaderWithoutCharset, 0);  // no charset blocked: nothing to test
  EXPECT_EQ(JudgeOutcome().DeleteFlag, 0);

  // This is the charset switch this test expects to block Big5.
  Settings().Charset.CHK[4] = 1;
  ASSERT_TRUE(Header());
  // The header stage copies Content-Type from the raw header with its quotes kept.
  EXPECT_EQ(MailHeaderFields().ContentType, "text/plain; charset=\"Big5\"");
  EXPECT_EQ(JudgeOutcome().DeleteReason,
            "削除理由 ： ヘッダーの Content-Type: の charset が指定文字コード （charset=Big5）");
}

// ---- Checkpoints ----

TEST_F(StageTest, NoKeepAliveWithoutStartSeconds) {
  On({2});
  // A non-zero socket makes the link look open, so only the missing start seconds can explain why
  // no NOOP is sent.
  link.socket = 7;
  for (int i = 0; i < 2000; ++i) List(kLoadedList01).push_back("x" + std::to_string(i) + "@none.example");
  tarn::ClockHooks hooks;
  // nowMs is the fixture's clock. Over 2000 list entries, a yield that lasts a second would pass
  // any interval if keep-alive were active.
  hooks.yield = [this] { nowMs += 1000; };  // every yield point lasts a second
  tarn::SetClockHooks(hooks);
  ASSERT_TRUE(Header(1, 0));
  ASSERT_TRUE(Body("text\r\n", 0));
  EXPECT_TRUE(link.noopTimes.empty());
  EXPECT_TRUE(link.trace.empty());
}

TEST_F(StageTest, LostConnectionEndsTheStageAtItsNextCheckpoint) {
  link.socket = 7;
  const uint32_t start = static_cast<uint32_t>(nowMs / 1000);
  JudgeOutcome().ConnectionAlive = 0;
  // Set three seconds past start; both traces expect "3s". Code 90 comes from the header stage and
  // 91 from the body stage.
  JudgeOutcome().KeepAliveLast = start + 3;
  EXPECT_FALSE(Header(1, start));
  EXPECT_FALSE(Body("text\r\n", start));
  ASSERT_EQ(link.trace.size(), 2u);
  EXPECT_EQ(link.trace[0], "(0: error code 90-00 3s)\r\n");
  EXPECT_EQ(link.trace[1], "(0: error code 91-00 3s)\r\n");

  // A NOOP that falls due while the sender list is matched does not stop the match (the last entry
  // still deletes the mail); the stage gives up at the checkpoint after the sender list. The list is
  // looked up with one yield, which here lasts 4 s: the interval runs out with it.
  link.trace.clear();
  JudgeOutcome().ResetForMail();
  JudgeOutcome().ConnectionAlive = 1;
  Settings().Host[0].NOOP_SEC = 5;
  // One scripted answer for the single NOOP this test expects to be sent.
  link.noopAnswers = {0};
  On({2});
  for (int i = 0; i < 1000; ++i) List(kLoadedList01).push_back("x" + std::to_string(i) + "@none.example");
  List(kLoadedList01).push_back("spammer@bad.example");
  tarn::ClockHooks hooks;
  hooks.yield = [this] { nowMs += 4000; };
  tarn::SetClockHooks(hooks);
  EXPECT_FALSE(Header(1, static_cast<uint32_t>(nowMs / 1000)));
  EXPECT_EQ(link.noopTimes.size(), 1u);
  ASSERT_EQ(link.trace.size(), 1u);
  // rfind at position 0 is a prefix test, because the seconds after the code are not fixed here.
  EXPECT_EQ(link.trace[0].rfind("(0: error code 90-05 ", 0), 0u) << link.trace[0];
  // The deletion found before the checkpoint stays, even though the stage returns false.
  EXPECT_EQ(JudgeOutcome().DeleteFlag, 1);
}

// ---- Body rules ----

TEST_F(StageTest, DoubleByteCountBound) {
  // Subject and body bytes are counted together: あい plus うえ makes four. Zero counted bytes is also
  // within the bound, so empty and plain ASCII mails are deleted.
  On({11});
  struct Row {
    std::string subject, body;
    bool deleted;
  } rows[] = {
      {"あい", "うえ\r\n", true},       // four lead bytes
      {"あい", "うえお\r\n", false},    // five
      {"件", "うえ\r\n", true},         // bytes are tested one by one: the trail byte of 件 counts
      {"件", "うえお\r\n", false},
      {"", "", true},
      {"Hello", "plain ascii\r\n", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.subject + r.body);
    // Only the record's Subject is changed; the body stage reads it from there, not from the
    // header text.
    MailHeaderFields().Subject = r.subject;
    JudgeOutcome().ResetForMail();
    ASSERT_TRUE(Body(r.body));
    EXPECT_EQ(JudgeOutcome().DeleteFlag, r.deleted ? 1 : 0);
  }
}

TEST(BlockedAttachment, NamesAsTheFetchHandsThemOn) {
  // The extension list is normalised once. The rows then show a case-insensitive match on the last
  // extension only, with the blocked name returned as written, or an empty string when none
  // matches.
  const std::string ext = NormaliseDelExt("exe:scr");
  struct Row {
    std::string names, blocked;
  } rows[] = {
      {"\"readme.txt\", \"SETUP.EXE\"", "SETUP.EXE"},
      {"\"readme.txt\",\"SETUP.EXE\",", "SETUP.EXE"},
      {"\"a.exe.txt\"", ""},
      {"\"tmp.scr\\virus\"", ""},            // the dot of a folder is no extension
      {"\"表.exe\"", "表.exe"},              // 表 ends in the byte of a backslash
      {"\"photo.scrap\"", ""},
      {"\"noext\", \"\"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(BlockedAttachmentName(r.names, ext), r.blocked) << r.names;
}

TEST_F(StageTest, HtmlFlagIsSetAlsoForADeletedMail) {
  Settings().Mail.HTML_NOMES = 1;
  // The deletion is set before the body stage runs, and HTML detection must still happen.
  JudgeOutcome().DeleteFlag = 1;
  ASSERT_TRUE(Body("<html><body>x</body></html>\r\n"));
  EXPECT_EQ(JudgeOutcome().HtmlFlag, 1);
}

TEST_F(StageTest, QuoteMarksAreWholeCharacters) {
  On({6, 18});
  // ＞ and > are both quote marks. A line starting with 、 is not a quote, so its entry deletes the
  // mail while entries on quoted lines do not.
  Settings().Mail.Inyofu = ">＞";
  for (auto [entry, deleted] : {std::pair<std::string, bool>{"QUOTE-X", false}, {"QUOTE-Y", true}, {"QUOTE-Z", false}}) {
    SCOPED_TRACE(entry);
    List(kLoadedList04) = {entry};
    JudgeOutcome().ResetForMail();
    ASSERT_TRUE(Body("＞ QUOTE-X\r\n、QUOTE-Y\r\n> QUOTE-Z\r\n"));
    EXPECT_EQ(JudgeOutcome().DeleteFlag, deleted ? 1 : 0);
  }
}

TEST_F(StageTest, BodyCharsetOnAContentTypeLineOrTheLineAfterIt) {
  On({9, 10});
  Settings().Charset.CHK[4] = 1;
  JudgeOutcome().HeaderWithoutCharset = 1;
  // 0 marks a multipart mail and -1 a single part, as the rows of BodyNeedTest use them.
  MailHeaderFields().MultipartIndicator = 0;
  struct Row {
    std::string body;
    bool deleted;
  } rows[] = {
      {"--b\r\nContent-Type: text/plain;\r\n\tcharset=\"big5\"\r\n\r\ntext\r\n", true},
      {"Content-Type: text/plain; charset=big5\r\n", true},
      {"x\r\nthe charset=big5 of a plain line\r\n", false},
  };
  for (const Row& r : rows) {
    JudgeOutcome().ResetForMail();
    // Set again after each reset, because the body charset check is wanted only when the header
    // stage left this at 1.
    JudgeOutcome().HeaderWithoutCharset = 1;
    ASSERT_TRUE(Body(r.body));
    EXPECT_EQ(JudgeOutcome().DeleteFlag, r.deleted ? 1 : 0) << r.body;
  }
}

TEST_F(StageTest, LinesPastThePreparedTextAreSeenOnlyByPlainEntries) {
  On({6});
  MailHeaderFields().MailSize = 0;  // prepared text of 65536 bytes
  std::string body;
  while (body.size() < 70000) body += std::string(99, 'a') + "\r\n";
  // The 101-byte lines stop at 70094 bytes, so TAILWORD starts well past the 65536 prepared bytes.
  // Only the plain entry, not the regex one, reaches it.
  body += "TAILWORD\r\n";
  for (auto [entry, deleted] : {std::pair<std::string, bool>{"##/TAILWORD/", false}, {"TAILWORD", true}}) {
    List(kLoadedList04) = {entry};
    JudgeOutcome().ResetForMail();
    ASSERT_TRUE(Body(body));
    EXPECT_EQ(JudgeOutcome().DeleteFlag, deleted ? 1 : 0) << entry;
  }
}

// Each row starts from reset settings, outcome and run state. Rule 6 needs a non-empty list and an
// undecided mail, rule 22 suppresses it, attachments need multipart, and the allow-body regex is
// wanted only for a deleted mail that was not kept.
TEST_F(StageTest, BodyNeedTest) {
  struct Row {
    const char* name;
    std::function<void()> setup;
    bool wanted;
  } rows[] = {
      {"nothing on", [] {}, false},
      {"body list", [this] { On({6}); List(kLoadedList04) = {"x"}; }, true},
      {"body list, empty", [this] { On({6}); }, false},
      {"body list, deleted", [this] { On({6}); List(kLoadedList04) = {"x"}; JudgeOutcome().DeleteFlag = 1; }, false},
      {"CHK_DEL_22", [this] { On({6, 22}); List(kLoadedList04) = {"x"}; }, false},
      {"attachments, multipart", [this] { On({12}); MailHeaderFields().MultipartIndicator = 0; }, true},
      {"attachments, single part", [this] { On({12}); }, false},
      {"regex body entries", [] { JudgeOutcome().RegexBodyEntryCount = 1; }, true},
      {"allow body, deleted", [] { JudgeOutcome().AllowBodyRegex = 1; JudgeOutcome().DeleteFlag = 1; }, true},
      {"allow body, undecided", [] { JudgeOutcome().AllowBodyRegex = 1; }, false},
      {"allow body, kept", [] {
         JudgeOutcome().AllowBodyRegex = JudgeOutcome().DeleteFlag = JudgeOutcome().KeepFlag = 1;
       }, false},
      {"body deny lists", [this] { On({16, 17}); JudgeOutcome().DenyListBodyCount[0] = 1; }, true},
      {"body templates", [this] { On({21}); JudgeOutcome().TemplateBodyCount = 1; }, true},
  };
  for (const Row& r : rows) {
    ResetSettings();
    ResetJudgeOutcome();
    ResetCheckRunState();
    // Reset to a single part, the default UseMail also sets.
    MailHeaderFields().MultipartIndicator = -1;
    r.setup();
    EXPECT_EQ(BodyStageWanted(0), r.wanted) << r.name;
  }
}

// ---- Quick test ----

TEST_F(StageTest, QuickTestAccountLineAndEmptyFile) {
  // Fills the record from an empty header with a body size and logged size of 0.
  FillMailFieldsForJudgeTest("", 0, 0);
  std::string empty;
  // Account -1 reports the first account, with a note that the real account is unknown. Host 9
  // without a display name is listed as "a." followed by its host name only.
  EXPECT_EQ(RunJudgeTest(*form, -1, empty, nullptr, ""),
            "テスト結果 ： ♪ \"通知対象\" に該当する\n\n新着理由 ： 削除条件に該当しない"
            "\nアカウント ： 1. Main <pop.isp.example> （※実際のアカウントは不明）");
  Settings().Host[9].POP3HostName = "pop10.example";
  std::string text = RunJudgeTest(*form, 9, empty, nullptr, "");
  EXPECT_EQ(text.substr(text.rfind('\n')), "\nアカウント ： a. pop10.example");
}

TEST_F(StageTest, QuickTestWithoutBodyAndKeptHtmlMail) {
  On({6, 7});
  Settings().Mail.HTML_NOMES = 1;
  List(kLoadedList04) = {"CASINO"};
  List(kLoadedList05) = {"friend@good.example"};
  std::string head = Crlf({"From: friend@good.example", "Subject: news", "Content-Type: text/html"});
  std::string body = "<html>CASINO</html>\r\n";
  FillMailFieldsForJudgeTest(head, body.size(), 0);
  std::string text = RunJudgeTest(*form, 0, head, &body, "");
  // Kept by the allow list: announced, not silenced as HTML.
  EXPECT_EQ(text.substr(0, text.find('\n')), "テスト結果 ： ♪ \"通知対象\" に該当する");

  List(kLoadedList05).clear();
  head = Crlf({"From: other@x.example", "Subject: news", "Content-Type: text/plain"});
  FillMailFieldsForJudgeTest(head, body.size(), 0);
  // With a null body the body list is not applied, so the same mail is announced and is deleted
  // only once the body is passed.
  text = RunJudgeTest(*form, 0, head, nullptr, "");  // no body: the body list is not applied
  EXPECT_EQ(text.substr(0, text.find('\n')), "テスト結果 ： ♪ \"通知対象\" に該当する");
  text = RunJudgeTest(*form, 0, head, &body, "");
  EXPECT_EQ(text.substr(0, text.find('\n')), "テスト結果 ： 〓 \"削除対象\" に該当する");
}

TEST_F(StageTest, QuickTestMailFields) {
  // size: the header's bytes and the body's 10, or the logged size where that is larger.
  struct Row {
    std::string header;
    int logged;
    std::string date;
    int derived, size, multipart;
  } rows[] = {
      {Crlf({"Date: Mon, 05 Jan 2004 12:34:56 +0900", "Content-Type: multipart/mixed; boundary=x"}), 0,
       "2004/01/05 12:34:56", 0, 92, 0},
      {Crlf({"Received: from a by b; Mon, 05 Jan 2004 03:34:56 +0000"}), 100000, "2004/01/05 12:34:56", 1, 100000, -1},
      {Crlf({"Date: yesterday", "Received: by b;Mon, 05 Jan 2004 12:34:56 +0900"}), 0, "2004/01/05 12:34:56", 1, 75, -1},
      {Crlf({"Subject: no dates"}), 0, "0000/00/00 00:00:00", 1, 29, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.header);
    // Sizes check out for the first row: the two header lines take 39 and 43 bytes, plus 10 for
    // the body, giving 92. A logged size of 100000 wins because it is larger. A bad Date falls
    // back to Received and sets DateDerived to 1, and no date at all gives zeros.
    FillMailFieldsForJudgeTest(r.header, 10, r.logged);
    const TMailHeaderFields& f = MailHeaderFields();
    EXPECT_EQ(f.DateText, r.date);
    EXPECT_EQ(f.DateDerived, r.derived);
    EXPECT_EQ(f.MailSize, r.size);
    EXPECT_EQ(f.MultipartIndicator, r.multipart);
  }
}

}  // namespace
