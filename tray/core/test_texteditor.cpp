// The editor commands for lists and logs: the user's own editor, the desktop's default application
// for text/plain, xdg-open.
#include "tray/core/texteditor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// $VISUAL, $EDITOR, the default text/plain application that xdg-mime names, and xdg-open last.
class EditorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* var : {"PATH", "VISUAL", "EDITOR", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
      saved.push_back({var, std::getenv(var) ? std::getenv(var) : "", std::getenv(var) != nullptr});
    ::setenv("PATH", (dir.File("bin") + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.File("home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", dir.File("system").c_str(), 1);
    ::unsetenv("VISUAL");
    ::unsetenv("EDITOR");
  }
  void TearDown() override {
    for (const auto& s : saved)
      if (s.set) ::setenv(s.name, s.value.c_str(), 1); else ::unsetenv(s.name);
  }
  // xdg-mime answers `answer` to "query default text/plain".
  void DefaultApplication(const std::string& answer) {
    WriteFile(dir.File("bin/xdg-mime"),
              "#!/bin/sh\n[ \"$*\" = \"query default text/plain\" ] && echo '" + answer + "'\n");
    ::chmod(dir.File("bin/xdg-mime").c_str(), 0755);
  }

  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved;
  TempDir dir;
};

TEST_F(EditorCommands, InTheirOrder) {
  const std::string file = "/p/LIST/LIST01.TXT";
  EXPECT_EQ(tarn::TextEditorCommands(file), (std::vector<Words>{{"xdg-open", file}}));  // no default application

  DefaultApplication("textedit.desktop");
  // The user's own entry comes before the system's; one that needs a terminal is passed over.
  WriteFile(dir.File("system/applications/textedit.desktop"), "[Desktop Entry]\nExec=system-edit %F\n");
  EXPECT_EQ(tarn::TextEditorCommands(file), (std::vector<Words>{{"system-edit", file}, {"xdg-open", file}}));
  WriteFile(dir.File("home/applications/textedit.desktop"),
            "[Desktop Entry]\nName=Edit\nExec=my-edit --new-window %U\n[Desktop Action new]\nExec=other\n");
  EXPECT_EQ(tarn::TextEditorCommands(file), (std::vector<Words>{{"my-edit", "--new-window", file}, {"xdg-open", file}}));
  WriteFile(dir.File("home/applications/textedit.desktop"), "[Desktop Entry]\nExec=vim %F\nTerminal=true\n");
  EXPECT_EQ(tarn::TextEditorCommands(file), (std::vector<Words>{{"xdg-open", file}}));

  ::setenv("VISUAL", "gedit --wait", 1);
  ::setenv("EDITOR", "  ", 1);  // blank: not an editor
  DefaultApplication("missing.desktop");
  EXPECT_EQ(tarn::TextEditorCommands(file), (std::vector<Words>{{"gedit", "--wait", file}, {"xdg-open", file}}));
}

TEST_F(EditorCommands, TheFirstThatStartsIsTheEditor) {
  ::setenv("VISUAL", "no-such-editor-here", 1);
  WriteFile(dir.File("bin/xdg-open"), "#!/bin/sh\nexit 0\n");
  ::chmod(dir.File("bin/xdg-open").c_str(), 0755);
  const tarn::TEditorStart started = tarn::StartTextEditor("/p/LIST/LIST01.TXT");
  ASSERT_GT(started.Pid, 0);
  EXPECT_TRUE(started.LastResort);
  int status = -1;
  ASSERT_EQ(::waitpid(started.Pid, &status, 0), started.Pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ::setenv("PATH", dir.File("bin").c_str(), 1);
  ::unlink(dir.File("bin/xdg-open").c_str());
  EXPECT_EQ(tarn::StartTextEditor("/p/LIST/LIST01.TXT").Pid, -1);
}

}  // namespace
