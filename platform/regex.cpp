#include "platform/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/cp932.h"

namespace tarn::regex {
namespace {

// Backtracking steps PCRE2 may take from one start position (its own default is ten million, which
// a nested repeat over a long spam line reaches only after seconds).
constexpr uint32_t kMatchLimit = 1'000'000;
// Nested backtracking points; a group repeated once per character of a 50 KB body stays below it.
constexpr uint32_t kDepthLimit = 100'000;
// Heap for the interpreter's backtracking frames, in KiB.
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
// Stack for JIT-compiled patterns.
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 4 * 1024 * 1024;
// The match limit counts per start position, so a pattern that is merely slow at every position
// (a.{0,300}.{0,300}x) would still take minutes over a long line. A call gives up after this much
// time; a normal list pattern over a 50 KB body takes well under a millisecond.
constexpr auto kTimeBudget = std::chrono::milliseconds(250);
// The callout that checks the time budget carries this number.
constexpr int kGuardCallout = 255;
// Cached compiled expressions.
constexpr size_t kCacheEntries = 4096;

enum class Kind { Match, Substitute, Translate };

struct Flags {
  bool g = false, i = false, m = false, s = false, x = false, k = false, c = false, d = false;
};

// ---------------------------------------------------------------------------------------------
// Calling forms

bool IsAsciiPunct(unsigned char c) {
  return c > 0x20 && c < 0x7F && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

bool IsDelimiter(unsigned char c) { return IsAsciiPunct(c) && c != '\\'; }

char Partner(char open) {
  switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return open;
  }
}

// Position of the delimiter that closes a part starting at from, or npos. A backslash takes the
// next character with it; a double-byte character is one unit, so its trail byte is never a
// backslash or a delimiter. Bracket pairs nest.
size_t ScanPart(std::string_view e, size_t from, char open, char close) {
  int depth = 0;
  for (size_t i = from; i < e.size();) {
    char c = e[i];
    if (c == '\\') {
      ++i;
      if (i < e.size()) i += CharLen(e, i);
      continue;
    }
    if (CharLen(e, i) == 2) {
      i += 2;
      continue;
    }
    if (open != close && c == open) {
      ++depth;
    } else if (c == close) {
      if (depth == 0) return i;
      --depth;
    }
    ++i;
  }
  return std::string_view::npos;
}

struct Form {
  Kind kind = Kind::Match;
  std::string_view re, repl;
  Flags flags;
};

bool ParseForm(std::string_view e, Form& f, std::string& message) {
  size_t d;
  if (!e.empty() && e[0] == '/') {
    f.kind = Kind::Match;
    d = 0;
  } else if (e.size() > 2 && e[0] == 't' && e[1] == 'r' && IsDelimiter(e[2])) {
    f.kind = Kind::Translate;
    d = 2;
  } else if (e.size() > 1 && e[0] == 's' && IsDelimiter(e[1])) {
    f.kind = Kind::Substitute;
    d = 1;
  } else if (e.size() > 1 && e[0] == 'm' && IsDelimiter(e[1])) {
    f.kind = Kind::Match;
    d = 1;
  } else {
    message = "not a /re/, m#re#, s/re/new/ or tr/a/b/ expression";
    return false;
  }
  char open = e[d], close = Partner(open);
  size_t end = ScanPart(e, d + 1, open, close);
  if (end == std::string_view::npos) {
    message = "no closing delimiter";
    return false;
  }
  f.re = e.substr(d + 1, end - d - 1);
  size_t pos = end + 1;
  if (f.kind != Kind::Match) {
    if (open != close) {
      // s{re}{new}: the second part has delimiters of its own, after optional blanks.
      while (pos < e.size() && (e[pos] == ' ' || e[pos] == '\t')) ++pos;
      if (pos >= e.size() || !IsDelimiter(static_cast<unsigned char>(e[pos]))) {
        message = "no second part";
        return false;
      }
      open = e[pos];
      close = Partner(open);
      ++pos;
    }
    end = ScanPart(e, pos, open, close);
    if (end == std::string_view::npos) {
      message = "no closing delimiter";
      return false;
    }
    f.repl = e.substr(pos, end - pos);
    pos = end + 1;
  }
  for (; pos < e.size(); ++pos) {
    switch (e[pos]) {
      case 'g': f.flags.g = true; break;
      case 'i': f.flags.i = true; break;
      case 'm': f.flags.m = true; break;
      case 's': f.flags.s = true; break;
      case 'x': f.flags.x = true; break;
      case 'k': f.flags.k = true; break;
      case 'c': f.flags.c = true; break;
      case 'd': f.flags.d = true; break;
      default: break;
    }
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the escape after a backslash at s[i] (i points past the backslash). Handles \n \r \t \f
// \e \a \0 \xHH \x{H..}; anything else stands for itself (the caller handles double-byte
// characters and digits before calling). Advances i.
uint32_t ReadEscape(std::string_view s, size_t& i) {
  char c = s[i++];
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'f': return '\f';
    case 'e': return 0x1B;
    case 'a': return 0x07;
    case '0': return 0;
    case 'x': {
      uint32_t v = 0;
      if (i < s.size() && s[i] == '{') {
        size_t j = i + 1;
        int digits = 0;
        while (j < s.size() && HexValue(s[j]) >= 0 && digits < 6) v = v * 16 + HexValue(s[j++]), ++digits;
        if (j < s.size() && s[j] == '}') {
          i = j + 1;
          return v;
        }
        return 'x';  // not an escape after all: "\x{" stays literal text
      }
      for (int n = 0; n < 2 && i < s.size() && HexValue(s[i]) >= 0; ++n) v = v * 16 + HexValue(s[i++]);
      return v;
    }
    default: return static_cast<unsigned char>(c);
  }
}

// Appends a character code in CP932 bytes: codes above 0xFF are double-byte characters (lead, trail).
void AppendCode(std::string& out, uint32_t code) {
  if (code > 0xFF) out += static_cast<char>((code >> 8) & 0xFF);
  out += static_cast<char>(code & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Patterns

// Without k PCRE2 reads the pattern as bytes, so the trail byte of "ソ" or "表" (0x5C) would be a
// backslash and "[" "]" "{" "|" "}" "^" trail bytes would be syntax. Each such trail byte is
// escaped, so a double-byte character in the pattern stands for its two bytes.
std::string EscapeTrailBytes(std::string_view re) {
  std::string out;
  out.reserve(re.size() + 8);
  bool quoted = false;  // inside \Q...\E every byte is literal and a backslash would be too
  for (size_t i = 0; i < re.size();) {
    if (CharLen(re, i) == 2) {
      unsigned char trail = static_cast<unsigned char>(re[i + 1]);
      if (IsAsciiPunct(trail)) {
        if (quoted) out += "\\E";
        out += re[i];
        out += '\\';
        out += static_cast<char>(trail);
        if (quoted) out += "\\Q";
      } else {
        out.append(re.substr(i, 2));
      }
      i += 2;
      continue;
    }
    char c = re[i];
    if (quoted) {
      if (c == '\\' && i + 1 < re.size() && re[i + 1] == 'E') {
        out += "\\E";
        i += 2;
        quoted = false;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (c == '\\' && i + 1 < re.size()) {
      out += c;
      if (re[i + 1] == 'Q') {
        out += 'Q';
        quoted = true;
        i += 2;
      } else if (CharLen(re, i + 1) == 2) {
        ++i;  // "\" before a double-byte character: its lead byte is taken literally, next round
      } else {
        out += re[i + 1];
        i += 2;
      }
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Start-of-pattern settings such as (*LIMIT_MATCH=n) must stay first, before the guard callout.
bool IsStartSetting(std::string_view name) {
  static const char* const kNames[] = {"UTF",         "UCP",          "NOTEMPTY",     "NOTEMPTY_ATSTART",
                                       "NO_AUTO_POSSESS", "NO_DOTSTAR_ANCHOR", "NO_JIT", "NO_START_OPT",
                                       "CR",          "LF",           "CRLF",         "ANYCRLF",
                                       "ANY",         "NUL",          "BSR_ANYCRLF",  "BSR_UNICODE"};
  if (name.substr(0, 6) == "LIMIT_") return true;
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// The pattern with the time-budget callout in front of every start position: settings, then
// "(?C255)(?:" pattern ")". "\E" closes a \Q left open at the end (anywhere else PCRE2 ignores it).
// "(?#\n)" is an empty comment in every mode, except after a trailing "#" comment of x mode: there
// its newline ends that comment and its ")" closes the group early, the guarded form does not
// compile, and the caller runs the plain pattern (still under the match limits).
std::string Guarded(std::string_view body) {
  size_t p = 0;
  while (body.substr(p, 2) == "(*") {
    size_t q = body.find(')', p);
    if (q == std::string_view::npos || !IsStartSetting(body.substr(p + 2, q - p - 2))) break;
    p = q + 1;
  }
  std::string out(body.substr(0, p));
  out += "(?C" + std::to_string(kGuardCallout) + ")(?:";
  out.append(body.substr(p));
  out += "\\E(?#\n))";
  return out;
}

struct Code {
  pcre2_code* code = nullptr;
  uint32_t captures = 0;
  bool utf = false;
  ~Code() { pcre2_code_free(code); }
};

bool g_jit = true;  // guarded by the cache mutex

pcre2_code* CompileOne(const std::string& pattern, uint32_t options, int& errorCode, PCRE2_SIZE& errorOffset) {
  struct Context {
    pcre2_compile_context* c = pcre2_compile_context_create(nullptr);
    Context() {
      // Perl's line end: "$" and multi-line "^" work at LF (a CR before it is an ordinary
      // character), whatever PCRE2 was built with.
      pcre2_set_newline(c, PCRE2_NEWLINE_LF);
    }
    ~Context() { pcre2_compile_context_free(c); }
  };
  thread_local Context context;
  return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &errorCode,
                       &errorOffset, context.c);
}

std::unique_ptr<Code> CompilePattern(std::string_view re, const Flags& f, bool jit, std::string& message) {
  std::string body;
  uint32_t options = PCRE2_NEVER_BACKSLASH_C | PCRE2_NEVER_UCP;
  if (f.k) {
    // Undecodable bytes become private-use characters, exactly as in the subject.
    Cp932ToUtf8(re, body, Undecodable::PrivateUse);
    options |= PCRE2_UTF;
  } else {
    body = EscapeTrailBytes(re);
    options |= PCRE2_NEVER_UTF;
  }
  if (f.i) options |= PCRE2_CASELESS;
  if (f.m) options |= PCRE2_MULTILINE;
  if (f.s) options |= PCRE2_DOTALL;
  if (f.x) options |= PCRE2_EXTENDED;

  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  // The plain pattern decides whether the expression is valid; the guarded one is what runs.
  pcre2_code* plain = CompileOne(body, options, errorCode, errorOffset);
  if (!plain) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(errorCode, buffer, sizeof buffer);
    message = reinterpret_cast<const char*>(buffer);
    message += " at offset " + std::to_string(errorOffset);
    return nullptr;
  }
  auto code = std::make_unique<Code>();
  code->code = CompileOne(Guarded(body), options, errorCode, errorOffset);
  if (code->code) {
    pcre2_code_free(plain);
  } else {
    code->code = plain;
  }
  pcre2_pattern_info(code->code, PCRE2_INFO_CAPTURECOUNT, &code->captures);
  code->utf = f.k;
  if (jit) pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE);  // on failure the interpreter runs
  return code;
}

// ---------------------------------------------------------------------------------------------
// Replacement text

struct Piece {
  enum Type { Literal, Group, Before, After } type = Literal;
  std::string text;
  uint32_t group = 0;
};

std::vector<Piece> ParseReplacement(std::string_view r, bool k) {
  std::vector<Piece> pieces;
  std::string lit;
  auto flush = [&] {
    if (!lit.empty()) pieces.push_back({Piece::Literal, std::move(lit), 0});
    lit.clear();
  };
  auto add = [&](Piece::Type type, uint32_t group) {
    flush();
    pieces.push_back({type, {}, group});
  };
  for (size_t i = 0; i < r.size();) {
    if (CharLen(r, i) == 2) {
      lit.append(r.substr(i, 2));
      i += 2;
      continue;
    }
    char c = r[i];
    if (c == '\\' && i + 1 < r.size()) {
      ++i;
      if (CharLen(r, i) == 2) {
        lit.append(r.substr(i, 2));
        i += 2;
      } else if (r[i] >= '1' && r[i] <= '9') {
        add(Piece::Group, static_cast<uint32_t>(r[i] - '0'));
        ++i;
      } else {
        uint32_t v = ReadEscape(r, i);
        if (v <= 0xFF) {
          lit += static_cast<char>(v);
        } else if (k) {
          EncodeCp932Char(v, lit);  // \x{3042}: a character CP932 lacks is dropped
        }
      }
      continue;
    }
    if (c == '$' && i + 1 < r.size()) {
      char d = r[i + 1];
      if (d >= '0' && d <= '9') {
        uint32_t n = 0;
        size_t j = i + 1;
        while (j < r.size() && r[j] >= '0' && r[j] <= '9') {
          if (n < 100000) n = n * 10 + static_cast<uint32_t>(r[j] - '0');
          ++j;
        }
        add(Piece::Group, n);
        i = j;
        continue;
      }
      if (d == '{') {
        size_t j = i + 2;
        uint32_t n = 0;
        while (j < r.size() && r[j] >= '0' && r[j] <= '9' && j < i + 8) n = n * 10 + static_cast<uint32_t>(r[j++] - '0');
        if (j > i + 2 && j < r.size() && r[j] == '}') {
          add(Piece::Group, n);
          i = j + 1;
          continue;
        }
      } else if (d == '&') {
        add(Piece::Group, 0);
        i += 2;
        continue;
      } else if (d == '`') {
        add(Piece::Before, 0);
        i += 2;
        continue;
      } else if (d == '\'') {
        add(Piece::After, 0);
        i += 2;
        continue;
      }
    }
    lit += c;
    ++i;
  }
  flush();
  return pieces;
}

// ---------------------------------------------------------------------------------------------
// Translation

struct CodeRange {
  uint32_t lo, hi;
};

struct TrList {
  std::vector<CodeRange> ranges;
  uint64_t length = 0;
};

bool ParseTrList(std::string_view s, bool k, TrList& out, std::string& message) {
  struct Token {
    uint32_t code;
    bool dash;  // an unescaped "-", which may make a range
  };
  std::vector<Token> tokens;
  for (size_t i = 0; i < s.size();) {
    if (CharLen(s, i) == 2) {
      uint32_t lead = static_cast<unsigned char>(s[i]), trail = static_cast<unsigned char>(s[i + 1]);
      if (k) {
        tokens.push_back({(lead << 8) | trail, false});
      } else {
        tokens.push_back({lead, false});
        tokens.push_back({trail, false});
      }
      i += 2;
    } else if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      if (CharLen(s, i) == 2) continue;  // "\" before a double-byte character: the character itself
      tokens.push_back({ReadEscape(s, i), false});
    } else {
      tokens.push_back({static_cast<unsigned char>(s[i]), s[i] == '-'});
      ++i;
    }
  }
  const uint32_t maxCode = k ? 0xFFFF : 0xFF;
  for (size_t j = 0; j < tokens.size();) {
    CodeRange r{tokens[j].code, tokens[j].code};
    if (j + 2 < tokens.size() && tokens[j + 1].dash) {
      r.hi = tokens[j + 2].code;
      j += 3;
    } else {
      ++j;
    }
    if (r.lo > r.hi) {
      message = "invalid range in tr list";
      return false;
    }
    if (r.hi > maxCode) {
      message = "character out of range in tr list";
      return false;
    }
    out.ranges.push_back(r);
    out.length += r.hi - r.lo + 1;
  }
  return true;
}

struct TrTable {
  TrList from, to;
  bool complement = false, del = false, squeeze = false;
  std::vector<CodeRange> merged;  // the search set, sorted and joined, for the complement's order
  int32_t single[256];            // position in the search list of each single-byte code, -1 when absent

  int64_t Position(uint32_t code) const {
    if (code < 256) return single[code];
    uint64_t base = 0;
    for (const CodeRange& r : from.ranges) {
      if (code >= r.lo && code <= r.hi) return static_cast<int64_t>(base + (code - r.lo));
      base += r.hi - r.lo + 1;
    }
    return -1;
  }

  uint32_t ToAt(uint64_t pos) const {
    for (const CodeRange& r : to.ranges) {
      uint64_t n = r.hi - r.lo + 1;
      if (pos < n) return r.lo + static_cast<uint32_t>(pos);
      pos -= n;
    }
    return to.ranges.back().hi;
  }

  // Index of a code outside the search set among all such codes, in code order.
  uint64_t ComplementIndex(uint32_t code) const {
    uint64_t below = 0;
    for (const CodeRange& r : merged) {
      if (r.lo >= code) break;
      below += std::min(r.hi, code - 1) - r.lo + 1;
    }
    return code - below;
  }

  // What becomes of a character: false when it is not in the (complemented) search set; else
  // deleted, or out = its replacement.
  bool Map(uint32_t code, bool& deleted, uint32_t& out) const {
    int64_t pos = Position(code);
    uint64_t index;
    if (complement) {
      if (pos >= 0) return false;
      index = ComplementIndex(code);
    } else {
      if (pos < 0) return false;
      index = static_cast<uint64_t>(pos);
    }
    deleted = false;
    if (to.length == 0) {
      if (del) deleted = true;
      else out = code;
    } else if (index < to.length) {
      out = ToAt(index);
    } else if (del) {
      deleted = true;
    } else {
      out = ToAt(to.length - 1);
    }
    return true;
  }
};

bool BuildTrTable(const Form& f, TrTable& t, std::string& message) {
  if (!ParseTrList(f.re, f.flags.k, t.from, message) || !ParseTrList(f.repl, f.flags.k, t.to, message)) return false;
  t.complement = f.flags.c;
  t.del = f.flags.d;
  t.squeeze = f.flags.s;
  for (int c = 0; c < 256; ++c) t.single[c] = -1;
  uint64_t base = 0;
  for (const CodeRange& r : t.from.ranges) {
    for (uint32_t c = r.lo; c <= r.hi && c < 256; ++c)
      if (t.single[c] < 0) t.single[c] = static_cast<int32_t>(base + (c - r.lo));
    base += r.hi - r.lo + 1;
  }
  t.merged = t.from.ranges;
  std::sort(t.merged.begin(), t.merged.end(), [](const CodeRange& a, const CodeRange& b) { return a.lo < b.lo; });
  std::vector<CodeRange> joined;
  for (const CodeRange& r : t.merged) {
    if (!joined.empty() && r.lo <= joined.back().hi + 1) joined.back().hi = std::max(joined.back().hi, r.hi);
    else joined.push_back(r);
  }
  t.merged = std::move(joined);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Cache

struct Entry {
  Kind kind = Kind::Match;
  Flags flags;
  Error error = Error::None;
  std::string message;
  std::unique_ptr<Code> code;
  std::vector<Piece> replacement;
  std::unique_ptr<TrTable> tr;
};

std::shared_ptr<const Entry> Build(std::string_view expression, bool jit) {
  auto e = std::make_shared<Entry>();
  Form f;
  if (!ParseForm(expression, f, e->message)) {
    e->error = Error::BadForm;
    return e;
  }
  e->kind = f.kind;
  e->flags = f.flags;
  if (f.kind == Kind::Translate) {
    e->tr = std::make_unique<TrTable>();
    if (!BuildTrTable(f, *e->tr, e->message)) e->error = Error::BadForm;
    return e;
  }
  e->code = CompilePattern(f.re, f.flags, jit, e->message);
  if (!e->code) {
    e->error = Error::Compile;
    return e;
  }
  if (f.kind == Kind::Substitute) e->replacement = ParseReplacement(f.repl, f.flags.k);
  return e;
}

class Cache {
 public:
  std::shared_ptr<const Entry> Get(std::string_view expression) {
    bool jit;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = index_.find(expression);
      if (it != index_.end()) {
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
      }
      jit = g_jit;
    }
    // Compiled outside the lock; two threads compiling the same expression both get a valid entry.
    std::shared_ptr<const Entry> built = Build(expression, jit);
    std::lock_guard<std::mutex> lock(mutex_);
    if (index_.find(expression) == index_.end() && jit == g_jit) {
      order_.emplace_front(std::string(expression), built);
      index_.emplace(order_.front().first, order_.begin());
      while (order_.size() > kCacheEntries) {
        index_.erase(order_.back().first);
        order_.pop_back();
      }
    }
    return built;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    index_.clear();
    order_.clear();
  }

  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_.size();
  }

  void SetJit(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    g_jit = enabled;
    index_.clear();
    order_.clear();
  }

 private:
  std::mutex mutex_;
  std::list<std::pair<std::string, std::shared_ptr<const Entry>>> order_;  // most recent first
  std::unordered_map<std::string_view, decltype(order_)::iterator> index_;
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: threads may still match at exit
  return *cache;
}

// ---------------------------------------------------------------------------------------------
// Matching

using SteadyClock = std::chrono::steady_clock;

struct Budget {
  SteadyClock::time_point deadline;
  uint32_t calls = 0;
  bool expired = false;
};

int BudgetCallout(pcre2_callout_block*, void* data) {
  auto* b = static_cast<Budget*>(data);
  if ((++b->calls & 15) == 0 && SteadyClock::now() > b->deadline) {
    b->expired = true;
    return PCRE2_ERROR_CALLOUT;  // abandons the match
  }
  return 0;
}

// Per-thread match state: limits, JIT stack, match data, and the last subject converted for k.
struct ThreadState {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jitStack = nullptr;
  pcre2_match_data* data = nullptr;
  uint32_t pairs = 0;
  std::string lastSubject;  // CP932 bytes of the subject below, so a list of patterns over one
  std::string utf8;         // body converts it once
  std::vector<uint32_t> offsets;
  bool converted = false;

  ThreadState() {
    context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
    pcre2_set_heap_limit(context, kHeapLimitKiB);
    jitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (jitStack) pcre2_jit_stack_assign(context, nullptr, jitStack);
  }
  ~ThreadState() {
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jitStack);
    pcre2_match_context_free(context);
  }

  pcre2_match_data* Data(uint32_t captures) {
    if (!data || pairs < captures + 1) {
      pcre2_match_data_free(data);
      pairs = std::max<uint32_t>(captures + 1, 16);
      data = pcre2_match_data_create(pairs, nullptr);
      if (!data) throw std::bad_alloc();
    }
    return data;
  }

  // The subject as the pattern sees it: the bytes, or under k its UTF-8 form with the offset map.
  std::string_view Subject(std::string_view subject, bool k) {
    if (!k) return subject;
    if (!converted || lastSubject.size() != subject.size() ||
        std::memcmp(lastSubject.data(), subject.data(), subject.size()) != 0) {
      converted = false;
      lastSubject.assign(subject);
      Cp932ToUtf8(subject, utf8, Undecodable::PrivateUse, &offsets);
      converted = true;
    }
    return utf8;
  }
};

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

// One run of the pattern from start. Returns 1 on a match, 0 on none, -1 when matching was
// abandoned (a limit), with the message set.
int RunOnce(const Code& code, std::string_view subject, size_t start, uint32_t options, ThreadState& st,
            Budget& budget, std::string& message) {
  pcre2_set_callout(st.context, BudgetCallout, &budget);
  // Under k the subject is our converter's output, valid UTF-8 by construction, and every start
  // offset is a character boundary: PCRE2 need not check it again on every call.
  if (code.utf) options |= PCRE2_NO_UTF_CHECK;
  int rc = pcre2_match(code.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                       options, st.Data(code.captures), st.context);
  if (rc >= 0) return 1;
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  if (budget.expired) {
    message = "time budget exhausted";
  } else {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(rc, buffer, sizeof buffer);
    message = reinterpret_cast<const char*>(buffer);
  }
  return -1;
}

Outcome Failed(const Entry& e) {
  Outcome o;
  o.error = e.error;
  o.message = e.message;
  return o;
}

Outcome WrongForm(const char* what) {
  Outcome o;
  o.error = Error::BadForm;
  o.message = what;
  return o;
}

}  // namespace

Outcome Match(std::string_view expression, std::string_view subject) {
  std::shared_ptr<const Entry> e = TheCache().Get(expression);
  if (e->error != Error::None) return Failed(*e);
  if (e->kind != Kind::Match) return WrongForm("not a match expression");
  ThreadState& st = State();
  const bool k = e->flags.k;
  std::string_view s = st.Subject(subject, k);
  Budget budget{SteadyClock::now() + kTimeBudget};
  Outcome o;
  int rc = RunOnce(*e->code, s, 0, 0, st, budget, o.message);
  if (rc < 0) {
    o.error = Error::Limit;
    return o;
  }
  if (rc == 0) return o;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(st.data);
  size_t start = ov[0], end = std::max(ov[0], ov[1]);  // \K in a lookahead can put the end first
  if (k) {
    start = st.offsets[start];
    end = st.offsets[end];
  }
  o.count = 1;
  o.start = start;
  o.end = end;
  return o;
}

Outcome Substitute(std::string_view expression, std::string_view subject) {
  std::shared_ptr<const Entry> e = TheCache().Get(expression);
  if (e->error != Error::None) return Failed(*e);
  if (e->kind != Kind::Substitute) return WrongForm("not a substitution");
  ThreadState& st = State();
  const bool k = e->flags.k;
  std::string_view s = st.Subject(subject, k);
  auto toSubject = [&](size_t pos) -> size_t { return k ? st.offsets[pos] : pos; };
  Budget budget{SteadyClock::now() + kTimeBudget};
  Outcome o;
  std::string out;
  size_t copied = 0;  // subject bytes (CP932) already in out
  size_t pos = 0;     // where the next search starts, in the pattern's view of the subject
  uint32_t options = 0;
  int count = 0;
  while (pos <= s.size()) {
    int rc = RunOnce(*e->code, s, pos, options, st, budget, o.message);
    if (rc < 0) {
      o.error = Error::Limit;
      return o;
    }
    if (rc == 0) {
      if (options == 0) break;
      // No non-empty match where the last empty one was: step one character on and search again.
      options = 0;
      if (pos >= s.size()) break;
      ++pos;
      if (k)
        while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
      continue;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(st.data);
    size_t ms = ov[0], me = ov[1];
    if (me < ms || toSubject(ms) < copied) {
      // \K games that move a match before its search start would make the loop go backwards.
      o.error = Error::Limit;
      o.message = "match start moved backwards";
      return o;
    }
    size_t cs = toSubject(ms), ce = toSubject(me);
    out.append(subject.substr(copied, cs - copied));
    for (const Piece& p : e->replacement) {
      switch (p.type) {
        case Piece::Literal: out += p.text; break;
        case Piece::Before: out.append(subject.substr(0, cs)); break;
        case Piece::After: out.append(subject.substr(ce)); break;
        case Piece::Group:
          if (p.group <= e->code->captures && ov[2 * p.group] != PCRE2_UNSET) {
            size_t gs = toSubject(ov[2 * p.group]), ge = toSubject(ov[2 * p.group + 1]);
            if (ge > gs) out.append(subject.substr(gs, ge - gs));
          }
          break;
      }
    }
    copied = ce;
    ++count;
    if (!e->flags.g) break;
    pos = me;
    options = (ms == me) ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
  }
  if (count == 0) return o;
  out.append(subject.substr(copied));
  o.count = count;
  o.text = std::move(out);
  return o;
}

Outcome Translate(std::string_view expression, std::string_view subject) {
  std::shared_ptr<const Entry> e = TheCache().Get(expression);
  if (e->error != Error::None) return Failed(*e);
  if (e->kind != Kind::Translate) return WrongForm("not a translation");
  const TrTable& t = *e->tr;
  const bool k = e->flags.k;
  Outcome o;
  std::string out;
  out.reserve(subject.size());
  int count = 0;
  int64_t lastOut = -1;  // the last character a translation wrote, for squeezing runs
  for (size_t i = 0; i < subject.size();) {
    size_t len = k ? CharLen(subject, i) : 1;
    uint32_t code = static_cast<unsigned char>(subject[i]);
    if (len == 2) code = (code << 8) | static_cast<unsigned char>(subject[i + 1]);
    bool deleted = false;
    uint32_t to = 0;
    if (t.Map(code, deleted, to)) {
      ++count;
      if (!deleted) {
        if (!(t.squeeze && lastOut == static_cast<int64_t>(to))) AppendCode(out, to);
        lastOut = to;
      }
    } else {
      out.append(subject.substr(i, len));
      lastOut = -1;
    }
    i += len;
  }
  if (count > 0) {
    o.count = count;
    o.text = std::move(out);
  }
  return o;
}

void ClearCache() { TheCache().Clear(); }
size_t CacheSize() { return TheCache().Size(); }
void SetJitEnabled(bool enabled) { TheCache().SetJit(enabled); }

}  // namespace tarn::regex
