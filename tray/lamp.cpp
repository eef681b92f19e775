/*
 * Drives the Scroll Lock LED through its own Xlib connection. Follow records the lamp's state when
 * blinking begins, then shows that state or its inverse by the parity of toggles. It puts the
 * state back when blinking stops or the object is destroyed. Without Xlib, every member does
 * nothing.
 */
#include "tray/lamp.h"

#include <cstdlib>

#ifdef TARN_HAVE_X11
#include "tray/x11errors.h"

namespace {

// Scroll Lock is the third keyboard LED on PC keyboards (Num Lock 2, Caps Lock 1).
constexpr int kScrollLockLed = 3;

}  // namespace

TScrollLockLamp::TScrollLockLamp(bool x11) {
  const char* name = std::getenv("DISPLAY");
  // With no DISPLAY, or an empty one, display_ stays null and Follow returns at once.
  if (!x11 || !name || !*name) return;
  display_ = XOpenDisplay(name);
}

TScrollLockLamp::~TScrollLockLamp() {
  if (!display_) return;
  // A lamp still blinking at destruction is put back first.
  if (active_) SetLamp(before_);
  XCloseDisplay(display_);
}

bool TScrollLockLamp::ReadLamp() {
  TQuietErrors quiet(display_);
  XKeyboardState state{};
  XGetKeyboardControl(display_, &state);
  // LED 3 is bit 2 of led_mask, the value 4.
  return (state.led_mask & (1u << (kScrollLockLed - 1))) != 0;
}

void TScrollLockLamp::SetLamp(bool on) {
  TQuietErrors quiet(display_);
  XKeyboardControl control{};
  control.led = kScrollLockLed;
  control.led_mode = on ? LedModeOn : LedModeOff;
  XChangeKeyboardControl(display_, KBLed | KBLedMode, &control);
  shown_ = on;
}

void TScrollLockLamp::Follow(bool blinking, int toggles) {
  if (!display_) return;
  if (blinking) {
    if (!active_) {
      before_ = shown_ = ReadLamp();
      active_ = true;
    }
    // Example: with before_ off, toggles 3 gives on and toggles 4 gives off.
    const bool want = (toggles % 2 != 0) ? !before_ : before_;
    // A request goes to the server only when the state changes.
    if (want != shown_) SetLamp(want);
  } else if (active_) {
    if (shown_ != before_) SetLamp(before_);
    active_ = false;
  }
}

#else  // built without Xlib: there is no lamp to drive

TScrollLockLamp::TScrollLockLamp(bool) {}
TScrollLockLamp::~TScrollLockLamp() = default;
bool TScrollLockLamp::ReadLamp() { return false; }
void TScrollLockLamp::SetLamp(bool) {}
void TScrollLockLamp::Follow(bool, int) {}

#endif
