// The read-back of the engine's result files, shared by both check routines' intakes.
#include <gtest/gtest.h>

#include <string>

#include "check/checkcall.h"
#include "platform/fileio.h"
#include "tests/support/tempdir.h"

namespace {

// Each row writes raw bytes and checks the text read back: lone LF or CR become CRLF, reading
// stops at a NUL, and the text is cut to bufferSize - 1 bytes without splitting a double-byte
// character, so "abcdef" with size 5 gives "abcd".
TEST(ResultFileText, ComesBackAsTheStringListGivesItCutToTheBuffer) {
  struct Row {
    const char* name;
    std::string bytes;
    long long bufferSize;
    std::string want;
  } rows[] = {
      {"crlf", "Subject: a\r\nFrom: b\r\n\r\n", 100, "Subject: a\r\nFrom: b\r\n\r\n"},
      {"lone LF and CR", "a\nb\rc", 100, "a\r\nb\r\nc\r\n"},
      {"names one per line", "x.zip\r\ny.txt\r\n", 100, "x.zip\r\ny.txt\r\n"},
      {"stops at NUL", std::string("ab\r\ncd\0ef\r\n", 11), 100, "ab\r\ncd\r\n"},
      {"cut to size - 1", "abcdef", 5, "abcd"},
      // "\x82\xa0" is one double-byte character: a cut through it drops it whole.
      {"cut keeps characters whole", "ab\x82\xa0", 4, "ab"},
      {"no room", "abc", 0, ""},
  };
  tarn::test::TempDir dir;
  for (const Row& r : rows) {
    // Each row rewrites the same name, so each read sees only that row's bytes.
    const std::string path = dir.File("_trnhead.tmp");
    tarn::test::WriteFile(path, r.bytes);
    EXPECT_EQ(ReadResultFileText(path, r.bufferSize), r.want) << r.name;
  }
}

TEST(ResultFileText, AMissingOrUnreadableFileGivesAnEmptyText) {
  tarn::test::TempDir dir;
  EXPECT_EQ(ReadResultFileText(dir.File("missing.tmp"), 100), "");
  const std::string path = dir.File("_trnbody.tmp");
  tarn::test::WriteFile(path, "body\r\n");
  // Every read fails while the file exists, so the empty text comes from the failed read, not a
  // missing file.
  tarn::SetFileFaultHook([](std::string_view op, const std::string&) { return op == "read"; });
  const std::string text = ReadResultFileText(path, 100);
  // Cleared straight after the read so the failing reads do not reach later tests.
  tarn::SetFileFaultHook(nullptr);
  EXPECT_EQ(text, "");
}

}  // namespace
