// HTML to plain text for the spam filter's second look at an HTML mail body.
//
// The judging matches its list entries within one line of the converted text and its URL rules
// against the text, so the conversion aims at what a reader of the mail would see, in order, with
// every link target kept:
//   - text of the page in document order; runs of blanks, tabs and line ends collapse to one blank
//     (inside <pre> they are kept, and a line end there ends the line);
//   - block elements (p, div, li, tr, headings, tables, ...) start and end a line, <br> always ends
//     one; at most one empty line in a row is kept;
//   - table cells of a row are separated by one blank;
//   - a link is written as "text <url>"; when the text is the URL itself (or the address of a
//     mailto: link) only the text is written, and a link without text gives "<url>"; targets that
//     only jump within the page ("#...") are left out;
//   - the contents of head, title, script and style, and all comments, are dropped;
//   - entities are decoded by the parser; a no-break space becomes a blank; characters a reader
//     cannot see (zero-width space and joiners, soft hyphen, byte-order mark) are dropped, since
//     spam puts them between the letters of a word; control characters count as blanks, so the
//     output never holds a NUL byte that would end the caller's reading of the text early.
//   - lines are never folded: a fold would split a phrase or a URL across two lines and hide it
//     from a list entry.
//
// Input and output are Shift-JIS (CP932) text; every output line ends with CR LF. Bytes CP932
// cannot decode, and characters CP932 lacks, become "?". Any charset named inside the page is
// ignored: the mail decoder has already turned the body into Shift-JIS.
//
// Hostile pages are handled within fixed bounds: the output stops at a byte cap, the input is read
// only up to a byte cap, and the parse stops at a time budget; in each case the text gathered so
// far is returned and `truncated` is set. The page is read as a stream of parser events and no tree
// is built, so deep nesting costs no native stack; past a nesting depth the parse starts afresh after
// the offending tag, and attributes past a count are dropped, since the parser's cost grows with the
// square of both (htmltext.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::htox {

struct HtmlTextLimits {
  // Whole output in bytes, line ends included. Far above any mail body the judging reads.
  size_t maxOutputBytes = 4 * 1024 * 1024;
  // Input bytes that are parsed; the rest of a larger file is ignored. Keeps the worst hostile page
  // within about two seconds of parsing.
  size_t maxInputBytes = 8 * 1024 * 1024;
  // One link target in bytes; a longer one is cut (its host, at the start, is kept).
  size_t maxUrlBytes = 4096;
  // Wall-clock budget of the parse in milliseconds (0: none). The caller gives up on the tool
  // after ten seconds, so the tool must have written its file well before that.
  unsigned parseBudgetMs = 5000;
};

struct HtmlTextResult {
  std::string text;        // CP932, CR LF after every line
  bool truncated = false;  // a limit cut the input or the output
};

// Converts a CP932 HTML page to CP932 plain text as described above. Never fails: broken markup
// is recovered the way a browser would, and an empty or text-free page gives an empty text.
HtmlTextResult HtmlToText(std::string_view cp932Html, const HtmlTextLimits& limits = {});

}  // namespace tarn::htox
