/*
 * Converts in both directions between spaced hex text and raw bytes, for test expectations and
 * failure messages.
 */
#include "tests/support/hex.h"

#include <cstdio>

namespace tarn::test {

std::string Hex(std::string_view spaced) {
  std::string out;
  int hi = -1;
  for (char c : spaced) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
          : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    // Any character that is not a hex digit, spaces included, is skipped, and a lone last digit is
    // dropped: "8 2A" gives the single byte 0x82.
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out += static_cast<char>(hi << 4 | v);
      hi = -1;
    }
  }
  return out;
}

std::string ToHex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    // Two upper-case digits per byte; buf holds them and the terminator.
    std::snprintf(buf, sizeof buf, "%02X", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

}  // namespace tarn::test
