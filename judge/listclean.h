// Tidying of a list file before the check run loads it.
//
// The user edits LIST01.TXT to LIST07.TXT by hand and through the registration functions, which
// leave blank lines and lines of spaces behind. A matcher skips an empty line, but a line of spaces
// is an entry that nearly every text contains. CleanListFile empties lines made only of half-width
// and full-width spaces, removes empty lines (one pass that folds each pair of line ends, so of a
// longer run of empty lines about half stays until the next run), removes the white space before the
// first entry, and writes the file back (CR LF) only when something changed.
#pragma once

#include <string>
#include <vector>

// The tidied text of a list (its lines, each ended by CR LF); equal to the joined lines when there
// is nothing to tidy.
std::string CleanListText(std::vector<std::string> lines);

// Tidies the list file at path. A missing, unreadable or empty file is left alone; so is a file that
// holds a NUL byte (the line reader stops there, and rewriting it would drop the rest). A failed
// save leaves the old file; the next run tries again. Nothing is reported.
void CleanListFile(const std::string& path);
