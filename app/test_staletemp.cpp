#include "app/staletemp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/fileio.h"
#include "platform/presence.h"
#include "tests/support/childproc.h"
#include "tests/support/tempdir.h"

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

TEST(StaleTemporaryFiles, OnlyTemporaryFilesOfTheProgramsOwnFilesAreItsOwn) {
  const struct {
    const char* folder;
    const char* name;
    bool own;
  } rows[] = {
      {"LOG", "LOG03.TXT.tmp~", true},           {"LOG", "log03.txt.tmp~", true},
      {"LOG", "LOG03.TXT", false},               {"LOG", "mine.txt.tmp~", false},
      {"LOG", ".tmp~", false},                   {"LOG", "LOG03.TXT.tmp", false},
      {"LOG\\202401", "15103000.TXT.tmp~", true}, {"LOG\\888888", "20240115103000.001.tmp~", true},
      {"LOG\\202401", "notes.TXT.tmp~", false},  {"LOG\\DEBUG", "DEBUG99.TXT.tmp~", true},
      {"HOST", "HOST01.LOG.tmp~", true},         {"HOST", "ERRC01.FIL.tmp~", true},
      {"HOST", "ERRC02.DEL.tmp~", true},         {"HOST", "LOG03.TXT.tmp~", false},
      {"LIST", "LIST07.TXT.tmp~", true},
      {"", "tarnwk.ini.tmp~", true},             {"", "trnnoip.txt.tmp~", true},
      {"", "notes.txt.tmp~", false},             {"TEMP", "_trnhead.tmp.tmp~", true},
      // An editor's backup of a file of TEMP is no temporary file of the program's.
      {"TEMP", "_trnhead.tmp~", false},          {"WAV", "MAIL.wav.tmp~", false},
  };
  for (const auto& r : rows) EXPECT_EQ(IsOwnTemporaryFile(r.folder, r.name), r.own) << r.folder << " " << r.name;
}

class StaleTemporaryFilesAtStart : public ::testing::Test {
 protected:
  // The runtime folder as the program finds it, so that a helper process shares it.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) savedRuntime = old;
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    tarn::presence::SetRuntimeDirForTests("");
    paths.SetProgramDir(program.Path());
    for (const char* folder : {"LIST", "LOG", "LOG/DEBUG", "LOG/202401", "HOST", "TEMP", "PLUS"})
      ASSERT_TRUE(tarn::ForceDirectories(program.File(folder)));
    // (A write of LOG03.TXT, as every rewrite, replaces what stands at its temporary name: first.)
    for (const char* file : kept) WriteFile(program.File(file), "kept");
    for (const char* file : own) WriteFile(program.File(file), "part");
    // A link with the name of one leads elsewhere; so does a folder of the logs.
    WriteFile(outside.File("target"), "elsewhere");
    WriteFile(outside.File("15103000.TXT.tmp~"), "elsewhere");
    ASSERT_EQ(::symlink(outside.File("target").c_str(), program.File("LOG/LOG02.TXT.tmp~").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), program.File("LOG/202402").c_str()), 0);
    ASSERT_TRUE(tarn::CreateDir(program.File("LOG/LOG04.TXT.tmp~")));
  }
  void TearDown() override {
    if (savedRuntime.empty()) ::unsetenv("XDG_RUNTIME_DIR");
    else ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  }
  // Everything but the program's own temporary files is as it was.
  void ExpectKept() {
    for (const char* file : kept) EXPECT_EQ(ReadFile(program.File(file)), "kept") << file;
    EXPECT_EQ(ReadFile(program.File("LOG/LOG02.TXT.tmp~")), "elsewhere");
    EXPECT_EQ(ReadFile(outside.File("15103000.TXT.tmp~")), "elsewhere");
    EXPECT_TRUE(tarn::DirectoryExists(program.File("LOG/LOG04.TXT.tmp~")));
  }

  TempDir runtime, program, outside;
  std::string savedRuntime;
  TAppPaths paths;
  static constexpr const char* own[] = {"LOG/LOG03.TXT.tmp~",     "LOG/DEBUG/DEBUG99.TXT.tmp~", "LOG/202401/15103000.TXT.tmp~",
                                        "HOST/HOST01.LOG.tmp~",   "LIST/LIST01.TXT.tmp~",       "TEMP/_trnhead.tmp.tmp~",
                                        "tarnwk.ini.tmp~",        "PLUS/PLUS.CFG.tmp~"};
  static constexpr const char* kept[] = {"LOG/LOG03.TXT", "LOG/mine.tmp~", "TEMP/_trnhead.tmp~", "notes.txt.tmp~"};
};

TEST_F(StaleTemporaryFilesAtStart, LeftoversOfTheProgramGoAndNothingElse) {
  RemoveStaleTemporaryFiles(paths);
  for (const char* file : own) EXPECT_FALSE(tarn::FileExists(program.File(file))) << file;
  ExpectKept();
}

// Another process of the program, or a check, may be writing one of them at this moment: they stay.
TEST_F(StaleTemporaryFilesAtStart, StayWhileAnotherProcessOfTheProgramRunsOrAChecks) {
  {
    tarn::presence::CheckLock check;
    ASSERT_TRUE(check.TryAcquire());
    RemoveStaleTemporaryFiles(paths);
  }
  {
    tarn::test::PresenceHelper other({"register-window", "Ttrnmain", "Tarnwick"});
    ASSERT_EQ(other.ReadLine(), "ready");
    RemoveStaleTemporaryFiles(paths);
  }
  for (const char* file : own) EXPECT_EQ(ReadFile(program.File(file)), "part") << file;
  ExpectKept();
}

}  // namespace
