// How a killed call's files are read: a list or record that is no file or huge, and a MAIL line of
// HOST\ERRCnn.DEL as the versions before read it.
#include "check/calllists.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "check/callend_fixture.h"
#include "check/mailtrace.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "pop3/pop3engine.h"
#include "tests/support/notafile.h"
#include "tests/support/tempdir.h"

namespace {

// A killed call's list of files, or its crash record, that is no file (a fifo without its other
// end, a link to /dev/zero, a folder, a socket) or a file that claims a terabyte holds no start: it
// is read without waiting and no further than a bound, names nothing (the log it would name stays),
// and what is no file stays as it is.
TEST_F(UnfinishedCallEnd, AListOrRecordThatIsNoFileOrHugeHoldsNothingAndNamesNothing) {
  using tarn::test::TNotAFile;
  const std::string log = paths.At("LOG\\200401\\05100003.TXT");
  tarn::ForceDirectories(tarn::DirName(log));
  tarn::test::WriteFile(log, "log");
  for (const std::string& path : {CallFilesListPath(paths, 0), MailTracePath(paths, 0)}) {
    for (const TNotAFile kind : tarn::test::kNotAFilesAndHuge) {
      SCOPED_TRACE(tarn::BaseName(path) + " as a " + tarn::test::NotAFileName(kind));
      tarn::test::PlantNotAFile(path, kind);
      EXPECT_EQ(tarn::test::InChild([&] {
                  SettleUnfinishedCallEnds(paths);
                  return 0;
                }),
                0)
          << "-1: it waited, or ran out of memory";
      EXPECT_TRUE(tarn::FileExists(log));
      EXPECT_TRUE(tarn::test::StillPlanted(path, kind) || (!tarn::FileExists(path) && !tarn::DirectoryExists(path)));
      tarn::test::RemoveNotAFile(path, kind);
    }
  }
}

// A MAIL line is read as the versions before read it (sscanf's "%ld %c %63s %n": blanks of any kind
// between the fields, a sign, a number past a long's range, a log's name cut at 63 bytes, whatever
// follows it the identifier), or passed over; a file rewritten writes what was read.
TEST_F(UnfinishedCallEnd, AMailLineIsReadAsEverBefore) {
  const std::string longName(70, 'n');
  const std::vector<std::string> values = {
      "7 U - u7", " \t+7\tU\v-  u 7 ", "007 P LOG\\200401\\05100001.TXT 0A1B2C3D-4E5F6071", "-3 U - u",
      "99999999999999999999 U - u", "-99999999999999999999 U - u", "7 U " + longName + " id", "7U-u", "x U - u",
      "7 X - u", "7 U -", "7 U - ", "7", ""};
  std::string del;
  for (const std::string& value : values) del += "MAIL     : " + value + "\r\n";
  del += "MAIL     : 1 U - gone\r\n";
  const std::string path = UnsettledDeletionsPath(paths, 0);
  tarn::test::WriteFile(path, del);
  std::vector<std::string> asked, expected, kept;
  for (const std::string& value : values) {
    long number = 0;
    char how = 0, name[64] = {};
    int used = 0;
    if (std::sscanf(value.c_str(), "%ld %c %63s %n", &number, &how, name, &used) != 3 || (how != 'U' && how != 'P') ||
        used <= 0 || static_cast<size_t>(used) >= value.size())
      continue;
    expected.push_back(std::to_string(number) + " " + how + " " + value.substr(static_cast<size_t>(used)));
    kept.push_back("MAIL     : " + std::to_string(number) + " " + how + " " + name + " " +
                   value.substr(static_cast<size_t>(used)));
  }
  expected.push_back("1 U gone");
  std::vector<std::string> inMemory;
  SettleUnsettledDeletions(paths, 0, inMemory, [&](const TUnsettledMail& m) {
    asked.push_back(std::to_string(m.Number) + (m.ByUidl ? " U " : " P ") + std::string(m.Identifier));
    return m.Identifier == "gone" ? TEntrySettle::KeepAsMade : TEntrySettle::Leave;
  });
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(Lines(path), kept);
}

}  // namespace
