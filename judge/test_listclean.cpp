#include "judge/listclean.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fileio.h"
#include "tests/support/tempdir.h"

namespace {

using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

TEST(ListClean, TidiesSpacesAndEmptyLines) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\n\r\nb\r\n", "a\r\nb\r\n"},
      {"a\r\n\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},  // half of a longer run stays until the next run
      {"a\r\n   \r\nb\r\n", "a\r\nb\r\n"},
      {"  abc\r\nx\r\n", "abc\r\nx\r\n"},
      {"　　\r\nabc\r\n", "abc\r\n"},            // a first line of full-width spaces goes away
      {"abc \r\n x\r\n", "abc \r\n x\r\n"},       // trailing and later leading spaces stay
      {"a\r\n　 　\r\nb\r\n", "a\r\nb\r\n"},
      {"\r\n \r\n　\r\n", ""},                    // nothing but spaces: saved empty
      {"a\nb\n", "a\r\nb\r\n"},                   // (the file is not rewritten for its line ends)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanListText(tarn::SplitLines(c.in)), c.out) << c.in;
  }
  // Once more on its own output: the run of empty lines is gone.
  EXPECT_EQ(CleanListText(tarn::SplitLines("a\r\n\r\nb\r\n")), "a\r\nb\r\n");
}

TEST(ListClean, WritesOnlyWhenSomethingChangedAndNeverLosesAFile) {
  TempDir dir;
  std::string path = dir.File("LIST01.TXT");

  WriteFile(path, "a\r\n\r\nb\r\n");
  CleanListFile(path);
  EXPECT_EQ(ReadFile(path), "a\r\nb\r\n");

  // A file that needs nothing is not written: its LF line ends and inode stay.
  WriteFile(path, "a\nb\n");
  struct stat before {}, after {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  CleanListFile(path);
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(ReadFile(path), "a\nb\n");

  // Missing, empty, unreadable and NUL-holding files are left alone.
  CleanListFile(dir.File("missing.txt"));
  EXPECT_FALSE(tarn::FileExists(dir.File("missing.txt")));
  WriteFile(path, std::string("a\r\n\r\n\0tail\r\n", 13));
  CleanListFile(path);
  EXPECT_EQ(ReadFile(path).size(), 13u);
  WriteFile(path, "\r\n\r\nx\r\n");
  tarn::SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "read" && p == path; });
  CleanListFile(path);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(path), "\r\n\r\nx\r\n");
  // A failed save keeps the old file.
  tarn::SetFileFaultHook([&](std::string_view op, const std::string&) { return op == "write" || op == "rename"; });
  CleanListFile(path);
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(path), "\r\n\r\nx\r\n");
}

}  // namespace
