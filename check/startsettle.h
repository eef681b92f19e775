// The next start: what the program makes of the marks and lists (check/callend.h) a killed call of
// an account left, at the program's start and at the start of the next run, before any log is read.
//
// At the program's start and at the start of the next run, before any log is read:
//   - the record says "NG" and the list holds no QUIT line: the call's records leave the deletion
//     log, when it holds them as the mark names them (a log changed since is left as it stands: no
//     record is ever taken out that may name a deletion the server made). The list's QUIT line is on
//     the disk before QUIT goes out, the record's "OK" may not be: a list with it keeps the records
//     that a "NG" mark alone would take back (a power cut);
//   - "LOG02": the waiting seen-mail list goes into place when LOG02 holds its call's records, else
//     it goes and the mails are judged again;
//   - the named files are deleted as the run would have: no QUIT went out, every file goes, so that
//     the next call that deletes the mail writes its one log; QUIT went out, the files with a DELE or
//     MAIL line stay (their deletions may be final), the others go, unless the record's LOG02 mark
//     shows the call's seen-mail list in place (or going into place now): then every file stays, as
//     after a call that ended;
//   - QUIT went out (record or list) and the seen-mail list is not in place: the marks cannot tell
//     whether QUIT reached the server, so the MAIL entries move to HOST\ERRCnn.DEL (written whole
//     before the list goes) and keep their records and logs for now.
// The settle of a run (or of the manual deletion) gives the windows their turn as the check does, and
// stops when the program is asked to end (Pop3EndRequested), only where a kill would leave nothing
// worse: before it writes a file (one being written is given up, the old one stays whole) or between
// two files it removes. The next start does it again. At the program's start, before its windows and
// its end request exist, it runs in one go (a SIGTERM then ends the program at once, as a kill).
// Only a regular file with the name of an individual log (IsIndividualLogFileName), directly in a
// folder of the program folder's LOG that has the name of a log folder, is ever deleted, with the
// temporary file of a write of it that the kill cut short (the name with tarn::kTemporarySuffix, a
// regular file there too): a list someone wrote by hand deletes nothing else.
#pragma once

#include "check/calllists.h"
#include "platform/paths.h"

// The marks and lists the last program left for the ten accounts, settled (see above). Only with the
// check lock held: a mark of a call that is still ending is no mark of a killed one.
void SettleUnfinishedCallEnds(const TAppPaths& paths, TSettlePace pace = TSettlePace::UntilEndRequest);
// At the program's start, before anything reads the crash records (the tray's abnormal-mail
// information, the item that offers it): SettleUnfinishedCallEnds under the check lock, taken for
// it and released, Whole. False, with every mark left, while another process holds the lock: its call
// may be ending.
bool SettleUnfinishedCallEndsAtStart(const TAppPaths& paths);
