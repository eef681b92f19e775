// What the management screen's benchmarks share: a wall-clock timer and a new-mail log as the
// check run writes it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "check/generallog.h"
#include "platform/fileio.h"

// Runs work once and returns its wall-clock time in milliseconds, as a double so that a fraction
// of a millisecond is kept.
template <typename F>
inline double Milliseconds(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Builds a log of `records` records whose addresses, sender and subject carry their index i, so no
// two records are alike.
inline std::string GeneralLog(int records) {
  std::vector<std::string> lines;
  for (int i = 0; i < records; ++i) {
    TGeneralLogRecord r;
    r.ReturnPath = "<bounce" + std::to_string(i) + "@example.jp>";
    r.Date = "2024/01/15 10:30:00";
    r.From = "差出人 " + std::to_string(i) + " <from" + std::to_string(i) + "@example.jp>";
    r.To = "me@example.jp";
    r.Subject = "お知らせ 第" + std::to_string(i) + "号 のご案内";
    r.HostName = "仕事 (pop.example.jp)";
    // Varies the key lines: i=0 gives the first flag true with Silent, i=1 false with New, i=3
    // true with New.
    r.KeyLine = MakeGeneralLogKeyLine(i % 3 == 0, "12KB", i % 2 ? TMailMark::New : TMailMark::Silent, true,
                                      "UIDL" + std::to_string(i));
    // The records' lines are moved onto one list in record order.
    for (std::string& line : r.Lines()) lines.push_back(std::move(line));
  }
  return tarn::JoinLines(lines);
}
