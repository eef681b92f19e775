// The individual logs as the management screen lists and shows them: the view "個別ログ" (every
// month folder) and one view per log folder ("@yyyymm", "@000000", "@888888" ...), one row per
// log file, and the text pane of the one selected log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/core/logrows.h"
#include "manager/core/viewerstate.h"
#include "platform/paths.h"

// Whether a file of a log folder is listed: ddhhnnss.TXT and .001 .. .999 of the month folders,
// yyyymmddhhnnss.TXT and .001 .. .999 of the kept mails, and the .eml copies, each compared as
// text between its lowest and highest name (so "1.TXT" passes, "readme.txt" does not).
bool IsAcceptedLogName(std::string_view name);

// "yyyy/mm/dd hh:nn:ss" from the first fourteen characters of text; characters the text lacks are
// left out, the separators stay.
std::string FormatLogDate(std::string_view text);

// What a log tells of its mail: the header values, the header text and the info block's values.
struct TLogEntryFields {
  std::string ReturnPath, From, ReplyTo, To, Subject;
  std::string LogHeaderText;  // the mail header's lines, joined with CR LF
  std::string LogAccount;     // "-" when none; "(" and ")" as "<" and ">"
  std::string LogSize;        // the "サイズ" value, else the file's size as "1,234KB" ("-" for 0)
  std::string LogReason;
  std::string LogComment;
  std::string LogBackground;
};

// Reads one log. False when the file is missing, older than state.LogAgeDays days (unless
// state.ForceReload), unreadable or empty; true otherwise, also when no field was found.
// nowSeconds: the wall clock (seconds since 1970).
bool ReadLogHeaderFields(const std::string& path, const TViewerState& state, int64_t nowSeconds, TLogEntryFields& out);

// The labels above the text pane and the caption of column 10 for a folder view, by the selected
// entry's text.
struct TLogFolderLabels {
  std::string Label1, Label2, Column10;
  enum TColour { FormColour, Blue, Red } Label1Colour = FormColour;
};
TLogFolderLabels LogFolderLabels(std::string_view entry);

struct TLogFolderView {
  std::vector<TLogRow> Rows;  // oldest file time first, numbered 1..n
  int FilesFound = 0;         // logs in the folders, also those the age filter or a read left out
  bool Cut = false;           // the display limit or the user ended the scan
  std::string StatusText;
};

// Lists the logs of the view's folders: for view 9 every month folder (entries from index 10 up to
// the first "@8" entry, never "@888888" or "@999999"), else the selected folder alone. At most
// DisplayLimit rows; a stop at the limit or by stopRequested (asked once 10 rows are listed) ends
// the whole scan.
TLogFolderView LoadLogFolder(const TAppPaths& paths, const std::vector<std::string>& entries, int selected,
                             const TViewerState& state, int64_t nowSeconds,
                             const std::function<bool()>& stopRequested = {});

// The text pane of one log.
struct TShownLog {
  bool SetLabels = false;     // the labels below are shown (not for "@999999")
  std::string Label1, Label2;
  size_t Label2AccountAt = std::string::npos;  // where the account's name starts in Label2
  std::string Text;           // the mail: header, an empty line, the body (CR LF)
  int HeaderLines = 0;        // lines of Text drawn in the header colour
};
// lines: the log's lines (empty when it could not be read). entry: the selected view entry;
// lastEntry: it is the last one ("@999999"). row: the selected row (date, sender, subject of an
// .eml copy). The info block goes to the labels; the text is the mail after it, split for
// display (attachment data left out); a log without an empty line is shown whole.
TShownLog ShownLogText(const std::vector<std::string>& lines, std::string_view entry, bool lastEntry, const TLogRow& row);
