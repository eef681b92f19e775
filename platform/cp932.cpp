#include "platform/cp932.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace tarn {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kPrivateBase = 0xF780;  // lossless carrier for undecodable bytes: U+F780..U+F87F

struct Tables {
  std::array<uint32_t, 256> single{};
  std::vector<uint32_t> dbcs;  // index (lead << 8) | trail
};

// One conversion of a short byte sequence through iconv; false when iconv refuses it.
bool IconvOnce(iconv_t cd, const char* in, size_t inLen, char* out, size_t outCap, size_t& outLen) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = out;
  size_t il = inLen, ol = outCap;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
  outLen = outCap - ol;
  return true;
}

uint32_t ReadUtf32(const char* p) {
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

// The pairs of one lead byte, trail 0x40 .. 0xFC, into row (indexed by trail). A call of iconv per
// pair cost most of the program's start, so the row goes through in one call, each pair followed by
// a line feed: the decoder keeps no state past a character, so what comes out between two line feeds
// is what the pair alone gives, and a pair counts when that is one code point. iconv stops at a pair
// it refuses; that pair stays empty and the call goes on after it.
void DecodeLeadRow(iconv_t dec, int lead, uint32_t* row) {
  constexpr int kFirst = 0x40, kLast = 0xFC, kPairs = kLast - kFirst + 1;
  char in[3 * kPairs];
  for (int k = 0; k < kPairs; ++k) {
    in[3 * k] = static_cast<char>(lead);
    in[3 * k + 1] = static_cast<char>(kFirst + k);
    in[3 * k + 2] = '\n';
  }
  char out[4 * 3 * kPairs];
  int k = 0;
  while (k < kPairs) {
    iconv(dec, nullptr, nullptr, nullptr, nullptr);
    char* ip = in + 3 * k;
    char* op = out;
    size_t il = 3 * static_cast<size_t>(kPairs - k), ol = sizeof out;
    const bool whole = iconv(dec, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
    // The output up to each line feed belongs to pair k, k + 1, ...
    uint32_t first = kNone;
    int codePoints = 0;
    for (const char* p = out; p < op; p += 4) {
      const uint32_t cp = ReadUtf32(p);
      if (cp != '\n') {
        if (codePoints++ == 0) first = cp;
        continue;
      }
      if (codePoints == 1) row[kFirst + k] = first;
      codePoints = 0;
      ++k;
    }
    if (whole) break;
    // Stopped within pair k (its output so far is dropped): refused, as it would be alone.
    k = static_cast<int>((ip - in) / 3) + 1;
  }
}

std::unique_ptr<Tables> BuildTables() {
  auto t = std::make_unique<Tables>();
  t->single.fill(kNone);
  t->dbcs.assign(65536, kNone);
  iconv_t dec = iconv_open("UTF-32LE", "CP932");
  if (dec == reinterpret_cast<iconv_t>(-1)) return t;
  char out[16];
  size_t outLen = 0;
  for (int b = 0; b < 256; ++b) {
    if (IsLeadByte(static_cast<unsigned char>(b))) continue;
    char in = static_cast<char>(b);
    if (IconvOnce(dec, &in, 1, out, sizeof out, outLen) && outLen == 4) t->single[b] = ReadUtf32(out);
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead)
    if (IsLeadByte(static_cast<unsigned char>(lead))) DecodeLeadRow(dec, lead, &t->dbcs[lead << 8]);
  iconv_close(dec);
  return t;
}

const Tables& GetTables() {
  static const std::unique_ptr<Tables> tables = BuildTables();
  return *tables;
}

// Code point -> 1 or 2 CP932 bytes, for every character the decoding tables produce, with iconv's
// own choice among duplicates (NEC and IBM rows map to one code point). Built on the first encoding:
// a run that only reads CP932 text never needs it.
std::unordered_map<uint32_t, uint16_t> BuildEncodeTable() {
  std::unordered_map<uint32_t, uint16_t> encode;
  const Tables& t = GetTables();
  iconv_t enc = iconv_open("CP932", "UTF-32LE");
  if (enc == reinterpret_cast<iconv_t>(-1)) return encode;
  char out[16];
  size_t outLen = 0;
  auto add = [&](uint32_t cp) {
    if (cp == kNone || encode.count(cp)) return;
    char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                  static_cast<char>((cp >> 16) & 0xFF), static_cast<char>((cp >> 24) & 0xFF)};
    if (IconvOnce(enc, in, 4, out, sizeof out, outLen) && (outLen == 1 || outLen == 2)) {
      uint16_t v = outLen == 1 ? static_cast<unsigned char>(out[0])
                               : static_cast<uint16_t>(static_cast<unsigned char>(out[0]) << 8 |
                                                       static_cast<unsigned char>(out[1]));
      encode.emplace(cp, v);
    }
  };
  for (uint32_t cp : t.single) add(cp);
  for (uint32_t cp : t.dbcs) add(cp);
  iconv_close(enc);
  return encode;
}

const std::unordered_map<uint32_t, uint16_t>& EncodeTable() {
  static const std::unordered_map<uint32_t, uint16_t> table = BuildEncodeTable();
  return table;
}

// JIS X 0212 row and cell -> CP932 bytes (0 where CP932 lacks the character), through glibc's
// EUC-JP, whose 0x8F plane is JIS X 0212. Built on first use: only mail in EUC-JP or ISO-2022-JP-1
// with such characters needs it.
std::vector<uint16_t> BuildJisX0212Table() {
  std::vector<uint16_t> table(94 * 94, 0);
  iconv_t dec = iconv_open("UTF-32LE", "EUC-JP");
  if (dec == reinterpret_cast<iconv_t>(-1)) return table;
  const auto& encode = EncodeTable();
  char out[16];
  size_t outLen = 0;
  for (int row = 1; row <= 94; ++row) {
    for (int cell = 1; cell <= 94; ++cell) {
      const char in[3] = {'\x8F', static_cast<char>(row + 0xA0), static_cast<char>(cell + 0xA0)};
      if (!IconvOnce(dec, in, 3, out, sizeof out, outLen) || outLen != 4) continue;
      uint32_t cp = ReadUtf32(out);
      if (cp == 0xA6) cp = 0xFFE4;  // BROKEN BAR: CP932 has it in its full-width form
      auto it = encode.find(cp);
      if (it != encode.end()) table[(row - 1) * 94 + cell - 1] = it->second;
    }
  }
  iconv_close(dec);
  return table;
}


// Decodes one UTF-8 sequence at s[i]; false (len 1) on an invalid or truncated sequence.
bool NextUtf8(std::string_view s, size_t i, uint32_t& cp, size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c < 0x80) { cp = c; return true; }
  size_t n;
  uint32_t min;
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
  else return false;
  if (i + n > s.size()) return false;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  len = n;
  return true;
}

inline char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

template <bool NoCase>
size_t FindImpl(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); i += CharLen(hay, i)) {
    size_t k = 0;
    if constexpr (NoCase) {
      // Fold only ASCII letters that are not trail bytes: the needle and hay are walked in step,
      // and a match starts at a boundary, so byte k is a trail byte in both or in neither.
      bool trail = false;
      for (; k < needle.size(); ++k) {
        char a = hay[i + k], b = needle[k];
        if (trail) { if (a != b) break; trail = false; continue; }
        if (FoldUpper(a) != FoldUpper(b)) break;
        trail = IsLeadByte(a);
      }
    } else {
      k = hay.compare(i, needle.size(), needle) == 0 ? needle.size() : 0;
    }
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

template <bool Upper>
std::string FoldCase(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsLeadByte(out[i])) { ++i; continue; }
    char c = out[i];
    if (Upper && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);
    if (!Upper && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

namespace {
// A position known to be a boundary at or before n: after the nearest byte below 0x40, which is
// never part of a double-byte character, else the start. Keeps boundary tests local on long text.
size_t SyncPoint(std::string_view s, size_t n) {
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) >= 0x40) --n;
  return n;
}
}  // namespace

bool IsCharBoundary(std::string_view s, size_t i) {
  if (i > s.size()) return false;
  size_t p = SyncPoint(s, i);
  while (p < i) p += CharLen(s, p);
  return p == i;
}

size_t BoundaryAtOrBefore(std::string_view s, size_t n) {
  if (n >= s.size()) return s.size();
  size_t p = SyncPoint(s, n);
  while (true) {
    size_t next = p + CharLen(s, p);
    if (next > n) return p;
    p = next;
  }
}

std::string_view CutBytes(std::string_view s, size_t n) { return s.substr(0, BoundaryAtOrBefore(s, n)); }

size_t FindDbcs(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.empty() || from >= hay.size()) return FindImpl<false>(hay, needle, from);
  // A byte search finds the candidates, and only those are checked for a character start: a walk
  // from `from` (or from the last byte below 0x40 before the candidate, which every walk passes)
  // that the next candidate continues. The answer is the character walk's.
  size_t walked = from;
  for (size_t at = from; at + needle.size() <= hay.size();) {
    const void* hit = ::memmem(hay.data() + at, hay.size() - at, needle.data(), needle.size());
    if (hit == nullptr) break;
    const size_t p = static_cast<size_t>(static_cast<const char*>(hit) - hay.data());
    walked = std::max(walked, SyncPoint(hay, p));
    while (walked < p) walked += CharLen(hay, walked);
    if (walked == p) return p;
    at = p + 1;
  }
  return std::string_view::npos;
}

size_t FindDbcsNoCase(std::string_view hay, std::string_view needle, size_t from) {
  return FindImpl<true>(hay, needle, from);
}

size_t RFindDbcs(std::string_view hay, std::string_view needle) {
  size_t last = std::string_view::npos;
  for (size_t p = FindDbcs(hay, needle, 0); p != std::string_view::npos;
       p = p + CharLen(hay, p) <= hay.size() && p < hay.size() ? FindDbcs(hay, needle, p + CharLen(hay, p))
                                                                : std::string_view::npos)
    last = p;
  return last;
}

std::string UpperAscii(std::string_view s) { return FoldCase<true>(s); }
std::string LowerAscii(std::string_view s) { return FoldCase<false>(s); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && FindImpl<true>(a, b, 0) == 0;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool DecodeCp932Char(std::string_view s, size_t i, uint32_t& cp, size_t& len) {
  const Tables& t = GetTables();
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (CharLen(s, i) == 2) {
    len = 2;
    cp = t.dbcs[(c << 8) | static_cast<unsigned char>(s[i + 1])];
  } else {
    len = 1;
    cp = t.single[c];
  }
  return cp != kNone;
}

bool EncodeCp932Char(uint32_t cp, std::string& out) {
  const auto& encode = EncodeTable();
  auto it = encode.find(cp);
  if (it == encode.end()) return false;
  if (it->second > 0xFF) out += static_cast<char>(it->second >> 8);
  out += static_cast<char>(it->second & 0xFF);
  return true;
}

bool JisX0212ToCp932(int row, int cell, std::string& out) {
  static const std::vector<uint16_t> table = BuildJisX0212Table();
  if (row < 1 || row > 94 || cell < 1 || cell > 94) return false;
  uint16_t v = table[(row - 1) * 94 + cell - 1];
  if (v == 0) return false;
  if (v > 0xFF) out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xFF);
  return true;
}

bool Cp932ToUtf8(std::string_view in, std::string& out, Undecodable mode, std::vector<uint32_t>* offsets) {
  out.clear();
  out.reserve(in.size() * 3 / 2);
  if (offsets) {
    offsets->clear();
    offsets->reserve(in.size() * 3 / 2 + 1);
  }
  bool ok = true;
  for (size_t i = 0; i < in.size();) {
    uint32_t cp;
    size_t len;
    size_t before = out.size();
    if (DecodeCp932Char(in, i, cp, len)) {
      AppendUtf8(out, cp);
    } else {
      ok = false;
      // An undecodable pair is carried byte by byte, so that its trail byte can still be ASCII.
      len = 1;
      unsigned char b = static_cast<unsigned char>(in[i]);
      AppendUtf8(out, mode == Undecodable::PrivateUse ? kPrivateBase + b : 0xFFFD);
    }
    if (offsets) offsets->insert(offsets->end(), out.size() - before, static_cast<uint32_t>(i));
    i += len;
  }
  if (offsets) offsets->push_back(static_cast<uint32_t>(in.size()));
  return ok;
}

bool Utf8ToCp932(std::string_view in, std::string& out, Undecodable mode) {
  out.clear();
  out.reserve(in.size());
  bool ok = true;
  for (size_t i = 0; i < in.size();) {
    uint32_t cp;
    size_t len;
    if (!NextUtf8(in, i, cp, len)) {
      out += '?';
      ok = false;
    } else if (mode == Undecodable::PrivateUse && cp >= kPrivateBase && cp < kPrivateBase + 256) {
      out += static_cast<char>(cp - kPrivateBase);
    } else if (!EncodeCp932Char(cp, out)) {
      out += '?';
      ok = false;
    }
    i += len;
  }
  return ok;
}

bool IsValidUtf8(std::string_view in, bool* multiByte) {
  bool multi = false;
  for (size_t i = 0; i < in.size();) {
    uint32_t cp;
    size_t len;
    if (!NextUtf8(in, i, cp, len)) return false;
    multi = multi || len > 1;
    i += len;
  }
  if (multiByte) *multiByte = multi;
  return true;
}

std::string ToUtf8(std::string_view cp932) {
  std::string out;
  Cp932ToUtf8(cp932, out);
  return out;
}

std::string FromUtf8(std::string_view utf8) {
  std::string out;
  Utf8ToCp932(utf8, out);
  return out;
}

std::string FileSystemName(std::string_view text) { return ToUtf8(text); }

std::string PathText(std::string_view name) {
  if (!IsValidUtf8(name)) return std::string(name);
  std::string out;
  Utf8ToCp932(name, out);
  return out;
}

bool IconvConvert(std::string_view in, const char* from, const char* to, std::string& out) {
  out.clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool ok = true;
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char buf[4096];
  while (true) {
    char* op = buf;
    size_t ol = sizeof buf;
    size_t r = il ? iconv(cd, &ip, &il, &op, &ol) : iconv(cd, nullptr, nullptr, &op, &ol);
    out.append(buf, op - buf);
    if (r != static_cast<size_t>(-1)) {
      if (il == 0) {
        // Flush any shift state (ISO-2022-JP ends in ASCII).
        op = buf;
        ol = sizeof buf;
        iconv(cd, nullptr, nullptr, &op, &ol);
        out.append(buf, op - buf);
        break;
      }
      continue;
    }
    if (errno == E2BIG) continue;
    ok = false;
    if (errno == EILSEQ && il > 0) {  // skip one byte, mark it
      out += '?';
      ++ip;
      --il;
      continue;
    }
    break;  // EINVAL: truncated sequence at the end
  }
  iconv_close(cd);
  return ok;
}

}  // namespace tarn
