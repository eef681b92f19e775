#include "pop3/codecs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "pop3/kanjicode.h"

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a Base64 character, -1 for "=" and -2 for anything else.
constexpr std::array<signed char, 256> MakeBase64Values() {
  std::array<signed char, 256> v{};
  for (auto& x : v) x = -2;
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<signed char>(i);
  v['='] = -1;
  return v;
}
constexpr std::array<signed char, 256> kBase64Values = MakeBase64Values();

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool EqualsNoCaseAt(std::string_view text, size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(text[pos + i]), b = static_cast<unsigned char>(word[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

struct WordLabel {
  std::string_view text;
  bool base64;
};
// The encoded words DecodeMimeHeader decodes itself; other labels are rewritten into these by the
// charset conversions first, or stay encoded.
constexpr WordLabel kLabels[] = {
    {"=?ISO-2022-JP?B?", true},  {"=?JAPANESE_EUC?B?", true}, {"=?SHIFT_JIS?B?", true},
    {"=?ISO-8859-1?Q?", false},  {"=?ISO-2022-JP?Q?", false},
};

}  // namespace

size_t KanjiWorkBufferSize(size_t textLength) {
  return textLength + 1024 < 5120 ? 5120 : textLength + 1024;
}

bool IsSpaceChar(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// ---------------------------------------------------------------- Base64

int Base64DecodeString(std::string_view text, std::string& out, size_t size) {
  out.clear();
  if (size < text.size() * 3 / 4 + 1) return -1;
  out.reserve(text.size() * 3 / 4);
  uint32_t bits = 0;
  int n = 0;  // characters in the current group
  auto flush = [&] {
    // A group of 2 or 3 characters holds 1 or 2 whole bytes; a lone character holds none.
    if (n >= 2) out.push_back(static_cast<char>(bits >> 16));
    if (n >= 3) out.push_back(static_cast<char>(bits >> 8));
    bits = 0;
    n = 0;
  };
  for (unsigned char c : text) {
    int v = kBase64Values[c];
    if (v == -2) continue;  // line breaks, blanks and other strays, as RFC 2045 asks
    if (v == -1) {          // padding closes the group
      if (n) flush();
      continue;
    }
    bits |= static_cast<uint32_t>(v) << (18 - 6 * n);
    if (++n == 4) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      bits = 0;
      n = 0;
    }
  }
  if (n) flush();
  return static_cast<int>(out.size());
}

int Base64Encode(std::string_view bytes, std::string& out, size_t size) {
  out.clear();
  size_t need = 4 * ((bytes.size() + 2) / 3) + 1;
  if (size < need) return -1;
  out.reserve(need - 1);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kBase64Alphabet[(v >> s) & 63]);
  }
  int groups = static_cast<int>(i / 3);
  size_t rest = bytes.size() - i;
  if (rest) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return 4 * groups;
}

int Base64EncodeString(std::string_view text, std::string& out, size_t size) {
  return Base64Encode(text, out, size);
}

int Base64DecodeFile(std::FILE* in, std::FILE* out) {
  if (!in || !out) return -1;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
  if (std::ferror(in)) return -1;
  std::string bytes;
  Base64DecodeString(text, bytes, text.size() + 1);
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0) return -1;
  return 0;
}

// ---------------------------------------------------------------- quoted-printable

int QuotedPrintableDecode(std::string_view text, std::string& out, size_t size) {
  out.clear();
  if (size < text.size() + 1) return -1;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (c != '=') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (n - i < 3) break;  // "=" without two characters after it ends the text
    char a = text[i + 1], b = text[i + 2];
    if (a == '\r' && b == '\n') {  // soft line break
      i += 3;
    } else if (a == '\r' || a == '\n') {  // soft line break before a lone CR or LF
      i += 2;
    } else {
      int hi = HexValue(static_cast<unsigned char>(a)), lo = HexValue(static_cast<unsigned char>(b));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
      } else {  // no escape: the "=" stays as it stands
        out.push_back('=');
        ++i;
      }
    }
  }
  return static_cast<int>(out.size());
}

int QuotedPrintableEncode(std::string_view text, std::string& out, size_t size) {
  out.clear();
  if (size < 3 * text.size() + 1) return -1;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if ((c >= 0x01 && c <= 0x08) || c >= 0x7F) {
      out.push_back('=');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else if (c >= 0x09 && c <= 0x20) {
      out += "=20";
    } else if (c == '=') {
      out += "=3D";
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return static_cast<int>(out.size());
}

int QuotedPrintableDecodeFile(std::FILE* in, std::FILE* out) {
  if (!in || !out) return -1;
  for (;;) {
    int c = std::getc(in);
    if (c == EOF) break;
    if (c != '=') {
      std::putc(c, out);
      continue;
    }
    int a = std::getc(in);
    if (a == EOF) break;
    if (a == '\r' || a == '\n' || a == 0) {
      // Soft line break: "=" and the line-end character vanish; an LF after "= CR" goes too.
      if (a == '\r') {
        int b = std::getc(in);
        if (b != '\n' && b != EOF) std::ungetc(b, in);
      }
      continue;
    }
    int b = std::getc(in);
    if (b == EOF) break;
    int hi = HexValue(static_cast<unsigned char>(a)), lo = HexValue(static_cast<unsigned char>(b));
    if (hi >= 0 && lo >= 0) {
      std::putc(hi * 16 + lo, out);
    } else {  // no escape: keep the text as it stands
      std::putc('=', out);
      std::putc(a, out);
      std::ungetc(b, in);
    }
  }
  if (std::ferror(in) || std::fflush(out) != 0 || std::ferror(out)) return -1;
  return 0;
}

// ---------------------------------------------------------------- encoded words

bool ConvertWordRun(const std::vector<EncodedWordPiece>& words, bool base64,
                    const std::function<bool(std::string_view, std::string&)>& convert, std::string& out) {
  auto decode = [&](std::string_view payload, std::string& bytes) {
    size_t size = KanjiWorkBufferSize(payload.size());
    return (base64 ? Base64DecodeString(payload, bytes, size) : QuotedPrintableDecode(payload, bytes, size)) >= 0;
  };
  std::string joined, bytes, converted;
  for (const EncodedWordPiece& w : words) joined += w.payload;
  if (decode(joined, bytes) && convert(bytes, converted)) {
    out += converted;
    return true;
  }
  bool any = false, lastKept = false;
  for (size_t i = 0; i < words.size(); ++i) {
    bool ok = decode(words[i].payload, bytes) && convert(bytes, converted);
    if (i > 0 && (!ok || lastKept)) out += ' ';  // a word kept as it stands keeps a blank beside it
    out += ok ? std::string_view(converted) : words[i].source;
    any = any || ok;
    lastKept = !ok;
  }
  return any;
}

namespace {

// A run of adjacent encoded words of one label (only blanks between them) as DecodeMimeHeader
// walks a value: where the run came from and where its bytes went in the decoded text.
struct WordRun {
  const WordLabel* label = nullptr;
  std::vector<EncodedWordPiece> words;
  size_t outBegin = 0, outEnd = 0;
};

// The class a label names, for detection to fall back on where EUC-JP and Shift-JIS both read.
int ClassOfLabel(const WordLabel* label) {
  if (label->text == "=?JAPANESE_EUC?B?") return KanjiClassEuc;
  if (label->text == "=?SHIFT_JIS?B?") return KanjiClassSjis;
  return KanjiClassUnknown;
}

// The walk of DecodeMimeHeader: words decoded (each run as one byte sequence) into out, blanks as
// the rules say. False when a payload does not fit.
bool DecodeWords(std::string_view text, std::string& out, size_t size, std::vector<WordRun>& runs) {
  const size_t room = size - 1;  // bytes the caller's buffer takes before its terminator
  bool afterWord = false, spacePending = false, runOpen = false;
  std::string bytes;
  auto closeRun = [&] {
    if (!runOpen) return true;
    runOpen = false;
    WordRun& run = runs.back();
    std::string joined;
    for (const EncodedWordPiece& w : run.words) joined += w.payload;
    int r = run.label->base64 ? Base64DecodeString(joined, bytes, size - out.size())
                              : QuotedPrintableDecode(joined, bytes, size - out.size());
    if (r < 0) return false;
    run.outBegin = out.size();
    out.append(bytes);
    run.outEnd = out.size();
    return true;
  };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && out.size() < room) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    const WordLabel* label = nullptr;
    if (c == '=') {
      for (const WordLabel& l : kLabels) {
        if (EqualsNoCaseAt(text, i, l.text)) {
          label = &l;
          break;
        }
      }
    }
    if (label) {
      size_t start = i + label->text.size();
      size_t end = text.find("?=", start);
      if (end == std::string_view::npos) {
        // A word that is never closed: keep it and the rest of the line as they stand.
        if (!closeRun()) return false;
        if (spacePending && out.size() < room) out.push_back(' ');
        out.append(text.substr(i, room - out.size()));
        return true;
      }
      EncodedWordPiece word{text.substr(i, end + 2 - i), text.substr(start, end - start)};
      if (runOpen && runs.back().label == label) {
        runs.back().words.push_back(word);
      } else {
        if (!closeRun()) return false;
        if (spacePending && !afterWord && out.size() < room) out.push_back(' ');
        runs.push_back(WordRun{label, {word}});
        runOpen = true;
      }
      spacePending = false;
      afterWord = true;
      i = end + 2;
      continue;
    }
    if (c == ' ') {
      spacePending = true;
      ++i;
      continue;
    }
    if (!closeRun()) return false;
    if (spacePending) {
      out.push_back(' ');
      spacePending = false;
      if (out.size() >= room) break;
    }
    out.push_back(static_cast<char>(c));
    afterWord = false;
    ++i;
  }
  return closeRun();
}

// When the decoded value as a whole does not convert (a word with a broken or binary payload), each
// run is converted by itself and a run that fails stays as it came, so a bad word never keeps its
// neighbours encoded. The text between runs stays as decoded. Returns 1, or -1 when nothing
// converted or the result does not fit.
int ConvertRunsApart(const std::string& decoded, const std::vector<WordRun>& runs, int labelClass, int outKind,
                     std::string& out, size_t size) {
  std::string result;
  size_t pos = 0;
  bool any = false;
  for (const WordRun& run : runs) {
    result.append(decoded, pos, run.outBegin - pos);
    if (pos == run.outBegin && &run != &runs.front()) result += ' ';  // two runs met: keep them apart
    const int hint = labelClass != KanjiClassUnknown ? labelClass : ClassOfLabel(run.label);
    auto convert = [&](std::string_view bytes, std::string& converted) {
      return ConvertKanjiMailText(hint, bytes, outKind, converted, size) != -1;
    };
    any = ConvertWordRun(run.words, run.label->base64, convert, result) || any;
    pos = run.outEnd;
  }
  result.append(decoded, pos);
  if (!any || result.size() >= size) return -1;
  out.swap(result);
  return 1;
}

}  // namespace

int DecodeMimeHeader(std::string_view text, std::string& out, size_t size, int outKind) {
  return DecodeMimeHeaderLabelled(text, out, size, outKind, KanjiClassUnknown);
}

int DecodeMimeHeaderLabelled(std::string_view text, std::string& out, size_t size, int outKind, int labelClass) {
  out.clear();
  if (size == 0) return -1;
  std::vector<WordRun> runs;
  if (!DecodeWords(text, out, size, runs)) return -1;
  if (outKind < KanjiClassJis || outKind > KanjiClassSjis) return 1;
  // Without the caller's label, the words' own labels speak when they all name one code.
  int hint = labelClass;
  if (hint == KanjiClassUnknown && !runs.empty()) {
    hint = ClassOfLabel(runs.front().label);
    for (const WordRun& run : runs)
      if (ClassOfLabel(run.label) != hint) hint = KanjiClassUnknown;
  }
  std::string decoded;
  decoded.swap(out);
  if (ConvertKanjiMailText(hint, decoded, outKind, out, size) != -1) return 1;
  return ConvertRunsApart(decoded, runs, labelClass, outKind, out, size);
}

int EscapeDoubleByteHex(std::string_view text, std::string& out, size_t size) {
  out.clear();
  std::string sjis;
  int r = ConvertKanjiString(KanjiClassUnknown, text, KanjiClassSjis, sjis, KanjiWorkBufferSize(text.size() * 2));
  if (r == -1) return -1;
  if (r == 0) {
    out.assign(text.substr(0, size ? size - 1 : 0));
    return 0;
  }
  static const char kHex[] = "0123456789abcdef";
  const size_t room = size ? size - 1 : 0;
  for (size_t i = 0; i < sjis.size();) {
    unsigned char c = static_cast<unsigned char>(sjis[i]);
    bool pair = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < sjis.size();
    if (!pair) {
      if (out.size() + 1 > room) break;
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    unsigned char t = static_cast<unsigned char>(sjis[i + 1]);
    if (out.size() + 6 > room) break;
    const char esc[6] = {':', kHex[c >> 4], kHex[c & 15], ':', kHex[t >> 4], kHex[t & 15]};
    out.append(esc, 6);
    i += 2;
  }
  return 1;
}

int DecodeMimeHeaderEscaped(std::string_view text, std::string& out, size_t size) {
  std::string decoded;
  if (DecodeMimeHeader(text, decoded, KanjiWorkBufferSize(text.size()), -1) != 1) return -1;
  return EscapeDoubleByteHex(decoded, out, size);
}
