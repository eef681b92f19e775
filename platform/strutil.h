// The program's replace and search helpers.
//
// The string forms work on CP932 text and only match at character boundaries, so a search for "\"
// never lands on the trail byte of "表". Their no-case forms fold ASCII letters only, which keeps
// every length, so a position found in the folded text holds for the original.
//
// The replace-all forms search again from the start after every replacement, so a replacement can
// create a new match: "\r\n\r\n" -> "\r\n" over five line breaks in a row leaves one. They refuse
// (return false, change nothing) when the replacement contains the search text, which would never end.
//
// The buffer forms (MakeRoom, StrChrNoCase, StrStrNoCase, StrReplaceAllInPlace) work byte-wise on
// NUL-terminated text, know nothing of double-byte characters and fold case the C library's way.
#pragma once

#include <string>
#include <string_view>

// True when search was found: its first occurrence is replaced. An empty search is never found.
bool StrReplaceFirst(std::string& target, std::string_view search, std::string_view replacement);
bool StrReplaceAll(std::string& target, std::string_view search, std::string_view replacement);
bool StrReplaceFirstNoCase(std::string& target, std::string_view search, std::string_view replacement);
bool StrReplaceAllNoCase(std::string& target, std::string_view search, std::string_view replacement);

// Moves the NUL-terminated string at pos (terminator included) n bytes towards the end (towards the
// start for negative n). The caller guarantees the room. Returns pos + n.
char* MakeRoom(char* pos, int n);
// First byte equal to c after lower-casing both; the terminator for c == 0; nullptr when absent.
const char* StrChrNoCase(const char* s, int c);
// text itself for an empty pattern; else the first case-insensitive match; nullptr when absent.
const char* StrStrNoCase(const char* text, const char* pattern);
// Replaces every occurrence of search (non-empty) left to right in place; a replacement never takes
// part in a later match. The buffer must have room for the grown text. Returns buf.
char* StrReplaceAllInPlace(char* buf, const char* search, const char* replacement);

// One left-to-right pass, a replacement never searched again, no refusal. Returns the count. The
// CP932 form matches only at character boundaries, so a placeholder "\n" never matches inside "ソn"
// (0x83 0x5C 0x6E). The byte form is for text that is not CP932 (UTF-8, where no ASCII byte lies
// inside a character) and for hiding a secret wherever its bytes stand.
size_t StrReplaceEachOnce(std::string& target, std::string_view search, std::string_view replacement);
size_t StrReplaceEachOnceBytes(std::string& target, std::string_view search, std::string_view replacement);
