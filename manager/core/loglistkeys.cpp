/*
 * Turns keys pressed in the log list into commands and builds the clipboard texts of its copy
 * keys. LogListKeyCommand picks the command and asks CopyKindOfKey about copy keys. BuildCopyText
 * assembles the chosen copy from CopyHeaderLine and CopyRowLine, or from single cells, and can
 * pass the result through GuardFormulas. SortByColumnClick orders row indices for a header click
 * and records that sort in the viewer state.
 */
#include "manager/core/loglistkeys.h"

#include <algorithm>
#include <numeric>

#include "platform/strutil.h"
#include "settings/mailaddr.h"

namespace {

// The address headers of the copy, by cell: From, To, Reply-To, Return-Path.
constexpr struct {
  int Cell;
  const char* Name;
} kAddressCells[] = {{4, "From"}, {6, "To"}, {7, "Reply-To"}, {8, "Return-Path"}};

// A "," goes before every field but the first, and each field is wrapped in q, which is "\"" or
// empty.
void AppendField(std::string& line, std::string_view value, std::string_view q, bool first = false) {
  if (!first) line += ',';
  line += q;
  line += value;
  line += q;
}

std::string WithoutQuotesAndCommas(std::string value) {
  // These characters would end or split a field of the comma-separated copy, so they are removed
  // from the cell rather than escaped.
  std::erase_if(value, [](char c) { return c == '"' || c == '\'' || c == ','; });
  return value;
}

// Example: "-" gives "-","-". An empty value, or one without an address, gives two empty fields.
// An address whose domain cannot be taken gives the address and an empty field.
void AppendAddressPair(std::string& line, const std::string& value, std::string_view q) {
  std::string address, domain;
  if (value == "-") {
    address = domain = "-";
  } else if (!value.empty() && ExtractFirstAddress(value, address)) {
    if (!ExtractFirstDomain(address, domain)) domain.clear();
  }
  AppendField(line, address, q);
  AppendField(line, domain, q);
}

}  // namespace

TLogListCommand LogListKeyCommand(char key, bool ctrl, size_t selected, int view, std::string_view viewEntry) {
  // Space is tested before ctrl, so it toggles the colour whatever ctrl is, as long as there is a
  // selection, the entry is not "@999999" and the view is kViewNewMailLog or later.
  if (key == ' ' && selected > 0 && viewEntry != "@999999" && view >= kViewNewMailLog) return TLogListCommand::ToggleColour;
  if (!ctrl) return TLogListCommand::None;
  if (key == 'A') return TLogListCommand::SelectAll;
  // Ctrl+A needs no selection; every command after it does.
  if (selected == 0) return TLogListCommand::None;
  if (key == 'D') return TLogListCommand::Delete;
  const TCopyKind copy = CopyKindOfKey(key);
  // A key counts as a copy key only when its kind copies the table or a non-zero cell.
  return copy.Table || copy.Cell != 0 ? TLogListCommand::Copy : TLogListCommand::None;
}

TCopyKind CopyKindOfKey(char key) {
  constexpr struct {
    char Key;
    TCopyKind Kind;
  } kCopyKeys[] = {{'C', {true, false, 0}}, {'Q', {true, true, 0}}, {'F', {false, false, 4}}, {'S', {false, false, 5}},
                   {'T', {false, false, 6}}, {'R', {false, false, 7}}, {'E', {false, false, 8}}};
  for (const auto& k : kCopyKeys)
    if (k.Key == key) return k.Kind;
  return {};
}

std::string CopyHeaderLine(const std::array<std::string, kLogColumns>& captions, bool quotes) {
  const std::string_view q = quotes ? "\"" : "";
  std::string line;
  // Column 0, the file path, is left out of both the header and the rows.
  for (int c = 1; c < kLogColumns; ++c) AppendField(line, captions[c], q, c == 1);
  for (const auto& a : kAddressCells) {
    AppendField(line, std::string(a.Name) + ": <address>", q);
    AppendField(line, std::string(a.Name) + ": <domain>", q);
  }
  return line + "\r\n";
}

std::string CopyRowLine(const TLogRow& row, bool quotes) {
  const std::string_view q = quotes ? "\"" : "";
  std::string line;
  for (int c = 1; c < kLogColumns; ++c) AppendField(line, WithoutQuotesAndCommas(std::string(row.Cells[c])), q, c == 1);
  for (const auto& a : kAddressCells) AppendAddressPair(line, std::string(row.Cells[a.Cell]), q);
  return line + "\r\n";
}

std::string GuardFormulas(std::string text, bool quotes) {
  // Unquoted, ",=SUM(1)" becomes ",'=SUM(1)"; quoted, ",\"=" becomes ",\"'=". The first field has
  // no comma before it and stays as it is.
  StrReplaceAll(text, quotes ? ",\"=" : ",=", quotes ? ",\"'=" : ",'=");
  return text;
}

std::string BuildCopyText(const std::vector<TLogRow>& rows, const std::vector<size_t>& selected, TCopyKind kind,
                          bool quotes, const std::array<std::string, kLogColumns>& captions,
                          const std::function<void()>& yield) {
  std::string result, piece;
  if (kind.Table) piece = CopyHeaderLine(captions, quotes);
  for (size_t index : selected) {
    const TLogRow& row = rows[index];
    if (kind.Table) {
      piece += CopyRowLine(row, quotes);
    } else {
      // A one-column copy takes the cell as it stands, without the quote and comma removal the
      // table applies.
      piece += row.Cells[kind.Cell];
      piece += "\r\n";
    }
    // Once the piece passes kCopyPieceSize bytes it is moved into result and yield runs; whatever
    // is left is appended after the loop.
    if (piece.size() > kCopyPieceSize) {
      result += piece;
      piece.clear();
      if (yield) yield();
    }
  }
  result += piece;
  return kind.GuardFormulas ? GuardFormulas(std::move(result), quotes) : result;
}

std::vector<size_t> SortByColumnClick(const std::vector<TLogRow>& rows, int column,
                                      std::array<int, kLogColumns>& tags, TViewerState& state) {
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // A column outside 0 to kLogColumns-1 returns the identity order and leaves tags and state
  // untouched.
  if (column < 0 || column >= kLogColumns) return order;
  if (tags[column] == 0) tags[column] = -1;
  const int direction = tags[column];
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return CompareForColumnSort(rows[a], rows[b], column, direction) < 0; });
  // Example: a column never clicked (tag 0) sorts with -1 and its tag becomes 1; the next click
  // sorts with 1 and sets the tag to -1.
  tags[column] = -direction;
  state.SortColumn = column;
  state.SortDirection = direction;
  return order;
}
