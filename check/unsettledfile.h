// HOST\ERRCnn.DEL: the deletions of killed calls whose QUIT may or may not have reached the server,
// as a file: how a killed call's deletions come into it, and the passes over it that settle them.
// What the account's next session makes of each entry is told in check/unsettled.h (the session's
// side) and check/entryfate.h (the decision on each entry and the order of its rules).
//
// ---- The file (CP932 lines, CR LF) ----
// A killed call's deletions come here from its list (HOST\ERRCnn.FIL, check/callend.h) when QUIT
// went out and its outcome is not known: at the next start (check/startsettle.h), or at once when QUIT
// went out and no "+OK" came back (TCallEnd::HandOnDeletions). Each mail is an entry of
//   "MAIL     : <n> <U|P> <log or -> <identifier>"  message n of the killed call's session, known by
//        its UIDL (U) or by the PseudoUidl of its header (P), with its log's listed name ("-" none);
//   "CALL     : <number>"                  the killed call that handed the mail on: the calls are
//        numbered in the file, one above the highest it holds (an earlier version's entry has none);
//   "HEADER   : <yyyy/mm/dd hh:mm:ss>\t<PseudoUidl>"  its header identity, which a scan that cannot
//        name mails by UIDL knows it by;
//   "BESIDE   : <older UIDL> <older header> <newer UIDL> <newer header>"  the mails beside it in the
//        killed call's session (TBeside): the older one, and the newer one when the call kept it
//        (messages n-1 and n+1, the other way round where the server numbers the newest mail 1), each
//        by the hashes of its UIDL and of its header identity (16 hexadecimal digits; "-" not known,
//        "0" no mail older than the oldest); an earlier version's entry has none;
//   "RECORD   : <line>"                    its deletion record, one line each;
//   "BELOW    : <n> <sum>"                 the lines of the deletion log below the killed call's
//        records, as its QUIT mark counts them, and their sum: while they stand unchanged the
//        mail's record is looked for above them only;
//   "WRITTEN  : <name> <inode> <size> <stamp>"  the identity of the mail's log.
// Lines with other keys are passed over; the file is read as check/calllists.h says.
//
// ---- The states of an entry ----
//   recorded: its record stands in LOG01 and its log in LOG\yyyymm, as the killed call left them;
//     the deletion counts as made until the server is seen to hold the mail;
//   met: a session's scan met the mail, and took its record and log back (the entry then holds
//     neither: no RECORD, BELOW nor WRITTEN line, and its log "-"), or left them while its call's
//     verdict was not known (see below); the entry stays until the
//     verdict of the call that met the mail stands (its DELE went out, or it was kept and recorded),
//     so that a call that fails, ends early or is killed before leaves the mail to be met again;
//   not yet looked up: a session that cannot look it up leaves it as it is, for its scan to meet or
//     for a later session.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "check/calllists.h"
#include "platform/paths.h"

// HOST\ERRCnn.DEL of account accountIndex.
std::string UnsettledDeletionsPath(const TAppPaths& paths, int accountIndex);

// What a pass over HOST\ERRCnn.DEL does with an entry:
//   TakeBack: the deletion was not made: the mail's record and log go, and so does its entry;
//   KeepAsMade: the deletion was made: its record and log stay, its entry goes;
//   Leave: the entry stays as it is, for a later look;
//   TakeBackUntilCallEnd: as TakeBack, but the entry stays in the file, without its record and log,
//     until the call that met the mail has ended with its records written
//     (TUnsettledDeletions::ForgetMet, a TakeBack of its own): a call that starts over, fails or is
//     killed before then leaves the mail to be looked up and judged again, where nothing else would
//     lead a scan to a mail without a record.
enum class TEntrySettle { TakeBack, KeepAsMade, Leave, TakeBackUntilCallEnd };

// The session that runs a pass, as the rules of check/entryfate.h ask about it: the lines on top of
// the deletion log that its call wrote (OwnTop: records of this session, never a killed call's
// second record), the entries its scan met (MetHere; none without), and whether the account's
// server numbers the newest mail 1 (an earlier version's entries then fall in number).
struct TPassSession {
  size_t OwnTop = 0;
  std::function<bool(const TUnsettledMail&)> MetHere;
  bool NewestFirst = false;
};

// One pass over HOST\ERRCnn.DEL: settle tells what the session says of each entry, and EntryFate
// (check/entryfate.h) decides its fate in the order of the rules. A record taken back leaves log01
// (the run's deletion log in memory, saved at once) and its log goes, so that the session judges the
// mail afresh. The number of lines log01 lost.
size_t SettleUnsettledDeletions(const TAppPaths& paths, int accountIndex, std::vector<std::string>& log01,
                                const std::function<TEntrySettle(const TUnsettledMail&)>& settle,
                                const TPassSession& session = {});
// Each mail of HOST\ERRCnn.DEL as it stands, read only (nothing when it cannot be read, or the
// program is to end before it was read).
void ForEachUnsettledMail(const TAppPaths& paths, int accountIndex,
                          const std::function<void(const TUnsettledMail&)>& mail, bool newestFirst = false);

namespace callfiles {

// The deletions of a killed call whose QUIT may or may not have gone out (list) join those the
// account's next session settles (HOST\ERRCnn.DEL, written whole before the list goes): the file's
// lines as they stand, then the call's mails that it does not name yet (a start killed after this
// write and before the list went hands the same mails on again). below: the lines of the deletion
// log below the call's records (0: not known). The file is walked twice, line by line, and never
// held: a file at its bound costs no more than the call's list. False when they could not be
// written, or the settle stopped: the list then stays for the next start.
bool KeepUnsettledDeletions(const TAppPaths& paths, int accountIndex, const TCallList& list, size_t below,
                            TTurns& turns);

}  // namespace callfiles
