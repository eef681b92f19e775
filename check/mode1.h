// Check mode 01: the check of one account that reads the UIDL and LIST of every mail on the server
// at once and looks each UIDL up in the whole seen-mail list HOST\HOSTnn.LOG. Unlike check mode 00 it
// does not rely on the server numbering mails in arrival order, so it serves servers that renumber
// or reorder their mails (COUNT_RND) and accounts whose seen-mail list holds real UIDLs (UIDL_FLAG).
// A mail whose UIDL is in no record may still have one made by its PseudoUidl (a check in mode 00
// whose UIDL n failed): after its header fetch it is looked up by date and PseudoUidl, and when found
// it is known, not judged, and its record takes the UIDL.
//
// One call is one POP3 session: connect and log in (with RETRY_CNT tries each, after an optional
// short PRE_LOGIN session), list, fetch and judge every new mail (header, body where a body rule can
// still decide, an HTML pass), write its individual log, LOG\888888 copy and partner export, delete
// the spam (and, with MBOX_DELE, the mails handed to the partner program), QUIT, then write LOG02,
// LOG99, the seen-mail list and the partner index. Every step writes its status line into the
// engine trace; the crash record HOST\ERRCnn.TXT names the mail and step in hand.
//
// Contract with the check run (Ttrnmain::RunMailCheck), which prepares TCheckRunState before the
// call: the lists of the run (LoadedLists, LOG01 among them), an empty CallFiles, CrashRecordPath and
// the problem-mail fields read from the crash record, CallCount, the engine options of the account.
// The routine
//   - adds the individual logs it writes to CallFiles, which the run deletes when the call fails, so
//     that the next call writes them again without duplicates; the log of a mail whose DELE the
//     server accepted is taken out of CallFiles again when the QUIT that makes it final goes out,
//     since that mail will not come back;
//   - puts a LOG01 record of every deleted spam at the top of the run's deletion log and, on every
//     path, saves that log before the QUIT that makes the accepted DELEs final (QuitSession); a log
//     that cannot be saved, or a DELE whose answer could not be read cleanly, leaves the session
//     without QUIT (the call's records are then taken back) and fails the call;
//   - takes no further mail and sends no DELE once the session is out of step (a NOOP rescue, see
//     pop3engine.h): its spam stays on the server and out of the seen-mail list for the next call,
//     and the call ends with the error line kCallEndedOutOfStep, which the run reports as a failed
//     account (CallEndedOutOfStep), though the records it wrote stand;
//   - sets AccountFinished to 1 once the listing is read, and back to 0 when it stops early (MAIL
//     SESS_CNT of 10 to 1000 new mails reached, after the mail named by the crash record, or after
//     the mail in hand when the program was asked to end, TTrayState::EndRequested), so that the run
//     calls it again for the rest; such a call also keeps the stored records that no mail answered
//     to, since the mails it did not fetch may be recorded by PseudoUidl;
//   - sets NewMailFlag of the account when it notified mail.
// The call is a TMode1Call, a TCheckCall (check/checkcall.h) like the call of check mode 00: the same
// session skeleton, the shared steps of one mail, one failure exit.
// Result: -1 the call failed (a status line says where; the connection is closed), else the number
// of mails notified (marks "N" and "n"); 0 also for a skipped, cancelled or empty account.
#pragma once

class Ttrnmain;

int CheckAccountMailMode1(Ttrnmain& form, int accountIndex);
