#include "platform/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/tempdir.h"

using namespace tarn;
using tarn::test::ReadFile;
using tarn::test::TempDir;
using tarn::test::WriteFile;

TEST(LineList, SplitsLikeTheStringListAndJoinsWithCrLf) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r\rc", {"a", "b", "", "c"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},  // stops at NUL
      {"", {}},
      {"\r\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines);
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinLines({}), "");
}

TEST(FileIo, ReadTellsMissingFromUnreadable) {
  TempDir dir;
  std::string bytes;
  EXPECT_EQ(ReadFileBytes(dir.File("none"), bytes), ReadStatus::Missing);
  EXPECT_EQ(ReadFileBytes(dir.Path(), bytes), ReadStatus::Error);  // a folder
  WriteFile(dir.File("f"), "x");
  SetFileFaultHook([](std::string_view op, const std::string&) { return op == "read"; });
  EXPECT_EQ(ReadFileBytes(dir.File("f"), bytes), ReadStatus::Error);
  std::vector<std::string> lines{"stale"};
  EXPECT_EQ(LoadLines(dir.File("f"), lines), ReadStatus::Error);
  EXPECT_TRUE(lines.empty());
  SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFileBytes(dir.File("f"), bytes), ReadStatus::Ok);
  EXPECT_EQ(bytes, "x");
}

TEST(FileIo, LoadLinesKeepsTheLinesBehindADamagingNul) {
  TempDir dir;
  WriteFile(dir.File("LOG02.TXT"), std::string("a\r\nb\0c\r\nd\r\n", 11));
  std::vector<std::string> lines;
  ASSERT_EQ(LoadLines(dir.File("LOG02.TXT"), lines), ReadStatus::Ok);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b c", "d"}));
}

TEST(FileIo, FailedRewriteLeavesTheOldFileWholeAndNoTemporary) {
  TempDir dir;
  std::string path = dir.File("LOG01.TXT");
  ASSERT_TRUE(SaveLines(path, {"old"}));
  SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "write" && p == path; });
  EXPECT_FALSE(SaveLines(path, {"new"}));
  SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(path), "old\r\n");
  EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"LOG01.TXT"});
  // A folder in the way of the rename: the write fails and the temporary file is cleaned up.
  ASSERT_TRUE(CreateDir(dir.File("sub")));
  EXPECT_FALSE(WriteFileAtomic(dir.File("sub"), "x"));
  EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"LOG01.TXT"});
}

TEST(FileIo, RewriteKeepsModeUnlessForced) {
  TempDir dir;
  std::string path = dir.File("tarnwk.ini");
  ASSERT_TRUE(WriteFileAtomic(path, "a", 0600));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomic(path, "b", 0600));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_TRUE(WriteFileAtomic(path, "c", 0600, true));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileIo, FoldersAndListings) {
  TempDir dir;
  EXPECT_TRUE(ForceDirectories(dir.File("LOG/DEBUG")));
  EXPECT_TRUE(DirectoryExists(dir.File("LOG/DEBUG")));
  EXPECT_TRUE(AppendFileBytes(dir.File("LOG/b.txt"), "1"));
  EXPECT_TRUE(AppendFileBytes(dir.File("LOG/b.txt"), "2"));
  EXPECT_EQ(ReadFile(dir.File("LOG/b.txt")), "12");
  EXPECT_TRUE(CopyFileBytes(dir.File("LOG/b.txt"), dir.File("LOG/a.txt"), true));
  EXPECT_FALSE(CopyFileBytes(dir.File("LOG/b.txt"), dir.File("LOG/a.txt"), true));
  EXPECT_EQ(ListFiles(dir.File("LOG")), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(ListDirs(dir.File("LOG")), std::vector<std::string>{"DEBUG"});
  EXPECT_EQ(FileSize(dir.File("LOG/a.txt")), 2);
  EXPECT_TRUE(RemoveFile(dir.File("LOG/a.txt")));
  EXPECT_TRUE(RemoveFile(dir.File("LOG/a.txt")));  // already gone counts as removed
  EXPECT_EQ(FileSize(dir.File("LOG/a.txt")), -1);
}
