// RunMailCheck: one check run over the accounts (see check/checkrun.h).
//
// The run reads top to bottom: take the lock, prepare, walk the accounts, finish. After the lock
// there is no early return: every path goes through Finish, which releases the lock, so that
// neither this process nor another one is kept from checking by a run that stopped half-way.
#include "check/checkrun.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/barplace.h"
#include "app/checkstate.h"
#include "app/popupplace.h"
#include "app/trnmain.h"
#include "check/callend.h"
#include "check/checkhost.h"
#include "check/checkmail.h"
#include "check/logtrim.h"
#include "check/mailtrace.h"
#include "check/notifylog.h"
#include "check/partnerdel.h"
#include "check/statuscode.h"
#include "judge/listclean.h"
#include "judge/outcome.h"
#include "judge/relayip.h"
#include "judge/rulefile.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "platform/strutil.h"
#include "pop3/pop3engine.h"
#include "pop3/pop3lib.h"
#include "pop3/pop3trace.h"
#include "settings/mailfields.h"
#include "settings/settings.h"
#include "settings/winhelpers.h"

#include "check/mode0.h"
#include "check/mode1.h"

// ---- The windows of the check run ----

namespace {

std::string ColourText(TColor colour) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(colour) & 0xFFFFFFu);
  return buf;
}

THeadlessCheckRunView g_headlessView;
TCheckRunView* g_view = nullptr;

}  // namespace

void THeadlessCheckRunView::SetCheckButtonBusy(bool busy, TColor colour) {
  ButtonBusy = busy;
  Calls.push_back(busy ? "SetCheckButtonBusy 1 " + ColourText(colour) : std::string("SetCheckButtonBusy 0"));
}
void THeadlessCheckRunView::SetBarMenuAttached(bool attached) {
  BarMenuAttached = attached;
  Calls.push_back(attached ? "SetBarMenuAttached 1" : "SetBarMenuAttached 0");
}
void THeadlessCheckRunView::DropQueuedBarClicks() { Calls.push_back("DropQueuedBarClicks"); }
void THeadlessCheckRunView::RepaintBar() { Calls.push_back("RepaintBar"); }
void THeadlessCheckRunView::SetCountItemCaption(const std::string& caption) {
  CountItem = caption;
  Calls.push_back("SetCountItemCaption");
}
void THeadlessCheckRunView::SetPopUpCountCaption(const std::string& caption) {
  PopUp.Label11Caption = caption;
  Calls.push_back("SetPopUpCountCaption");
}
void THeadlessCheckRunView::HidePopUp() {
  PopUp.Shown = false;
  Calls.push_back("HidePopUp");
}
void THeadlessCheckRunView::SetPopUpClientWidth(int clientWidth, int panelWidth) {
  PopUp.Width += clientWidth - PopUp.ClientWidth;
  PopUp.ClientWidth = clientWidth;
  Calls.push_back("SetPopUpClientWidth " + std::to_string(clientWidth) + " " + std::to_string(panelWidth));
}
void THeadlessCheckRunView::SetPopUpTimer(int intervalMs) {
  PopUpTimerMs = intervalMs;
  Calls.push_back("SetPopUpTimer " + std::to_string(intervalMs));
}
void THeadlessCheckRunView::ShowPopUp(const TPopUpShow& show) {
  PopUp.Shown = true;
  LastShow = show;
  Calls.push_back("ShowPopUp " + std::to_string(show.Left) + " " + std::to_string(show.Top) + " " +
                  std::to_string(show.ClientHeight));
}

void SetCheckRunView(TCheckRunView* view) { g_view = view; }
TCheckRunView& CheckRunView() { return g_view ? *g_view : g_headlessView; }
THeadlessCheckRunView& HeadlessCheckRunView() { return g_headlessView; }

// ---- The routines ----

namespace {

TCheckRoutines ProgramRoutines() {
  TCheckRoutines r;
  r.Mode0 = CheckAccountMailMode0;
  r.Mode1 = CheckAccountMailMode1;
  r.PartnerDelete = ProcessPartnerDeleteRequests;
  return r;
}

TCheckRoutines g_routines = ProgramRoutines();

}  // namespace

void SetCheckRoutines(TCheckRoutines routines) {
  TCheckRoutines program = ProgramRoutines();
  g_routines.Mode0 = routines.Mode0 ? routines.Mode0 : program.Mode0;
  g_routines.Mode1 = routines.Mode1 ? routines.Mode1 : program.Mode1;
  g_routines.PartnerDelete = routines.PartnerDelete ? routines.PartnerDelete : program.PartnerDelete;
}

void ResetCheckRoutines() { g_routines = ProgramRoutines(); }

// ---- Account helpers ----

int ChooseCheckMode(const TAccountSettings& account) {
  if (account.COUNT_RND == 1) return 1;
  if (account.UIDL_NON == 1) return 0;
  return account.UIDL_FLAG == 1 ? 1 : 0;
}

int UidlFlagFromSeenList(const std::vector<std::string>& lines) {
  // A server's UIDL can take the bare form of a PseudoUidl's two checksums too, so that form says
  // nothing.
  if (lines.size() < 2 || lines[1].empty()) return -1;
  const bool pseudo = IsPseudoUidl(lines[1]);
  const bool bare = lines[1].size() == 17 && StartsWithPseudoUidlChecksums(lines[1]);
  if (!pseudo && !bare) return 1;
  return pseudo ? 0 : -1;
}

namespace {

std::string StampText(const tarn::CivilTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

// "  [ yyyy/mm/dd hh:nn", the opening of the status texts and the dated summary.
std::string DatedOpening(const tarn::CivilTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "  [ %04d/%02d/%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return buf;
}

// Account numbers in the summaries: 1 to 9, then "a" for the tenth.
char AccountDigit(int index) { return "123456789a"[index]; }

constexpr const char kTraceWarning[] = "※以下の情報を掲示板に投稿する場合、パスワード等の個人情報は伏せて下さい。";

// What tells whether a call wrote the account's seen-mail list: every rewrite replaces the file
// (temporary file and rename), so its inode or modification time changes.
struct TFileIdentity {
  bool Exists = false;
  long long Inode = 0, Size = 0, MtimeNs = 0;
  bool operator==(const TFileIdentity&) const = default;
};

TFileIdentity IdentityOf(const std::string& path) {
  TFileIdentity id;
  struct stat s;
  if (::stat(path.c_str(), &s) != 0) return id;
  id.Exists = true;
  id.Inode = static_cast<long long>(s.st_ino);
  id.Size = static_cast<long long>(s.st_size);
  id.MtimeNs = static_cast<long long>(s.st_mtim.tv_sec) * 1000000000LL + s.st_mtim.tv_nsec;
  return id;
}

class TCheckRun {
 public:
  TCheckRun(Ttrnmain& form, TCheckHost& host, int which)
      : form_(form), host_(host), which_(which), st_(CheckRunState()) {}
  // A run left by an exception still gives the lock and the tray back, so that later runs, here
  // and in other processes, are not kept away for good.
  ~TCheckRun() {
    if (!locked_ || finished_) return;
    form_.Tray.Exclusive = false;
    form_.Tray.Busy = false;
    form_.Tray.CheckRunning = false;
    RestoreMultipliers();
    ReleaseLock();
  }
  TCheckRun(const TCheckRun&) = delete;
  TCheckRun& operator=(const TCheckRun&) = delete;

  bool TakeLock();
  void Start();
  void Prepare();
  void Accounts();
  int Finish();

 private:
  TAccountSettings& Account(int i) { return Settings().Host[i]; }
  bool AccountDue(int i);
  void WriteUidlFlag(int i, int value);
  void DetectUidlFlag(int i);
  void ReadCrashRecordAtStart(int i);
  bool RerunTest(int i);
  int CallRoutine(int i);
  void WriteCallTrace(int i);
  void CheckAccount(int i);
  void HandOverToBar();
  void ShowPopUp();
  void ReleaseLock();
  void RestoreMultipliers() {
    if (!multipliersSaved_) return;
    for (int i = 0; i < kAccountCount; ++i) Account(i).CHK_CNT = savedChkCnt_[i];
    multipliersSaved_ = false;
  }

  Ttrnmain& form_;
  TCheckHost& host_;
  const int which_;
  bool locked_ = false;
  bool finished_ = false;
  TCheckRunState& st_;
  tarn::presence::CheckLock ownLock_;  // the lock when the form has no TPOP3LIB
  int total_ = 0;
  bool ioError_ = false;
  std::array<int, kAccountCount> savedChkCnt_{};
  bool multipliersSaved_ = false;
  // The crash record of the account in hand: its signature, and the file as it was when last read.
  // Every save replaces the file (temporary file and rename), so a rewrite shows in its identity
  // even when it falls within the same tick of the file system's clock.
  std::string signature_;
  TFileIdentity recordId_;
  // Start of the account's trace.
  tarn::CivilTime traceStart_;
  uint64_t traceStartMs_ = 0;
};

bool TCheckRun::TakeLock() {
  namespace presence = tarn::presence;
  if (presence::FindWindow("", "POP3LIB_RUN") || presence::FindWindow("", "SMTPLIB_RUN")) return false;
  locked_ = form_.POP3LIB ? form_.POP3LIB->TakeCheckLock() : ownLock_.TryAcquire();
  return locked_;
}

void TCheckRun::ReleaseLock() {
  finished_ = true;
  if (form_.POP3LIB) form_.POP3LIB->ReleaseCheckLock();
  ownLock_.Release();
}

void TCheckRun::Start() {
  TTrayState& tray = form_.Tray;
  tray.CancelRequested = false;
  // The check button shows the run in the brighter of the bar's two colours, so that it stands out
  // on a dark bar as on a light one.
  const TColor bar = form_.ColorDialog1;
  const TColor text = form_.FontDialog1.Color;
  const TColor button = ColorLuminance(static_cast<uint32_t>(text)) > ColorLuminance(static_cast<uint32_t>(bar))
                            ? text
                            : bar;
  form_.CheckMailButtonDown = true;
  CheckRunView().SetCheckButtonBusy(true, button);

  tray.Busy = true;
  tray.CheckRunning = true;
  CheckRunView().SetBarMenuAttached(false);

  tray.TipText = "メールチェックを実行中";
  tray.TrayIconState = tray.LastCheckHadErrors ? 4 : 2;
  tray.CurrentIcon = tray.TrayIconState;
  if (!form_.NotifyTrayIcon(TTrayIconMessage::Modify)) form_.AddTrayIcon();
}

void TCheckRun::Prepare() {
  const TAppPaths& paths = form_.Paths;
  TSettings& settings = Settings();
  // A call of the last program that was killed while it ended leaves its logs as they were meant to
  // be before they are trimmed or read; under the run's lock, so that no call of another process is
  // ending meanwhile.
  SettleUnfinishedCallEnds(paths);
  if (settings.Mail.LOG_CUT) TrimLogFiles(paths, settings.Mail.LOG_SIZE);
  tarn::ForceDirectories(paths.At("TEMP"));

  total_ = 0;
  for (int n = 1; n <= 7; ++n) CleanListFile(paths.ListFile(n));

  // A list that exists but cannot be read must not count as empty: the allow list would let spam
  // through unjudged and the deletion log, saved before each QUIT that deletes mail, would lose its
  // records. The run then checks no account at all.
  ioError_ = false;
  st_.DeletionLogUnwritten = false;
  for (auto& list : st_.LoadedLists) list.clear();
  for (int n = 1; n <= 7; ++n) {
    if (tarn::LoadLines(paths.ListFile(n), st_.LoadedLists[kLoadedList01 + n - 1]) == tarn::ReadStatus::Error)
      ioError_ = true;
  }
  if (tarn::LoadLines(paths.Log01(), st_.LoadedLists[kLoadedLog01]) == tarn::ReadStatus::Error) ioError_ = true;
  st_.DeletionLogSavedLines = st_.LoadedLists[kLoadedLog01].size();
  if (!LoadNoIpList(paths.ProgramDir, st_.LoadedLists[kLoadedNoIp])) ioError_ = true;

  if (LoadTemplateSwitches(paths.ProgramDir, st_.TemplateSwitches) == tarn::ReadStatus::Error) ioError_ = true;

  // Manual runs override the multipliers for this run only; the finish puts them back and
  // tarnwk.ini is never written with them.
  for (int i = 0; i < kAccountCount; ++i) savedChkCnt_[i] = Account(i).CHK_CNT;
  multipliersSaved_ = true;
  if (which_ == 10) {
    st_.RunCounter = 0;
    for (int i = 0; i < kAccountCount; ++i) Account(i).CHK_CNT = 1;
  } else if (which_ >= 0 && which_ <= 9) {
    for (int i = 0; i < kAccountCount; ++i) Account(i).CHK_CNT = i == which_ ? 1 : 0;
  }

  JudgeOutcome().RelayIpTestMode = 0;
  form_.Tray.Exclusive = true;

  TMainView& view = form_.View();
  if (!view.Label1Visible()) view.SetLabel1Visible(true);
  form_.SetTrayIconFrame(0);

  st_.NewMailFlag.fill(0);
  st_.DefaultSoundRequest = 0;

  if (settings.Debug.IDLE_CHK) {
    Pop3Engine().PacingFactor = 3;
    SetProcessPriority(IDLE_PRIORITY_CLASS);
  } else {
    Pop3Engine().PacingFactor = 5;
  }

  st_.TracePath = paths.At("LOG\\DEBUG\\DEBUG99.TXT");
  tarn::RemoveFile(st_.TracePath);

  // The engine needs no settling time around its start (Windows waited for its socket library
  // here), and a freshly started one no restart.
  StartPop3EngineIfDue(form_.Tray, form_.Socket);

  JudgeOutcome().ClearTemplateCache();
}

bool TCheckRun::AccountDue(int i) {
  const TAccountSettings& a = Account(i);
  if (form_.Tray.EngineStopped || form_.Tray.CancelRequested || form_.Tray.EndRequested || ioError_) return false;
  if (a.POP3HostName.empty() || a.POP3HostName[0] == '=') return false;
  if (a.POP3UserName.empty() || a.POP3Password.empty()) return false;
  if (which_ == -1 && form_.AccountPauseChecked[i]) return false;
  if (a.CHK_CNT == 0) return false;
  return st_.RunCounter % static_cast<uint32_t>(a.CHK_CNT) == 0;
}

void TCheckRun::WriteUidlFlag(int i, int value) {
  Account(i).UIDL_FLAG = value;
  SettingsIni(form_.Paths).WriteInteger(AccountSection(i), "UIDL_FLAG", value);
}

void TCheckRun::DetectUidlFlag(int i) {
  const TAccountSettings& a = Account(i);
  if (a.UIDL_FLAG != -1 || a.UIDL_NON == 1) return;
  std::vector<std::string> lines;
  if (tarn::LoadLines(form_.Paths.HostLog(i), lines) != tarn::ReadStatus::Ok) return;
  const int flag = UidlFlagFromSeenList(lines);
  if (flag != -1) WriteUidlFlag(i, flag);
}

void TCheckRun::ReadCrashRecordAtStart(int i) {
  st_.CrashRecordPath = MailTracePath(form_.Paths, i);
  st_.ProblemSize = 0;
  st_.ProblemUidl.clear();
  st_.ProblemCrashedInTop = 1;
  st_.ProblemCrashedInRetr = 1;
  const TMailTraceReading r = ReadMailTrace(st_.CrashRecordPath, TMailTraceReadMode::AccountStart);
  ApplyMailTraceReading(r);
  signature_ = r.Signature;
  recordId_ = r.Signature.empty() ? TFileIdentity{} : IdentityOf(st_.CrashRecordPath);
  // A record with a UIDL line shows that the account has been checked with the server's ids.
  if (r.NamesMail && Account(i).UIDL_FLAG == -1) WriteUidlFlag(i, 1);
}

// The rerun test at the top of the call loop: false when the loop ends here.
bool TCheckRun::RerunTest(int i) {
  if (!tarn::FileExists(st_.CrashRecordPath)) return true;
  const TFileIdentity id = IdentityOf(st_.CrashRecordPath);
  if (id == recordId_) return true;
  recordId_ = id;
  if (st_.RerunCount >= kMaxCrashReruns) return false;
  const TMailTraceReading r = ReadMailTrace(st_.CrashRecordPath, TMailTraceReadMode::Rerun);
  ApplyMailTraceReading(r);
  if (r.NamesMail && Account(i).UIDL_FLAG == -1) WriteUidlFlag(i, 1);
  if (r.Signature.empty() || r.Signature == signature_) return false;
  signature_ = r.Signature;
  st_.AccountFinished = 0;
  // A mail that stopped a call is retried in short sessions, so that one bad mail costs little.
  int& sessions = Settings().Mail.SESS_CNT;
  if (sessions == 0 || sessions > 20) sessions = 20;
  ++st_.RerunCount;
  return true;
}

int TCheckRun::CallRoutine(int i) {
  st_.CallFiles.clear();
  st_.FilesFinalAtQuit.clear();
  st_.CallEndedOutOfStep = false;
  int n = -1;
  try {
    n = ChooseCheckMode(Account(i)) == 1 ? g_routines.Mode1(form_, i) : g_routines.Mode0(form_, i);
  } catch (const std::exception&) {
    // A routine that broke off counts as a failed call: its files go and the run goes on.
    n = -1;
  }
  // After a failed call the next call writes the same mails again; without this they would be
  // logged twice.
  EndCallFiles(n < 0);
  ++st_.CallCount;
  return n;
}

void TCheckRun::WriteCallTrace(int i) {
  const TAppPaths& paths = form_.Paths;
  if (form_.Tray.CancelRequested) Pop3Trace(tarn::CancelledLine());
  const std::string dir = paths.At("LOG\\DEBUG");
  tarn::ForceDirectories(dir);
  std::string trace;
  Pop3GetTrace(1, trace, kCheckTraceBufferSize);

  const tarn::CivilTime now = tarn::LocalNow();
  const uint64_t nowMs = tarn::NowMs();
  const long long seconds =
      nowMs >= traceStartMs_ ? static_cast<long long>((nowMs - traceStartMs_ + 500) / 1000) : 0;
  char span[96];
  std::snprintf(span, sizeof span, "(%s -> %s = %llds)", StampText(traceStart_).c_str(), StampText(now).c_str(),
                seconds);
  // Five entries of a string list, each followed by CR LF; the trace brings its own line breaks.
  std::string text;
  for (const std::string& entry :
       {std::string(kTraceWarning), std::string(), std::string(span), trace,
        std::string("(Recorded by v") + kProgramVersion + ")"}) {
    text += entry;
    text += "\r\n";
  }
  char name[40];
  std::snprintf(name, sizeof name, "/DEBUG%02d.TXT", i + 1);
  tarn::WriteFileAtomic(dir + name, text);
  tarn::RemoveFile(st_.TracePath);
  tarn::Yield();
}

void TCheckRun::CheckAccount(int i) {
  const TAppPaths& paths = form_.Paths;
  TSettings& settings = Settings();
  TAccountSettings& a = Account(i);

  DetectUidlFlag(i);
  try {
    g_routines.PartnerDelete(form_, i);
  } catch (const std::exception&) {
    // The requests stay queued for the next run; the check itself goes on.
  }
  ReadCrashRecordAtStart(i);

  st_.AccountResult[i] = 0;
  Pop3SetOption(Pop3OptionTimeOut, settings.Debug.TIME_OUT);
  Pop3SetOption(Pop3OptionTopMode, settings.Debug.BODY_TOP ? 1 : 0);

  const bool tracing = settings.Debug.NMAIL_LOG != 0;
  if (tracing) {
    Pop3SetOption(Pop3OptionTrace, 1);
    traceStart_ = tarn::LocalNow();
    traceStartMs_ = tarn::NowMs();
    tarn::ForceDirectories(paths.At("LOG\\DEBUG"));
    // The engine appends its dialogue to this file as it goes, so after a crash it holds the
    // account's dialogue up to the crash.
    char stamp[128];
    std::snprintf(stamp, sizeof stamp, "(%s -> No.%x 強制終了 Recorded by v%s)", StampText(traceStart_).c_str(),
                  static_cast<unsigned>(st_.CurrentAccountNumber), kProgramVersion);
    tarn::WriteFileAtomic(st_.TracePath, std::string(kTraceWarning) + "\r\n\r\n" + stamp + "\r\n");
  }
  Pop3SetOption(Pop3OptionTopPlusOne, a.TOP_PLUS == 1 ? 1 : 0);
  Pop3SetOption(Pop3OptionNoopRecovery, a.LM_CONTINUE == 1 ? 1 : 0);

  st_.AccountFinished = 0;
  st_.CallCount = 0;
  st_.OddUidlMails.clear();
  st_.RerunCount = 0;
  // A call whose session went out of step wrote its records and may be followed by another, but the
  // account's check counts as failed.
  bool outOfStep = false;
  const std::string seenList = paths.HostLog(i);
  while (true) {
    // The program is to end: no further call, whatever the account still needs.
    if (form_.Tray.EndRequested) break;
    if (!RerunTest(i)) break;
    if (st_.AccountFinished) break;
    if (st_.CallCount >= kMaxCallsPerAccount) break;

    const TFileIdentity seenBefore = IdentityOf(seenList);
    const size_t deletionLogBefore = st_.LoadedLists[kLoadedLog01].size();
    const int n = CallRoutine(i);
    if (tracing) WriteCallTrace(i);

    if (n >= 0) {
      total_ += n;
      outOfStep = outOfStep || st_.CallEndedOutOfStep;
      st_.AccountResult[i] = outOfStep ? 0 : 1;
      // The routines save the deletion log themselves before the QUIT that makes their deletions
      // final; this save keeps whatever else a call recorded.
      std::vector<std::string>& log01 = st_.LoadedLists[kLoadedLog01];
      if (log01.size() != st_.DeletionLogSavedLines) {
        if (tarn::SaveLines(paths.Log01(), log01))
          st_.DeletionLogSavedLines = log01.size();
        else
          st_.DeletionLogUnwritten = true;
      }
      tarn::Yield();
      const bool progressed =
          IdentityOf(seenList) != seenBefore || st_.LoadedLists[kLoadedLog01].size() != deletionLogBefore;
      if (!st_.AccountFinished && !progressed) break;
    } else {
      st_.AccountResult[i] = 0;
      // Only a call that rewrote the crash record is followed by another one (the rerun test).
      if (!tarn::FileExists(st_.CrashRecordPath) || IdentityOf(st_.CrashRecordPath) == recordId_) break;
    }
    if (form_.Tray.CancelRequested) break;
  }
  // A deletion log that cannot be written (a full disk): no account deletes mail without its record,
  // and the run ends with the I/O status.
  if (st_.DeletionLogUnwritten) ioError_ = true;

  if (tracing) Pop3SetOption(Pop3OptionTrace, 0);
  DetectUidlFlag(i);  // a first check may just have written the seen-mail list
  // Between calls and accounts the user's cancel (a double click on the icon) gets its turn.
  tarn::Yield();
}

void TCheckRun::Accounts() {
  for (int i = 0; i < kAccountCount; ++i) {
    st_.CurrentAccountNumber = i + 1;
    st_.AccountResult[i] = -1;
    if (!AccountDue(i)) continue;
    CheckAccount(i);
  }
}

void TCheckRun::HandOverToBar() {
  TMainView& view = form_.View();
  TTrayState& tray = form_.Tray;
  form_.UpdateBarText(total_);
  if (!view.BarVisible()) view.ShowBar(form_.Bar.CHK[3] != 0);

  // A hidden bar lies above the screen: bring it back to the fixed place or where it was.
  const bool hidden = view.BarRect().Top < 0;
  PlaceBarInWorkArea(form_, hidden, hidden);
  view.SetBarTopMost(true);

  form_.Schedule.BarCountdown = 0;
  if (form_.Bar.CHK[1]) tray.BarCountState = 2;
  CheckRunView().RepaintBar();
}

void TCheckRun::ShowPopUp() {
  TCheckRunView& view = CheckRunView();
  const TSettings& settings = Settings();
  TPopUpState popUp = view.PopUpState();
  if (popUp.Shown) view.HidePopUp();
  if (popUp.ClientWidth < popUp.Label11Width + 16) {
    view.SetPopUpClientWidth(popUp.Label11Width + 16, popUp.Label11Width);
    popUp = view.PopUpState();
  }
  view.SetPopUpTimer(settings.Mail.POPUP_SEC >= 1 ? settings.Mail.POPUP_SEC * 1000 : 0);

  TPopUpShow show;
  const TRect area = form_.View().DesktopWorkArea();
  PopUpPlace(settings, popUp.Width, popUp.Height, area.Left, area.Top, area.Right, area.Bottom, show.Left, show.Top);
  show.ClientHeight = popUp.Label11Top + popUp.Label11Height + 8;
  show.Caption = popUp.Label11Caption;
  view.ShowPopUp(show);
}

// The count item keeps its own text and takes the summary of the last run after two blanks.
std::string WithSummary(const std::string& caption, const std::string& summary) {
  const size_t cut = caption.find("  ");
  return (cut == std::string::npos ? caption : caption.substr(0, cut)) + summary;
}

int TCheckRun::Finish() {
  TSettings& settings = Settings();
  TTrayState& tray = form_.Tray;
  const TAppPaths& paths = form_.Paths;
  if (settings.Debug.IDLE_CHK) {
    Pop3Engine().PacingFactor = 5;
    SetProcessPriority(NORMAL_PRIORITY_CLASS);
  }
  tray.Exclusive = false;
  RestoreMultipliers();

  PublishNotifyLog(paths, total_ >= 1);

  // Released, not only emptied: the deletion log grows with every check (without LOG_CUT), and the
  // resident program would keep room for its largest reading between checks.
  for (auto& list : st_.LoadedLists) std::vector<std::string>().swap(list);
  std::vector<TCheckRunState::TOddUidlMail>().swap(st_.OddUidlMails);
  JudgeOutcome().ClearFoldCaches();
  MailHeaderFields().LastMatch.clear();
  st_.MailTraceLines.clear();
  JudgeOutcome().ClearTemplateCache();

  // Schedule. The tools are rescheduled when the clock went back (the tick count wrapped).
  TSchedule& schedule = form_.Schedule;
  const uint32_t now = tarn::SecondsSinceStart();
  if (now < schedule.ToolClockLast) {
    schedule.ToolClockLast = now;
    for (int t = 0; t < 10; ++t)
      schedule.ToolNext[t] = static_cast<uint32_t>(settings.Auto[t].AutoExeCnt) * 60u + now;
  }
  schedule.NextCheck = static_cast<uint32_t>(settings.Mail.MailCheckCnt) * 60u + now;

  if (which_ == -1 || which_ == 10) ++st_.RunCounter;
  if (st_.RunCounter >= 698377680u) st_.RunCounter = 0;

  host_.BuildTrayMenusLater();

  // Status texts and summaries, all with the same finish time.
  const tarn::CivilTime finish = tarn::LocalNow();
  const std::string opening = DatedOpening(finish);
  std::string succeeded, failed;
  for (int i = 0; i < kAccountCount; ++i) {
    if (st_.AccountResult[i] == 1) {
      succeeded += AccountDigit(i);
      st_.AccountStatusText[i] = opening + " success ]";
    } else if (st_.AccountResult[i] == 0) {
      failed += AccountDigit(i);
      st_.AccountStatusText[i] = opening + " error ]";
      tray.LastCheckHadErrors = true;
    }
  }
  bool anyError = false;
  for (const std::string& text : st_.AccountStatusText)
    if (text.find(" error ]") != std::string::npos) anyError = true;
  if (!anyError) tray.LastCheckHadErrors = false;

  char tip[16];
  std::snprintf(tip, sizeof tip, " [%d:%02d", finish.hour, finish.minute);
  st_.TipSummary = tip;
  if (ioError_) {
    st_.TipSummary += " err:I/O";
    tray.LastCheckHadErrors = true;
  } else if (!failed.empty()) {
    st_.TipSummary += " err:" + failed;
  }
  st_.TipSummary += "]";

  st_.DatedSummary = opening;
  if (ioError_) {
    st_.DatedSummary += " error:I/O";
  } else {
    if (!succeeded.empty()) st_.DatedSummary += " success:" + succeeded;
    if (!failed.empty()) st_.DatedSummary += " error:" + failed;
  }
  st_.DatedSummary += " ]";

  if (total_ >= 1) host_.SetupMailSound();
  tarn::Yield();

  // Back to idle.
  schedule.MenuOpen = false;
  tray.Busy = false;
  tray.CheckRunning = false;
  CheckRunView().SetBarMenuAttached(true);
  tray.TrayIconState = tray.LastCheckHadErrors ? 3 : 1;
  CheckRunView().DropQueuedBarClicks();
  form_.SetTrayIconState(tray.TrayIconState);
  form_.CheckMailButtonDown = false;
  CheckRunView().SetCheckButtonBusy(false, 0);

  TCheckRunView& view = CheckRunView();
  if (total_ < 1) {
    view.SetCountItemCaption(WithSummary(view.CountItemCaption(), st_.DatedSummary));
    ReleaseLock();
    return 0;
  }

  // New mail: other checks keep away while the bar and the pop-up take over.
  if (settings.Mail.CHK_NEW[4]) HandOverToBar();
  host_.BuildNotifiedMailMenu(true);
  view.SetCountItemCaption(WithSummary(view.CountItemCaption(), st_.DatedSummary));
  view.SetPopUpCountCaption(view.PopUpState().Label11Caption + st_.DatedSummary);
  if (settings.Mail.CHK_NEW[7]) ShowPopUp();
  tarn::Pump();
  // The alert comes after the lock is given back: its new-mail programs may open the management
  // screen or the manual deletion window ("cfg", "del"), and its sounds play to their end; with
  // the lock still held the deletion window would find a check running, and every other instance
  // and the setup program would wait for the sounds.
  ReleaseLock();
  // A program that is about to end starts no new-mail programs and plays no sounds; the mails stay
  // notified in LOG03.
  if (!tray.EndRequested) host_.AlertNewMail();
  return 1;
}

}  // namespace

int RunMailCheck(Ttrnmain& form, TCheckHost& host, int which) {
  TCheckHostScope scope(host);
  TCheckRun run(form, host, which);
  if (!run.TakeLock()) {
    // Due again as soon as the lock is free: this lies in the past once the system has run longer.
    form.Schedule.NextCheck = static_cast<uint32_t>(Settings().Mail.MailCheckCnt) + 10u;
    return 1;
  }
  run.Start();
  run.Prepare();
  run.Accounts();
  return run.Finish();
}

void StartPop3EngineIfDue(TTrayState& tray, int& socket) {
  if (tray.EngineStopped) {
    if (Pop3Startup() > 0) {
      socket = -1;
      tray.EngineStopped = false;
      tray.EngineRestartDue = false;
    }
  } else if (tray.EngineRestartDue) {
    // After a resume from suspend the sockets of the old session are gone with the network.
    Pop3Cleanup();
    if (Pop3Startup() > 0) {
      socket = -1;
      tray.EngineRestartDue = false;
    } else {
      tray.EngineStopped = true;
    }
  }
}

void RemoveAccountTraces(const TAppPaths& paths) {
  char name[40];
  for (int n = 1; n <= 10; ++n) {
    std::snprintf(name, sizeof name, "LOG\\DEBUG\\DEBUG%02d.TXT", n);
    tarn::RemoveFile(paths.At(name));
  }
}
