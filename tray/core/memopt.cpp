/*
 * Frees physical memory by filling it. The fill runs in anonymous page-faulted chunks, so other
 * programs' pages are pushed out, and the chunks are then released at once. /proc/meminfo,
 * /proc/self/statm and the address-space limit are read into a TMemoryStatus with Windows-style
 * fields. The status gives the fill target and the reserve that ends the fill early. The optimiser
 * refuses to run while a check or a related tool runs anywhere, and it holds the check lock
 * throughout. It also pushes the next check and tools back afterwards.
 */
#include "tray/core/memopt.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "app/trnmain.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "pop3/pop3lib.h"
#include "settings/settings.h"

namespace {

// Guards the meminfo path that tests may set from another thread; an empty path means the real
// /proc/meminfo.
std::mutex g_pathMutex;
std::string g_memInfoPath;

std::string MemInfoPath() {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  return g_memInfoPath.empty() ? std::string("/proc/meminfo") : g_memInfoPath;
}

// "Key:   123 kB" lines of /proc/meminfo; the value in bytes, false when the key is absent.
bool MemInfoValue(std::string_view text, std::string_view key, uint64_t& bytes) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The key must be followed directly by ":", so "MemTotal" never matches a line such as
    // "MemTotalX: 5".
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
    size_t i = key.size() + 1;
    while (i < line.size() && line[i] == ' ') ++i;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 19; ++i, ++digits) {
      value = value * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    // A matching line without digits ends the search with false; later lines with the same key are
    // not looked at.
    if (digits == 0) return false;
    const bool kilobytes = line.find("kB", i) != std::string_view::npos;
    // Example: "MemTotal:  16384 kB" gives 16384 * 1024 = 16777216 bytes; a value without "kB" is
    // taken as bytes.
    bytes = kilobytes ? value * 1024u : value;
    return true;
  }
  return false;
}

// The process's address-space limit and the size of its mappings.
void VirtualFigures(uint64_t& total, uint64_t& avail) {
  total = 1ull << 47;  // the user address space of x86-64 and AArch64 with 4-level page tables
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    total = std::min<uint64_t>(total, limit.rlim_cur);
  }
  uint64_t used = 0;
  std::string statm;
  // The first field of statm is the process's total size in pages. Example: 25000 pages of 4096
  // bytes are 102400000 bytes in use.
  if (tarn::ReadFileBytes("/proc/self/statm", statm) == tarn::ReadStatus::Ok) {
    unsigned long long pages = 0;
    if (std::sscanf(statm.c_str(), "%llu", &pages) == 1) used = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  }
  // Usage above the limit gives 0 available, not a wrapped value.
  avail = used < total ? total - used : 0;
}

// The filled memory: touched anonymous chunks, all returned to the system at once by Release.
class TMemoryFill {
 public:
  ~TMemoryFill() { Release(); }
  // One more chunk of `bytes` (rounded up to whole pages), faulted in; false when the system
  // refused it.
  bool AddChunk(size_t bytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Example: 5000 bytes with 4096-byte pages become 8192.
    bytes = (bytes + page - 1) / page * page;
    // MAP_POPULATE faults every page in now, so the chunk takes physical memory at once rather
    // than on first touch.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) return false;
    chunks_.push_back({p, bytes});
    return true;
  }
  void Release() {
    for (const auto& [p, bytes] : chunks_) ::munmap(p, bytes);
    chunks_.clear();
  }

 private:
  std::vector<std::pair<void*, size_t>> chunks_;
};

void ShowBox(TMainView& view, const char* caption, std::string text, TMessageIcon icon, bool topMost) {
  TMessageBoxRequest box;
  box.Caption = caption;
  box.Text = std::move(text);
  box.Icon = icon;
  box.TopMost = topMost;
  view.ShowMessageBox(box);
}

void FreeFigures(const TMemoryStatus& status, double& mb, double& percent) {
  mb = static_cast<double>(status.AvailPhys) / 1024.0 / 1024.0;
  // Example: 2 GiB free of 8 GiB gives 2048.0 MB and 25.0%; a zero total gives 0%.
  percent = status.TotalPhys ? static_cast<double>(status.AvailPhys) * 100.0 / static_cast<double>(status.TotalPhys) : 0.0;
}

}  // namespace

void SetMemInfoPathForTests(std::string path) {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  g_memInfoPath = std::move(path);
}

bool GetMemoryStatus(TMemoryStatus& status) {
  std::string text;
  if (tarn::ReadFileBytes(MemInfoPath(), text) != tarn::ReadStatus::Ok) return false;
  uint64_t total = 0, avail = 0, swapTotal = 0, swapFree = 0;
  // A missing or zero MemTotal fails the whole status; it also keeps the load division below from
  // dividing by zero.
  if (!MemInfoValue(text, "MemTotal", total) || total == 0) return false;
  // MemAvailable is preferred and MemFree is the fallback; free memory and free swap are clamped
  // to their totals, so the subtractions below cannot wrap.
  if (!MemInfoValue(text, "MemAvailable", avail) && !MemInfoValue(text, "MemFree", avail)) avail = 0;
  avail = std::min(avail, total);
  if (!MemInfoValue(text, "SwapTotal", swapTotal)) swapTotal = 0;
  if (!MemInfoValue(text, "SwapFree", swapFree)) swapFree = 0;
  swapFree = std::min(swapFree, swapTotal);

  TMemoryStatus s;
  s.Length = 64;
  // Example: 8 GiB total with 2 GiB available gives a load of 75.
  s.MemoryLoad = static_cast<uint32_t>((total - avail) * 100 / total);
  s.TotalPhys = total;
  s.AvailPhys = avail;
  // The "page file" figures are RAM plus swap.
  s.TotalPageFile = total + swapTotal;
  s.AvailPageFile = avail + swapFree;
  VirtualFigures(s.TotalVirtual, s.AvailVirtual);
  s.AvailExtendedVirtual = 0;
  status = s;
  return true;
}

// Hands the free heap memory of this process back to the system.
void TrimWorkingSet() { ::malloc_trim(0); }

uint64_t OptimiserReserve(const TMemoryStatus& status) {
  // Example: 10 GiB of RAM plus swap gives a 1 GiB reserve, unless kOptimiserMinReserveBytes is
  // larger.
  return std::max<uint64_t>(status.TotalPageFile / 10, kOptimiserMinReserveBytes);
}

uint64_t OptimiserTarget(int ramSizeMb, const TMemoryStatus& status) {
  if (ramSizeMb <= 0) return 0;
  uint64_t target = static_cast<uint64_t>(ramSizeMb) * 1024u * 1024u;
  target = std::min(target, status.TotalPhys * 9 / 10);
  const uint64_t reserve = OptimiserReserve(status);
  const uint64_t room = status.AvailPageFile > reserve ? status.AvailPageFile - reserve : 0;
  // Example: RAM_SIZE 4096 with 8 GiB RAM caps at min(4 GiB, 7.2 GiB) = 4 GiB. With 3 GiB of page
  // file available and a 1 GiB reserve, the room is 2 GiB, so the target is 2 GiB. A RAM_SIZE of 0
  // or less gives 0 and fills nothing.
  return std::min(target, room);
}

void Ttrnmain::N27Click() {
  namespace presence = tarn::presence;

  // Another process's check (or this process's) would see its memory paged out mid-session; a
  // foreign tool of the product (SMTP) likewise.
  const bool smtpRunning = presence::FindWindow("", "SMTPLIB_RUN");
  // CheckRunningAnywhere is only asked when no SMTP tool was found; a running check is refused
  // with the check message before the SMTP message.
  const bool checkRunning = presence::FindWindow("", "POP3LIB_RUN") || (!smtpRunning && presence::CheckRunningAnywhere());
  static const char kCheckRefusal[] =
      "別プロセスの Tarnwick がメールチェック中です。\nトラブル防止の為、物理メモリの最適化を中止します。";
  if (checkRunning) {
    ShowBox(*view_, "Tarnwick", kCheckRefusal, TMessageIcon::Warning, false);
    return;
  }
  if (smtpRunning) {
    ShowBox(*view_, "Tarnwick",
            "別プロセスの Tarnwick 関連ツールが動作中です。\nトラブル防止の為、物理メモリの最適化を中止します。",
            TMessageIcon::Warning, false);
    return;
  }

  // The check lock, held for the whole run so that no check, manual deletion or second optimiser
  // starts in any process. Taking it can still lose a race with another process.
  presence::CheckLock ownLock;
  // The loaded library's lock when there is one, else this process's own lock. The same one is
  // released at the end, and the refusals above return before any lock is held.
  const bool locked = POP3LIB ? POP3LIB->TakeCheckLock() : ownLock.TryAcquire();
  if (!locked) {
    ShowBox(*view_, "Tarnwick", kCheckRefusal, TMessageIcon::Warning, false);
    return;
  }
  // These flags stay set for the whole fill and are cleared after the gauge is hidden.
  Tray.Exclusive = true;
  Schedule.MenuOpen = true;
  Tray.Busy = true;
  bool cancelled = false;

  // 4 after a check with errors, else 2. The same state is restored at the end when N3Checked is
  // set.
  const int pausedState = Tray.LastCheckHadErrors ? 4 : 2;
  Tray.TipText = "メモリ最適化を実行中";
  Tray.TrayIconState = pausedState;
  SetTrayIconState(Tray.TrayIconState);

  PanelMemVisible = true;
  view_->ShowMemoryGauge(Settings().Debug.DSKC_X, Settings().Debug.DSKC_Y);
  view_->SetMemoryGauge(0);
  int gauge = 0;

  TMemoryStatus before;
  const bool haveBefore = GetMemoryStatus(before);
  // Without a first status the target is 0: the loop is skipped and the gauge goes straight to
  // 100.
  const uint64_t target = haveBefore ? OptimiserTarget(Settings().Other.RAM_SIZE, before) : 0;
  const uint64_t reserve = haveBefore ? OptimiserReserve(before) : 0;

  {
    TMemoryFill fill;
    uint64_t filled = 0, lastStatusAt = 0;
    while (filled < target) {
      const uint64_t chunk = std::min(kOptimiserChunkBytes, target - filled);
      if (!fill.AddChunk(static_cast<size_t>(chunk))) break;
      filled += chunk;
      // Example: 512 MiB filled of a 2 GiB target gives 25.
      const int progress = static_cast<int>(std::min<uint64_t>(filled * 100 / target, 100));
      const bool stepped = progress != gauge;
      if (stepped) {
        gauge = progress;
        view_->SetMemoryGauge(gauge);
      }
      // The status is re-read only on a gauge step or after kOptimiserStatusEveryBytes more. The
      // fill stops when the status cannot be read or the available page file falls below the
      // reserve.
      if (stepped || filled - lastStatusAt >= kOptimiserStatusEveryBytes) {
        lastStatusAt = filled;
        TMemoryStatus now;
        if (!GetMemoryStatus(now) || now.AvailPageFile < reserve) break;
      }
      if (view_->IsShiftKeyDown()) {
        // Shift ends the fill; it counts as cancelled only while the gauge is below 100, so a late
        // press still shows the summary.
        if (gauge < 100) cancelled = true;
        break;
      }
    }
    view_->SetMemoryGauge(100);
    tarn::Pump();
    // The full gauge is shown and events are pumped before the pause; the chunks go back when
    // `fill` leaves scope.
    tarn::SleepMs(500);
  }  // every chunk goes back to the system here

  view_->HideMemoryGauge(Bar.CHK[3] != 0);
  PanelMemVisible = false;
  Schedule.MenuOpen = false;
  Tray.Busy = false;
  Tray.Exclusive = false;

  if (N3Checked) {
    Tray.TipText = "Tarnwick 停止中";
    Tray.TrayIconState = pausedState;
  } else {
    // Without N3Checked the icon shows 3 after a check with errors, else 1.
    Tray.TrayIconState = Tray.LastCheckHadErrors ? 3 : 1;
  }
  SetTrayIconState(Tray.TrayIconState);

  TMemoryStatus after;
  const bool haveAfter = GetMemoryStatus(after);
  // Figures that could not be read are shown as 0.
  if (!Settings().Other.RAM_MES && !cancelled) {
    double mbBefore = 0, pctBefore = 0, mbAfter = 0, pctAfter = 0;
    if (haveBefore) FreeFigures(before, mbBefore, pctBefore);
    if (haveAfter) FreeFigures(after, mbAfter, pctAfter);
    char text[512];
    std::snprintf(text, sizeof text,
                  "物理メモリの最適化を完了しました。\n空き容量 ： %.1f MB ( %.1f%% ) → %.1f MB ( %.1f%% )",
                  mbBefore, pctBefore, mbAfter, pctAfter);
    ShowBox(*view_, "物理メモリの情報", text, TMessageIcon::Information, true);
  }

  // The paged-out programs need a moment to come back; nothing of the program's own starts at once.
  const uint32_t now = tarn::SecondsSinceStart();
  // std::max only ever moves schedules later. The tools are staggered 2 s apart, from 20 s to 38 s
  // after now.
  Schedule.NextCheck = std::max(Schedule.NextCheck, now + 10);
  for (int i = 0; i < 10; ++i) {
    Schedule.ToolNext[i] = std::max(Schedule.ToolNext[i], now + 20 + 2 * static_cast<uint32_t>(i));
  }
  // Holds NTP for at least 30 seconds' worth of scheduler ticks, keeping any longer hold already
  // set.
  Schedule.NtpHoldTicks = std::max(Schedule.NtpHoldTicks, 30000 / kTimer1IntervalMs);

  if (POP3LIB) POP3LIB->ReleaseCheckLock();
  else ownLock.Release();
}
