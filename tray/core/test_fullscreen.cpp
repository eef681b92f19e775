/*
 * Tests for the full-screen exception rules read from trnfull.txt. ParseFullScreenRule splits one
 * line into an answer letter, a field letter, an optional width and a text. IsFullScreenAppInFront
 * walks the rule lines in order against the foreground window and its parent; only when no rule
 * decides does it fall back to the window system's full-screen state and the geometry. The form's
 * own IsFullScreenAppInFront takes its rules from LoadFullScreenExceptions and its windows from
 * the headless view.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "tray/core/fullscreen.h"

using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

// Each line is parsed alone; the width is the digits between the second character and the first
// ":", so "AT1280:a:b" gives width 1280 and text "a:b".
TEST(FullScreenRules, ParseLikeTheFileFormat) {
  struct Case {
    const char* line;
    bool ok;
    char answer, field;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {"AT:Game", true, 'A', 'T', 0, "Game"},
      {"DC:UnityWndClass", true, 'D', 'C', 0, "UnityWndClass"},
      {"AC1280:cls", true, 'A', 'C', 1280, "cls"},
      {"AT1280:a:b", true, 'A', 'T', 1280, "a:b"},      // the first ":" ends the width
      {"AT:a:b", true, 'A', 'T', 0, "a:b"},
      {"DTxGame", true, 'D', 'T', 0, "Game"},            // no ":": text from the fourth character
      {"AT: Game ", true, 'A', 'T', 0, " Game "},        // no trimming
      {"AT:", true, 'A', 'T', 0, ""},
      {"AT", true, 'A', 'T', 0, ""},
      {"AT12x:Game", false, 0, 0, 0, ""},               // width not a whole number
      {"AT 1280:Game", false, 0, 0, 0, ""},
      {"at:Game", false, 0, 0, 0, ""},                  // kinds are upper case only
      {"; AT:Game", false, 0, 0, 0, ""},
      {"XT:Game", false, 0, 0, 0, ""},
      {"A", false, 0, 0, 0, ""},
      {"", false, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TFullScreenRule rule;
    // ASSERT rather than EXPECT, so a wrong accept or reject ends the case before its fields are
    // read.
    ASSERT_EQ(ParseFullScreenRule(c.line, rule), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(rule.Answer, c.answer);
    EXPECT_EQ(rule.Field, c.field);
    EXPECT_EQ(rule.Width, c.width);
    EXPECT_EQ(rule.Text, c.text);
  }
}

// Marks the rectangles as known so the geometry test can run, and takes the client size apart from
// the window rectangle so a framed window can be told from a borderless one of the same outer
// size.
TWindowSnapshot Window(const char* title, const char* cls, TRect rect, int cw, int ch) {
  TWindowSnapshot w;
  w.Title = title;
  w.ClassName = cls;
  w.RectsKnown = true;
  w.WindowRect = rect;
  w.ClientWidth = cw;
  w.ClientHeight = ch;
  return w;
}

const TRect kDesktop{0, 0, 1280, 1024};
// A borderless window exactly covering the desktop, and a maximised one with a caption bar whose
// frame hangs 8 pixels over the screen edges (the taskbar takes the bottom 24).
const TWindowSnapshot kBorderless = Window("Game", "GameClass", {0, 0, 1280, 1024}, 1280, 1024);
// Its outer rectangle is larger than the desktop, yet the "maximised with a caption" case expects
// false, so covering the desktop by the frame alone is not enough.
const TWindowSnapshot kMaximised = Window("Editor", "EditClass", {-8, -8, 1288, 1008}, 1280, 977);
const TWindowSnapshot kSmall = Window("Small", "SmallClass", {100, 100, 500, 400}, 392, 270);

// The snapshot becomes the foreground over kDesktop, with no parent window set.
TForegroundWindows Front(TWindowSnapshot fg) {
  TForegroundWindows w;
  w.Desktop = kDesktop;
  w.Foreground = std::move(fg);
  return w;
}

// Texts match without regard to case ("DC:gameclass" against "GameClass") but only whole
// ("AT:Smal" fails). A "D" rule answers false and an "A" rule true. A line that does not parse,
// such as "comment", is skipped. A rule with width 1024 is passed over here while 1280 applies.
// Empty rule texts do not match the cleared title and class, so geometry decides.
TEST(FullScreenRules, DecideBeforeTheGeometry) {
  TForegroundWindows withParent = Front(kSmall);
  withParent.HasParent = true;
  withParent.Parent = Window("Player", "PlayerClass", {0, 0, 1280, 1024}, 1280, 1024);
  TWindowSnapshot noTexts = kBorderless;
  noTexts.Title.clear();
  noTexts.ClassName.clear();
  TWindowSnapshot ewmh = kMaximised;
  ewmh.FullScreenState = true;
  TWindowSnapshot dialog = kBorderless;
  dialog.ClassName = "#32770";
  TWindowSnapshot desktop = kBorderless;
  desktop.Title = "program manager";

  struct Case {
    const char* name;
    TForegroundWindows windows;
    std::vector<std::string> rules;
    bool expected;
  };
  const Case cases[] = {
      {"borderless covering the desktop", Front(kBorderless), {}, true},
      {"maximised with a caption", Front(kMaximised), {}, false},
      {"small window", Front(kSmall), {}, false},
      {"parent covers the desktop", withParent, {}, true},
      {"window system says full-screen", Front(ewmh), {}, true},
      {"DC names the game's class", Front(kBorderless), {"DC:gameclass"}, false},
      {"DT beats the full-screen state", Front(ewmh), {"DT:Editor"}, false},
      {"AT names a small window", Front(kSmall), {"AT:SMALL"}, true},
      {"AC after a rule that does not decide", Front(kMaximised), {"AC:Nothing", "AC:EditClass"}, true},
      {"the first deciding rule wins", Front(kSmall), {"comment", "DC:SmallClass", "AT:Small"}, false},
      {"rule of another width passed over", Front(kBorderless), {"DT1024:Game"}, true},
      {"rule of this width applies", Front(kBorderless), {"DT1280:Game"}, false},
      {"texts compared whole", Front(kSmall), {"AT:Smal", "AT:Small "}, false},
      {"parent title rule", withParent, {"DT:Player"}, false},
      {"no texts: geometry only", Front(noTexts), {"DT:", "DC:"}, true},
      {"dialog boxes never", Front(dialog), {"AT:Game"}, false},
      {"the desktop never", Front(desktop), {"AT:program manager"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsFullScreenAppInFront(c.rules, c.windows), c.expected);
  }
}

// Without the file the list is empty; with it, all three lines are kept, the "; games" line among
// them, since unparsed lines are only skipped when a decision is made.
TEST(FullScreenRules, FormLoadsTrnfullAndAsksItsView) {
  TempDir dir;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  EXPECT_TRUE(LoadFullScreenExceptions(paths).empty());
  WriteFile(paths.At("trnfull.txt"), "; games\r\nDC:GameClass\r\nAT:\x83\x51\x81\x5B\x83\x80\r\n");
  Ttrnmain form(paths);
  form.FullScreenExceptions = LoadFullScreenExceptions(paths);
  ASSERT_EQ(form.FullScreenExceptions.size(), 3u);

  // HasForeground is false until it is set below, so there is no window to judge.
  EXPECT_FALSE(form.IsFullScreenAppInFront());  // headless: no window in front
  THeadlessMainView& view = *form.HeadlessView();
  view.HasForeground = true;
  view.Foreground = Front(kBorderless);
  // Geometry alone would say full-screen, but the DC rule names this class.
  EXPECT_FALSE(form.IsFullScreenAppInFront());  // the DC rule
  view.Foreground = Front(kSmall);
  view.Foreground.Foreground.Title = "\x83\x51\x81\x5B\x83\x80";  // ゲーム
  // The AT rule's text is compared byte for byte with the small window's title, and it decides
  // true despite the geometry.
  EXPECT_TRUE(form.IsFullScreenAppInFront());
}

}  // namespace
