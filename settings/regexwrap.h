// The program's regular-expression wrappers: one call tests a pattern against a text, applies a
// substitution or a translation, and leaves the text of the match or the whole result in
// MailHeaderFields().LastMatch, which the caller reads right after the call.
//
// Patterns are written in the calling forms of platform/regex.h ("/re/flags", "m#re#flags",
// "s/re/new/flags", "tr/from/to/flags", flags g i m s x k). A pattern that does not compile, or whose
// match runs into a limit, gives false: no wrapper reports an error or throws.
//
// LastMatch is one shared field: read it before the next wrapper call, including calls made by code
// that runs nested in the message loop.
#pragma once

#include <string_view>

// The regular-expression library as the program sees it. On Windows the main form loaded
// BREGEXP.DLL at start-up and the program ended when it was missing; our layer is linked in, so the
// library is always loaded and usable. The flags stay because callers test them ("library usable"
// before a list pattern, the tray item of the regular-expression list), and tests clear them.
struct TRegexLibrary {
  bool ModuleLoaded = true;  // RegexMatchText and RegexSubstituteText give false without it
  bool Usable = true;        // the matching entry points were found
};
TRegexLibrary& RegexLibrary();
void ResetRegexLibrary();

// Text first, pattern second. True on a match; LastMatch = the matched text, else unchanged.
bool RegexMatch(std::string_view text, std::string_view pattern);
// True when at least one substitution was made; LastMatch = the whole resulting text, else unchanged.
// The main form's RegexSubstitute forwards here.
bool RegexSubstitute(std::string_view text, std::string_view pattern);
// True when the translation found a character of its search list; LastMatch = the translated text,
// else unchanged.
bool RegexTranslate(std::string_view text, std::string_view pattern);

// Pattern first, text second (the mail decoder's and the log purge's order). LastMatch is emptied on
// entry; then as RegexMatch and RegexSubstitute. False (LastMatch empty) when no library is loaded.
bool RegexMatchText(std::string_view pattern, std::string_view text);
bool RegexSubstituteText(std::string_view pattern, std::string_view text);
