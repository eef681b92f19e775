// The memory optimiser ("物理メモリの最適化") and the two memory routines that go with it.
//
// The optimiser frees physical memory for other programs the blunt way: it fills memory until a
// target is reached, which makes the system drop caches and page other programs' memory out, then
// releases everything at once and reports the free physical memory before and after. The filling
// is Ttrnmain::N27Click; the window shows it as a gauge in place of the notification bar.
//
// Memory figures come from /proc/meminfo, mapped onto the fields of the Windows memory status
// record that the program reports:
//   total / available physical   MemTotal / MemAvailable (MemFree on kernels without it)
//   total / available page file  MemTotal + SwapTotal / MemAvailable + SwapFree: how much more
//                                could be made resident before the system runs out (Windows'
//                                commit limit has no enforced Linux counterpart under overcommit)
//   total / available virtual    this process's address-space limit / what is left of it
//   memory load                  the used share of physical memory in percent
//
// Filling safely: a Windows commit limit makes allocations fail before the system is in trouble;
// Linux instead overcommits and, once memory and swap are gone, the out-of-memory killer ends
// some process, possibly a mail program or this one. So the filling never goes below a reserve of
// the larger of a tenth of the page-file total and kOptimiserMinReserveBytes: the target is capped
// at what is available at the start minus that reserve, and the filling stops as soon as less than
// the reserve is available (checked at every percent of progress and at least every
// kOptimiserStatusEveryBytes). The memory is taken in touched chunks of kOptimiserChunkBytes, so
// the pressure equals the target instead of a multiple of it.
#pragma once

#include <cstdint>
#include <string>

// The memory status record (the fields of the Windows MEMORYSTATUSEX, 64 bytes there).
struct TMemoryStatus {
  uint32_t Length = 0;
  uint32_t MemoryLoad = 0;  // percent
  uint64_t TotalPhys = 0, AvailPhys = 0;
  uint64_t TotalPageFile = 0, AvailPageFile = 0;
  uint64_t TotalVirtual = 0, AvailVirtual = 0;
  uint64_t AvailExtendedVirtual = 0;
};

inline constexpr uint64_t kOptimiserMinReserveBytes = 256ull << 20;   // never fill below this
inline constexpr uint64_t kOptimiserChunkBytes = 1ull << 20;          // one touched chunk
inline constexpr uint64_t kOptimiserStatusEveryBytes = 16ull << 20;   // re-read the status at least this often

// Fills the record from /proc/meminfo (Length 64). False when the file cannot be read or lacks
// MemTotal; the record is then left as it was.
bool GetMemoryStatus(TMemoryStatus& status);
// Tests read a prepared file instead of /proc/meminfo; an empty path returns to the real one.
void SetMemInfoPathForTests(std::string path);

// Gives the memory that the allocator holds free back to the system (malloc_trim): what the
// program's own working set can shed after a window, dialog or menu has closed.
void TrimWorkingSet();

// The reserve that the filling leaves available (see above).
uint64_t OptimiserReserve(const TMemoryStatus& status);
// The number of bytes to fill: OTHER RAM_SIZE megabytes (nothing when not above 0), at most nine
// tenths of the physical memory, at most what is available beyond the reserve.
uint64_t OptimiserTarget(int ramSizeMb, const TMemoryStatus& status);
