// Makes the program's clock run `factor` times faster than real time while it lives: tarn::NowMs()
// advances that much faster and tarn::SleepMs() sleeps that much shorter, so an engine time-out of a
// minute passes in a fraction of a second. The event pump is left alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/clock.h"

namespace tarn::test {

class ScopedFastClock {
 public:
  explicit ScopedFastClock(uint64_t factor = 200) {
    const auto start = std::chrono::steady_clock::now();
    ClockHooks hooks;
    hooks.nowMs = [start, factor] {
      const auto real = std::chrono::steady_clock::now() - start;
      return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count()) * factor +
             1000000;
    };
    hooks.sleepMs = [factor](uint32_t ms) { std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000u / factor)); };
    SetClockHooks(hooks);
  }
  ~ScopedFastClock() { ResetClockHooks(); }
  ScopedFastClock(const ScopedFastClock&) = delete;
  ScopedFastClock& operator=(const ScopedFastClock&) = delete;
};

// Makes the program's pauses and its event pumping cost nothing while it lives (tarn::SleepMs and
// tarn::Pump return at once; the clock itself stays real): for code that yields to the message loop
// at fixed points, such as the mail decoder.
class ScopedNoPauses {
 public:
  ScopedNoPauses() {
    ClockHooks hooks;
    hooks.sleepMs = [](uint32_t) {};
    hooks.pump = [] {};
    SetClockHooks(hooks);
  }
  ~ScopedNoPauses() { ResetClockHooks(); }
  ScopedNoPauses(const ScopedNoPauses&) = delete;
  ScopedNoPauses& operator=(const ScopedNoPauses&) = delete;
};

}  // namespace tarn::test
