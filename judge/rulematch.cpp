/*
 * Matches one mail's header and, in the body stage, its body against numbered rule files of the
 * deny-list or template kind. It returns the number of the first file whose element lines are
 * satisfied, or -1. MatchRuleFilesImpl splits the header and body into lines unless the caller
 * supplies them, builds one TRuleEvaluator for the mail, then reads each enabled file, filters it
 * by comment mark, account and stage, and evaluates its elements in order.
 * TRuleEvaluator::Evaluate classifies each element's field and hands it to a per-field rule that
 * answers Count, Fail or Neither; the count of Count answers, set against the file's needed
 * number, decides the match. Lower-cased line copies are built on first need and then shared by
 * every element of every file.
 */
#include "judge/rulematch.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "judge/listmatch.h"
#include "judge/normalize.h"
#include "judge/outcome.h"
#include "judge/relayip.h"
#include "judge/rulefile.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/strutil.h"
#include "settings/mailaddr.h"
#include "settings/mailfields.h"
#include "settings/regexwrap.h"
#include "settings/settings.h"

namespace {

// The date text of a mail without any date (the quick test writes it when neither Date: nor
// Received: gave one).
constexpr std::string_view kNoDate = "0000/00/00 00:00:00";

// Count adds one hit. Fail stops the file when the element is required or the file needs every
// line. Neither does neither, and is returned only for size elements.
enum class TElementResult { Count, Fail, Neither };

// Criteria 0 and 2 count a found value and criterion 1 counts an absent one. Any other criterion,
// such as 3, always fails here: for example found with criterion 3 gives Fail, and not found with
// criterion 3 also gives Fail.
TElementResult StandardRule(bool found, int criterion) {
  return (found && (criterion == 0 || criterion == 2)) || (!found && criterion == 1) ? TElementResult::Count
                                                                                     : TElementResult::Fail;
}
// Like StandardRule, except that criterion 2 never counts; it is used where the test is a pattern,
// a fold or an address range and has no equality form.
TElementResult TwoWayRule(bool found, int criterion) {
  return (found && criterion == 0) || (!found && criterion == 1) ? TElementResult::Count : TElementResult::Fail;
}
// The criterion plays no part; only whether the test held.
TElementResult PlainRule(bool found) { return found ? TElementResult::Count : TElementResult::Fail; }

enum class TFieldKind { Address, Subject, Header, Body, Size, Date, Attachment, FileExt, FileName, IpAddress, HeaderName };

// Lookup ignores case, so "from:" is an address field. Any name not in the table, for example
// "X-Mailer:", is a header name matched against the start of each header line.
TFieldKind ClassifyField(std::string_view field) {
  static constexpr struct {
    std::string_view name;
    TFieldKind kind;
  } kFields[] = {
      {"Return-Path:", TFieldKind::Address}, {"From:", TFieldKind::Address},
      {"Reply-To:", TFieldKind::Address},    {"To:", TFieldKind::Address},
      {"Cc:", TFieldKind::Address},          {"Subject:", TFieldKind::Subject},
      {"<header>", TFieldKind::Header},      {"<body>", TFieldKind::Body},
      {"<size>", TFieldKind::Size},          {"<date>", TFieldKind::Date},
      {"<attachment>", TFieldKind::Attachment}, {"<file-ext>", TFieldKind::FileExt},
      {"<file-name>", TFieldKind::FileName}, {"<ip-address>", TFieldKind::IpAddress},
  };
  for (const auto& f : kFields)
    if (tarn::EqualsNoCase(field, f.name)) return f.kind;
  return TFieldKind::HeaderName;
}

// When the prefix is longer than s, substr yields all of s and the comparison fails, so a short
// text never matches.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Splits at a one-byte separator that lies on a character boundary ("|" 0x7C can be the trail byte
// of a double-byte character such as "ポ" 83 7C), dropping empty parts.
std::vector<std::string> SplitParts(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  // Running i up to text.size() inclusive lets the last part close like any other. Trace for
  // "|a||b|" with separator '|': the empty parts before the first separator, between the doubled
  // one and after the last are dropped, leaving {"a","b"}.
  for (size_t i = 0; i <= text.size();) {
    if (i == text.size() || text[i] == separator) {
      if (i > from) parts.emplace_back(text.substr(from, i - from));
      from = i + 1;
      if (i == text.size()) break;
      ++i;
    } else {
      // CharLen steps over a whole double-byte character, so its trail byte is never tested as a
      // separator.
      i += tarn::CharLen(text, i);
    }
  }
  return parts;
}

// "a contains b": a substring at a character boundary, or for criterion 2 equality.
bool Contains(std::string_view text, std::string_view needle, int criterion) {
  if (criterion == 2) return text == needle;
  return tarn::FindDbcs(text, needle) != std::string_view::npos;
}

// Counts every byte IsLeadByte accepts, with no stepping by character. The "$$" rules read zero as
// "no double-byte text".
size_t CountLeadBytes(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if (tarn::IsLeadByte(c)) ++n;
  return n;
}

// The value of a header line: the text after its first ":", less the blank that follows the colon.
// A line written "Name:value" keeps its whole value (the blank is skipped only when it is there).
std::string_view HeaderLineValue(std::string_view line) {
  // Only the first colon ends the name; later colons, as in a time, stay in the value. A line with
  // no colon has an empty value, so criterion 3 treats it as carrying nothing.
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view value = line.substr(colon + 1);
  if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
  return value;
}

// Seconds of a civil time (treated as UTC) from "yyyy/mm/dd hh:nn:ss"; nullopt when the text does
// not hold digits at those places or they do not form a date.
std::optional<int64_t> ParseDateText(std::string_view text) {
  // 19 is the length of "yyyy/mm/dd hh:nn:ss". Only the digit fields are read; the separators at
  // positions 4, 7, 10, 13 and 16 are not checked.
  if (text.size() < 19) return std::nullopt;
  auto number = [&](size_t pos, size_t len) -> std::optional<int> {
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
       s = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // kNoDate has year 0 and fails here, so DateRule falls back to the current time for a mail
  // without a date.
  if (*y < 1 || *mo < 1 || *mo > 12 || *d < 1 || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
  // Day 29 of month 2 passes only in a leap year; the largest day of month 4 is 30.
  int days = kDays[*mo - 1] + (*mo == 2 && leap ? 1 : 0);
  if (*d > days) return std::nullopt;
  tarn::CivilTime t;
  t.year = *y;
  t.month = *mo;
  t.day = *d;
  t.hour = *h;
  t.minute = *mi;
  t.second = *s;
  return tarn::UnixFromCivil(t);
}

// The attachment names as a list of lower-cased names each ended by ":". The fetch quotes every
// name and separates them by ",": "\"a.exe\", \"b.txt\"" becomes "a.exe:b.txt:".
std::string AttachmentNameList(std::string_view names) {
  // The added "," gives the last name a closing quote-comma too. Trace: "\"a.exe\", \"b.txt\""
  // becomes "\"a.exe\",\"b.txt\",", then "\"a.exe\":\"b.txt\":", and once the quotes are removed,
  // "a.exe:b.txt:".
  std::string s(names);
  s += ',';
  StrReplaceAll(s, ", ", ",");
  StrReplaceAll(s, " ,", ",");
  StrReplaceAll(s, "\",", "\":");
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '"') out += c;
  return tarn::LowerAscii(out);
}

// The names of a list made by AttachmentNameList: the texts before each ":", except "noname.dat",
// the name the decoder gives a part that has none.
std::vector<std::string_view> AttachmentNames(std::string_view list) {
  std::vector<std::string_view> names;
  size_t from = 0;
  // Each name must end in ":"; any text after the last ":" is ignored.
  for (size_t p = list.find(':'); p != std::string_view::npos; p = list.find(':', from)) {
    std::string_view name = list.substr(from, p - from);
    from = p + 1;
    if (!name.empty() && !tarn::EqualsNoCase(name, "noname.dat")) names.push_back(name);
  }
  return names;
}

// Answers rule elements for one mail. It holds references and views into the caller's header, body
// and line lists, so it must not outlive them. The lower-cased line copies it builds are reused
// across every file evaluated in the same run.
class TRuleEvaluator {
 public:
  TRuleEvaluator(Ttrnmain& form, std::string_view header, const std::vector<std::string>& headerLines,
                 std::string_view rawBody, std::string_view preparedBody, const std::vector<std::string>& bodyLines,
                 std::string_view attachmentNames, int converted)
      : form_(form),
        header_(header),
        headerLines_(headerLines),
        rawBody_(rawBody),
        preparedBody_(preparedBody),
        bodyLines_(bodyLines),
        attachmentNames_(attachmentNames),
        converted_(converted) {
    int pacing = JudgeLink().PacingFactor();
    // A factor of zero or below is taken as 1, so the modulo in PaceBody never divides by zero.
    pacing_ = static_cast<size_t>(pacing > 0 ? pacing : 1);
    // Mail dates are Japan time, so "now" is taken in Japan time too: the comparison then holds on
    // a machine in any time zone.
    now_ = tarn::UnixFromCivil(tarn::JapanTime(tarn::WallClock()));
  }

  TElementResult Evaluate(const TRuleElement& e);

 private:
  // How one element's value is read: a list of alternatives, the parts of an "&&" test, a regex,
  // or the ends of an address range.
  struct TAlternatives {
    std::vector<std::string> items;
    std::string pattern;  // the "##" pattern, when the value is one
    bool isPattern = false;
    bool isRange = false; // the items are the ends of an address range
    bool lower = false;   // alternatives and texts are compared lower-cased
  };

  TAlternatives Alternatives(const TRuleElement& e, TFieldKind kind) const;
  const std::vector<std::string>& HeaderLines(bool lower);
  const std::vector<std::string>& BodyLines(bool lower);
  void PaceBody(size_t j) const {
    if (j % (pacing_ * 240) == 1) tarn::Yield();
  }

  TElementResult HeaderNameRule(const TRuleElement& e, std::string_view field, TFieldKind kind);
  TElementResult AddressRule(const TRuleElement& e);
  TElementResult SubjectRule(const TRuleElement& e);
  TElementResult HeaderRule(const TRuleElement& e);
  TElementResult BodyRule(const TRuleElement& e);
  TElementResult SizeRule(const TRuleElement& e) const;
  TElementResult DateRule(const TRuleElement& e);
  TElementResult FileExtRule(const TRuleElement& e) const;
  TElementResult FileNameRule(const TRuleElement& e) const;
  TElementResult IpAddressRule(const TRuleElement& e);
  bool FoldedContains(TFoldTarget target, std::string_view text, std::string_view rest, int mode, int criterion);

  Ttrnmain& form_;
  std::string_view header_;
  // The caller's vectors, used unchanged when case matters.
  const std::vector<std::string>& headerLines_;
  std::string_view rawBody_, preparedBody_;
  const std::vector<std::string>& bodyLines_;
  std::string_view attachmentNames_;
  int converted_;
  size_t pacing_ = 1;
  int64_t now_ = 0;
  // Empty until the first lower-cased request, then kept for the rest of the evaluator's life.
  std::optional<std::vector<std::string>> lowerHeaderLines_, lowerBodyLines_;
};

// The value's prefix chooses the form. "||" splits alternatives at '|'. "&&" splits into parts
// that must all appear, but only for subject, header and body. "##" is a regex only for criteria 0
// and 1, on header, body or a named header line, and when the regex library is usable. An
// ip-address value splits at '-'. Anything else is one item; for example "&&x" on a From: field
// stays the literal "&&x". An empty value gives no items, so nothing is found.
TRuleEvaluator::TAlternatives TRuleEvaluator::Alternatives(const TRuleElement& e, TFieldKind kind) const {
  TAlternatives a;
  std::string_view v = e.Value;
  const int c = e.Criterion();
  const bool textField = kind == TFieldKind::Header || kind == TFieldKind::Body || kind == TFieldKind::Subject;
  // True for "Subject:" and the address fields as well, since only the "<...>" fields begin with
  // '<'.
  const bool headerName = !e.Field.empty() && e.Field[0] != '<';
  if (StartsWith(v, "||")) {
    a.items = SplitParts(v.substr(2), '|');
  } else if (StartsWith(v, "&&") && textField) {
    for (std::string_view part : AndParts(v.substr(2))) a.items.emplace_back(part);
  } else if (StartsWith(v, "##") && (c == 0 || c == 1) &&
             (kind == TFieldKind::Header || kind == TFieldKind::Body || headerName) && RegexLibrary().Usable) {
    a.isPattern = true;
    a.pattern.assign(v.substr(2));
  } else if (kind == TFieldKind::IpAddress) {
    a.items = SplitParts(v, '-');
    a.isRange = true;
  } else if (!v.empty()) {
    a.items.emplace_back(v);
  }
  // Patterns are never lower-cased; only plain items are, to match the lower-cased line copies
  // chosen by HeaderLines and BodyLines.
  a.lower = !e.CaseMatters() && !a.isPattern;
  if (a.lower)
    for (auto& item : a.items) item = tarn::LowerAscii(item);
  return a;
}

const std::vector<std::string>& TRuleEvaluator::HeaderLines(bool lower) {
  // When case matters, no copy is made and the caller's lines are returned.
  if (!lower) return headerLines_;
  if (!lowerHeaderLines_) {
    lowerHeaderLines_.emplace();
    lowerHeaderLines_->reserve(headerLines_.size());
    for (const auto& l : headerLines_) lowerHeaderLines_->push_back(tarn::LowerAscii(l));
  }
  return *lowerHeaderLines_;
}

const std::vector<std::string>& TRuleEvaluator::BodyLines(bool lower) {
  if (!lower) return bodyLines_;
  if (!lowerBodyLines_) {
    lowerBodyLines_.emplace();
    lowerBodyLines_->reserve(bodyLines_.size());
    for (size_t j = 0; j < bodyLines_.size(); ++j) {
      PaceBody(j);
      lowerBodyLines_->push_back(tarn::LowerAscii(bodyLines_[j]));
    }
  }
  return *lowerBodyLines_;
}

TElementResult TRuleEvaluator::Evaluate(const TRuleElement& e) {
  const TFieldKind kind = ClassifyField(e.Field);
  const int c = e.Criterion();
  const TMailHeaderFields& mail = MailHeaderFields();

  // Fields that read no value, or read it whatever the criterion.
  if (kind == TFieldKind::Attachment) return PlainRule(mail.MultipartIndicator != -1);
  // Criterion 3 has no meaning for size, so that element neither counts nor fails.
  if (kind == TFieldKind::Size) return c == 3 ? TElementResult::Neither : SizeRule(e);

  if (c == 3) {
    // "Is missing": a header name counts when no line of that name has a value; any other field
    // finds nothing, and "nothing found" counts only for criterion 1.
    const size_t colon = e.Field.find(':');
    // A header name needs a colon after at least one character and must not start with '<'. For
    // example "X-Spam:" qualifies and "<body>" does not.
    const bool headerName = e.Field[0] != '<' && colon != std::string::npos && colon >= 1;
    // With criterion 3 this always yields Fail.
    if (!headerName) return StandardRule(false, c);
    // Lines are matched on the whole field text, colon included, and ignoring case. A present but
    // empty line, such as "X-Spam:" alone, still counts as missing.
    for (const auto& line : headerLines_)
      if (tarn::StartsWithNoCase(line, e.Field) && !HeaderLineValue(line).empty()) return TElementResult::Fail;
    return TElementResult::Count;
  }

  switch (kind) {
    case TFieldKind::Address: return AddressRule(e);
    case TFieldKind::Subject: return SubjectRule(e);
    case TFieldKind::Header: return HeaderRule(e);
    case TFieldKind::Body: return BodyRule(e);
    case TFieldKind::Date:
      // A mail without any date: no header line carries "<date>", so nothing is found.
      if (mail.DateText == kNoDate) return HeaderNameRule(e, "<date>", TFieldKind::HeaderName);
      return DateRule(e);
    case TFieldKind::FileExt: return FileExtRule(e);
    case TFieldKind::FileName: return FileNameRule(e);
    case TFieldKind::IpAddress: return IpAddressRule(e);
    default: return HeaderNameRule(e, e.Field, kind);
  }
}

// Scans the lines that start with field (ignoring case) and tests each value. The first line that
// gives a hit stops the scan.
TElementResult TRuleEvaluator::HeaderNameRule(const TRuleElement& e, std::string_view field, TFieldKind kind) {
  TAlternatives a = Alternatives(e, kind);
  const int c = e.Criterion();
  bool found = false;
  for (const auto& line : HeaderLines(a.lower)) {
    if (!tarn::StartsWithNoCase(line, field)) continue;
    std::string_view value = HeaderLineValue(line);
    if (a.isPattern) {
      found = RegexMatch(value, a.pattern);
    } else {
      for (const auto& alt : a.items)
        if ((found = Contains(value, alt, c))) break;
    }
    if (found) break;
  }
  return StandardRule(found, c);
}

// For each From:/To:-style line: criterion 2 compares the whole value for equality. Otherwise each
// alternative is tested by its shape: "@@domain" is a subdomain test on the raw value, "@domain"
// is compared with each extracted domain, a text containing "@" with each extracted address, and
// any other text is a plain substring search.
TElementResult TRuleEvaluator::AddressRule(const TRuleElement& e) {
  TAlternatives a = Alternatives(e, TFieldKind::Address);
  const int c = e.Criterion();
  bool found = false;
  for (const auto& line : HeaderLines(a.lower)) {
    if (!tarn::StartsWithNoCase(line, e.Field)) continue;
    std::string_view value = HeaderLineValue(line);
    if (a.isPattern) {
      found = RegexMatch(value, a.pattern);
    } else if (c == 2) {
      for (const auto& alt : a.items)
        if ((found = value == alt)) break;
    } else {
      // The value's addresses and domains, extracted once per line on first need.
      std::optional<std::vector<std::string>> addresses, domains;
      // The caches are declared inside the line loop, so each header line extracts its own
      // addresses and domains at most once.
      auto items = [&value](std::optional<std::vector<std::string>>& cache, bool wantDomains) -> const std::vector<std::string>& {
        if (!cache) {
          std::string out;
          if (wantDomains)
            ExtractAllDomains(value, out);
          else
            ExtractAllAddresses(value, out);
          cache = SplitParts(out, '\n');
        }
        return *cache;
      };
      for (const auto& alt : a.items) {
        if (StartsWith(alt, "@@")) {
          std::string_view domain = std::string_view(alt).substr(2);
          found = RegexLibrary().Usable && !domain.empty() && SubdomainEntryMatches(domain, value, "k");
        } else if (alt[0] == '@') {
          for (const auto& item : items(domains, true))
            if ((found = AddressEntryMatchesItem(alt, item, "k"))) break;
        } else if (tarn::FindDbcs(alt, "@") != std::string::npos) {
          for (const auto& item : items(addresses, false))
            if ((found = AddressEntryMatchesItem(alt, item, "k"))) break;
        } else {
          found = Contains(value, alt, 0);
        }
        if (found) break;
      }
    }
    if (found) break;
  }
  return StandardRule(found, c);
}

bool TRuleEvaluator::FoldedContains(TFoldTarget target, std::string_view text, std::string_view rest, int mode,
                                    int criterion) {
  // The entry is copied: FoldedEntry's store may be cleared by the next fold.
  std::string folded = FoldedEntry(form_, rest, mode);
  if (folded.empty()) return false;
  // Mode 1 folds the mail text with mode 1, and any other mode uses 2; the fold of each target is
  // kept by FoldedMailText.
  const std::string& cache = FoldedMailText(form_, target, text, mode == 1 ? 1 : 2);
  return Contains(cache, folded, criterion);
}

TElementResult TRuleEvaluator::SubjectRule(const TRuleElement& e) {
  const int c = e.Criterion();
  std::string_view v = e.Value;
  // The subject is read only for the fold tests; the other tests read the Subject: header lines.
  const std::string& subject = MailHeaderFields().Subject;
  // "$$" ignores the criterion: it counts when no Subject: line holds a lead byte.
  if (v == "$$") {
    for (const auto& line : headerLines_)
      if (tarn::StartsWithNoCase(line, "Subject:") && CountLeadBytes(line) > 0) return PlainRule(false);
    return PlainRule(true);
  }
  if (StartsWith(v, "&&")) {
    TAlternatives a = Alternatives(e, TFieldKind::Subject);
    // An empty part list, as for a bare "&&", counts as not all found.
    bool all = !a.items.empty();
    for (const auto& part : a.items) {
      bool inSome = false;
      for (const auto& line : HeaderLines(a.lower))
        if (tarn::StartsWithNoCase(line, "Subject:") && (inSome = Contains(HeaderLineValue(line), part, c))) break;
      if (!(all = inSome)) break;
    }
    return StandardRule(all, c);
  }
  // A subject at or over kFoldTargetLimit skips folding. Its "^^" or "!!" value then falls through
  // to HeaderNameRule and is searched as literal text, prefix included.
  if (subject.size() < kFoldTargetLimit) {
    if (StartsWith(v, "^^")) return StandardRule(FoldedContains(TFoldTarget::Subject, subject, v.substr(2), 1, c), c);
    if (StartsWith(v, "!!")) return StandardRule(FoldedContains(TFoldTarget::Subject, subject, v.substr(2), 3, c), c);
  }
  return HeaderNameRule(e, "Subject:", TFieldKind::Subject);
}

TElementResult TRuleEvaluator::HeaderRule(const TRuleElement& e) {
  const int c = e.Criterion();
  std::string_view v = e.Value;
  TAlternatives a = Alternatives(e, TFieldKind::Header);
  // The regex runs over the whole header text, not line by line.
  if (a.isPattern) return TwoWayRule(RegexMatch(header_, a.pattern), c);
  if (v == "$$") return PlainRule(CountLeadBytes(header_) == 0);
  if (StartsWith(v, "&&")) {
    bool all = !a.items.empty();
    // Each part may sit on a different line; all that is required is that every part appears on
    // some line.
    for (const auto& part : a.items) {
      bool inSome = false;
      for (const auto& line : HeaderLines(a.lower))
        if ((inSome = Contains(line, part, c))) break;
      if (!(all = inSome)) break;
    }
    return StandardRule(all, c);
  }
  if (header_.size() < kFoldTargetLimit) {
    if (StartsWith(v, "^^")) return TwoWayRule(FoldedContains(TFoldTarget::Header, header_, v.substr(2), 1, c), c);
    if (StartsWith(v, "!!")) return TwoWayRule(FoldedContains(TFoldTarget::Header, header_, v.substr(2), 3, c), c);
  }
  bool found = false;
  for (const auto& line : HeaderLines(a.lower)) {
    for (const auto& alt : a.items)
      if ((found = Contains(line, alt, c))) break;
    if (found) break;
  }
  return StandardRule(found, c);
}

TElementResult TRuleEvaluator::BodyRule(const TRuleElement& e) {
  const int c = e.Criterion();
  std::string_view v = e.Value;
  TAlternatives a = Alternatives(e, TFieldKind::Body);
  // The regex runs over the prepared body, while "$$" below reads the raw body.
  if (a.isPattern) return TwoWayRule(RegexMatch(preparedBody_, a.pattern), c);
  if (v == "$$") {
    // At most MBCS_CNT lead bytes in the raw body, each byte tested by itself.
    const size_t limit = static_cast<size_t>(std::max(0, Settings().Mail.MBCS_CNT));
    size_t count = 0;
    // The scan stops once count passes limit. With a limit of 2, the third lead byte makes count
    // 3, ending the loop and giving Fail.
    for (size_t b = 0; b < rawBody_.size() && count <= limit; ++b) {
      // With pacing 1 this yields at bytes 1, 15361 and so on.
      if (b % (pacing_ * 15360) == 1) tarn::Yield();
      if (tarn::IsLeadByte(rawBody_[b])) ++count;
    }
    return PlainRule(count <= limit);
  }
  if (StartsWith(v, "&&")) {
    const auto& lines = BodyLines(a.lower);
    bool all = !a.items.empty();
    for (const auto& part : a.items) {
      bool inSome = false;
      for (size_t j = 0; j < lines.size() && !inSome; ++j) {
        PaceBody(j);
        inSome = Contains(lines[j], part, c);
      }
      if (!(all = inSome)) break;
    }
    return StandardRule(all, c);
  }
  if (preparedBody_.size() < kFoldTargetLimit) {
    // A body converted by the caller (converted_ 1) has its own fold cache, separate from the
    // plain body's.
    TFoldTarget target = converted_ == 1 ? TFoldTarget::ConvertedBody : TFoldTarget::Body;
    if (StartsWith(v, "^^")) return TwoWayRule(FoldedContains(target, preparedBody_, v.substr(2), 1, c), c);
    if (StartsWith(v, "!!")) return TwoWayRule(FoldedContains(target, preparedBody_, v.substr(2), 3, c), c);
  }
  const auto& lines = BodyLines(a.lower);
  bool found = false;
  for (size_t j = 0; j < lines.size() && !found; ++j) {
    PaceBody(j);
    for (const auto& alt : a.items)
      if ((found = Contains(lines[j], alt, c))) break;
  }
  return StandardRule(found, c);
}

TElementResult TRuleEvaluator::SizeRule(const TRuleElement& e) const {
  std::optional<int> n = ParseRuleInteger(e.Value);
  // A zero or unreadable value neither counts nor fails.
  if (!n || *n == 0) return TElementResult::Neither;
  const int64_t size = MailHeaderFields().MailSize;
  // Widened before multiplying, so a large count cannot overflow int.
  const int64_t bound = static_cast<int64_t>(*n) * 1024;
  // A positive n counts mails larger than n*1024 bytes; a negative one counts smaller mails. For
  // "-10" the bound is -10240, so a mail counts when its size is below 10240 bytes.
  return PlainRule(*n > 0 ? size > bound : size < -bound);
}

TElementResult TRuleEvaluator::DateRule(const TRuleElement& e) {
  // An unreadable date, including kNoDate, is taken as now.
  const int64_t mail = ParseDateText(MailHeaderFields().DateText).value_or(now_);
  std::string_view v = e.Value;
  size_t colon = v.find(':');
  // The value is "a:b" in days. A missing colon or nothing after it makes the element fail.
  if (colon == std::string_view::npos || colon + 1 == v.size()) return PlainRule(false);
  std::string_view before = v.substr(0, colon), after = v.substr(colon + 1);
  constexpr int64_t kDay = 86400;
  // Only the text "0" switches a side off; "00" is zero days and is tested.
  std::optional<int> a = ParseRuleInteger(before);
  if (!a) return PlainRule(false);
  // Counts a mail dated more than a days before now. For "30:1", a mail 40 days old counts here
  // without b being read.
  if (before != "0" && mail < now_ - *a * kDay) return PlainRule(true);
  std::optional<int> b = ParseRuleInteger(after);
  if (!b) return PlainRule(false);
  // Otherwise counts a mail dated more than b days after now; an unreadable b fails.
  return PlainRule(after != "0" && mail > now_ + *b * kDay);
}

TElementResult TRuleEvaluator::FileExtRule(const TRuleElement& e) const {
  if (MailHeaderFields().MultipartIndicator == -1 || attachmentNames_.empty()) return PlainRule(false);
  const std::string list = AttachmentNameList(attachmentNames_);
  // "exe:com" becomes ".exe:.com:".
  std::string exts(e.Value);
  StrReplaceAll(exts, ": ", ":");
  StrReplaceAll(exts, " :", ":");
  StrReplaceAll(exts, ":", "/.");
  StrReplaceAll(exts, "/.", ":.");
  exts = "." + exts + ":";
  StrReplaceAll(exts, "::", ":");
  StrReplaceAll(exts, "..", ".");
  exts = tarn::LowerAscii(exts);
  for (std::string_view name : AttachmentNames(list)) {
    // The extension runs from the last '.' at a character boundary; a name without a dot is
    // skipped.
    size_t dot = tarn::RFindDbcs(name, ".");
    if (dot == std::string_view::npos) continue;
    std::string ext(name.substr(dot));
    ext += ':';
    if (Contains(exts, ext, 0)) return PlainRule(true);
  }
  return PlainRule(false);
}

TElementResult TRuleEvaluator::FileNameRule(const TRuleElement& e) const {
  if (MailHeaderFields().MultipartIndicator == -1 || attachmentNames_.empty()) return PlainRule(false);
  const std::string list = AttachmentNameList(attachmentNames_);
  std::string names(e.Value);
  StrReplaceAll(names, " :", ":");
  StrReplaceAll(names, ": ", ":");
  // "a.exe: b.txt" becomes ":a.exe:b.txt:". Each attachment name is searched wrapped in colons, so
  // only a whole listed name matches.
  names = ":" + names + ":";
  StrReplaceAll(names, "::", ":");
  names = tarn::LowerAscii(names);
  for (std::string_view name : AttachmentNames(list)) {
    std::string wanted = ":" + std::string(name) + ":";
    if (Contains(names, wanted, 0)) return PlainRule(true);
  }
  return PlainRule(false);
}

TElementResult TRuleEvaluator::IpAddressRule(const TRuleElement& e) {
  TAlternatives a = Alternatives(e, TFieldKind::IpAddress);
  const int c = e.Criterion();
  // Only a single address or a range of two is an address test; anything else is read as a header
  // name that no line carries.
  if (!a.isRange || a.items.empty() || a.items.size() > 2) return HeaderNameRule(e, "<ip-address>", TFieldKind::HeaderName);
  // With one item, front and back are the same, so the range is that single address. An unreadable
  // end makes inRange return nullopt for every address.
  std::optional<uint32_t> from = ParseIpv4(a.items.front()), to = ParseIpv4(a.items.back());
  auto inRange = [&](std::string_view address) -> std::optional<bool> {
    std::optional<uint32_t> ip = ParseIpv4(address);
    if (!ip || !from || !to) return std::nullopt;
    return *from <= *ip && *ip <= *to;
  };

  // A mail sent from Hotmail's web interface: its relay address is the browser's, which the web-mail
  // service records in X-Originating-IP.
  std::string joined;
  // Header lines are rejoined with CRLF so the regex sees the header as one text.
  for (size_t i = 0; i < headerLines_.size(); ++i) {
    if (i) joined += "\r\n";
    joined += headerLines_[i];
  }
  if (RegexMatch(joined, "/^X-Originating-IP: \\[\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\]/km")) {
    // Copied because each later RegexMatch replaces LastMatch. After the third match it holds the
    // dotted address alone, and inRange tests that address.
    std::string ipLine = MailHeaderFields().LastMatch;
    std::string webMail = "/^X-Originating-Email: \\[.*@" + std::string(kWebMailDomainFragment) + "\\..*\\]/km";
    if (RegexMatch(joined, webMail) && RegexMatch(ipLine, "/\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}/km")) {
      std::optional<bool> hit = inRange(MailHeaderFields().LastMatch);
      // If the address cannot be read, the test falls through to the Received: lines.
      if (hit) return TwoWayRule(*hit, c);
    }
  }

  const std::vector<std::string>& noIp = CheckRunState().LoadedLists[kLoadedNoIp];
  bool found = false;
  for (const auto& line : headerLines_) {
    if (!tarn::StartsWithNoCase(line, "received:")) continue;
    // Lines the no-ip list rejects are skipped; the relay address is taken from a lower-cased copy
    // of each line that remains.
    if (!PassesNoIpList(form_, line, noIp)) continue;
    std::string address;
    if (!ExtractRelayIp(form_, tarn::LowerAscii(line), address)) continue;
    std::optional<bool> hit = inRange(address);
    if (hit && *hit) {
      found = true;
      break;
    }
  }
  return TwoWayRule(found, c);
}

// "a\r\nb\n" gives {"a","b"} when CRs are dropped. No empty line follows a final LF. Every CR in a
// line is removed, not only a trailing one.
std::vector<std::string> SplitAtLf(std::string_view text, bool dropCr) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) lf = text.size();
    std::string line(text.substr(from, lf - from));
    if (dropCr) line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    lines.push_back(std::move(line));
    from = lf + 1;
  }
  return lines;
}

// Lines of rule file n: from disk, or for templates 900 to 910 from the template cache, which holds
// the file's bytes from its first read in this check run or quick test.
bool ReadRuleLines(const std::string& path, int kind, int number, std::vector<std::string>& lines) {
  TJudgeOutcome& o = JudgeOutcome();
  // Template numbers 900 to 910 index the 11 cache slots from 0. A failed read stores nothing.
  const bool cached = kind == kRuleKindTemplate && number >= 900 && number <= 910;
  if (cached && o.TemplateCached[number - 900]) {
    lines = tarn::SplitLines(o.TemplateCache[number - 900]);
    return true;
  }
  std::string bytes;
  if (tarn::ReadFileBytes(path, bytes) != tarn::ReadStatus::Ok) return false;
  lines = tarn::SplitLines(bytes);
  if (cached) {
    o.TemplateCache[number - 900] = std::move(bytes);
    o.TemplateCached[number - 900] = true;
  }
  return true;
}

int MatchRuleFilesImpl(Ttrnmain& form, int accountIndex, std::string_view headerText, const std::string* rawBody,
                       const std::string* preparedBody, std::string& comment, int kind,
                       std::string_view attachmentNames, int converted, const TRuleLineLists& given) {
  // Any other kind matches nothing.
  if (kind != kRuleKindDenyList && kind != kRuleKindTemplate) return -1;
  TJudgeOutcome& o = JudgeOutcome();
  if (kind == kRuleKindTemplate)
    o.TemplateBodyCount = 0;
  else
    std::fill(std::begin(o.DenyListBodyCount), std::end(o.DenyListBodyCount), 0);

  // The body stage needs both bodies; otherwise the header stage ("H") runs and the body views
  // stay empty.
  const bool bodyStage = rawBody && preparedBody;
  const std::string_view stage = bodyStage ? "B" : "H";
  std::vector<std::string> ownHeaderLines, ownBodyLines;
  const std::vector<std::string>* headerLines = given.HeaderLines;
  // The assignment fills the local vector, which lives until the function returns, so the
  // evaluator's references stay valid.
  if (!headerLines) headerLines = &(ownHeaderLines = SplitAtLf(headerText, true));
  const std::vector<std::string>* bodyLines = given.BodyLines;
  if (!bodyLines) {
    if (bodyStage) ownBodyLines = SplitAtLf(*preparedBody, false);
    bodyLines = &ownBodyLines;
  }
  TRuleEvaluator evaluator(form, headerText, *headerLines, bodyStage ? std::string_view(*rawBody) : std::string_view(),
                           bodyStage ? std::string_view(*preparedBody) : std::string_view(), *bodyLines,
                           attachmentNames, converted);

  const auto& switches = CheckRunState().TemplateSwitches;
  const bool testMode = o.RelayIpTestMode != 0;
  const size_t pumpEvery = Settings().Debug.IDLE_CHK ? 50 : 100;
  std::vector<std::string> lines;
  std::vector<TRuleElement> elements;

  for (int n = 0; n < kRuleFileCount; ++n) {
    // In relay-IP test mode, only templates 900 and up are read.
    if (testMode && (kind == kRuleKindDenyList || n < 900)) continue;
    if (kind == kRuleKindTemplate && switches[n] != 1) continue;
    const std::string path = RuleFilePath(form.Paths.ProgramDir, kind, n);
    if (!tarn::FileExists(path)) continue;
    KeepAliveDuringJudge(form);
    const bool read = ReadRuleLines(path, kind, n, lines);
    tarn::Pump();
    TRuleFile file;
    if (!read || !ParseRuleFile(lines, file)) continue;  // fewer than the five head lines

    // Set for every parsed file before the filters below, so after a -1 result it holds the last
    // parsed file's comment.
    comment.assign(tarn::CutBytes(file.Comment, kRuleCommentMax));
    // A comment starting with "=" switches the file off, except for templates in test mode.
    if (!(kind == kRuleKindTemplate && testMode) && StartsWith(file.Comment, "=")) continue;
    const int account = RuleAccountIndex(file.Account);
    if (account != -1 && account != accountIndex) continue;
    // Body-stage files are counted before the stage filter, so a header-stage run still records
    // how many body files apply.
    if (file.Stage == "B") {
      if (kind == kRuleKindTemplate)
        ++o.TemplateBodyCount;
      else if (accountIndex >= 0 && accountIndex < 10)
        ++o.DenyListBodyCount[accountIndex];
    }
    if (file.Stage != stage) continue;

    std::optional<int> needed = ParseRuleInteger(file.Needed);
    if (!needed) continue;
    const int lineCount = static_cast<int>(file.ElementLines.size());
    int need = *needed;
    bool allRequired = false;
    // Zero means every line is needed, and so does a value equal to the line count. With 5 lines,
    // "0" gives need 5 and all required, while "7" or a negative value skips the file.
    if (need == 0) {
      need = lineCount;
      allRequired = true;
    } else if (need == lineCount) {
      allRequired = true;
    }
    if (lineCount < need || need < 1) continue;

    // The element list up to its end mark; a malformed line makes the whole file invalid.
    elements.clear();
    bool valid = true;
    for (const auto& line : file.ElementLines) {
      TRuleElement element;
      TRuleElementParse r = ParseRuleElement(line, element);
      if (r == TRuleElementParse::End) break;
      if (r == TRuleElementParse::Malformed) {
        valid = false;
        break;
      }
      elements.push_back(std::move(element));
    }
    if (!valid) continue;

    int hits = 0;
    bool ok = true;
    for (size_t k = 0; k < elements.size(); ++k) {
      const size_t i = k + kRuleHeadLines;  // line index in the file, from 0
      if (i % 2 == 0) KeepAliveDuringJudge(form);
      // Yields at the first element of a file longer than 50 lines, and at every line index
      // divisible by pumpEvery.
      if ((i == kRuleHeadLines && lines.size() > 50) || i % pumpEvery == 0) tarn::Yield();
      const TRuleElement& element = elements[k];
      TElementResult r = evaluator.Evaluate(element);
      if (r == TElementResult::Count) ++hits;
      // A failed element ends the file only when the file needs every line or the element itself
      // is required.
      if (r == TElementResult::Fail && (allRequired || element.Required())) ok = false;
      if (!ok) break;
      // Templates stop as soon as enough hits are found. Deny lists go on, so a later required
      // element can still fail them.
      if (kind == kRuleKindTemplate && hits >= need) break;
    }
    // Files are tried in number order, and the first that passes wins.
    if (ok && hits >= need) return n;
  }
  return -1;
}

}  // namespace

int MatchRuleFiles(Ttrnmain& form, int accountIndex, std::string_view headerText, const std::string* rawBody,
                   const std::string* preparedBody, std::string& comment, int kind,
                   std::string_view attachmentNames, int converted, const TRuleLineLists& lines) {
  // Only allocation failure is caught; any other exception reaches the caller.
  try {
    return MatchRuleFilesImpl(form, accountIndex, headerText, rawBody, preparedBody, comment, kind, attachmentNames,
                              converted, lines);
  } catch (const std::bad_alloc&) {
    // A mail too large for the working copies: no rule file decides it.
    return -1;
  }
}
