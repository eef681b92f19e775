// The check run: RunMailCheck runs one check over the POP3 accounts under the cross-process check
// lock, for the main form's Ttrnmain::RunMailCheck (tray/core), which hosts it.
//
//   lock      the check lock of TPOP3LIB (caption "POP3LIB_RUN"); a lock held anywhere, or a window
//             captioned "SMTPLIB_RUN", keeps the run from starting: the next check is due at once
//             and the result is 1, with nothing else touched
//   prepare   busy tray look, log trimming, list cleaning and loading (LIST01-07, LOG01, trnnoip.txt),
//             template switches, the CHK_CNT override of a manual run, the engine
//   accounts  per due account: UIDL_FLAG detection, the partner's deletion requests, the crash
//             record, engine options and trace, then the check routine as often as the account needs
//   finish    CHK_CNT back, LOG99 over LOG03, schedule and run counter, status texts and summaries,
//             idle tray look, and with new mail the bar, the notified-mail menu and the pop-up; then
//             the lock is released, and after it the new-mail alert runs (its programs may open
//             windows that must not see a check running)
//
// Result: 1 when mail was notified or the lock was held elsewhere, else 0.
//
// The host (check/checkhost.h) is the tray program around the run: the run rebuilds its menus, loads
// its mail sound and raises its alert through it, and while the run lasts its routines reach it
// through CheckHost() (the clock's tick during long waits).
//
// Once the lock is taken the run always ends through the finish: a list that cannot be read skips
// every account (no connection is made) and the summaries say " err:I/O"; an exception out of a
// check routine counts as a failed call.
//
// The system's request to end the program (TTrayState::EndRequested, set while the run waits for a
// POP3 step) stops the run early: the call in hand ends after its mail as at a session limit, no
// further call or account follows, and the finish gives the lock back as always but leaves out the
// new-mail alert (its sounds and programs have no place in a program that is ending).
//
// The windows: the run draws through the main form's view (TMainView) and, for what only the check
// run does to the bar's check button and menu, the count item of the notified-mail menu and the
// pop-up TFormPopUp, through TCheckRunView below.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/fontfile.h"
#include "settings/settings.h"

class TCheckHost;
class Ttrnmain;

// One check run (which: -1 automatic, 10 all accounts, 0 to 9 one account) for form, hosted by host.
int RunMailCheck(Ttrnmain& form, TCheckHost& host, int which);

// Reruns of one account within a run. Crash-record reruns (a call rewrote the crash record with a
// new signature) stop at kMaxCrashReruns. Every further call of a routine that succeeded but asked
// for one more call (a session limit, or the stop after a crash-record mail) counts towards
// kMaxCallsPerAccount, the bound on calls of one account in one run: the remaining mails wait for
// the next run. Besides, a successful call that asks for another call but neither rewrote the
// account's seen-mail list nor deleted a mail has made no progress the next call could build on (the
// list could not be written, for instance): calling again would judge, log and notify the same
// mails again, so the account ends there.
inline constexpr int kMaxCrashReruns = 10;
inline constexpr int kMaxCallsPerAccount = 100;

// The engine trace kept in LOG\DEBUG\DEBUGnn.TXT per call: at most this many bytes with the NUL.
inline constexpr size_t kCheckTraceBufferSize = 524288;

// The pop-up TFormPopUp as the run finds it before showing it.
struct TPopUpState {
  bool Shown = false;            // its Tag is 1: the check run showed it and it has not hidden itself
  int Width = 0, Height = 0;     // outer size
  int ClientWidth = 0;
  int Label11Top = 0, Label11Height = 0, Label11Width = 0;
  std::string Label11Caption;    // the count line ("%d message(s).")
};

// How the run shows the pop-up.
struct TPopUpShow {
  int Left = 0, Top = 0;
  int ClientHeight = 0;          // Label11's top + its height + 8
  std::string Caption;           // the window caption: Label11's caption
};

// What the windows do for the check run besides TMainView. Each call returns when it is done.
class TCheckRunView {
 public:
  virtual ~TCheckRunView() = default;
  // The bar's check button CheckMailButton: during the run lowered, in `colour`, disabled and
  // repainted at once; afterwards (busy false) raised, in the button face colour, enabled.
  virtual void SetCheckButtonBusy(bool busy, TColor colour) = 0;
  // The bar's context menu PopupMenu2 on the bar form, Label1 and PanelMes: detached during the run
  // so that no bar menu opens, attached again afterwards.
  virtual void SetBarMenuAttached(bool attached) = 0;
  // Mouse clicks queued for the bar during the run are dropped.
  virtual void DropQueuedBarClicks() = 0;
  // The bar is repainted at once.
  virtual void RepaintBar() = 0;
  // The caption of the count item NewMail11 of the notified-mail menu.
  virtual std::string CountItemCaption() = 0;
  virtual void SetCountItemCaption(const std::string& caption) = 0;
  // The pop-up.
  virtual TPopUpState PopUpState() = 0;
  virtual void SetPopUpCountCaption(const std::string& caption) = 0;  // Label11
  // Hidden, not topmost, without activation; its Tag becomes 0.
  virtual void HidePopUp() = 0;
  // The client width; Panel1 and Memo1 take panelWidth.
  virtual void SetPopUpClientWidth(int clientWidth, int panelWidth) = 0;
  // The display timer Timer1 of the pop-up: stopped, then started with intervalMs when above 0 (the
  // pop-up hides itself when it fires).
  virtual void SetPopUpTimer(int intervalMs) = 0;
  // Memo1 emptied, client height and caption set, pending events processed once; then shown
  // topmost without activation at show.Left and show.Top, and marked shown (Tag 1).
  virtual void ShowPopUp(const TPopUpShow& show) = 0;
};

// Draws nothing; records the calls ("SetCheckButtonBusy 1 00FFFF", "ShowPopUp 10 20 60 ...") and
// keeps the captions and the pop-up state the calls gave it.
class THeadlessCheckRunView : public TCheckRunView {
 public:
  void SetCheckButtonBusy(bool busy, TColor colour) override;
  void SetBarMenuAttached(bool attached) override;
  void DropQueuedBarClicks() override;
  void RepaintBar() override;
  std::string CountItemCaption() override { return CountItem; }
  void SetCountItemCaption(const std::string& caption) override;
  TPopUpState PopUpState() override { return PopUp; }
  void SetPopUpCountCaption(const std::string& caption) override;
  void HidePopUp() override;
  void SetPopUpClientWidth(int clientWidth, int panelWidth) override;
  void SetPopUpTimer(int intervalMs) override;
  void ShowPopUp(const TPopUpShow& show) override;

  std::vector<std::string> Calls;
  bool ButtonBusy = false;
  bool BarMenuAttached = true;
  std::string CountItem = "《 通知メールの記録は 0 件です 》";
  TPopUpState PopUp{false, 240, 120, 232, 8, 16, 120, "0 message(s)."};
  int PopUpTimerMs = 0;
  TPopUpShow LastShow;
};

// The windows of the check run: the program installs its own at start-up (nullptr restores the
// headless one, which tests read through HeadlessCheckRunView()).
void SetCheckRunView(TCheckRunView* view);
TCheckRunView& CheckRunView();
THeadlessCheckRunView& HeadlessCheckRunView();

// The routines the run calls per account. The program uses CheckAccountMailMode0,
// CheckAccountMailMode1 and ProcessPartnerDeleteRequests; tests put their own in (an empty member
// keeps the program's routine).
struct TCheckRoutines {
  std::function<int(Ttrnmain&, int)> Mode0;
  std::function<int(Ttrnmain&, int)> Mode1;
  std::function<int(Ttrnmain&, int)> PartnerDelete;
};
void SetCheckRoutines(TCheckRoutines routines);
void ResetCheckRoutines();

// The check mode of an account: 1 (every UIDL looked up in the whole seen-mail list) with
// COUNT_RND 1, else 0 with UIDL_NON 1, else 1 when UIDL_FLAG says the seen-mail list holds the
// server's UIDLs, else 0.
int ChooseCheckMode(const TAccountSettings& account);

// UIDL_FLAG from the lines of a seen-mail list: 1 when the id line of the newest record (line 2) is
// neither a PseudoUidl ("XXXXXXXX-XXXXXXXX: ...") nor two groups of eight hexadecimal digits alone,
// 0 for a PseudoUidl, -1 (not known) for the two groups alone (either kind of id can look so), an
// empty id line or fewer than two lines.
int UidlFlagFromSeenList(const std::vector<std::string>& lines);

struct TTrayState;
// Starts the POP3 engine before a use when the main form's flags ask for it: when it was never
// started (EngineStopped), or afresh after a resume from suspend (EngineRestartDue), whose sockets
// went with the network. No settling pause: the engine needs none. A start that succeeds clears the
// flags and sets socket to -1; a failed fresh start sets EngineStopped, so that the next user tries
// again. The check run and the account dialog both call it.
void StartPop3EngineIfDue(TTrayState& tray, int& socket);

// Deletes the accounts' communication traces LOG\DEBUG\DEBUG01.TXT to DEBUG10.TXT (DEBUG NMAIL_LOG
// off: at start-up and when the basic settings store it off). A file that is missing or cannot be
// deleted is passed over.
void RemoveAccountTraces(const TAppPaths& paths);
