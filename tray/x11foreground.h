// The foreground window of an X11 desktop, read through Xlib for the full-screen test.
//
// The window manager names the active window in the root window's _NET_ACTIVE_WINDOW (EWMH). Of
// that window the reader takes the title (_NET_WM_NAME, else WM_NAME; CP932), the class part of
// WM_CLASS, whether _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN, and its rectangles: the client
// size, and the window rectangle in root coordinates including the frame that the window manager
// reports in _NET_FRAME_EXTENTS (Windows measured the window with its frame, so the geometric test
// tells a captioned window from a borderless one the same way). The window it is transient for
// (WM_TRANSIENT_FOR) stands in for the Windows owner that GetParent returned.
//
// Without a window manager that sets _NET_ACTIVE_WINDOW there is no foreground window. The reader
// keeps its own connection to the display; requests about windows that vanish meanwhile fail
// quietly. Built without Xlib (TARN_HAVE_X11 unset), the reader is never available.
#pragma once

#include <memory>
#include <string>

#include "app/trnmain.h"

class TX11ForegroundReader {
 public:
  // Connects to the display named (empty: $DISPLAY). Available() tells whether it succeeded.
  explicit TX11ForegroundReader(const std::string& displayName = {});
  ~TX11ForegroundReader();
  TX11ForegroundReader(const TX11ForegroundReader&) = delete;
  TX11ForegroundReader& operator=(const TX11ForegroundReader&) = delete;

  bool Available() const;

  // Fills windows for the active window and, when it is transient for another, that one. The
  // desktop is `desktop` when it is not empty (the caller's primary screen in X pixels), else the
  // root window. False when not available or no window is active.
  bool Query(TForegroundWindows& windows, const TRect& desktop = {});

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};
