// The pieces that both check routines (CheckAccountMailMode0, CheckAccountMailMode1) share: the mail
// in hand and the steps that both run on it after its verdict (the individual log of a deleted mail,
// the LOG\888888 copy of a kept mail and its export to the partner folder, with the whole-mail fetch
// "body-2" that each of them may need first), and the per-mail and session steps that both take the
// same way (the crash record naming the mail, the mark of the verdict and the grid row; the skip test,
// the empty mailbox, DELE with its tries, the writes after QUIT, the two exits).
//
// Identifiers. A UIDL is kept to 1023 bytes and a PseudoUidl to 16387 (the sizes of the fixed
// buffers the stored files were written from). Every identifier the check stores (seen-mail list,
// crash record, logs, grid) and every one it compares with a stored one goes through CutMailUidl or
// CutPseudoUidl, so an overlong identifier is cut the same way on both sides and a mail is still
// recognised on the next check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/calllists.h"
#include "check/retry.h"
#include "check/seenlist.h"
#include "check/statusgrid.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"

class TCallEnd;
class Ttrnmain;
struct TAccountSettings;

inline constexpr size_t kMailUidlMax = 1023;
inline constexpr size_t kPseudoUidlMax = 16387;
// The mail buffers: twice the listed size and 4100 bytes, at least 64 KiB; 5 MB when memory ran short.
inline constexpr long long kMailBufferMin = 65536;
inline constexpr long long kLowMemoryBufferSize = 5242880;

// The step icons of a check (Ttrnmain::SetTrayIconFrame): idle, connecting, logging in, a listing or
// a header fetch, a body fetch, DELE; and the looks of the waits after a failed try of each.
inline constexpr int kFrameIdle = 0, kFrameConnect = 1, kFrameLogin = 2, kFrameHeader = 3, kFrameBody = 4,
                     kFrameDelete = 5;
inline constexpr int kFrameConnectWait = 18, kFrameLoginWait = 19, kFrameHeaderWait = 20, kFrameBodyWait = 21,
                     kFrameDeleteWait = 22;
// The wait after a failed try of a fetch, UIDL n or DELE, and after a failed connect or login.
inline constexpr uint32_t kRetryPauseMs = 500;
inline constexpr uint32_t kReconnectPauseMs = 1000;
// The steps of a check session as RetryPop3Step shows and paces them.
inline constexpr TRetryLook kConnectTry{kFrameConnect, kFrameConnectWait, kReconnectPauseMs};
inline constexpr TRetryLook kLoginTry{kFrameLogin, kFrameLoginWait, kReconnectPauseMs};
inline constexpr TRetryLook kHeaderTry{kFrameHeader, kFrameHeaderWait, kRetryPauseMs};
inline constexpr TRetryLook kBodyTry{kFrameBody, kFrameBodyWait, kRetryPauseMs};
inline constexpr TRetryLook kDeleteTry{kFrameDelete, kFrameDeleteWait, kRetryPauseMs};
// LIST n is asked this many times for a mail whose size the listing did not give.
inline constexpr int kListOneTries = 3;

// The status text of a call that could not read LOG02 or LOG99 (our own line: writing the call's
// records alone over those files would lose the older ones, so the call fails instead).
inline constexpr const char* kGeneralLogUnreadable = "general log unreadable";

// The first kMailUidlMax (kPseudoUidlMax) bytes, with CR, LF and NUL made blanks (an identifier line
// of the seen-mail list holds nothing else).
std::string CutMailUidl(std::string_view uidl);
std::string CutPseudoUidl(std::string_view pseudoUidl);
// A PseudoUidl's checksums: two groups of eight upper-case hexadecimal digits joined by "-" at the
// start of id. A whole PseudoUidl goes on with ": " and the Message-Id or Date it was made from; a
// server's UIDL can take the bare form of the two groups too.
bool StartsWithPseudoUidlChecksums(std::string_view id);
inline bool IsPseudoUidl(std::string_view id) {
  return StartsWithPseudoUidlChecksums(id) && id.substr(17, 2) == ": ";
}

// 2 x size + 4100 on the signed 32-bit size, at least kMailBufferMin. Sizes whose rule leaves the
// 32-bit range give kMailBufferMin, as the stored grid column always showed for them.
long long MailBufferSize(long long size);

struct TCheckMail {
  int MailNo = 0;                // message number in this session
  long long Size = 0;            // from LIST
  std::string SizeText;          // "1KB", "1,205KB"
  bool UsesUidl = true;          // the call identifies mails by UIDL
  std::string Uidl;              // as MailUidlOf takes it; "" without UIDL
  std::string PseudoUidl;        // cut by CutPseudoUidl
  long long BufferSize = kMailBufferMin;  // capacity of each text below, its terminator included

  std::string HeaderText;        // decoded header of the header fetch
  std::string SecondHeaderText;  // decoded header of the body fetch
  std::string AttachmentNames;
  std::string BodyText;
  bool WholeMailHeld = false;    // the texts hold the whole mail
  bool BodyFetched = false;      // BodyText holds body text of this mail
  bool ErrorReport = false;      // the mail is the check's own error report
  // A killed call's deletion of this mail was taken back in this call (it is on the server after all):
  // it has no seen-mail record, and is judged.
  bool DeletionTakenBack = false;

  // Files written for this mail in this call ("" none), and whether its raw copy reached the
  // partner folder.
  std::string DeletedLogPath;
  std::string KeptCopyPath;
  bool Exported = false;

  std::string Identifier() const { return UsesUidl ? Uidl : PseudoUidl; }
  // Empties the four texts before a fetch try (their capacity stays for the next fetch).
  void ClearTexts() {
    HeaderText.clear();
    SecondHeaderText.clear();
    AttachmentNames.clear();
    BodyText.clear();
  }
};

// ---- Per-mail steps ----

// After the header fetch the crash record names the mail in hand: the date (MailHeaderFields), From
// and Subject cut for the logs. The header line gets "OK", except for the mail of a crash record
// (stopAfterMail): its error report keeps the record's NG mark, and a mail fetched again whole says
// "OK (RETR)" unless it had stopped the earlier check in a RETR.
void NameMailInTrace(const std::string& fromLog, const std::string& subjectLog, bool stopAfterMail);

// Return-Path:, Reply-To:, To: and Cc: of the header into MailHeaderFields; returns To cut for the
// logs.
std::string ReadAddressFields(const std::string& header);

// The mark of the judged mail (DecideMailMark) from the verdict in JudgeOutcome, MAIL HTML_NOMES and
// AC_NOMES and the account's NOTICE_OFF.
TMailMark VerdictMark(const TAccountSettings& account);

// Row `row` of StringGrid1 for the mail in hand: its number, the header fields of MailHeaderFields
// and the texts cut for the logs, the account label, the multipart mark, size, the UIDL (empty when
// the call does not identify mails by UIDL), the PseudoUidl and the buffer size.
void FillMailRow(TStringGrid& grid, int row, const TCheckMail& mail, const std::string& fromLog,
                 const std::string& toLog, const std::string& subjectLog, const TAccountSettings& account);

// The partner exchange is on for a call when the account's MBOX_PATH names an existing folder at its
// start: the engine then keeps each fetched raw mail in TEMP\_trnorg.tmp (option SaveRawFile) for the
// export. The partner folder, or "" while the exchange is off.
std::string StartPartnerExchange(const TAccountSettings& account);

// The start of each header fetch try of both routines: the verdict reasons of JudgeOutcome, Subject,
// date, From and engine stamp of MailHeaderFields, the mail's texts and flags and the log texts are
// emptied, so that a failed try leaves nothing a later step could take for this mail; then the
// window events are served.
void ClearForHeaderTry(TCheckMail& mail, std::string& fromLog, std::string& subjectLog);

// The body fetch of the body stage: the whole mail by RETR (MAIL B_LINES 0, or a session without
// TOP; wholeByRetr is then set) or TOP n B_LINES, into SecondHeaderText, BodyText and
// AttachmentNames, with up to DEBUG RETRY_CNT tries (kBodyTry; a time-out ends them; from the second
// try on the engine keeps its result files). The crash record's body-1 line gets its NG mark first.
// BodyFetched tells whether a try succeeded; judgeStart gets the seconds since start after each try.
void FetchBodyForJudging(Ttrnmain& form, TCheckMail& mail, bool& wholeByRetr, uint32_t& judgeStart);

// The whole-mail fetch for a log or an export: the crash record's body-2 line gets its NG mark
// ("NG (TOP)" with DEBUG BODY_TOP, else "NG (RETR)") and is saved; up to DEBUG RETRY_CNT tries of
// Pop3GetMail into HeaderText, BodyText and AttachmentNames (a time-out ends them; a failed try shows
// tray frame 21 and waits 500 ms). On success WholeMailHeld and BodyFetched are set. The engine
// result (negative: the caller fails the call with its code, 17 for a log, 18 for an export).
int FetchWholeMailForLog(Ttrnmain& form, TCheckMail& mail);

enum class TMailLogResult {
  NotWanted,    // the settings and the deciding rule ask for no file
  Written,      // the file is written and listed in CallFiles
  WriteFailed,  // no file could be written (reported in the trace)
  FetchFailed,  // the whole-mail fetch failed: the caller fails the call
};

// The individual log of a mail marked "D" (LOG\yyyymm\ddhhnnss.TXT), as the settings DEBUG LOG_HED,
// LOG_BODY, LOG_BODY2, MAIL H_LINES and the deciding rule's save flags ask. With the body wanted
// whole and not held, the whole mail is fetched first. The header written is the one held before
// that fetch. A log that cannot be written traces "(%d: deleted-mail log not written)": the caller
// must then not delete the mail in this call, since nothing would tell the user what was deleted.
// The log is named in the call's list first (callEnd).
TMailLogResult WriteDeletedMailLogStep(Ttrnmain& form, int accountIndex, TCheckMail& mail, TCallEnd& callEnd);

// The copy of a kept mail in LOG\888888 (DEBUG LOG_NEW) and, with partnerFolder not empty (the
// exchange is on for the call), its raw copy in the partner folder with its index line appended to
// exportLines. A mail marked for deletion and not kept (DeleteFlag set, KeepFlag clear) gets
// neither. The export needs the whole mail: when it is not held it is fetched first. The copy's
// reason is the keep reason, or "新着理由 ： 削除条件に該当しない". A copy that cannot be written
// even after LOG\888888 was moved aside is left out silently (WriteFailed).
TMailLogResult WriteKeptMailCopyStep(Ttrnmain& form, int accountIndex, TCheckMail& mail, const std::string& partnerFolder,
                                     std::vector<std::string>& exportLines, TCallEnd& callEnd);

// The trace line of a deleted-mail log that could not be written.
std::string DeletedLogNotWrittenLine(int mailNo);

// A DELE the server accepted takes effect at the QUIT that ends the call: from then on the mail's own
// files (its individual log, its LOG\888888 copy) must survive a failure of the call, so they leave
// CallFiles, the list of what the run deletes after a failed call, when that QUIT goes out
// (QuitSession). A session that ends without QUIT deletes nothing, and the files go with the call's.
// The list of the call's files says the same for a killed call (TCallEnd::NameFileFinalAtQuit).
void KeepOutOfCallFiles(const std::string& path, TCallEnd& callEnd);
// The same for the log (logPath, "" none) of a spam whose DELE of message number the server accepted,
// its grid row `row` and its deletion record (TCallEnd::NameDeletedMail); with byHeader the row's
// date and PseudoUidl name the mail's header identity (check mode 00, where they come from its header).
void KeepDeletedMailOutOfCallFiles(long number, const TStatusGridRow& row, const std::string& logPath,
                                   const std::vector<std::string>& record, TCallEnd& callEnd, bool byHeader,
                                   const std::optional<TBeside>& beside = {});

// The engine's stamp line of a decoded header ("" when there is none).
std::string EngineStampOf(const std::string& header);
// A header without the engine's stamp, or with "(error)" in it, was not decoded whole: such a mail is
// kept (KeepAsUnreliable), never judged into deletion.
bool EngineStampUnreliable(const std::string& stamp);
// Keeps the mail in hand with the reason "新着理由 ： 受信データの信頼性が低いのでチェック中止".
void KeepAsUnreliable();

// ---- Servers without TOP ----
// TOP is optional in POP3 (RFC 1939), and a server without it refuses every header fetch: the check
// would stop at the same mail on every call and never judge the rest. A session whose CAPA answer
// lists capabilities without TOP, or whose server answered "-ERR" to a TOP while the session stayed
// in step, fetches every further mail whole by RETR, as an account with RETR_ONLY does. The state
// belongs to the session: each call starts it again after its login.

// After the login: TOP is missing when the CAPA answer listed capabilities without it; the trace
// then says so.
void StartTopCheck();
// The session has no TOP: fetches go by RETR.
bool TopMissing();
// After a fetch: true, once per session, when it failed because the server refused a TOP while
// the session stayed in step (the trace says so); the caller then repeats the fetch by RETR.
bool TopRefusedNow(int result, long mailNo);
// While it lives, a whole-mail fetch of a session without TOP goes by RETR even with DEBUG
// BODY_TOP (engine option 5 off); the option is put back afterwards.
class TRetrWithoutTop {
 public:
  TRetrWithoutTop();
  ~TRetrWithoutTop();
  TRetrWithoutTop(const TRetrWithoutTop&) = delete;
  TRetrWithoutTop& operator=(const TRetrWithoutTop&) = delete;

 private:
  int32_t topMode_;
};
// The crash-record mark of a whole-mail fetch: "NG (TOP)" with DEBUG BODY_TOP on a session with
// TOP, else "NG (RETR)".
const char* WholeMailTraceMark();

// ---- Session steps ----

// The test at the start of a call, after its opening trace lines: an account without host, user or
// password is passed over with "(0: success code 00)", "01" or "02", and a cancel request with
// "(0: cancelled by user)" (tested here only: a cancel asked for later takes effect at the next
// account). True when the call is passed over: the crash record is reset, the routine returns 0.
bool SkippedBeforeConnecting(Ttrnmain& form, int accountIndex);

// The end of a call that found the mailbox empty: the account is finished, "(0: success code 03)",
// QUIT. An empty mailbox holds no seen mail, so the seen-mail list is emptied (a hand-set [Tarnwick]
// SYS_MODE keeps it for diagnosis). The crash record is reset; the routine returns 0.
void EndWithEmptyMailbox(Ttrnmain& form, int accountIndex);

// UIDL n with up to DEBUG RETRY_CNT tries (kHeaderTry); a time-out ends them. The engine's result:
// Pop3Success with the identifier in uidl (at most kMailUidlMax bytes, not yet cut), Pop3TimedOut, or
// another negative value when every try failed (or none was made).
int UidlWithTries(Ttrnmain& form, int mailNo, std::string& uidl);

// DELE of mail n with up to DEBUG RETRY_CNT tries (tray frame 5; after a refusal frame 22 and a
// pause of kRetryPauseMs); only a refusal is tried again (DeleteTryOutcome). The engine's result: 0 or
// more accepted; negative when the server refused it, no try was made, or its answer could not be
// read cleanly (Pop3DeleteUnsettled tells: the server may have carried it out).
int DeleteWithTries(Ttrnmain& form, int mailNo);

// Connect and log in for a check call (DEBUG RETRY_CNT tries each, kConnectTry and kLoginTry) on
// form.Socket; count gets the login's result. 0 when the session is open (count is the message
// count), else the error code of the call's failure: 15 no connection, 16 the login failed or timed
// out (the socket is still open: the failure exit sends QUIT).
int OpenCheckSession(Ttrnmain& form, const TAccountSettings& account, int& count);

// The short session some servers need before they show new mail (PRE_LOGIN, before the first call
// for the account in a run): one connect and one login, a pause, QUIT, tray frame 0, the events
// served, the check mode line traced again (checkMode 0 or 1), then PRE_LOGIN seconds and 500 ms of
// waiting. 0, or the error code as OpenCheckSession gives it.
inline constexpr uint32_t kPreliminaryQuitPauseMs = 250;
int PreliminaryLogin(Ttrnmain& form, const TAccountSettings& account, int checkMode);

// The session's replies can no longer be matched to its commands (see "in step" in pop3engine.h,
// e.g. a fetch rescued by NOOP): the call takes no further mail and sends no DELE. The mails it
// marked for deletion stay on the server; the next call, in a new session, meets them again.
bool SessionOutOfStep();

// The call takes no mail after the one in hand: its session is out of step, or the program is to end
// (TTrayState::EndRequested). Both routines test it between mails, as they test the session limit.
bool NoFurtherMailInCall(const Ttrnmain& form);

// How a call's session ended.
enum class TSessionEnd {
  Quit,                // QUIT went out (or no session was open): the accepted DELEs are final
  LogUnwritten,        // the deletion log could not be saved: ended without QUIT
  DeletionsUnsettled,  // a DELE's answer could not be read cleanly: ended without QUIT
};

// The end of the session, tray frame 0, no connection. The server carries out the accepted DELE
// commands at QUIT (RFC 1939), so their records must be on disk before it goes out: a program that
// is killed at that moment must not leave deleted mails without a record. First the engine makes sure
// that QUIT would make final exactly the DELEs the call saw accepted (Pop3SettleDeletes). When it
// cannot (a DELE whose answer could not be read cleanly may have been carried out), the session is
// dropped without QUIT, so the server deletes none of the call's mails, and the records the call put
// on top of the deletion log (the LOG01 member of LoadedLists, which held log01LinesBefore lines when
// the call began) are taken back: DeletionsUnsettled. Else, with acceptedDeletions above 0, the
// deletion log is saved; the individual logs are already written. When it cannot be saved the session
// is dropped without QUIT, the log in memory is read back from its file (it names no deletion that
// did not happen) and DeletionLogUnwritten is set for the run: LogUnwritten. Else QUIT. When after all
// no byte of it went out (bytes nobody asked for arrived while the log was saved, and the engine
// settles once more before QUIT), the records are taken back as above and the log saved again:
// DeletionsUnsettled. Else the files of the deleted mails leave CallFiles (KeepOutOfCallFiles): Quit,
// whatever the server answered to QUIT (its deletions may be final); when no "+OK" came back the
// deletions are handed on to the account's next session (TCallEnd::HandOnDeletions), which keeps
// their records and logs only for the mails it finds gone. The caller fails the call on
// anything but Quit. From before the log is saved until QUIT may go out, the crash record says that
// the log holds records of deletions no QUIT made final (TCallEnd::MarkQuitPending).
TSessionEnd QuitSession(Ttrnmain& form, int acceptedDeletions, size_t log01LinesBefore, TCallEnd& callEnd);

// The status texts of a call whose session ended without QUIT (our own lines).
inline constexpr const char* kDeletionLogUnwritten = "deleted-mail log LOG01 not written, no mail deleted";
inline constexpr const char* kDeletionsUnsettled =
    "answer to DELE not read cleanly, session ended without QUIT, no mail deleted";
// QUIT went out after accepted DELEs and no "+OK" came back.
inline constexpr const char* kQuitUnanswered = "no answer to QUIT, the deletions are looked up in the next session";
// A UIDL n put the session out of step: it ends without QUIT and the call goes on in a new session;
// and the call starting over there when that session does not show the mailbox as the call knew it.
inline constexpr const char* kResumedAfterOutOfStep =
    "replies out of step, session ended without QUIT, the call goes on in a new session";
inline constexpr const char* kMailboxChangedAfterOutOfStep = "mailbox changed in the new session, the call starts over";
// The end of a call whose session went out of step: no mail deleted, the mails it did not reach left
// for a later call.
inline constexpr const char* kCallEndedOutOfStep = "error: replies out of step, call ended early, no mail deleted";
// The status line of a session end without QUIT, "" for Quit.
std::string SessionEndLine(TSessionEnd end);

// The writes after QUIT: the LOG02 and LOG99 records of the handled mails not marked "D" (rows 1 to
// handledCount of StringGrid1) when there are any, then the new seen-mail list when it holds a line
// (an unreadable stored list is not replaced, see SaveSeenMailList). With both to write, the new list
// is written first as HOST\HOSTnn.NEW and put in place after LOG02 and LOG99, while the crash record
// names LOG02's new records (TCallEnd::MarkNewMailRecords). The list of the call's files goes
// once the new seen-mail list is in place, or right before it is saved (TCallEnd::ForgetFiles), so that a
// killed program's next run deletes no file of a mail that it will not judge again. False when LOG02
// or LOG99 could not be read: nothing is written then, and the routine fails the call with
// kGeneralLogUnreadable so that its kept mails stay new and are recorded by a later call.
bool WriteSessionRecords(Ttrnmain& form, int accountIndex, int handledCount, int deletedCount,
                         const TSeenMailList& newSeen, tarn::ReadStatus storedStatus, TCallEnd& callEnd);

// The end of a call that wrote its records: the notified mails (handled - deleted - silent, the marks
// "N" and "n") set the account's NewMailFlag; "(0: success code 05)". Returns their number. A call
// whose session went out of step before its deletions (outOfStep) ends with kCallEndedOutOfStep
// instead and sets CallEndedOutOfStep: the run reports the account as failed, while the records the
// call wrote stand and its notified mails are announced.
int EndCallNotified(int accountIndex, int handledCount, int deletedCount, int silentCount, bool outOfStep = false);

// The failure exit: the judging's header lines freed, the engine's result files switched off, the
// status line traced, and a session still open ended by QuitSession (DELE commands already accepted
// take effect once the deletion log holds them; after a DELE whose answer could not be read cleanly
// none does, and their records are taken back). Returns -1.
int FailCheckCall(Ttrnmain& form, const std::string& line, int acceptedDeletions, size_t log01LinesBefore,
                  TCallEnd& callEnd);

// TEMP\_trnhead.tmp, _trnbody.tmp, _trnfile.tmp (the engine's result files) and _trnorg.tmp (the
// raw mail of the last fetch while the partner exchange is on).
std::string ResultHeaderFile(Ttrnmain& form);
std::string ResultBodyFile(Ttrnmain& form);
std::string ResultNamesFile(Ttrnmain& form);
std::string RawMailFile(Ttrnmain& form);

// The deletion of those files before each mail of a check loop (one per call): remove runs for the
// first mail, and for a later one only when the engine has saved a TEMP file since or the last
// removal left a file behind (a check of many known mails would otherwise delete missing files for
// each). remove returns true when every file is gone afterwards.
class TTempFileSweep {
 public:
  template <class Remove>
  void Sweep(Remove remove) {
    const uint32_t saved = Pop3TempFilesSaved();
    if (gone_ && saved == saved_) return;
    gone_ = remove();
    saved_ = saved;
  }

 private:
  bool gone_ = false;
  uint32_t saved_ = 0;
};
