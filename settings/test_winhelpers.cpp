#include "settings/winhelpers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"

using tarn::presence::WindowInfo;

namespace {

TEST(ColorLuminance, WeightsRedGreenBlueAndIgnoresTheTopByte) {
  struct Case {
    uint32_t colour;
    unsigned luminance;
  } cases[] = {
      {0x00FFFFFF, 255}, {0x00000000, 0}, {0x000000FF, 76}, {0x0000FF00, 149}, {0x00FF0000, 29},
      {0x80000005, 1},  // a system colour (clWindow) is rated by its low bytes as they stand
      {0xFF808080, 128},
  };
  for (const auto& c : cases) EXPECT_EQ(ColorLuminance(c.colour), c.luminance) << std::hex << c.colour;
}

TEST(ForceForegroundWindow, RaisesOnlyOwnWindowsAndNothingWithoutBothHandles) {
  int pumps = 0;
  std::vector<std::string> raised;
  tarn::ClockHooks hooks;
  hooks.pump = [&] { ++pumps; };
  tarn::SetClockHooks(hooks);
  SetForegroundWindowHook([&](const WindowInfo& w) { raised.push_back(w.windowClass); });

  const WindowInfo none;  // what FindWindow leaves when there is no such window
  const WindowInfo own{"Ttrnviewer", "", getpid()};
  const WindowInfo other{"Shell_TrayWnd", "", getpid() + 1};
  ForceForegroundWindow(none, own);
  ForceForegroundWindow(own, none);
  EXPECT_EQ(pumps, 0);
  ForceForegroundWindow(own, other);
  EXPECT_EQ(pumps, 1);
  EXPECT_TRUE(raised.empty());
  ForceForegroundWindow(other, own);
  EXPECT_EQ(pumps, 2);
  EXPECT_EQ(raised, std::vector<std::string>{"Ttrnviewer"});

  SetForegroundWindowHook(nullptr);
  tarn::ResetClockHooks();
}

TEST(SetProcessPriority, IdleReachesEveryThreadAndNormalReportsWhetherItCameBack) {
  // In a child process, so that this test binary keeps its priority.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> workerNice{-100};
    std::atomic<bool> go{false};
    std::thread worker([&] {
      while (!go) usleep(1000);
      workerNice = getpriority(PRIO_PROCESS, 0);  // a thread that was running before the call
    });
    int code = 0;
    if (SetProcessPriority(0x80)) code |= 1;  // HIGH_PRIORITY_CLASS: not one we set
    if (!SetProcessPriority(IDLE_PRIORITY_CLASS)) code |= 2;
    go = true;
    worker.join();
    if (getpriority(PRIO_PROCESS, 0) != 19 || workerNice != 19) code |= 4;
    bool back = SetProcessPriority(NORMAL_PRIORITY_CLASS);
    if (back != (getpriority(PRIO_PROCESS, 0) == 0)) code |= 8;
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
