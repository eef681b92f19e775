#include "pop3/mime.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/cp932.h"
#include "pop3/codecs.h"
#include "pop3/encword.h"
#include "pop3/kanjicode.h"
#include "pop3/mimetext.h"

using mimetext::LineViews;
using mimetext::Trim;
using mimetext::TrimLeft;
using mimetext::TrimRight;

namespace {

// The engine's version, as the POP3 engine reports it (Pop3EngineVersion): 77, shown as 0.77.
constexpr int kEngineVersion = 77;

// A codec's output as the stored behaviour takes it: the bytes up to the first NUL.
std::string_view UpToNul(const std::string& s) { return std::string_view(s).substr(0, s.find('\0')); }

// Embedded messages whose header is being decoded on this thread.
thread_local int embeddedDepth = 0;

// Base64 or quoted-printable decoding of lines, each decoded by itself; "." alone (the POP3 end
// line that a broken server left in) closes the text with "\r\n.\r\n". A line the decoder refuses
// stays as it came. The result is empty when nothing came out.
std::string DecodeLines(const std::vector<std::string_view>& lines, size_t first, int encoding) {
  std::string out, work;
  // Room for the usual outcome, so that a long text is not grown by doubling.
  size_t in = 0;
  for (size_t i = first; i < lines.size(); ++i) in += lines[i].size() + 2;
  out.reserve(encoding == TransferEncodingBase64 ? in / 4 * 3 + 16 : in);
  for (size_t i = first; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (encoding == TransferEncodingBase64) {
      if (line == ".") {
        out.resize(TrimRight(out).size());
        out += "\r\n.\r\n";
      } else if (!line.empty()) {
        std::string_view trimmed = Trim(line);
        if (Base64DecodeString(trimmed, work, KanjiWorkBufferSize(trimmed.size())) == -1) {
          out += line;
          out += "\r\n";
        } else {
          out += UpToNul(work);
        }
      }
    } else {
      if (line.empty()) {
        out += "\r\n";
        continue;
      }
      // The line end goes in with the line, so a soft break ("=" at the end) joins the next line.
      std::string withEnd(line);
      withEnd += "\r\n";
      if (QuotedPrintableDecode(withEnd, work, KanjiWorkBufferSize(withEnd.size())) != -1)
        out += UpToNul(work);
      else
        out += withEnd;
    }
  }
  return out;
}

// Decodes one unfolded header line unless it is beyond any real header value.
void DecodeUnfoldedLine(std::string& line) {
  if (line.size() > kMaxDecodedHeaderLine) return;
  std::string decoded = line;
  if (DecodeHeaderLine(decoded)) line.swap(decoded);
}

// A decoded value may hold line breaks ("=?UTF-8?Q?a=0D=0AFrom:=20x?="). In the decoded header each
// line is one field: readers take the first line of a name (GetHeaderValue), the lists and rule
// files match line by line, and the logs store a value per line. A break inside a value becomes a
// blank (CR LF one blank), as the folding it stands for would, so a Subject cannot carry a line that
// passes for a real "From:", "Return-Path:" or "Received:" of the mail. The unfolded lines hold no
// break of their own: every break here came out of decoding.
void BlankLineBreaks(std::string& line) {
  if (line.find_first_of("\r\n") == std::string::npos) return;
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\r' || c == '\n') {
      out.push_back(' ');
      if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  line.swap(out);
}

// Renames every line of a decoded header that would pass for the engine stamp. Lines start after
// any CR or LF, as readers split them.
void DefuseForgedStamps(std::string& header) {
  std::string out;
  size_t pos = 0;
  bool found = false;
  while (pos <= header.size()) {
    if (tarn::StartsWithNoCase(std::string_view(header).substr(pos), kEngineStampName)) {
      if (!found) out.assign(header, 0, pos);
      found = true;
      out += kForgedStampName;
      pos += kEngineStampName.size();
      continue;
    }
    size_t brk = header.find_first_of("\r\n", pos);
    size_t next = brk == std::string::npos ? header.size() : brk + 1;
    if (found) out.append(header, pos, next - pos);
    if (brk == std::string::npos) break;
    pos = next;
  }
  if (found) header.swap(out);
}

// Converts a name's bytes from the charset its RFC 2231 value named; a failed conversion keeps them.
void ConvertNameCharset(std::string& value, int charset) {
  std::string out;
  size_t size = KanjiWorkBufferSize(value.size());
  if (charset == MimeCharsetIso2022Jp || charset == MimeCharsetEucJp) {
    int cls = charset == MimeCharsetIso2022Jp ? KanjiClassJis : KanjiClassEuc;
    if (ConvertKanjiString(cls, value, KanjiClassSjis, out, size) == 1) value.swap(out);
  } else if (charset == MimeCharsetUtf7 || charset == MimeCharsetUtf8) {
    if (ConvertWithJconv(value, out, static_cast<TMimeCharsetCode>(charset)) == 0) value.swap(out);
  }
  if (HasJisKanjiEscape(value) &&
      ConvertKanjiString(KanjiClassJis, value, KanjiClassSjis, out, size) == 1)
    value.swap(out);
}

// The charset field of an RFC 2231 value ("utf-8" of "utf-8'ja'%E3%81%82"), any case; a registered
// alias ("eucJP", "windows-31j") where none of the names is in it.
int CharsetOfRfc2231(std::string_view field) {
  static constexpr struct {
    std::string_view name;
    int code;
  } kNames[] = {{"iso-2022-jp", MimeCharsetIso2022Jp}, {"utf-7", MimeCharsetUtf7},
                {"unicode-1-1-utf-7", MimeCharsetUtf7}, {"utf-8", MimeCharsetUtf8},
                {"euc-jp", MimeCharsetEucJp},           {"shift_jis", MimeCharsetShiftJis},
                {"shift-jis", MimeCharsetShiftJis}};
  int code = 0;
  for (const auto& n : kNames)
    if (tarn::FindDbcsNoCase(field, n.name) != std::string_view::npos) code = n.code;
  return code ? code : MimeCharsetOfName(field);
}

// The value of the first "key" in text (case-sensitive) followed by at least one character other
// than ";", CR and LF: those characters, trimmed. The pattern key[^;\r\n]+.
bool FindParamValue(std::string_view text, std::string_view key, std::string_view& value) {
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    size_t start = at + key.size();
    size_t end = text.find_first_of(";\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      value = Trim(text.substr(start, end - start));
      return true;
    }
  }
  return false;
}

int DecodeMailAt(std::string_view raw, std::string& header, std::string& body, std::string& attachmentNames,
                 int topLevel);
// DecodeMimePart on the part that fills text from `from` on.
int DecodeMimePartAt(std::string& text, size_t from, std::string& attachmentNames);

// The charset code a body is converted by: the code its header found, or, where it found none,
// MimeCharsetOther when the header named a charset all the same (GB2312, ISO-8859-1). us-ascii is
// the default of a text without a charset and counts as none.
TMimeCharsetCode BodyCharset(int code, std::string_view header) {
  if (code != MimeCharsetNone) return static_cast<TMimeCharsetCode>(code);
  for (size_t at = tarn::FindDbcsNoCase(header, "charset="); at != std::string_view::npos;
       at = tarn::FindDbcsNoCase(header, "charset=", at + 1)) {
    std::string_view value = header.substr(at + 8);
    if (!value.empty() && value[0] == '"') value.remove_prefix(1);
    if (!tarn::StartsWithNoCase(value, "us-ascii")) return MimeCharsetOther;
  }
  return MimeCharsetNone;
}

// The charset conversion of a part's text: the text without its trailing white space is converted,
// and takes the text's place only when the conversion changed something. A text left as it came
// keeps its trailing blanks and empty lines.
void ConvertPartText(std::string& text, TMimeCharsetCode code) {
  const size_t kept = TrimRight(text).size();
  if (kept == text.size()) {
    ConvertBodyCharset(text, code);
    return;
  }
  std::string trimmed = text.substr(0, kept);
  if (ConvertBodyCharset(trimmed, code)) text.swap(trimmed);
}

}  // namespace

std::string EngineStampLine() {
  const int version = kEngineVersion;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %d.%02d\r\n", std::string(kEngineStampName).c_str(), version / 100,
                version % 100);
  return buf;
}

std::string ReadEngineStamp(std::string_view decodedHeader) {
  std::string_view h = TrimRight(decodedHeader);
  size_t brk = h.find_last_of("\r\n");
  std::string_view last = brk == std::string_view::npos ? h : h.substr(brk + 1);
  if (!tarn::StartsWithNoCase(last, kEngineStampName)) return {};
  last.remove_prefix(kEngineStampName.size());
  if (!last.empty() && last[0] == ' ') last.remove_prefix(1);
  return std::string(last);
}

int DecodeMail(std::string_view raw, std::string& header, std::string& body, std::string& attachmentNames,
               int topLevel) {
  return DecodeMailAt(raw, header, body, attachmentNames, topLevel);
}

namespace {

int DecodeMailAt(std::string_view raw, std::string& header, std::string& body, std::string& attachmentNames,
                 int topLevel) {
  header.clear();
  body.clear();
  attachmentNames = "\r\n";
  raw = raw.substr(0, raw.find('\0'));

  // 1. Split.
  const std::vector<std::string_view> lines = LineViews(raw);
  tarn::Yield();

  // 2. Header scan.
  mimetext::HeaderScan scan;
  mimetext::ScanHeader(lines, scan);

  // 3-4. Header decoding and output.
  if (!scan.unfolded.empty()) {
    tarn::Yield();
    std::string rawSubject, rawFrom, rawTo;
    for (std::string& line : scan.unfolded) {
      if (tarn::StartsWithNoCase(line, "subject:"))
        rawSubject = line.substr(8);
      else if (tarn::StartsWithNoCase(line, "from:"))
        rawFrom = line.substr(5);
      else if (tarn::StartsWithNoCase(line, "to:"))
        rawTo = line.substr(3);
      DecodeUnfoldedLine(line);
      BlankLineBreaks(line);
    }
    std::string joined = mimetext::JoinLinesTrimmed(scan.unfolded);
    if (topLevel == 1) {
      if (!rawSubject.empty()) joined += "\r\nX-TRN-ORGSubject:" + rawSubject;
      if (!rawFrom.empty()) joined += "\r\nX-TRN-ORGFrom:" + rawFrom;
      if (!rawTo.empty()) joined += "\r\nX-TRN-ORGTo:" + rawTo;
    }
    // Decoded words may hold NUL bytes ("=?UTF-8?B?AA==?="). Every stored form of the header is
    // read back as text that ends at a NUL, which would cut the stamp off: they go.
    std::erase(joined, '\0');
    header = mimetext::CollapseBlankLines(joined);
    DefuseForgedStamps(header);
    header += "\r\n";
    header += EngineStampLine();
  }

  // No body (a mail without an empty line after its header, an empty mail, or one that begins with
  // an empty line and so has no header line either): nothing more is decoded. Without a header
  // line there is no stamp, which marks the mail as not decoded.
  if (!scan.hasBody) {
    attachmentNames.assign(Trim(attachmentNames));
    return 1;
  }

  // The raw header lines, up to the empty line that ends them.
  const std::string_view rawHeader = raw.substr(0, lines[scan.bodyStart - 1].data() - raw.data());
  if (!scan.delimiters.empty()) {
    // 6. Multipart: every part begins with its delimiter line; delimiters of nested multiparts are
    // collected as their boundary parameters appear.
    // Each part is gathered at the end of the body and decoded there, so a big part is held once
    // in the body and not again beside it.
    body.reserve(raw.size() - rawHeader.size() + 4096);
    size_t part = 0;  // where the part in hand begins in body
    size_t parts = 0;
    size_t i = scan.bodyStart;
    for (; i < lines.size(); ++i) {
      std::string_view line = lines[i];
      mimetext::CollectBoundary(line, scan.delimiters);
      if (scan.delimiters.IsDelimiterLine(line) && body.size() > part) {
        DecodeMimePartAt(body, part, attachmentNames);
        part = body.size();
        if (++parts >= kMaxMimeParts) break;
      }
      body += line;
      body += "\r\n";
    }
    if (i < lines.size()) {
      // Past the part cap the rest is carried through as it came.
      for (; i < lines.size(); ++i) {
        body += lines[i];
        body += "\r\n";
      }
    } else if (body.size() > part) {
      DecodeMimePartAt(body, part, attachmentNames);
    }
    body.resize(TrimRight(body).size());
  } else if (scan.transferEncoding == TransferEncodingBase64 ||
             scan.transferEncoding == TransferEncodingQuotedPrintable) {
    // 7. Single part with a transfer encoding.
    tarn::Yield();
    std::string decoded = DecodeLines(lines, scan.bodyStart, scan.transferEncoding);
    if (!decoded.empty()) {
      decoded.resize(TrimRight(decoded).size());
      ConvertBodyCharset(decoded, BodyCharset(scan.charset, rawHeader));
      body.swap(decoded);
    }
  } else {
    // 8. Single part as it came.
    tarn::Yield();
    std::string text = mimetext::JoinLinesTrimmed(lines, scan.bodyStart);
    ConvertBodyCharset(text, BodyCharset(scan.charset, rawHeader));
    body.swap(text);
  }

  attachmentNames.assign(Trim(attachmentNames));
  return 1;
}

}  // namespace

int ExtractBoundary(std::string_view line, std::string& delimiter) {
  delimiter.clear();
  size_t at = tarn::FindDbcsNoCase(line, "boundary=");
  if (at == std::string_view::npos) return 0;
  std::string_view value = line.substr(at + 9);
  value = value.substr(0, value.find(';'));
  if (!value.empty() && value[0] == '"') {
    value.remove_prefix(1);
    if (!value.empty()) value.remove_suffix(1);
  }
  if (value.empty()) return 0;
  delimiter = "--";
  delimiter += value;
  delimiter += "--";
  return 1;
}

int DecodeMimePart(std::string& part, std::string& attachmentNames) {
  return DecodeMimePartAt(part, 0, attachmentNames);
}

namespace {

int DecodeMimePartAt(std::string& text, size_t from, std::string& attachmentNames) {
  // 1. Header (up to and including the first empty line) and body. A body that stays as it came
  // (an attachment's data) is never copied out of the text.
  const size_t sep = text.find("\r\n\r\n", from);
  const bool hadBlankLine = sep != std::string::npos;
  const size_t bodyStart = hadBlankLine ? sep + 4 : text.size();
  std::string header = text.substr(from, bodyStart - from);
  tarn::Yield();
  if (header.empty()) return 0;

  const int kind = mimetext::MimePartKindOf(header);
  const int encoding = mimetext::TransferEncodingOf(header);
  const int charset = kind == MimePartText ? mimetext::CharsetOfPartHeader(header) : 0;

  if (kind == MimePartAttachment) {
    ExtractAttachmentName(header, attachmentNames);
    // The unfolded header keeps the empty line that ends it, so that readers of the decoded body
    // still see where the attachment's data begins.
    if (hadBlankLine) {
      header.resize(TrimRight(header).size());
      header += "\r\n\r\n";
    }
  } else if (mimetext::NamesAFile(header)) {
    // A named text part (memo.txt, page.htm) gives its name too; its header stays as it came.
    std::string unfolded = header;
    ExtractAttachmentName(unfolded, attachmentNames);
  }

  const std::string_view rawBody = std::string_view(text).substr(bodyStart);
  const bool decoded =
      !rawBody.empty() &&
      (kind == MimePartText ||
       (kind == MimePartMessage && embeddedDepth < kMaxEmbeddedMessageDepth && mimetext::LooksLikeMail(rawBody)));
  if (!decoded) {
    text.replace(from, bodyStart - from, header);
    return 1;
  }
  std::string body(rawBody);
  text.resize(from);
  {
    if (kind == MimePartText) {
      DecodeTransferEncoding(body, encoding);
      ConvertPartText(body, BodyCharset(charset, header));
      body += "\r\n\r\n";
    } else if (kind == MimePartMessage && embeddedDepth < kMaxEmbeddedMessageDepth && mimetext::LooksLikeMail(body)) {
      size_t innerSep = body.find("\r\n\r\n");
      if (innerSep != std::string::npos) {
        std::string innerHeader = body.substr(0, innerSep + 4);
        std::string innerBody = body.substr(innerSep + 4);
        std::string work;
        if (mimetext::HasLineStarting(innerHeader, "Content-Transfer-Encoding: base64")) {
          if (Base64DecodeString(innerBody, work, KanjiWorkBufferSize(innerBody.size())) == -1)
            innerBody += "\r\n";
          else
            innerBody.assign(UpToNul(work));
        } else if (mimetext::HasLineStarting(innerHeader, "Content-Transfer-Encoding: quoted-printable")) {
          innerBody += "\r\n";
          if (QuotedPrintableDecode(innerBody, work, KanjiWorkBufferSize(innerBody.size())) != -1)
            innerBody.assign(UpToNul(work));
        }
        ConvertPartText(innerBody, BodyCharset(mimetext::CharsetOfPartHeader(innerHeader), innerHeader));
        std::string decodedHeader, unusedBody, unusedNames;
        ++embeddedDepth;
        DecodeMailAt(innerHeader, decodedHeader, unusedBody, unusedNames, 0);
        --embeddedDepth;
        body = decodedHeader + "\r\n" + innerBody + "\r\n\r\n";
      }
    }
  }

  text += header;
  text += body;
  return 1;
}

}  // namespace

int DecodeTransferEncoding(std::string& text, int encoding) {
  if (encoding != TransferEncodingBase64 && encoding != TransferEncodingQuotedPrintable) return 0;
  std::string out = DecodeLines(LineViews(text), 0, encoding);
  if (out.empty()) return 0;
  out.resize(TrimRight(out).size());
  text.swap(out);
  return 1;
}

int ExtractAttachmentName(std::string& partHeader, std::string& attachmentNames) {
  if (partHeader.empty()) return 0;
  std::string unfolded, rfc2231;
  int nameCharset = 0;
  for (std::string_view line : LineViews(partHeader)) {
    size_t star = tarn::FindDbcsNoCase(line, "filename*");
    if (star != std::string_view::npos) {
      // One piece of an RFC 2231 file name: filename*=, filename*0*=, filename*1*= ... in line
      // order. The value runs from the "=" after the parameter name to the next ";".
      size_t eq = line.find('=', star);
      if (eq != std::string_view::npos) {
        std::string_view v = line.substr(eq + 1);
        v = Trim(v.substr(0, v.find(';')));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // charset'language'value: only the first piece carries the two fields.
        size_t q1 = v.find('\'');
        size_t q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
        if (q2 != std::string_view::npos) {
          if (int code = CharsetOfRfc2231(v.substr(0, q1))) nameCharset = code;
          v.remove_prefix(q2 + 1);
        }
        rfc2231 += Trim(v);
      }
    }
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if ((!unfolded.empty() && unfolded.back() == ';') || star != std::string_view::npos) {
        unfolded += "\r\n ";
        unfolded += TrimLeft(line);
      } else {
        unfolded += TrimLeft(line);  // a value broken over lines joins without a break
      }
    } else {
      unfolded += "\r\n";
      unfolded += line;
    }
  }
  unfolded.erase(0, unfolded.size() - TrimLeft(unfolded).size());
  DecodeUnfoldedLine(unfolded);

  std::string name;
  std::string_view value;
  if (FindParamValue(unfolded, "filename=", value) || FindParamValue(unfolded, "name=", value)) {
    name.assign(value);
  } else if (!rfc2231.empty()) {
    PercentDecode(rfc2231);
    ConvertNameCharset(rfc2231, nameCharset);
    name.assign(Trim(rfc2231));
  }
  std::erase(name, '\0');  // "%00": names are stored and compared as text
  if (!name.empty()) {
    if (name[0] != '"') name = '"' + name + '"';
    if (attachmentNames.find(name) == std::string::npos) {
      attachmentNames += name;
      attachmentNames += "\r\n";
    }
  }
  partHeader.swap(unfolded);
  return 1;
}

void PercentDecode(std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && text.size() - i > 2) {
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      }
      // Not a hexadecimal pair: the "%" alone goes and the two characters are read as usual.
      continue;
    }
    if (c == ';') continue;
    out.push_back(c);
  }
  text.swap(out);
}
