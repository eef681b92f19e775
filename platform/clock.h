// Time sources and the message-pump hooks.
//
// The schedule counts seconds since system start (CLOCK_BOOTTIME, so a suspend counts as time
// passed). Mail dates are Japan time (UTC+9), computed by arithmetic, never through the time zone
// of the machine; local stamps (crash records, log folders) use the local zone.
//
// NowMs, SleepMs, WaitFd, Pump and WallClock are hooks: the program sets Pump to process window
// events while a POP3 step runs on its worker thread; tests replace the clock, the sleep and the
// wait for a socket so that time-outs and schedules run in no time.
#pragma once

#include <poll.h>

#include <cstdint>
#include <ctime>
#include <functional>

namespace tarn {

struct ClockHooks {
  std::function<uint64_t()> nowMs;          // milliseconds since system start
  std::function<void(uint32_t)> sleepMs;    // sleep that many milliseconds
  std::function<void()> pump;               // process pending window events
  std::function<int64_t()> wallClock;       // seconds since 1970-01-01 UTC
  std::function<int(pollfd&, uint32_t)> waitFd;  // poll(2) on one descriptor for that many ms
};

// Installs hooks; an empty member keeps the real source. ResetClockHooks restores all real sources.
void SetClockHooks(ClockHooks hooks);
void ResetClockHooks();

uint64_t NowMs();
void SleepMs(uint32_t ms);
// Waits up to ms milliseconds for p.events on the descriptor p.fd, as poll(2) on one descriptor:
// >0 ready (p.revents says what happened), 0 the time passed, <0 an error in errno (EINTR among
// them: the caller retries with the time left). Every wait for a peer goes through here, so that a
// test clock can tell a peer that will never answer from one that is only slow.
int WaitFd(pollfd& p, uint32_t ms);
void Pump();
int64_t WallClock();

// Seconds since system start as unsigned 32 bits: the time base of the schedule and keep-alive.
uint32_t SecondsSinceStart();

// A broken-down calendar time.
struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int weekday = 4;  // 0 Sunday .. 6 Saturday
};

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int year, int month, int day);
CivilTime CivilFromUnix(int64_t seconds);
int64_t UnixFromCivil(const CivilTime& t);  // treats t as UTC

// Japan time (UTC+9) of a moment, by arithmetic.
CivilTime JapanTime(int64_t unixSeconds);
// Local time of a moment through the C library (the user's zone).
CivilTime LocalTime(int64_t unixSeconds);
inline CivilTime LocalNow() { return LocalTime(WallClock()); }

}  // namespace tarn
