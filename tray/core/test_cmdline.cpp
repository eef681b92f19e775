#include <gtest/gtest.h>
#include <unistd.h>
#include <csignal>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "tests/support/tempdir.h"
#include "tray/core/cmdline.h"
#include "tray/core/process.h"

using tarn::test::TempDir;

namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCommandLine();
    tarn::presence::SetRuntimeDirForTests(runtime.Path());
    tarn::ClockHooks hooks;
    hooks.nowMs = [this] { return ms; };
    hooks.sleepMs = [this](uint32_t d) {
      sleeps.push_back(d);
      ms += d;
      if (onSleep) onSleep();
    };
    tarn::SetClockHooks(hooks);
  }
  void TearDown() override {
    tarn::ResetClockHooks();
    tarn::presence::SetRuntimeDirForTests("");
    ResetCommandLine();
  }
  uint32_t Slept() const { return std::accumulate(sleeps.begin(), sleeps.end(), 0u); }

  TempDir runtime, folder;
  uint64_t ms = 3600000;
  std::vector<uint32_t> sleeps;
  std::function<void()> onSleep;
};

class RecordingHost : public TStartHost {
 public:
  void WarningBox(const std::string& text) override { boxes.push_back(text); }
  void ErrorOutput(const std::string& text) override { errors.push_back(text); }
  std::vector<std::string> boxes, errors;
};

TEST_F(CommandLineTest, OptionTable) {
  struct Row {
    std::vector<std::string> args;
    std::string mode;
    bool usesMutex;
    std::string listArgument;
    uint32_t sleptMs;
  };
  const std::vector<Row> rows = {
      {{}, "", true, "-l", 0},
      {{"-c", "-cs"}, "-cs", true, "-l", 0},  // the last mode wins
      {{"-CS"}, "-CS", true, "-l", 0},        // stored as written
      {{"-c:30", "-cfg", "-del"}, "-del", true, "-l", 0},
      {{"-cs:5"}, "-cs:5", true, "-l", 0},
      {{"-l"}, "", false, "-l", 0},
      {{"-L"}, "", false, "-L", 0},
      {{"-wait500"}, "", true, "-l", 120000},
      {{"-wait1234"}, "", true, "-l", 120000},  // read as 123, capped
      {{"-wait5", "-w:7"}, "", true, "-l", 12000},  // waits add up
      {{"-wait"}, "", true, "-l", 0},
      {{"-w:"}, "", true, "-l", 0},
      {{"-waitx"}, "", true, "-l", 0},
      {{"-wait-5"}, "", true, "-l", 0},
      {{"-wait+5"}, "", true, "-l", 5000},
      {{"-wait12x"}, "", true, "-l", 0},     // not a whole number: as if none were given
      {{"-w:1.5"}, "", true, "-l", 0},
      {{"-w:0x9"}, "", true, "-l", 0},
      {{"-wait１"}, "", true, "-l", 0},      // a full-width digit is no digit
      {{"-wait 9"}, "", true, "-l", 0},
      {{"-wait123x"}, "", true, "-l", 120000},  // only three characters are read
      {{"-wait30", "-reset"}, "", true, "-l", 0},  // -reset counts wherever it stands
      {{"foo", "-x", "/c"}, "", true, "-l", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.empty() ? std::string("(none)") : row.args[0]);
    sleeps.clear();
    TCommandLineState state;
    ASSERT_EQ(ReadCommandLine(row.args, state), TCommandLineResult::Ok);
    EXPECT_EQ(state.Mode, row.mode);
    EXPECT_EQ(state.UsesMutex, row.usesMutex);
    EXPECT_EQ(state.ListArgument, row.listArgument);
    EXPECT_EQ(state.ListFolder, "");
    EXPECT_EQ(Slept(), row.sleptMs);
  }
}

TEST_F(CommandLineTest, ListFolderGetsItsSeparatorAndMustExist) {
  TCommandLineState state;
  ASSERT_EQ(ReadCommandLine({"-L" + folder.Path()}, state), TCommandLineResult::Ok);
  EXPECT_FALSE(state.UsesMutex);
  EXPECT_EQ(state.ListArgument, "-L" + folder.Path());
  EXPECT_EQ(state.ListFolder, folder.Path() + "/");
  EXPECT_EQ(ListFolderPath(state), folder.Path());

  // Names in Japanese as a terminal passes them (UTF-8): "リスト" and "語" end in a byte that could
  // begin a CP932 double-byte character, which must not swallow the separator. A "\" written the
  // Windows way separates too.
  for (const std::string name : {"リスト", "語"}) {
    SCOPED_TRACE(name);
    const std::string utf8 = folder.Path() + "/" + tarn::ToUtf8(name);
    ASSERT_TRUE(tarn::CreateDir(utf8));
    for (const std::string& typed : {utf8, utf8 + "/", folder.Path() + "\\" + tarn::ToUtf8(name)}) {
      ASSERT_EQ(ReadCommandLine({"-l" + typed}, state), TCommandLineResult::Ok) << typed;
      EXPECT_EQ(state.ListArgument, "-l" + typed);
      EXPECT_EQ(state.ListFolder, utf8 + "/");
      EXPECT_EQ(ListFolderPath(state), utf8);
    }
  }

  // A missing folder stops the reading: later arguments are not read.
  EXPECT_EQ(ReadCommandLine({"-wait2", "-l" + folder.Path() + "/none", "-c", "-wait9"}, state),
            TCommandLineResult::MissingListFolder);
  EXPECT_EQ(state.ListFolder, folder.Path() + "/none/");
  EXPECT_EQ(state.Mode, "");
  EXPECT_EQ(Slept(), 2000u);
}

TEST_F(CommandLineTest, RestartKeepsTheListArgumentAndOnlyIt) {
  TCommandLineState state;
  EXPECT_EQ(RestartArguments(state), std::vector<std::string>{"-reset"});
  ReadCommandLine({"-l"}, state);
  EXPECT_EQ(RestartArguments(state), (std::vector<std::string>{"-reset", "-l"}));
  // A folder with blanks stays one argument.
  const std::string spaced = folder.Path() + "/my lists";
  ASSERT_TRUE(tarn::CreateDir(spaced));
  ReadCommandLine({"-c", "-l" + spaced}, state);
  EXPECT_EQ(RestartArguments(state), (std::vector<std::string>{"-reset", "-l" + spaced}));
}

TEST_F(CommandLineTest, StartDelaysAndRefusals) {
  RecordingHost host;
  {
    tarn::presence::NamedMutex mutex("TRN2EXE");
    EXPECT_EQ(PrepareStart({}, host, mutex), -1);
    EXPECT_TRUE(mutex.Held());
    EXPECT_EQ(sleeps, std::vector<uint32_t>{1000});

    // A second instance is refused without a message; one with -l runs beside it.
    sleeps.clear();
    tarn::presence::NamedMutex second("TRN2EXE");
    EXPECT_EQ(PrepareStart({"-c"}, host, second), 1);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(PrepareStart({"-l"}, host, second), -1);
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(host.boxes.empty());
    // The modes start at once: only a resident start waits for the desktop.
    sleeps.clear();
    for (const char* mode : {"-c", "-cs:5", "-cfg", "-del"}) EXPECT_EQ(PrepareStart({mode, "-l"}, host, second), -1);
    EXPECT_TRUE(sleeps.empty());
  }
  // In the first minute after system start the wait is 3 s; a restart waits 5 s more.
  ms = 20000;
  sleeps.clear();
  tarn::presence::NamedMutex mutex("TRN2EXE");
  EXPECT_EQ(PrepareStart({"-reset", "-l"}, host, mutex), -1);
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{3000, 5000}));

  // The missing folder is named as typed, in the box's text (CP932).
  EXPECT_EQ(PrepareStart({"-l" + folder.Path() + "/" + tarn::ToUtf8("リスト無し")}, host, mutex), 1);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "指定フォルダ （" + folder.Path() + "/リスト無し） が存在しません。");

  tarn::presence::WindowRecord server("TFsetmbox1", "");
  ASSERT_TRUE(server.Valid());
  EXPECT_EQ(PrepareStart({}, host, mutex), 1);
  EXPECT_EQ(host.boxes.back(), "Tarnwick Server の設定を終了してから起動して下さい。");
  EXPECT_FALSE(mutex.Held());
}

TEST_F(CommandLineTest, UnusableRuntimeFolderIsSaidNotTakenForASecondInstance) {
  // Things another user could have put in place of the folder (a folder of another user needs
  // root to make; the presence tests have it).
  const std::string link = folder.File("link"), file = folder.File("file");
  ASSERT_EQ(::symlink(runtime.Path().c_str(), link.c_str()), 0);
  tarn::test::WriteFile(file, "");
  const std::string text = "実行状態を記録するフォルダ （";
  struct Row {
    std::string dir;
    std::vector<std::string> args;
    std::string box, error;
  } rows[] = {
      {link, {}, text + link + "） を使用できません。シンボリックリンクになっています。", ""},
      {link, {"-l"}, text + link + "） を使用できません。シンボリックリンクになっています。", ""},
      {file, {"-cfg"}, text + file + "） を使用できません。フォルダではありません。", ""},
      {file, {"-c"}, "", text + file + "） を使用できません。フォルダではありません。"},
      {file + "/sub", {"-cs:5"}, "", text + file + "/sub） を使用できません。フォルダを作成できません。"},
      {file, {"-CS"}, "", text + file + "） を使用できません。フォルダではありません。"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dir + " " + (row.args.empty() ? "" : row.args[0]));
    tarn::presence::SetRuntimeDirForTests(row.dir);
    RecordingHost host;
    tarn::presence::NamedMutex mutex("TRN2EXE");
    EXPECT_EQ(PrepareStart(row.args, host, mutex), 1);
    EXPECT_FALSE(mutex.Held());
    EXPECT_EQ(host.boxes, row.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.box});
    EXPECT_EQ(host.errors, row.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.error});
  }
}

// A folder at the name of the check lock or of the mutex is put aside and the start goes on; where
// it cannot be, the start says which name it is (a check on its error output) and ends with 1.
TEST_F(CommandLineTest, LockNameThatCannotBeClearedIsSaid) {
  for (const char* name : {"check.lock", "mutex-TRN2EXE.lock"}) {
    SCOPED_TRACE(name);
    const std::string path = runtime.File(name);
    ASSERT_TRUE(tarn::RemoveFile(path) && tarn::CreateDir(path));
    {
      RecordingHost host;
      tarn::presence::NamedMutex mutex("TRN2EXE");
      EXPECT_EQ(PrepareStart({"-c"}, host, mutex), -1);
      EXPECT_TRUE(mutex.Held());
      EXPECT_FALSE(tarn::DirectoryExists(path));
      EXPECT_TRUE(host.errors.empty() && host.boxes.empty());
    }
    ASSERT_TRUE(tarn::RemoveFile(path) && tarn::CreateDir(path));
    tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "rename"; });
    const std::string text =
        "実行状態を記録するファイル （" + path + "） を使用できません。ファイルではなく、別の名前に移すこともできません。";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-c"}, std::vector<std::string>{}}) {
      RecordingHost host;
      tarn::presence::NamedMutex mutex("TRN2EXE");
      EXPECT_EQ(PrepareStart(args, host, mutex), 1);
      EXPECT_FALSE(mutex.Held());
      EXPECT_EQ(host.errors, args.empty() ? std::vector<std::string>{} : std::vector<std::string>{text});
      EXPECT_EQ(host.boxes, args.empty() ? std::vector<std::string>{text} : std::vector<std::string>{});
    }
    tarn::SetFileFaultHook(nullptr);
    EXPECT_TRUE(tarn::RemoveDir(path));
  }
}

TEST_F(CommandLineTest, RestartedInstanceTakesTheMutexOnceItsPredecessorEnds) {
  RecordingHost host;
  auto old = std::make_unique<tarn::presence::NamedMutex>("TRN2EXE");
  ASSERT_TRUE(old->TryLock());
  // The old instance ends a little after the new one started waiting.
  int polls = 0;
  onSleep = [&] {
    if (++polls == 20) old.reset();
  };
  tarn::presence::NamedMutex mutex("TRN2EXE");
  EXPECT_EQ(PrepareStart({"-reset"}, host, mutex), -1);
  EXPECT_TRUE(mutex.Held());
  onSleep = nullptr;

  // A later ordinary start is refused as usual.
  tarn::presence::NamedMutex later("TRN2EXE");
  EXPECT_EQ(PrepareStart({}, host, later), 1);

  // A predecessor that never ends: the restarted instance gives up after its wait.
  tarn::presence::NamedMutex stuck("TRN2EXE");
  const uint64_t before = ms;
  EXPECT_EQ(PrepareStart({"-reset"}, host, stuck), 1);
  EXPECT_GE(ms - before, static_cast<uint64_t>(kRestartMutexWaitMs));
}

// ---- Starting programs ----

TEST(SplitCommandLine, WindowsRules) {
  struct Row {
    const char* line;
    std::vector<std::string> words;
  };
  const std::vector<Row> rows = {
      {"", {}},
      {"  a\tb  ", {"a", "b"}},
      {"\"C:\\Program Files\\x.exe\" -a", {"C:\\Program Files\\x.exe", "-a"}},
      {"a\\\\b", {"a\\\\b"}},              // backslashes before no quote stay
      {"\"a\\\\\" b", {"a\\", "b"}},       // 2n backslashes and a quote: n, the quote groups
      {"a\\\"b", {"a\"b"}},                // 2n+1: n and a literal quote
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},  // a doubled quote inside quotes
      {"ab\"c d\"e", {"abc de"}},
      {"\"\"", {""}},
  };
  for (const Row& row : rows) EXPECT_EQ(tarn::SplitCommandLine(row.line), row.words) << row.line;
  // Command lines are file-system text (UTF-8): "ッ" (E3 83 83) ends in a byte that CP932 reads as a
  // lead byte, yet the "\" after it stays a backslash: 2 backslashes and a quote give 1 and close.
  EXPECT_EQ(tarn::SplitCommandLine(tarn::ToUtf8("\"/opt/ッ\\\\\" -x")),
            (std::vector<std::string>{tarn::ToUtf8("/opt/ッ\\"), "-x"}));
}

TEST(StartDetached, RunsTheProgramAndReportsWhatCannotRun) {
  TempDir dir;
  const std::string out = dir.File("out.txt");
  ASSERT_TRUE(tarn::StartDetached("sh", {"-c", "pwd > out.txt"}, dir.Path()));
  for (int i = 0; i < 200 && tarn::FileSize(out) <= 0; ++i) usleep(10000);
  EXPECT_EQ(tarn::test::ReadFile(out), dir.Path() + "\n");

  EXPECT_FALSE(tarn::StartDetached(dir.File("missing"), {}));
  EXPECT_FALSE(tarn::StartDetached("no-such-program-here", {}));
  EXPECT_FALSE(tarn::StartDetached("sh", {"-c", "true"}, dir.File("no-folder")));
  tarn::test::WriteFile(dir.File("plain"), "not a program");
  EXPECT_FALSE(tarn::StartDetached(dir.File("plain"), {}));
}

// The id names the started program itself (no shell or fork in between), so a request to end
// reaches it; once it has ended, the record stays ended even if its id is given to another.
TEST(StartDetached, ReportsTheProgramsIdSoItCanBeAskedToEnd) {
  TempDir dir;
  tarn::TStartedProcess p;
  ASSERT_TRUE(tarn::StartDetached("sh", {"-c", "echo $$ > pid.txt; exec sleep 30"}, dir.Path(), p));
  ASSERT_GT(p.Pid, 0);
  EXPECT_TRUE(tarn::ProcessRunning(p));
  for (int i = 0; i < 200 && tarn::FileSize(dir.File("pid.txt")) <= 0; ++i) usleep(10000);
  EXPECT_EQ(tarn::test::ReadFile(dir.File("pid.txt")), std::to_string(p.Pid) + "\n");
  tarn::TStartedProcess other = p;
  ++other.StartTime;  // the same id under another start: another program
  EXPECT_FALSE(tarn::ProcessRunning(other));
  EXPECT_FALSE(tarn::AskProcessToEnd(other));

  EXPECT_TRUE(tarn::AskProcessToEnd(p));
  for (int i = 0; i < 500 && tarn::ProcessRunning(p); ++i) usleep(10000);
  EXPECT_FALSE(tarn::ProcessRunning(p));
  EXPECT_FALSE(tarn::AskProcessToEnd(p));

  tarn::TStartedProcess failed{1, 1};
  EXPECT_FALSE(tarn::StartDetached(dir.File("missing"), {}, "", failed));
  EXPECT_EQ(failed.Pid, 0);
}

TEST(RunAndWait, WaitsForTheProgramAndReturnsItsStatus) {
  TempDir dir;
  // The program has ended when the call returns: its file is there without waiting.
  EXPECT_EQ(tarn::RunAndWait("sh", {"-c", "echo hidden; pwd > out.txt; exit 3"}, dir.Path()), 3);
  EXPECT_EQ(tarn::test::ReadFile(dir.File("out.txt")), dir.Path() + "\n");
  EXPECT_EQ(tarn::RunAndWait("sh", {"-c", "kill -TERM $$"}), 128 + SIGTERM);
  EXPECT_EQ(tarn::RunAndWait("true", {}), 0);

  EXPECT_EQ(tarn::RunAndWait("no-such-program-here", {}), tarn::kRunFailed);
  EXPECT_EQ(tarn::RunAndWait("sh", {"-c", "true"}, dir.File("no-folder")), tarn::kRunFailed);
  tarn::test::WriteFile(dir.File("plain"), "not a program");
  EXPECT_EQ(tarn::RunAndWait(dir.File("plain"), {}), tarn::kRunFailed);
  EXPECT_EQ(tarn::FindProgram("no-such-program-here"), "");
}

}  // namespace
