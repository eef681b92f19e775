// Times the management screen's loaders without windows: a new-mail log of 20,000 records (the
// limits 2500 and none), a month folder of 5,000 individual logs, and the tidying of a 50,000-line
// sender list in both modes that look for repetitions.
//
//   build/bench/bench_manager
#include <cstdio>
#include <string>
#include <vector>

#include "bench/manager_fixture.h"
#include "check/indivlog.h"
#include "manager/core/generallogview.h"
#include "manager/core/logfolder.h"
#include "manager/core/tidylist.h"
#include "manager/core/viewlist.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "tests/support/tempdir.h"

namespace {

// Writes count individual logs into one month folder. Each is named from its index as day, hour,
// minute and a zero field.
void IndividualLogs(const TAppPaths& paths, int count) {
  tarn::ForceDirectories(paths.At("LOG\\202401"));
  for (int i = 0; i < count; ++i) {
    TIndividualLogInfo info;
    info.Reason = "削除理由 ： 禁止リスト@差出人 （spam@example.com）";
    info.AccountLabel = "仕事 <pop.example.jp>";
    info.SizeText = "3KB";
    info.Identifier = "UIDL" + std::to_string(i);
    info.HeaderText = "From: 迷惑 <spam@example.com>\r\nTo: me@example.jp\r\nSubject: 激安セール " + std::to_string(i);
    info.HasBody = true;
    info.BodyText = std::string(40, 'x') + "\r\n本日限りの特別価格です。";
    char name[32];
    // Example: i = 1500 gives day 1 + 1500/1440 % 28 = 2, hour 25 % 24 = 1 and minute 0, so
    // 02010000.TXT. Indexes below 40,320 give distinct names.
    std::snprintf(name, sizeof name, "%02d%02d%02d%02d.TXT", 1 + i / 1440 % 28, i / 60 % 24, i % 60, 0);
    std::string path = paths.At("LOG\\202401\\") + name;
    // On a taken name the last four characters become .001, then .002 and so on, up to .999.
    for (int n = 1; tarn::FileExists(path) && n < 1000; ++n) {
      char ext[16];
      std::snprintf(ext, sizeof ext, ".%03d", n);
      path = path.substr(0, path.size() - 4) + ext;
    }
    tarn::WriteFileAtomic(path, BuildIndividualLog(info));
  }
}

// Case 0 names each of 500 domains ten times, and case 1 repeats its line at i and i + 35,000 (the
// 7,000 and 5,000 cycles together). Case 3 gives empty lines, so tidying has repetitions and
// blanks to handle.
std::vector<std::string> SenderList(size_t n) {
  std::vector<std::string> list;
  for (size_t i = 0; i < n; ++i) {
    const std::string d = "dom" + std::to_string(i % 5000) + ".example";
    switch (i % 10) {
      case 0: list.push_back("@" + d); break;
      case 1: list.push_back("User" + std::to_string(i % 7000) + "@" + d); break;
      case 2: list.push_back("##^spam" + std::to_string(i) + "@"); break;
      case 3: list.push_back(""); break;
      default: list.push_back("user" + std::to_string(i) + "@" + d);
    }
  }
  return list;
}

}  // namespace

int main() {
  tarn::test::TempDir dir;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  tarn::ForceDirectories(paths.At("LOG"));
  tarn::WriteFileAtomic(paths.Log02(), GeneralLog(20000));

  TViewerState state;
  // Each limit is timed on the same log; 0 loads it with no limit.
  for (int limit : {2500, 0}) {
    state.DisplayLimit = limit;
    size_t rows = 0;
    const double ms = Milliseconds([&] { rows = LoadGeneralLog(paths, kViewNewMailLog, state, true).Rows.size(); });
    std::printf("LOG02 of 20,000 records, limit %5d: %6zu rows in %8.1f ms\n", limit, rows, ms);
  }

  IndividualLogs(paths, 5000);
  // The folder list is built once, outside the timing, so only the loading of the 5,000 logs is
  // measured.
  const std::vector<std::string> entries = BuildLogFolderList(paths, 0, tarn::LocalNow());
  for (int limit : {2500, 0}) {
    state.DisplayLimit = limit;
    size_t rows = 0;
    const double ms = Milliseconds([&] { rows = LoadLogFolder(paths, entries, 10, state, tarn::WallClock()).Rows.size(); });
    std::printf("LOG\\202401 of 5,000 logs, limit %5d: %6zu rows in %8.1f ms\n", limit, rows, ms);
  }

  const std::vector<std::string> list = SenderList(50000);
  // Both modes that look for repetitions run on the same list; the kept count shows how many lines
  // each leaves.
  for (int mode : {1, 2}) {
    size_t kept = 0;
    const double ms = Milliseconds([&] { kept = TidyList(1, mode, list).size(); });
    std::printf("TidyList of 50,000 lines, mode %d:       %6zu kept in %8.1f ms\n", mode, kept, ms);
  }
  return 0;
}
