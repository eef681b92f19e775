/*
 * Shrinks the two general logs, second log first, when one exceeds the kilobyte limit, keeping
 * only its leading whole eight-line records in proportion to how far over the limit it is.
 */
#include "check/logtrim.h"

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fileio.h"

namespace {

void TrimOne(const std::string& path, long long limit) {
  long long size = tarn::FileSize(path);
  if (size < 0 || size <= limit) return;
  long long ratio = size / limit;
  std::vector<std::string> lines;
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) return;
  // Example: 800 lines at three times the limit give ratio 3, so (800 / 8) / 4 = 25 records, 200
  // lines; a partial final record is dropped.
  size_t keep = static_cast<size_t>((static_cast<long long>(lines.size()) / 8) / (ratio + 1));
  lines.resize(keep * 8);
  tarn::SaveLines(path, lines);
  tarn::Yield();
}

}  // namespace

void TrimLogFiles(const TAppPaths& paths, int logSizeKb) {
  // The guard keeps limit at 1024 or more, so TrimOne never divides by zero.
  if (logSizeKb < 1) return;
  long long limit = static_cast<long long>(logSizeKb) * 1024;
  TrimOne(paths.Log02(), limit);
  TrimOne(paths.Log01(), limit);
}
