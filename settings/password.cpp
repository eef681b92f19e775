#include "settings/password.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

std::string EncodeStoredPassword(std::string_view password) {
  const size_t n = password.size();
  std::string out(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(password[i]);
    out[n - 1 - i] = kHexDigits[b & 0x0F];  // low digits, last byte first
    out[n + i] = kHexDigits[b >> 4];        // high digits, first byte first
  }
  return out;
}

std::string DecodeStoredPassword(std::string_view stored) {
  const size_t n = stored.size() / 2;  // an unpaired last digit is dropped
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    int value = DigitValue(stored[n + i]) * 16 + DigitValue(stored[n - 1 - i]);
    if (value == 0) break;  // the password was a C string: it ends at a NUL
    out.push_back(static_cast<char>(value));
  }
  return out;
}
