// Writing a general log back from the rows of its view: every change the screen makes to LOG02 or
// LOG01 (a deletion, a colour) ends with the whole file written anew from the rows, so the file
// holds exactly the records the view shows, records beyond the display limit included in the
// loss (the commands ask first when the view was cut short).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "manager/core/logrows.h"
#include "manager/core/viewerstate.h"
#include "platform/paths.h"

// The key line of a row: the size cell without blanks (a blank in front unless it holds the
// multipart "*"), the marks of its allow label ("許可 yes %%" "$$%%", "許可 yes" "$$", "許可 no"
// "##" and "%%" after it when the key line as read had "##%%", "%%" "%%", "-" none), dashes to
// column 40, the colour cell in columns 31-38 with "--" after it, and the identifier cell unless
// it is "-".
std::string RewrittenKeyLine(const TLogRow& row);

// The eight lines of every row's record, in file order: rows by number ascending, or descending
// with newestLast (DEBUG LOG_RV numbers the oldest record 1), so the file stays newest first.
std::vector<std::string> GeneralLogLines(std::vector<TLogRow> rows, bool newestLast);

enum class TLogRewrite {
  Written,        // the file holds the rows; ShownFileAge is its new age
  ChangedOnDisk,  // the file is not the one the rows were loaded from (its time changed): not written
  WriteFailed,    // the write failed; the file is as it was
};

// Writes the general log of view 7 (LOG02) or 8 (LOG01) from rows, replacing the file, but only
// when it is still the file the rows came from: the shown file with the age it was loaded (or last
// written) with. A record another writer added meanwhile (a second instance, a check that ended
// while the screen was open) is never written over. On success the file's new age becomes the
// shown one, so that the screen's change check does not offer to reload it. Anything but Written
// leaves the file and the state as they were.
TLogRewrite WriteGeneralLog(const TAppPaths& paths, int view, const std::vector<TLogRow>& rows, bool newestLast,
                            TViewerState& state);

// The error box's text for a rewrite refused because the log changed on disk.
std::string LogChangedOnDiskText(const std::string& path);

// Whether a general-log view stopped before the end of its file (the loader's "記録数 ： %d 件以上"):
// a rewrite would then lose the records not shown.
bool GeneralLogViewCutShort(std::string_view statusText);

// The warnings before a command rewrites a view that was cut short (rows: the rows shown).
std::string CutShortDeleteQuestion(size_t rows);
std::string CutShortColourQuestion(size_t rows);

// The status text of a general-log view after a change: "記録数 ： %d 件".
std::string GeneralLogCountText(size_t rows);

// The order the rows of a general-log view take after a rewrite: by number ascending, then by the
// column sort in force (state.SortColumn, state.SortDirection; none when SortColumn is 0). Indices
// into rows.
std::vector<size_t> GeneralLogDisplayOrder(const std::vector<TLogRow>& rows, const TViewerState& state);
