#include "tools/htox/htmltext.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp932.h"

namespace tarn::htox {
namespace {

// Bytes handed to the parser per step; between steps the output cap and the time budget are checked.
constexpr size_t kChunkBytes = 16 * 1024;

// The parser keeps a stack of open elements and searches it for every end tag, so a page of
// thousands of unclosed elements followed by thousands of stray end tags costs their product (a
// 1 MB page takes minutes). When the stack grows past this depth the parse starts afresh right after
// the tag that went too deep: the text goes on, only the open elements are forgotten. Real mail
// nests a few dozen levels.
constexpr int kMaxDepth = 256;

// The parser compares every new attribute of a start tag with all earlier ones, so one tag with a
// million attributes costs 10^12 steps. Attributes past this count are dropped before parsing; we
// only ever read href, and real tags carry a handful.
constexpr size_t kMaxAttributes = 256;

bool NameIs(const xmlChar* name, const char* what) {
  return name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), what) == 0;
}

bool NameIn(const xmlChar* name, const char* const* list) {
  for (; *list != nullptr; ++list) {
    if (NameIs(name, *list)) return true;
  }
  return false;
}

// Elements whose content a reader never sees. The parser gives tag names in lower case.
const char* const kHiddenElements[] = {"head", "title", "script", "style", nullptr};

// Elements a browser lays out as blocks of their own: each starts and ends a line.
const char* const kBlockElements[] = {
    "address", "article", "aside", "blockquote", "body", "caption", "center", "dd", "details",
    "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form",
    "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "html", "legend",
    "li", "listing", "main", "menu", "nav", "noscript", "ol", "p", "plaintext", "pre", "section",
    "summary", "table", "tbody", "tfoot", "thead", "tr", "ul", "xmp", nullptr};

// Elements whose text keeps its blanks and line ends.
const char* const kPreformatted[] = {"pre", "listing", "plaintext", "xmp", "textarea", nullptr};

// Decodes one UTF-8 character at s[i]; a broken sequence gives U+FFFD and consumes one byte.
uint32_t DecodeUtf8(const unsigned char* s, size_t n, size_t& i) {
  unsigned char c = s[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (len == 0 || c > 0xF4 || i + len > n) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  i += len;
  return cp;
}


// Characters a reader cannot see; spam hides them between the letters of a word.
bool IsInvisible(uint32_t cp) {
  return cp == 0x00AD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

// White space of HTML text, plus every control character and the no-break space, which read as
// one blank.
bool IsBlank(uint32_t cp) { return cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0); }

// Builds the text from the parser's events. The text is gathered as UTF-8 with CR LF line ends;
// every UTF-8 character becomes at most as many CP932 bytes, so a UTF-8 text within the cap stays
// within it after conversion.
class TextBuilder {
 public:
  explicit TextBuilder(const HtmlTextLimits& limits) : limits_(limits) {}

  void SetParser(htmlParserCtxtPtr ctxt) { ctxt_ = ctxt; }
  bool Full() const { return full_; }
  std::string& Text() { return out_; }

  // Set when an element went past the depth cap; the parse stopped there. RestartOffset is the
  // parser's input offset at that moment (inside the start tag, before its ">"), -1 when unknown.
  bool TooDeep() const { return tooDeep_; }
  long RestartOffset() const { return restartOffset_; }
  // Forgets the open elements before the parse starts afresh after a too deep element.
  void Restart() {
    tooDeep_ = false;
    hidden_ = 0;
    pre_ = 0;
    links_.clear();
    SoftBreak();
  }

  void StartElement(const xmlChar* name, const xmlChar** atts) {
    if (ctxt_ != nullptr && ctxt_->nameNr > kMaxDepth) {
      tooDeep_ = true;
      restartOffset_ = xmlByteConsumed(ctxt_);
      xmlStopParser(ctxt_);
      return;
    }
    if (NameIn(name, kHiddenElements)) {
      ++hidden_;
      return;
    }
    if (hidden_ > 0) return;
    if (NameIs(name, "br")) {
      HardBreak();
    } else if (NameIn(name, kBlockElements)) {
      SoftBreak();
    } else if (NameIs(name, "td") || NameIs(name, "th")) {
      if (lineHasText_) pendingBlank_ = true;
    } else if (NameIs(name, "a")) {
      links_.push_back(Link{LinkTarget(atts), out_.size()});
    }
    if (NameIn(name, kPreformatted)) ++pre_;
  }

  void EndElement(const xmlChar* name) {
    if (NameIn(name, kHiddenElements)) {
      if (hidden_ > 0) --hidden_;
      return;
    }
    if (hidden_ > 0) return;
    if (NameIs(name, "a")) {
      if (!links_.empty()) {
        Link link = std::move(links_.back());
        links_.pop_back();
        EndLink(link);
      }
    } else if (NameIn(name, kBlockElements)) {
      SoftBreak();
    }
    if (NameIn(name, kPreformatted) && pre_ > 0) --pre_;
  }

  void Characters(const xmlChar* ch, int len) {
    if (hidden_ > 0 || len <= 0) return;
    const unsigned char* s = ch;
    size_t n = static_cast<size_t>(len);
    for (size_t i = 0; i < n && !full_;) {
      uint32_t cp = DecodeUtf8(s, n, i);
      if (IsInvisible(cp)) continue;
      if (pre_ > 0) {
        if (cp == '\n') {
          HardBreak();
        } else if (cp == '\r') {
          // CR LF in the source: the LF ends the line
        } else if (cp == '\t' || cp == ' ' || cp == 0xA0) {
          PutChar(cp == 0xA0 ? ' ' : cp);
        } else if (IsBlank(cp)) {
          PutChar(' ');
        } else {
          PutVisible(cp);
        }
      } else if (IsBlank(cp)) {
        if (lineHasText_) pendingBlank_ = true;
      } else {
        PutVisible(cp);
      }
    }
  }

  // Ends the last line.
  void Finish() { SoftBreak(); }

 private:
  struct Link {
    std::string target;  // UTF-8, empty when the link is not written
    size_t textStart;    // offset in out_ where the link's text began
  };

  // The href of an <a> element, cleaned the way a browser reads it: blanks around it and line ends
  // or tabs inside it removed, invisible and control characters dropped, cut to the URL cap at a
  // character boundary. Empty for none and for a jump within the page.
  std::string LinkTarget(const xmlChar** atts) const {
    const xmlChar* href = nullptr;
    for (size_t i = 0; atts != nullptr && atts[i] != nullptr; i += 2) {
      if (NameIs(atts[i], "href")) {
        href = atts[i + 1];
        break;
      }
    }
    if (href == nullptr) return {};
    const unsigned char* s = href;
    size_t n = std::strlen(reinterpret_cast<const char*>(href));
    std::string target;
    std::string blanks;  // blanks inside the target, written only when more follows
    for (size_t i = 0; i < n;) {
      size_t before = target.size();
      uint32_t cp = DecodeUtf8(s, n, i);
      if (IsInvisible(cp) || cp == '\t' || cp == '\r' || cp == '\n') continue;
      if (IsBlank(cp)) {
        if (!target.empty()) blanks += ' ';
        continue;
      }
      target += blanks;
      blanks.clear();
      tarn::AppendUtf8(target, cp);
      if (target.size() > limits_.maxUrlBytes) {
        target.resize(before);
        break;
      }
    }
    if (target.empty() || target[0] == '#') return {};
    return target;
  }

  // Writes " <url>" after the link's text unless the text already shows the target.
  void EndLink(const Link& link) {
    if (link.target.empty() || full_) return;
    std::string_view shown;
    if (link.textStart <= out_.size()) shown = std::string_view(out_).substr(link.textStart);
    while (!shown.empty() && (shown.front() == ' ' || shown.front() == '\r' || shown.front() == '\n')) {
      shown.remove_prefix(1);
    }
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\r' || shown.back() == '\n')) {
      shown.remove_suffix(1);
    }
    std::string_view target = link.target;
    if (shown == target) return;
    if (target.size() > 7 && EqualsNoCase(target.substr(0, 7), "mailto:") && shown == target.substr(7)) {
      return;
    }
    if (lineHasText_) pendingBlank_ = true;
    PutVisible('<');
    const unsigned char* s = reinterpret_cast<const unsigned char*>(target.data());
    for (size_t i = 0; i < target.size() && !full_;) PutVisible(DecodeUtf8(s, target.size(), i));
    PutVisible('>');
    if (lineHasText_) pendingBlank_ = true;  // "<url>" never runs into the text that follows
  }

  void PutVisible(uint32_t cp) {
    if (pendingBlank_) {
      pendingBlank_ = false;
      PutChar(' ');
    }
    PutChar(cp);
  }

  // Appends one character; 2 bytes stay reserved for the last line end.
  void PutChar(uint32_t cp) {
    if (full_) return;
    size_t need = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (out_.size() + need + 2 > limits_.maxOutputBytes) {
      Stop();
      return;
    }
    tarn::AppendUtf8(out_, cp);
    lineHasText_ = true;
    emptyLines_ = 0;
  }

  // Ends the current line when it holds text (a block boundary).
  void SoftBreak() {
    pendingBlank_ = false;
    if (lineHasText_) PutLineEnd();
  }

  // Ends the current line, also an empty one (<br>, a line end inside <pre>); at most one empty
  // line in a row, and none at the start.
  void HardBreak() {
    pendingBlank_ = false;
    if (lineHasText_) {
      PutLineEnd();
    } else if (!out_.empty() && emptyLines_ < 1) {
      ++emptyLines_;
      PutLineEnd();
    }
  }

  // The last 2 bytes below the cap are kept for this line end whenever the line holds text.
  void PutLineEnd() {
    if (out_.size() + 2 > limits_.maxOutputBytes) {
      Stop();
      return;
    }
    out_ += "\r\n";
    lineHasText_ = false;
  }

  void Stop() {
    full_ = true;
    if (ctxt_ != nullptr) xmlStopParser(ctxt_);
  }

  const HtmlTextLimits& limits_;
  htmlParserCtxtPtr ctxt_ = nullptr;
  std::string out_;
  std::vector<Link> links_;
  unsigned hidden_ = 0;  // open hidden elements
  unsigned pre_ = 0;     // open preformatted elements
  bool lineHasText_ = false;
  bool pendingBlank_ = false;
  unsigned emptyLines_ = 0;
  bool full_ = false;
  bool tooDeep_ = false;
  long restartOffset_ = -1;
};

TextBuilder* Builder(void* ctx) { return static_cast<TextBuilder*>(ctx); }

void OnStartElement(void* ctx, const xmlChar* name, const xmlChar** atts) {
  Builder(ctx)->StartElement(name, atts);
}
void OnEndElement(void* ctx, const xmlChar* name) { Builder(ctx)->EndElement(name); }
void OnCharacters(void* ctx, const xmlChar* ch, int len) { Builder(ctx)->Characters(ch, len); }
void OnParseError(void*, xmlErrorPtr) {}  // broken markup is the rule in spam; nothing to report

// Shift-JIS input as the UTF-8 the parser reads. NUL bytes would end the parser's text early and
// other control bytes are not characters of an HTML page: both read as blanks. Bytes below 0x40 are
// never the second byte of a double-byte character, so replacing them splits no character.
std::string InputAsUtf8(std::string_view cp932) {
  std::string clean(cp932);
  for (char& c : clean) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f') || u == 0x7F) c = ' ';
  }
  std::string utf8;
  Cp932ToUtf8(clean, utf8, Undecodable::Replace);
  return utf8;
}

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHtmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool StartsWithNoCaseAt(std::string_view s, size_t at, std::string_view what) {
  return at <= s.size() && s.size() - at >= what.size() && EqualsNoCase(s.substr(at, what.size()), what);
}

// Two repairs before parsing:
//  - the attributes of a start tag past kMaxAttributes are dropped. Tags, comments and the raw text
//    of script and style are told apart by the parser's own rules (a start tag is "<" and a letter,
//    and ends at the first ">" outside a quoted value; a comment runs from "<!--" to "-->"; script
//    and style run to "</script" and "</style"), so nothing outside such an overlong tag is touched;
//  - "<![" up to the next ">" is removed: the conditional comments of mail written in Outlook and
//    Word ("<![if !supportLists]>", "<![endif]>") and CDATA marks, which browsers hide as comments
//    but this parser shows as text.
std::string PrepareMarkup(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    size_t lt = in.find('<', i);
    if (lt == std::string_view::npos) lt = n;
    out.append(in.substr(i, lt - i));
    i = lt;
    if (i >= n) break;
    if (StartsWithNoCaseAt(in, i, "<!--")) {
      size_t end = in.find("-->", i + 4);
      end = end == std::string_view::npos ? n : end + 3;
      out.append(in.substr(i, end - i));
      i = end;
      continue;
    }
    if (StartsWithNoCaseAt(in, i, "<![")) {
      size_t end = in.find('>', i + 3);
      i = end == std::string_view::npos ? n : end + 1;
      continue;
    }
    if (i + 1 >= n || !IsAsciiAlpha(in[i + 1])) {
      out += '<';
      ++i;
      continue;
    }
    // Start tag: the name, then the attributes, counted as runs of non-blanks ("a=1", "b", "=").
    size_t nameEnd = i + 1;
    while (nameEnd < n && !IsHtmlBlank(in[nameEnd]) && in[nameEnd] != '>' && in[nameEnd] != '/') ++nameEnd;
    std::string_view name = in.substr(i + 1, nameEnd - i - 1);
    out.append(in.substr(i, nameEnd - i));
    i = nameEnd;
    size_t tokens = 0;
    bool inToken = false;
    bool expectValue = false;  // after "=": a quote now opens a quoted value
    char quote = 0;
    bool closed = false;  // ended by ">" (not "/>")
    for (; i < n; ++i) {
      char c = in[i];
      bool keep = tokens <= kMaxAttributes;
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '>') {
        closed = i == 0 || in[i - 1] != '/';
        out += c;
        ++i;
        break;
      } else if (IsHtmlBlank(c)) {
        inToken = false;
      } else {
        if ((c == '"' || c == '\'') && expectValue) quote = c;
        expectValue = c == '=';
        if (!inToken) ++tokens;
        inToken = true;
        keep = tokens <= kMaxAttributes || (c == '/' && i + 1 < n && in[i + 1] == '>');
      }
      if (keep) out += c;
    }
    if (closed && (EqualsNoCase(name, "script") || EqualsNoCase(name, "style"))) {
      size_t end = i;
      while (end < n) {
        end = in.find("</", end);
        if (end == std::string_view::npos || StartsWithNoCaseAt(in, end + 2, name)) break;
        end += 2;
      }
      if (end == std::string_view::npos) end = n;
      out.append(in.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

}  // namespace

HtmlTextResult HtmlToText(std::string_view cp932Html, const HtmlTextLimits& limits) {
  const auto start = std::chrono::steady_clock::now();
  HtmlTextResult result;
  if (cp932Html.size() > limits.maxInputBytes) {
    cp932Html = CutBytes(cp932Html, limits.maxInputBytes);
    result.truncated = true;
  }
  const std::string utf8 = PrepareMarkup(InputAsUtf8(cp932Html));

  xmlInitParser();
  htmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.startElement = OnStartElement;
  sax.endElement = OnEndElement;
  sax.characters = OnCharacters;
  sax.ignorableWhitespace = OnCharacters;
  sax.cdataBlock = OnCharacters;  // script and style bodies; dropped as hidden content
  sax.serror = OnParseError;
  sax.initialized = XML_SAX2_MAGIC;  // so that errors go to serror, not to stderr

  TextBuilder builder(limits);
  auto overBudget = [&] {
    return limits.parseBudgetMs != 0 &&
           std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limits.parseBudgetMs);
  };
  bool stopped = false;  // by the output cap or the time budget
  size_t pos = 0;
  while (pos < utf8.size() && !stopped) {
    htmlParserCtxtPtr ctxt =
        htmlCreatePushParserCtxt(&sax, &builder, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (ctxt == nullptr) {  // out of memory: the text so far rather than a crash
      stopped = true;
      break;
    }
    builder.SetParser(ctxt);
    // Recover from any markup; no network; the caller's decoding wins over a <meta> charset.
    htmlCtxtUseOptions(ctxt, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                 HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
    const size_t base = pos;
    while (pos < utf8.size() && !builder.TooDeep()) {
      size_t n = std::min(kChunkBytes, utf8.size() - pos);
      htmlParseChunk(ctxt, utf8.data() + pos, static_cast<int>(n), 0);
      pos += n;
      if (builder.Full() || (pos < utf8.size() && overBudget())) {
        stopped = true;
        break;
      }
    }
    if (!stopped && !builder.TooDeep()) htmlParseChunk(ctxt, nullptr, 0, 1);
    builder.SetParser(nullptr);
    if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
    htmlFreeParserCtxt(ctxt);
    stopped = stopped || builder.Full();
    if (builder.TooDeep() && !stopped) {
      // Go on after the ">" of the start tag that went too deep.
      long offset = builder.RestartOffset();
      size_t gt = offset < 0 ? std::string::npos : utf8.find('>', base + static_cast<size_t>(offset));
      if (gt == std::string::npos || gt < base) break;
      pos = gt + 1;
      builder.Restart();
    }
  }

  builder.Finish();
  result.truncated = result.truncated || stopped;
  Utf8ToCp932(builder.Text(), result.text, Undecodable::Replace);
  return result;
}

}  // namespace tarn::htox
