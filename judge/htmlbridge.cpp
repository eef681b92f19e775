#include "judge/htmlbridge.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/trnmain.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"

extern char** environ;

namespace {

constexpr const char kInputName[] = "TEMPTRN2.HTM";
constexpr const char kOutputName[] = "TEMPTRN2.TXT";

// The converter's options as its command line always had them: line width 78, table layout 0,
// output form 0.
constexpr const char* kConverterOptions[] = {"/C78", "/T0", "/O0"};

// A started converter. Whatever way the call leaves, the process is ended and reaped, so that it
// never writes into the files of a later call.
class TConverterProcess {
 public:
  TConverterProcess() = default;
  TConverterProcess(const TConverterProcess&) = delete;
  TConverterProcess& operator=(const TConverterProcess&) = delete;
  ~TConverterProcess() { Stop(); }

  bool Start(const std::string& tool, const std::string& inputPath) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attr) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    // Hidden: no console, no input, and none of the program's descriptors (the POP3 session's
    // socket among them) in the converter.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Signals the program blocks or ignores stay blocked or ignored across exec; the converter's
    // own time limit needs SIGALRM, and a kill must reach it.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGALRM, SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const char* option : kConverterOptions) argv.push_back(const_cast<char*>(option));
    argv.push_back(const_cast<char*>(inputPath.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, tool.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    pid_ = pid;
    return true;
  }

  // True once the process has ended (it is then reaped).
  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    // r == pid: reaped. r < 0 (ECHILD): someone else reaped it, or children are auto-reaped.
    pid_ = -1;
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

bool Contains(std::string_view text, std::string_view needle) { return tarn::FindDbcs(text, needle) != std::string::npos; }

}  // namespace

std::vector<std::string> ExtractHtmlPart(std::string_view text) {
  const std::string lowerText = tarn::LowerAscii(text);
  const bool html = Contains(lowerText, "/html>");
  const std::string_view start = html ? "<html" : "<body";
  const std::string_view end = html ? "/html>" : "/body>";
  std::vector<std::string> extract;
  bool inside = false;
  for (std::string& line : tarn::SplitLines(text)) {
    std::string lower = tarn::LowerAscii(line);
    size_t s = tarn::FindDbcs(lower, start);
    if (s != std::string::npos) {
      line.erase(0, s);
      lower.erase(0, s);
      inside = true;
    }
    size_t e = tarn::FindDbcs(lower, end);
    if (inside) {
      if (e != std::string::npos) line.erase(e + end.size());
      extract.push_back(std::move(line));
    }
    if (e != std::string::npos) break;
  }
  return extract;
}

std::string HtmlConverterPath(const std::string& programDir) {
  for (const char* name : {kHtmlConverterName, kHtmlConverterFallbackName})
    if (tarn::FileExists(programDir + "/" + name)) return programDir + "/" + name;
  return {};
}

bool ConvertHtmlToText(Ttrnmain& form, std::string& input, std::string& output, size_t capacity) {
  const std::string& dir = form.Paths.ProgramDir;
  const std::string tool = HtmlConverterPath(dir);
  if (tool.empty()) return false;

  // The body is a NUL-terminated text to the converter too.
  std::string_view body(input.data(), std::min(input.size(), input.find('\0')));
  {
    std::string lower = tarn::LowerAscii(body);
    if (!Contains(lower, "/html>") && !Contains(lower, "/body>")) return false;
  }

  const std::string tempDir = dir + "/TEMP";
  const std::string htmPath = tempDir + "/" + kInputName;
  const std::string txtPath = tempDir + "/" + kOutputName;
  tarn::CreateDir(tempDir);
  // A stale output left behind must not pass for this mail's text.
  if (!tarn::RemoveFile(htmPath) || !tarn::RemoveFile(txtPath)) return false;

  input.erase(std::remove(input.begin(), input.end(), '\r'), input.end());
  body = std::string_view(input.data(), std::min(input.size(), input.find('\0')));

  std::vector<std::string> extract = ExtractHtmlPart(body);
  if (extract.empty()) return false;
  if (!tarn::SaveLines(htmPath, extract)) return false;
  if (!tarn::FileExists(htmPath)) return false;

  auto removeBoth = [&] {
    tarn::RemoveFile(htmPath);
    tarn::RemoveFile(txtPath);
  };

  TConverterProcess converter;
  const bool started = converter.Start(tool, htmPath);
  output.clear();
  if (!started) {
    removeBoth();
    return false;
  }
  for (int poll = 0; poll < kHtmlConverterPolls; ++poll) {
    tarn::SleepMs(kHtmlConverterPollMs);
    if (!converter.Ended()) continue;
    std::vector<std::string> lines;
    if (tarn::LoadLines(txtPath, lines) != tarn::ReadStatus::Ok) break;  // ended without its output
    std::string text = tarn::JoinLines(lines);
    output.assign(tarn::CutBytes(text, capacity > 0 ? capacity - 1 : 0));
    removeBoth();
    return true;
  }
  converter.Stop();
  removeBoth();
  return false;
}
