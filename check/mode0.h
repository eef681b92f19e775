// CheckAccountMailMode0: the account check of "check mode 00".
//
// It relies on the server numbering its mails in order of arrival (or in reverse, HOST_n COUNT_RV),
// and on the seen-mail list HOST\HOSTnn.LOG of the last check. One call is one POP3 session: log
// in, walk from the newest unseen mail down to the first mail the list already holds (on past it
// while mails below it have no record, which the UIDL listing shows whenever the call reads it: the
// new mails an earlier call left below its records when it ended early, a gap noted as HOST_n
// SEEN_GAP in tarnwk.ini, or new mails the server numbered below a recorded one; and on to the
// bottom while a killed call's deletion of a mail it can meet is unsettled: one the session found
// still on the server, which it takes back when it meets it, or could not look up), fetch
// and judge every new mail, delete the spam, QUIT, and only then write the general logs, the
// notification list, the new seen-mail list and the partner folder's index. A call that reads the
// UIDL listing (a walk of new mails, SESS_CNT, a noted gap, a deletion taken back, or once a day,
// HOST_n SEEN_SYNC, which a call whose newest mail is the newest record reads before it decides
// that nothing is new) drops the records of mails no longer on the server from the list; UIDL n
// fills in the few mails a listing leaves out, and a listing that still leaves one out drops none
// (a fill-in that fails anywhere is dropped whole).
//
// A mail's UIDL comes from the UIDL listing, else from UIDL n. A server that refuses UIDL n in step
// ("-ERR" with nothing behind it, or "+OK" without a UIDL) and whose UIDL listing (asked for then, if
// it was not yet) names no mails cannot name mails at all, and the rest of the call identifies mails
// by their header (PseudoUidl); a refusal of a mail the listing leaves out, from a server whose
// listing names the others, is about that mail alone, which goes by its header. An answer that puts
// the session out of step instead (late, cut off, naming another mail, several lines, a line nobody
// asked for behind it), the fill-in's, the scan's or that of the look-up of a killed call's
// deletions (SettleUnsettledDeletions), says nothing of the mail and costs only itself: that session
// ends without QUIT (no DELE went out in it: the deletions come after the scan), the call goes on in
// a new one, where the mail is asked for once more, and the check notes the mail's place (the
// nearest mail below it that the listing names, CheckRunState().OddUidlMails). A mail that no
// answer names (two answers out of step, in any sessions or calls of the check) goes by its header
// and is not asked for again in that check, neither in the new sessions nor after a start-over nor
// in the check's next calls; the other mails stay known by UIDL. When the second answer is late as
// well, the call fails with the time-out's error code, as after any UIDL n without an answer in
// time. Its known test by header finds a record of its PseudoUidl; a mail with the summary of a
// record by UIDL that the listing does not name is judged all the same, and kept it is that
// recorded mail, not announced again (a look-alike with another body may be spam); and the scan
// goes down to such a mail below the recorded ones, since the listing shows it unrecorded. The new
// session's UIDL listing says how the call goes
// on: where it stood, when the listing names the same mails under the same numbers as the old
// session's (in whatever order its lines come) and every mail judged so far under its number;
// otherwise (new mail, another client's deletions, other numbers) the call starts over in the new
// session with that session's listing and without the fill-in, the work of the old session taken
// back (a mail judged under one number is never deleted under another; nothing was deleted, written
// or announced yet). A call opens three new sessions at most (kNewSessions in mode0.cpp); once they
// are used a mail the listing leaves out is not asked for (it goes by its header), and a call that
// must ask all the same, or the program is to end, ends early.
//
// A call that ends because its session went out of step otherwise (a fetch rescued by NOOP, the new
// sessions used up) deletes nothing, writes what it judged and ends with the error line
// kCallEndedOutOfStep instead of "(0: success code 05)"; the run reports the account as failed
// (CallEndedOutOfStep). A call that went on in a new session and did all its work is no failure.
//
// Contract with the check run (what the driver prepares before each call, and reads after it):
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
// The call is a TMode0Call, a TCheckCall (check/checkcall.h) like the call of check mode 01: the same
// session skeleton, the shared steps of one mail, one failure exit.
//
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
