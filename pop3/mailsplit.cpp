/*
 * Prepares a stored mail for display by splitting it into an unfolded header and a body that
 * leaves out attachment data. SplitStoredMail walks the body lines of a multipart mail and cuts
 * them into parts at each delimiter line, handing every finished part to SplitStoredMailPart,
 * which rewrites it in place by its kind. A PartHeaderWatch, reset at each delimiter, follows the
 * part header so the walk knows when an attachment's data lines begin and can be skipped.
 */
#include "pop3/mailsplit.h"

#include "platform/clock.h"
#include "platform/cp932.h"
#include "pop3/mime.h"
#include "pop3/mimetext.h"

using mimetext::TrimRight;

namespace {

// Whether an attachment's header has shown itself, followed line by line while a part header is
// read: the tests "^Content-Type: text/" and "^Content-Type:.*\n?.*name=" or
// "^Content-Disposition:.*\n?.*filename[=*]" over the part so far, without reading it again.
class PartHeaderWatch {
 public:
  void Reset() { *this = PartHeaderWatch(); }
  // prevCt_ and prevCd_ record whether the previous line began a Content-Type or
  // Content-Disposition field, so a name on the line right after one counts. On the field's own
  // line, only the text after the 13- or 20-character field name is searched.
  void Add(std::string_view line) {
    if (tarn::StartsWithNoCase(line, "Content-Type: text/")) text_ = true;
    bool ct = tarn::StartsWithNoCase(line, "Content-Type:");
    bool cd = tarn::StartsWithNoCase(line, "Content-Disposition:");
    if ((prevCt_ && HasName(line)) || (ct && HasName(line.substr(13)))) named_ = true;
    if ((prevCd_ && HasFileName(line)) || (cd && HasFileName(line.substr(20)))) named_ = true;
    prevCt_ = ct;
    prevCd_ = cd;
  }
  bool text() const { return text_; }
  bool named() const { return named_; }

 private:
  static bool HasName(std::string_view s) { return tarn::FindDbcsNoCase(s, "name=") != std::string_view::npos; }
  static bool HasFileName(std::string_view s) {
    return tarn::FindDbcsNoCase(s, "filename=") != std::string_view::npos ||
           tarn::FindDbcsNoCase(s, "filename*") != std::string_view::npos;
  }
  bool text_ = false, named_ = false, prevCt_ = false, prevCd_ = false;
};

}  // namespace

int SplitStoredMail(std::string_view stored, std::string& header, std::string& body, std::string& attachmentNames) {
  header.clear();
  body.clear();
  attachmentNames = "\r\n";
  stored = stored.substr(0, stored.find('\0'));

  const std::vector<std::string_view> lines = mimetext::LineViews(stored);
  tarn::Yield();
  mimetext::HeaderScan scan;
  mimetext::ScanHeader(lines, scan);

  if (!scan.unfolded.empty()) {
    header = mimetext::CollapseBlankLines(mimetext::JoinLinesTrimmed(scan.unfolded));
    header += "\r\n";
  }

  if (scan.hasBody && !scan.delimiters.empty()) {
    // Part state: -1 outside part headers, 0 reading a part header, 1 reading an attachment's
    // header, 2 in an attachment's data (its lines are left out).
    int state = -1;
    PartHeaderWatch watch;
    std::string part;
    size_t parts = 0;
    for (size_t i = scan.bodyStart; i < lines.size(); ++i) {
      std::string_view line = lines[i];
      mimetext::CollectBoundary(line, scan.delimiters);
      // A delimiter line closes the part gathered so far and starts a new part header; once
      // kMaxMimeParts parts are done, no line counts as a delimiter any more.
      if (parts < kMaxMimeParts && scan.delimiters.IsDelimiterLine(line)) {
        if (!part.empty()) {
          SplitStoredMailPart(part, attachmentNames);
          body += part;
          part.clear();
          ++parts;
        }
        state = 0;
        watch.Reset();
      }
      // The delimiter test comes first, so the delimiter line that ends an attachment's data
      // resets the state and is itself kept.
      if (state != 2) {
        part += line;
        part += "\r\n";
      }
      // A text part's header returns to -1 at once, so its body is kept; a named non-text part
      // moves to 1 and, at its empty line, to 2.
      if (state == 0) {
        if (line.empty()) {
          state = -1;
        } else {
          watch.Add(line);
          if (watch.text())
            state = -1;
          else if (watch.named())
            state = 1;
        }
      } else if (state == 1 && line.empty()) {
        state = 2;
      }
    }
    if (!part.empty()) {
      if (parts < kMaxMimeParts) SplitStoredMailPart(part, attachmentNames);
      body += part;
    }
    body.resize(TrimRight(body).size());
  } else if (scan.hasBody) {
    tarn::Yield();
    body = mimetext::JoinLinesTrimmed(lines, scan.bodyStart);
  }

  attachmentNames.assign(mimetext::Trim(attachmentNames));
  return 1;
}

int SplitStoredMailPart(std::string& part, std::string& /*attachmentNames*/) {
  std::string header, body;
  mimetext::SplitPartAtBlankLine(part, header, body);
  tarn::Yield();
  if (header.empty()) return 0;

  const int kind = mimetext::MimePartKindOf(header);
  if (!body.empty()) {
    if (kind == MimePartText) {
      body += "\r\n\r\n";
    } else if (kind == MimePartMessage && mimetext::LooksLikeMail(body)) {
      size_t innerSep = body.find("\r\n\r\n");
      if (innerSep != std::string::npos) {
        std::string innerHeader, unusedBody, unusedNames;
        // Only the embedded message's header, up to and including its empty line, is split again
        // so its folded lines are unfolded; the rest of the body follows unchanged.
        SplitStoredMail(std::string_view(body).substr(0, innerSep + 4), innerHeader, unusedBody, unusedNames);
        body = innerHeader + "\r\n" + body.substr(innerSep + 4) + "\r\n\r\n";
      }
    } else if (kind == MimePartAttachment) {
      body = "\r\n";
    }
  }
  part = header;
  part += body;
  return 1;
}
