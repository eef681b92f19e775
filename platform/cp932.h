// Shift-JIS (code page 932) text: the double-byte rules and the one codec of the program.
//
// Every text of the core is a std::string of CP932 bytes. Trail bytes run from 0x40 to 0xFC and
// include "@", "[", "\", "]" and the ASCII letters, so every search, cut and case fold here steps
// over double-byte characters as whole units.
//
// The codec is table driven: the tables are built once from glibc iconv's "CP932" (never
// "SHIFT_JIS", which differs on the NEC/IBM extensions and on a few symbols such as the wave dash).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

// Lead byte of a CP932 double-byte character.
constexpr bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
inline bool IsLeadByte(char c) { return IsLeadByte(static_cast<unsigned char>(c)); }

// Trail byte of a double-byte character: 0x40-0x7E, 0x80-0xFC.
constexpr bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Length of the character starting at s[i]: 2 for a lead byte followed by a trail byte, else 1.
// A lead byte before a non-trail byte (a line end in broken spam, or the end of the text) counts as
// one character of its own, so it never swallows a CR, LF or NUL. Bytes below 0x40 are therefore
// always characters of their own, and the position after one is always a boundary.
inline size_t CharLen(std::string_view s, size_t i) {
  return (IsLeadByte(s[i]) && i + 1 < s.size() && IsTrailByte(static_cast<unsigned char>(s[i + 1]))) ? 2 : 1;
}

// True when position i (0..size) starts a character, walking from the start of the text.
bool IsCharBoundary(std::string_view s, size_t i);

// The largest character boundary not above n (n is clamped to the size).
size_t BoundaryAtOrBefore(std::string_view s, size_t n);

// The first n bytes of s, shortened by one byte when the cut would split a double-byte character.
std::string_view CutBytes(std::string_view s, size_t n);

// Searches that only ever match at a character boundary: a needle "\" never matches the trail byte
// of "表" (0x95 0x5C). `from` must itself be a boundary. Return npos when not found.
size_t FindDbcs(std::string_view hay, std::string_view needle, size_t from = 0);
size_t FindDbcsNoCase(std::string_view hay, std::string_view needle, size_t from = 0);
// Last match at a boundary, npos when none.
size_t RFindDbcs(std::string_view hay, std::string_view needle);

// ASCII case folding that leaves double-byte characters (and their trail bytes) untouched.
std::string UpperAscii(std::string_view s);
std::string LowerAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);          // ASCII letters folded, DBCS exact
bool StartsWithNoCase(std::string_view s, std::string_view prefix);

// How a byte sequence that CP932 cannot decode is carried into Unicode.
enum class Undecodable {
  Replace,     // U+FFFD (or "?" on the way back)
  PrivateUse,  // U+F780 + byte: lossless; Utf8ToCp932 with the same mode restores the byte
};

// CP932 -> UTF-8. Returns false when some bytes could not be decoded (they are still carried as the
// mode says). When offsets is given it gets out.size() + 1 entries: for each UTF-8 byte the offset of
// the CP932 character it came from, and the input size at the end.
bool Cp932ToUtf8(std::string_view in, std::string& out, Undecodable mode = Undecodable::Replace,
                 std::vector<uint32_t>* offsets = nullptr);
// UTF-8 -> CP932. Characters CP932 lacks become "?"; invalid UTF-8 bytes become "?". Returns false
// when anything was replaced.
bool Utf8ToCp932(std::string_view in, std::string& out, Undecodable mode = Undecodable::Replace);

// True when in is valid UTF-8 (no overlong forms, no surrogates); multiByte, when given, tells
// whether it holds any character beyond ASCII.
bool IsValidUtf8(std::string_view in, bool* multiByte = nullptr);

// Convenience forms that ignore the lossy flag.
std::string ToUtf8(std::string_view cp932);
std::string FromUtf8(std::string_view utf8);

// The text of a file-system name (a path the system gave us, such as the program folder or a folder
// the user chose) inside our CP932 texts: names are UTF-8 here, so a folder "インストール先" shows
// as itself and not as its UTF-8 bytes read as CP932. A character CP932 lacks becomes "?"; a name
// that is not UTF-8 at all (one made from our own CP932 text) is taken as it is.
std::string PathText(std::string_view name);
// The way back: the file-system name of a path in our CP932 texts (a tool's program as tarnwk.ini
// keeps it, a folder typed into a dialog), to be handed to the system. Every path read from the
// settings goes through here where it is used, and the settings keep their CP932 text. A character
// CP932 cannot decode becomes U+FFFD.
std::string FileSystemName(std::string_view text);

// Decode one CP932 character at s[i] into a code point; false when undecodable. len gets 1 or 2.
bool DecodeCp932Char(std::string_view s, size_t i, uint32_t& cp, size_t& len);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, uint32_t cp);
// Encode one code point; false when CP932 has no such character.
bool EncodeCp932Char(uint32_t cp, std::string& out);

// The CP932 form of a JIS X 0212 character (row and cell 1-94, as in EUC-JP 0x8F row+0xA0
// cell+0xA0). JIS X 0212 is no part of CP932, but a few hundred of its characters are, mostly among
// the IBM extensions (彅 FA 67, 昱 FA 63, ￤ FA 55). Appends the bytes and returns true; false when
// CP932 lacks the character.
bool JisX0212ToCp932(int row, int cell, std::string& out);

// Any conversion through glibc iconv (names as iconv spells them). Returns false when iconv does
// not know a name or the input held bytes it could not convert; out holds what was converted, with
// "?" for each unconvertible sequence.
bool IconvConvert(std::string_view in, const char* from, const char* to, std::string& out);

}  // namespace tarn
