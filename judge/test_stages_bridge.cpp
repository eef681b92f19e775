// The bridge to the HTML converter program, with stand-in converters (small shell scripts) for what
// the real one never does: hang, die without output, write half a file, print its arguments.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "judge/htmlbridge.h"
#include "judge/judge_testkit.h"
#include "platform/fileio.h"

using judgetest::JudgeTest;

namespace {

// The converter is a real process: a poll's pause lasts until it has ended (a child of ours waits
// to be reaped), however long a loaded machine takes to start a shell, and no longer.
void PauseUntilTheConverterEnds() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class BridgeTest : public JudgeTest {
 protected:
  void SetUp() override {
    JudgeTest::SetUp();
    tarn::ClockHooks hooks;
    hooks.sleepMs = [](uint32_t) { PauseUntilTheConverterEnds(); };
    tarn::SetClockHooks(hooks);
  }
  // Installs a stand-in converter under the given name; $4 is the input path, as the bridge passes
  // "/C78 /T0 /O0 <input>".
  void InstallTool(const std::string& script, const std::string& name = kHtmlConverterName) {
    std::string path = dir.Path() + "/" + name;
    tarn::test::WriteFile(path, "#!/bin/sh\n" + script);
    ::chmod(path.c_str(), 0755);
  }
  std::string Temp(const std::string& name) { return dir.Path() + "/TEMP/" + name; }

  std::string html = "Hello\r\n<HTML><BODY>Buy <b>now</b>\r\nsecond line</BODY></HTML> trailer\r\nafter\r\n";
};

constexpr const char* kCopyTool = "echo \"$@\" > \"${4%/*}/../args.txt\"\ncat \"$4\" > \"${4%/*}/TEMPTRN2.TXT\"\n";

TEST(HtmlExtract, MarkersAndCuts) {
  struct Row {
    const char* text;
    std::vector<std::string> extract;
  } rows[] = {
      {"a\n<HTML><body>x\ny</body></html> tail\nafter\n", {"<HTML><body>x", "y</body></html>"}},
      {"lead <body>x</body> tail\nmore\n", {"<body>x</body>"}},  // no "/html>": the body markers
      {"</html>\n<html>late\n", {}},                               // end before start: nothing
      {"<html>\nno end\n", {}},                                    // without "/html>" or "/body>"
      {"x <html>a\n<html>b</html>\n", {"<html>a", "<html>b</html>"}},
  };
  for (const Row& r : rows) EXPECT_EQ(ExtractHtmlPart(r.text), r.extract) << r.text;
}

TEST_F(BridgeTest, ConvertsThroughTheToolWithItsArgumentVector) {
  InstallTool(kCopyTool);
  std::string out = "old";
  ASSERT_TRUE(ConvertHtmlToText(*form, html, out, 1000));
  EXPECT_EQ(out, "<HTML><BODY>Buy <b>now</b>\r\nsecond line</BODY></HTML>\r\n");
  EXPECT_EQ(html.find('\r'), std::string::npos);  // the input lost its CRs in place
  EXPECT_EQ(tarn::test::ReadFile(dir.Path() + "/args.txt"),
            "/C78 /T0 /O0 " + dir.Path() + "/TEMP/TEMPTRN2.HTM\n");
  EXPECT_FALSE(tarn::FileExists(Temp("TEMPTRN2.HTM")));
  EXPECT_FALSE(tarn::FileExists(Temp("TEMPTRN2.TXT")));

  // The output is cut to the capacity less one byte, never inside a double-byte character.
  html = "<body>ab表</body>\n";
  ASSERT_TRUE(ConvertHtmlToText(*form, html, out, 10));
  EXPECT_EQ(out, "<body>ab");
  ASSERT_TRUE(ConvertHtmlToText(*form, html, out, 11));
  EXPECT_EQ(out, "<body>ab表");
}

TEST_F(BridgeTest, SecondToolNameAndNothingToDo) {
  std::string out = "kept";
  EXPECT_FALSE(ConvertHtmlToText(*form, html, out, 100));  // no tool at all
  EXPECT_FALSE(tarn::DirectoryExists(dir.Path() + "/TEMP"));
  EXPECT_EQ(out, "kept");

  InstallTool("echo started > \"${4%/*}/../started\"\n" + std::string(kCopyTool), kHtmlConverterFallbackName);
  std::string plain = "no markup here\r\n";
  EXPECT_FALSE(ConvertHtmlToText(*form, plain, out, 100));
  std::string early = "</html>\n<html>late\n";
  EXPECT_FALSE(ConvertHtmlToText(*form, early, out, 100));
  EXPECT_FALSE(tarn::FileExists(dir.Path() + "/started"));
  EXPECT_EQ(out, "kept");

  EXPECT_TRUE(ConvertHtmlToText(*form, html, out, 100));
  EXPECT_TRUE(tarn::FileExists(dir.Path() + "/started"));
}

TEST_F(BridgeTest, ToolThatEndsWithoutOutputIsNotWaitedFor) {
  InstallTool("exit 1\n");
  std::string out = "old";
  uint32_t polls = 0;
  tarn::ClockHooks hooks;
  hooks.sleepMs = [&](uint32_t) {
    ++polls;
    PauseUntilTheConverterEnds();
  };
  tarn::SetClockHooks(hooks);
  EXPECT_FALSE(ConvertHtmlToText(*form, html, out, 100));
  EXPECT_EQ(out, "");
  EXPECT_EQ(polls, 1u);  // the first poll after the converter ended gave up
  EXPECT_FALSE(tarn::FileExists(Temp("TEMPTRN2.HTM")));
}

// A converter that writes half its output and then hangs: the bridge never takes the half file,
// kills the converter at the time-out, and nothing writes into TEMP afterwards.
TEST_F(BridgeTest, HungToolIsKilledAndItsFilesNeverRead) {
  InstallTool(
      "out=\"${4%/*}/TEMPTRN2.TXT\"\n"
      "echo half > \"$out\"\n"
      "echo $$ > \"${4%/*}/../pid\"\n"
      "sleep 1\n"
      "echo late > \"$out\"\n");
  const std::string pidFile = dir.Path() + "/pid";
  uint32_t polls = 0;
  tarn::ClockHooks hooks;
  hooks.sleepMs = [&](uint32_t) {
    // The polls take no time; the first waits until the converter is surely running.
    if (polls++ == 0) {
      for (int i = 0; i < 500 && tarn::FileSize(pidFile) <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  tarn::SetClockHooks(hooks);

  std::string out = "old";
  EXPECT_FALSE(ConvertHtmlToText(*form, html, out, 100));
  EXPECT_EQ(polls, static_cast<uint32_t>(kHtmlConverterPolls));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(tarn::FileExists(Temp("TEMPTRN2.HTM")));
  EXPECT_FALSE(tarn::FileExists(Temp("TEMPTRN2.TXT")));

  // The converter is gone (killed and reaped), and its late write never comes.
  pid_t pid = std::stoi(tarn::test::ReadFile(pidFile));
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_FALSE(tarn::FileExists(Temp("TEMPTRN2.TXT")));
}

TEST_F(BridgeTest, StaleOutputOfAnEarlierRunIsRemovedFirst) {
  InstallTool("exit 0\n");  // writes nothing
  tarn::test::WriteFile(Temp("TEMPTRN2.TXT"), "stale text of another mail\r\n");
  std::string out;
  EXPECT_FALSE(ConvertHtmlToText(*form, html, out, 100));
  EXPECT_EQ(out, "");
}

}  // namespace
