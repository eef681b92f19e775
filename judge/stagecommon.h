// Helpers shared by the header and body stages (not for other callers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The header text without CR, split at LF (string-list rules: no empty last line).
std::vector<std::string> SplitHeaderLines(std::string_view headerText);

// The header line list a stage reads: the caller's shared list when one is built, else the stage's
// own split of its header text.
class TStageHeaderLines {
 public:
  explicit TStageHeaderLines(std::string_view headerText);
  TStageHeaderLines(const TStageHeaderLines&) = delete;
  TStageHeaderLines& operator=(const TStageHeaderLines&) = delete;
  const std::vector<std::string>& Lines() const { return *lines_; }

 private:
  std::vector<std::string> local_;
  const std::vector<std::string>* lines_ = nullptr;
};

// The account index the stages work with: 0..9, anything else read as 0.
int StageAccountIndex(int accountIndex);
// HOST_n NOOP_SEC of the account as the keep-alive interval (a negative value reads as 0).
uint32_t StageNoopSeconds(int accountIndex);
