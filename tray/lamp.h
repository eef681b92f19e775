// The Scroll Lock lamp that blinks while new mail waits (MAIL CHK_NEW_6).
//
// The Windows program pressed the Scroll Lock key on every tick and pressed it once more at the end
// when the count of presses was odd. Here the lamp itself is switched, without touching the key's
// lock state: on X11 through the keyboard LED control of the X server. Where the window system gives
// programs no say over the keyboard lamps (Wayland, the offscreen platform) there is no lamp to
// blink and nothing happens.
#pragma once

struct _XDisplay;

class TScrollLockLamp {
 public:
  // Opens its own connection to the X server named by DISPLAY when x11 is set (the program runs on
  // the xcb platform); otherwise the lamp does nothing.
  explicit TScrollLockLamp(bool x11);
  ~TScrollLockLamp();
  TScrollLockLamp(const TScrollLockLamp&) = delete;
  TScrollLockLamp& operator=(const TScrollLockLamp&) = delete;

  bool Available() const { return display_ != nullptr; }
  // After each scheduler tick: while blinking the lamp shows its state from before the blinking,
  // inverted on every odd toggle count; when the blinking has ended it is back in that state.
  void Follow(bool blinking, int toggles);

 private:
  bool ReadLamp();
  void SetLamp(bool on);

  _XDisplay* display_ = nullptr;
  bool active_ = false;   // the lamp is under our control (blinking)
  bool before_ = false;   // its state when the blinking began
  bool shown_ = false;
};
