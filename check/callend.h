// The end of a call, which a killed process may cut short, and what the next start and the
// account's next session make of it.
//
// ---- Why ----
// Three steps of a call's end are more than one write, done in an order that never loses a record:
//   - the deletion log LOG01 is saved before the QUIT that makes the accepted DELEs final, so that
//     no deleted mail is without its record; killed before QUIT went out, the server deleted
//     nothing (RFC 1939: a session that ends without QUIT never enters the UPDATE state), and the
//     records name deletions that never happened;
//   - LOG02 and LOG99 are written before the seen-mail list, so that no mail counts as seen without
//     its LOG02 record; killed between them, the next check logs and announces the call's good mails
//     again;
//   - the individual logs and LOG\888888 copies a call writes are the call's until it has ended: the
//     run deletes those of a failed call (CallFiles), since the next call judges and logs the same
//     mails again. A killed call cannot.
// So the call leaves breadcrumbs in three files beside its account's crash record, and whoever comes
// next settles what they name.
//
// ---- The three files (CP932 lines, CR LF) ----
// HOST\ERRCnn.TXT, the crash record (check/mailtrace.h): after its ten lines, which its readers read
// and nothing past them, one mark line while a step of the call's end runs:
//   "QUIT     : NG <lines> <total> <sum>"  the deletion log is saved with the call's records as its
//        first <lines> lines, <total> lines in all, <sum> their checksum (FNV-1a, 64 bits, 16 hex
//        digits, over the lines with their CR LF); no QUIT went out yet;
//   "QUIT     : OK <lines> <total> <sum>"  QUIT goes out: written over the line above, in place and
//        at the same length, by the engine's worker right before QUIT's first byte (no QUIT going
//        out, the line stays "NG");
//   "LOG02    : <lines> <total> <sum>"     LOG02 is written with the call's records on top, and the
//        seen-mail list that goes with them waits beside the stored one as HOST\HOSTnn.NEW.
//   The line leaves the record when its step is over (the file goes when it held no mail before).
// HOST\ERRCnn.FIL, the list of the call's files: it only grows, each line appended as its step
// happens (a breadcrumb, like the crash record):
//   "FILE     : LOG\yyyymm\ddhhnnss.TXT"   a file of the call, named below the program folder before
//        it is written;
//   "WRITTEN  : <name> <inode> <size> <stamp>"  that file is whole under its temporary name and
//        takes its name next: its identity, so that only that file is ever removed, never one
//        another program wrote at the name later;
//   "DELE     : <name>"                    the server accepted the DELE of that file's mail (a mail
//        handed to the partner program: its LOG\888888 copy);
//   "MAIL     : <n> <U|P> <log or -> <identifier>"  the server accepted the DELE of the spam that was
//        message n, known by its UIDL (U) or by the PseudoUidl of its header (P), with its log's
//        listed name ("-" none), right after a DELE line for that log (which versions before MAIL
//        lines read: going back to one keeps the log); then the mail's header identity, the date as
//        its seen-mail record has it and the PseudoUidl of its header, apart by a tab, which a scan
//        that cannot name mails by UIDL knows it by:
//   "HEADER   : <yyyy/mm/dd hh:mm:ss>\t<PseudoUidl>"
//        and its deletion record, one line each:
//   "RECORD   : <line>"
//   "QUIT     : OK"                        QUIT goes out: appended after the crash record's "OK" by
//        the engine's worker, right before QUIT's first byte, and put on the disk with the lines
//        before it (a power cut then never leaves DELE or MAIL lines without it). Only in a list
//        that names a DELE or a MAIL.
// HOST\ERRCnn.DEL, the deletions of killed calls whose QUIT may or may not have reached the server:
//   MAIL, HEADER and RECORD lines as in the list, and after a mail's records
//   "BELOW    : <n> <sum>"                 the lines of the deletion log below the killed call's
//        records, as its QUIT mark counts them, and their sum: while they stand unchanged the
//        mail's record is looked for above them only;
//   "WRITTEN  : <name> <inode> <size> <stamp>"  the identity of the mail's log.
// Lines with other keys are passed over; a file larger than kCallFilesListMaxBytes names nothing.
// Whatever stands at these names, reading one costs the program its text and a few bytes for each
// line that names something (no line is copied out), and a pass over it takes time in step with its
// size: HOST\ERRCnn.DEL is walked line by line, never held, while a list is handed on to it, a mail
// named again and again is asked for once, and no record is searched for in the whole deletion log.
//
// ---- The call (TCallEnd, owned by the call) ----
// Before the deletion log that holds the call's records is saved the record gets "QUIT : NG"; right
// before QUIT's first byte "QUIT : OK", and the list "QUIT : OK" when it names a deletion. Before
// LOG02 is written the record gets "LOG02". Each file of the call is named in the list before it is
// written, its identity before it takes its name; each accepted DELE adds its DELE or MAIL lines.
// A QUIT that went out without its "+OK" coming back (a link that dropped at the end of a check,
// the server restarting) hands the MAIL entries on to HOST\ERRCnn.DEL at once, as the next start
// would after a kill.
// The list goes when the call's end is settled: once the seen-mail list that records the call's
// mails is in place (WriteSessionRecords), and by the run after the call, after it deleted a failed
// call's files (EndCallFiles). An append that fails removes the list, and the call names nothing
// further: its files then stay, as a failed call's did before any list.
//
// ---- The next start (SettleUnfinishedCallEnds) ----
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
//
// ---- The account's next session (SettleUnsettledDeletions) ----
// Before it judges any mail the session looks each mail of HOST\ERRCnn.DEL up
// (TCheckCall::SettleUnsettledDeletions): a mail still on the server was not deleted, its record
// leaves LOG01 and its log goes (only that file), so that it is judged afresh (check mode 00 does
// this for a mail with a HEADER line when its scan meets the mail, as below); a mail gone keeps them
// (one another client removed meanwhile is not told apart); a mail that cannot be looked up stays in
// the file for the next session, unless the session's scan meets it before judging it, by its UIDL
// or (check mode 00) by its header identity: then it is there, and its record and log are taken back
// at once, one entry per mail met (a pass over the file and the deletion log for each mail met); the
// entry stays, without them, until the call's verdict on the mail stands (TMailOnServer::
// ThereUntilCallEnd), so that a call that fails, ends early or is killed before leaves the mail to
// be met and judged again. While one is left that
// the scan of check mode 00 can meet (by its header identity, or by its UIDL while the scan names
// mails by UIDL), the scan takes no shortcut and walks on to the bottom of the mailbox: one it did
// not meet there is gone. An entry without a HEADER line (an earlier version's) known only by its
// header counts as deleted at once. A mail known by its
// UIDL whose record the deletion log holds twice was deleted again by a later call that did not
// know of the file (a version the user went back to): it is taken back as a mail still there, so
// that one record and one log stay. The look-up yields and stops as a run's settle does (above),
// but only before it changes a file: stopped, it leaves the deletion log, the logs and the file as
// they were, and the next session does it again. Once it changes one it does the rest whole (taken
// back twice, a record would take another mail's identical record with it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fileio.h"
#include "platform/paths.h"

// What the list and HOST\ERRCnn.DEL are read of at most. A call writes about 1 KB for each spam it
// deletes (a DELE, a MAIL and a HEADER line and the record's eight lines, each value cut at 450
// bytes: 4 KB at most) and about 100 bytes for each other file it writes: the bound holds the list
// of a call that deletes some 60,000 spam, 16,000 at the longest, as a first check of a large
// mailbox may. Read, a file at the bound costs the program less than twice its size (see above).
// A larger file is unreadable and names nothing; HOST\ERRCnn.DEL is never made larger (a call whose
// deletions would take it past the bound hands none on: they count as made).
inline constexpr size_t kCallFilesListMaxBytes = size_t{64} << 20;

// HOST\HOSTnn.NEW: the new seen-mail list of account accountIndex while LOG02 is being written.
std::string WaitingSeenListPath(const TAppPaths& paths, int accountIndex);
// HOST\ERRCnn.FIL: the list of the files of account accountIndex's call.
std::string CallFilesListPath(const TAppPaths& paths, int accountIndex);
// HOST\ERRCnn.DEL: the deletions of account accountIndex's killed calls whose QUIT may or may not
// have reached the server.
std::string UnsettledDeletionsPath(const TAppPaths& paths, int accountIndex);

// The call's side: its marks in the crash record and its list. One per call, owned by the call; the
// crash record's ten lines are CheckRunState().MailTraceLines as they stand at each mark.
class TCallEnd {
 public:
  // The call of account accountIndex of the program folder paths, whose crash record is recordPath
  // (HOST\ERRCnn.TXT; "" none: nothing is marked or named). The call names its files from now on.
  TCallEnd(const TAppPaths& paths, int accountIndex, std::string recordPath);
  TCallEnd(const TCallEnd&) = delete;
  TCallEnd& operator=(const TCallEnd&) = delete;

  // ---- The crash record's mark ----
  // Before the deletion log that holds the call's records as its first callLines lines is saved.
  void MarkQuitPending(const std::vector<std::string>& log01, size_t callLines);
  // The step that marks QUIT as going out, for Pop3Quit's beforeSend: the record's "OK" when a QUIT
  // is pending, and the list's "QUIT" line when it names a deletion (empty when neither). It holds
  // the paths and texts and touches nothing else of the check's state, since it runs on the engine's
  // worker while the caller's thread handles the windows' events; the object must outlive it.
  std::function<void()> QuitGoingOutMark();
  // Before LOG02 is written, with the call's seen-mail list already waiting (WaitingSeenListPath):
  // callText is the call's records as they will head the file (callLines lines, each ended by CR LF),
  // totalLines the number of lines of the whole file about to be saved.
  void MarkNewMailRecords(std::string_view callText, size_t callLines, size_t totalLines);
  // The step is over: the record as it was before the mark (or no file, when there was none).
  void ClearMark();

  // ---- The list of the call's files ----
  // Names a file of the call before it is written; path is a full path below the program folder (one
  // that is not an individual log's is not named).
  void NameFile(const std::string& path);
  // The file at path, named before, is whole under its temporary name and takes path next.
  void NameWrittenFile(const std::string& path, const tarn::TWrittenFile& file);
  // The DELE of the mail whose file this is was accepted: with QUIT gone out, the file stays.
  void NameFileFinalAtQuit(const std::string& path);
  // The DELE of mail `number` (known by its UIDL when byUidl, else by its header's PseudoUidl, as
  // identifier) was accepted, its deletion record is record and its log logPath ("" none): as
  // NameFileFinalAtQuit for the log, and what the account's next session needs when QUIT's outcome
  // is not known.
  // date and pseudoUidl: the mail's header identity (HEADER; none when both are empty).
  void NameDeletedMail(long number, bool byUidl, std::string_view identifier, const std::string& logPath,
                       const std::vector<std::string>& record, std::string_view date = {},
                       std::string_view pseudoUidl = {});
  // The call's files are settled: its list goes, and nothing further is named.
  void ForgetFiles();

  // ---- QUIT's outcome ----
  // QUIT went out and no "+OK" came back (the connection closed, no answer in time, an answer that
  // could not be read): the server may or may not have carried out the DELEs, as after a kill once
  // QUIT was marked. The deletions the list names are copied to HOST\ERRCnn.DEL (the list itself
  // goes when the call's files are settled, as after any call), keeping their records and logs, and
  // the account's next session looks them up. below: the lines of the deletion log below the call's
  // records. Defined after the next start, whose hand-on (KeepUnsettledDeletions) it shares.
  void HandOnDeletions(size_t below);
  // HandOnDeletions was called: this call's DELEs may or may not have been carried out.
  bool QuitUnanswered() const { return Unanswered; }

 private:
  bool AppendToList(const std::string& lines);
  bool AppendName(std::string_view key, const std::string& path, const std::string& after = {});
  std::vector<std::string> SaveMarked(const std::string& line);

  const TAppPaths Paths;
  const int AccountIndex;
  const std::string RecordPath;  // HOST\ERRCnn.TXT; "" none
  const std::string ListPath;    // HOST\ERRCnn.FIL beside it; "" none
  // The record as it stood before the mark: marked since, and whether its file existed then.
  bool Marked = false;
  bool RecordExisted = false;
  // The record with the pending QUIT line, as MarkQuitPending wrote it; empty when none is pending.
  std::vector<std::string> PendingRecord;
  // The call names its files (until its list goes or an append fails), and has named a deletion
  // (its QUIT then gets its line).
  bool Naming = true;
  bool DeletionNamed = false;
  bool Unanswered = false;
};

// ---- The run, after the call ----
// After a failed call its files (CallFiles, from which those made final by QUIT already left) are
// deleted; then the list of the account in hand (CheckRunState().CrashRecordPath) goes, and
// CallFiles is emptied.
void EndCallFiles(bool failed);

// ---- The next start ----
// How a settle of large files shares the program: Whole, in one go (at the program's start, before
// its windows and its end request exist: a SIGTERM then ends it at once); Yielding, giving the windows
// their turn now and then; UntilEndRequest, that, and stopping when the program is asked to end.
enum class TSettlePace { Whole, Yielding, UntilEndRequest };
// The marks and lists the last program left for the ten accounts, settled (see above). Only with the
// check lock held: a mark of a call that is still ending is no mark of a killed one.
void SettleUnfinishedCallEnds(const TAppPaths& paths, TSettlePace pace = TSettlePace::UntilEndRequest);
// At the program's start, before anything reads the crash records (the tray's abnormal-mail
// information, the item that offers it): SettleUnfinishedCallEnds under the check lock, taken for
// it and released, Whole. False, with every mark left, while another process holds the lock: its call
// may be ending.
bool SettleUnfinishedCallEndsAtStart(const TAppPaths& paths);

// ---- The account's next session ----
// There: the mail is still on the server; its record and log go, and so does its entry.
// ThereUntilCallEnd: the same, but the entry stays in the file, without its record and log, until
// the call that met the mail has ended with its records written (TCheckCall::ForgetMailsMet, a There
// of its own): a call that starts over, fails or is killed before then leaves the mail to be looked
// up and judged again, where nothing else would lead a scan to a mail without a record.
enum class TMailOnServer { There, Gone, Unknown, ThereUntilCallEnd };
// A mail of HOST\ERRCnn.DEL as the look-up sees it: its message number in the killed call's
// session, whether that call knew it by its UIDL (else by its PseudoUidl), that identifier, and its
// header identity (Date and PseudoUidl; both "" for an entry without a HEADER line). The texts are
// views into the file as read, valid while onServer looks at the mail.
struct TUnsettledMail {
  long Number = 0;
  bool ByUidl = false;
  std::string_view Identifier;
  std::string_view Date, PseudoUidl;
  bool Recorded = true;  // the entry holds the mail's deletion record (see ThereUntilCallEnd)
  bool HasHeader() const { return !PseudoUidl.empty(); }
  bool operator==(const TUnsettledMail&) const = default;
};
// The mails of HOST\ERRCnn.DEL that the session could not look up, as its scan asks for them: by
// their UIDL, by their header identity, and whether the scan can still meet any. Small whatever the
// file holds: a hash and a count for each UIDL and header identity. A hash that matches only leads
// to a pass over the file (SettleUnsettledDeletions), where the mails themselves are compared.
class TUnsettledMails {
 public:
  // While the session looks the file's mails up, each one it cannot; then Ready.
  void Add(const TUnsettledMail& mail);
  void Ready();
  bool Empty() const { return Uidls.empty() && Headers.empty(); }
  // One of the mails may be the one of this UIDL, or of this header identity.
  bool MayNameUidl(std::string_view uidl) const;
  bool MayHaveHeader(std::string_view date, std::string_view pseudoUidl) const;
  // The scan meets a mail by its header identity, or by its UIDL while it names mails by UIDL (not
  // scanByHeader); an entry of an earlier version without HEADER line that the killed call knew by
  // its header it never meets.
  static bool ScanMeets(const TUnsettledMail& mail, bool scanByHeader) {
    return mail.HasHeader() || (mail.ByUidl && !scanByHeader);
  }
  // One of the mails is one the scan can still meet (see TCheckCall::UnsettledToMeet).
  bool AnyToMeet(bool scanByHeader) const { return WithHeader != 0 || (!scanByHeader && UidlOnly != 0); }
  // The mail left the file.
  void Remove(const TUnsettledMail& mail);

 private:
  // Hashes with their counts, sorted (once Ready; before, the hashes as added).
  std::vector<std::pair<uint64_t, uint32_t>> Uidls, Headers;
  size_t WithHeader = 0, UidlOnly = 0;  // the mails with a header identity, and those known by a UIDL alone
};

// Before the session judges a mail: onServer tells of each mail of HOST\ERRCnn.DEL whether the
// server still holds it. A mail still there was not deleted: its record leaves log01 (the run's
// deletion log in memory, saved at once) and its log goes, so that the session judges it afresh. A
// mail gone keeps them; of one Unknown the file keeps the entry for the next session, and of one
// ThereUntilCallEnd without its record and log. The number of lines log01 lost.
size_t SettleUnsettledDeletions(const TAppPaths& paths, int accountIndex, std::vector<std::string>& log01,
                                const std::function<TMailOnServer(const TUnsettledMail&)>& onServer);
