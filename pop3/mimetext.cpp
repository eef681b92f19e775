#include "pop3/mimetext.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/cp932.h"
#include "pop3/encword.h"

namespace mimetext {

using tarn::FindDbcsNoCase;
using tarn::StartsWithNoCase;
constexpr size_t npos = std::string_view::npos;

std::vector<std::string_view> LineViews(std::string_view text) {
  // Counted first, so that the index of a big mail is made once at its size.
  size_t count = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(
                                         text.data() + text.size() - p)))) != nullptr;) {
    ++p;
    if (p == text.data() + text.size() || *p != '\n') ++count;
  }
  std::vector<std::string_view> lines;
  lines.reserve(count);
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

namespace {
bool IsWs(char c) { return static_cast<unsigned char>(c) <= 0x20; }
}  // namespace

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsWs(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsWs(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

bool SplitPartAtBlankLine(const std::string& part, std::string& header, std::string& body) {
  const size_t sep = part.find("\r\n\r\n");
  header = sep == std::string::npos ? part : part.substr(0, sep + 4);
  body = sep == std::string::npos ? std::string() : part.substr(sep + 4);
  return sep != std::string::npos;
}

std::string CollapseBlankLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "\r\n") == 0) {
      out += "\r\n";
      i += 2;
      while (text.compare(i, 2, "\r\n") == 0) i += 2;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

void DelimiterList::Add(const std::string& closing) {
  if (order_.size() >= kMaxMimeBoundaries || set_.count(closing)) return;
  order_.push_back(closing);
  set_.insert(closing);
}

bool DelimiterList::IsDelimiterLine(std::string_view line) const {
  if (set_.empty() || line.size() < 3) return false;
  std::string key(line);
  if (set_.count(key)) return true;  // closing delimiter "--b--"
  key += "--";
  return set_.count(key) > 0;  // opening delimiter "--b"
}

void CollectBoundary(std::string_view line, DelimiterList& delimiters) {
  if (FindDbcsNoCase(line, "boundary=") == npos) return;
  std::string delimiter;
  if (ExtractBoundary(line, delimiter)) delimiters.Add(delimiter);
}

namespace {

// The charset names of a mail's header lines, in the order of the test; the first contained wins.
struct CharsetName {
  std::string_view name;
  int code;
};
constexpr std::array<CharsetName, 7> kCharsetNames{{{"iso-2022-jp", MimeCharsetIso2022Jp},
                                                    {"utf-7", MimeCharsetUtf7},
                                                    {"unicode-1-1-utf-7", MimeCharsetUtf7},
                                                    {"utf-8", MimeCharsetUtf8},
                                                    {"euc-jp", MimeCharsetEucJp},
                                                    {"shift_jis", MimeCharsetShiftJis},
                                                    {"shift-jis", MimeCharsetShiftJis}}};

enum class Field { Other, SubjectFromTo };

// The charset a "charset=" parameter names by a registered alias (windows-31j, csISO2022JP ...):
// the value after the "=", without its quotes, up to ";" or a blank. 0 for any other value.
int CharsetOfAlias(std::string_view afterEquals) {
  if (!afterEquals.empty() && afterEquals[0] == '"') afterEquals.remove_prefix(1);
  return MimeCharsetOfName(afterEquals.substr(0, afterEquals.find_first_of("\"; \t\r\n")));
}

// The charset of a header line holding "charset=": the first of the names in the order of the test
// that the line contains anywhere; else a registered alias in a charset parameter; else 0.
int CharsetOfLine(std::string_view line) {
  for (const CharsetName& c : kCharsetNames)
    if (FindDbcsNoCase(line, c.name) != npos) return c.code;
  for (size_t at = FindDbcsNoCase(line, "charset="); at != npos; at = FindDbcsNoCase(line, "charset=", at + 1))
    if (int code = CharsetOfAlias(line.substr(at + 8))) return code;
  return 0;
}

bool IsSubjectFromToName(std::string_view line) {
  return StartsWithNoCase(line, "subject:") || StartsWithNoCase(line, "from:") || StartsWithNoCase(line, "to:");
}

}  // namespace

void ScanHeader(const std::vector<std::string_view>& lines, HeaderScan& scan) {
  scan = HeaderScan{};
  scan.bodyStart = lines.size();
  Field field = Field::Other;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) {
      // A mail that begins with an empty line has no header line, and so no body either.
      if (i > 0) {
        scan.bodyStart = i + 1;
        scan.hasBody = true;
      }
      return;
    }
    CollectBoundary(line, scan.delimiters);
    // Exactly one space after the colon is part of the test, as the stored behaviour has it.
    if (StartsWithNoCase(line, "content-transfer-encoding: base64"))
      scan.transferEncoding = TransferEncodingBase64;
    else if (StartsWithNoCase(line, "content-transfer-encoding: quoted-printable"))
      scan.transferEncoding = TransferEncodingQuotedPrintable;
    if (FindDbcsNoCase(line, "charset=") != npos) {
      if (int code = CharsetOfLine(line)) scan.charset = code;
    }

    bool continuation = i > 0 && (line[0] == ' ' || line[0] == '\t') && !scan.unfolded.empty();
    if (!continuation) {
      scan.unfolded.emplace_back(line);
      field = IsSubjectFromToName(line) ? Field::SubjectFromTo : Field::Other;
      continue;
    }
    std::string copy(line);
    for (char& c : copy)
      if (c == '\t') c = ' ';
    std::string& prev = scan.unfolded.back();
    if (field == Field::SubjectFromTo) {
      // "Subject:" alone on its line keeps the space before the continued value; otherwise the
      // first character goes, so that encoded words split over lines are joined without a space.
      bool bareName = prev.size() <= 8 && (tarn::EqualsNoCase(prev, "subject:") ||
                                           tarn::EqualsNoCase(prev, "from:") || tarn::EqualsNoCase(prev, "to:"));
      if (bareName)
        prev += copy;
      else
        prev.append(copy, 1);
    } else {
      prev += ' ';
      prev += TrimLeft(copy);
    }
  }
}

bool HasLineStarting(std::string_view text, std::string_view prefix) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (StartsWithNoCase(text.substr(pos), prefix)) return true;
    size_t lf = text.find('\n', pos);
    if (lf == npos) break;
    pos = lf + 1;
  }
  return false;
}

bool LooksLikeMail(std::string_view body) {
  return HasLineStarting(body, "Return-Path:") || HasLineStarting(body, "From:") ||
         HasLineStarting(body, "Subject:") || HasLineStarting(body, "Received:");
}

bool HasFieldParam(std::string_view text, std::string_view field, std::string_view param, std::string_view param2) {
  auto holds = [&](std::string_view s) {
    return FindDbcsNoCase(s, param) != npos || (!param2.empty() && FindDbcsNoCase(s, param2) != npos);
  };
  bool prevWasField = false;  // the line before began with field: its ".*\n?.*" reaches this line
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    bool isField = StartsWithNoCase(line, field);
    if (prevWasField && holds(line)) return true;
    if (isField && holds(line.substr(field.size()))) return true;
    prevWasField = isField;
    if (lf == npos) break;
    pos = lf + 1;
  }
  return false;
}

int CharsetOfPartHeader(std::string_view header) {
  // Every "charset=" not at a line start, and what follows it; then the names in order.
  std::vector<std::string_view> values;
  size_t pos = 0;
  while (pos < header.size()) {
    size_t lf = header.find('\n', pos);
    size_t end = lf == npos ? header.size() : lf;
    std::string_view line = header.substr(pos, end - pos);
    for (size_t at = FindDbcsNoCase(line, "charset="); at != npos; at = FindDbcsNoCase(line, "charset=", at + 1)) {
      if (at == 0) continue;  // ".+" needs a character before it on the line
      std::string_view v = line.substr(at + 8);
      if (!v.empty() && v[0] == '"') v.remove_prefix(1);
      values.push_back(v);
    }
    if (lf == npos) break;
    pos = lf + 1;
  }
  for (const CharsetName& c : kCharsetNames) {
    for (std::string_view v : values)
      if (StartsWithNoCase(v, c.name)) return c.code;
  }
  for (std::string_view v : values)
    if (int code = CharsetOfAlias(v)) return code;
  return 0;
}

int MimePartKindOf(std::string_view header) {
  if (HasLineStarting(header, "Content-Type: text/")) return MimePartText;
  if (HasLineStarting(header, "Content-Type: message/rfc822")) return MimePartMessage;
  if (HasFieldParam(header, "Content-Type:", "name=")) return MimePartAttachment;
  if (HasFieldParam(header, "Content-Disposition:", "filename=", "filename*")) return MimePartAttachment;
  return MimePartOther;
}

bool NamesAFile(std::string_view header) {
  return HasFieldParam(header, "Content-Disposition:", "attachment", "filename") ||
         HasFieldParam(header, "Content-Type:", "name=");
}

int TransferEncodingOf(std::string_view header) {
  if (HasLineStarting(header, "Content-Transfer-Encoding: base64")) return TransferEncodingBase64;
  if (HasLineStarting(header, "Content-Transfer-Encoding: quoted-printable")) return TransferEncodingQuotedPrintable;
  return TransferEncodingNone;
}

}  // namespace mimetext
