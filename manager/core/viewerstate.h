// The management screen's shared state: what it shows, the display limits and filters, the last
// column sort and the pane sizes. One screen exists at a time, so the state is one record of the
// program, reached through ViewerState(); the screen's parts (views, list files, logs) read and
// change it, and tests reset it.
#pragma once

#include <string>

// Views of the screen by their index in the view list: 0 to 6 the list files in the order of
// TListKind, then the two general logs, the individual logs of every month folder, and one view per
// log folder from kFirstFolderView on ("@" and the folder name, "@888888" and "@999999" last).
inline constexpr int kViewNewMailLog = 7;
inline constexpr int kViewDeleteLog = 8;
inline constexpr int kViewAllLogs = 9;
inline constexpr int kFirstFolderView = 10;
inline constexpr int kListViewCount = 7;

inline constexpr int kDesignedViewListWidth = 117;
inline constexpr int kDesignedLogListHeight = 103;

struct TViewerState {
  std::string ShownFile;          // the list, general log or individual log on display; "" none
  long long ShownFileAge = -1;    // tarn::FileAge of ShownFile when it was loaded or saved; -1 none
  bool ShownFileUnreadable = false;  // the shown list exists but could not be read: never saved over
  int DisplayLimit = 2500;        // most rows of a log view; 0 unlimited
  int LogAgeDays = 0;             // [OPTION] LOG_AGE: older individual logs are not listed; 0 all
  int LogMonths = 0;              // [OPTION] LOG_MON: month folders listed; 0 all
  int SortColumn = 0;             // the column the user sorted last, and its direction (+1, -1)
  int SortDirection = 0;
  bool ForceReload = false;       // Shift was held at the last view selection
  int ViewListWidth = kDesignedViewListWidth;
  int LogListHeight = kDesignedLogListHeight;
  int ToolIconBase = 0;           // images of the image list after the add-on icons
};

TViewerState& ViewerState();
void ResetViewerState();
