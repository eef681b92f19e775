// Log trimming: keeps the general logs LOG02 and LOG01 near MAIL LOG_SIZE kilobytes by keeping their
// newest whole eight-line records and dropping the older ones at the end.
#pragma once

#include "platform/paths.h"

// For LOG\LOG02.TXT, then LOG\LOG01.TXT: a file larger than logSizeKb x 1024 bytes keeps its first
// (lines / 8) / (size / limit + 1) records. A missing or unreadable log is skipped, a failed
// rewrite leaves it whole. A limit below 1 KB (only from a hand-edited ini) trims nothing.
void TrimLogFiles(const TAppPaths& paths, int logSizeKb);
