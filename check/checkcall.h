// The call object of the two check routines (TMode0Call in check/mode0.cpp, TMode1Call in
// check/mode1.cpp): one object per account check, holding what one call works on, with the steps
// both routines take the same way.
//
// A call reads top to bottom in both routines, in this order:
//   Run               OpenSession (the opening traces, the skip test, PreliminaryLogin,
//                     ConnectAndLogin, the empty mailbox, the TOP test), Prepare (grid, stored
//                     seen-mail list, partner exchange, listings), Scan (one handler per mail:
//                     ReadSize, the UIDL, AllocateMailBuffers, FetchHeader, ReadHeaderResultFiles,
//                     the seen-mail record, JudgeMail, MarkAndWriteLogs, FillRow), FinishSession
//                     (DeleteMarkedMails, then QuitAndWriteRecords), and the one failure exit
//                     FailCall.
// A step that ends the call throws TCallFailed (Fail) with the status line to trace; Run catches it
// once and hands it to FailCall, which ends the session (FailCheckCall) and returns -1. Nothing else
// throws TCallFailed, and nothing catches it but Run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/callend.h"
#include "check/checkmail.h"
#include "check/errorreport.h"
#include "check/listing.h"
#include "check/seenlist.h"
#include "check/unsettled.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"

class Ttrnmain;
struct TAccountSettings;
struct TCheckRunState;
struct TMailHeaderFields;

// The failure of a call: the status line the failure exit traces.
struct TCallFailed {
  std::string Line;
};

// The text of one of the engine's result files as the class library's string list gives it back:
// the bytes up to the first NUL, split into lines at CR LF, a lone CR or a lone LF, each line
// followed by CR LF; cut to bufferSize - 1 bytes (the room of a mail buffer beside its terminator)
// without splitting a double-byte character. A file that cannot be read gives an empty text.
std::string ReadResultFileText(const std::string& path, long long bufferSize);

// What the deletion phase needs of a grid row beyond its texts.
struct TRowState {
  bool Exported = false;       // its raw copy was written to the partner folder in this call
  bool ErrorReport = false;    // the check's own error report
  bool DeleteBlocked = false;  // marked "D" but its individual log could not be written: kept this time
  std::string DeletedLogPath;  // its LOG\yyyymm log ("" none)
  std::string KeptCopyPath;    // its LOG\888888 copy ("" none)
};

class TCheckCall {
 public:
  TCheckCall(const TCheckCall&) = delete;
  TCheckCall& operator=(const TCheckCall&) = delete;

 protected:
  // checkMode 0 or 1: the routine, for the "(0: check mode 0n)" line and the preliminary login.
  TCheckCall(Ttrnmain& form, int accountIndex, int checkMode);
  ~TCheckCall() = default;

  // ---- Session ----
  // Tray frame 0, the connection marked alive, the blank line and the check mode line traced, the
  // skip test; then PreliminaryLogin (PRE_LOGIN, first call for the account in the run only),
  // ConnectAndLogin and the TOP test of the session. False when the call ends here with 0 (account
  // passed over, or an empty mailbox: EndWithEmptyMailbox).
  bool OpenSession();
  void PreliminaryLogin();  // fails with the code of ::PreliminaryLogin
  void ConnectAndLogin();   // MessageCount from the login; fails with 15 or 16 (OpenCheckSession)
  // The status grid cleared for MessageCount rows, the stored seen-mail list read (an unreadable one
  // counts as empty, and is not replaced at the end), the partner exchange started.
  void PrepareCall();

  // ---- One mail (Mail.MailNo in hand) ----
  // The size of the mail from the LIST listing, else LIST n (kListOneTries tries); a listed size
  // that is no number or above the 32-bit range is asked again. Into Mail.Size and SizeText, the
  // header fields' MailSize and the engine's CurrentSize. No size above 0 fails with error code 00.
  void ReadSize();
  // The UIDL of the mail from the UIDL listing (traced "(n: uidl ...)"), else UIDL n with its tries
  // (the crash record saved first when touchTrace). uidl gets it as MailUidlOf takes it, whichever of
  // the two named it; true when the server named the mail. A time-out fails with error code 01.
  bool ReadUidl(std::string& uidl, bool touchTrace);
  // The same without the failure: the engine's result, Pop3Success only with a UIDL in uidl (an
  // answer without one is Pop3Failure), Pop3TimedOut after a time-out. For a routine that asks again
  // in a new session when the answer put the session out of step.
  int AskUidl(std::string& uidl, bool touchTrace);
  // The four mail buffers of MailBufferSize(Mail.Size) bytes each; when memory is short the engine
  // is told (LowMemory, it then caps a fetch at 2000 lines) and four of kLowMemoryBufferSize serve.
  // Fails with error code 02 when even those cannot be had.
  void AllocateMailBuffers();
  // The header fetch with DEBUG RETRY_CNT tries (kHeaderTry), the crash record's header line marked
  // first. The variant: the error report that stands in for the mail of a crash record, the whole
  // mail by RETR (the crash record's mail, RETR_ONLY, a session without TOP), TOP n H_LINES when
  // withBodyLines and MAIL H_LINES is set, else the header alone. A refused TOP is tried again by
  // RETR. Sets the log texts, the derived-date flag, the engine stamp and JudgeStartSeconds. A
  // failure or time-out fails with error code 02.
  void FetchHeader(bool withBodyLines);
  // The intakes of the engine's result files after the header fetch and after the body fetch: when
  // _trnhead.tmp exists and the engine stamp is empty (a fetch that reported success without its
  // stamp), the buffers (and, after the header fetch, the header fields and log texts) are read
  // again from the files. Both end with ClearResultFiles.
  void ReadHeaderResultFiles();
  void ReadBodyResultFiles();
  // TEMP\_trnhead.tmp, _trnbody.tmp and _trnfile.tmp removed; true when none is left.
  bool DeleteResultFiles();
  // DeleteResultFiles after a fetch, left out when they are known to be gone and the engine has
  // saved none since (most fetches save none).
  void ClearResultFiles() {
    ResultFiles.Sweep([this] { return DeleteResultFiles(); });
  }
  // The judging of the mail after its header fetch and seen-mail record: the verdict reset, the
  // header stage, the body stage when a body rule can still decide (body fetch, intake, body rules,
  // the second header stage on a header fetched whole by RETR, the pass over the text of an HTML
  // body). Fails with error code 06, 07, 08 or 09.
  void JudgeMail();
  // The verdict's mark into grid row `row`, the individual log of a mail marked "D" (a log that
  // cannot be written blocks its deletion in this call) or the LOG\888888 copy and export of a kept
  // one, and the row's TRowState. Fails with error code 17 or 18 when the whole mail for a log or an
  // export could not be fetched.
  void MarkAndWriteLogs(int row);
  // Before the first mail is judged: the deletions of a killed call of the account whose QUIT may or
  // may not have reached the server (check/unsettled.h), looked up in the
  // UIDL listing when the call read it, else by UIDL n at the number the mail had; a mail UIDL n does
  // not show there is looked up in the listing readUidlListing reads (none: left for a later session).
  // A mail found still there has lost its seen-mail record: readUidlListing is read then too, so that
  // the scan comes to it (check mode 00 may otherwise take the mailbox for unchanged). However many
  // entries name a mail, it is asked for once: one UIDL n for each message number in the session.
  // A mail it cannot look up stays unsettled (Unsettled) until the scan meets it: by its UIDL
  // (ReadUidl, MailIsThere) or, with byHeader (check mode 00, whose scan fetches the header of every
  // mail it does not know), by its header identity (MailMetByHeader); then it is there, and is taken
  // back before it is judged. With byHeader a mail found still there that has a header identity is
  // left unsettled too, and taken back when the scan meets it (MailIsThere): the file keeps it until
  // the call's verdict on the mail stands, for a call that starts over, fails or ends first, since
  // nothing else leads a scan without a listing to a mail without a record. Without byHeader a mail
  // the killed call knew by its header only counts as deleted at once; with it, once a scan to the
  // bottom of the mailbox did not meet it (SettleMailsNotMet).
  // nameMail asks UIDL n in the routine's own way (check mode 00 asks again in a new session when
  // the answer put the session out of step): true with the mail's UIDL in uidl. None: UIDL n once,
  // and an answer out of step leaves the mails not yet looked up for a later session.
  // The UIDL listing, when it was read, tells the verdict on each killed call's QUIT
  // (TUnsettledDeletions::LookUp); else the scan's walk does.
  void LookUpUnsettledDeletions(const std::function<void()>& readUidlListing, bool byHeader = false,
                                const std::function<bool(int number, std::string& uidl)>& nameMail = {});
  // A pass over HOST\ERRCnn.DEL (SettleUnsettledDeletions) with the call's counts kept in step.
  void TakeBackUnsettledDeletions(const std::function<TEntrySettle(const TUnsettledMail&)>& settle);
  // The neighbours of mail `number` as this call knows them (TBeside): by its grid, the UIDL
  // listing, or the identities its scan met a mail by (a known mail below the new ones, met by its
  // header or its UIDL, is recorded, not in the grid); with deletes(number) true for the mails whose
  // DELE goes out in the call; and the identities of the mail that a mail the call keeps shares.
  TBeside BesideOf(long number, const std::function<bool(long number)>& deletes);
  // The mail in hand has this UIDL: an unsettled deletion of it is taken back (Mail.DeletionTakenBack),
  // its record and log at once, its entry once the call's records are written (ForgetMailsMet): a
  // call that starts over, fails or is killed before leaves the mail to be met and judged again.
  void MailIsThere(const std::string& uidl);
  // The mail in hand, of this date (as its seen-mail record has it) and PseudoUidl, is on the server:
  // of each killed call one unsettled deletion of that header identity is taken back as above
  // (TUnsettledDeletions::MeetByHeader: identical mails of one call each had one).
  void MailMetByHeader(const std::string& date, const std::string& pseudoUidl);
  // The call's records are written: the entries of the mails it met whose verdict stands (deleted,
  // or kept and recorded) leave HOST\ERRCnn.DEL.
  void ForgetMailsMet();
  // Some unsettled deletion is of a mail the scan can still meet: by its header identity, or by its
  // UIDL while the scan names mails by UIDL (not scanByHeader). Check mode 00 walks on to such a
  // mail, wherever it stands: it has no seen-mail record, and records of mails another client
  // deleted can make the count of records against mails hide it.
  bool UnsettledToMeet(bool scanByHeader) const;
  // A scan that walked the mailbox to its bottom (check mode 00) met none of the mails still
  // unsettled: each it would have met (UnsettledToMeet) is gone.
  void SettleMailsNotMet(bool scanByHeader);
  // The texts of grid row `row` for the mail in hand (FillMailRow): the deletion phase and the
  // writes after QUIT read the mail from there.
  void FillRow(int row);
  // DELE n with its tries: a refused DELE fails with error code 12; one whose answer could not be read
  // cleanly (none in time, one out of step or after a stray line) counts as accepted and fails after
  // the caller recorded it (true): the failure exit then ends the session without QUIT, which undoes
  // the call's DELEs, and takes the call's deletion records back (QuitSession). Counts
  // AcceptedDeletions.
  bool Delete(long number);
  // After the deletions: QUIT (the deletion log saved first), then LOG02, LOG99 and the seen-mail
  // list, and the partner index lines not yet written. Fails when the session had to end without QUIT
  // (QuitSession) or the general logs could not be handled.
  void QuitAndWriteRecords();
  // A mail handed to the partner program was deleted (its DELE accepted): its seen-mail record
  // leaves the new list once QUIT is answered. Without that answer the server may still hold the
  // mail, and the record stays, so that no later call exports and announces it again (the partner
  // program holds it already).
  void HandedOverMailDeleted(const std::string& date, const std::string& uidl, const std::string& pseudoUidl);

  // ---- The end request inside a mail ----
  // Where the call stood before the mail in hand.
  struct TMailStart {
    int Handled = 0, Deleted = 0, Silent = 0;
    size_t SeenRecords = 0, ExportLines = 0;
  };
  TMailStart MailStart() const {
    return {HandledCount, DeletedCount, SilentCount, NewSeen.RecordCount(), ExportLines.size()};
  }
  // A step of the mail in hand failed once the program was asked to end (the engine gives up its
  // waits then, Pop3RequestEnd): the call does not fail on it, but ends as when the request came
  // between mails. The mail is taken back to `start`: its grid row emptied, its seen-mail record
  // dropped (a later check judges it), its partner index line and the files written for it removed.
  // False when the program is not to end: the failure stands.
  bool TakeBackMailAtEnd(const TMailStart& start);
  // The work on the mails after `start` taken back as above, whatever the reason: their grid rows
  // emptied, their seen-mail records and partner index lines dropped, and the logs, copies and
  // partner copies written for them (also for the mail in hand) removed. Only before any DELE: a
  // deleted mail's log stays.
  void TakeBackWork(const TMailStart& start);

  // ---- Failure exit ----
  [[noreturn]] static void Fail(long number, int code);  // "(n: error code cc)"
  [[noreturn]] static void Fail(std::string line);
  int FailCall(const TCallFailed& failure);

  Pop3Buffer Buf(std::string& text) { return Pop3Buffer(text, static_cast<size_t>(Mail.BufferSize)); }
  static void Trace(const std::string& line);

  Ttrnmain& Form;
  const int AccountIndex;
  const TAccountSettings& Account;
  TCheckRunState& RunState;
  TMailHeaderFields& Fields;
  const int CheckMode;
  size_t DeletionLogLinesBefore;  // lines of the run's deletion log below the call's records
  // The call's marks in its crash record and its list of files, for a killed call's next run.
  TCallEnd End;
  // The deletions of killed calls the session could not look up, and the mails its scan met.
  TUnsettledDeletions Unsettled;
  std::unordered_map<long, int> RowOfNumber;  // the grid's rows by message number (BesideOf)
  // The hashes of the identities the session's scan met each mail by (its UIDL, its header), by
  // message number; and, once BesideOf asks, how many mails the call keeps of each identity.
  std::unordered_map<long, std::pair<uint64_t, uint64_t>> ScanIdentities;
  std::unordered_map<uint64_t, int> KeptIdentities;
  bool KeptIdentitiesCounted = false;

  int MessageCount = 0;
  TSeenMailList StoredSeen;
  tarn::ReadStatus StoredStatus = tarn::ReadStatus::Missing;
  TSeenMailList NewSeen;
  TListingLines UidlListing, ListListing;
  std::vector<std::string> ExportLines;
  std::string PartnerFolder;  // "" while the partner exchange is off for the call
  bool IndexWritten = false;  // ExportLines went to the partner index before the handed-over DELEs

  TCheckMail Mail;
  std::string FromForLog, SubjectForLog, ToForLog;
  uint32_t JudgeStartSeconds = 0;  // seconds since system start after the last fetch of the mail
  bool WholeMailByRetr = false;    // the body stage fetched the whole mail by RETR
  bool StopAfterMail = false;      // the call ends after the mail in hand (the crash record's mail)

  int HandledCount = 0;       // grid rows of judged mails
  int DeletedCount = 0;       // of them marked "D"
  int SilentCount = 0;        // of them with a mark that notifies nothing
  int AcceptedDeletions = 0;  // DELE commands that took (or may have taken) effect in this call
  std::vector<long> DeletedNumbers;  // their message numbers
  std::vector<TRowState> Rows;  // index = grid row
  // The handed-over mails deleted in this call, by date, UIDL and PseudoUidl (HandedOverMailDeleted).
  std::vector<std::array<std::string, 3>> HandedOverDeleted;
  TTempFileSweep TempFiles;    // the engine's files before each mail
  TTempFileSweep ResultFiles;  // the result files after each fetch

 private:
  void TakeErrorReport(TProblemMailAction action);
  int FetchWholeByRetr();
  void ReadBodyAndNamesResultFiles();
};
