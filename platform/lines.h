// Walking the lines of a text in place, as the class library's string list splits it: at CR LF, a
// lone CR or a lone LF, up to the first NUL. For texts too large to copy line by line (a log of
// 100,000 records shown whole). And the fields of one line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn {

// visit(line) for each line of text in order, as views into text, until it returns false; a NUL is
// a byte of its line like any other. For files of our own whose fields never hold a raw NUL, where a
// damaged line must not hide the lines after it.
template <typename Visit>
void ForEachLineWhole(std::string_view text, Visit&& visit) {
  size_t start = 0;
  while (start < text.size()) {
    // A byte loop: find_first_of calls memchr on its set once per byte of the text.
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (!visit(text.substr(start, end - start)) || end == text.size()) return;
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

// visit(line) for each line of text in order, as views into text, until it returns false.
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  ForEachLineWhole(text, visit);
}

// The lines of a text that comes in pieces (a file read piece by piece, too large to hold whole),
// split as ForEachLineWhole splits the whole text: Feed(piece, visit) for each piece in order, then
// End(visit). visit(line) gets each line once it is whole (a view that lives until visit returns);
// false stops the walk, and Feed and End return false from then on.
class TLineSplitter {
 public:
  template <typename Visit>
  bool Feed(std::string_view piece, Visit&& visit) {
    if (stopped_) return false;
    size_t start = 0;
    if (afterCr_ && !piece.empty()) {
      afterCr_ = false;
      if (piece[0] == '\n') start = 1;
    }
    while (start < piece.size()) {
      size_t end = start;
      while (end < piece.size() && piece[end] != '\r' && piece[end] != '\n') ++end;
      if (end == piece.size()) {
        line_.append(piece.substr(start));
        return true;
      }
      bool goOn;
      if (line_.empty()) {
        goOn = visit(piece.substr(start, end - start));
      } else {
        line_.append(piece.substr(start, end - start));
        goOn = visit(std::string_view(line_));
        line_.clear();
      }
      if (!goOn) {
        stopped_ = true;
        return false;
      }
      if (piece[end] == '\r') {
        if (end + 1 == piece.size()) afterCr_ = true;
        else if (piece[end + 1] == '\n') ++end;
      }
      start = end + 1;
    }
    return true;
  }
  template <typename Visit>
  bool End(Visit&& visit) {
    if (stopped_) return false;
    if (line_.empty()) return true;
    const bool goOn = visit(std::string_view(line_));
    line_.clear();
    stopped_ = !goOn;
    return goOn;
  }

 private:
  std::string line_;      // the line in hand, begun in an earlier piece
  bool afterCr_ = false;  // the last piece ended in CR: an LF that begins the next ends the same line
  bool stopped_ = false;
};

// The fields of text between the bytes sep, as views into text: "a,,b" gives "a", "" and "b", and ""
// gives one empty field. The split is byte-wise: sep must be a byte that is never the trail byte of
// a double-byte character (below 0x40: a tab, a comma, a colon).
inline std::vector<std::string_view> SplitFields(std::string_view text, char sep) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t end = text.find(sep, start);
    fields.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

}  // namespace tarn
