#include "settings/regexwrap.h"

#include <exception>
#include <functional>
#include <new>

#include "platform/regex.h"
#include "settings/mailfields.h"

namespace {

TRegexLibrary g_library;

// Stores the matched bytes. Should the copy not fit in memory, the first 1024 bytes of the match
// are kept, as the program always did when its buffer for the match could not be had.
void StoreMatch(std::string_view text, size_t start, size_t end) {
  std::string_view match = text.substr(start, end - start);
  try {
    MailHeaderFields().LastMatch.assign(match);
  } catch (const std::bad_alloc&) {
    MailHeaderFields().LastMatch.assign(match.substr(0, 1024));
  }
}

// The text is taken whole: a NUL byte in a mail is an ordinary character here, so a substitution
// never cuts a text short at one.
bool DoMatch(std::string_view text, std::string_view pattern) {
  try {
    tarn::regex::Outcome o = tarn::regex::Match(pattern, text);
    if (o.count <= 0) return false;
    StoreMatch(text, o.start, o.end);
    return true;
  } catch (const std::exception&) {
    return false;  // LastMatch keeps what it held
  }
}

bool DoSubstitute(std::string_view text, std::string_view pattern) {
  try {
    tarn::regex::Outcome o = tarn::regex::Substitute(pattern, text);
    if (o.count <= 0) return false;
    MailHeaderFields().LastMatch = std::move(o.text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TRegexLibrary& RegexLibrary() { return g_library; }
void ResetRegexLibrary() { g_library = TRegexLibrary{}; }

bool RegexMatch(std::string_view text, std::string_view pattern) {
  if (!g_library.ModuleLoaded) return false;
  return DoMatch(text, pattern);
}

bool RegexSubstitute(std::string_view text, std::string_view pattern) {
  if (!g_library.ModuleLoaded) return false;
  return DoSubstitute(text, pattern);
}

bool RegexTranslate(std::string_view text, std::string_view pattern) {
  if (!g_library.ModuleLoaded) return false;
  try {
    tarn::regex::Outcome o = tarn::regex::Translate(pattern, text);
    if (o.count <= 0) return false;
    MailHeaderFields().LastMatch = std::move(o.text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

bool Inside(std::string_view view, const std::string& s) {
  std::less<const char*> before;
  return !view.empty() && !before(view.data(), s.data()) && before(view.data(), s.data() + s.size());
}

// The two "Text" wrappers empty LastMatch first. A caller that passes LastMatch itself (a match on
// the previous match) still gets it searched: it is copied before the emptying.
template <typename Op>
bool WithLastMatchEmptied(std::string_view pattern, std::string_view text, Op op) {
  std::string& last = MailHeaderFields().LastMatch;
  std::string patternCopy, textCopy;
  if (Inside(pattern, last)) pattern = patternCopy.assign(pattern);
  if (Inside(text, last)) text = textCopy.assign(text);
  last.clear();
  if (!g_library.ModuleLoaded) return false;
  return op(pattern, text);
}

}  // namespace

bool RegexMatchText(std::string_view pattern, std::string_view text) {
  return WithLastMatchEmptied(pattern, text, [](std::string_view p, std::string_view t) { return DoMatch(t, p); });
}

bool RegexSubstituteText(std::string_view pattern, std::string_view text) {
  return WithLastMatchEmptied(pattern, text,
                              [](std::string_view p, std::string_view t) { return DoSubstitute(t, p); });
}
