// The rows of the management screen's log list: general-log records (the new-mail log LOG02 and
// the deletion log LOG01) and individual logs, 14 cells each, and the three row orders.
//
// Cells of a general-log row: 0 "", 1 the record number, 2 Date, 3 the size text of the key line,
// 4 From, 5 Subject, 6 To, 7 Reply-To, 8 Return-Path, 9 HostName ("(" and ")" as "<" and ">"),
// 10 the allow-mark label, 11 the identifier, 12 "-", 13 the background colour. Cells of an
// individual-log row: 0 the file's path, 1 the number, 2 the date from the file's name, 3 the size,
// 4 From, 5 Subject, 6 To, 7 Reply-To, 8 Return-Path, 9 the account, 10 the reason, 11 the comment,
// 12 the file's time, 13 the background colour.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

inline constexpr int kLogColumns = 14;
inline constexpr int kAccountColumn = 9;  // the account, "name <host>"

// The 14 cells of a row and its key line, held in one buffer: a log of 100,000 records is listed
// whole, and 15 strings of their own would make each row several times the size of its record.
// Cells are read as views (valid until the next change of the row) and changed with Set.
class TLogCells {
 public:
  TLogCells() = default;
  // Cells 0, 1, ... in order; the rest empty.
  TLogCells(std::initializer_list<std::string_view> cells);

  // Const, so that an assignment to a cell (which would change nothing) does not compile.
  const std::string_view operator[](int cell) const { return Piece(cell); }
  void Set(int cell, std::string_view text) { SetPiece(cell, text); }

 private:
  friend struct TLogRow;
  static constexpr int kPieces = kLogColumns + 1;  // the cells and the key line
  std::string_view Piece(int piece) const {
    const uint32_t begin = piece == 0 ? 0 : ends_[piece - 1];
    return std::string_view(text_).substr(begin, ends_[piece] - begin);
  }
  void SetPiece(int piece, std::string_view text);
  // Pieces 0, 1, ... from the views (at most kPieces of them); the rest empty.
  void AssignPieces(const std::string_view* pieces, size_t count);

  std::string text_;
  std::array<uint32_t, kPieces> ends_{};
};

struct TLogRow {
  TLogRow() = default;
  TLogRow(const std::array<std::string_view, kLogColumns>& cells, std::string_view keyLine);

  TLogCells Cells;
  // A general-log row keeps its key line as read, so that a rewrite keeps marks no cell shows
  // (the "##" and "%%" of a mail neither kept by a rule nor notified).
  std::string_view KeyLine() const { return Cells.Piece(kLogColumns); }
  void SetKeyLine(std::string_view line) { Cells.SetPiece(kLogColumns, line); }
};

// An account as the log list shows it: every "(" and ")" as "<" and ">", so that "display (host)"
// reads "display <host>" as the logs name accounts elsewhere.
std::string AccountInAngleBrackets(std::string text);

// The class library's CompareText: bytes compared with only the ASCII letters a to z folded (no
// locale, no double-byte awareness); the first differing byte's difference, else the lengths'.
int CompareText(std::string_view a, std::string_view b);

// Record numbers (cell 1) compared as numbers of up to 20 digits, times direction.
int CompareByNumber(const TLogRow& a, const TLogRow& b, int direction);
// The column the user sorted: 1 by number, 3 by the size without its "* " multipart mark, any
// other column as text; times direction.
int CompareByColumn(const TLogRow& a, const TLogRow& b, int column, int direction);
// The individual logs' file time (cell 12, year first), times direction.
int CompareByRecordTime(const TLogRow& a, const TLogRow& b, int direction);

// The column sort the user clicks: column 0 by the rows' paths, 1 by number, 3 by the size without
// its "* " multipart mark (both padded to 20 digits), any other column c by cell c; compared byte by
// byte (Shift-JIS byte values, no case folding), times direction.
int CompareForColumnSort(const TLogRow& a, const TLogRow& b, int column, int direction);

// How a row is drawn (DEBUG LIST_DRAW): the background of its colour cell ("%08X" of a 0x00BBGGRR
// colour), else light grey for a mail on the allow or acquaintance lists, else the list's own; red
// text for the crash report that the check run logs in place of a mail that broke a check.
struct TRowLook {
  bool OwnBackground = false;   // Background holds the colour; else the list's window colour
  unsigned Background = 0;      // 0x00BBGGRR
  bool RedText = false;
};
inline constexpr unsigned kAllowedRowGrey = 15790320;  // 240 in each of red, green and blue
TRowLook RowLook(const TLogRow& row);
