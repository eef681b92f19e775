// The records of deletions the server never made, taken out of the deletion log in memory when the
// account's next session finds their mails still there (check/unsettled.h), each as a search from the
// top would find it in the log that those taken out before it left: the topmost place where its
// lines stand together, above the lines that lay below the killed call's records while they stand as
// they were (their sum tells), else anywhere.
//
// A session may take back the records of thousands of mails from a log of many thousand records,
// and HOST\ERRCnn.DEL may name one mail thousands of times. So the log is not copied and not searched
// whole for each record: a line taken out is only marked, the places where a record could begin are
// found by an index of its first two lines (kept up to date where taking lines out brings two lines
// together), the sums of the lines below are worked out once for each place they begin at, and a
// record searched for in vain just before, with nothing taken out since, is not searched for again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// FNV-1a, 64 bits: the sum the crash record's marks and HOST\ERRCnn.DEL give of lines (each line
// summed with its CR LF).
inline constexpr uint64_t kLinesSumStart = 14695981039346656037ULL;
inline uint64_t AddToLinesSum(uint64_t sum, std::string_view bytes) {
  for (unsigned char c : bytes) {
    sum ^= c;
    sum *= 1099511628211ULL;
  }
  return sum;
}

class TRecordTakeOut {
 public:
  using TRecord = std::vector<std::string_view>;
  // The key a record is looked for by. The keys of all the records to be taken out go to the
  // constructor: the index holds the places of those alone.
  static uint64_t KeyOf(const TRecord& record);
  // log: the deletion log, which stays as it is until the caller takes the lines out (Kept). stop:
  // asked now and then while the index is made; once it says so, the index is left unfinished (the
  // caller stops too).
  TRecordTakeOut(const std::vector<std::string>& log, std::vector<uint64_t> keys, const std::function<bool()>& stop);

  // Takes the record (not empty) out, looked for above the last `below` lines of the log while they
  // sum to belowSum (below 0: not known), else anywhere. False when it is not there.
  bool TakeOut(const TRecord& record, size_t below, uint64_t belowSum);
  size_t Removed() const { return Log.size() - Left; }
  bool Kept(size_t line) const { return Alive[line] != 0; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  static uint64_t LineHashOf(std::string_view line) { return AddToLinesSum(kLinesSumStart, line); }
  static uint64_t KeyOf(uint64_t first, uint64_t second, size_t lines);
  uint64_t KeyAt(uint32_t p, size_t lines) const;
  bool IsWanted(uint64_t key) const;
  bool Missed(const TRecord& record, size_t end);
  void TakeOutLines(uint32_t p, size_t lines);
  size_t FirstOfBottom(size_t below) const;
  uint64_t BottomSum(size_t below);

  const std::vector<std::string>& Log;
  const std::vector<uint64_t> Wanted;  // sorted
  std::vector<uint8_t> Alive;
  std::vector<uint32_t> Next, Prev;  // the lines left, in order
  std::vector<int32_t> Tree;         // the lines left, counted (a Fenwick tree)
  std::vector<uint64_t> LineHash;
  size_t Left;
  size_t Taken = 0;  // records taken out so far
  std::unordered_map<uint64_t, std::set<uint32_t>> Places;  // where the lines of a wanted key begin
  std::map<std::pair<size_t, size_t>, uint64_t> Sums;       // by the lines below and where they begin
  // The record last searched for in vain, where, and how many records had been taken out then.
  TRecord Miss;
  size_t MissEnd = 0, MissTaken = SIZE_MAX;
};
