#include "judge/listmatch.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "judge/multimatch.h"
#include "judge/normalize.h"
#include "judge/outcome.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "settings/mailaddr.h"
#include "settings/regexwrap.h"

namespace {

// Byte loops rather than the library's searches: every line of a long list goes through these, and
// the library calls memcmp or memchr once per byte or per call for texts this short.
bool StartsWith(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (s[i] != prefix[i]) return false;
  return true;
}

bool HasAnyOf(std::string_view s, std::string_view chars) {
  for (char c : s)
    for (char k : chars)
      if (c == k) return true;
  return false;
}

// Characters that act as pattern syntax once "." and "+" are escaped; "/" ends the pattern early.
bool HasPatternSyntax(std::string_view s, std::string_view syntax) { return HasAnyOf(s, syntax); }

bool HasWildcard(std::string_view entry) { return HasAnyOf(entry, "*?"); }

bool NoCaseFlag(std::string_view flags) { return HasAnyOf(flags, "i"); }

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Direct wildcard test with the same answers as "/^" + WildcardPattern + "$/ki" on an ASCII item:
// "*" any run of characters, "?" exactly one character, everything else literal ignoring ASCII case.
// The entry is read by characters, so a double-byte character never matches an ASCII byte.
bool GlobMatchAscii(std::string_view entry, std::string_view item) {
  size_t e = 0, t = 0;
  size_t starE = std::string_view::npos, starT = 0;
  while (t < item.size()) {
    if (e < entry.size() && entry[e] == '*') {
      starE = ++e;
      starT = t;
      continue;
    }
    if (e < entry.size()) {
      size_t len = tarn::CharLen(entry, e);
      if (entry[e] == '?') {
        ++e;
        ++t;
        continue;
      }
      if (len == 1 && FoldAscii(entry[e]) == FoldAscii(item[t])) {
        ++e;
        ++t;
        continue;
      }
    }
    if (starE == std::string_view::npos) return false;
    e = starE;
    t = ++starT;
  }
  while (e < entry.size() && entry[e] == '*') ++e;
  return e == entry.size();
}

// Splits a "\n"-joined list of extracted items.
std::vector<std::string_view> SplitItems(std::string_view joined) {
  std::vector<std::string_view> items;
  size_t from = 0;
  while (from <= joined.size()) {
    size_t nl = joined.find('\n', from);
    if (nl == std::string_view::npos) nl = joined.size();
    if (nl > from) items.push_back(joined.substr(from, nl - from));
    from = nl + 1;
  }
  return items;
}

// Forms of the text-list entries.
enum class TextForm { Plain, And, Regex, Fold, WordFold };

TextForm TextFormOf(std::string_view line) {
  if (StartsWith(line, "&&")) return TextForm::And;
  if (StartsWith(line, "##")) return TextForm::Regex;
  if (StartsWith(line, "^^")) return TextForm::Fold;
  if (StartsWith(line, "!!")) return TextForm::WordFold;
  return TextForm::Plain;
}

}  // namespace

int ListFileNumber(TListKind kind) {
  static const int numbers[] = {5, 1, 2, 7, 3, 4, 6};
  return numbers[static_cast<int>(kind)];
}

bool TCharText::Contains(std::string_view needle) {
  if (needle.empty()) return true;
  size_t from = 0;
  while (from + needle.size() <= text_.size()) {
    const void* hit = ::memmem(text_.data() + from, text_.size() - from, needle.data(), needle.size());
    if (!hit) return false;
    size_t p = static_cast<size_t>(static_cast<const char*>(hit) - text_.data());
    if (starts_.empty()) {
      starts_.assign(text_.size() + 1, 0);
      for (size_t i = 0; i < text_.size(); i += tarn::CharLen(text_, i)) starts_[i] = 1;
      starts_[text_.size()] = 1;
    }
    if (starts_[p]) return true;
    from = p + 1;
  }
  return false;
}

std::string WildcardPattern(std::string_view entry, std::string_view flags) {
  // Each replacement goes through the marker "</>", so a "</>" already in the entry is replaced too.
  std::string text(entry);
  auto replace = [&text](std::string_view what, std::string_view with) {
    for (size_t p = tarn::FindDbcs(text, what); p != std::string::npos; p = tarn::FindDbcs(text, what, p + 3))
      text.replace(p, what.size(), "</>");
    std::string out;
    size_t from = 0;
    for (size_t p = tarn::FindDbcs(text, "</>"); p != std::string::npos; p = tarn::FindDbcs(text, "</>", from)) {
      out.append(text, from, p - from);
      out.append(with);
      from = p + 3;
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
  };
  replace(".", "\\.");
  replace("+", "\\+");
  replace("?", ".");
  replace("*", ".*");
  return "/^" + text + "$/" + std::string(flags);
}

std::string SubdomainPattern(std::string_view domain, bool atEnd, std::string_view flags) {
  // "." goes through the marker "_QVRDNX_", then every marker becomes "\.", so a marker already in
  // the entry also becomes "\.".
  std::string text(domain);
  std::string out;
  for (size_t i = 0; i < text.size(); i += tarn::CharLen(text, i)) {
    if (text[i] == '.')
      out += "_QVRDNX_";
    else
      out.append(text, i, tarn::CharLen(text, i));
  }
  std::string escaped;
  size_t from = 0;
  for (size_t p = tarn::FindDbcs(out, "_QVRDNX_"); p != std::string::npos; p = tarn::FindDbcs(out, "_QVRDNX_", from)) {
    escaped.append(out, from, p - from);
    escaped += "\\.";
    from = p + 8;
  }
  escaped.append(out, from, std::string::npos);
  return "/@.+" + escaped + (atEnd ? "$/" : "[>,; ]/") + std::string(flags);
}

std::vector<std::string_view> AndParts(std::string_view rest) {
  // Reading "&&" as "&" and then splitting at "&" with empty parts dropped is splitting at "&".
  std::vector<std::string_view> parts;
  size_t from = 0;
  while (from <= rest.size()) {
    size_t amp = rest.find('&', from);  // 0x26 is never a trail byte
    if (amp == std::string_view::npos) amp = rest.size();
    if (amp > from) parts.push_back(rest.substr(from, amp - from));
    from = amp + 1;
  }
  return parts;
}

bool AddressEntryMatchesItem(std::string_view entry, std::string_view item, std::string_view flags) {
  bool noCase = NoCaseFlag(flags);
  if (!HasWildcard(entry)) {
    // Case matters only when the flags say so (rule files with their case digit lower-case both
    // sides themselves and pass "k").
    return noCase ? tarn::EqualsNoCase(entry, item) : entry == item;
  }
  if (noCase && IsAscii(item) && !HasPatternSyntax(entry, "\\^$|()[]{}/"))
    return GlobMatchAscii(entry, item);
  return RegexMatch(item, WildcardPattern(entry, flags));
}

bool SubdomainEntryMatches(std::string_view domain, std::string_view value, std::string_view flags) {
  bool noCase = NoCaseFlag(flags);
  if (noCase && IsAscii(domain) && !HasPatternSyntax(domain, "\\^$|?*+()[]{}/") &&
      value.find('\n') == std::string_view::npos) {
    // "@", at least one character, then the domain followed by a delimiter or the end. The first
    // "@" leaves the most room, so it is the only one to try.
    size_t at = tarn::FindDbcs(value, "@");
    if (at == std::string::npos || at + 1 >= value.size()) return false;
    size_t from = at + 1 + tarn::CharLen(value, at + 1);
    for (size_t p = tarn::FindDbcsNoCase(value, domain, from); p != std::string::npos;
         p = tarn::FindDbcsNoCase(value, domain, p + tarn::CharLen(value, p))) {
      size_t end = p + domain.size();
      if (end == value.size() || std::strchr(">,; ", value[end]) != nullptr) return true;
    }
    return false;
  }
  return RegexMatch(value, SubdomainPattern(domain, false, flags)) ||
         RegexMatch(value, SubdomainPattern(domain, true, flags));
}

namespace {

// An address entry against the value's extracted items (the "ki" tests of AddressEntryMatchesItem);
// an entry without wildcards is a comparison, and most items differ from it in length.
bool AnyItemMatches(std::string_view entry, const std::vector<std::string_view>& items) {
  const bool wild = HasWildcard(entry);
  for (std::string_view item : items)
    if (wild ? AddressEntryMatchesItem(entry, item, "ki") : tarn::EqualsNoCase(entry, item)) return true;
  return false;
}

}  // namespace

int MatchListEntryWalk(Ttrnmain& form, std::string_view value, const std::vector<std::string>& list) {
  if (value.empty() || list.empty()) return -1;
  TJudgeOutcome& o = JudgeOutcome();

  // The value's addresses and domains, extracted once per call on first need.
  bool extracted = false;
  std::string addressText, domainText;
  std::vector<std::string_view> addresses, domains;
  auto extract = [&] {
    if (extracted) return;
    extracted = true;
    ExtractAllAddresses(value, addressText);
    ExtractAllDomains(value, domainText);
    addresses = SplitItems(addressText);
    domains = SplitItems(domainText);
  };
  TCharText rawValue(value);

  for (size_t i = 0; i < list.size(); ++i) {
    PaceListLine(form, i);
    std::string_view entry = list[i];
    if (entry.empty()) continue;
    if (StartsWith(entry, "##<body>") || StartsWith(entry, "%%##<body>")) {
      o.AllowBodyRegex = 1;
      continue;
    }
    if (StartsWith(entry, "##") || StartsWith(entry, "%%##")) continue;
    uint8_t mark = 0;
    if (StartsWith(entry, "%%")) {
      entry.remove_prefix(2);
      mark = 1;
    }
    if (entry.empty()) continue;

    bool hit = false;
    if (StartsWith(entry, "@@")) {
      std::string_view domain = entry.substr(2);
      hit = RegexLibrary().Usable && !domain.empty() && SubdomainEntryMatches(domain, value, "ki");
    } else if (entry[0] == '@') {
      extract();
      hit = AnyItemMatches(entry, domains);
    } else if (tarn::FindDbcs(entry, "@") != std::string::npos) {
      extract();
      hit = AnyItemMatches(entry, addresses);
    } else {
      hit = rawValue.Contains(entry);
    }
    if (hit) {
      o.NoNotify = mark;
      return static_cast<int>(i);
    }
  }
  return -1;
}

int MatchTextListEntriesWalk(Ttrnmain& form, const std::vector<std::string>& list, TTextTarget target,
                             std::string_view targetText, const std::vector<std::string>* bodyLines, int converted) {
  if (list.empty()) return -1;
  if ((target == TTextTarget::Subject || target == TTextTarget::Header) && targetText.empty()) return -1;

  // Which forms the list holds: a pass without lines of its form is not walked at all.
  bool has[5] = {};
  for (const auto& line : list)
    if (!line.empty()) has[static_cast<int>(TextFormOf(line))] = true;

  // The plain and "&&" passes of the body look at every body line; an entry never holds a line
  // break, so a search over the lines joined by "\n" finds exactly what a search per line finds.
  std::string joinedBody;
  if (target == TTextTarget::Body && bodyLines && (has[0] || has[1])) joinedBody = tarn::JoinLines(*bodyLines, "\n");
  bool useLines = target == TTextTarget::Body && bodyLines;
  TCharText plainTarget(useLines ? std::string_view(joinedBody) : targetText);

  // Pass 1: plain entries.
  if (has[0]) {
    for (size_t i = 0; i < list.size(); ++i) {
      PaceListLine(form, i);
      const std::string& line = list[i];
      if (line.empty() || TextFormOf(line) != TextForm::Plain) continue;
      if (plainTarget.Contains(line)) return static_cast<int>(i);
    }
  }

  // Pass 2: "&&" entries; every part somewhere in the target. No part at all matches nothing.
  if (has[1]) {
    for (size_t i = 0; i < list.size(); ++i) {
      PaceListLine(form, i);
      const std::string& line = list[i];
      if (TextFormOf(line) != TextForm::And) continue;
      auto parts = AndParts(std::string_view(line).substr(2));
      if (parts.empty()) continue;
      bool all = true;
      for (size_t k = 0; k < parts.size() && all; ++k) {
        PaceListPart(k);
        all = plainTarget.Contains(parts[k]);
      }
      if (all) return static_cast<int>(i);
    }
  }

  // Pass 3: "##" patterns on the target text (the whole prepared body for the body list).
  if (has[2] && RegexLibrary().Usable) {
    for (size_t i = 0; i < list.size(); ++i) {
      PaceListLine(form, i, true);
      const std::string& line = list[i];
      if (TextFormOf(line) != TextForm::Regex) continue;
      if (RegexMatch(targetText, std::string_view(line).substr(2))) return static_cast<int>(i);
    }
  }

  if (targetText.size() >= kFoldTargetLimit || (!has[3] && !has[4])) return -1;
  TFoldTarget foldTarget = target == TTextTarget::Subject  ? TFoldTarget::Subject
                           : target == TTextTarget::Header ? TFoldTarget::Header
                           : converted                     ? TFoldTarget::ConvertedBody
                                                           : TFoldTarget::Body;

  // Passes 4 and 5: folded entries against the fold caches of the mail.
  for (int level = 1; level <= 2; ++level) {
    TextForm form_ = level == 1 ? TextForm::Fold : TextForm::WordFold;
    if (!has[static_cast<int>(form_)]) continue;
    TCharText folded(FoldedMailText(form, foldTarget, targetText, level));
    for (size_t i = 0; i < list.size(); ++i) {
      PaceListLine(form, i);
      const std::string& line = list[i];
      if (TextFormOf(line) != form_) continue;
      const std::string& entry = FoldedEntry(form, std::string_view(line).substr(2), level == 1 ? 1 : 3);
      if (!entry.empty() && folded.Contains(entry)) return static_cast<int>(i);
    }
  }
  return -1;
}

// ---- Indexed lists ----
//
// A long list is not walked entry by entry for every field of every mail: its entries are sorted
// once into lookups by form (exact addresses and domains in hash tables, wildcard entries by their
// literal head or tail, "@@" domains by their length, plain strings in multi-string matchers), and a
// mail's text is looked up in each. Every lookup yields the entries that match, and the answer is
// the smallest line number among them: the first match in file order, exactly as the walk gives it.
// Entries the lookups cannot sort (wildcards with pattern syntax, "@@" domains outside ASCII, and
// every "##" pattern) are tried one by one in file order as before.

namespace {

constexpr int kNoMatch = INT_MAX;

uint8_t LowerByte(char c) {
  const auto b = static_cast<uint8_t>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b - 'A' + 'a') : b;
}

// The character starts of a text, built on the first need.
class TStarts {
 public:
  explicit TStarts(std::string_view text) : text_(text) {}
  bool At(size_t p) {
    if (map_.empty()) {
      map_.assign(text_.size() + 1, 0);
      for (size_t i = 0; i < text_.size(); i += tarn::CharLen(text_, i)) map_[i] = 1;
      map_[text_.size()] = 1;
    }
    return map_[p] != 0;
  }

 private:
  std::string_view text_;
  std::vector<uint8_t> map_;
};

// The smallest id of a needle found at a character start of text, below best.
int FirstAtStart(const TMultiMatcher& m, std::string_view text, int best) {
  if (m.Empty()) return best;
  TStarts starts(text);
  m.Search(text, [&](int id, size_t start) {
    if (id < best && starts.At(start)) best = id;
    return true;
  });
  return best;
}

// Lines grouped under a case-folded key, for wildcard entries by their literal end or start.
struct TKeyedLines {
  std::unordered_map<std::string, std::vector<int>> lines;
  std::vector<size_t> lengths;  // the distinct key lengths
  void Add(std::string key, int line) {
    if (std::find(lengths.begin(), lengths.end(), key.size()) == lengths.end()) lengths.push_back(key.size());
    lines[std::move(key)].push_back(line);
  }
};

// Address entries with "*" or "?" of one kind (domain or address).
struct TWildEntries {
  TKeyedLines byTail, byHead;  // the literal text after the last or before the first wildcard
  std::vector<int> always;     // no literal end or start, or pattern syntax: tried on every item
  std::vector<int> all;        // every one, for items outside ASCII (the pattern wrapper decides)
  bool Empty() const { return all.empty(); }
};

class TAddressIndex {
 public:
  explicit TAddressIndex(const std::vector<std::string>& list) {
    entries_.resize(list.size());
    for (size_t k = 0; k < list.size(); ++k) {
      const int i = static_cast<int>(k);
      std::string_view entry = list[k];
      if (entry.empty()) continue;
      if (StartsWith(entry, "##<body>") || StartsWith(entry, "%%##<body>")) {
        if (firstBodyRegex_ < 0) firstBodyRegex_ = i;
        continue;
      }
      if (StartsWith(entry, "##") || StartsWith(entry, "%%##")) continue;
      if (StartsWith(entry, "%%")) entry.remove_prefix(2);
      if (entry.empty()) continue;
      entries_[k] = entry;
      if (StartsWith(entry, "@@")) {
        std::string_view domain = entry.substr(2);
        if (domain.empty()) continue;
        subdomainAll_.push_back(i);
        if (IsAscii(domain) && !HasPatternSyntax(domain, "\\^$|?*+()[]{}/")) {
          std::string key = tarn::LowerAscii(domain);
          if (std::find(subdomainLengths_.begin(), subdomainLengths_.end(), key.size()) == subdomainLengths_.end())
            subdomainLengths_.push_back(key.size());
          subdomain_.emplace(std::move(key), i);  // the first line of a key stays
        } else {
          subdomainOther_.push_back(i);
        }
      } else if (entry[0] == '@') {
        AddItemEntry(entry, i, domainExact_, domainWild_);
      } else if (tarn::FindDbcs(entry, "@") != std::string::npos) {
        AddItemEntry(entry, i, addressExact_, addressWild_);
      } else {
        plain_.Add(entry, i);
      }
    }
  }

  int Match(std::string_view value) const {
    int best = FirstAtStart(plain_, value, kNoMatch);
    best = MatchSubdomains(value, best);
    if (!domainExact_.empty() || !domainWild_.Empty()) {
      std::string joined;
      ExtractAllDomains(value, joined);
      best = MatchItems(SplitItems(joined), domainExact_, domainWild_, best);
    }
    if (!addressExact_.empty() || !addressWild_.Empty()) {
      std::string joined;
      ExtractAllAddresses(value, joined);
      best = MatchItems(SplitItems(joined), addressExact_, addressWild_, best);
    }
    return best;
  }

  int FirstBodyRegex() const { return firstBodyRegex_; }

 private:
  void AddItemEntry(std::string_view entry, int i, std::unordered_map<std::string, int>& exact, TWildEntries& wild) {
    if (!HasWildcard(entry)) {
      exact.emplace(tarn::LowerAscii(entry), i);
      return;
    }
    wild.all.push_back(i);
    const size_t first = entry.find_first_of("*?"), last = entry.find_last_of("*?");
    if (HasPatternSyntax(entry, "\\^$|()[]{}/")) {
      wild.always.push_back(i);
    } else if (last + 1 < entry.size()) {
      wild.byTail.Add(tarn::LowerAscii(entry.substr(last + 1)), i);
    } else if (first > 0) {
      wild.byHead.Add(tarn::LowerAscii(entry.substr(0, first)), i);
    } else {
      wild.always.push_back(i);
    }
  }

  int MatchItems(const std::vector<std::string_view>& items, const std::unordered_map<std::string, int>& exact,
                 const TWildEntries& wild, int best) const {
    std::vector<int> candidates;
    for (std::string_view item : items) {
      const std::string folded = tarn::LowerAscii(item);
      if (auto it = exact.find(folded); it != exact.end()) best = std::min(best, it->second);
      if (wild.Empty()) continue;
      candidates.clear();
      if (IsAscii(item)) {
        // An item matches a wildcard entry only if it ends with the entry's literal end (starts with
        // its literal start).
        for (size_t len : wild.byTail.lengths) {
          if (len > folded.size()) continue;
          auto it = wild.byTail.lines.find(folded.substr(folded.size() - len));
          if (it != wild.byTail.lines.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
        }
        for (size_t len : wild.byHead.lengths) {
          if (len > folded.size()) continue;
          auto it = wild.byHead.lines.find(folded.substr(0, len));
          if (it != wild.byHead.lines.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
        }
        candidates.insert(candidates.end(), wild.always.begin(), wild.always.end());
        std::sort(candidates.begin(), candidates.end());
      } else {
        candidates = wild.all;
      }
      for (int i : candidates) {
        if (i >= best) break;
        if (AddressEntryMatchesItem(entries_[static_cast<size_t>(i)], item, "ki")) {
          best = i;
          break;
        }
      }
    }
    return best;
  }

  // "@@" entries: the direct test of SubdomainEntryMatches looked up by domain length at every place
  // a domain may end (a delimiter or the end of the value).
  int MatchSubdomains(std::string_view value, int best) const {
    if (subdomainAll_.empty() || !RegexLibrary().Usable) return best;
    auto tryEach = [&](const std::vector<int>& lines) {
      for (int i : lines) {
        if (i >= best) break;
        if (SubdomainEntryMatches(entries_[static_cast<size_t>(i)].substr(2), value, "ki")) {
          best = i;
          break;
        }
      }
    };
    if (value.find('\n') != std::string_view::npos) {
      tryEach(subdomainAll_);
      return best;
    }
    tryEach(subdomainOther_);
    if (subdomain_.empty()) return best;
    const size_t at = tarn::FindDbcs(value, "@");
    if (at == std::string::npos || at + 1 >= value.size()) return best;
    const size_t from = at + 1 + tarn::CharLen(value, at + 1);
    TStarts starts(value);
    std::string key;
    for (size_t end = from; end <= value.size(); ++end) {
      if (end < value.size() && std::memchr(">,; ", value[end], 5) == nullptr) continue;  // the NUL counts too
      for (size_t len : subdomainLengths_) {
        if (len > end || end - len < from || !starts.At(end - len)) continue;
        key.clear();
        bool ascii = true;
        for (size_t p = end - len; p < end && ascii; ++p) {
          ascii = static_cast<uint8_t>(value[p]) < 0x80;
          key += static_cast<char>(LowerByte(value[p]));
        }
        if (!ascii) continue;
        if (auto it = subdomain_.find(key); it != subdomain_.end()) best = std::min(best, it->second);
      }
    }
    return best;
  }

  std::vector<std::string_view> entries_;  // each line without its "%%" mark (views into the list)
  int firstBodyRegex_ = -1;
  TMultiMatcher plain_;
  std::unordered_map<std::string, int> domainExact_, addressExact_;
  TWildEntries domainWild_, addressWild_;
  std::unordered_map<std::string, int> subdomain_;
  std::vector<size_t> subdomainLengths_;
  std::vector<int> subdomainOther_, subdomainAll_;
};

class TTextIndex {
 public:
  explicit TTextIndex(const std::vector<std::string>& list) : list_(list) {
    std::unordered_map<std::string_view, int> partIds;
    for (size_t k = 0; k < list.size(); ++k) {
      const std::string& line = list[k];
      const int i = static_cast<int>(k);
      if (line.empty()) continue;
      const TextForm f = TextFormOf(line);
      has_[static_cast<int>(f)] = true;
      switch (f) {
        case TextForm::Plain:
          plain_.Add(line, i);
          break;
        case TextForm::And: {
          auto parts = AndParts(std::string_view(line).substr(2));
          if (parts.empty()) break;
          std::vector<int> ids;
          for (std::string_view part : parts) {
            auto [it, added] = partIds.emplace(part, static_cast<int>(partIds.size()));
            if (added) parts_.Add(part, it->second);
            ids.push_back(it->second);
          }
          andLines_.push_back({i, std::move(ids)});
          break;
        }
        case TextForm::Regex:
          regexLines_.push_back(i);
          break;
        case TextForm::Fold:
          foldLines_[0].push_back(i);
          break;
        case TextForm::WordFold:
          foldLines_[1].push_back(i);
          break;
      }
    }
    partCount_ = partIds.size();
  }

  bool Has(TextForm f) const { return has_[static_cast<int>(f)]; }

  int MatchPlain(std::string_view text) const {
    const int i = FirstAtStart(plain_, text, kNoMatch);
    return i == kNoMatch ? -1 : i;
  }

  int MatchAnd(std::string_view text) const {
    if (andLines_.empty()) return -1;
    std::vector<uint8_t> found(partCount_, 0);
    TStarts starts(text);
    parts_.Search(text, [&](int id, size_t start) {
      if (!found[static_cast<size_t>(id)] && starts.At(start)) found[static_cast<size_t>(id)] = 1;
      return true;
    });
    for (const auto& [line, ids] : andLines_) {
      bool all = true;
      for (int id : ids) all = all && found[static_cast<size_t>(id)];
      if (all) return line;
    }
    return -1;
  }

  const std::vector<int>& RegexLines() const { return regexLines_; }

  // level 1: the "^^" entries, 2: the "!!" entries, each folded as the walk folds it. The "!!"
  // entries are folded again when the word file changes.
  int MatchFolded(Ttrnmain& form, int level, std::string_view foldedText) {
    TFolded& f = folded_[level - 1];
    const unsigned generation = level == 2 ? WordRulesGeneration(form) : 0;
    if (!f.built || f.generation != generation) {
      f.matcher = TMultiMatcher();
      for (int i : foldLines_[level - 1])
        f.matcher.Add(FoldedEntry(form, std::string_view(list_[static_cast<size_t>(i)]).substr(2), level == 1 ? 1 : 3),
                      i);
      f.built = true;
      f.generation = generation;
    }
    const int i = FirstAtStart(f.matcher, foldedText, kNoMatch);
    return i == kNoMatch ? -1 : i;
  }

 private:
  struct TFolded {
    TMultiMatcher matcher;
    bool built = false;
    unsigned generation = 0;
  };
  const std::vector<std::string>& list_;  // the cache's own copy, which outlives the index
  bool has_[5] = {};
  TMultiMatcher plain_, parts_;
  size_t partCount_ = 0;
  std::vector<std::pair<int, std::vector<int>>> andLines_;
  std::vector<int> regexLines_;
  std::vector<int> foldLines_[2];
  TFolded folded_[2];
};

// The indexes of the lists in use, each with a copy of the list it was built from. A list is
// compared with its copy at its first use in a mail (JudgeOutcome().MailSerial) and, while its
// storage, size and ends stay the same, trusted for the rest of that mail: the lists are loaded at
// the start of a check run or a quick test, and no judgement changes them.
template <class Index>
class TIndexCache {
 public:
  Index& For(const std::vector<std::string>& list) {
    const uint64_t serial = JudgeOutcome().MailSerial;
    for (auto& e : entries_) {
      if (e->source != &list) continue;
      if (serial != 0 && e->serial == serial && e->copy.size() == list.size() && e->data == list.data() &&
          e->copy.front() == list.front() && e->copy.back() == list.back())
        return *e->index;
      if (e->copy == list) {
        e->serial = serial;
        e->data = list.data();
        return *e->index;
      }
      e = Make(list, serial);
      return *e->index;
    }
    if (entries_.size() >= kEntries) entries_.erase(entries_.begin());
    entries_.push_back(Make(list, serial));
    return *entries_.back()->index;
  }

 private:
  struct TEntry {
    const std::vector<std::string>* source = nullptr;
    const std::string* data = nullptr;  // the list's storage when last compared
    std::vector<std::string> copy;
    uint64_t serial = 0;
    std::unique_ptr<Index> index;
  };
  static std::unique_ptr<TEntry> Make(const std::vector<std::string>& list, uint64_t serial) {
    auto e = std::make_unique<TEntry>();
    e->source = &list;
    e->data = list.data();
    e->copy = list;
    e->serial = serial;
    e->index = std::make_unique<Index>(e->copy);
    return e;
  }
  static constexpr size_t kEntries = 8;
  std::vector<std::unique_ptr<TEntry>> entries_;
};

TIndexCache<TAddressIndex>& AddressIndexes() {
  static TIndexCache<TAddressIndex> cache;
  return cache;
}

TIndexCache<TTextIndex>& TextIndexes() {
  static TIndexCache<TTextIndex> cache;
  return cache;
}

}  // namespace

int MatchListEntry(Ttrnmain& form, std::string_view value, const std::vector<std::string>& list) {
  if (list.size() < kListIndexMinEntries) return MatchListEntryWalk(form, value, list);
  if (value.empty()) return -1;
  TJudgeOutcome& o = JudgeOutcome();
  PaceListLine(form, 0);
  const TAddressIndex& index = AddressIndexes().For(list);
  const int best = index.Match(value);
  if (index.FirstBodyRegex() >= 0 && index.FirstBodyRegex() < best) o.AllowBodyRegex = 1;
  if (best == kNoMatch) return -1;
  o.NoNotify = StartsWith(list[static_cast<size_t>(best)], "%%") ? 1 : 0;
  return best;
}

int MatchTextListEntries(Ttrnmain& form, const std::vector<std::string>& list, TTextTarget target,
                         std::string_view targetText, const std::vector<std::string>* bodyLines, int converted) {
  if (list.size() < kListIndexMinEntries) {
    return MatchTextListEntriesWalk(form, list, target, targetText, bodyLines, converted);
  }
  if ((target == TTextTarget::Subject || target == TTextTarget::Header) && targetText.empty()) return -1;
  TTextIndex& index = TextIndexes().For(list);

  // Plain and "&&" entries on the body look at every body line (see the walk).
  std::string joinedBody;
  const bool useLines = target == TTextTarget::Body && bodyLines;
  if (useLines && (index.Has(TextForm::Plain) || index.Has(TextForm::And))) joinedBody = tarn::JoinLines(*bodyLines, "\n");
  const std::string_view plainTarget = useLines ? std::string_view(joinedBody) : targetText;

  if (index.Has(TextForm::Plain)) {
    PaceListLine(form, 0);
    if (int i = index.MatchPlain(plainTarget); i >= 0) return i;
  }
  if (index.Has(TextForm::And)) {
    PaceListLine(form, 0);
    if (int i = index.MatchAnd(plainTarget); i >= 0) return i;
  }
  if (index.Has(TextForm::Regex) && RegexLibrary().Usable) {
    for (int i : index.RegexLines()) {
      PaceListLine(form, static_cast<size_t>(i), true);
      if (RegexMatch(targetText, std::string_view(list[static_cast<size_t>(i)]).substr(2))) return i;
    }
  }

  if (targetText.size() >= kFoldTargetLimit || (!index.Has(TextForm::Fold) && !index.Has(TextForm::WordFold))) return -1;
  TFoldTarget foldTarget = target == TTextTarget::Subject  ? TFoldTarget::Subject
                           : target == TTextTarget::Header ? TFoldTarget::Header
                           : converted                     ? TFoldTarget::ConvertedBody
                                                           : TFoldTarget::Body;
  for (int level = 1; level <= 2; ++level) {
    if (!index.Has(level == 1 ? TextForm::Fold : TextForm::WordFold)) continue;
    PaceListLine(form, 0);
    if (int i = index.MatchFolded(form, level, FoldedMailText(form, foldTarget, targetText, level)); i >= 0) return i;
  }
  return -1;
}
