// The lines of a UIDL or LIST listing ("n value", one per mail) as a check call holds them: one
// text and the start of each line in it, and the lines ordered by the mail each one names. A
// mailbox of a hundred thousand mails and more has as many lines, and a string of its own for each
// would take several times the bytes of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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
  void clear();

  // The value (UIDL or size, as SplitUidlLine reads it) of the line that names mail mailNo by its
  // number, wherever that line stands. RFC 1939 fixes no order of the lines, and servers leave a
  // line out, give one with only its number, or split one at a CR inside a UIDL; what stands at
  // line n - 1 says nothing about mail n then. False when no line names the mail, or more than one
  // does (a listing that names a mail twice cannot say which line is right), and in a UIDL listing
  // when another line gives the same UIDL: the caller asks the server for that mail alone.
  bool Value(int mailNo, std::string_view& value) const;

  // Each (n, value) given stands in for every line that names mail n by its number: what the server
  // answered for that mail alone (UIDL n), where the listing left the mail out or named it twice.
  // The lines are indexed again as the listing's were, so in a UIDL listing a value that another
  // line gives names neither mail still. No value may hold a line break.
  void Replace(const std::vector<std::pair<int, std::string>>& values);

 private:
  void Add(std::string_view line);
  void IndexMailNumbers(bool uniqueValues);
  void DropSharedValues(const std::vector<std::string_view>& values);

  std::string text_;              // the lines, each followed by LF (no line holds one)
  std::vector<uint32_t> starts_;  // where line i begins in text_
  // (mail number, line) of every line that names a mail, by number; 8 bytes a line.
  std::vector<std::pair<uint32_t, uint32_t>> byNumber_;
  bool uidls_ = false;  // a UIDL listing: a value two lines give names no mail
};

// The UIDL that a UIDL listing gives mail mailNo (Value), as MailUidlOf (check/seenlist.h) takes
// it; false (uidl empty) when the listing does not name the mail.
bool ListingUidl(const TListingLines& uidlListing, int mailNo, std::string& uidl);
