// The lines of a UIDL or LIST listing ("n value", one per mail) as a check call holds them: one
// text and the start of each line in it. A mailbox of a hundred thousand mails and more has as
// many lines, and a string of its own for each would take several times the bytes of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TListingLines {
 public:
  TListingLines() = default;
  // The lines of a listing as the string list splits them (CR LF, a lone CR or a lone LF; the text
  // ends at a NUL; a final line break makes no empty last line).
  explicit TListingLines(std::string_view text);
  // The same lines with each mail's UIDL taken as the stored lists hold it: a line that
  // SplitUidlLine (pop3/pop3engine.h) reads becomes "n uidl", the UIDL by MailUidlOf.
  static TListingLines UidlListing(std::string_view text);

  size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  // Line i without its line break; valid until the next change.
  std::string_view operator[](size_t i) const;
  // Line i leaves the listing; the lines after it move up one.
  void erase(size_t i);
  void clear();

 private:
  void Add(std::string_view line);

  std::string text_;              // the lines, each followed by LF (no line holds one)
  std::vector<uint32_t> starts_;  // where line i begins in text_
};

// The value (UIDL or size, as SplitUidlLine reads it) of a listing line that names mail mailNo.
bool ListingLineValue(std::string_view line, int mailNo, std::string_view& value);
// The value of line n of a listing read from index n - 1 (see TakeListingValue in check/checkmail.h;
// an empty line there is dropped once).
bool TakeListingValue(TListingLines& listing, int mailNo, std::string& value);
