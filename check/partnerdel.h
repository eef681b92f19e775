// The partner program's deletion requests, carried out on the server before an account is checked.
//
// The partner program (the other side of the account's MBOX_PATH folder, see check/partner.h)
// leaves "_DELE_.000", one UIDL per line, naming the mails it has taken over and wants gone from
// the server. The check run calls ProcessPartnerDeleteRequests once per account that takes part in
// the run, before the account's crash record is read; it ignores the result.
//
// Where a request stands between calls: the partner's "_DELE_.000", the taken-over "_DELE_.TMP"
// (only when a call stopped midway), the queue "_DELE_.CFG", and gone. The queue is saved before
// the server is contacted and deleted only once every request has been carried out on the server
// and the account's seen-mail list (HOST\HOSTnn.LOG) no longer holds the requested mails, so a
// request survives a failed connection, login, listing or DELE and is tried again by the next run.
#pragma once

class Ttrnmain;

// Carries out the requests of account slot accountIndex (0 to 9) over the form's socket field
// (-1 again on return) and shows the steps on the tray icon (frames 0 idle, 1 connecting, 18
// connection try failed, 2 logging in, 19 login try failed, 5 DELE, 22 DELE try failed). Settings
// read: the account's host, user, password, PORT_NO, USE_APOP, UIDL_NON and MBOX_PATH, Tarnwick
// SYS_MODE and DEBUG RETRY_CNT. Pumps the message loop while it waits.
//
// Returns the number of mails deleted on the server (0 or more), or -1 when the requests could not
// be carried out; the queue "_DELE_.CFG" then stays for the next run and the seen-mail list is not
// changed:
//   - a request file or the queue could not be read, or the merged queue could not be saved (the
//     files stay as they are, nothing is sent);
//   - no connection or login within DEBUG RETRY_CNT tries (RETRY_CNT below 1: none is tried);
//   - the UIDL listing failed (no DELE is sent; without a listing no request can be matched);
//   - a DELE was refused RETRY_CNT times (QUIT is still sent, so the server removes the mails
//     deleted before it; those requests find no listed mail in the next run and are dropped);
//   - a DELE's answer could not be read cleanly (none in time, one out of step or after a stray
//     line): it may have been carried out, so the session ends without QUIT and the server removes
//     none of the mails (see Pop3SettleDeletes);
//   - the server did not acknowledge the QUIT after deletions, so they may not have been carried
//     out.
// 0 without touching anything when host, user, password or MBOX_PATH is empty or the index is
// out of range; 0 when there is no request (no connection is made); 0 when the account does not
// use UIDL (UIDL_NON 1: the requests are dropped unsent). An empty mailbox empties the seen-mail
// list and drops the queue, unless Tarnwick SYS_MODE is on (then both stay); 0.
//
// After the deletions the seen-mail list loses every record whose identifier line is requested,
// whether or not the server still listed the mail. When the list cannot be read or rewritten it
// stays whole and so does the queue, so that the next run prunes it. Blank request lines request
// nothing: they never match a mail or a record with an empty identifier.
int ProcessPartnerDeleteRequests(Ttrnmain& form, int accountIndex);
