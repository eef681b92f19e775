// Time sources and the message-pump hooks.
//
// The schedule counts seconds since system start (CLOCK_BOOTTIME, so a suspend counts as time
// passed). Mail dates are Japan time (UTC+9), computed by arithmetic, never through the time zone
// of the machine; local stamps (crash records, log folders) use the local zone.
//
// NowMs, SleepMs, WaitFd, Pump, WallClock and Yield are hooks: the program sets Pump to process
// window events while a POP3 step runs on its worker thread; tests replace the clock, the sleep and
// the wait for a socket so that time-outs and schedules run in no time, and count or time the
// yields of long loops.
//
// Pauses and yields: the Windows program slept a millisecond or two, with its message queue served,
// at fixed points of every long loop on its GUI thread (the decoder, the judging, the check
// routines), so that its single-threaded windows stayed alive. Those points call Yield here: it
// serves the window events when kYieldIntervalMs have passed since they were last served and
// otherwise returns at once; it never sleeps. The loops' own spacing of the points (PacingFactor
// among them) stays as it was. A real wait, one that paces a server or another program (retry
// pauses, PRE_LOGIN, a converter's polling, a lock held by the partner program), is SleepMs.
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
  std::function<void()> yield;              // a yield point of a long loop (see Yield)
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
// Processes pending window events now (the Pump hook; nothing without one).
void Pump();
int64_t WallClock();

// How long a loop on the GUI thread may keep the window events waiting: about a frame, well below
// what a user notices as a stall.
inline constexpr uint32_t kYieldIntervalMs = 20;
// A yield point of a long loop: processes pending window events (Pump) when at least
// kYieldIntervalMs have passed by NowMs since they were last processed (by a Pump from anywhere),
// else returns at once. Never sleeps. For the GUI thread only, as Pump is; a worker thread has
// no events to process.
void Yield();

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
