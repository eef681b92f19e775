// A desktop for the tests of the openers (tray/core/texteditor.h), in a folder of the test: first
// on PATH a bin folder with xdg-mime (it names no default application), xdg-open (it records each
// target, one line each, and ends with the status given) and a terminal emulator named by
// $TERMINAL (it records its command line and runs the command after its -e in its place, so the
// command's status is its own); VISUAL and EDITOR unset. The environment comes back when it goes.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fileio.h"
#include "tests/support/tempdir.h"

namespace opentest {

class TTestDesktop {
 public:
  TTestDesktop(const std::string& folder, int openerStatus) : bin_(folder + "/bin"), ran_(folder + "/bin/xdg-open.ran") {
    tarn::RemoveFile(ran_);
    tarn::RemoveFile(Terminal() + ".ran");
    Script("xdg-open", "echo \"$1\" >> '" + ran_ + "'\nexit " + std::to_string(openerStatus) + "\n");
    Script("xdg-mime", "exit 3\n");
    Script("test-terminal", "echo \"$*\" >> '" + Terminal() + ".ran'\n[ \"$1\" = -e ] && shift\nexec \"$@\"\n");
    for (const char* name : {"PATH", "VISUAL", "EDITOR", "TERMINAL"})
      saved_.emplace_back(name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    ::setenv("PATH", (bin_ + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")).c_str(), 1);
    ::setenv("TERMINAL", Terminal().c_str(), 1);
    ::unsetenv("VISUAL");
    ::unsetenv("EDITOR");
  }
  ~TTestDesktop() {
    for (const auto& [name, value] : saved_)
      if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
  }
  TTestDesktop(const TTestDesktop&) = delete;
  TTestDesktop& operator=(const TTestDesktop&) = delete;

  // A program of the bin folder running `body` under /bin/sh; its path.
  std::string Script(const std::string& name, const std::string& body) const {
    const std::string path = bin_ + "/" + name;
    tarn::test::WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string Terminal() const { return bin_ + "/test-terminal"; }
  // xdg-open has run, and on what, one line each.
  bool Ran() const { return tarn::FileExists(ran_); }
  std::string Targets() const { return Ran() ? tarn::test::ReadFile(ran_) : ""; }
  // The terminal's command lines, one each.
  std::string TerminalRuns() const {
    return tarn::FileExists(Terminal() + ".ran") ? tarn::test::ReadFile(Terminal() + ".ran") : "";
  }

 private:
  std::string bin_, ran_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace opentest
