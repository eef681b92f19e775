// The deletion of the ticked mails on the server, for the manual deletion window Ttrndelete.
//
// TManualDeletion holds the window's ten tabs of rows (manualdelete.h) and runs the deletion:
// Delete1Click counts the ticked rows, asks, takes the check lock and handles the accounts one
// after another with DeleteCheckedMailsOfAccount. A mail is found again on the server by its UIDL
// (the whole identifier, nothing less), its date and its listed size, or, for an account without
// UIDL or when the UIDL listing fails, by its listed size, its date and the PseudoUidl of its
// header. A mail that cannot be found again is never deleted, and neither is a row that more than
// one mail on the server answers to (a server that repeats a UIDL, two headers with one PseudoUidl):
// the row is then marked not found and the summary says why; a row whose earlier deletion is
// pending stays pending instead, as the user left it, since that deletion may have been carried out.
//
// The server carries out the DELE commands of a session at its QUIT. Before a DELE goes out its row
// becomes pending (TDeleteRow::Pending) with the name of its individual log, and HOST\DELPEND.TXT
// is brought up to it; then the log is written, and only then the DELE is sent. So every deletion
// the server may carry out has its log and its entry, whatever instant the program stops at (a
// kill, a power cut): the next window shows the row pending and a run settles it as below (gone:
// deleted, the log stays; still there: deleted again with the same log, or for a row the user
// unticked, the log goes). A stop between the entry and the log leaves a name without a file, which
// the next load forgets (with the temporary file of a write the stop cut short); never a log that
// nothing names. A file of that name written since (a check's log of a mail of the same second) is
// not the row's: only a file that begins with the window's reason line is. With PIPELINING the
// rows of all the session's DELEs are stored in one write before the first DELE; one command at a
// time, each DELE's row in one write before it. When the file cannot be stored no DELE goes out
// (nothing would name its log): the rows stay as they were, the account ends, and the summary names
// the file. Nor does the DELE of a row whose log cannot be written, or any after it: those rows stay
// as they were, the account ends, and the summary names the log. Then:
//   - QUIT answered "+OK": the rows are marked deleted and counted, and their entries leave the file
//     (at the save after the account).
//   - No QUIT went out (after a DELE whose answer could not be read cleanly the engine sends none,
//     Pop3SettleDeletes, or the connection would not take it): the server deleted nothing, the logs
//     of the session are removed, the rows stay as they were (ticked, unmarked, pending only when an
//     earlier run's deletion is) and the summary says that the server kept the mails. A row whose
//     DELE was refused, or did not go out, is left the same way.
//   - QUIT went out and a new session looks for each mail (CheckDeletions):
//     - answered "-ERR": the server carried out none of the DELEs. A mail still there keeps its row
//       unchanged and loses its log; a mail gone was removed by another hand, and its row is marked
//       not found without a log. (A row whose deletion in an earlier run is still pending keeps it
//       and its log here and when no QUIT went out: that deletion may yet be carried out.)
//     - answered late or not at all: the server may carry out the DELEs at any time, also after it
//       served the new session. A mail no longer there counts as deleted with its log; a mail still
//       there, and every mail when the session cannot tell, is of unknown fate: the row keeps its
//       tick, its log and its pending deletion (TDeleteRow::Pending, also without a log). The
//       summary says so, and the next run that looks for the mail settles it: gone, it was deleted
//       then; still there, it is deleted again, with the same log.
//
// A pending row the user unticks is not deleted again: the next run of the window looks its mail up
// without sending DELE, whatever account the ticked rows are in. Gone, it was deleted then: the row
// is marked deleted and keeps its log, but does not count. Still there, the deletion did not happen:
// the log goes and the row is an ordinary one again. When such rows are all there is, 削除 runs as
// a look-up only. The question before the run names them beside the candidates, and the summary
// says what became of them. A run that cannot connect, log in or read the listing leaves every
// pending row of the account as it was, and its summary says so, counting the ticked ones among the
// candidates and the unticked ones apart, as the question did.
//
// The pending deletions outlive the window and the program in HOST\DELPEND.TXT (manualdelete.h),
// with the user's tick. LoadTab, the window's load of a tab, shows their rows pending again, ticked
// or not as the user left them, with their logs, so that a later window's run settles them as a
// second run in the same window does. The window saves the file before the DELEs go out (above),
// after each account of a run and at each change of a pending row's tick. An entry leaves the file once its row is settled, and when
// its record has left the seen-mail list (a check found the mail gone from the server: its deletion
// was carried out, and its log stays). A log the user removed is forgotten, and a DELE sent again
// writes a new one. The window's close prunes marked rows only, and a pending row is never marked.
//
// Several windows may share the file (a second instance of the program): each save reads the file
// again and changes only the entries of the records whose pending state or tick this window
// changed since it last read or wrote them, so the entries another window wrote stay. A run whose
// pending deletions could not be stored (the file cannot be read or written, or is too large to be
// read: manualdelete.h) says so and names the file, instead of promising the next run; a file that
// could not be read at the load is said once by the window (PendingFileWarning).
//
// On a server that lists PIPELINING in its CAPA answer, the header fetches the rows looked for call for
// (known once the listing is read) go out ahead of their answers, and the deletions wait until every
// row is handled: then the whole mails (Body1) and the DELEs go out, each in windows of their own,
// before the QUIT. So no DELE is sent before every header fetch was answered in step: an answer out
// of step or a connection lost among the fetches deletes nothing. Other servers get one command at a
// time, each row's DELE right after its header.
//
// Everything runs on the caller's thread; each POP3 step waits for the engine's worker with the
// event pump running, so the window stays alive. While a run is in progress (Tag 1) a second start
// is refused, and the window defers its close until the run has returned.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "manager/core/manualdelete.h"

// What the run shows and asks through the window. The default does nothing and answers yes.
class TManualDeleteView {
 public:
  virtual ~TManualDeleteView() = default;
  virtual int ShowBox(const TMessageBoxRequest& box) { return box.Buttons == TMessageButtons::Ok ? kMrOk : kMrYes; }
  // The account in hand: the status label's text, the window's caption and the tab shown.
  virtual void ShowAccount(int /*tab*/, const std::string& /*label*/, const std::string& /*caption*/) {}
  // A row's marks or tick changed; row -1: the whole tab. select: the row becomes the only selected one.
  virtual void RowChanged(int /*tab*/, int /*row*/, bool /*select*/) {}
  // running: the pages and the row commands are locked; false when the run has returned.
  virtual void SetRunning(bool /*running*/) {}
  // The window (and a visible management screen) is minimised for a close after the run, and
  // restored when the user wants to look at a failure.
  virtual void Minimise() {}
  virtual void Restore() {}
  // Closes the window half a second after the run (Tag 2).
  virtual void CloseSoon() {}
};

class TManualDeletion {
 public:
  TManualDeletion(Ttrnmain& form, TManualDeleteView& view) : form_(form), view_(view) {}

  std::array<std::vector<TDeleteRow>, kDeleteTabs> Tabs;
  std::array<bool, kDeleteTabs> TabShown{};
  bool WholeMails = false;  // Body1: whole mails fetched and kept in the logs
  bool AutoEnd = false;     // Delete2: the window closes after a run
  int Tag = 0;              // 0 idle, 1 deleting, 2 closing after a run
  std::string Caption = "メールの手動削除";
  std::string StatusLabel;  // Label1
  std::string Summary;      // the last run's summary

  // Loads the tab's rows from its seen-mail list, then gives the rows of its pending deletions (by
  // their record's date and identifier) their tick, their pending deletion and their log back, and
  // drops the entries whose record is gone. A list that could not be read leaves the tab's entries
  // as they were. The status of the list's reading.
  tarn::ReadStatus LoadTab(int tab);

  // The driver. False when it did not start (nothing ticked, no confirmation, the check lock held
  // elsewhere, or a run already in progress).
  bool Delete1Click();
  // One account: the number of mails deleted, -1 when connection, login, listing, a header fetch
  // or a DELE failed, -2 when the account is not usable (no host, user or password, or a host
  // beginning with "=" or "＝"). candidates: the ticked rows of its tab that the run looks for; the
  // pending rows the user unticked are looked for as well, and never deleted.
  int DeleteCheckedMailsOfAccount(int account, int candidates);

  // What the last DeleteCheckedMailsOfAccount did, for the summary's lines under its result.
  struct TAccountOutcome {
    // Rows marked deleted: their mails went at this run's QUIT, or an earlier run's pending deletion
    // of them turned out carried out (the mail gone).
    int Deleted = 0;
    // Accepted DELEs the server did not carry out: no QUIT went out, or it was answered "-ERR" and
    // the mail is still there (or the server could not be asked again). The rows stay ticked.
    int Kept = 0;
    // Rows left alone because several mails on the server answered to them.
    int Ambiguous = 0;
    // Accepted DELEs of unknown fate: QUIT went out unanswered and the new session still listed the
    // mail or could not be had. The rows stay ticked with their pending deletions.
    int Unknown = 0;
    // The session could not be had: the step that failed, as the summary says it ("" none), and the
    // pending rows of the tab, left as they were for a later run.
    std::string Unreached;
    int Waiting = 0;  // of the ticked rows
    // The pending rows the user unticked that the run looked for (tallied by RunAccounts once the
    // account is done): still there (their deletion did not happen), gone (it did: marked deleted,
    // GoneLogged of them keeping a log), or left pending as they were (not reached, or not told apart).
    int StillThere = 0, Gone = 0, GoneLogged = 0, LeftPending = 0;
    // HOST\DELPEND.TXT could not be stored before a DELE: that DELE and the rest did not go out.
    bool Unstaged = false;
    // The individual log that could not be written before its DELE ("" none): that DELE and the
    // rest did not go out.
    std::string Unlogged;
  };
  TAccountOutcome LastOutcome;

  // Unticks marked rows and counts the unmarked and ticked ones (all ten tabs).
  struct TCounts {
    std::array<int, kDeleteTabs> Unmarked{};
    int Total = 0, Ticked = 0;
    int Pending = 0;   // ticked rows whose deletion is pending
    int Unticked = 0;  // unticked rows whose deletion is pending: a run looks them up only
  };
  TCounts UpdateCounts();

  // The user's tick of a row. A pending row's tick is stored at once (SavePending); false when it
  // could not be.
  bool SetTick(int tab, size_t row, bool ticked);
  // Brings HOST\DELPEND.TXT up to the rows' pending deletions: the file is read again, and only the
  // entries of records whose pending deletion or tick changed since this window last read or wrote
  // them change; nothing is written when none changed. False when there were changes and the file
  // could not be read (it is then left as it is) or written.
  bool SavePending();
  // Another window on the program folder (a second instance) may have settled, ticked or unticked
  // one of this window's pending deletions since this window last read or wrote HOST\DELPEND.TXT:
  // its word is the newer one, and a run must not send a DELE that the user took back there. The
  // pending rows whose entries changed in the file take them (an entry gone: the row is an ordinary,
  // unticked one); entries of records this window holds no pending deletion of stay the other
  // window's. Delete1Click does this first.
  void TakeOtherWindowsPending();
  // What went wrong with HOST\DELPEND.TXT at LoadTab ("" nothing): the window says it once.
  std::string PendingFileWarning;

 private:
  // The ticked rows of each shown tab (candidates) and its unticked pending rows (lookups); false
  // when there are neither.
  bool CountCandidates(std::array<int, kDeleteTabs>& candidates, std::array<int, kDeleteTabs>& lookups, int& allowed);
  bool Confirm(const std::array<int, kDeleteTabs>& candidates, const std::array<int, kDeleteTabs>& lookups, int allowed);
  void RunAccounts(const std::array<int, kDeleteTabs>& candidates, const std::array<int, kDeleteTabs>& lookups,
                   bool& failed);
  // Redraws the tab's pending rows: a row the account's run left pending shows its mark and tip at
  // once, before the summary tells of it.
  void ShowPendingRows(int tab);
  // The unticked pending rows of a tab as they stood before its account's run (with whether each
  // had a log), and what the run made of them, into LastOutcome.
  struct TLookUp {
    size_t Row = 0;
    bool Logged = false;
  };
  std::vector<TLookUp> UntickedPendingRows(int tab) const;
  void TallyLookUps(int tab, const std::vector<TLookUp>& looked);
  void WriteTrace(int account);
  void EndRun(bool failed);
  int Quit();  // QUIT's result; the socket is forgotten
  int EndSession(int result);
  void MarkNotFound(int tab, size_t row);
  // The row's mail on the server: Number > 0 when exactly one listing line verified (header then holds
  // its header), Matches the lines that verified; Failed when a header fetch failed.
  struct TFound {
    long Number = 0;
    int Matches = 0;
    bool Failed = false;
  };
  TFound FindMail(const TDeleteRow& row, const std::vector<std::string>& listing, bool uidlMode, int count,
                  const std::string& deleted, std::string& header);
  // The header fetches FindMail will make for the rows RowsLookedFor gives, told to the engine.
  void PlanHeaderFetches(const std::vector<TDeleteRow>& rows, int candidates, const std::vector<std::string>& listing,
                         bool uidlMode, int count);
  // A looked-up pending row the user unticked whose mail is still there: its deletion did not
  // happen, and its log goes.
  void CancelPending(int tab, size_t row);
  // A handled row: the mail found for it (Number 0: none; Absent when no listing line verified,
  // Ambiguous when more than one did) and what its deletion and its log need. Deleted: its DELE was
  // accepted (or, after a refused QUIT, the mail of its pending deletion is gone); Kept or Unknown:
  // see TAccountOutcome.
  struct THandled {
    size_t Row = 0;
    long Number = 0;
    long long Size = 0;
    bool Multipart = false, Absent = false, Ambiguous = false;
    std::string Date, Header, Body, Attachments;
    bool Deleted = false, Kept = false, Unknown = false;
    std::string LogPath;  // the individual log named for its DELE (written unless that failed)
    // Made pending for its DELE (StageDeletions); WasPending: an earlier run's deletion of the mail
    // was pending already.
    bool Staged = false, WasPending = false;
    // A pending row the user unticked: looked up only, never deleted (Number stays 0).
    bool LookOnly = false;
  };
  // A session up to its listing (the ticked rows' mails are looked up in it).
  struct TListing {
    int Count = 0;
    bool UidlMode = true;
    std::vector<std::string> Lines;
    std::string Failure;  // the step that failed, as the summary says it
  };
  // Connects, logs in and reads the listing: 1 with the session open, 0 for an empty mailbox and -1
  // when the connection, the login or the listing failed (the session ended; Failure says which).
  int OpenListing(int account, TListing& listing);
  // After a QUIT that went out without its "+OK" coming back (refused: answered "-ERR"): which of
  // the mails of `done` the server deleted.
  void CheckDeletions(int account, std::vector<THandled>& done, bool refused);
  // A DELE the server did not carry out, or that did not go out: its row is pending no more and its
  // log goes, unless an earlier deletion of the mail is still pending (the row stays so, and the log
  // is that one's as well).
  void DropLog(int account, const THandled& h);
  // Body1: the whole mail into h (its date too); a failed fetch leaves the body empty.
  void FetchWholeMail(THandled& h);
  // Before the DELEs of the found mails of `batch` go out: their rows become pending with the names
  // of their logs (an earlier run's pending deletion keeps its own), HOST\DELPEND.TXT is brought up
  // to them in one write, and then the new logs are written. False when the file could not be
  // stored (LastOutcome.Unstaged): the rows are as they were, no log was written, and none of the
  // DELEs may go out. A log that cannot be written leaves its row and the rows after it unstaged
  // (Staged false, the rows as they were, LastOutcome.Unlogged names it): their DELEs may not go out.
  bool StageDeletions(int account, std::span<THandled> batch);
  // DELE of the staged row's mail; when accepted the row counts as deleted.
  bool SendDele(THandled& h);
  // The deletions of a pipelined session, after every row was handled: the whole mails, then the
  // DELEs in row order. A refused DELE ends them, and the rows from its own on stay as they were; a
  // session out of step after the header fetches sends none and leaves every row as it was.
  int DeleteFoundMails(int account, std::vector<THandled>& done, bool& failed);
  std::string DeletedLogText(int account, const TDeleteRow& row, const std::string& header, const std::string& body,
                             const std::string& attachments, bool multipart) const;
  int Ask(const std::string& text, TMessageIcon icon, TMessageButtons buttons, bool topMost = false);

  // The entries of each tab's pending rows, as SavePending would write them.
  std::vector<TPendingDeletion> PendingEntriesOf(int tab) const;

  Ttrnmain& form_;
  TManualDeleteView& view_;
  int socket_ = -1;
  // Each tab's entries of HOST\DELPEND.TXT as this window last read (LoadTab) or wrote them.
  std::array<std::vector<TPendingDeletion>, kDeleteTabs> known_{};
};

// The account's name in the run's texts: "display <host>", or the host.
std::string DeleteAccountLabel(int account);
