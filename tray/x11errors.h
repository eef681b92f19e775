// Xlib's errors held back around our own requests. Include it after every other header: Xlib's
// macros (None, Status, Success ...) would clash with them.
#pragma once

#ifdef TARN_HAVE_X11
#include <X11/Xlib.h>

// A request the server refuses (a keyboard lamp it does not have, a window the user closed between
// two ticks) must not end the program, as Xlib's default error handler would. The handler is ours
// only while this object lives, around requests that wait for their replies or are synchronised by
// the destructor, so their errors arrive while it is installed; the process-wide handler stays
// otherwise.
class TQuietErrors {
 public:
  explicit TQuietErrors(Display* d) : display_(d), previous_(XSetErrorHandler(Ignore)) {}
  ~TQuietErrors() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  TQuietErrors(const TQuietErrors&) = delete;
  TQuietErrors& operator=(const TQuietErrors&) = delete;

 private:
  static int Ignore(Display*, XErrorEvent*) { return 0; }

  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};
#endif
