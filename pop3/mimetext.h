// Text scanning shared by the mail decoder and the stored-mail splitter: line splitting, the header
// scan with its unfolding rules, the multipart delimiter list, and the header tests that classify a
// part.
//
// The header tests are written out by hand rather than as regular expressions: the same tests on a
// hostile 10 MB header line must stay linear, and a pattern such as "^Content-Type:.*\n?.*name="
// backtracks over the whole line. Each test states the pattern it stands for; like the pattern
// with Shift-JIS awareness, a match never starts on the trail byte of a double-byte character, and
// "^" means the start of the text or the position after a LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pop3/mime.h"

namespace mimetext {

// The lines of a mail as views into it: split at CR LF, lone CR and lone LF, as the class library's
// string list does (a line break at the very end yields no empty last line), but through NUL bytes,
// which a hostile mail may carry, and without copying a line (tarn::SplitLines copies, and stops at
// the first NUL as our own files are read).
std::vector<std::string_view> LineViews(std::string_view text);

// White space here is every byte up to the space (control codes included), as the class library
// trims.
std::string_view TrimRight(std::string_view s);
std::string_view TrimLeft(std::string_view s);
std::string_view Trim(std::string_view s);

// lines[first] onwards joined with CR LF, the white space at the end (TrimRight) cut off: the header
// lines of a mail, or the body lines of a single part, put back together.
template <typename Line>
std::string JoinLinesTrimmed(const std::vector<Line>& lines, size_t first = 0) {
  std::string text;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) text += "\r\n";
    text += lines[i];
  }
  text.resize(TrimRight(text).size());
  return text;
}

// A part split at its first empty line: the header with the CR LF CR LF that ends it, and the body
// after it; a part without an empty line is all header. True when the empty line was there.
bool SplitPartAtBlankLine(const std::string& part, std::string& header, std::string& body);

// Every run of consecutive CR LF pairs becomes one CR LF: the result of replacing "\r\n\r\n" by
// "\r\n" again and again from the start until none is left, in one pass.
std::string CollapseBlankLines(std::string_view text);

// The multipart delimiters of one mail: closing delimiters "--boundary--" in the order found. A
// line is a delimiter line when it is one of them exactly, or one of them without the closing
// "--". Holds at most kMaxMimeBoundaries distinct entries; further ones are ignored.
class DelimiterList {
 public:
  void Add(const std::string& closing);
  bool IsDelimiterLine(std::string_view line) const;
  bool empty() const { return order_.empty(); }
  const std::vector<std::string>& entries() const { return order_; }

 private:
  std::vector<std::string> order_;
  std::unordered_set<std::string> set_;
};

// When the line holds "boundary=" (any case), ExtractBoundary's delimiter is added to the list.
void CollectBoundary(std::string_view line, DelimiterList& delimiters);

// What the header scan of a mail gives.
struct HeaderScan {
  std::vector<std::string> unfolded;  // unfolded header lines
  size_t bodyStart = 0;               // index of the first body line; lines.size() when none
  bool hasBody = false;               // an empty line ended a header of at least one line
  DelimiterList delimiters;
  int transferEncoding = TransferEncodingNone;
  int charset = 0;                    // TMimeCharsetCode
};

// Scans the header lines of a mail (up to the first empty line): boundaries, transfer encoding and
// charset from every raw line (continuations included, the last match wins; a line with
// "charset=" and none of the names above may name a registered alias), and the unfolding:
// continuations of Subject, From and To are joined without their first character (so encoded words
// split over lines join without a space), other continuations with one space; a TAB in a
// continuation counts as a space. A mail that begins with an empty line has no header line and no
// body: the decoder and the stored-mail splitter both give nothing for it.
void ScanHeader(const std::vector<std::string_view>& lines, HeaderScan& scan);

// ^prefix, any case: some line of text begins with prefix.
bool HasLineStarting(std::string_view text, std::string_view prefix);
// The body of an embedded message part that is itself a mail: some line begins with Return-Path:,
// From:, Subject: or Received: (any case).
bool LooksLikeMail(std::string_view body);
// ^field.*\n?.*param, any case: after a line beginning with field, param occurs later on that line
// or anywhere on the next line. A second param may be given as an alternative.
bool HasFieldParam(std::string_view text, std::string_view field, std::string_view param,
                   std::string_view param2 = {});
// .+charset="?name"?, any case: "charset=" not at a line start, an optional double quote, then
// name. Gives the code of the first name that so occurs, in the order ISO-2022-JP, UTF-7,
// UNICODE-1-1-UTF-7, UTF-8, EUC-JP, Shift_JIS, Shift-JIS; else the code of a registered alias
// that a "charset=" gives as its value (MimeCharsetOfName); 0 when none does.
int CharsetOfPartHeader(std::string_view header);
// The kind of a part by its header: text, embedded message, attachment (a name on Content-Type or
// a file name on Content-Disposition), or other.
int MimePartKindOf(std::string_view header);
// A part that names a file, whatever its type: a Content-Disposition of attachment, a name on
// Content-Type or a file name on Content-Disposition. Such a part gives its name to the attachment
// list (a text file sent as an attachment is still an attachment to the rules that match names).
bool NamesAFile(std::string_view header);
// Base64 or quoted-printable when a Content-Transfer-Encoding line says so; else none.
int TransferEncodingOf(std::string_view header);

}  // namespace mimetext
