// The partner folder of an account (HOST_n MBOX_PATH): a separate program takes over the mails that
// the check keeps. The formats here are the whole contract with that program:
//   yyyymmddhhnnss.000 (.001-.999)  the raw mail as the server sent it (an export file)
//   "_LIST_.000"  the index, one line per export: "+%d,%s,%s" (length, file name, UIDL) or
//                 "+%d,%s,unknown" for an account without UIDL and for an error-report mail
//   "_LOCK_"      a directory; whoever created it holds the lock, removing it releases it
//   "_DELE_.000"  the partner's deletion requests, one UIDL per line
//   "_DELE_.TMP"  a request file taken over under the lock, merged into the queue
//   "_DELE_.CFG"  the queue of requests not yet carried out, one UIDL per line
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn {

inline constexpr const char* kPartnerIndexName = "_LIST_.000";
inline constexpr const char* kPartnerLockName = "_LOCK_";
inline constexpr const char* kPartnerRequestName = "_DELE_.000";
inline constexpr const char* kPartnerTakenName = "_DELE_.TMP";
inline constexpr const char* kPartnerQueueName = "_DELE_.CFG";
// Tries at taking the lock, 500 ms apart with the message pump between them.
inline constexpr int kPartnerLockTries = 20;
inline constexpr unsigned kPartnerLockPauseMs = 500;

// The folder named by MBOX_PATH ("\" separators turned into "/"), without a trailing separator, as
// a path of this system (tarn::FileSystemName: the setting is CP932 text); "" for an empty setting.
std::string PartnerFolder(std::string_view mboxPathText);
// The exchange is on for a call when MBOX_PATH names an existing folder at its start.
bool PartnerExchangeOn(std::string_view mboxPathText);

// Name of the export file for a kept mail's individual-log path: its file name with ".TXT"
// replaced by ".000"; a counter name (.001 to .999) keeps its counter.
std::string PartnerExportName(std::string_view logPath);

// "+%d,%s,%s", or "+%d,%s,unknown" when uidl is empty.
std::string PartnerIndexLine(long long length, std::string_view fileName, std::string_view uidl);

// Copies the raw mail kept by the fetch (TEMP\_trnorg.tmp) to the export path and deletes the raw
// file. The export name was chosen free, and an existing file there is never replaced. On success
// indexLine gets the index line from the written file's length (uidl "" for "unknown"); false when
// the raw file is missing or unreadable, the name is taken or the copy failed (no line then).
bool ExportRawMail(const std::string& rawMailPath, const std::string& exportPath, std::string_view uidl,
                   std::string& indexLine);

// The export of an error-report mail, which is built, never fetched: header, body (the crash
// record), each with CR LF line ends and followed by a line break, then the line "." or, when the
// raw file of an earlier fetch exists and can be read, "\r\n----- Original Message -----" and that
// text. The raw file is deleted; indexLine gets "+%d,%s,unknown". False when nothing was written.
bool ExportErrorReportMail(std::string_view headerText, std::string_view bodyText, const std::string& rawMailPath,
                           const std::string& exportPath, std::string& indexLine);

// Takes the lock directory with up to kPartnerLockTries tries. True when this process holds it.
bool TakePartnerLock(const std::string& folder);
void ReleasePartnerLock(const std::string& folder);

enum class TPartnerIndexResult {
  Written,      // the call's lines stand at the end of "_LIST_.000"
  NothingToDo,  // no line was collected
  LockBusy,     // the partner held the lock through every try: the lines are dropped
  Unreadable,   // "_LIST_.000" exists but could not be read: it is left as it was, lines dropped
  Failed,       // the rewrite failed: the old index is whole, lines dropped
};
// Appends the call's index lines, joined and trimmed of blanks and line breaks at both ends, to
// "_LIST_.000" under the lock. The lock is always released.
TPartnerIndexResult AppendPartnerIndex(const std::string& folder, const std::vector<std::string>& exportLines);

// Deletion requests. The request text is the queue's lines joined with CR LF, with one CR LF in
// front and one behind, so that a UIDL u is requested when it holds CR LF + u + CR LF: an exact,
// case-sensitive whole-line test.
std::string PartnerRequestText(const std::vector<std::string>& queue);
bool IsPartnerRequested(std::string_view requestText, std::string_view uidl);

enum class TPartnerQueueResult {
  Empty,   // no request: "_DELE_.CFG" is gone
  Ready,   // queue holds the requests and "_DELE_.CFG" holds them too
  Failed,  // a request file could not be read or the queue could not be saved: nothing was lost,
           // the files stay for the next run, and no request is carried out now
};
// Gathers the requests of the folder: the queue "_DELE_.CFG", a "_DELE_.TMP" left by an interrupted
// run, and "_DELE_.000" taken over under the lock as "_DELE_.TMP"; each taken file is merged (into
// an empty queue whole, else its non-empty lines appended in order) and deleted once the merged
// queue is saved as "_DELE_.CFG". An empty queue deletes "_DELE_.CFG".
TPartnerQueueResult GatherPartnerRequests(const std::string& folder, std::vector<std::string>& queue);
// Deletes the queue after the requests were carried out (or dropped for an account without UIDL).
void DropPartnerQueue(const std::string& folder);

}  // namespace tarn
