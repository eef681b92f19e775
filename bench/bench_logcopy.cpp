// Times the management screen's copy of 10,000 selected log rows to the clipboard (Ctrl+C), on the
// offscreen platform: the text built in 8 KB pieces with the event loop served between them, and
// the core's text alone.
//
//   build/bench/bench_logcopy
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QListWidget>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "check/generallog.h"
#include "manager/core/loglistkeys.h"
#include "manager/trnviewer.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "tests/support/tempdir.h"
#include "tray/window_testkit.h"

namespace {

template <typename F>
double Milliseconds(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string GeneralLog(int records) {
  std::vector<std::string> lines;
  for (int i = 0; i < records; ++i) {
    TGeneralLogRecord r;
    r.ReturnPath = "<bounce" + std::to_string(i) + "@example.jp>";
    r.Date = "2024/01/15 10:30:00";
    r.From = "差出人 " + std::to_string(i) + " <from" + std::to_string(i) + "@example.jp>";
    r.ReplyTo = i % 4 ? "" : "reply" + std::to_string(i) + "@example.jp";
    r.To = "me@example.jp";
    r.Subject = "お知らせ 第" + std::to_string(i) + "号, \"ご案内\"";
    r.HostName = "仕事 (pop.example.jp)";
    r.KeyLine = MakeGeneralLogKeyLine(i % 3 == 0, "12KB", i % 2 ? TMailMark::New : TMailMark::Silent, true,
                                      "UIDL" + std::to_string(i));
    for (std::string& line : r.Lines()) lines.push_back(std::move(line));
  }
  return tarn::JoinLines(lines);
}

}  // namespace

int main() {
  windowtest::EnsureApp();
  tarn::test::TempDir dir, runtime;
  tarn::presence::SetRuntimeDirForTests(runtime.Path());
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  for (const char* folder : {"LIST", "LOG", "HOST"}) tarn::CreateDir(paths.At(folder));
  tarn::WriteFileAtomic(paths.At("tarnwk.ini"), "[OPTION]\r\nLOG0=0\r\nLOG2=1\r\nLBOX=7\r\n");
  tarn::WriteFileAtomic(paths.Log02(), GeneralLog(10000));

  Ttrnmain form(paths);
  form.StoredVersion = "2.31";
  Ttrnviewer screen(form);
  screen.CtrlKeyDown = [] { return false; };
  screen.show();
  screen.ListView1->selectAll();
  const int rows = static_cast<int>(screen.ListView1->selectedItems().size());

  size_t bytes = 0;
  const double ms = Milliseconds([&] {
    QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    screen.ListView1KeyDown(&ctrlC);
    bytes = QGuiApplication::clipboard()->text().toUtf8().size();
  });
  std::printf("Ctrl+C of %5d rows to the clipboard:  %8zu UTF-8 bytes in %8.1f ms\n", rows, bytes, ms);

  std::vector<size_t> all(screen.Rows().size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::array<std::string, kLogColumns> captions{};
  int pieces = 0;
  std::string text;
  const double coreMs = Milliseconds([&] {
    text = BuildCopyText(screen.Rows(), all, CopyKindOfKey('Q'), true, captions, [&] { ++pieces; });
  });
  std::printf("Ctrl+Q text of %5zu rows (core):      %8zu CP932 bytes in %8.1f ms, %d pieces\n", all.size(), text.size(),
              coreMs, pieces + 1);
  screen.close();
  tarn::presence::SetRuntimeDirForTests("");
  return 0;
}
