// Mail addresses and domains found in a header value or a line of text.
//
// Addresses are found with regular expressions over Shift-JIS text: a run of word characters and
// "-" "+" "!" "~" "%" "." on both sides of an at sign, which may be the full-width "＠" that Japanese
// mail writes; an address with two at signs is taken whole. Results have every "＠" folded to "@",
// so they compare equal to ordinary addresses. Domains are the part from the last at sign on, the at
// sign included ("@example.jp").
//
// All four return true when out is not empty. After a call MailHeaderFields().LastMatch holds the
// last match of the last pattern tried (they run through the regular-expression wrappers).
#pragma once

#include <string>
#include <string_view>

// Every address of every line of text (lines split at "\n"), joined by "\n". An address that occurs
// several times in one line is taken once for that line; in another line it is taken again.
bool ExtractAllAddresses(std::string_view text, std::string& out);
// The domain of every address, joined by "\n"; each domain once per line (other addresses of the
// line with the same domain are consumed with it).
bool ExtractAllDomains(std::string_view text, std::string& out);
// The first address of text.
bool ExtractFirstAddress(std::string_view text, std::string& out);
// The domain of the first address of text.
bool ExtractFirstDomain(std::string_view text, std::string& out);
