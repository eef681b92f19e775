#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/paths.h"

using namespace tarn;

TEST(Paths, BuildsFixedNamesBelowTheProgramFolder) {
  TAppPaths p;
  p.SetProgramDir("/opt/tarn/");
  EXPECT_EQ(p.At("LOG\\DEBUG\\DEBUG99.TXT"), "/opt/tarn/LOG/DEBUG/DEBUG99.TXT");
  EXPECT_EQ(p.HostLog(0), "/opt/tarn/HOST/HOST01.LOG");
  EXPECT_EQ(p.HostLog(9), "/opt/tarn/HOST/HOST10.LOG");
  EXPECT_EQ(p.ListFile(6), "/opt/tarn/LIST/LIST06.TXT");
  p.ListDir = "/home/u/lists";
  EXPECT_EQ(p.ListFile(1), "/home/u/lists/LIST01.TXT");
  EXPECT_EQ(p.IniFile(), "/opt/tarn/tarnwk.ini");
}

TEST(Paths, PathTextKeepsTrailBackslashes) {
  EXPECT_EQ(PathFromText("C:\\表\\ソフト\\mbox"), "C:/表/ソフト/mbox");
  EXPECT_EQ(BaseName("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(DirName("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(DirName("c.txt"), ".");
}

TEST(Clock, CivilArithmetic) {
  CivilTime t = JapanTime(0);  // 1970-01-01 09:00 in Japan
  EXPECT_EQ(t.year, 1970);
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.weekday, 4);
  // 2024-02-29 23:30 UTC is 2024-03-01 08:30 in Japan, a Friday.
  CivilTime utc{2024, 2, 29, 23, 30, 0};
  t = JapanTime(UnixFromCivil(utc));
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 8);
  EXPECT_EQ(t.weekday, 5);
  EXPECT_EQ(CivilFromUnix(-1).year, 1969);
  EXPECT_EQ(CivilFromUnix(-1).second, 59);
}

TEST(Clock, HooksReplaceTimeAndRestore) {
  uint64_t fake = 123456;
  uint32_t slept = 0;
  SetClockHooks({[&] { return fake; }, [&](uint32_t ms) { fake += ms; slept += ms; }, nullptr, [] { return int64_t{1000}; }, {}, {}});
  EXPECT_EQ(SecondsSinceStart(), 123u);
  SleepMs(5000);
  EXPECT_EQ(SecondsSinceStart(), 128u);
  EXPECT_EQ(slept, 5000u);
  EXPECT_EQ(WallClock(), 1000);
  Pump();  // no pump installed: nothing happens
  ResetClockHooks();
  EXPECT_GT(WallClock(), 1700000000);
}

TEST(Clock, YieldServesEventsOnlyWhenTheIntervalHasPassedAndNeverSleeps) {
  uint64_t now = 500000;
  int pumps = 0, sleeps = 0;
  ClockHooks hooks;
  hooks.nowMs = [&] { return now; };
  hooks.sleepMs = [&](uint32_t) { ++sleeps; };
  hooks.pump = [&] { ++pumps; };
  SetClockHooks(hooks);
  struct Step {
    int64_t advanceMs;  // the clock moves on by this much (negative: back) before the yield
    bool pumpFirst;     // events are served from elsewhere (the engine's wait) just before
    int pumps;          // pumps counted afterwards
  } steps[] = {
      {0, false, 1},                                  // never served yet: due at once
      {0, false, 1},                                  // the same moment
      {kYieldIntervalMs - 1, false, 1},               // not yet
      {1, false, 2},                                  // the interval has passed
      {kYieldIntervalMs, true, 3},                    // served just before: not due again
      {kYieldIntervalMs - 1, false, 3},
      {1, false, 4},
      {-int64_t{kYieldIntervalMs} * 10, false, 5},    // a clock that went back: due
  };
  for (const Step& s : steps) {
    now = static_cast<uint64_t>(static_cast<int64_t>(now) + s.advanceMs);
    if (s.pumpFirst) Pump();
    Yield();
    EXPECT_EQ(pumps, s.pumps) << "after " << s.advanceMs << " ms";
  }
  EXPECT_EQ(sleeps, 0);
  ResetClockHooks();
}
