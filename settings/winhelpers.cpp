#include "settings/winhelpers.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace {

std::mutex g_hookMutex;
std::function<void(const tarn::presence::WindowInfo&)> g_foregroundHook;

// Thread ids of this process; just the calling thread when /proc cannot be read.
std::vector<pid_t> ProcessThreads() {
  std::vector<pid_t> tids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      char* end = nullptr;
      long tid = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && tid > 0) tids.push_back(static_cast<pid_t>(tid));
    }
    closedir(dir);
  }
  if (tids.empty()) tids.push_back(0);  // 0: the calling thread
  return tids;
}

}  // namespace

void ForceForegroundWindow(const tarn::presence::WindowInfo& fromWindow, const tarn::presence::WindowInfo& toWindow) {
  if (fromWindow.pid == 0 || toWindow.pid == 0) return;
  tarn::Pump();
  // A window of another program (the taskbar on Windows) cannot be given the focus from here.
  if (toWindow.pid != getpid()) return;
  std::function<void(const tarn::presence::WindowInfo&)> hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_foregroundHook;
  }
  if (hook) hook(toWindow);
}

void SetForegroundWindowHook(std::function<void(const tarn::presence::WindowInfo&)> hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_foregroundHook = std::move(hook);
}

bool SetProcessPriority(uint32_t priorityClass) {
  int nice;
  if (priorityClass == IDLE_PRIORITY_CLASS) nice = 19;
  else if (priorityClass == NORMAL_PRIORITY_CLASS) nice = 0;
  else return false;
  bool all = true;
  for (pid_t tid : ProcessThreads()) {
    // A thread that ended since the listing is no failure.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && errno != ESRCH) all = false;
  }
  return all;
}

unsigned ColorLuminance(uint32_t colour) {
  unsigned red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  return (red * 299 + green * 587 + blue * 114) / 1000;
}
