// Perl-style regular expressions in the calling forms the program's lists and code are written in,
// over PCRE2 (8-bit).
//
// Forms (the first character decides; a form that is none of these is a bad expression):
//   /re/flags        match
//   m#re#flags       match with any ASCII punctuation as delimiter after "m"; an opening bracket
//                    ( [ { < is closed by its partner, nested pairs included
//   s/re/new/flags   substitution (s{re}{new} with brackets, as in Perl)
//   tr/from/to/flags translation
// A backslash before the delimiter keeps it in the text. Flags: g (substitute every occurrence),
// i (ignore case), m (^ and $ at every line), s (dot matches a line end), x (blanks and # comments in
// the pattern), k (the texts are Shift-JIS: a double-byte character is one character); for tr also
// c (complement the search list), d (delete what has no counterpart) and s (squeeze runs). Other
// characters after the closing delimiter are ignored, so a trailing CR of a list line does no harm.
//
// Text is CP932 bytes. The parser never reads the trail byte of a double-byte character ("ソ" 83 5C,
// "表" 95 5C) as a backslash or a delimiter, with or without k.
// - Without k, PCRE2 runs on the bytes: "." is one byte, a double-byte character written in the
//   pattern matches its two bytes wherever they stand, even across a character boundary.
// - With k, pattern and subject go to UTF-8 (bytes CP932 cannot decode are carried losslessly as
//   private-use characters, so broken spam never makes a match fail), matching runs on characters,
//   and every match, group and output is cut from or written in the original CP932 bytes. Ranges in
//   a class ([ぁ-ん]) compare Unicode code points. With i, full-width letters fold as well ("Ａ"
//   matches "ａ"): PCRE2 folds by Unicode in this mode.
// - \d, \w, \s and \b stay ASCII in both modes.
//
// Replacement text (s///): $1 .. $99 and ${n} (a group; one that did not take part is empty), $& (the
// match), $` and $' (the text before and after it), \1 .. \9 (as $n), \n \r \t \f \e \a \0 \xHH and
// \x{HH}; a backslash before any other character keeps that character. Everything else is literal.
//
// Translation (tr///): lists of characters with ranges a-z (by code: the CP932 code under k, the byte
// value without), backslash escapes as above, "-" literal at either end. With k a double-byte
// character is one character; without k every byte is. As in Perl: a shorter to-list repeats its last
// character, an empty one means the search list itself (counting only), the first of several
// mappings of a character wins.
//
// Limits: hostile mail meets hostile patterns here, so every match runs under the PCRE2 match limit
// (backtracking per start position), the depth limit and the heap limit, and each call has a time
// budget checked at every start position. A limit hit counts as no match, as does a pattern that does
// not compile: no caller ever sees an exception or waits without end.
//
// Compiled patterns are cached (least recently used, bounded). Thread-safe: the cache is locked and
// each thread has its own match state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::regex {

enum class Error {
  None,          // matched, or simply no match
  BadForm,       // not one of the calling forms (or the wrong form for the call), or a bad tr list
  Compile,       // PCRE2 refused the pattern
  Limit,         // a match, depth, heap or time limit was hit: counts as no match
};

struct Outcome {
  // Greater than 0 on success: 1 for a match, the number of substitutions made, the number of
  // characters a translation found. 0 for no match, a failed compile or a limit hit.
  int count = 0;
  Error error = Error::None;
  std::string message;           // why, for BadForm, Compile and Limit (PCRE2's text or ours)
  size_t start = 0, end = 0;     // Match: the whole match as byte offsets into the subject
  std::string text;              // Substitute, Translate: the whole resulting text when count > 0
};

// The entry points. Each takes the expression in its calling form and the whole subject (its length
// is the view's; a NUL byte is an ordinary character).
Outcome Match(std::string_view expression, std::string_view subject);
Outcome Substitute(std::string_view expression, std::string_view subject);
Outcome Translate(std::string_view expression, std::string_view subject);

// Drops every cached pattern.
void ClearCache();
// Number of cached expressions (for tests).
size_t CacheSize();
// PCRE2's JIT compiler is used when the machine allows it; tests switch it off to run the
// interpreter's limits too. Clears the cache.
void SetJitEnabled(bool enabled);

}  // namespace tarn::regex
