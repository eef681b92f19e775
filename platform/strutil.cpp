/*
 * Implements the replace and search helpers over CP932 strings and NUL-terminated buffers. The
 * string forms find matches with FindDbcs or FindDbcsNoCase, so every match starts on a character
 * boundary. The templates are parameterised on case folding or byte search, and the public
 * functions only pick an instance. StrReplaceAllInPlace shifts the tail with MakeRoom before
 * copying each replacement.
 */
#include "platform/strutil.h"

#include <cctype>
#include <cstring>

#include "platform/cp932.h"

namespace {

// Shared body of the replace-all forms. No match started before p (the first match), so after the
// replacement a new match must overlap it and start after p - search.size(): resuming there gives
// the result of searching from the start every time, without searching the unchanged text again.
template <bool NoCase>
bool ReplaceAll(std::string& target, std::string_view search, std::string_view replacement) {
  if (search.empty()) return false;
  // The replacement is checked before anything changes: if it held the search text, the resume
  // rule would keep finding the text it had just written.
  if (NoCase ? tarn::FindDbcsNoCase(replacement, search) != std::string::npos
             : tarn::FindDbcs(replacement, search) != std::string::npos)
    return false;
  bool any = false;
  size_t from = 0;
  while (true) {
    size_t p = NoCase ? tarn::FindDbcsNoCase(target, search, from) : tarn::FindDbcs(target, search, from);
    if (p == std::string::npos) return any;
    target.replace(p, search.size(), replacement);
    any = true;
    // Clamped at 0 so the subtraction cannot wrap: with search "\r\n\r\n" (4 bytes) matched at p =
    // 0, earliest is 0, not a huge size_t.
    size_t earliest = p + 1 >= search.size() ? p + 1 - search.size() : 0;
    // Stepped back to a character start, since the finder reads characters from its start position
    // and would otherwise take a trail byte as a character of its own.
    from = tarn::BoundaryAtOrBefore(target, earliest);
  }
}

template <bool NoCase>
bool ReplaceFirst(std::string& target, std::string_view search, std::string_view replacement) {
  if (search.empty()) return false;
  size_t p = NoCase ? tarn::FindDbcsNoCase(target, search) : tarn::FindDbcs(target, search);
  if (p == std::string::npos) return false;
  target.replace(p, search.size(), replacement);
  return true;
}

}  // namespace

bool StrReplaceFirst(std::string& t, std::string_view s, std::string_view r) { return ReplaceFirst<false>(t, s, r); }
bool StrReplaceFirstNoCase(std::string& t, std::string_view s, std::string_view r) { return ReplaceFirst<true>(t, s, r); }
bool StrReplaceAll(std::string& t, std::string_view s, std::string_view r) { return ReplaceAll<false>(t, s, r); }
bool StrReplaceAllNoCase(std::string& t, std::string_view s, std::string_view r) { return ReplaceAll<true>(t, s, r); }

char* MakeRoom(char* pos, int n) {
  // memmove, since the source and destination overlap; the +1 carries the terminator along.
  std::memmove(pos + n, pos, std::strlen(pos) + 1);
  return pos + n;
}

const char* StrChrNoCase(const char* s, int c) {
  int lc = std::tolower(static_cast<unsigned char>(c));
  for (;; ++s) {
    // Compared before the end test, so c == 0 returns the terminator itself.
    if (std::tolower(static_cast<unsigned char>(*s)) == lc) return s;
    if (*s == '\0') return nullptr;
  }
}

const char* StrStrNoCase(const char* text, const char* pattern) {
  size_t n = std::strlen(pattern);
  if (n == 0) return text;
  for (const char* p = StrChrNoCase(text, pattern[0]); p && *p; p = StrChrNoCase(p + 1, pattern[0]))
    if (strncasecmp(p, pattern, n) == 0) return p;
  return nullptr;
}

char* StrReplaceAllInPlace(char* buf, const char* search, const char* replacement) {
  size_t sl = std::strlen(search), rl = std::strlen(replacement);
  if (sl == 0) return buf;
  for (char* p = std::strstr(buf, search); p; p = std::strstr(p, search)) {
    // Shifts the tail after the match by rl - sl: "aXb" with X -> YY moves "b" one byte on, then
    // YY is copied at p, giving "aYYb".
    MakeRoom(p + sl, static_cast<int>(rl) - static_cast<int>(sl));
    std::memcpy(p, replacement, rl);
    p += rl;
  }
  return buf;
}

namespace {

template <bool Dbcs>
size_t ReplaceEachOnce(std::string& target, std::string_view search, std::string_view replacement) {
  if (search.empty()) return 0;
  auto find = [&](size_t from) { return Dbcs ? tarn::FindDbcs(target, search, from) : target.find(search, from); };
  size_t count = 0;
  std::string out;
  size_t from = 0;
  for (size_t p = find(0); p != std::string::npos; p = find(from)) {
    out.append(target, from, p - from);
    out.append(replacement);
    from = p + search.size();
    ++count;
  }
  // Without a match, target is left as it is and out is discarded.
  if (count) {
    out.append(target, from, std::string::npos);
    target = std::move(out);
  }
  return count;
}

}  // namespace

size_t StrReplaceEachOnce(std::string& t, std::string_view s, std::string_view r) { return ReplaceEachOnce<true>(t, s, r); }
size_t StrReplaceEachOnceBytes(std::string& t, std::string_view s, std::string_view r) {
  return ReplaceEachOnce<false>(t, s, r);
}
