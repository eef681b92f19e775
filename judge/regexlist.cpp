/*
 * Parses and applies regular-expression rules: address-list entries marked "##" and LIST06 lines
 * of comment, target and pattern. Both scanners walk their list in order, call PaceListLine with
 * each index and stop at the first hit. The stage chooses which entries apply by passing or
 * withholding the body text. A hit writes to the shared JudgeOutcome, either the "%%" mark into
 * NoNotify or the comment marks through ApplyCommentMarks.
 */
#include "judge/regexlist.h"

#include "judge/outcome.h"
#include "platform/cp932.h"
#include "settings/regexwrap.h"

namespace {

constexpr size_t kFieldMax = 1023;
constexpr size_t kPatternMax = 51199;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Every byte up to 0x20 (space and control characters) is blank. CP932 lead and trail bytes all
// lie above that, so trimming never splits a double-byte character.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return TrimRight(s);
}

std::string Cut(std::string_view s, size_t max) { return std::string(tarn::CutBytes(s, max)); }

// The value of a header line: the text after its first ": "; empty when the line has none.
std::string_view HeaderValue(std::string_view line) {
  // Only the first ": " splits the line, so "Subject: Re: hi" gives "Re: hi".
  size_t p = line.find(": ");
  return p == std::string_view::npos ? std::string_view() : line.substr(p + 2);
}

}  // namespace

std::optional<TRegexListLine> ParseRegexListLine(std::string_view line) {
  // A leading "=" switches the line off; an empty line is skipped too.
  if (line.empty() || line[0] == '=') return std::nullopt;
  // "," is a single-byte character below 0x40: never the trail byte of a double-byte character.
  size_t c1 = line.find(',');
  if (c1 == std::string_view::npos) return std::nullopt;
  size_t c2 = line.find(',', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  TRegexListLine out;
  out.Comment = Cut(TrimRight(line.substr(0, c1)), kFieldMax);
  // Only the first two commas split the line, so "spam , Subject: , /a,b/" gives the comment
  // "spam", the target "Subject:" and the pattern "/a,b/".
  out.Target = Cut(Trim(line.substr(c1 + 1, c2 - c1 - 1)), kFieldMax);
  out.Pattern = Cut(Trim(line.substr(c2 + 1)), kPatternMax);
  // An empty target is rejected just like an empty pattern.
  if (out.Target.empty() || out.Pattern.empty()) return std::nullopt;
  return out;
}

int MatchListRegexEntries(Ttrnmain& form, std::string_view headerText, std::optional<std::string_view> bodyText,
                          const std::vector<std::string>& list) {
  if (!RegexLibrary().Usable) return -1;
  if (headerText.empty() && !bodyText) return -1;
  for (size_t i = 0; i < list.size(); ++i) {
    PaceListLine(form, i);
    std::string_view entry = list[i];
    // Entries without "##" or "%%##" at the start are ordinary list entries and are not tried
    // here.
    if (!StartsWith(entry, "##") && !StartsWith(entry, "%%##")) continue;
    uint8_t mark = 0;
    if (StartsWith(entry, "%%")) {
      entry.remove_prefix(2);
      mark = 1;
    }
    // The "%%" mark, if any, is already removed, so this drops the "##".
    entry.remove_prefix(2);

    bool hit = false;
    if (StartsWith(entry, "<body>")) {
      if (!bodyText) continue;
      entry.remove_prefix(6);
      size_t sep = tarn::FindDbcs(entry, "##");
      if (sep != std::string::npos) {
        std::string_view bodyPattern = entry.substr(0, sep), headerPattern = entry.substr(sep + 2);
        // The header pattern is tried first; the body pattern runs only when it matches.
        hit = RegexMatch(headerText, headerPattern) && RegexMatch(*bodyText, bodyPattern);
      } else {
        hit = RegexMatch(*bodyText, entry);
      }
    } else {
      // Header entries are tried only in the header stage (no body text) and only on a non-empty
      // header.
      if (bodyText || headerText.empty()) continue;
      hit = RegexMatch(headerText, entry);
    }
    if (hit) {
      // NoNotify takes the mark either way, so a plain "##" hit sets it to 0.
      JudgeOutcome().NoNotify = mark;
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool JudgeByRegexDenyList(Ttrnmain& form, std::string_view headerText, std::optional<std::string_view> bodyText,
                          const std::vector<std::string>& headerLines, const std::vector<std::string>& list06,
                          std::string& reasonOut) {
  TJudgeOutcome& o = JudgeOutcome();
  for (size_t i = 0; i < list06.size(); ++i) {
    PaceListLine(form, i);
    auto rule = ParseRegexListLine(list06[i]);
    if (!rule) continue;
    bool bodyTarget = tarn::EqualsNoCase(rule->Target, "<body>");
    // The count rises for each active "<body>" line reached, in either stage, before any matching.
    if (bodyTarget) ++o.RegexBodyEntryCount;

    bool hit = false;
    // A target that does not fit the stage gives no hit: header targets count only without body
    // text, and "<body>" only with it.
    if (!bodyText && !bodyTarget) {
      if (tarn::EqualsNoCase(rule->Target, "<header>")) {
        hit = RegexMatch(headerText, rule->Pattern);
      } else {
        for (const std::string& line : headerLines) {
          // The target is compared case-insensitively with the start of the whole line, so
          // "Subject:" matches "subject: x" but "To:" never matches "Reply-To:". Each such line is
          // tried until one matches.
          if (!tarn::StartsWithNoCase(line, rule->Target)) continue;
          if ((hit = RegexMatch(HeaderValue(line), rule->Pattern))) break;
        }
      }
    } else if (bodyText && bodyTarget) {
      hit = RegexMatch(*bodyText, rule->Pattern);
    }
    if (hit) {
      reasonOut = FormatReason(reason::kRegexList, {rule->Pattern, rule->Target, rule->Comment});
      ApplyCommentMarks(rule->Comment);
      return true;
    }
  }
  return false;
}
