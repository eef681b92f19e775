// CheckAccountMailMode0: the account check of "check mode 00".
//
// ---- The call ----
// It relies on the server numbering its mails in order of arrival (or in reverse, HOST_n COUNT_RV),
// and on the seen-mail list HOST\HOSTnn.LOG of the last check. One call is one POP3 session: log
// in, walk from the newest unseen mail down to the first mail the list already holds (on past it
// while mails below it have no record, which the UIDL listing shows whenever the call reads it: the
// new mails an earlier call left below its records when it ended early, a gap noted as HOST_n
// SEEN_GAP in tarnwk.ini, or new mails the server numbered below a recorded one; and on to the
// bottom while a killed call's deletion of a mail it can meet is unsettled: one the session found
// still on the server, which it takes back when it meets it, or could not look up), fetch
// and judge every new mail, delete the spam, QUIT, and only then write the general logs, the
// notification list, the new seen-mail list and the partner folder's index.
//
// ---- The listings and the seen-mail list ----
// A call that reads the UIDL listing (a walk of new mails, SESS_CNT, a noted gap, a deletion taken
// back, or once a day, HOST_n SEEN_SYNC, which a call whose newest mail is the newest record reads
// before it decides that nothing is new) drops the records of mails no longer on the server from
// the list; UIDL n fills in the few mails a listing leaves out (a fill-in that fails anywhere is
// dropped whole).
//
// A mail the listing names has the record of its UIDL. A mail it still leaves out may be the mail of
// any record, unless the scan met it (by UIDL n, or by its header where no answer names it: the scan
// goes down to every mail the listing leaves out): then its record is the one it entered in the new
// list. So records go only when every mail the listing leaves out was met, and then the record of
// every mail on the server is known: a UIDL record goes when the listing does not name its UIDL and
// no mail met holds it, a header record (PseudoUidl) when no mail met holds it and every mail the
// listing names has its UIDL record. A mail the listing leaves out that the call did not meet (a
// SESS_CNT chunk, an early end) keeps every record: a record too many costs a line, a record dropped
// of a mail still there a second notice. A mail recorded by its header while no answer named it gets
// its UIDL record once a listing names it (the scan goes down to it, unrecorded by UIDL, and knows
// it by its header), and its header record goes then, at the end of the same call, unless a mail
// the call did not meet could be its mail (a twin with the same header, say).
//
// ---- Naming a mail ----
// A mail's UIDL comes from the UIDL listing, else from UIDL n (NameMail). A server that cannot name
// mails at all has the rest of the call identify mails by their header (PseudoUidl); an answer that
// puts the session out of step costs only itself: the call goes on in a new session, or starts over
// there when it lists other mails, and a mail no answer names goes by its header for the rest of
// the check. All of it, with the check's memory of such answers, is the call's TMailNaming
// (check/mailnaming.h).
//
// ---- The known tests by header ----
// A mail that no answer names goes by its header: its known test finds a record of its date and
// PseudoUidl; a mail with the summary of a record by UIDL that the listing does not name is judged
// all the same, and kept it is that recorded mail, not announced again (a look-alike with another
// body may be spam); and the scan goes down to such a mail below the recorded ones, since the
// listing shows it unrecorded.
//
// ---- A call that ends out of step ----
// A call that ends because its session went out of step otherwise (a fetch rescued by NOOP, the new
// sessions used up) deletes nothing, writes what it judged and ends with the error line
// kCallEndedOutOfStep instead of "(0: success code 05)"; the run reports the account as failed
// (CallEndedOutOfStep). A call that went on in a new session and did all its work is no failure.
//
// ---- Contract with the check run ----
// What the driver prepares before each call, and reads after it:
//   before  Settings() loaded; CheckRunState(): LoadedLists (LIST01..07, trnnoip.txt and the
//           deletion log LOG\LOG01.TXT) loaded, CallFiles empty, CrashRecordPath set to the
//           account's HOST\ERRCnn.TXT, the problem-mail fields read from it, CallCount the number of
//           earlier calls for the account in this run, AccountFinished cleared when the account's
//           turn began; the engine's options set for the account (time-out, trace, TOP mode from
//           DEBUG BODY_TOP, one TOP line more from TOP_PLUS, NOOP recovery from LM_CONTINUE) and its
//           Paths set to the program folder.
//   result  -1: the call failed. The driver deletes every file of CallFiles. 0 or more: the number of
//           mails notified (marked "N" or "n"); NewMailFlag of the account is set when it is 1 or more.
//   after   AccountFinished 0 asks for one more call for the same account (a SESS_CNT chunk that did
//           not reach the newest mail, or a call that ended after the mail of the crash record or
//           after the mail in hand when the program was asked to end, TTrayState::EndRequested).
//
// ---- Nothing deleted goes unrecorded ----
// Nothing deleted on the server goes unrecorded, even when a call fails after some DELE commands were
// accepted (the failure path still sends QUIT, so they take effect, unless a DELE's answer could not be
// read cleanly: see below):
//   - a mail is deleted only after its individual log was written (when one is asked for); a log
//     that cannot be written is reported in the trace and the mail stays on the server this time;
//   - once a DELE is accepted, the mail's deletion-log record is in LoadedLists[kLoadedLog01] and its
//     individual log (or, for a mail handed to the partner program, its LOG\888888 copy) is taken off
//     CallFiles when the QUIT goes out, so the driver's clean-up after a failed call keeps it. On
//     every path the deletion log is saved before the QUIT that makes the accepted DELEs final
//     (QuitSession); it only ever holds records of accepted DELEs, and a log that cannot be saved
//     leaves the session without QUIT;
//   - a DELE whose answer could not be read cleanly (none in time, one out of step or after a stray
//     line) may have been carried out: the call fails, and its session ends without QUIT, so that
//     the server carries out none of the call's DELEs, and their records are taken back from the
//     deletion log (QuitSession); the next call judges the mails again;
//   - with MBOX_DELE, the partner index is written under its lock before the handed-over mails are
//     deleted; when the lock cannot be had (or the index not written) those mails stay on the server.
//
// ---- The call object ----
// The call is a TMode0Call, a TCheckCall (check/checkcall.h) like the call of check mode 01: the same
// session skeleton, the shared steps of one mail, one failure exit; beneath it its TMailNaming
// (check/mailnaming.h) names the mails and holds the scan's state, TMode0Scan, which a start-over
// begins afresh.
//
// ---- Names ----
// Names used in the code, and the other names the same things go by:
//   call state TMode0Call      = TCheckSession = TMailWork
//   StoredSeen                 = OldSeenList;   StoredSeenLines = lines of OldSeenKeys;  NewSeen = NewSeenList
//   ListListing                = SizeListing;   ExportLines = ExportIndexLines
//   TCheckMail (check/checkmail.h): HeaderText = HeaderBuf, SecondHeaderText = FullHeaderBuf,
//     AttachmentNames = AttachBuf, BodyText = BodyBuf, WholeMailHeld = WholeMail, BodyFetched = FetchOk,
//     BufferSize = BufSize, Uidl = UidlText = MailUidl, PseudoUidl = PseudoId = MailPseudoUidl
//   Current = MailNo;  ScanFirst = FirstMailNo;  ScanEnd = LastMailNo;  SessionLimit = SessLimit
//   NoKnownMailYet = Scanning;  FoundBeforeHeader = CarriedOver;  StopAfterMail = FromRetr
//   KnownNewestIndex = KnownIndex;  OldestOnServerIndex = KeepUpTo;  HandledCount = GridRow
//   JudgeStartSeconds = JudgeStart;  WholeMailByRetr = BodyWhole;  BodyWanted = NeedBody
//   CallFiles = WrittenFiles;  ConvertedText = HtmlTextBuf
#pragma once

class Ttrnmain;

// Checks account accountIndex (0..9) in check mode 00. See above.
int CheckAccountMailMode0(Ttrnmain& form, int accountIndex);
