// Seen-mail lists HOST\HOSTnn.LOG in the layouts of older versions (check/seenlist.h has the
// current one), converted in place by the main form's settings reload.
#pragma once

#include <string>
#include <vector>

// Converts the layouts of older versions in place: lines without a size field get
// "          0 " in front (only when withoutSizeField is allowed: that layout existed for accounts 1
// to 5 alone); a list of one line per mail gets an identifier line "#" after every line, which
// equals no UIDL, so every mail on the server is new once. True when changed.
bool ConvertOldSeenMailLayout(std::vector<std::string>& lines, bool withoutSizeField = true);
// The same on a file: read, convert, rewrite when changed. False when the file could not be read
// (it is then left alone) or the rewrite failed; true otherwise (also for a missing file).
bool ConvertOldSeenMailFile(const std::string& path, bool withoutSizeField = true);
