// The engine's parts that need no server: MD5, options, reply parsers, un-stuffing, the trace, and
// the refusal of steps on no socket.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/checkstate.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "pop3/md5.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3trace.h"
#include "tests/support/hex.h"
#include "tests/support/tempdir.h"

namespace {

using tarn::test::ReadFile;

class Pop3Engine_ : public ::testing::Test {
 protected:
  // Resetting before and after each test, and restoring the clock hooks afterwards, keeps engine
  // state and fake clocks from reaching other tests.
  void SetUp() override { ResetPop3Engine(); }
  void TearDown() override {
    ResetPop3Engine();
    tarn::ResetClockHooks();
  }
};

TEST(Pop3Md5, DigestsOfRfc1321AndTheApopSample) {
  const struct {
    std::string text;
    const char* digest;
  } rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // RFC 1939's APOP example: timestamp followed by the shared secret.
      {"<1896.697170952@dbc.mtview.ca.us>tanstaaf", "c4c9334bac560ecc979e58001b3e22fb"},
  };
  for (const auto& row : rows) EXPECT_EQ(tarn::Md5Hex(row.text), row.digest) << row.text;
  // Padding that spills into a second block, and a long input fed in odd pieces.
  EXPECT_EQ(tarn::Md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  tarn::Md5 md5;
  const std::string million(1000000, 'a');
  // 999 is not a multiple of 64, so the pieces cross block boundaries. 999 × 1001 is 999999, so
  // the last piece is a single byte, cut short by substr.
  for (size_t at = 0; at < million.size(); at += 999) md5.Update(std::string_view(million).substr(at, 999));
  uint8_t digest[16];
  md5.Final(digest);
  EXPECT_EQ(tarn::test::ToHex(std::string(reinterpret_cast<char*>(digest), 16)),
            "77 07 D6 AE 4E 02 7C 70 EE A2 A9 35 C2 29 6F 21");
  char out[33];
  // MD5_String writes 32 hex digits and a terminator, which exactly fills the 33-byte buffer.
  MD5_String("<1896.697170952@dbc.mtview.ca.us>tanstaaf", out);
  EXPECT_STREQ(out, "c4c9334bac560ecc979e58001b3e22fb");
}

// Each row is applied in order and checks the return value. Where a field is named, it also checks
// that field's value afterwards. A refused value leaves the field as the earlier rows left it:
// option 0 with value 0 is accepted yet reads back as 60, and the refused -1 keeps that 60.
TEST_F(Pop3Engine_, OptionsAcceptTheirValuesAndRefuseTheRest) {
  TPop3EngineState& e = Pop3Engine();
  const struct {
    int option, value, accepted;
    const int32_t* field;
    int after;
  } rows[] = {
      {0, 0, 1, &e.TimeOutSeconds, 60},  {0, -1, 0, &e.TimeOutSeconds, 60}, {0, 20, 1, &e.TimeOutSeconds, 20},
      {1, 7, 1, &e.StoredOption1, 7},    {2, -1, 0, &e.StoredOption2, 0},  {3, 0, 0, nullptr, 0},
      {12, 1, 0, nullptr, 0},            {5, 2, 0, &e.TopMode, 1},         {5, 0, 1, &e.TopMode, 0},
      {6, 3, 0, &e.WorkerPriority, 0},   {6, 2, 1, &e.WorkerPriority, 2},  {7, 1, 1, &e.TopPlusOne, 1},
      {8, 1, 1, &e.SaveHeaderFile, 1},   {9, 1, 1, &e.SaveBodyFiles, 1},   {10, 1, 1, &e.NoopRecovery, 1},
      {11, -1, 0, &e.SaveRawFile, 0},    {11, 1, 1, &e.SaveRawFile, 1},    {4, 2, 0, &e.TraceEnabled, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Pop3SetOption(row.option, row.value), row.accepted) << row.option << " " << row.value;
    if (row.field) {
      EXPECT_EQ(*row.field, row.after) << row.option << " " << row.value;
    }
  }
  EXPECT_EQ(Pop3EngineVersion(), 77);
  // After a reset, CurrentSize starts at -10 and PacingFactor at 5.
  EXPECT_EQ(e.CurrentSize, -10);
  EXPECT_EQ(e.PacingFactor, 5);
}

// The pump hook counts waits. Zero pumps shows that each refused step returns before any waiting
// loop runs. Result is set to 1 first, so reading -10 afterwards proves the steps write it.
TEST_F(Pop3Engine_, EveryStepOnNoSocketFailsAtOnceWithoutAWorker) {
  int pumps = 0;
  tarn::ClockHooks hooks;
  hooks.pump = [&] { ++pumps; };
  tarn::SetClockHooks(hooks);
  std::string text;
  Pop3Engine().Result = 1;
  const std::vector<int> results = {
      Pop3Login(-1, "u", "p", 0),
      Pop3ListOne(-1, 1),
      Pop3UidlOne(-1, 1, text, 100),
      Pop3ListAll(-1, text, 100),
      Pop3UidlAll(-1, text, 100),
      Pop3Delete(-1, 1),
      Pop3Noop(-1),
      Pop3Quit(-1),
      Pop3GetHeaderStr(-1, 1, nullptr, {}, nullptr, Pop3Buffer(text, 100), 0),
      Pop3GetMail(-1, 1, {}, {}, {}, Pop3Buffer(text, 100), {}, {}),
      Pop3FetchMail(5, 1, {}, {}, {}, {}, {}, {}, 0, 0),  // no header buffer
  };
  for (int r : results) EXPECT_EQ(r, -10);
  EXPECT_EQ(Pop3Engine().Result, -10);
  EXPECT_EQ(pumps, 0);
}

TEST_F(Pop3Engine_, ReplyParsers) {
  EXPECT_EQ(ParseStatCount("+OK 3 1200\r\n"), 3);
  EXPECT_EQ(ParseStatCount("+OK  0   0\r\n"), 0);
  EXPECT_EQ(ParseStatCount("+OK\r\n"), -10);
  EXPECT_EQ(ParseStatCount("-ERR 3 1200\r\n"), -10);
  // A negative count becomes -10 rather than passing through. Passing it through would give -2,
  // the value Pop3Login returns for a wrong password.
  EXPECT_EQ(ParseStatCount("+OK -2 0\r\n"), -10);  // never mistaken for a login failure
  // Tabs separate words as blanks do: "+OK\t4 1234" is four mails, not 1,234.
  EXPECT_EQ(ParseStatCount("+OK\t4 1234\r\n"), 4);
  EXPECT_EQ(ParseStatCount("+OK \t4\t1234\r\n"), 4);
  EXPECT_EQ(ParseListSize("+OK\t3\t4096\r\n"), 4096);

  EXPECT_EQ(ParseListSize("+OK 3 4096\r\n"), 4096);
  EXPECT_EQ(Pop3Engine().CurrentSize, 4096);
  EXPECT_EQ(ParseListSize("+OK 1"), -10);
  // A reply that fails to parse also sets CurrentSize to -10.
  EXPECT_EQ(Pop3Engine().CurrentSize, -10);
  // A size beyond the range of int is refused.
  EXPECT_EQ(ParseListSize("+OK 1 99999999999\r\n"), -10);

  // The answers to UIDL n ("" where none is read). An identifier with a tab or a blank inside is
  // taken whole, as its listing line gives it; a lone CR ends the line, as it ends a listing line and
  // a line of the stored lists.
  const std::pair<const char*, const char*> uidls[] = {
      {"+OK 5 abc123\r\n", "abc123"},       {"+OK 5 abc\n", "abc"},
      {"+OK\t5\tabc\r\n", "abc"},           {"+OK 6 Ua0\t00011\r\n", "Ua0\t00011"},
      {"+OK 6  Ua0 00011 \r\n", "Ua0 00011"}, {"+OK 6 Ua0\r00011\r\n", "Ua0"},
      {"+OK 5\r\n", ""},                    {"+OK 5 \r\n", ""},
      {"-ERR 5 abc\r\n", ""},
  };
  for (const auto& [reply, expected] : uidls) {
    // `id` starts as "old". It is checked only when a non-empty identifier is expected, since the
    // parser returns false for the other rows.
    std::string id = "old";
    EXPECT_EQ(ParseUidl(reply, id), *expected != '\0') << reply;
    if (*expected != '\0') {
      EXPECT_EQ(id, expected);
    }
  }

  std::string stamp;
  EXPECT_TRUE(ExtractApopTimestamp("+OK ready <4711.1000>\r\n", stamp));
  EXPECT_EQ(stamp, "<4711.1000>");
  EXPECT_TRUE(ExtractApopTimestamp("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\n", stamp));
  EXPECT_EQ(stamp, "<1896.697170952@dbc.mtview.ca.us>");
  // The first bracketed word is taken, with its angle brackets kept. A bracketed word containing a
  // blank is refused rather than skipped.
  EXPECT_TRUE(ExtractApopTimestamp("+OK <a> <b@c> x\r\n", stamp));
  EXPECT_EQ(stamp, "<a>");
  EXPECT_FALSE(ExtractApopTimestamp("+OK ready\r\n", stamp));
  EXPECT_FALSE(ExtractApopTimestamp("+OK ready <has blank>\r\n", stamp));
  EXPECT_FALSE(ExtractApopTimestamp("-ERR <4711.1000>\r\n", stamp));
}

// A listed size of 2 GiB, or a server that keeps sending, buys no more time than the largest answer
// the engine takes (at the default time-out of 60 s: 60 s + 64 MiB at 1 KiB/s, about 18 hours,
// where 2 GiB would have been about 24 days).
TEST_F(Pop3Engine_, AnswerDeadlineCountsNoMoreThanTheLargestAnswer) {
  // The deadline is 60 s plus one second per KiB: 10240 bytes adds 10000 ms. The 64 MiB cap adds
  // 65536000 ms, and larger sizes are clamped to that cap.
  EXPECT_EQ(Pop3AnswerDeadlineMs(0), 60000u);
  EXPECT_EQ(Pop3AnswerDeadlineMs(10240), 70000u);
  EXPECT_EQ(Pop3AnswerDeadlineMs(kPop3MaxMailBytes), 60000u + 65536000u);
  EXPECT_EQ(Pop3AnswerDeadlineMs(2147483647), 60000u + 65536000u);
}

// The closing "." line loses its dot but keeps its line end. A doubled leading dot loses one dot.
// Lone LF and lone CR become CRLF, including a CR at the very end. Text after the last line end is
// dropped, so "no line end" gives "".
TEST_F(Pop3Engine_, DotUnstuffRemovesTheClosingLineAndTheStuffing) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"H\r\n\r\nB\r\n..x\r\n.\r\n", "H\r\n\r\nB\r\n.x\r\n\r\n"},
      {".\r\n", "\r\n"},
      {"", ""},
      {"no line end", ""},
      {"a\nb\r.\r\n", "a\r\nb\r\n\r\n"},
      {"..\r\n.a\r\n\r\n.\r\ntail", ".\r\na\r\n\r\n\r\n"},  // the text after the last line end goes
      {"a\r\n\r", "a\r\n\r\n"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(DotUnstuff(row.in), row.out) << row.in;
    // In place the same, except that a text without any line end stays as it is.
    std::string text = row.in;
    DotUnstuffInPlace(text);
    // In-place results match DotUnstuff except where the input is non-empty and the output empty.
    // Then the input stays as it was.
    EXPECT_EQ(text, *row.out || !*row.in ? row.out : row.in) << row.in;
  }
}

class Pop3TraceTest : public Pop3Engine_ {
 protected:
  void SetUp() override {
    Pop3Engine_::SetUp();
    // Sets the program directory, so the trace file lands in the test's temporary directory.
    Pop3Engine().Paths.SetProgramDir(program_.Path());
  }
  std::string File() const { return ReadFile(program_.File("LOG/DEBUG/DEBUG99.TXT")); }
  std::string Buffer() const {
    std::string b;
    Pop3GetTrace(1, b, kPop3TraceMax + 1);
    return b;
  }
  tarn::test::TempDir program_;
};

TEST_F(Pop3TraceTest, OffTracesNothing) {
  Pop3Trace("USER u\r\n");
  EXPECT_EQ(Buffer(), "");
  // Tracing starts off after a reset. Nothing is buffered, and no file is created.
  EXPECT_FALSE(tarn::FileExists(program_.File("LOG/DEBUG/DEBUG99.TXT")));
}

TEST_F(Pop3TraceTest, NewFileOpensWithItsThreeLinesAndGetsEveryText) {
  // The account number and the fixed wall clock are set before the first trace text, because the
  // file's opening lines are written when the file is created.
  CheckRunState().CurrentAccountNumber = 10;
  tarn::ClockHooks hooks;
  hooks.wallClock = [] { return int64_t{1700000000}; };
  tarn::SetClockHooks(hooks);
  ASSERT_EQ(Pop3SetOption(Pop3OptionTrace, 1), 1);
  Pop3Trace("USER u\r\n");
  Pop3Trace("+OK\r\n");
  ResetCheckRunState();
  const tarn::CivilTime t = tarn::LocalTime(1700000000);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "(%04d/%02d/%02d %02d:%02d:%02d -> No.a ", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  // "※以下の情報を掲示板に投稿する場合、パスワード等の個人情報は伏せて下さい。" and "強制終了" in CP932.
  const std::string expected = tarn::test::Hex(
                                   "81 A6 88 C8 89 BA 82 CC 8F EE 95 F1 82 F0 8C 66 8E A6 94 C2 82 C9 93 8A 8D 65 82 B7 "
                                   "82 E9 8F EA 8D 87 81 41 83 70 83 58 83 8F 81 5B 83 68 93 99 82 CC 8C C2 90 6C 8F EE "
                                   "95 F1 82 CD 95 9A 82 B9 82 C4 89 BA 82 B3 82 A2 81 42 0D 0A 0D 0A") +
                               stamp + tarn::test::Hex("8B AD 90 A7 8F 49 97 B9") + " Recorded by v2.31)\r\n" +
                               "USER u\r\n+OK\r\n";
  // The file holds its fixed opening lines, the stamp line, and then both texts.
  EXPECT_EQ(File(), expected) << tarn::test::ToHex(File());
  EXPECT_EQ(Buffer(), "USER u\r\n+OK\r\n");

  // Option 4 set to 1 empties the buffer again; set to 0 it keeps the text.
  ASSERT_EQ(Pop3SetOption(Pop3OptionTrace, 1), 1);
  EXPECT_EQ(Buffer(), "");
  Pop3Trace("NOOP\r\n");
  ASSERT_EQ(Pop3SetOption(Pop3OptionTrace, 0), 1);
  EXPECT_EQ(Buffer(), "NOOP\r\n");
}

// The buffer is filled to 7 bytes short of its limit, so only the first 7 of the 20 characters
// fit. "more\r\n" is dropped from the buffer entirely. The file still receives all 26 bytes.
TEST_F(Pop3TraceTest, FullBufferTakesWhatFitsWhileTheFileTakesAll) {
  Pop3SetOption(Pop3OptionTrace, 1);
  Pop3Engine().TraceBuffer.assign(kPop3TraceMax - 7, 'x');
  Pop3Trace("12345678901234567890");
  EXPECT_EQ(Pop3Engine().TraceBuffer.size(), kPop3TraceMax);
  EXPECT_EQ(Pop3Engine().TraceBuffer.substr(kPop3TraceMax - 7), "1234567");
  Pop3Trace("more\r\n");
  EXPECT_EQ(Pop3Engine().TraceBuffer.size(), kPop3TraceMax);
  const std::string file = File();
  EXPECT_EQ(file.substr(file.size() - 26), "12345678901234567890more\r\n");

  std::string out = "stale";
  // A capacity of 10 yields 9 characters, so one slot is held back. Mode 0 returns an empty
  // string. Both calls replace "stale" rather than appending to it.
  Pop3GetTrace(1, out, 10);
  EXPECT_EQ(out, "xxxxxxxxx");
  Pop3GetTrace(0, out, 10);
  EXPECT_EQ(out, "");
}

// Each thread traces 300 lines of 42 bytes. Both the buffer and the file must hold all 600, with
// every 42-byte slice all 'a' or all 'b', so no text is split by the other thread's.
TEST_F(Pop3TraceTest, TextsFromTwoThreadsStayWhole) {
  Pop3SetOption(Pop3OptionTrace, 1);
  auto writer = [](char c) {
    const std::string line = std::string(40, c) + "\r\n";
    for (int i = 0; i < 300; ++i) Pop3Trace(line);
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  // The file part is read from just after the first ")\r\n", which ends the stamp line.
  for (const std::string& text : {Buffer(), File().substr(File().find(")\r\n") + 3)}) {
    ASSERT_EQ(text.size(), 600u * 42);
    for (size_t at = 0; at < text.size(); at += 42) {
      const std::string line = text.substr(at, 42);
      EXPECT_TRUE(line == std::string(40, 'a') + "\r\n" || line == std::string(40, 'b') + "\r\n") << at;
    }
  }
}

}  // namespace
