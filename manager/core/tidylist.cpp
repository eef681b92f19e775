#include "manager/core/tidylist.h"

#include <string_view>
#include <unordered_set>

#include "judge/listmatch.h"
#include "platform/cp932.h"

namespace {

bool IsAddressList(int kind) { return kind == ListAllow || kind == ListSender || kind == ListRecipient; }

// The compared part of a line: the allow list's no-notification mark is not part of the entry.
std::string_view KeyOf(int kind, std::string_view line) {
  if (kind == ListAllow && line.starts_with("%%")) line.remove_prefix(2);
  return line;
}

size_t FirstAt(std::string_view text) { return tarn::FindDbcs(text, "@"); }

bool IsAddressEntry(std::string_view key) { return FirstAt(key) != std::string_view::npos && !key.starts_with("##"); }
bool IsDomainEntry(std::string_view key) { return key.starts_with("@"); }
// An entry with something before its "@": the domain entry of its domain covers it.
bool IsCoveredCandidate(std::string_view key) {
  const size_t at = FirstAt(key);
  return at != std::string_view::npos && at >= 1 && !key.starts_with("##");
}

}  // namespace

std::vector<std::string> TidyList(int kind, int mode, const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  if (mode == 0) {
    for (const std::string& line : lines)
      if (!line.empty()) kept.push_back(line);
    return kept;
  }
  const bool coverage = mode != 2;
  const bool addressList = IsAddressList(kind);
  // Every domain entry of the list, whether before or after the entries it covers.
  std::unordered_set<std::string> domains;
  if (coverage)
    for (const std::string& line : lines) {
      const std::string_view key = KeyOf(kind, line);
      if (!line.empty() && IsDomainEntry(key)) domains.insert(tarn::LowerAscii(key));
    }
  std::unordered_set<std::string> seen;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    const std::string_view key = KeyOf(kind, line);
    const bool folded = addressList && IsAddressEntry(key);
    if (!seen.insert(folded ? tarn::LowerAscii(key) : std::string(key)).second) continue;
    if (coverage && IsCoveredCandidate(key) &&
        domains.count(tarn::LowerAscii(std::string_view(line).substr(FirstAt(line)))))
      continue;
    kept.push_back(line);
  }
  return kept;
}
