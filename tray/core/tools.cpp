// Manual checks, the ten tools, the command runner, the double-click action and the quit item.
//
// Commands are the user's own command lines (tools AUTO_n RunAutoExe, MAIL RunExpErr,
// RunManualCheck, RunDbClick): running them as written is the feature, so they are split into
// words the way the Windows programs they were written for split them, and started without a
// shell. What the Windows shell's "open" did is kept: an executable file is run; a document,
// folder or address goes to the desktop's program for it.
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/settings.h"
#include "tray/core/memopt.h"
#include "tray/core/process.h"
#include "tray/core/testseams.h"
#include "tray/core/toolcommand.h"
#include "tray/core/trayopener.h"

namespace {

int Yyyymmdd(const tarn::CivilTime& t) { return t.year * 10000 + t.month * 100 + t.day; }

// The last way of the Windows program: a command holding ".exe" after its first character is
// taken whole as one program path (quoted unless it starts with a quote), for paths with blanks
// that nobody quoted. text is the setting's CP932 text.
bool StartQuotedExe(const std::string& text) {
  const std::string lower = tarn::LowerAscii(text);
  const size_t exe = lower.find(".exe");
  if (exe == std::string::npos || exe == 0) return false;
  std::string quoted = text[0] == '"' ? text : "\"" + text + "\"";
  quoted = std::string(tarn::CutBytes(quoted, 1023));
  return tarn::StartWords(tarn::SplitCommandLine(tarn::FileSystemName(quoted)));
}

// The folder part of a whole command text: the text before its last "/" ("/" itself for a
// program in the root folder); empty when it names no folder.
std::string CommandFolder(const std::string& text) {
  const size_t slash = text.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : text.substr(0, slash);
}

}  // namespace

void Ttrnmain::StartMailCheck(int which) {
  TSettings& s = Settings();
  Schedule.MenuOpen = false;
  Tray.Busy = true;
  // Dial-up connections need no dialling here: the system is always taken as connected.
  StartCheckRun(*this, which);
  if (Closed) return;
  if (s.Jiho.USE_AJST && !s.Jiho.SNTPServer.empty() && Yyyymmdd(tarn::LocalNow()) != s.Jiho.AJST_DAY) AdjustClock();
  if (!s.Mail.RunManualCheck.empty()) RunCommand(s.Mail.RunManualCheck);
  Tray.Busy = false;
}

void Ttrnmain::RunTool(int n) {
  if (n < 0 || n > 9) return;
  TSettings& s = Settings();
  const TAutoRunEntry& tool = s.Auto[n];
  const uint32_t now = tarn::SecondsSinceStart();
  Schedule.ToolClockNow = now;
  if (now < Schedule.ToolClockLast) {
    Schedule.ToolClockLast = now;
    Schedule.NextCheck = now + static_cast<uint32_t>(s.Mail.MailCheckCnt * 60);
    for (int t = 0; t < 10; ++t) Schedule.ToolNext[t] = now + static_cast<uint32_t>(s.Auto[t].AutoExeCnt * 60);
  }
  // Every run pushes the tool's next run one interval ahead, also for the intervals of 1 and
  // 2 minutes that only a hand-set DEBUG CHKTIME_MIN offers: left alone, such a tool would be
  // started again on every tick.
  if (tool.AutoExeCnt >= 1) Schedule.ToolNext[n] = now + static_cast<uint32_t>(tool.AutoExeCnt) * 60u;
  Schedule.MenuOpen = false;
  const std::string& command = tool.RunAutoExe;
  if (command.empty()) return;
  // USE_HIDE (start without a window) has no say here: a program opens its windows itself.
  const std::string names = tarn::FileSystemName(command);
  const std::vector<std::string> words = tarn::SplitCommandLine(names);
  const std::string folder = CommandFolder(names);
  if (!folder.empty() && tarn::StartWords(words, folder)) return;
  if (tarn::StartWords(words)) return;
  TTrayFileOpener opener(*this);
  if (tarn::ShellOpen(opener, names)) return;
  StartQuotedExe(command);
}

void Ttrnmain::RunCommand(const std::string& text) {
  if (text.empty()) return;
  if (tarn::EqualsNoCase(text, "cfg")) {
    View().SetLabel1Visible(true);
    OpenManagementScreen(0);
    TrimWorkingSet();
    return;
  }
  if (tarn::EqualsNoCase(text, "del")) {
    View().SetLabel1Visible(true);
    OpenManualDelete();
    TrimWorkingSet();
    return;
  }
  TTrayFileOpener opener(*this);
  const std::string names = tarn::FileSystemName(text);
  if (tarn::ShellOpen(opener, names)) return;
  if (tarn::StartWords(tarn::SplitCommandLine(names))) return;
  StartQuotedExe(text);
}

void Ttrnmain::RunDoubleClickAction() {
  const std::string& action = Settings().Mail.RunDbClick;
  if (tarn::EqualsNoCase(action, "cfg")) {
    OpenManagementScreen(0);
    TrimWorkingSet();
  } else if (tarn::EqualsNoCase(action, "del")) {
    OpenManualDelete();
    TrimWorkingSet();
  } else if (tarn::EqualsNoCase(action, "chk")) {
    Tray.LastCheckHadErrors = false;
    if (Tray.Busy || CheckMailButtonDown) return;
    ClearNewMailAlert();
    Tray.LampToggles = 0;
    UpdateBarText(0);
    View().SetLabel1Visible(true);
    StartMailCheck(10);
  } else {
    RunCommand(action);
  }
}

void Ttrnmain::N1Click() {
  if (!CheckAdminPassword()) return;
  const bool ask = !Settings().Other.SKIP_END_MES;
  if (ask) {
    Timer1Enabled = false;
    Tray.Busy = true;
    ShowStoppedLook();
  }
  Tag = 1;
  Close();
  if (Tag == 1) Tag = 0;
  if (!ask || Closed) return;
  ShowIdleLook();
  Schedule.MenuOpen = false;
  Tray.Busy = false;
  Timer1Enabled = true;
}
