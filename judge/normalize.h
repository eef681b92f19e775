// Folding of texts for the "^^" and "!!" entries of the lists and rule files.
//
// Spam disguises words with full-width letters and signs and with filler characters between the
// letters. Mode 1 folds full-width ASCII (letters, digits and 33 signs) to half-width, capitals to
// lower case; mode 2 applies the user's word file tarnwk.nul (filler strings removed, words
// replaced); mode 3 does both. Callers lower-case a text before they fold it.
//
// tarnwk.nul, one rule per line (CP932, in the program folder, edited by the user):
//   empty line          nothing
//   "text" (no ",")     every "text", exactly as written, is removed
//   ",text"             every ",text" is removed
//   "first,second"      every "first" (lower-cased) becomes "second" (lower-cased)
//   "first,"            every "first," is removed
// Each rule is applied until its search text no longer occurs, so an occurrence that a replacement
// forms is treated too; later lines work on the result of earlier ones. Two bounds keep a rule from
// running without end: a rule whose replacement contains its own search text ("x,xx") replaces each
// occurrence once, and no rule makes more than (text length + 1024) replacements.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "judge/outcome.h"

class Ttrnmain;

// Folds the text in place. Mode 1, 2 or 3; any other mode leaves it alone. The word file is the
// program folder's tarnwk.nul; it is read again whenever it changed on disk (a missing or unreadable
// file means no rules). Keeps the connection alive after the width fold and before each rule.
void NormalizeForMatch(Ttrnmain& form, std::string& text, int mode);

// The parts of NormalizeForMatch, for callers and tests that bring their own word rules.
void FoldFullWidth(std::string& text);  // mode 1: the width table, capitals to lower case
void ApplyWordRules(std::string& text, const std::vector<std::string>& rules,
                    const std::function<void()>& beforeEachRule = {});
// Leftmost rewriting of search into replacement until search no longer occurs (at character
// boundaries), with the two bounds above. Returns the number of replacements.
size_t RewriteUntilAbsent(std::string& text, std::string_view search, std::string_view replacement);

// The rules of a word file, cached until the file changes (size, time stamp or identity).
const std::vector<std::string>& WordRules(const std::string& path);

// A number that changes whenever the rules of the form's word file (tarnwk.nul) change, and so
// every "!!" fold with them.
unsigned WordRulesGeneration(Ttrnmain& form);

// The fold cache of a mail text: level 1 = the text lower-cased and folded by mode 1; level 2 =
// level 1 folded by mode 2. Built on first use in a mail from `text` and reused until the check
// routine empties the caches for the next mail (the text passed later is then not looked at).
const std::string& FoldedMailText(Ttrnmain& form, TFoldTarget target, std::string_view text, int level);

// An entry (or rule-file value) lower-cased and folded by mode (1 for "^^", 3 for "!!"). Results are
// remembered per entry text while the word file stays the same, so a long list is folded once and
// not again for every mail.
const std::string& FoldedEntry(Ttrnmain& form, std::string_view entry, int mode);

// Path of tarnwk.nul for the running program (the program folder of the main form).
std::string WordFilePath(Ttrnmain& form);
