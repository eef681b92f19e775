// The end of a call that a killed process may cut short, and what the next run makes of it.
//
// Two steps of a call's end are more than one write, in an order that never loses a record:
//   - the deletion log LOG01 is saved before the QUIT that makes the accepted DELEs final, so that
//     no deleted mail is without its record; killed before QUIT went out, the server deleted
//     nothing, and the next check deletes the same mails with a second record each;
//   - LOG02 and LOG99 are written before the seen-mail list, so that no mail counts as seen without
//     its LOG02 record; killed between them, the next check logs and announces the call's good mails
//     again.
// While they run, the crash record HOST\ERRCnn.TXT of the call's account holds, after its ten lines
// (which its readers read, and nothing past them), one line that tells how far the end got:
//   "QUIT     : NG <lines> <total> <sum>"  the deletion log is saved with the call's records as its
//        first <lines> lines, <total> lines in all, <sum> their checksum; no QUIT went out yet;
//   "QUIT     : OK <lines> <total> <sum>"  QUIT goes out: written over the line above, in place and
//        at the same length, by the engine's worker right before the first byte of QUIT is sent
//        (after the engine's last settle step; no QUIT going out, the line stays "NG"). A kill
//        between the two leaves records of deletions the server may never have made, the side
//        that loses no record: the account's next session looks the mails up (see QUIT's outcome
//        below);
//   "LOG02    : <lines> <total> <sum>"     LOG02 is written with the call's records on top, and the
//        seen-mail list that goes with them waits beside the stored one as HOST\HOSTnn.NEW.
// The line leaves the record when the step is over (the record's file is removed when it held no
// mail before). SettleUnfinishedCallEnds, at the program's start and at the start of the next run
// before any log is read, takes the call's records back out of a deletion log whose QUIT never went
// out, and puts a waiting seen-mail list in place when LOG02 holds its call's records (else the list
// is dropped and the mails are judged again). A log changed since (other lines, or a different
// number of them) is left as it is: no record is ever taken out that may name a deletion the
// server made.
//
// The files of a call. The individual logs and LOG\888888 copies a call writes are the call's until
// it has ended: the run deletes those of a failed call (CallFiles), since the next call judges and
// logs the same mails again. A killed call cannot, so each is named before it is written in a list
// beside the crash record, HOST\ERRCnn.FIL (the crash record itself is rewritten for every step of
// every mail and removed between mails; this list only grows, by one line per file and per DELE).
// CP932 lines, CR LF, each appended as its step happens (a breadcrumb, like the crash record):
//   "FILE     : LOG\yyyymm\ddhhnnss.TXT"  a file of the call, named below the program folder
//   "DELE     : LOG\yyyymm\ddhhnnss.TXT"  the server accepted the DELE of that file's mail
//   "QUIT     : OK"                       QUIT goes out: written after the crash record's "OK" by
//                                         the engine's worker, right before QUIT's first byte, and
//                                         put on the disk with the lines before it (a power cut
//                                         then never leaves DELE lines without it)
// The list goes when the call's end is settled: once the seen-mail list that records the call's
// mails is in place (WriteSessionRecords), and by the run after the call, after it deleted a failed
// call's files (EndCallFiles). An append that fails removes the list, and the call names nothing
// further: its files then stay, as a failed call's did before any list. SettleUnfinishedCallEnds
// deletes the named files of a killed call as the run would have:
//   - no QUIT went out (neither the list nor the crash record says so): the server deleted nothing
//     (RFC 1939: a session that ends without QUIT never enters the UPDATE state), and every named
//     file goes, so that the next call that deletes the mail writes its one log;
//   - QUIT went out: the files with a DELE line stay (their deletions may be final), the others go,
//     unless the crash record's LOG02 mark shows the call's seen-mail list in place (or going into
//     place now): then every file stays, as after a call that ended.
// A file goes only when it is the one the call wrote: before a file of the call takes its name, its
// identity (inode, size, stamp) is appended, "WRITTEN  : <name> <inode> <size> <stamp>"; a file at
// the name with another identity (or without the line: killed before the file took the name) was
// written later by another program, and stays.
//
// QUIT's outcome. The marks cannot tell whether QUIT reached the server: the crash record's "OK" and
// the list's QUIT line go before its first byte, so that nothing is lost when it did. So each
// accepted DELE of a spam also appends its mail to the list (instead of a DELE line for its log):
//   "MAIL     : <n> <U|P> <log or -> <identifier>"  message n, known by UIDL (U) or by PseudoUidl
//        (P), its log's listed name, then its deletion record, one line each:
//   "RECORD   : <line>"
// (HOST\ERRCnn.DEL adds "BELOW    : <n> <sum>" to a mail: the lines of the deletion log below the
// killed call's records, as its QUIT mark counts them, and their sum; while they stand unchanged the
// take-back looks for the record above them only.)
// With QUIT marked (crash record or list) and the seen-mail list not in place, the settle moves the
// mails, with their logs' identities, to HOST\ERRCnn.DEL (written whole before the list goes) and
// leaves their records and logs. The account's next session, before it judges any mail, looks each
// up (TCheckCall::SettleUnsettledDeletions): a mail still on the server was not deleted, and its
// record leaves LOG01 and its log goes (only that file), so that it is judged afresh; a mail gone
// keeps them (one another client removed meanwhile is not told apart); a mail that cannot be looked
// up stays in the file for the next session, unless the session's scan meets it by its UIDL before
// judging it: then it is there, and is taken back at once. A mail known only by its header counts as deleted.
// The list's QUIT line is on the disk before QUIT goes out, the crash record's "OK" may not be: a
// list with it keeps the records that a "NG" mark alone would take back (a power cut).
// Only a regular file with the name of an individual log (IsIndividualLogFileName), directly in a
// folder of the program folder's LOG that has the name of a log folder, is ever deleted, with the
// temporary file of a write of it that the kill cut short (the name with tarn::kTemporarySuffix, a
// regular file there too): a list someone wrote by hand deletes nothing else.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileio.h"
#include "platform/paths.h"

// Before the deletion log that holds the call's records as its first callLines lines is saved.
void MarkQuitPending(const std::vector<std::string>& log01, size_t callLines);
// The step that marks QUIT as going out, for Pop3Quit's beforeSend: the crash record's "OK" when a
// QUIT is pending, and the list's "QUIT" line when it names a DELE (empty when neither). It holds the
// paths and texts, and touches nothing else of the check's state, since it runs on the engine's
// worker while the caller's thread handles the windows' events.
std::function<void()> QuitGoingOutMark();
// Before LOG02 is written, with the call's seen-mail list already waiting (WaitingSeenListPath):
// callText is the call's records as they will head the file (callLines lines, each ended by CR LF),
// totalLines the number of lines of the whole file about to be saved.
void MarkNewMailRecords(std::string_view callText, size_t callLines, size_t totalLines);
// The step is over: the record as it was before the mark (or no file, when there was none).
void ClearCallEndMark();

// HOST\HOSTnn.NEW: the new seen-mail list of account accountIndex while LOG02 is being written.
std::string WaitingSeenListPath(const TAppPaths& paths, int accountIndex);

// The marks the last program left in the crash records of the ten accounts, settled (see above).
// Only with the check lock held: a mark of a call that is still ending is no mark of a killed one.
void SettleUnfinishedCallEnds(const TAppPaths& paths);
// HOST\ERRCnn.FIL: the list of the files of account accountIndex's call (see above).
std::string CallFilesListPath(const TAppPaths& paths, int accountIndex);
// Names a file of the call in hand in its list, before it is written; path is a full path below the
// program folder (one that is not an individual log's is not named). Nothing is named while
// CrashRecordPath is empty.
void NameCallFile(const std::string& path);
// The file at path, named before, is whole under its temporary name and takes path next: its
// identity (the settle removes only that file, never one another program wrote at the name later).
void NameWrittenCallFile(const std::string& path, const tarn::TWrittenFile& file);
// The DELE of the mail whose file this is was accepted: with QUIT gone out, the file stays.
void NameFileFinalAtQuit(const std::string& path);
// The DELE of mail `number` (known by its UIDL when byUidl, else by its header's PseudoUidl, as
// identifier) was accepted, its deletion record is record and its log logPath ("" none): as
// NameFileFinalAtQuit for the log, and what the account's next session needs when QUIT's outcome
// is not known.
void NameDeletedMail(long number, bool byUidl, std::string_view identifier, const std::string& logPath,
                     const std::vector<std::string>& record);
// The start of a call: nothing named yet in this call.
void StartCallFiles();
// The call's files are settled: its list goes.
void ForgetCallFiles();
// The run's end of a call: after a failed call its files (CallFiles, from which those made final by
// QUIT already left) are deleted; then the list goes, and CallFiles is emptied.
void EndCallFiles(bool failed);

// HOST\ERRCnn.DEL: the deletions of account accountIndex's killed calls whose QUIT may or may not
// have reached the server (see above).
std::string UnsettledDeletionsPath(const TAppPaths& paths, int accountIndex);
enum class TMailOnServer { There, Gone, Unknown };
// In the account's next session, before it judges a mail: onServer(number, byUidl, identifier)
// tells of each mail of the file whether the server still holds it. A mail still there was not
// deleted: its record leaves log01 (the run's deletion log in memory, saved at once) and its log
// goes, so that the session judges it afresh. A mail gone keeps them; of one Unknown the file keeps
// the entry for the next session. The number of lines log01 lost.
size_t SettleUnsettledDeletions(const TAppPaths& paths, int accountIndex, std::vector<std::string>& log01,
                                const std::function<TMailOnServer(long, bool, const std::string&)>& onServer);

// At the program's start, before anything reads the crash records (the tray's abnormal-mail
// information, the item that offers it): SettleUnfinishedCallEnds under the check lock, taken for
// it and released. False, with every mark left, while another process holds the lock: its call
// may be ending.
bool SettleUnfinishedCallEndsAtStart(const TAppPaths& paths);
