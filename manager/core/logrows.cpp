/*
 * Builds, compares and colours the log list's rows. TLogRow hands its 14 cells and key line to
 * TLogCells::AssignPieces, which stores them back to back in one string with running end offsets,
 * and SetPiece later splices one piece and shifts the ends after it. The comparators read cells as
 * views and order them either case-folded (CompareText) or byte by byte (Ordinal), padding number
 * and size cells to 20 characters first so that text order follows numeric order. RowLook derives
 * a row's background from cells 13 and 10 and its red text from cells 5 and 4.
 */
#include "manager/core/logrows.h"

#include <algorithm>

#include "check/errorreport.h"
#include "platform/strutil.h"

namespace {

// Only ASCII a to z are raised to upper case; bytes of 0x80 and above pass unchanged, so "a" and
// "A" compare equal but no double-byte letters are folded.
unsigned char Folded(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// Twenty "0" in front, the last 20 bytes kept: numbers compare by value as text.
std::string PadNumber(std::string_view text) {
  std::string padded = "00000000000000000000" + std::string(text);
  // Text longer than 20 keeps only its last 20 characters; "7" and "42" become "00…07" and
  // "00…42", and at the second-to-last place '0' < '4' puts 7 first.
  return padded.substr(padded.size() - 20);
}

// Byte order from std::string_view's operator<, without case folding; the result is only -1, 0 or
// 1.
int Ordinal(std::string_view a, std::string_view b) { return a < b ? -1 : (b < a ? 1 : 0); }

// A colour cell read as the hexadecimal number "0x" + text; false when it is none.
bool ParseColour(std::string_view text, unsigned& colour) {
  // Eight hexadecimal digits fill the 32 bits of an unsigned, so more are refused; an empty cell
  // is no colour.
  if (text.empty() || text.size() > 8) return false;
  colour = 0;
  for (char c : text) {
    // Upper and lower case digits are both accepted, and each digit shifts in four bits: "F0F0F0"
    // gives 15790320.
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    colour = colour * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

// The size cell without a multipart mark: everything up to and including the first "* " goes.
std::string_view WithoutMultipartMark(std::string_view size) {
  // "* 12KB" gives "12KB"; a size without the mark is returned whole.
  const size_t mark = size.find("* ");
  return mark == std::string_view::npos ? size : size.substr(mark + 2);
}

}  // namespace

TLogCells::TLogCells(std::initializer_list<std::string_view> cells) {
  // Cells past kLogColumns are dropped, so a row built this way has an empty key-line piece.
  AssignPieces(cells.begin(), std::min<size_t>(cells.size(), kLogColumns));
}

// Reserves the summed length once, then appends the pieces in order and records each end; pieces
// at or past count end where the last one did, so they are empty. Cells "a" and "bc" give ends 1,
// 3, 3, … 3.
void TLogCells::AssignPieces(const std::string_view* pieces, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].size();
  text_.clear();
  text_.reserve(total);
  for (int piece = 0; piece < kPieces; ++piece) {
    if (static_cast<size_t>(piece) < count) text_.append(pieces[piece]);
    ends_[piece] = static_cast<uint32_t>(text_.size());
  }
}

TLogRow::TLogRow(const std::array<std::string_view, kLogColumns>& cells, std::string_view keyLine) {
  std::array<std::string_view, TLogCells::kPieces> pieces;
  // Cells fill pieces 0 to 13 and the key line piece 14, the index KeyLine and SetKeyLine use.
  std::copy(cells.begin(), cells.end(), pieces.begin());
  pieces[kLogColumns] = keyLine;
  Cells.AssignPieces(pieces.data(), pieces.size());
}

void TLogCells::SetPiece(int piece, std::string_view text) {
  // A piece begins where the previous one ends; replacing it moves every later end by the change
  // in length.
  const uint32_t begin = piece == 0 ? 0 : ends_[piece - 1];
  const uint32_t length = ends_[piece] - begin;
  text_.replace(begin, length, text.data(), text.size());
  const auto grown = static_cast<uint32_t>(text.size()) - length;  // modulo 2^32, as the ends are
  // Replacing piece 0 "abc" by "x" turns later ends 3 and 5 into 1 and 3.
  for (int p = piece; p < kPieces; ++p) ends_[p] += grown;
}

std::string AccountInAngleBrackets(std::string text) {
  std::replace(text.begin(), text.end(), '(', '<');
  std::replace(text.begin(), text.end(), ')', '>');
  return text;
}

// "abc" against "ABD" gives 'C' - 'D' = -1; on an equal prefix the shorter sorts first, so "ab"
// against "abc" gives -1.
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
  // An out-of-range column makes every pair of rows compare equal.
  if (column < 0 || column >= kLogColumns) return 0;
  const std::string_view x = a.Cells[column];
  const std::string_view y = b.Cells[column];
  if (column == 1) return direction * CompareText(PadNumber(x), PadNumber(y));
  if (column == 3) return direction * CompareText(PadNumber(WithoutMultipartMark(x)), PadNumber(WithoutMultipartMark(y)));
  return direction * CompareText(x, y);
}

int CompareByRecordTime(const TLogRow& a, const TLogRow& b, int direction) {
  return direction * CompareText(a.Cells[12], b.Cells[12]);
}

int CompareForColumnSort(const TLogRow& a, const TLogRow& b, int column, int direction) {
  if (column < 0 || column >= kLogColumns) return 0;
  const std::string_view x = a.Cells[column];
  const std::string_view y = b.Cells[column];
  if (column == 1) return direction * Ordinal(PadNumber(x), PadNumber(y));
  if (column == 3) {
    // Unlike CompareByColumn, every "* " in the size is removed, not only the text up to the first
    // one, and the order is by byte without case folding.
    std::string sx(x), sy(y);
    StrReplaceAll(sx, "* ", "");
    StrReplaceAll(sy, "* ", "");
    return direction * Ordinal(PadNumber(sx), PadNumber(sy));
  }
  return direction * Ordinal(x, y);
}

TRowLook RowLook(const TLogRow& row) {
  TRowLook look;
  const std::string_view colour = row.Cells[13];
  // A "-" or an unparsable colour cell falls back to the allow-mark label in cell 10.
  if (colour != "-" && ParseColour(colour, look.Background)) {
    look.OwnBackground = true;
  } else {
    const std::string_view mark = row.Cells[10];
    // Only a label beginning with one of these three prefixes gets the grey; any other leaves
    // Background 0 and OwnBackground false.
    look.OwnBackground = mark.starts_with("許可リスト") || mark.starts_with("許可 yes") || mark.starts_with("知人リスト");
    look.Background = look.OwnBackground ? kAllowedRowGrey : 0;
  }
  // Red text is decided apart from the background, from the subject and From cells.
  look.RedText = LooksLikeErrorReport(row.Cells[5], row.Cells[4]);
  return look;
}
