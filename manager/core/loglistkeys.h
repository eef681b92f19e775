// The keys of the management screen's log list and the texts its copy keys put on the clipboard.
//
// Space toggles the background colour of the selected rows; Ctrl+A selects every row, Ctrl+D
// deletes the selected ones; Ctrl+C copies them as comma-separated text a spreadsheet takes (with
// Shift: without quote marks), Ctrl+Q the same with every field that begins with "=" marked as
// plain text by an apostrophe, so that a spreadsheet does not run a sender's or subject's formula;
// Ctrl+F, S, T, R and E copy one column: senders, subjects, recipients, reply-to addresses, return
// paths.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/core/logrows.h"
#include "manager/core/viewerstate.h"

enum class TLogListCommand { None, ToggleColour, SelectAll, Delete, Copy };

// What a key pressed in the log list does. key: the key's upper-case letter, or ' '. selected: the
// rows selected; view: the chosen view's index, viewEntry its text. Space toggles only with a
// selection in a log view other than "@999999"; the Ctrl commands other than Ctrl+A need a
// selection.
TLogListCommand LogListKeyCommand(char key, bool ctrl, size_t selected, int view, std::string_view viewEntry);

// What a copy key copies: the table (Ctrl+C), the table with formulas guarded (Ctrl+Q), or the cell
// of one column (Ctrl+F 4, S 5, T 6, R 7, E 8).
struct TCopyKind {
  bool Table = false;
  bool GuardFormulas = false;
  int Cell = 0;
};
// The copy of a Ctrl key; Cell 0 and Table false for a key that copies nothing.
TCopyKind CopyKindOfKey(char key);

// The header line: the captions of columns 1 to 13 and the eight address fields, quoted with Q
// ("\"" or nothing), separated by ",", ended by CR LF.
std::string CopyHeaderLine(const std::array<std::string, kLogColumns>& captions, bool quotes);
// A row's line: cells 1 to 13 without their double quotes, single quotes and commas, then address
// and domain of From, To, Reply-To and Return-Path ("-" gives "-" twice, a value without an address
// two empty fields): 21 fields, ended by CR LF.
std::string CopyRowLine(const TLogRow& row, bool quotes);
// Ctrl+Q: an apostrophe before every "=" that begins a field after the first.
std::string GuardFormulas(std::string text, bool quotes);

// The whole copy of the selected rows (indices into rows, in list order). The text is built in
// pieces of about kCopyPieceSize bytes; yield runs after each piece, so the window serves its
// events while thousands of rows are copied (the rows must stay as they are meanwhile).
inline constexpr size_t kCopyPieceSize = 8192;
std::string BuildCopyText(const std::vector<TLogRow>& rows, const std::vector<size_t>& selected, TCopyKind kind,
                          bool quotes, const std::array<std::string, kLogColumns>& captions,
                          const std::function<void()>& yield);

// A click on the header of column: the rows' new order (indices into rows, a stable sort by
// CompareForColumnSort). tags keeps each column's next direction: 0 (never sorted) becomes -1, so
// the first click sorts descending and each further click turns the direction round. The sort
// becomes the screen's column sort in force (SortColumn, SortDirection).
std::vector<size_t> SortByColumnClick(const std::vector<TLogRow>& rows, int column,
                                      std::array<int, kLogColumns>& tags, TViewerState& state);
