// Regular-expression entries of the address lists, and the regular-expression deny list LIST06.
//
// Address lists may hold entries beginning "##" (optionally after the no-notice mark "%%"):
//   "##pattern"                        the header text handed over (header stage)
//   "##<body>pattern"                  the body text (body stage)
//   "##<body>bodypattern##headerpattern"  both must match (body stage); the body pattern ends at
//                                      the first "##" after "<body>"
// Patterns are written with their delimiters and flags ("/viagra/ki") and handed over unchanged.
//
// LIST06.TXT holds one rule per line: comment, target, pattern separated by the first two commas.
//   comment  text before the first ",", trailing blanks removed, at most 1023 bytes; a line that
//            begins with "=" is switched off
//   target   "<header>" (the whole header), "<body>" (the body) or a header name such as "Subject:"
//            (the value of every header line beginning with it), any case; at most 1023 bytes
//   pattern  the rest after the second ",", blanks removed at both ends (it may hold commas); at
//            most 51199 bytes
// A line without a second "," or with an empty pattern is ignored. A comment beginning "vc" or "ns"
// keeps a deleted mail's data from being saved; "as" saves its body too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Ttrnmain;

// One LIST06 line split into its fields.
struct TRegexListLine {
  std::string Comment;
  std::string Target;
  std::string Pattern;
};
// The fields of an active, complete line; nothing for an empty, switched-off or incomplete line.
std::optional<TRegexListLine> ParseRegexListLine(std::string_view line);

// The first "##" entry of an address list that matches, or -1. Without a body text only header
// entries are tried (and only on a non-empty header text); with a body text only "##<body>" entries.
// -1 at once when the regular-expression library is not usable, or when the header text is empty
// and no body text is given. On a match NoNotify takes the entry's "%%" mark.
int MatchListRegexEntries(Ttrnmain& form, std::string_view headerText, std::optional<std::string_view> bodyText,
                          const std::vector<std::string>& list);

// Applies LIST06 in the header stage (no body text: "<header>" and header-name targets) or in the
// body stage (body text = the prepared body text: "<body>" targets). headerLines are the mail's
// decoded header lines (CR removed, split at LF). On a hit: reasonOut = the deletion reason with the
// pattern, the target as written and the comment; the comment marks are applied; true. Each active
// "<body>" line passed raises RegexBodyEntryCount (the scan ends at a hit). The caller sets
// DeleteFlag and runs this only when the regular-expression library is usable.
bool JudgeByRegexDenyList(Ttrnmain& form, std::string_view headerText, std::optional<std::string_view> bodyText,
                          const std::vector<std::string>& headerLines, const std::vector<std::string>& list06,
                          std::string& reasonOut);
