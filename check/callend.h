// The end of a call, which a killed process may cut short: the call's marks in its crash record and
// the list of its files (TCallEnd), and the run's end of the list (EndCallFiles).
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
//        the mails beside it in the session, as the account's next session tells by them whether
//        the call's QUIT took effect (check/unsettled.h):
//   "BESIDE   : <below UIDL> <below header> <above UIDL> <above header>"
//        and its deletion record, one line each:
//   "RECORD   : <line>"
//   "QUIT     : OK"                        QUIT goes out: appended after the crash record's "OK" by
//        the engine's worker, right before QUIT's first byte, and put on the disk with the lines
//        before it (a power cut then never leaves DELE or MAIL lines without it). Only in a list
//        that names a DELE or a MAIL.
// HOST\ERRCnn.DEL, the deletions of killed calls whose QUIT may or may not have reached the server,
//   which the call's MAIL, HEADER and RECORD lines go on to (check/unsettled.h describes it).
// How the files are read, and what a read costs: check/calllists.h.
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
// ---- After the call ----
// What the next start makes of the marks and the list a killed call left: check/startsettle.h. The
// deletions whose QUIT's outcome is not known, and how the account's next session settles them:
// check/unsettled.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/calllists.h"
#include "check/startsettle.h"
#include "check/unsettled.h"
#include "platform/fileio.h"
#include "platform/paths.h"

// HOST\HOSTnn.NEW: the new seen-mail list of account accountIndex while LOG02 is being written.
std::string WaitingSeenListPath(const TAppPaths& paths, int accountIndex);
// HOST\ERRCnn.FIL: the list of the files of account accountIndex's call.
std::string CallFilesListPath(const TAppPaths& paths, int accountIndex);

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
  // date and pseudoUidl: the mail's header identity (HEADER; none when both are empty); beside: the
  // mails beside it in the call's session (BESIDE, written whenever the call gives one, even one that
  // knows no neighbour: its deletions are then decided by the verdict on its QUIT).
  void NameDeletedMail(long number, bool byUidl, std::string_view identifier, const std::string& logPath,
                       const std::vector<std::string>& record, std::string_view date = {},
                       std::string_view pseudoUidl = {}, const std::optional<TBeside>& beside = {});
  // The call's files are settled: its list goes, and nothing further is named.
  void ForgetFiles();

  // ---- QUIT's outcome ----
  // QUIT went out and no "+OK" came back (the connection closed, no answer in time, an answer that
  // could not be read): the server may or may not have carried out the DELEs, as after a kill once
  // QUIT was marked. The deletions the list names are copied to HOST\ERRCnn.DEL (the list itself
  // goes when the call's files are settled, as after any call), keeping their records and logs, and
  // the account's next session looks them up. below: the lines of the deletion log below the call's
  // records. The hand-on is the next start's (callfiles::KeepUnsettledDeletions).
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
