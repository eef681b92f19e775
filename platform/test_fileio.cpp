#include "platform/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/inifile.h"
#include "platform/lines.h"
#include "tests/support/notafile.h"
#include "tests/support/tempdir.h"

using namespace tarn;
using tarn::test::InChild;
using tarn::test::kNotAFiles;
using tarn::test::NotAFileName;
using tarn::test::PlantNotAFile;
using tarn::test::ReadFile;
using tarn::test::StillPlanted;
using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

// The bytes this process has read so far, as the kernel counts them (-1 when it cannot tell).
long long BytesReadByThisProcess() {
  std::string io;
  if (ReadFileBytes("/proc/self/io", io, 4096) != ReadStatus::Ok) return -1;
  const size_t at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

}  // namespace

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
  // A text that comes in pieces splits alike wherever the pieces are cut (a CR LF cut in two among
  // them).
  for (const auto& c : cases) {
    const std::string_view text = std::string_view(c.text).substr(0, c.text.find('\0'));
    for (size_t cut1 = 0; cut1 <= text.size(); ++cut1)
      for (size_t cut2 = cut1; cut2 <= text.size(); ++cut2) {
        TLineSplitter splitter;
        std::vector<std::string> lines;
        const auto take = [&](std::string_view line) {
          lines.emplace_back(line);
          return true;
        };
        splitter.Feed(text.substr(0, cut1), take);
        splitter.Feed(text.substr(cut1, cut2 - cut1), take);
        splitter.Feed(text.substr(cut2), take);
        splitter.End(take);
        EXPECT_EQ(lines, c.lines) << c.text << " cut at " << cut1 << " and " << cut2;
      }
  }
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinLines({}), "");
  using Fields = std::vector<std::string_view>;
  EXPECT_EQ(SplitFields("a\t\tb", '\t'), (Fields{"a", "", "b"}));
  EXPECT_EQ(SplitFields("", ','), Fields{""});
  EXPECT_EQ(SplitFields("a,", ','), (Fields{"a", ""}));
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

// Only a regular file is read or written: whatever else stands at a name is an unreadable file for
// a read and a fault for a write, at once (each step runs in a child that an alarm ends, since a
// fifo without its other end would hold an open for good), and it stays as it is.
TEST(FileIo, OnlyARegularFileIsReadOrWrittenAndNothingWaits) {
  enum Step {
    Read, ReadBounded, Lines, Head, LineByLine, Pieces, Append, Rewrite, Breadcrumb, RewriteIfSame, RewriteByPieces
  };
  const char* names[] = {"read",   "bounded read", "lines",      "head",   "line by line",     "pieces",
                         "append", "rewrite",      "breadcrumb", "rewrite if changed", "rewrite by pieces"};
  for (const auto kind : kNotAFiles) {
    for (const Step step : {Read, ReadBounded, Lines, Head, LineByLine, Pieces, Append, Rewrite, Breadcrumb,
                            RewriteIfSame, RewriteByPieces}) {
      SCOPED_TRACE(std::string(NotAFileName(kind)) + ", " + names[step]);
      TempDir dir;
      const std::string path = dir.File("LOG01.TXT");
      PlantNotAFile(path, kind);
      const int code = InChild([&] {
        std::string bytes;
        std::vector<std::string> lines;
        switch (step) {
          case Read: return ReadFileBytes(path, bytes) == ReadStatus::Error && bytes.empty() ? 0 : 1;
          case ReadBounded: {
            bool tooLarge = true;
            return ReadFileBytes(path, bytes, 1024, &tooLarge) == ReadStatus::Error && !tooLarge ? 0 : 1;
          }
          case Lines: return LoadLines(path, lines) == ReadStatus::Error ? 0 : 1;
          case Head: return ReadFileHead(path, bytes, 1024) == ReadStatus::Error && bytes.empty() ? 0 : 1;
          case LineByLine: {
            TFileLines in(path, 1024);
            return !in.Open() && !in.Next(bytes) ? 0 : 1;
          }
          case Pieces: {
            bool any = false;
            const ReadStatus read = ReadFilePieces(path, 1024, [&](std::string_view) { return any = true; });
            return read == ReadStatus::Error && !any ? 0 : 1;
          }
          case Append: return AppendFileBytes(path, "x\r\n") ? 1 : 0;
          case Rewrite: return SaveLines(path, {"x"}) ? 1 : 0;
          case Breadcrumb: return SaveLines(path, {"x"}, 0600, Durability::Breadcrumb) ? 1 : 0;
          case RewriteIfSame: return RewriteIfChanged(path, "") ? 1 : 0;
          case RewriteByPieces:
            return WriteFileAtomicPieces(path, [](const TPutBytes& put) { return put("x"); }) ? 1 : 0;
        }
        return 1;
      });
      EXPECT_EQ(code, 0) << "-1: it waited";
      EXPECT_TRUE(StillPlanted(path, kind));
      tarn::test::RemoveNotAFile(path, kind);
    }
  }
  // A link to a regular file is that file.
  TempDir dir;
  WriteFile(dir.File("real.txt"), "a\r\n");
  ASSERT_EQ(::symlink(dir.File("real.txt").c_str(), dir.File("LIST01.TXT").c_str()), 0);
  std::vector<std::string> lines;
  EXPECT_EQ(LoadLines(dir.File("LIST01.TXT"), lines), ReadStatus::Ok);
  EXPECT_EQ(lines, std::vector<std::string>{"a"});
  EXPECT_TRUE(AppendFileBytes(dir.File("LIST01.TXT"), "b\r\n"));
  EXPECT_EQ(ReadFile(dir.File("real.txt")), "a\r\nb\r\n");
  // A link that points nowhere is a missing file to a read; no append creates its target, and a
  // rewrite puts the file at the name in its place.
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("ERRC01.FIL").c_str()), 0);
  EXPECT_EQ(LoadLines(dir.File("ERRC01.FIL"), lines), ReadStatus::Missing);
  EXPECT_FALSE(AppendFileBytes(dir.File("ERRC01.FIL"), "x\r\n"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));
  EXPECT_TRUE(SaveLines(dir.File("ERRC01.FIL"), {"x"}));
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));
  EXPECT_EQ(ReadFile(dir.File("ERRC01.FIL")), "x\r\n");
}

// A bounded read takes the bound and one byte more at most, whatever size the file claims: a file
// at the bound is read, one past it is too large, and so is a file that says it is empty and never
// ends (/proc's files claim a size of 0 and are read whole).
TEST(FileIo, BoundedReadStopsOnePastTheBound) {
  TempDir dir;
  constexpr size_t kBound = 100000;
  const std::string atBound(kBound, 'x');
  WriteFile(dir.File("at"), atBound);
  WriteFile(dir.File("past"), atBound + "y");
  std::string bytes;
  bool tooLarge = true;
  EXPECT_EQ(ReadFileBytes(dir.File("at"), bytes, kBound, &tooLarge), ReadStatus::Ok);
  EXPECT_EQ(bytes, atBound);
  EXPECT_FALSE(tooLarge);
  EXPECT_EQ(ReadFileBytes(dir.File("past"), bytes, kBound, &tooLarge), ReadStatus::Error);
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(tooLarge);
  EXPECT_EQ(ReadFileBytes(dir.File("none"), bytes, kBound, &tooLarge), ReadStatus::Missing);
  EXPECT_FALSE(tooLarge);
  EXPECT_EQ(ReadFileBytes("/proc/self/status", bytes, kBound, &tooLarge), ReadStatus::Ok);
  EXPECT_NE(bytes.find("Name:"), std::string::npos);
  // A head is the file cut at the bound; the lines of a file read one by one end at the bound too.
  EXPECT_EQ(ReadFileHead(dir.File("past"), bytes, 10), ReadStatus::Ok);
  EXPECT_EQ(bytes, "xxxxxxxxxx");
  EXPECT_EQ(ReadFileHead(dir.File("none"), bytes, 10), ReadStatus::Missing);
  // Read in pieces: a file at the bound whole, with the size it claims; one past it is too large.
  for (const char* name : {"at", "past"}) {
    std::string whole;
    size_t claimed = 0;
    const ReadStatus read = ReadFilePieces(
        dir.File(name), kBound, [&](std::string_view piece) { return whole.append(piece), true; }, &claimed);
    EXPECT_EQ(read, std::string(name) == "at" ? ReadStatus::Ok : ReadStatus::Error) << name;
    EXPECT_EQ(claimed, std::string(name) == "at" ? kBound : kBound + 1) << name;
    if (read == ReadStatus::Ok) {
      EXPECT_EQ(whole, atBound);
    }
  }
  EXPECT_EQ(ReadFilePieces(dir.File("none"), kBound, [](std::string_view) { return true; }), ReadStatus::Missing);
  WriteFile(dir.File("lines"), "a\r\n\nbc\nd");
  for (const size_t bound : {size_t{100}, size_t{5}}) {
    TFileLines in(dir.File("lines"), bound);
    std::vector<std::string> lines;
    for (std::string line; in.Next(line);) lines.push_back(line);
    const std::vector<std::string> expected =
        bound == 100 ? std::vector<std::string>{"a\r", "", "bc", "d"} : std::vector<std::string>{"a\r", "", "b"};
    EXPECT_EQ(lines, expected);
  }
  // A file far larger than the bound (a sparse one here) costs no more than the bound, and a read of
  // a whole file, at a bound or at kWholeFile, nothing: it is refused by its size before its first
  // byte. The bytes read are those the kernel counts for the (child) process.
  PlantNotAFile(dir.File("sparse"), tarn::test::TNotAFile::HugeFile);
  EXPECT_EQ(InChild([&] {
              std::string b;
              bool large = false;
              std::vector<std::string> lines;
              const long long before = BytesReadByThisProcess();
              bool wholeTooLarge = false;
              const bool refused =
                  ReadFileBytes(dir.File("sparse"), b, kBound, &large) == ReadStatus::Error && large &&
                  ReadFileBytes(dir.File("sparse"), b, kWholeFile, &wholeTooLarge) == ReadStatus::Error &&
                  wholeTooLarge && b.empty() && LoadLines(dir.File("sparse"), lines) == ReadStatus::Error &&
                  lines.empty() && LoadLines(dir.File("sparse"), lines, kBound) == ReadStatus::Error;
              // (The count itself is read from a file of a few hundred bytes.)
              const bool nothingRead = before >= 0 && BytesReadByThisProcess() - before < 4096;
              const bool piecesRefused = ReadFilePieces(dir.File("sparse"), kBound, [](std::string_view) {
                                           return false;
                                         }) == ReadStatus::Error;
              TFileLines in(dir.File("sparse"), kBound);
              const bool line = in.Next(b) && b.size() == kBound && !in.Next(b);
              return refused && nothingRead && piecesRefused &&
                             ReadFileHead(dir.File("sparse"), b, kBound) == ReadStatus::Ok &&
                             b.size() == kBound && line
                         ? 0
                         : 1;
            }),
            0);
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
  // Written in pieces: whole, or (a writer that gives up, a fault) not at all.
  EXPECT_TRUE(WriteFileAtomicPieces(path, [](const TPutBytes& put) {
    return put("new") && put(std::string(300000, 'x')) && put("\r\n");
  }));
  EXPECT_EQ(ReadFile(path), "new" + std::string(300000, 'x') + "\r\n");
  ASSERT_TRUE(SaveLines(path, {"old"}));
  EXPECT_FALSE(
      WriteFileAtomicPieces(path, [](const TPutBytes& put) { return put(std::string(300000, 'y')) && false; }));
  SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "write" && p == path; });
  EXPECT_FALSE(WriteFileAtomicPieces(path, [](const TPutBytes& put) { return put("new"); }));
  SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile(path), "old\r\n");
  EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"LOG01.TXT"});
  // A folder in the way of the rename: the write fails and the temporary file is cleaned up.
  ASSERT_TRUE(CreateDir(dir.File("sub")));
  EXPECT_FALSE(WriteFileAtomic(dir.File("sub"), "x"));
  EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"LOG01.TXT"});
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

TEST(FileIo, NewFilesAndFoldersAreOwnerOnlyWhateverTheUmask) {
  TempDir dir;
  const mode_t oldMask = ::umask(0);
  EXPECT_TRUE(ForceDirectories(dir.File("LOG/DEBUG")));
  EXPECT_TRUE(CreateDir(dir.File("TEMP")));
  EXPECT_TRUE(WriteFileAtomic(dir.File("TEMP/_trnhead.tmp"), "Subject: x\r\n"));
  EXPECT_TRUE(SaveLines(dir.File("LOG/LOG02.TXT"), {"a"}));
  EXPECT_TRUE(AppendFileBytes(dir.File("LOG/DEBUG/DEBUG01.TXT"), "+OK\r\n"));
  EXPECT_TRUE(CopyFileBytes(dir.File("LOG/LOG02.TXT"), dir.File("LOG/LOG03.TXT"), false));
  EXPECT_TRUE(IniFile(dir.File("font.ini")).WriteString("Font", "Name", "x"));
  ::umask(oldMask);
  const struct {
    const char* path;
    mode_t mode;
  } rows[] = {
      {"LOG", 0700},           {"LOG/DEBUG", 0700},     {"TEMP", 0700},
      {"TEMP/_trnhead.tmp", 0600}, {"LOG/LOG02.TXT", 0600}, {"LOG/DEBUG/DEBUG01.TXT", 0600},
      {"LOG/LOG03.TXT", 0600}, {"font.ini", 0600},
  };
  for (const auto& row : rows) EXPECT_EQ(ModeOf(dir.File(row.path)), row.mode) << row.path;
}

TEST(FileIo, RewriteNeverWidensTheModeUnlessForced) {
  TempDir dir;
  std::string path = dir.File("LOG01.TXT");
  // A file an earlier version left world-readable becomes private; a stricter one stays as it is.
  const struct {
    mode_t before, after;
  } rows[] = {{0644, 0600}, {0640, 0600}, {0600, 0600}, {0400, 0400}, {0200, 0200}};
  for (const auto& row : rows) {
    ASSERT_TRUE(WriteFileAtomic(path, "a"));
    ASSERT_EQ(chmod(path.c_str(), row.before), 0);
    ASSERT_TRUE(SaveLines(path, {"b"}));
    EXPECT_EQ(ModeOf(path), row.after) << std::oct << row.before;
  }
  ASSERT_TRUE(WriteFileAtomic(path, "c", 0600, true));
  EXPECT_EQ(ModeOf(path), 0600u);
}

// A breadcrumb is rewritten in its own file, cut to the new length, with the rewrite's mode rule;
// a file it cannot open for writing is replaced by a new one instead.
TEST(FileIo, BreadcrumbIsRewrittenInPlace) {
  TempDir dir;
  const std::string path = dir.File("ERRC01.TXT");
  ASSERT_TRUE(SaveLines(path, {"a long first record", "line 2"}, 0600, Durability::Breadcrumb));
  EXPECT_EQ(ModeOf(path), 0600u);
  const ino_t first = InodeOf(path);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(SaveLines(path, {"short"}, 0600, Durability::Breadcrumb));
  EXPECT_EQ(ReadFile(path), "short\r\n");
  EXPECT_EQ(InodeOf(path), first);
  EXPECT_EQ(ModeOf(path), 0600u);
  ASSERT_TRUE(RemoveFile(path));
  ASSERT_TRUE(::symlink(dir.File("elsewhere").c_str(), path.c_str()) == 0);
  ASSERT_TRUE(SaveLines(path, {"new"}, 0600, Durability::Breadcrumb));
  EXPECT_EQ(ReadFile(path), "new\r\n");
  EXPECT_FALSE(FileExists(dir.File("elsewhere")));
  EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"ERRC01.TXT"});
}

// A link planted at a rewrite's temporary name is never written through: the file it points to
// (existing or not yet) stays as it was, the real name becomes a file of our own, and no temporary
// is left. A folder there fails the rewrite and leaves the old file whole.
TEST(FileIo, RewriteNeverFollowsALinkAtItsTemporaryName) {
  const struct {
    const char* name;
    std::function<bool(const std::string&)> write;
  } writers[] = {
      {"WriteFileAtomic", [](const std::string& p) { return WriteFileAtomic(p, "new\r\n"); }},
      {"SaveLines", [](const std::string& p) { return SaveLines(p, {"new"}); }},
      {"RewriteIfChanged", [](const std::string& p) { return RewriteIfChanged(p, "new\r\n"); }},
      {"IniFile", [](const std::string& p) { return IniFile(p).WriteString("A", "k", "new"); }},
  };
  for (const auto& w : writers) {
    for (const bool targetExists : {true, false}) {
      SCOPED_TRACE(std::string(w.name) + (targetExists ? " existing target" : " dangling link"));
      TempDir dir, outside;
      const std::string path = dir.File("LOG01.TXT"), target = outside.File("victim");
      WriteFile(path, "old\r\n");
      if (targetExists) WriteFile(target, "keep");
      ASSERT_EQ(::symlink(target.c_str(), (path + ".tmp~").c_str()), 0);
      EXPECT_TRUE(w.write(path));
      EXPECT_EQ(FileExists(target), targetExists);
      if (targetExists) {
        EXPECT_EQ(ReadFile(target), "keep");
      }
      struct stat st {};
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_NE(ReadFile(path).find("new"), std::string::npos);
      EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"LOG01.TXT"});
    }
  }
  TempDir dir;
  const std::string path = dir.File("HOST01.LOG");
  WriteFile(path, "old\r\n");
  ASSERT_TRUE(CreateDir(path + ".tmp~"));
  EXPECT_FALSE(SaveLines(path, {"new"}));
  EXPECT_EQ(ReadFile(path), "old\r\n");
}

// A rewrite that would change nothing, bytes or mode, is left out; the ini store writes a value the
// key already has that way.
TEST(FileIo, RewriteIfChangedLeavesAFileThatHoldsTheText) {
  TempDir dir;
  const std::string path = dir.File("tarnwk.ini");
  const std::string text = "[A]\r\nk=1\r\n";
  WriteFile(path, text);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ino_t before = InodeOf(path);
  const struct {
    std::string data;
    mode_t oldMode, mode;
    bool forceMode, kept;
  } rows[] = {
      {text, 0600, 0600, false, true},
      {"[A]\r\nk=2\r\n", 0600, 0600, false, false},
      {"[A]\nk=1\n", 0600, 0600, false, false},
      {text, 0600, 0644, true, false},   // the mode changes
      {text, 0644, 0600, false, false},  // narrowed to 0600
      {text, 0644, 0644, true, true},
      {text, 0400, 0600, false, true},
  };
  for (const auto& row : rows) {
    WriteFile(path, text);
    ASSERT_EQ(chmod(path.c_str(), row.oldMode), 0);
    before = InodeOf(path);
    EXPECT_TRUE(RewriteIfChanged(path, row.data, row.mode, row.forceMode));
    EXPECT_EQ(ReadFile(path), row.data);
    EXPECT_EQ(InodeOf(path) == before, row.kept) << row.data << " " << std::oct << row.oldMode;
  }
  SetFileFaultHook([&](std::string_view op, const std::string& p) { return op == "write" && p == path; });
  EXPECT_FALSE(RewriteIfChanged(path, text, 0644, true));  // the seam fails it as it fails a write
  SetFileFaultHook(nullptr);

  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  IniFile ini(path);
  before = InodeOf(path);
  EXPECT_TRUE(ini.WriteString("A", "k", "1"));
  EXPECT_EQ(InodeOf(path), before);
  EXPECT_TRUE(ini.WriteString("A", "k", "2"));
  EXPECT_NE(InodeOf(path), before);
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=2\r\n");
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
