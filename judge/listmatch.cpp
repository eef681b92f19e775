#include "judge/listmatch.h"

#include <cstring>

#include "judge/normalize.h"
#include "judge/outcome.h"
#include "platform/cp932.h"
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

int MatchListEntry(Ttrnmain& form, std::string_view value, const std::vector<std::string>& list) {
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

int MatchTextListEntries(Ttrnmain& form, const std::vector<std::string>& list, TTextTarget target,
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
  if (target == TTextTarget::Body && bodyLines && (has[0] || has[1])) {
    size_t total = 0;
    for (const auto& l : *bodyLines) total += l.size() + 1;
    joinedBody.reserve(total);
    for (const auto& l : *bodyLines) {
      joinedBody += l;
      joinedBody += '\n';
    }
  }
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
