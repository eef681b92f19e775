#include "judge/normalize.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <unordered_map>

#include "app/trnmain.h"
#include "platform/cp932.h"
#include "platform/fileio.h"

namespace {

// Full-width sign -> half-width sign, in the order of the width table.
constexpr const char kWideSigns[] = "　！”＃＄％＆’（）＊＋，－．／：；＜＝＞？＠［￥］＾＿‘｛｜｝～";
constexpr const char kNarrowSigns[] = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

// Double-byte code (lead << 8 | trail) -> ASCII byte, 0 when the character is not folded.
const std::array<char, 65536>& WidthTable() {
  static const std::array<char, 65536> table = [] {
    std::array<char, 65536> t{};
    std::string_view wide(kWideSigns);
    size_t k = 0;
    for (size_t i = 0; i + 1 < wide.size() && kNarrowSigns[k]; i += 2, ++k) {
      unsigned code = static_cast<unsigned char>(wide[i]) << 8 | static_cast<unsigned char>(wide[i + 1]);
      t[code] = kNarrowSigns[k];
    }
    std::string digit0 = "０", lowerA = "ａ", upperA = "Ｚ";
    auto code = [](const std::string& s) {
      return static_cast<unsigned>(static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]));
    };
    for (unsigned d = 0; d < 10; ++d) t[code(digit0) + d] = static_cast<char>('0' + d);
    for (unsigned c = 0; c < 26; ++c) t[code(lowerA) + c] = static_cast<char>('a' + c);
    for (unsigned c = 0; c < 26; ++c) t[code(upperA) - 25 + c] = static_cast<char>('a' + c);
    return t;
  }();
  return table;
}

// Left-to-right pass that replaces each occurrence once (the replacement is not searched again).
size_t ReplaceEachOnce(std::string& text, std::string_view search, std::string_view replacement) {
  size_t count = 0, from = 0;
  std::string out;
  for (size_t p = tarn::FindDbcs(text, search); p != std::string::npos; p = tarn::FindDbcs(text, search, from)) {
    out.append(text, from, p - from);
    out.append(replacement);
    from = p + search.size();
    ++count;
  }
  if (count) {
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return count;
}

struct WordFileCache {
  std::string path;
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  std::vector<std::string> rules;
  unsigned generation = 0;  // raised whenever the rules change
};

WordFileCache& WordCache() {
  static WordFileCache cache;
  return cache;
}

}  // namespace

void FoldFullWidth(std::string& text) {
  const auto& table = WidthTable();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = tarn::CharLen(text, i);
    if (len == 2) {
      unsigned code = static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1]);
      if (char c = table[code]) {
        out += c;
        i += 2;
        continue;
      }
    }
    out.append(text, i, len);
    i += len;
  }
  text = std::move(out);
}

size_t RewriteUntilAbsent(std::string& text, std::string_view search, std::string_view replacement) {
  if (search.empty() || text.size() < search.size()) return 0;
  if (tarn::FindDbcs(replacement, search) != std::string::npos) return ReplaceEachOnce(text, search, replacement);
  if (tarn::FindDbcs(text, search) == std::string::npos) return 0;

  // Leftmost rewriting as one scan: characters move from the input to the output one by one; when
  // the output ends with the search text (starting at a character boundary) that is the leftmost
  // occurrence, and it is taken off and the replacement is put back in front of the input, so an
  // occurrence that the replacement forms with its neighbours is found as a search from the start
  // would find it.
  const size_t cap = text.size() + 1024;
  std::string out;
  std::vector<uint8_t> starts;  // 1 where a character of out begins
  out.reserve(text.size());
  starts.reserve(text.size());
  std::vector<size_t> injected;  // read positions inside replacement, innermost last
  size_t pos = 0, count = 0;
  auto push = [&](std::string_view src, size_t at, size_t len) {
    starts.push_back(1);
    starts.insert(starts.end(), len - 1, 0);
    out.append(src.substr(at, len));
  };
  while (pos < text.size() || !injected.empty()) {
    if (!injected.empty()) {
      size_t& at = injected.back();
      size_t len = tarn::CharLen(replacement, at);
      push(replacement, at, len);
      at += len;
      if (at >= replacement.size()) injected.pop_back();
    } else {
      size_t len = tarn::CharLen(text, pos);
      push(text, pos, len);
      pos += len;
    }
    if (out.size() < search.size()) continue;
    size_t start = out.size() - search.size();
    if (!starts[start] || std::memcmp(out.data() + start, search.data(), search.size()) != 0) continue;
    out.resize(start);
    starts.resize(start);
    ++count;
    if (count >= cap) {
      // A rule that keeps forming new occurrences: stop rewriting, keep the rest as it stands.
      out.append(replacement);
      for (size_t k = injected.size(); k-- > 0;) out.append(replacement.substr(injected[k]));
      out.append(text, pos, std::string::npos);
      text = std::move(out);
      return count;
    }
    if (!replacement.empty()) injected.push_back(0);
  }
  text = std::move(out);
  return count;
}

void ApplyWordRules(std::string& text, const std::vector<std::string>& rules, const std::function<void()>& beforeEachRule) {
  for (const std::string& line : rules) {
    if (beforeEachRule) beforeEachRule();
    if (line.empty()) continue;
    size_t comma = line.find(',');  // "," is a single-byte character: never a trail byte
    if (comma == std::string::npos || comma == 0 || comma + 1 == line.size()) {
      RewriteUntilAbsent(text, line, "");
    } else {
      std::string first = tarn::LowerAscii(std::string_view(line).substr(0, comma));
      std::string second = tarn::LowerAscii(std::string_view(line).substr(comma + 1));
      RewriteUntilAbsent(text, first, second);
    }
  }
}

const std::vector<std::string>& WordRules(const std::string& path) {
  WordFileCache& c = WordCache();
  struct stat st {};
  bool present = ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  bool same = c.path == path && c.present == present &&
              (!present || (c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
                            c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec));
  if (same) return c.rules;
  c.path = path;
  c.present = present;
  c.rules.clear();
  if (present) {
    c.dev = st.st_dev;
    c.ino = st.st_ino;
    c.size = st.st_size;
    c.mtime = st.st_mtim;
    std::vector<std::string> lines;
    // A read error leaves no rules; the next call tries again only when the file changes.
    if (tarn::LoadLines(path, lines) == tarn::ReadStatus::Ok) c.rules = std::move(lines);
  }
  ++c.generation;
  return c.rules;
}

void NormalizeForMatch(Ttrnmain& form, std::string& text, int mode) {
  if (mode != 1 && mode != 2 && mode != 3) return;
  if (mode != 2) {
    FoldFullWidth(text);
    KeepAliveDuringJudge(form);
  }
  if (mode != 1) ApplyWordRules(text, WordRules(WordFilePath(form)), [&form] { KeepAliveDuringJudge(form); });
}

const std::string& FoldedMailText(Ttrnmain& form, TFoldTarget target, std::string_view text, int level) {
  TJudgeOutcome& o = JudgeOutcome();
  int t = static_cast<int>(target);
  if (!o.FoldCacheBuilt[t][0]) {
    o.FoldCache[t][0] = tarn::LowerAscii(text);
    NormalizeForMatch(form, o.FoldCache[t][0], 1);
    o.FoldCacheBuilt[t][0] = true;
  }
  if (level < 2) return o.FoldCache[t][0];
  if (!o.FoldCacheBuilt[t][1]) {
    o.FoldCache[t][1] = o.FoldCache[t][0];
    NormalizeForMatch(form, o.FoldCache[t][1], 2);
    o.FoldCacheBuilt[t][1] = true;
  }
  return o.FoldCache[t][1];
}

const std::string& FoldedEntry(Ttrnmain& form, std::string_view entry, int mode) {
  struct EntryCache {
    std::string path;
    unsigned generation = ~0u;
    std::unordered_map<std::string, std::string> folded[2];
  };
  static EntryCache cache;
  constexpr size_t kMaxEntries = 200000;  // a bound on memory; a long list is folded again after

  const std::string path = WordFilePath(form);
  if (mode == 3) {
    WordRules(path);  // refresh: a changed word file changes every mode-3 fold
    if (cache.path != path || cache.generation != WordCache().generation) {
      cache.folded[1].clear();
      cache.path = path;
      cache.generation = WordCache().generation;
    }
  }
  auto& map = cache.folded[mode == 3 ? 1 : 0];
  std::string key(entry);
  auto it = map.find(key);
  if (it != map.end()) {
    KeepAliveDuringJudge(form);
    return it->second;
  }
  if (map.size() >= kMaxEntries) map.clear();
  std::string folded = tarn::LowerAscii(entry);
  NormalizeForMatch(form, folded, mode);
  return map.emplace(std::move(key), std::move(folded)).first->second;
}

std::string WordFilePath(Ttrnmain& form) { return form.Paths.At("tarnwk.nul"); }

unsigned WordRulesGeneration(Ttrnmain& form) {
  WordRules(WordFilePath(form));
  return WordCache().generation;
}
