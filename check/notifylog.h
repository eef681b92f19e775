// The notification list LOG\LOG99.TXT (the notified mails of the run in progress) and the
// notification log LOG\LOG03.TXT (those of the last run that notified any): five-line records,
// newest first.
//
//   Date: yyyy/mm/dd hh:nn:ss
//   From: <value>
//   Subject: <value>
//   HostName: display <host>   (or the host alone)
//   <key line of the mail's LOG02 record: "##" or "$$", never "%%">
//
// Also here: the end-phase writer of a call that puts the new-mail records into LOG02 and the
// notification records into LOG99 together.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/generallog.h"
#include "check/statusgrid.h"
#include "platform/paths.h"

struct TNotifyLogRecord {
  std::string Date;
  std::string From;
  std::string Subject;
  std::string HostName;
  std::string KeyLine;

  std::vector<std::string> Lines() const;
};

// The record of a notified mail from its status grid row (the same values as its LOG02 record).
TNotifyLogRecord NotifyLogRecordFromRow(const TStatusGridRow& row);
// As many whole five-line records as the lines hold.
std::vector<TNotifyLogRecord> ParseNotifyLog(const std::vector<std::string>& lines);

enum class TNewMailLogResult {
  NothingToDo,  // every handled mail was deleted: LOG02 and LOG99 are not touched
  Written,      // both files hold the call's records on top
  SaveFailed,   // a rewrite failed; that file keeps its old content (the call goes on)
  Unreadable,   // LOG02 or LOG99 exists but could not be read: neither is written, so that the
                // unread records are not replaced by this call's alone; the call must fail
};
// The end phase of a call: rows are the grid rows 1..HandledCount in handling order. Rows not
// marked "D" give a LOG02 record; rows marked "N" or "n" also a LOG99 record. Rows are visited
// from the last to the first and each record goes on top, so the first handled mail ends on top.
// LOG99 is written even when no mail was notified (a missing one is then created empty). beforeSave,
// when given, is told the call's records as they are about to head LOG02 (callLines lines, each
// ended by CR LF) and the number of lines of the whole LOG02 being saved.
using TNewMailLogSaveHook =
    std::function<void(std::string_view callText, size_t callLines, size_t totalLines)>;
TNewMailLogResult WriteNewMailRecords(const TAppPaths& paths, const std::vector<TStatusGridRow>& rows,
                                      const TNewMailLogSaveHook& beforeSave = {});
// The same for rows 1 to handledCount of the status grid, read one at a time.
TNewMailLogResult WriteNewMailRecords(const TAppPaths& paths, const TStringGrid& grid, int handledCount,
                                      const TNewMailLogSaveHook& beforeSave = {});

// After a run: with notified mail LOG99 is copied over LOG03 (a failed copy leaves LOG03 as it
// was); LOG99 is deleted after every run. False when the copy was due and failed.
bool PublishNotifyLog(const TAppPaths& paths, bool anyNotified);
