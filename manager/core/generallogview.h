// The general logs as the management screen lists them: one row per record of LOG\LOG02.TXT (view
// 7, kept new mails) or LOG\LOG01.TXT (view 8, deleted mails), newest first, up to the display
// limit. The loader changes no file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/core/logrows.h"
#include "manager/core/viewerstate.h"
#include "platform/paths.h"

struct TGeneralLogView {
  std::vector<TLogRow> Rows;
  bool Cut = false;             // reading stopped at the display limit or by the user
  std::string ReasonCaption;    // caption of column 10: "新着理由" or "削除理由"
  std::string StatusText;       // "記録数 ： %d 件", with "以上" when cut
};

// A record's key line: a run of 18 "-" and no ": " in its first 40 bytes (the identifier after
// column 40 may hold ": ", as a PseudoUidl does; a Subject of dashes has its ": " in front).
bool IsGeneralLogKeyLine(std::string_view line);

// How often, at most, a load asks whether the user wants it stopped (by tarn::NowMs).
inline constexpr uint64_t kStopQuestionIntervalMs = 50;

// Loads view 7 or 8 and records the log as the shown file with its age (before reading). A
// missing or unreadable log gives no rows. Once 10 rows are listed, stopRequested (the Ctrl key
// held) is asked before a line, at most every kStopQuestionIntervalMs; true ends the reading.
// newestLast: DEBUG LOG_RV, the last record of the file first, numbered 1.
TGeneralLogView LoadGeneralLog(const TAppPaths& paths, int view, TViewerState& state, bool newestLast,
                               const std::function<bool()>& stopRequested = {});
