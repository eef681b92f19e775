#include "tray/core/cmdline.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/inifile.h"

namespace {

TCommandLineState g_commandLine;

// -wait and -w: read their number from at most the three characters after the option, so
// "-wait1234" waits 123 s, which the cap makes 120. Those characters must be a whole number
// ("-wait12x" and "-w:1.5" wait nothing, as a missing number does).
void SleepForWaitOption(std::string_view rest) {
  int seconds = 0;
  if (!tarn::IniFile::ParseInt(rest.substr(0, 3), seconds) || seconds <= 0) return;
  tarn::SleepMs(static_cast<uint32_t>(std::min(seconds, 120)) * 1000u);
}

// Without its runtime folder the program can hold no mutex, keep no window record and take no check
// lock. The start is refused then, and says why: an exit without a word would look like another
// instance running. Empty when the folder can be used.
std::string RuntimeDirRefusal(const tarn::presence::RuntimeDirCheck& check) {
  using tarn::presence::RuntimeDirProblem;
  const char* reason = "";
  switch (check.problem) {
    case RuntimeDirProblem::None: return {};
    case RuntimeDirProblem::CannotCreate: reason = "フォルダを作成できません。"; break;
    case RuntimeDirProblem::Link: reason = "シンボリックリンクになっています。"; break;
    case RuntimeDirProblem::NotAFolder: reason = "フォルダではありません。"; break;
    case RuntimeDirProblem::NotOurs: reason = "他のユーザーのフォルダです。"; break;
  }
  return "実行状態を記録するフォルダ （" + tarn::PathText(check.dir) + "） を使用できません。" + reason;
}

// -c, -cs, -c:N and -cs:N: a check that may have been started with no one at the screen.
bool IsCheckMode(std::string_view mode) {
  return tarn::StartsWithNoCase(mode, "-c") && !tarn::EqualsNoCase(mode, "-cfg");
}

// The folder of an -l argument, written the Windows way or not: "\" separators become "/". The
// argument is UTF-8, where 0x5C is always a "\" of its own.
std::string FolderOfArgument(std::string_view folder) {
  std::string path(folder);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.ends_with('/')) path += '/';
  return path;
}

}  // namespace

TCommandLineState& CommandLine() { return g_commandLine; }
void ResetCommandLine() { g_commandLine = TCommandLineState{}; }

TCommandLineResult ReadCommandLine(const std::vector<std::string>& args, TCommandLineState& state) {
  using tarn::EqualsNoCase;
  using tarn::StartsWithNoCase;
  state = TCommandLineState{};
  for (const std::string& a : args)
    if (EqualsNoCase(a, "-reset")) state.Reset = true;

  for (const std::string& a : args) {
    if (EqualsNoCase(a, "-reset")) continue;
    if (EqualsNoCase(a, "-c") || EqualsNoCase(a, "-cs") || EqualsNoCase(a, "-cfg") || EqualsNoCase(a, "-del") ||
        StartsWithNoCase(a, "-c:") || StartsWithNoCase(a, "-cs:")) {
      state.Mode = a;
    } else if (StartsWithNoCase(a, "-l")) {
      state.UsesMutex = false;
      state.ListArgument = a;
      if (a.size() > 2) {
        state.ListFolder = FolderOfArgument(std::string_view(a).substr(2));
        if (!tarn::DirectoryExists(ListFolderPath(state))) return TCommandLineResult::MissingListFolder;
      }
    } else if (StartsWithNoCase(a, "-wait")) {
      if (!state.Reset) SleepForWaitOption(std::string_view(a).substr(5));
    } else if (StartsWithNoCase(a, "-w:")) {
      if (!state.Reset) SleepForWaitOption(std::string_view(a).substr(3));
    }
  }
  return TCommandLineResult::Ok;
}

bool FirstTickAtOnce(const TCommandLineState& state) { return IsCheckMode(state.Mode); }

std::string ListFolderPath(const TCommandLineState& state) {
  if (state.ListFolder.empty()) return {};
  std::string path = state.ListFolder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::vector<std::string> RestartArguments(const TCommandLineState& state) {
  std::vector<std::string> args{"-reset"};
  if (!state.UsesMutex) args.push_back(state.ListArgument);
  return args;
}

int PrepareStart(const std::vector<std::string>& args, TStartHost& host, tarn::presence::NamedMutex& mutex) {
  if (tarn::presence::FindWindow("TFsetmbox1", "")) {
    host.WarningBox("Tarnwick Server の設定を終了してから起動して下さい。");
    return 1;
  }
  TCommandLineState& state = CommandLine();
  if (ReadCommandLine(args, state) == TCommandLineResult::MissingListFolder) {
    // The folder as the user typed it.
    host.WarningBox("指定フォルダ （" + tarn::PathText(state.ListArgument.substr(2)) + "） が存在しません。");
    return 1;
  }
  // A check from the command line says why on its error output, with no box to wait for.
  auto refuse = [&](const std::string& refusal) {
    if (IsCheckMode(state.Mode)) host.ErrorOutput(refusal);
    else host.WarningBox(refusal);
    return 1;
  };
  if (const std::string refusal = RuntimeDirRefusal(tarn::presence::CheckRuntimeDir()); !refusal.empty())
    return refuse(refusal);
  // Something other than a lock file at the name of the check lock or of the mutex is put aside; one
  // that cannot be is said, not taken for another instance or for a check that runs elsewhere.
  if (const std::string name = tarn::presence::UnusableLockName({mutex.Name()}); !name.empty())
    return refuse("実行状態を記録するファイル （" + tarn::PathText(name) +
                  "） を使用できません。ファイルではなく、別の名前に移すこともできません。");
  // The first minute after system start is when the desktop is still coming up. A mode (a check,
  // the management screen, the deletion window) is started by the user or a script on a running
  // desktop and waits for nothing.
  if (state.Mode.empty()) tarn::SleepMs(tarn::NowMs() < 60000 ? 3000 : 1000);
  if (state.Reset) tarn::SleepMs(5000);
  if (state.UsesMutex) {
    // A restarted instance starts while its predecessor still holds the mutex; it takes it over
    // once the predecessor has ended.
    const bool locked = state.Reset ? mutex.LockWithin(kRestartMutexWaitMs) : mutex.TryLock();
    if (!locked) return 1;
  }
  return -1;
}
