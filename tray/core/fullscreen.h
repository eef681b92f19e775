// Full-screen detection: is a game, a film or a presentation in front, so that the program keeps
// quiet (the scheduler hides the bar and defers checks and tools while the answer is true)?
//
// The answer comes from the foreground window and its parent: first the user's exception rules of
// trnfull.txt, matched against their titles and class names, then whether the window covers the
// desktop. Reading the windows is the window system's business: the core gets a snapshot through
// TMainView::QueryForegroundWindows. On X11 the Qt side reads the active window (EWMH
// _NET_ACTIVE_WINDOW), its title and WM_CLASS, its geometry and its _NET_WM_STATE_FULLSCREEN
// state; the headless view reports no foreground window, so headless runs never count as
// full-screen.
//
// trnfull.txt, one rule per line (CP932, read once at start-up, changes count from the next start):
//   AT:<title>        the window title equals <title>          -> full-screen
//   AC:<class>        the window class name equals <class>     -> full-screen
//   DT:<title>        the window title equals <title>          -> never full-screen
//   DC:<class>        the window class name equals <class>     -> never full-screen
//   AT1280:<title>    as AT, only while the desktop is exactly 1280 pixels wide (any kind)
// The kind must stand at the start of the line in upper case; any other line is ignored, so
// comments can be written freely. Texts are compared whole, ignoring ASCII letter case, untrimmed.
// The first rule that decides wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/trnmain.h"

// One rule of trnfull.txt.
struct TFullScreenRule {
  char Answer = 'A';   // 'A' treat as full-screen, 'D' never full-screen
  char Field = 'T';    // 'T' window title, 'C' window class name
  int Width = 0;       // desktop width the rule is limited to; 0 any
  std::string Text;
};

// Parses one line; false for a line that is not a rule (wrong kind, or a width part that is not a
// whole number). Precisely: when the line has no ":" or its first ":" is the third character, the
// width is 0 and the text is everything from the fourth character on; otherwise the characters
// between the kind and the first ":" are the width and the text is everything after that ":".
bool ParseFullScreenRule(std::string_view line, TFullScreenRule& rule);

// The lines of trnfull.txt in the program folder; empty when the file is missing or unreadable.
std::vector<std::string> LoadFullScreenExceptions(const TAppPaths& paths);

// The decision on a snapshot (see TForegroundWindows): the title "Program Manager" (foreground or
// parent) and the dialog class "#32770" are never full-screen; otherwise the rules decide, tried
// in file order and each on foreground title, foreground class, parent title, parent class (only
// texts that are not empty); without a deciding rule the window system's full-screen state of the
// foreground window, then the geometry of the foreground window and then of its parent.
bool IsFullScreenAppInFront(const std::vector<std::string>& exceptions, const TForegroundWindows& windows);

// Closing the pop-up notifier windows of the Windows anti-virus product Avira AntiVir (DEBUG
// AVRN_CLOSE). The product has no such windows on Linux, so there is never one to close: the
// call answers 1, as after a search that found none.
int CloseAntiVirNotifier();
