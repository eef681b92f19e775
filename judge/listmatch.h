// The list files and the two matchers that apply their entries to a mail.
//
// Seven lists (LIST01.TXT to LIST07.TXT, CP932, one entry per line) are tidied and loaded at the
// start of every check run. A matcher answers one question: which line of the list matches the given
// text first (its index from 0, or -1). The judging stages decide which list is applied to which
// field and what follows from a match. Empty lines are skipped; nothing is trimmed, so spaces are part
// of an entry. Every search respects double-byte characters: an entry never matches inside one (an
// entry "@" never matches the trail byte 0x40 of "　").
//
// Address lists (allow list, sender list, recipient list, and the temporary list of an account's
// required addresses), by the way the entry begins after an optional "%%" (the no-notice mark):
//   "##..." "##<body>..."   regular-expression entries: skipped here (MatchListRegexEntries);
//                           passing a "##<body>" line sets AllowBodyRegex
//   "@@domain"              an address in a subdomain of domain (needs the regular-expression library)
//   "@domain"               equal (any case) to the "@"-domain of an address of the value; with
//                           "*" or "?" a wildcard pattern
//   "local@domain"          equal (any case) to an address of the value; with "*" or "?" a wildcard
//   other text              a case-sensitive substring of the value
// An entry that is empty after its "%%", and "@@" with no domain, match nothing: as substring tests
// they would match every mail.
//
// Text lists (subject, header, body), by the first two characters:
//   plain text              a case-sensitive substring of the target
//   "&&a&b..."              every part ("&&" read as "&", empty parts dropped) is a substring; an
//                           entry without any part matches nothing
//   "##pattern"             the pattern finds a match in the target
//   "^^text"                the text lower-cased and width-folded is a substring of the target
//                           lower-cased and width-folded (targets under 102400 bytes only)
//   "!!text"                the text lower-cased, width-folded and word-folded (tarnwk.nul) is a
//                           substring of the target folded the same way (targets under 102400 bytes)
// Five passes in this order, each over the whole list and only over the lines of its form: plain,
// "&&", "##", "^^", "!!". So a matching plain entry wins over a "##" entry on an earlier line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Ttrnmain;

// The seven list kinds and their files.
enum TListKind {
  ListAllow = 0,      // LIST05.TXT
  ListSender = 1,     // LIST01.TXT
  ListRecipient = 2,  // LIST02.TXT
  ListSubject = 3,    // LIST07.TXT
  ListHeader = 4,     // LIST03.TXT
  ListBody = 5,       // LIST04.TXT
  ListRegex = 6,      // LIST06.TXT
};
// The file number n of LISTnn.TXT for a kind (TAppPaths::ListFile takes it).
int ListFileNumber(TListKind kind);

// Targets of the text lists.
enum class TTextTarget { Subject, Header, Body };

// Bound of the "^^" and "!!" passes: a target of this many bytes or more is not folded.
inline constexpr size_t kFoldTargetLimit = 102400;

// Lists of kListIndexMinEntries lines or more are not walked line by line: they are indexed at
// their first use (and again whenever they have changed, looked at once per mail, that is between
// two JudgeOutcome().ClearFoldCaches(): a list must not change while one mail is judged) and the mail's texts are looked up in the index. The answers are
// the walk's (MatchListEntryWalk, MatchTextListEntriesWalk), which shorter lists still take.
// Instead of the walk's pacing per line, a lookup keeps the connection alive and yields once per
// pass; the "##" pass, which tries its patterns one by one, paces per pattern as the walk does.
inline constexpr size_t kListIndexMinEntries = 32;

// The first line of an address list that matches the header field value, or -1. An empty value or
// list gives -1 at once. On a match NoNotify takes the entry's "%%" mark (0 or 1). The value's
// addresses and domains are extracted once per call.
int MatchListEntry(Ttrnmain& form, std::string_view value, const std::vector<std::string>& list);

// The first line of a text list that matches, or -1.
//   targetText: the subject, the decoded header text, or the prepared body text (the body lines each
//   followed by "\n", possibly cut short).
//   bodyLines: the body stage's lines (target Body only); the plain and "&&" passes look at every
//   line, also those the prepared text had no room for. Without them they look at targetText.
//   converted: 1 when the body is the text converted from HTML (selects the body fold caches).
// An empty list gives -1; so do an empty subject and an empty header text.
int MatchTextListEntries(Ttrnmain& form, const std::vector<std::string>& list, TTextTarget target,
                         std::string_view targetText, const std::vector<std::string>* bodyLines = nullptr,
                         int converted = 0);

// The same answers by walking the list line by line, with the pacing per line.
int MatchListEntryWalk(Ttrnmain& form, std::string_view value, const std::vector<std::string>& list);
int MatchTextListEntriesWalk(Ttrnmain& form, const std::vector<std::string>& list, TTextTarget target,
                             std::string_view targetText, const std::vector<std::string>* bodyLines = nullptr,
                             int converted = 0);

// ---- Entry syntax, shared with the rule-file evaluator ----

// The wildcard pattern of an address entry: "." -> "\.", "+" -> "\+", "?" -> ".", "*" -> ".*",
// enclosed as "/^" + text + "$/" + flags ("ki" for the lists, "k" for rule files). Nothing else is
// escaped: "(", "[", "|" and "\" act as pattern syntax.
std::string WildcardPattern(std::string_view entry, std::string_view flags);
// The two patterns of an "@@" entry (domain without the "@@"): "/@.+" + domain + "[>,; ]/" + flags
// and "/@.+" + domain + "$/" + flags, every "." of the domain written "\.".
std::string SubdomainPattern(std::string_view domain, bool atEnd, std::string_view flags);
// The parts of an "&&" entry (the text after "&&"): "&&" read as "&", split at "&", empty parts
// dropped.
std::vector<std::string_view> AndParts(std::string_view rest);

// Address entry tests on one extracted item (an address or an "@"-domain): equality ignoring case,
// or the wildcard pattern when the entry holds "*" or "?". Entries whose wildcard pattern holds
// other pattern syntax go through the regular-expression wrapper; the rest are compared directly.
bool AddressEntryMatchesItem(std::string_view entry, std::string_view item, std::string_view flags);
// True when "@.+" domain followed by ">", ",", ";", " " or the end stands in value (ignoring case).
bool SubdomainEntryMatches(std::string_view domain, std::string_view value, std::string_view flags);

// Finds needle in text at a character boundary; the boundary map is built only once a byte match
// shows up, so a long list of entries that do not occur costs one plain search each.
class TCharText {
 public:
  explicit TCharText(std::string_view text) : text_(text) {}
  bool Contains(std::string_view needle);
  std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
  std::vector<uint8_t> starts_;  // 1 where a character begins; built on first need
};
