/*
 * Parses dotted IPv4 addresses and pulls the relay address out of a Received line by narrowing the
 * text with successive regular expressions. It also loads and applies the no-IP exemption list
 * from trnnoip.txt. ExtractRelayIp reads each intermediate match back from the shared
 * MailHeaderFields().LastMatch after a successful RegexMatch.
 */
#include "judge/relayip.h"

#include "platform/fileio.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"

std::optional<uint32_t> ParseIpv4(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  uint32_t value = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t digits = 0;
    uint32_t part = 0;
    // Reading stops after four digits, so a part like "1234" is caught by the digit check below
    // instead of being left half read. Leading zeros are accepted, so "010" gives 10.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      part = part * 10 + static_cast<uint32_t>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || part > 255) return std::nullopt;
    value = value << 8 | part;
    if (++parts < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return value;
}

uint32_t IpToNumber(std::string_view text) { return ParseIpv4(text).value_or(0xFFFFFFFFu); }

bool ExtractRelayIp(Ttrnmain&, std::string_view receivedLine, std::string& address) {
  // Each step works on the text the previous one matched.
  std::string text(receivedLine);
  auto step = [&text](std::string_view pattern) {
    if (!RegexMatch(text, pattern)) return false;
    text = MailHeaderFields().LastMatch;
    return true;
  };
  if (!step("/from.*\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}.*by/kmi")) return false;
  if (!step("/\\(.*\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}.*\\)/kmi")) return false;
  // An address in square brackets is looked for first, one in parentheses only when that fails.
  if (!step("/\\[\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\]/kmi") &&
      !step("/\\(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\)/kmi"))
    return false;
  if (!step("/\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}/kmi")) return false;
  if (!ParseIpv4(text)) return false;
  address = text.substr(0, 15);
  return true;
}

bool PassesNoIpList(Ttrnmain&, std::string_view receivedLine, const std::vector<std::string>& noIpList) {
  if (receivedLine.empty() || noIpList.empty()) return true;
  for (const std::string& pattern : noIpList)
    if (!pattern.empty() && RegexMatch(receivedLine, pattern)) return false;
  return true;
}

bool LoadNoIpList(const std::string& programDir, std::vector<std::string>& lines) {
  lines.clear();
  tarn::ReadStatus status = tarn::LoadLines(programDir + "/trnnoip.txt", lines);
  // Only a read error is a failure; a missing file gives an empty list and true.
  if (status == tarn::ReadStatus::Error) {
    lines.clear();
    return false;
  }
  return true;
}
