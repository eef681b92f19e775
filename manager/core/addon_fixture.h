// The fixture add-on of the add-on tests: tests/fixtures/addon/recorder.sh installed into a program
// folder under an add-on's name. It records its argument and process id beside itself and waits;
// made stubborn, it ignores the request to end. The test ends every copy it installed with SIGKILL
// when the object goes, so a failing test leaves no process behind.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/paths.h"
#include "tests/support/fixture.h"
#include "tests/support/tempdir.h"

namespace managertest {

class FixtureAddons {
 public:
  ~FixtureAddons() {
    for (const std::string& program : installed_)
      if (const int pid = Pid(program); pid > 0) ::kill(pid, SIGKILL);
  }
  // Installs the recorder as name ("addon3.exe", "emaildec.exe") in the program folder.
  std::string Install(const TAppPaths& paths, const std::string& name, bool stubborn = false) {
    const std::string program = paths.At(name);
    tarn::test::WriteFile(program, tarn::test::Fixture("addon/recorder.sh"));
    ::chmod(program.c_str(), 0755);
    if (stubborn) tarn::test::WriteFile(program + ".stubborn", "");
    installed_.push_back(program);
    return program;
  }
  // "<argument count>|<first argument>" once the add-on has recorded it (waits up to 5 s), else "".
  static std::string Argument(const std::string& program) {
    for (int i = 0; i < 500 && !tarn::FileExists(program + ".arg"); ++i) usleep(10000);
    std::string text = tarn::test::ReadFile(program + ".arg");
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // The process id it recorded, 0 before it did.
  static int Pid(const std::string& program) {
    const std::string text = tarn::test::ReadFile(program + ".pid");
    return text.empty() ? 0 : std::stoi(text);
  }
  // Whether the process still runs (an ended one that no one reaped counts as ended); waits up to
  // 5 s for it to end when wait is set.
  static bool Running(const std::string& program, bool wait = false) {
    for (int i = 0; i < (wait ? 500 : 1); ++i) {
      const int pid = Pid(program);
      std::string stat;
      if (pid <= 0 || tarn::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat", stat) != tarn::ReadStatus::Ok)
        return false;
      const size_t close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return false;
      if (wait) usleep(10000);
    }
    return true;
  }

 private:
  std::vector<std::string> installed_;
};

}  // namespace managertest
