#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tarn {

namespace {

std::mutex g_mutex;
ClockHooks g_hooks;
// Which hooks are installed, one bit each (HookBit). A source without its hook (in the program,
// every one but the pump) is used without taking the lock: the judging reads the clock every other
// line of a list.
enum HookBit : unsigned { kNowBit = 1, kSleepBit = 2, kPumpBit = 4, kWallBit = 8, kWaitBit = 16, kYieldBit = 32 };
std::atomic<unsigned> g_hooked{0};
// NowMs when window events were last processed; 0 never.
std::atomic<uint64_t> g_lastPumpMs{0};

uint64_t RealNowMs() {
  timespec ts;
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// A copy of one hook (empty when it is not installed), so that it runs outside the lock.
template <class F>
F Hook(F ClockHooks::*member, HookBit bit) {
  if ((g_hooked.load(std::memory_order_acquire) & bit) == 0) return F{};
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_hooks.*member;
}

}  // namespace

void SetClockHooks(ClockHooks hooks) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (hooks.nowMs) g_hooks.nowMs = std::move(hooks.nowMs);
  if (hooks.sleepMs) g_hooks.sleepMs = std::move(hooks.sleepMs);
  if (hooks.waitFd) g_hooks.waitFd = std::move(hooks.waitFd);
  if (hooks.pump) g_hooks.pump = std::move(hooks.pump);
  if (hooks.wallClock) g_hooks.wallClock = std::move(hooks.wallClock);
  if (hooks.yield) g_hooks.yield = std::move(hooks.yield);
  g_hooked.store((g_hooks.nowMs ? kNowBit : 0u) | (g_hooks.sleepMs ? kSleepBit : 0u) | (g_hooks.pump ? kPumpBit : 0u) |
                     (g_hooks.wallClock ? kWallBit : 0u) | (g_hooks.waitFd ? kWaitBit : 0u) |
                     (g_hooks.yield ? kYieldBit : 0u),
                 std::memory_order_release);
}

void ResetClockHooks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hooks = ClockHooks{};
  g_hooked.store(0, std::memory_order_release);
  g_lastPumpMs.store(0);
}

uint64_t NowMs() {
  auto h = Hook(&ClockHooks::nowMs, kNowBit);
  return h ? h() : RealNowMs();
}

void SleepMs(uint32_t ms) {
  auto h = Hook(&ClockHooks::sleepMs, kSleepBit);
  if (h) h(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int WaitFd(pollfd& p, uint32_t ms) {
  auto h = Hook(&ClockHooks::waitFd, kWaitBit);
  if (h) return h(p, ms);
  p.revents = 0;
  return ::poll(&p, 1, static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)));
}

void Pump() {
  auto h = Hook(&ClockHooks::pump, kPumpBit);
  if (h) h();
  // Measured after the events: a long handler (a dialog) does not make the next yield due at once.
  g_lastPumpMs.store(NowMs());
}

void Yield() {
  if (auto h = Hook(&ClockHooks::yield, kYieldBit)) return h();
  const uint64_t now = NowMs();
  const uint64_t last = g_lastPumpMs.load();
  // A clock that went back (a test clock replaced) makes the yield due.
  if (now >= last && now - last < kYieldIntervalMs) return;
  Pump();
}

int64_t WallClock() {
  auto h = Hook(&ClockHooks::wallClock, kWallBit);
  return h ? h() : static_cast<int64_t>(::time(nullptr));
}

uint32_t SecondsSinceStart() { return static_cast<uint32_t>(NowMs() / 1000u); }

// Howard Hinnant's civil-date algorithms.
int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilTime CivilFromUnix(int64_t seconds) {
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rem = seconds - days * 86400;
  CivilTime t;
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem % 3600 / 60);
  t.second = static_cast<int>(rem % 60);
  t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  return t;
}

int64_t UnixFromCivil(const CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime JapanTime(int64_t unixSeconds) { return CivilFromUnix(unixSeconds + 9 * 3600); }

CivilTime LocalTime(int64_t unixSeconds) {
  time_t tt = static_cast<time_t>(unixSeconds);
  struct tm tm;
  ::localtime_r(&tt, &tm);
  CivilTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.weekday = tm.tm_wday;
  return t;
}

}  // namespace tarn
