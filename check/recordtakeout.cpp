#include "check/recordtakeout.h"

#include <algorithm>

uint64_t TRecordTakeOut::KeyOf(uint64_t first, uint64_t second, size_t lines) {
  return (first * 0x9E3779B97F4A7C15ULL) ^ (second + 0x632BE59BD9B4E019ULL * lines);
}

// A record of one line is looked for by that line; a longer one by its first two.
uint64_t TRecordTakeOut::KeyOf(const TRecord& record) {
  if (record.size() == 1) return KeyOf(LineHashOf(record[0]), 0, 1);
  return KeyOf(LineHashOf(record[0]), LineHashOf(record[1]), 2);
}

// The key of the lines left that begin at p: its first line alone, or its first two.
uint64_t TRecordTakeOut::KeyAt(uint32_t p, size_t lines) const {
  if (lines == 1) return KeyOf(LineHash[p], 0, 1);
  return Next[p] == kNone ? 0 : KeyOf(LineHash[p], LineHash[Next[p]], 2);
}

bool TRecordTakeOut::IsWanted(uint64_t key) const { return std::binary_search(Wanted.begin(), Wanted.end(), key); }

TRecordTakeOut::TRecordTakeOut(const std::vector<std::string>& log, std::vector<uint64_t> keys,
                               const std::function<bool()>& stop)
    : Log(log), Wanted(std::move(keys)), Alive(log.size(), 1), Next(log.size()), Prev(log.size()),
      Tree(log.size() + 1), LineHash(log.size()), Left(log.size()) {
  for (size_t p = 0; p < Log.size(); ++p) {
    Next[p] = p + 1 < Log.size() ? static_cast<uint32_t>(p + 1) : kNone;
    Prev[p] = p > 0 ? static_cast<uint32_t>(p - 1) : kNone;
    LineHash[p] = LineHashOf(Log[p]);
    // Each node of the tree counts the lines of its range.
    Tree[p + 1] += 1;
    const size_t up = (p + 1) + ((p + 1) & (~(p + 1) + 1));
    if (up <= Log.size()) Tree[up] += Tree[p + 1];
  }
  for (uint32_t p = 0; p < Log.size(); ++p) {
    if (stop()) return;
    for (const size_t lines : {size_t{1}, size_t{2}})
      if (const uint64_t key = KeyAt(p, lines); IsWanted(key)) Places[key].insert(p);
  }
}

bool TRecordTakeOut::TakeOut(const TRecord& record, size_t below, uint64_t belowSum) {
  const bool bounded = below != 0 && below <= Left && BottomSum(below) == belowSum;
  // The first line the record must end above.
  const size_t end = bounded ? FirstOfBottom(below) : Log.size();
  // A mail named by many entries: its record searched for in vain again.
  if (Taken == MissTaken && end <= MissEnd && record == Miss) return false;
  const uint64_t key = KeyOf(record);
  const auto places = Places.find(key);
  if (places == Places.end()) return Missed(record, end);
  std::set<uint32_t>& at = places->second;
  for (auto it = at.begin(); it != at.end();) {
    const uint32_t p = *it;
    if (!Alive[p]) {
      it = at.erase(it);
      continue;
    }
    bool same = true;
    uint32_t q = p;
    for (size_t k = 0; k < record.size(); ++k, q = Next[q]) {
      // The record's lines from here do not end above `end`, nor from any later place.
      if (q == kNone || q >= end) return Missed(record, end);
      same = same && Log[q] == record[k];
    }
    if (same) {
      TakeOutLines(p, record.size());
      return true;
    }
    // A place whose first two lines changed (lines after its first were taken out) no longer begins
    // that key.
    if (KeyAt(p, record.size() == 1 ? 1 : 2) != key) it = at.erase(it);
    else ++it;
  }
  return Missed(record, end);
}

bool TRecordTakeOut::Missed(const TRecord& record, size_t end) {
  Miss = record;
  MissEnd = end;
  MissTaken = Taken;
  return false;
}

void TRecordTakeOut::TakeOutLines(uint32_t p, size_t lines) {
  const uint32_t before = Prev[p];
  uint32_t q = p;
  for (size_t k = 0; k < lines; ++k) {
    const uint32_t next = Next[q];
    Alive[q] = 0;
    for (size_t i = q + 1; i <= Log.size(); i += i & (~i + 1)) Tree[i] -= 1;
    q = next;
  }
  if (before != kNone) Next[before] = q;
  if (q != kNone) Prev[q] = before;
  Left -= lines;
  ++Taken;
  // The line before now begins two other lines.
  if (before != kNone)
    if (const uint64_t key = KeyAt(before, 2); IsWanted(key)) Places[key].insert(before);
}

// The first of the last `below` lines left (below at least 1, at most Left): the line whose rank
// among those left is Left - below + 1, found down the tree.
size_t TRecordTakeOut::FirstOfBottom(size_t below) const {
  size_t rank = Left - below + 1, at = 0;
  size_t step = 1;
  while (step * 2 <= Log.size()) step *= 2;
  for (; step != 0; step /= 2)
    if (at + step <= Log.size() && static_cast<size_t>(Tree[at + step]) < rank) {
      at += step;
      rank -= static_cast<size_t>(Tree[at]);
    }
  return at;  // the tree counts lines from 1: its line at + 1 is this line
}

// The sum of the last `below` lines left, each with its CR LF.
uint64_t TRecordTakeOut::BottomSum(size_t below) {
  const size_t first = FirstOfBottom(below);
  const auto known = Sums.find({below, first});
  if (known != Sums.end()) return known->second;
  uint64_t sum = kLinesSumStart;
  for (uint32_t q = static_cast<uint32_t>(first); q != kNone; q = Next[q])
    sum = AddToLinesSum(AddToLinesSum(sum, Log[q]), "\r\n");
  Sums[{below, first}] = sum;
  return sum;
}
