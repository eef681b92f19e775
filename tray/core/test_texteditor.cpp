// The editor commands for lists and logs: the desktop's default application for text/plain,
// xdg-open, the user's own editor in a terminal; and how they are tried one after the other.
#include "tray/core/texteditor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fileio.h"

#include "tests/support/tempdir.h"

using tarn::test::TempDir;
using tarn::test::WriteFile;
using Words = std::vector<std::string>;

namespace {

TEST(DesktopExecWords, FileInPlaceOfItsFieldCode) {
  const std::string file = "/p/LOG/LOG01.TXT";
  const struct {
    std::string exec;
    Words words;
  } cases[] = {
      {"gedit %U", {"gedit", file}},
      {"mousepad %F", {"mousepad", file}},
      {"kate -b %u", {"kate", "-b", file}},
      {"leafpad", {"leafpad", file}},  // no field code: the file is added
      {"xed --icon %i %f", {"xed", "--icon", file}},
      {"\"/opt/My Editor/edit\" --title=\"%c\" %f", {"/opt/My Editor/edit", "--title=", file}},
      {"sh -c \"echo \\\\\"a b\\\\\"\" %f", {"sh", "-c", "echo \"a b\"", file}},
      {"edit --percent=100%% %f", {"edit", "--percent=100%", file}},
      {"edit\\s--new %f", {"edit", "--new", file}},
      {"", {}},
      {"\"edit %f", {}},  // an open quote
  };
  for (const auto& c : cases) EXPECT_EQ(tarn::DesktopExecWords(c.exec, file), c.words) << c.exec;
}

// The default text/plain application that xdg-mime names, xdg-open, then $VISUAL and $EDITOR in a
// terminal.
class EditorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* var : {"PATH", "VISUAL", "EDITOR", "TERMINAL", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
      saved.push_back({var, std::getenv(var) ? std::getenv(var) : "", std::getenv(var) != nullptr});
    ::setenv("PATH", dir.File("bin").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.File("home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", dir.File("system").c_str(), 1);
    for (const char* var : {"VISUAL", "EDITOR", "TERMINAL"}) ::unsetenv(var);
  }
  void TearDown() override {
    for (const auto& s : saved)
      if (s.set) ::setenv(s.name, s.value.c_str(), 1); else ::unsetenv(s.name);
  }
  void Program(const std::string& name, const std::string& body) {
    WriteFile(dir.File("bin/" + name), "#!/bin/sh\n" + body);
    ::chmod(dir.File("bin/" + name).c_str(), 0755);
  }
  // xdg-mime answers `answer` to "query default text/plain".
  void DefaultApplication(const std::string& answer) {
    Program("xdg-mime", "[ \"$*\" = \"query default text/plain\" ] && echo '" + answer + "'\n");
  }

  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved;
  TempDir dir;
};

using Commands = std::vector<tarn::TOpenCommand>;

TEST_F(EditorCommands, DesktopFirst) {
  const std::string file = "/p/LIST/LIST01.TXT";
  EXPECT_EQ(tarn::TextEditorCommands(file, false), (Commands{{{"xdg-open", file}}}));  // no default application

  DefaultApplication("textedit.desktop");
  // The user's own entry comes before the system's; one that needs a terminal is passed over.
  WriteFile(dir.File("system/applications/textedit.desktop"), "[Desktop Entry]\nExec=system-edit %F\n");
  EXPECT_EQ(tarn::TextEditorCommands(file, false), (Commands{{{"system-edit", file}}, {{"xdg-open", file}}}));
  WriteFile(dir.File("home/applications/textedit.desktop"),
            "[Desktop Entry]\nName=Edit\nExec=my-edit --new-window %U\n[Desktop Action new]\nExec=other\n");
  EXPECT_EQ(tarn::TextEditorCommands(file, false),
            (Commands{{{"my-edit", "--new-window", file}}, {{"xdg-open", file}}}));
  WriteFile(dir.File("home/applications/textedit.desktop"), "[Desktop Entry]\nExec=vim %F\nTerminal=true\n");
  EXPECT_EQ(tarn::TextEditorCommands(file, false), (Commands{{{"xdg-open", file}}}));
}

// The user's editors come after the desktop's, inside a terminal emulator: the one $TERMINAL names
// when it is installed, else x-terminal-emulator; without one, in the terminal the program was
// started from, and without that not at all.
TEST_F(EditorCommands, TheUsersEditorsLastAndInATerminal) {
  const std::string file = "/p/LIST/LIST01.TXT";
  const tarn::TOpenCommand desktop{{"xdg-open", file}};
  ::setenv("VISUAL", "vi -R", 1);
  ::setenv("EDITOR", "nano", 1);
  const struct {
    const char* what;
    bool systemTerminal;      // x-terminal-emulator is installed
    const char* named;        // $TERMINAL, nullptr for unset
    bool startedFromTerminal;
    Commands expected;
  } cases[] = {
      {"no terminal at all", false, nullptr, false, {desktop}},
      {"the system's terminal", true, nullptr, false,
       {desktop, {{"x-terminal-emulator", "-e", "vi", "-R", file}}, {{"x-terminal-emulator", "-e", "nano", file}}}},
      {"the user's terminal", true, "my-term --hold", true,
       {desktop, {{"my-term", "--hold", "-e", "vi", "-R", file}}, {{"my-term", "--hold", "-e", "nano", file}}}},
      {"a terminal named but not installed", true, "gone-term", false,
       {desktop, {{"x-terminal-emulator", "-e", "vi", "-R", file}}, {{"x-terminal-emulator", "-e", "nano", file}}}},
      {"only the terminal it was started from", false, nullptr, true,
       {desktop, {{"vi", "-R", file}, true}, {{"nano", file}, true}}},
  };
  Program("my-term", "exit 0\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.systemTerminal) Program("x-terminal-emulator", "exit 0\n");
    else ::unlink(dir.File("bin/x-terminal-emulator").c_str());
    if (c.named) ::setenv("TERMINAL", c.named, 1); else ::unsetenv("TERMINAL");
    EXPECT_EQ(tarn::TextEditorCommands(file, c.startedFromTerminal), c.expected);
  }
  ::setenv("EDITOR", "  ", 1);  // blank: not an editor
  ::unsetenv("VISUAL");
  EXPECT_EQ(tarn::TextEditorCommands(file, true), (Commands{desktop}));
}

// The commands run one after the other while each ends at once with a failing status (or cannot
// start); the first that does not takes the file, and the rest are not tried. One that fails only
// after a while had the file.
class OpenCommands : public EditorCommands {
 protected:
  void SetUp() override {
    EditorCommands::SetUp();
    tarn::ClockHooks hooks;
    hooks.nowMs = [this] { return now += step; };
    tarn::SetClockHooks(hooks);
  }
  void TearDown() override {
    tarn::ResetClockHooks();
    EditorCommands::TearDown();
  }
  // Runs the commands with a watch that waits in the call; what done heard, or -1 for nothing.
  int Run(const Commands& commands) {
    int heard = -1;
    tarn::RunOpenCommands(
        [](int pid, std::function<void(int)> ended) {
          int status = 0;
          while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
          }
          ended(status);
        },
        commands, [&heard](bool opened) { heard = opened ? 1 : 0; });
    return heard;
  }
  // A program that notes its name in the folder's record and ends with status.
  tarn::TOpenCommand Noting(const std::string& name, int status) {
    Program(name, "echo " + name + " >> '" + dir.File("record") + "'\nexit " + std::to_string(status) + "\n");
    return {{name}};
  }
  std::string Record() const { return tarn::FileExists(dir.File("record")) ? tarn::test::ReadFile(dir.File("record")) : ""; }

  uint64_t now = 1000000, step = 1;  // each reading of the clock moves it on by step
};

TEST_F(OpenCommands, AQuickFailureTriesTheNext) {
  EXPECT_EQ(Run({Noting("no-terminal-vi", 1), {{"not-installed"}}, Noting("editor", 0), Noting("never", 0)}), 1);
  EXPECT_EQ(Record(), "no-terminal-vi\neditor\n");

  tarn::RemoveFile(dir.File("record"));
  EXPECT_EQ(Run({Noting("first", 3), Noting("second", 1)}), 0);
  EXPECT_EQ(Record(), "first\nsecond\n");
  EXPECT_EQ(Run({{{"not-installed"}}}), 0);
  EXPECT_EQ(Run({}), 0);

  // An editor that the user closed after a while with a failing status had the file.
  tarn::RemoveFile(dir.File("record"));
  step = tarn::kQuickEndMs;
  EXPECT_EQ(Run({Noting("closed-later", 1), Noting("never", 0)}), 1);
  EXPECT_EQ(Record(), "closed-later\n");
}

TEST(EndedWithoutOpening, FailingStatusesAtOnce) {
  const struct {
    int status;
    uint64_t ranMs;
    bool unopened;
  } cases[] = {
      {0, 10, false},                         // exit 0
      {1 << 8, 10, true},                     // exit 1 at once
      {3 << 8, tarn::kQuickEndMs - 1, true},  // xdg-open without a program for it
      {1 << 8, tarn::kQuickEndMs, false},     // closed by its user later
      {SIGKILL, 10, true},                    // killed at once
  };
  for (const auto& c : cases) EXPECT_EQ(tarn::EndedWithoutOpening(c.status, c.ranMs), c.unopened) << c.status << " " << c.ranMs;
}

}  // namespace
