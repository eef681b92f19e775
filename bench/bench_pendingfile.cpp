// The manual deletion window's pending-deletion file HOST\DELPEND.TXT:
//   - the window's open (LoadTab of the ten tabs) on a file at its bound of 1 MiB, two ways:
//     "stale": 200 records in each tab's seen-mail list, 100 entries of each tab's records (50 with
//     their logs) and, filling the file, entries of the first tab's records its list no longer holds
//     (they leave the file at the load), every tenth a second entry of one record;
//     "changed": the first tab's list of as many records as the file has entries, each entry naming
//     a log that is gone (the load rewrites every entry without it);
//     "same": that list with entries without logs in the opposite order (a check rewrote the list
//     newest first): nothing changes, and nothing is written;
//   - one store of the pending rows before a DELE window goes out (the file read again, merged,
//     written and flushed) on a file of a few entries, as a run makes it.
// The program folder is a temporary folder (TMPDIR): its file system decides the flush's cost.
//
//   build/bench/bench_pendingfile
#include <cstdio>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "bench/manager_fixture.h"
#include "manager/core/deleterun.h"
#include "platform/fileio.h"
#include "tests/support/tempdir.h"

namespace {

std::string Date(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "2024/01/%02d %02d:%02d:%02d", 1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60);
  return text;
}

std::string Id(int tab, int i) { return "UID" + std::to_string(tab) + "-" + std::to_string(i) + "-0123456789abcdef"; }

std::string LogOf(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "LOG\\202401\\%02d%02d%02d%02d.TXT", 1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60);
  return name;
}

std::string ReversedLines(const std::string& text) {
  std::vector<std::string> lines = tarn::SplitLines(text);
  return tarn::JoinLines(std::vector<std::string>(lines.rbegin(), lines.rend()));
}

class TFolder {
 public:
  TFolder() {
    form.Paths.SetProgramDir(dir.Path());
    tarn::ForceDirectories(form.Paths.At("LOG\\202401"));
    tarn::ForceDirectories(form.Paths.At("HOST"));
  }
  void List(int tab, int records) {
    std::vector<std::string> list;
    for (int i = 0; i < records; ++i) {
      list.push_back("       2048 " + Date(i) + ",\tsender" + std::to_string(i) + "@example.jp,\tsubject " + std::to_string(i));
      list.push_back(Id(tab, i));
    }
    tarn::SaveLines(form.Paths.HostLog(tab), list);
  }
  void Entry(int tab, int record, const std::string& log) {
    char slot[8];
    std::snprintf(slot, sizeof slot, "%02d", tab + 1);
    pending += std::string(slot) + "\t" + Date(record) + "\t" + Id(tab, record) + "\t" + log + "\r\n";
  }
  bool Full() const { return pending.size() >= static_cast<size_t>(kPendingDeletionsMaxBytes) - 200; }
  // The window's open: every tab loaded.
  void Open(const char* name) {
    tarn::WriteFileAtomic(form.Paths.At(kPendingDeletionsFile), pending);
    TManualDeleteView view;
    TManualDeletion window(form, view);
    const double ms = Milliseconds([&] {
      for (int tab = 0; tab < kDeleteTabs; ++tab) window.LoadTab(tab);
    });
    size_t rows = 0;
    for (const auto& tab : window.Tabs)
      for (const TDeleteRow& row : tab) rows += row.Pending ? 1 : 0;
    std::printf("Window's open, %-7s DELPEND.TXT of %7zu bytes: %5zu pending rows, %7lld bytes after, in %8.1f ms\n", name,
                pending.size(), rows, tarn::FileSize(form.Paths.At(kPendingDeletionsFile)), ms);
  }

  tarn::test::TempDir dir;
  Ttrnmain form{TAppPaths{}};
  std::string pending;
};

}  // namespace

int main() {
  {
    TFolder f;
    for (int tab = 0; tab < kDeleteTabs; ++tab) {
      f.List(tab, 200);
      for (int i = 0; i < 100; ++i) {
        const std::string log = i % 2 ? LogOf(i) : "";
        if (!log.empty() && tab == 0) tarn::WriteFileAtomic(f.form.Paths.At(log), "log");
        f.Entry(tab, i, log);
      }
    }
    for (int i = 0; !f.Full(); ++i) f.Entry(0, 200 + (i % 10 == 9 ? i - 1 : i), LogOf(200 + i));
    f.Open("stale,");
  }
  {
    TFolder f;
    int records = 0;
    for (; !f.Full(); ++records) f.Entry(0, records, LogOf(records));
    f.List(0, records);
    f.Open("changed,");
  }
  {
    TFolder f;
    int records = 0;
    for (; !f.Full(); ++records) f.Entry(0, records, "");
    f.pending = ReversedLines(f.pending);
    f.List(0, records);
    f.Open("same,");
  }

  // A run's store before each DELE window: a file of a few entries, one row more or less pending
  // each time.
  TFolder f;
  f.List(0, 200);
  TManualDeleteView view;
  TManualDeletion run(f.form, view);
  run.LoadTab(0);
  constexpr int kStores = 100;
  int stored = 0;
  const double ms = Milliseconds([&] {
    for (int i = 0; i < kStores; ++i) {
      TDeleteRow& row = run.Tabs[0][static_cast<size_t>(i % 5)];
      row.Pending = !row.Pending;
      row.Checked = true;
      stored += run.SavePending() ? 1 : 0;
    }
  });
  std::printf("One store before a DELE window (a file of up to 5 entries): %d stores, %6.2f ms each\n", stored, ms / kStores);
  return 0;
}
