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

#include <cstdio>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "bench/manager_fixture.h"
#include "manager/core/loglistkeys.h"
#include "manager/trnviewer.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "tests/support/tempdir.h"
#include "tray/window_testkit.h"

// Sets up a program folder with a 10,000-record new-mail log and opens the screen on it. It then
// times two things: the whole Ctrl+C path through the screen, and the core's text building alone.
int main() {
  windowtest::EnsureApp();
  tarn::test::TempDir dir, runtime;
  tarn::presence::SetRuntimeDirForTests(runtime.Path());
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  for (const char* folder : {"LIST", "LOG", "HOST"}) tarn::CreateDir(paths.At(folder));
  // As in the opening benchmark, the new-mail log is chosen with no display limit, so every record
  // becomes a row to select.
  tarn::WriteFileAtomic(paths.At("tarnwk.ini"), "[OPTION]\r\nLOG0=0\r\nLOG2=1\r\nLBOX=7\r\n");
  tarn::WriteFileAtomic(paths.Log02(), GeneralLog(10000));

  Ttrnmain form(paths);
  form.StoredVersion = "2.31";
  Ttrnviewer screen(form);
  // The stub keeps the screen from asking the platform whether Ctrl is held while it reads the
  // log.
  screen.CtrlKeyDown = [] { return false; };
  screen.show();
  screen.ListView1->selectAll();
  const int rows = static_cast<int>(screen.ListView1->selectedItems().size());

  size_t bytes = 0;
  const double ms = Milliseconds([&] {
    QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    screen.ListView1KeyDown(&ctrlC);
    // The clipboard is read back inside the timed block, so the figure runs until the text is
    // available; its size is counted in UTF-8.
    bytes = QGuiApplication::clipboard()->text().toUtf8().size();
  });
  std::printf("Ctrl+C of %5d rows to the clipboard:  %8zu UTF-8 bytes in %8.1f ms\n", rows, bytes, ms);

  std::vector<size_t> all(screen.Rows().size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::array<std::string, kLogColumns> captions{};
  int pieces = 0;
  std::string text;
  const double coreMs = Milliseconds([&] {
    // The callback runs between pieces, so n pieces give n-1 calls; hence the pieces + 1 printed
    // below.
    text = BuildCopyText(screen.Rows(), all, CopyKindOfKey('Q'), true, captions, [&] { ++pieces; });
  });
  std::printf("Ctrl+Q text of %5zu rows (core):      %8zu CP932 bytes in %8.1f ms, %d pieces\n", all.size(), text.size(),
              coreMs, pieces + 1);
  screen.close();
  // Undoes the runtime folder set at the start.
  tarn::presence::SetRuntimeDirForTests("");
  return 0;
}
