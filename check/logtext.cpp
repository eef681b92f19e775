/*
 * Formats the text forms that the logs write: sizes in kilobytes with thousands separators,
 * account labels, values kept on one line, blank trimming, date digits and strict whole-number
 * parsing.
 */
#include "check/logtext.h"

#include <cstdio>
#include <limits>

namespace tarn {

std::string SizeText(long long bytes) {
  // Zero and negative sizes show "1KB" as well.
  if (bytes < 1024) return "1KB";
  std::string digits = std::to_string(bytes / 1024);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each group of three trailing digits: for "1205", i = 1 leaves 3 digits,
    // giving "1,205".
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out + "KB";
}

// Zero or negative sizes show "-".
std::string FileSizeText(long long bytes) { return bytes >= 1 ? SizeText(bytes) : "-"; }

std::string AccountLabel(std::string_view display, std::string_view host) {
  if (display.empty()) return std::string(host);
  std::string out(display);
  out += " <";
  out += host;
  out += '>';
  return out;
}

std::string OneLine(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return out;
}

std::string TrimRightBlanks(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return std::string(s.substr(0, n));
}

std::string TrimBlanks(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  return TrimRightBlanks(s.substr(b));
}

std::string PlainDateText(std::string_view dateText) {
  if (!dateText.empty() && dateText[0] == '-') dateText.remove_prefix(1);
  if (dateText.empty()) return "0000/00/00 00:00:00";
  return std::string(dateText);
}

std::string LogDateDigits(std::string_view dateText) {
  std::string plain = PlainDateText(dateText);
  std::string digits;
  for (char c : plain) {
    if (c == '/' || c == ':' || c == ' ') continue;
    // Any other character makes the whole result fourteen zeros.
    if (c < '0' || c > '9') return std::string(14, '0');
    digits += c;
  }
  return digits.size() == 14 ? digits : std::string(14, '0');
}

bool ParseWholeNumber(std::string_view s, long long& value) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // A sign with no digits after it, or an empty text, is rejected.
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    // Keeps v * 10 + 9 within range, so the loop never overflows.
    if (v > (std::numeric_limits<long long>::max() - 9) / 10) return false;
    v = v * 10 + (s[i] - '0');
  }
  // value is written only on success.
  value = neg ? -v : v;
  return true;
}

}  // namespace tarn
