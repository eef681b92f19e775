#include "settings/mailaddr.h"

#include <vector>

#include "platform/strutil.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"

namespace {

// An address with two at signs, an ordinary address, and the domain at the end of a found address.
constexpr std::string_view kTwoAtSigns = "/[\\w\\-+!~%.]+[@＠][\\w\\-+!~%.]+[@＠][\\w\\-+!~%.]+/k";
constexpr std::string_view kAddress = "/[\\w\\-+!~%.]+[@＠][\\w\\-+!~%.]+/k";
constexpr std::string_view kDomain = "/[@＠][\\w\\-+!~%.]+$/k";

std::string FoldAtSign(std::string s) {
  StrReplaceAll(s, "＠", "@");
  return s;
}

// The first address of text (two at signs tried first), or false.
bool FindAddress(std::string_view text, std::string& address) {
  if (!RegexMatch(text, kTwoAtSigns) && !RegexMatch(text, kAddress)) return false;
  address = MailHeaderFields().LastMatch;
  return true;
}

// The lines of text between "\n"s that hold anything (a CR stays with its line); runs of "\n"
// give no empty lines, unlike tarn::SplitLines.
std::vector<std::string> NonEmptyLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    if (nl > pos) lines.emplace_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

// Deletes every occurrence of found from line, searching again from the start each time, so text
// joined around a deleted address is searched too. The match came from the pattern, which may start
// inside a byte pair that the character-wise search steps over (a broken double-byte pair in spam);
// then the bytes are deleted where they stand, so the line always gets shorter and the caller's loop
// always ends.
void DeleteAll(std::string& line, const std::string& found) {
  if (!found.empty() && StrReplaceAll(line, found, "")) return;
  size_t at = line.find(found);
  if (!found.empty() && at != std::string::npos) line.erase(at, found.size());
  else line.clear();
}

void Append(std::string& out, const std::string& item) {
  if (!out.empty()) out += '\n';
  out += FoldAtSign(item);
}

}  // namespace

bool ExtractAllAddresses(std::string_view text, std::string& out) {
  out.clear();
  for (std::string& line : NonEmptyLines(text)) {
    std::string address;
    while (FindAddress(line, address)) {
      Append(out, address);
      DeleteAll(line, address);
    }
  }
  return !out.empty();
}

bool ExtractAllDomains(std::string_view text, std::string& out) {
  out.clear();
  for (std::string& line : NonEmptyLines(text)) {
    std::string address;
    while (FindAddress(line, address)) {
      if (RegexMatch(address, kDomain)) {
        std::string domain = MailHeaderFields().LastMatch;
        Append(out, domain);
        DeleteAll(line, domain);
      } else {
        DeleteAll(line, address);
      }
    }
  }
  return !out.empty();
}

bool ExtractFirstAddress(std::string_view text, std::string& out) {
  out.clear();
  std::string address;
  if (!FindAddress(text, address)) return false;
  out = FoldAtSign(address);
  return !out.empty();
}

bool ExtractFirstDomain(std::string_view text, std::string& out) {
  out.clear();
  std::string domain;
  if (RegexMatch(text, kTwoAtSigns) && RegexMatch(MailHeaderFields().LastMatch, kDomain)) {
    domain = MailHeaderFields().LastMatch;
  } else if (RegexMatch(text, kAddress) && RegexMatch(MailHeaderFields().LastMatch, kDomain)) {
    domain = MailHeaderFields().LastMatch;
  } else {
    return false;
  }
  out = FoldAtSign(domain);
  return !out.empty();
}
