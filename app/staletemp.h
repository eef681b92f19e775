// The temporary files a safe rewrite leaves beside the file it rewrites (its name followed by
// tarn::kTemporarySuffix) when the program is killed in the middle of it: the next rewrite of the
// same file replaces one, but a file that is rarely rewritten (LOG\LOG03.TXT, copied from LOG99
// only when mail was notified) would keep it for good.
#pragma once

#include <string_view>

#include "platform/paths.h"

// True when name is a temporary file of one of the program's own files in the folder relative
// ("", "LIST", "LOG", "LOG\DEBUG", "LOG\yyyymm", "HOST", "TEMP", "PLUS"; LIST stands for the
// list folder, the -l folder included): LOG\LOG03.TXT.tmp~ is, LOG\mine.txt.tmp~ and an editor's
// backup such as TEMP\_trnhead.tmp~ are not. Names compare as Windows compares them, ignoring case.
bool IsOwnTemporaryFile(std::string_view relative, std::string_view name);

// Removes the program's own temporary files from its folders, at the start, while no other process
// of the program runs (no window record of one) and no check does (the check lock is free; it is
// held meanwhile): a temporary file is then what a killed process left, never one being written.
// Only regular files go, never a link or what it points to; the folders of the individual logs
// below LOG are looked into only when they are folders, not links to one.
void RemoveStaleTemporaryFiles(const TAppPaths& paths);
