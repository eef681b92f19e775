#include "manager/core/logrows.h"

#include <algorithm>

namespace {

unsigned char Folded(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// Twenty "0" in front, the last 20 bytes kept: numbers compare by value as text.
std::string PadNumber(std::string_view text) {
  std::string padded = "00000000000000000000" + std::string(text);
  return padded.substr(padded.size() - 20);
}

// The size cell without a multipart mark: everything up to and including the first "* " goes.
std::string_view WithoutMultipartMark(std::string_view size) {
  const size_t mark = size.find("* ");
  return mark == std::string_view::npos ? size : size.substr(mark + 2);
}

}  // namespace

std::string AccountInAngleBrackets(std::string text) {
  std::replace(text.begin(), text.end(), '(', '<');
  std::replace(text.begin(), text.end(), ')', '>');
  return text;
}

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int d = Folded(a[i]) - Folded(b[i]);
    if (d != 0) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int CompareByNumber(const TLogRow& a, const TLogRow& b, int direction) {
  return direction * CompareText(PadNumber(a.Cells[1]), PadNumber(b.Cells[1]));
}

int CompareByColumn(const TLogRow& a, const TLogRow& b, int column, int direction) {
  if (column < 0 || column >= kLogColumns) return 0;
  const std::string& x = a.Cells[column];
  const std::string& y = b.Cells[column];
  if (column == 1) return direction * CompareText(PadNumber(x), PadNumber(y));
  if (column == 3) return direction * CompareText(PadNumber(WithoutMultipartMark(x)), PadNumber(WithoutMultipartMark(y)));
  return direction * CompareText(x, y);
}

int CompareByRecordTime(const TLogRow& a, const TLogRow& b, int direction) {
  return direction * CompareText(a.Cells[12], b.Cells[12]);
}
