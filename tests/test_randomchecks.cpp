// The randomized checker of deletion records: each seed draws an account (check mode 00 or 01, mails
// named by UIDL, by header or both, COUNT_RV, SESS_CNT 0, 4 or 10, PIPELINING or not) and a mailbox
// it checks first without a fault, so that the program folder has checked before (its deletion log
// holds records, LOG\yyyymm holds logs, the seen-mail list stands). Then a few rounds of new mail
// (good and spam in random order, the newest spam half the time; spam delivered again with Received
// lines of its own, byte-identical copies and header twins, under new UIDLs or a deleted mail's
// UIDL), removals by another client, and a check that runs whole, loses one to three QUITs in a row,
// or is killed (SIGKILL) at a uniform or an aimed instant: between DELEs, as QUIT's mark is set, as
// QUIT goes out, once the server carried QUIT out and before or after its answer, in the next start's
// settling, in the next session's look-up. Some killed checks leave an earlier version's
// HOST\ERRCnn.DEL (entries without CALL and BESIDE lines). Checks that run whole end the seed.
//
// The oracle is the server's own account of what it removed. For each mail a check's QUIT removed:
// one deletion-log record, and one individual log that the management screen's finder
// (FindIndividualLogForEntry) opens for that record; none for a mail still on the server; no spam
// left but a mail in hand at a kill (kept as unreliable); every good mail on the server with one
// copy in LOG\888888, announced once; nothing of a killed call left to settle. The one exception:
// copies of one identity at the very place a killed call deleted one may share its record.
//
// The seeds: each case (the scripted server, Dovecot) has a range of its own, shared by its blocks
// (one test each, so that ctest runs them side by side). TARN_RANDCHECK_SEEDS="first-last" (or one
// seed) runs those seeds in the first block of each case instead; scripts/randcheck.sh runs
// thousands so, in parallel. A failing seed prints its faults, its steps and the command that runs
// it alone; TARN_RANDCHECK_VERBOSE=1 prints the steps of every seed, TARN_RANDCHECK_DUMP=1 among
// them after each check the entries of HOST\ERRC01.DEL, the seen-mail list, the deletion log's
// identifiers and the server's mails (TARN_RANDCHECK_TRACE=1: and the check's POP3 trace). Faults
// already known are listed by seed and kind in tests/randcheck_known.txt (see KnownFaults).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/checkstate.h"
#include "check/callend.h"
#include "check/check_testkit.h"
#include "check/generallog.h"
#include "check/mode0.h"
#include "check/mode1.h"
#include "check/unsettledfile.h"
#include "judge/headerstage.h"
#include "judge/outcome.h"
#include "manager/core/logfind.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"
#include "settings/mailfields.h"
#include "settings/settings.h"
#include "tests/support/dovecot.h"
#include "tests/support/mailboxserver.h"
#include "tests/support/quitrelay.h"
#include "tests/support/tempdir.h"

namespace {

enum class TServerKind { Scripted, Dovecot };
enum class TNaming { ByUidl, UidlNon, UidlRefused, Mixed };
const char* NamingName(TNaming n) {
  static const char* const kNames[] = {"by UIDL", "by header (UIDL_NON=1)", "by header (UIDL refused)", "mixed"};
  return kNames[static_cast<int>(n)];
}

// Where a killed check is killed.
enum class TKill {
  None,
  Uniform,              // at its k-th event (a file operation, or a command about to go to the server)
  AfterDele,            // the server accepted its k-th DELE
  AfterLastDele,        // every DELE accepted, the deletion log about to be saved
  AtQuitMark,           // the crash record says QUIT goes out, the list's QUIT line about to be appended
  AfterQuitFlush,       // the QUIT line on the disk, QUIT's first byte about to go
  BeforeQuit,           // the deletion log saved, QUIT waits for the socket
  AfterQuitsFirstByte,  // QUIT sent (the server carries it out), its answer not read
  AtQuitsAnswer,        // QUIT answered, the list about to go
  AfterLog02,           // QUIT answered, LOG02 written
  InSettle,             // the k-th file operation of the start's settling of the killed call's files
  InLookUp,             // the k-th command the session sends (its listings, the look-up of a killed call's deletions)
};
const char* KillName(TKill k) {
  static const char* const kNames[] = {"none",          "uniform",        "after DELE",           "after the last DELE",
                                       "at QUIT's mark", "after QUIT's flush", "before QUIT",    "QUIT sent",
                                       "at QUIT's answer", "after LOG02",  "in the start's settling",
                                       "in the next session's look-up"};
  return kNames[static_cast<int>(k)];
}

// ---- In the killed child ----
struct TArmed {
  TKill at = TKill::None;
  int k = 0;
  std::string log01, log99, list;
};
TArmed gArmed;
std::atomic<int> gEvents{0}, gSends{0};
std::atomic<bool> gLog01Saved{false}, gQuitSent{false};

void KillIfDue() {
  const TCheckRunState& st = CheckRunState();
  if (gArmed.at == TKill::AfterDele && static_cast<int>(st.FilesFinalAtQuit.size()) >= gArmed.k) ::raise(SIGKILL);
}

void CountEvent() {
  if (++gEvents >= gArmed.k && gArmed.at == TKill::Uniform) ::raise(SIGKILL);
}

// The hooks of a check: every event counted (for the range of the uniform instants), the pauses of
// retries cut to a few milliseconds, and the kill where gArmed says.
void InstallHooks() {
  gEvents = 0, gSends = 0, gLog01Saved = false, gQuitSent = false;
  tarn::SetFileFaultHook([](std::string_view op, const std::string& path) {
    CountEvent();
    const TKill at = gArmed.at;
    if (op == "write" && path == gArmed.log01 && !CheckRunState().FilesFinalAtQuit.empty()) {
      if (at == TKill::AfterLastDele) ::raise(SIGKILL);
      gLog01Saved = true;
    }
    if (gLog01Saved && path == gArmed.list && op == "append" && at == TKill::AtQuitMark) ::raise(SIGKILL);
    if (gLog01Saved && path == gArmed.list && op == "sync" && at == TKill::AfterQuitFlush) {
      const int fd = ::open(path.c_str(), O_WRONLY);
      ::fdatasync(fd);
      ::raise(SIGKILL);
    }
    if (at == TKill::AfterLog02 && op == "write" && path == gArmed.log99) ::raise(SIGKILL);
    if (at == TKill::AtQuitsAnswer && gLog01Saved && op == "remove" && path == gArmed.list) ::raise(SIGKILL);
    return false;
  });
  tarn::ClockHooks hooks;
  hooks.pump = [] { KillIfDue(); };
  hooks.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(ms, 5))); };
  hooks.waitFd = [](pollfd& p, uint32_t ms) {
    KillIfDue();
    const TKill at = gArmed.at;
    if ((p.events & POLLOUT) != 0) {
      CountEvent();
      if (++gSends >= gArmed.k && at == TKill::InLookUp) ::raise(SIGKILL);
      if (gLog01Saved) {
        if (at == TKill::BeforeQuit) ::raise(SIGKILL);
        gQuitSent = true;
      }
    } else if (gQuitSent && (p.events & POLLIN) != 0 && at == TKill::AfterQuitsFirstByte) {
      ::raise(SIGKILL);
    }
    return ::poll(&p, 1, static_cast<int>(ms));
  };
  tarn::SetClockHooks(hooks);
}

// ---- The mails ----
struct TFamily {
  bool spam = false;
  int second = 0;      // its Date's minute and second
  int deliveries = 0;  // deliveries so far (each adds a Received line of its own)
};

struct TServerMail {
  int family = 0, delivery = 0, body = 0;
  std::string uidl;
  bool seen = false;  // a check that ran whole saw it
};

// A deletion the server made at a check's QUIT.
struct TRemoval {
  int family = 0, delivery = 0, body = 0;
  std::string uidl;
  std::string older, newer;  // its place: the UIDLs of the nearest mails that stayed ("bottom", "top": none)
  int step = 0;
  bool killedStep = false;
};

// The family a log's or a record's identifier names: the UIDLs ("u12.m3", Dovecot's through the map)
// and the PseudoUidls ("XXXXXXXX-XXXXXXXX: <m3@example.jp>") carry it.
int FamilyOf(const std::string& id, const std::map<std::string, int>& uidls) {
  const auto it = uidls.find(id);
  if (it != uidls.end()) return it->second;
  for (const char* key : {"<m", ".m"}) {
    const size_t at = id.find(key);
    if (at != std::string::npos) return std::atoi(id.c_str() + at + 2);
  }
  return -1;
}

std::string MailBytes(int number, const TFamily& f, int delivery, int body) {
  const std::string from = f.spam ? "spam@bad.example" : "a" + std::to_string(number) + "@good.example";
  const std::string m = "m" + std::to_string(number);
  char date[64];
  std::snprintf(date, sizeof date, "Mon, 5 Jan 2004 10:%02d:%02d +0900", f.second / 60, f.second % 60);
  std::string bytes = "Return-Path: <" + from + ">\r\n";
  for (int d = delivery; d >= 1; --d)
    bytes += "Received: from relay" + std::to_string(d) + ".example.jp by mx.example.jp; Mon, 5 Jan 2004 11:00:" +
             (d < 10 ? "0" : "") + std::to_string(d) + " +0900\r\n";
  bytes += "Date: " + std::string(date) + "\r\nFrom: " + from + "\r\nTo: me@example.jp\r\nSubject: " + m +
           "\r\nMessage-Id: <" + m + "@example.jp>\r\n\r\nHello,\r\nthis is " + m + ".\r\n";
  if (body > 0) bytes += "And another body, " + std::to_string(body) + ".\r\n";
  return bytes;
}

// ---- One seed ----
class TSeedRun {
 public:
  TSeedRun(unsigned seed, TServerKind kind) : seed_(seed), kind_(kind), random_(seed * 2654435761u + 17u) {}

  // The faults found ("" none); steps_ tells what was done.
  std::string Run();
  const std::string& Steps() const { return steps_; }

 private:
  int Draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Coin(double p = 0.5) { return std::bernoulli_distribution(p)(random_); }
  void Say(const std::string& line) { steps_ += "  " + line + "\n"; }

  void SetUp();
  void TearDown();
  // A new mail of family f (delivery and body), under reuse when given: its UIDL.
  std::string Deliver(int f, int delivery, int body, const std::string& reuse = {});
  int NewFamily(bool spam);
  std::vector<std::string> Uidls() const;
  void RemoveByOtherClient(const std::string& uidl);
  // One check; kill: where it is killed (None: in this process).
  void Check(TKill kill, int k, bool refuseUidl);
  int Routine(Ttrnmain& form, int account) const {
    return mode_ == 1 ? CheckAccountMailMode1(form, account) : CheckAccountMailMode0(form, account);
  }
  void SetPort(int port);
  void StripToEarlierVersion();
  std::string Oracle();

  unsigned seed_;
  TServerKind kind_;
  std::mt19937 random_;
  std::string steps_;

  // The account.
  int mode_ = 0;
  TNaming naming_ = TNaming::ByUidl;
  bool countRv_ = false, pipelining_ = true;
  int sessCnt_ = 0;

  tarn::test::TempDir dir_;
  TAppPaths paths_;
  std::unique_ptr<Ttrnmain> form_;
  std::unique_ptr<tarn::test::MailboxServer> scripted_;
  std::unique_ptr<tarn::test::DovecotServer> dovecot_;
  std::unique_ptr<tarn::test::QuitDroppingRelay> relay_;
  int dropsPending_ = 0;  // Dovecot: the QUITs the relay is still to drop

  std::vector<TFamily> families_{TFamily{}};  // numbered from 1
  std::vector<TServerMail> onServer_;         // oldest first
  std::map<std::string, int> uidlFamily_;
  std::map<std::string, TServerMail> removedUidls_;  // a deleted mail's UIDL, free to be given again
  std::vector<TRemoval> removals_;
  std::multiset<int> removedByOther_;  // spam families another client removed
  std::set<int> earlierFamilies_;      // families with entries of an earlier version's HOST\ERRC01.DEL
  int uidlSerial_ = 0;
  int step_ = 0;
  int announced_ = 0, killedChecks_ = 0, lastEvents_ = 60;
  int mayBeLost_ = 0;  // good mails a killed call may have announced as it died
  bool lastKilled_ = false, lastLost_ = false;
};

void TSeedRun::SetUp() {
  form_ = checktest::FreshProgramFolder(dir_, paths_, 20);
  TSettings& s = Settings();
  s.Debug.LOG_HED = 1;
  s.Debug.LOG_NEW = 1;
  checktest::DenyBadSender(paths_);
  gArmed = TArmed{TKill::None, 0, paths_.Log01(), paths_.Log99(), CallFilesListPath(paths_, 0)};
  InstallHooks();

  mode_ = Draw(0, 1);
  naming_ = mode_ == 1 ? TNaming::ByUidl : static_cast<TNaming>(Draw(0, 3));
  countRv_ = kind_ == TServerKind::Scripted && Coin(0.3);
  sessCnt_ = std::vector<int>{0, 4, 10}[static_cast<size_t>(Draw(0, 2))];
  pipelining_ = Coin(0.7);
  TAccountSettings& a = Settings().Host[0];
  a.POP3HostName = "127.0.0.1";
  a.POP3UserName = "alice";
  a.POP3Password = "secret";
  a.UIDL_FLAG = 0;
  a.COUNT_RND = mode_;
  a.UIDL_NON = naming_ == TNaming::UidlNon ? 1 : 0;
  a.COUNT_RV = countRv_ ? 1 : 0;
  s.Mail.SESS_CNT = sessCnt_;
  std::ostringstream what;
  what << "seed " << seed_ << " on " << (kind_ == TServerKind::Scripted ? "the scripted server" : "Dovecot")
       << ": check mode 0" << mode_ << ", " << NamingName(naming_) << (countRv_ ? ", COUNT_RV=1" : "") << ", SESS_CNT "
       << sessCnt_ << (pipelining_ ? ", PIPELINING" : ", one command at a time");
  Say(what.str());
}

void TSeedRun::TearDown() {
  relay_.reset();
  FreeJudgeHeaderLines();
  ResetPop3Engine();
  tarn::SetFileFaultHook(nullptr);
  tarn::ResetClockHooks();
  scripted_.reset();
  dovecot_.reset();
}

int TSeedRun::NewFamily(bool spam) {
  TFamily f;
  f.spam = spam;
  // Few seconds, so that logs of other mails share a date (names .TXT, .001, ...).
  f.second = Draw(0, 2 + static_cast<int>(families_.size()) / 2);
  families_.push_back(f);
  return static_cast<int>(families_.size()) - 1;
}

std::string TSeedRun::Deliver(int f, int delivery, int body, const std::string& reuse) {
  const std::string bytes = MailBytes(f, families_[static_cast<size_t>(f)], delivery, body);
  std::string uidl = reuse;
  if (kind_ == TServerKind::Scripted) {
    if (uidl.empty()) uidl = "u" + std::to_string(++uidlSerial_) + ".m" + std::to_string(f);
    scripted_->Add(uidl, bytes);
  } else if (uidl.empty()) {
    uidl = dovecot_->AddMail("alice", bytes);
  } else {
    dovecot_->AddMailAs("alice", uidl, bytes);
  }
  if (!reuse.empty()) removedUidls_.erase(reuse);
  uidlFamily_[uidl] = f;
  onServer_.push_back({f, delivery, body, uidl, false});
  return uidl;
}

std::vector<std::string> TSeedRun::Uidls() const {
  return kind_ == TServerKind::Scripted ? scripted_->Uidls() : dovecot_->Uidls("alice");
}

void TSeedRun::RemoveByOtherClient(const std::string& uidl) {
  if (kind_ == TServerKind::Scripted) scripted_->Remove(uidl);
  else dovecot_->HoldMails("alice", {uidl});
  const auto it = std::find_if(onServer_.begin(), onServer_.end(), [&](const TServerMail& m) { return m.uidl == uidl; });
  if (families_[static_cast<size_t>(it->family)].spam) removedByOther_.insert(it->family);
  onServer_.erase(it);
}

void TSeedRun::SetPort(int port) {
  Settings().Host[0].PORT_NO = port;
  if (!pipelining_) Pop3Engine().WithoutPipelining.insert("127.0.0.1:" + std::to_string(port) + ":alice");
}

// An earlier version's HOST\ERRCnn.DEL: its entries have no CALL and no BESIDE lines.
// Its entries keep the rule they were written under (a mail of the identity found on the server is
// the deleted mail) with its costs: their families' records may be one off.
void TSeedRun::StripToEarlierVersion() {
  const std::string path = UnsettledDeletionsPath(paths_, 0);
  std::vector<std::string> lines, kept;
  if (tarn::LoadLines(path, lines) != tarn::ReadStatus::Ok) return;
  for (const std::string& line : lines) {
    if (!line.starts_with("CALL") && !line.starts_with("BESIDE")) kept.push_back(line);
    // "MAIL     : <number> U|P <log> <identifier>"
    if (!line.starts_with("MAIL     : ")) continue;
    size_t at = 11;
    for (int field = 0; field < 3 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
    if (at != std::string::npos) earlierFamilies_.insert(FamilyOf(line.substr(at + 1), uidlFamily_));
  }
  tarn::SaveLines(path, kept);
}

void TSeedRun::Check(TKill kill, int k, bool refuseUidl) {
  const std::vector<std::string> before = Uidls();
  const int droppedBefore = kind_ == TServerKind::Scripted ? scripted_->Dropped() : 0;
  if (kind_ == TServerKind::Scripted) scripted_->RefuseUidl(refuseUidl);
  std::vector<int> results;
  std::string failedTrace;
  bool killed = false;
  if (kill == TKill::None) {
    if (kind_ == TServerKind::Dovecot) {
      relay_ = std::make_unique<tarn::test::QuitDroppingRelay>(dovecot_->Port());
      relay_->RefuseUidl(refuseUidl);
      relay_->DropQuits(dropsPending_);
      SetPort(relay_->Port());
    }
    gArmed.at = TKill::None;
    InstallHooks();
    results = checktest::RunAccountFresh(*form_, 0, [this](Ttrnmain& f, int a) { return Routine(f, a); });
    lastEvents_ = std::max(20, gEvents.load());
    if (std::any_of(results.begin(), results.end(), [](int n) { return n < 0; })) {
      // A failed call: the end of the engine's trace, to tell why.
      const std::string trace = checktest::Trace();
      size_t from = trace.size();
      for (int lines = 0; lines < 12 && from > 0; ++lines) from = trace.rfind('\n', from - 1) == std::string::npos ? 0 : trace.rfind('\n', from - 1);
      failedTrace = trace.substr(from);
    }
    if (kind_ == TServerKind::Dovecot) {
      dropsPending_ -= relay_->Dropped();
      lastLost_ = relay_->Dropped() > 0;
      relay_.reset();
    }
  } else {
    int fds[2];
    if (::pipe(fds) != 0) return;
    Pop3Cleanup();  // the child starts the engine's worker of its own
    if (scripted_) scripted_->Pause();
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      // Dovecot: straight to the server, so that a QUIT written is the server's before the kill; through
      // a relay of the child's own where the server is to refuse UIDL.
      std::unique_ptr<tarn::test::QuitDroppingRelay> relay;
      if (kind_ == TServerKind::Dovecot && refuseUidl) {
        relay = std::make_unique<tarn::test::QuitDroppingRelay>(dovecot_->Port());
        relay->RefuseUidl(true);
        SetPort(relay->Port());
      } else if (kind_ == TServerKind::Dovecot) {
        SetPort(dovecot_->Port());
      }
      gArmed.at = kill == TKill::InSettle ? TKill::Uniform : kill;
      gArmed.k = k;
      InstallHooks();
      checktest::PrepareRun(*form_);
      if (kill == TKill::InSettle) {
        gArmed.at = TKill::None;
        InstallHooks();
      }
      checktest::RunAccount(*form_, 0, [&](Ttrnmain& f, int a) {
        const int n = Routine(f, a);
        (void)!::write(fds[1], &n, sizeof n);
        return n;
      });
      ::_exit(3);
    }
    if (scripted_) scripted_->Resume();
    ::close(fds[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    int n = 0;
    while (::read(fds[0], &n, sizeof n) == sizeof n) results.push_back(n);
    ::close(fds[0]);
    if (kind_ == TServerKind::Dovecot) dropsPending_ = 0, lastLost_ = false;
  }
  if (kind_ == TServerKind::Scripted) {
    scripted_->WaitIdle();
    lastLost_ = scripted_->Dropped() > droppedBefore;
  } else {
    dovecot_->WaitForSessionsToEnd("alice", 10);
  }
  for (int n : results) announced_ += std::max(n, 0);
  killedChecks_ += killed ? 1 : 0;
  if (killed)
    for (const TServerMail& m : onServer_) mayBeLost_ += !m.seen && !families_[static_cast<size_t>(m.family)].spam ? 1 : 0;
  lastKilled_ = killed;

  // What the server removed, and where each mail stood.
  const std::vector<std::string> after = Uidls();
  const std::multiset<std::string> left(after.begin(), after.end());
  std::vector<TServerMail> stayed;
  std::vector<TRemoval> now;
  // Each removed mail's place: the nearest older and newer mails of the session that stayed.
  std::vector<const TServerMail*> at;
  for (const std::string& uidl : before) {
    const auto it = std::find_if(onServer_.begin(), onServer_.end(), [&](const TServerMail& m) { return m.uidl == uidl; });
    if (it != onServer_.end()) at.push_back(&*it);
  }
  for (size_t i = 0; i < at.size(); ++i) {
    const TServerMail& m = *at[i];
    if (left.count(m.uidl) != 0) {
      stayed.push_back(m);
      continue;
    }
    std::string older = "bottom", newer = "top";
    for (size_t j = i; j-- > 0;)
      if (left.count(at[j]->uidl) != 0) {
        older = at[j]->uidl;
        break;
      }
    for (size_t j = i + 1; j < at.size(); ++j)
      if (left.count(at[j]->uidl) != 0) {
        newer = at[j]->uidl;
        break;
      }
    now.push_back({m.family, m.delivery, m.body, m.uidl, older, newer, step_, killed});
    removedUidls_[m.uidl] = m;
  }
  removals_.insert(removals_.end(), now.begin(), now.end());
  const bool whole = !killed && !lastLost_;
  if (whole)
    for (TServerMail& m : stayed) m.seen = true;
  onServer_ = stayed;

  std::ostringstream what;
  what << "check " << step_ << (refuseUidl ? " (UIDL refused)" : "") << ": ";
  if (kill == TKill::None) what << "in this process";
  else what << "killed " << KillName(kill) << (k ? " (k=" + std::to_string(k) + ")" : "") << (killed ? "" : ", ran to its end");
  if (lastLost_) what << ", QUIT dropped";
  what << "; calls";
  for (int n : results) what << " " << n;
  what << "; removed";
  for (const TRemoval& r : now) what << " " << r.uidl << "(m" << r.family << " d" << r.delivery << " b" << r.body << ")";
  Say(what.str());
  if (!failedTrace.empty()) Say("a call failed; the end of its trace:" + failedTrace);
  if (std::getenv("TARN_RANDCHECK_DUMP")) {
    const std::string del = tarn::test::ReadFile(paths_.At("HOST/ERRC01.DEL"));
    std::string brief;
    for (size_t at = 0; at < del.size();) {
      const size_t end = del.find('\n', at);
      const std::string line = del.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
      if (line.rfind("MAIL", 0) == 0 || line.rfind("CALL", 0) == 0 || line.rfind("BESIDE", 0) == 0) brief += "    " + line;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    Say("ERRC01.DEL:\n" + brief);
    if (std::getenv("TARN_RANDCHECK_TRACE")) Say("trace:\n" + checktest::Trace());
    Say("HOST01.LOG:\n" + tarn::test::ReadFile(paths_.HostLog(0)));
    std::vector<std::string> lines;
    tarn::LoadLines(paths_.Log01(), lines);
    std::string ids;
    for (const TGeneralLogRecord& r : ParseGeneralLog(lines)) {
      TGeneralLogKey key;
      if (ParseGeneralLogKeyLine(r.KeyLine, key)) ids += " " + key.Identifier;
    }
    Say("records:" + ids);
    std::string u;
    for (const std::string& x : Uidls()) u += " " + x;
    Say("server:" + u);
  }
}

std::string TSeedRun::Run() {
  SetUp();
  // The mailbox the folder's first check sees.
  const int initial = Coin(0.1) ? Draw(15, 40) : Draw(3, 12);
  std::string mailbox;
  std::vector<int> firstFamilies;
  for (int i = 0; i < initial; ++i) firstFamilies.push_back(NewFamily(Coin(0.4)));
  if (kind_ == TServerKind::Scripted) {
    scripted_ = std::make_unique<tarn::test::MailboxServer>();
    scripted_->Pipelining(pipelining_);
    scripted_->NewestFirst(countRv_);
  } else {
    dovecot_ = std::make_unique<tarn::test::DovecotServer>();
    dovecot_->AddUser("alice", "secret");
  }
  for (int f : firstFamilies) {
    Deliver(f, 0, 0);
    mailbox += families_[static_cast<size_t>(f)].spam ? " S" : " G";
  }
  if (kind_ == TServerKind::Scripted) {
    if (!scripted_->Start()) return "the scripted server did not start";
    SetPort(scripted_->Port());
  } else if (!dovecot_->Start()) {
    return "Dovecot did not start: " + dovecot_->Error();
  }
  Say("mailbox of m1..m" + std::to_string(initial) + ":" + mailbox);
  Check(TKill::None, 0, naming_ == TNaming::UidlRefused);

  const int rounds = Draw(2, 5);
  for (step_ = 1; step_ <= rounds; ++step_) {
    std::string line = "round " + std::to_string(step_) + ":";
    // Another client removes a mail: a good mail a whole check saw, or a spam.
    if (Coin(0.25)) {
      std::vector<std::string> can;
      for (const TServerMail& m : onServer_)
        if (families_[static_cast<size_t>(m.family)].spam || m.seen) can.push_back(m.uidl);
      if (!can.empty()) {
        const std::string uidl = can[static_cast<size_t>(Draw(0, static_cast<int>(can.size()) - 1))];
        line += " another client removes " + uidl + ";";
        RemoveByOtherClient(uidl);
      }
    }
    // New mail, the newest spam half the time.
    std::vector<std::function<void()>> arrivals;
    const int fresh = Draw(0, 4);
    for (int i = 0; i < fresh; ++i) {
      const bool spam = i == fresh - 1 ? Coin(0.5) : Coin(0.5);
      const int f = NewFamily(spam);
      arrivals.push_back([this, f, &line] {
        Deliver(f, 0, 0);
        line += std::string(" new ") + (families_[static_cast<size_t>(f)].spam ? "spam" : "good") + " m" + std::to_string(f) + ";";
      });
    }
    // Spam of a family met before: delivered again, a copy, a header twin; under a new UIDL or one a
    // deleted mail had.
    std::vector<int> spamFamilies;
    for (size_t f = 1; f < families_.size(); ++f)
      if (families_[f].spam) spamFamilies.push_back(static_cast<int>(f));
    const int firstFresh = static_cast<int>(families_.size()) - fresh;
    const int again = spamFamilies.empty() ? 0 : Draw(0, 2);
    for (int i = 0; i < again; ++i) {
      const int f = spamFamilies[static_cast<size_t>(Draw(0, static_cast<int>(spamFamilies.size()) - 1))];
      const int kindOfCopy = Draw(0, 2);  // 0 identical copy, 1 delivered again, 2 header twin
      const bool reuse = Coin(0.5);
      // A copy of a mail new this round arrives after it.
      const size_t at = f >= firstFresh ? arrivals.size() : static_cast<size_t>(Draw(0, static_cast<int>(arrivals.size())));
      arrivals.insert(arrivals.begin() + static_cast<long>(at), [this, f, kindOfCopy, reuse, &line] {
        // A reused UIDL is a deleted mail's of the family: a copy of it, or the message delivered again.
        int delivery = 0, body = 0;
        std::string reused;
        for (const auto& [u, m] : removedUidls_)
          if (m.family == f && reuse && kindOfCopy != 2) delivery = m.delivery, body = m.body, reused = u;
        if (reused.empty()) {
          for (const auto& [u, m] : removedUidls_)
            if (m.family == f) delivery = m.delivery, body = m.body;
          for (const TServerMail& m : onServer_)
            if (m.family == f) delivery = m.delivery, body = m.body;
        }
        if (kindOfCopy == 1) delivery = ++families_[static_cast<size_t>(f)].deliveries;
        if (kindOfCopy == 2) body = body + 1;
        const std::string given = Deliver(f, delivery, body, reused);
        static const char* const kKinds[] = {"copy", "delivery again", "header twin"};
        line += std::string(" ") + kKinds[kindOfCopy] + " of spam m" + std::to_string(f) + " (d" + std::to_string(delivery) +
                " b" + std::to_string(body) + ") as " + given + (reused.empty() ? "" : " (a deleted mail's UIDL)") + ";";
      });
    }
    for (auto& arrive : arrivals) arrive();
    Say(line);

    // The check.
    const bool refuse = naming_ == TNaming::UidlRefused || (naming_ == TNaming::Mixed && Coin(0.5));
    const int shape = Draw(0, 99);
    if (shape < 30) {
      Check(TKill::None, 0, refuse);
    } else if (shape < 50) {
      const int drops = Draw(1, 3);
      if (kind_ == TServerKind::Scripted) scripted_->DropQuits(drops);
      else dropsPending_ = drops;
      Say("the link drops the next " + std::to_string(drops) + " QUIT(s)");
      Check(TKill::None, 0, refuse);
    } else {
      std::vector<TKill> aimed = {TKill::AfterDele,           TKill::AfterLastDele, TKill::AtQuitMark,
                                  TKill::AfterQuitFlush,      TKill::BeforeQuit,    TKill::AfterQuitsFirstByte,
                                  TKill::AtQuitsAnswer,       TKill::AfterLog02,    TKill::AtQuitMark,
                                  TKill::AfterQuitsFirstByte};
      if (lastKilled_) aimed.push_back(TKill::InSettle), aimed.push_back(TKill::InSettle);
      if (lastKilled_ || lastLost_) aimed.push_back(TKill::InLookUp), aimed.push_back(TKill::InLookUp);
      TKill kill = Coin(0.3) ? TKill::Uniform : aimed[static_cast<size_t>(Draw(0, static_cast<int>(aimed.size()) - 1))];
      int k = 0;
      if (kill == TKill::Uniform) k = Draw(1, lastEvents_);
      if (kill == TKill::AfterDele) k = Draw(1, 3);
      if (kill == TKill::InSettle) k = Draw(1, 12);
      if (kill == TKill::InLookUp) k = Draw(1, 8);
      Check(kill, k, refuse);
      if (lastKilled_ && Coin(0.2)) {
        // The next start settles the call's files, and an earlier version's HOST\ERRCnn.DEL is left.
        ResetCheckRunState();
        SettleUnfinishedCallEnds(paths_);
        StripToEarlierVersion();
        Say("the killed call's files settled by a start, and HOST\\ERRC01.DEL made an earlier version's");
      }
    }
  }
  // The link holds and nothing is killed: checks that run whole.
  if (kind_ == TServerKind::Scripted) scripted_->DropQuits(0);
  dropsPending_ = 0;
  Say("the link holds:");
  for (int i = 0; i < 2; ++i, ++step_) Check(TKill::None, 0, naming_ == TNaming::UidlRefused || (naming_ == TNaming::Mixed && Coin(0.5)));
  const std::string faults = Oracle();
  TearDown();
  return faults;
}

std::string TSeedRun::Oracle() {
  std::ostringstream faults;
  // The records of the deletion log, and each one's log as the management screen finds it.
  std::vector<std::string> lines;
  tarn::LoadLines(paths_.Log01(), lines);
  constexpr std::string_view kIdKey = "識別情報 ： ";
  std::map<int, int> records;                  // by family
  std::map<int, std::string> recordIds;        // by family, in the log's order (newest first)
  // Records of one identifier and date open the same log (the finder takes the first that names
  // it); the logs of that identifier and date must be as many.
  std::map<std::pair<std::string, std::string>, int> recordsAt;  // (date, identifier)
  std::set<std::string> opened;
  for (const TGeneralLogRecord& r : ParseGeneralLog(lines)) {
    TGeneralLogKey key;
    if (!ParseGeneralLogKeyLine(r.KeyLine, key)) continue;
    const int f = FamilyOf(key.Identifier, uidlFamily_);
    ++records[f];
    recordIds[f] += " " + key.Identifier;
    ++recordsAt[{r.Date.substr(0, 19), key.Identifier}];
    const std::string log = FindIndividualLogForEntry(paths_, r.Date, false, key.Identifier);
    if (log.empty()) {
      // The logs of that date there are, by name.
      const std::string d = r.Date.substr(0, 19);  // yyyy/mm/dd hh:nn:ss
      const std::string folder = paths_.At("LOG\\" + d.substr(0, 4) + d.substr(5, 2));
      const std::string stem = d.substr(8, 2) + d.substr(11, 2) + d.substr(14, 2) + d.substr(17, 2);
      std::set<std::string> names;
      if (std::filesystem::is_directory(folder))
        for (const auto& file : std::filesystem::directory_iterator(folder))
          if (file.path().filename().string().starts_with(stem)) names.insert(file.path().filename().string());
      faults << "[log] the record of " << key.Identifier << " (" << r.Date << "): the management screen finds no log (there:";
      for (const std::string& name : names) faults << " " << name;
      faults << ")\n";
    }
    opened.insert(log);
  }
  // The deletion logs by their date and identifier, and the copies of kept mails in LOG\888888.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> logsAt;
  std::map<int, int> copies;
  for (const auto& folder : std::filesystem::directory_iterator(paths_.At("LOG"))) {
    const std::string name = folder.path().filename().string();
    if (!folder.is_directory() || name == "DEBUG") continue;
    for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
      const std::string path = file.path().string(), text = tarn::test::ReadFile(path);
      const size_t key = text.find(kIdKey);
      const std::string id = key == std::string::npos ? std::string() : text.substr(key + kIdKey.size(), text.find("\r\n", key) - key - kIdKey.size());
      if (name == "888888") {
        ++copies[FamilyOf(id, uidlFamily_)];
        continue;
      }
      // LOG\yyyymm\ddhhnnss.ext
      const std::string stem = file.path().filename().string();
      const std::string date = name.substr(0, 4) + "/" + name.substr(4, 2) + "/" + stem.substr(0, 2) + " " + stem.substr(2, 2) +
                               ":" + stem.substr(4, 2) + ":" + stem.substr(6, 2);
      logsAt[{date, id}].push_back(path);
    }
  }
  for (const auto& [at, n] : recordsAt) {
    const size_t logs = logsAt.count(at) ? logsAt[at].size() : 0;
    if (logs != static_cast<size_t>(n))
      faults << "[log] " << n << " record(s) of " << at.second << " (" << at.first << ") and " << logs << " log(s) of it\n";
  }
  for (const auto& [at, paths] : logsAt)
    if (!recordsAt.count(at))
      for (const std::string& path : paths) faults << "[log] " << "a deletion log of no record: " << path << "\n";
  // Per family: the server's removals, the records, the exception of copies at one place.
  std::map<int, int> removed, share;
  for (size_t i = 0; i < removals_.size(); ++i) {
    const TRemoval& r = removals_[i];
    ++removed[r.family];
    for (size_t j = 0; j < i; ++j) {
      const TRemoval& e = removals_[j];
      // One identity: the UIDL, or the header (a header twin or a byte-identical copy); one place:
      // right above the same older mail, or right below the same newer mail the killed call kept.
      const bool samePlace = e.older == r.older || (e.newer == r.newer && e.newer != "top");
      if (e.family == r.family && e.killedStep && samePlace && (e.uidl == r.uidl || e.delivery == r.delivery)) {
        ++share[r.family];
        break;
      }
    }
  }
  std::map<int, int> spamLeft;
  for (const TServerMail& m : onServer_)
    if (families_[static_cast<size_t>(m.family)].spam) ++spamLeft[m.family];
  int leftTotal = 0;
  for (size_t f = 1; f < families_.size(); ++f) {
    const int n = static_cast<int>(f);
    const int made = removed[n], got = records[n], other = static_cast<int>(removedByOther_.count(n));
    if (!families_[f].spam) {
      if (made || got) faults << "[record] " << "good mail m" << n << ": " << made << " removed, " << got << " records\n";
      if (copies[n] != 1) faults << "[announce] " << "good mail m" << n << ": " << copies[n] << " copies in LOG\\888888\n";
      continue;
    }
    const int slack = static_cast<int>(earlierFamilies_.count(n));
    if (got > made + other + slack || got < made - share[n] - slack)
      faults << "[record] " << "spam m" << n << ": the server removed " << made << (other ? " (another client " + std::to_string(other) + ")" : "")
             << ", the deletion log holds " << got << " records:" << recordIds[n] << "\n";
    leftTotal += spamLeft[n];
  }
  if (leftTotal > killedChecks_) faults << "[left] " << leftTotal << " spam left on the server after " << killedChecks_ << " kills\n";
  // Every good mail delivered was announced once (a call killed after its new-mail log was written
  // announced its new mails and died).
  size_t goodDelivered = 0;
  for (size_t f = 1; f < families_.size(); ++f) goodDelivered += families_[f].spam ? 0 : 1;
  if (announced_ > static_cast<int>(goodDelivered) || announced_ < static_cast<int>(goodDelivered) - mayBeLost_)
    faults << "[announce] " << announced_ << " good mails announced of " << goodDelivered << " (" << mayBeLost_
           << " new to a killed call)\n";
  if (records.count(-1)) faults << "[record] " << records[-1] << " records of no mail delivered\n";
  if (tarn::FileExists(CallFilesListPath(paths_, 0))) faults << "[files] " << "HOST\\ERRC01.FIL left\n";
  if (tarn::FileExists(UnsettledDeletionsPath(paths_, 0))) faults << "[files] " << "HOST\\ERRC01.DEL left\n";
  return faults.str();
}

// ---- The cases: a range of seeds each, shared by its blocks ----
struct TSeedCase {
  const char* name;
  TServerKind kind;
  unsigned first, count;  // the case's own seeds
  int blocks;
};

const TSeedCase kCases[] = {
    {"Scripted", TServerKind::Scripted, 1, 400, 20},
    {"Dovecot", TServerKind::Dovecot, 100001, 40, 4},
    // Seeds beyond the set whose faults were mended, each a shape of its own: another client removed
    // a deletion beside the one that tells (992, 1022) or the mail the call kept beside a run of
    // deletions (706); a message delivered twice met away from the deleted mail's place, by header,
    // with the deleted mail below known mails (1958, 3558).
    {"Seed706_", TServerKind::Scripted, 706, 1, 1},
    {"Seed992_", TServerKind::Scripted, 992, 1, 1},
    {"Seed1022_", TServerKind::Scripted, 1022, 1, 1},
    {"Seed1958_", TServerKind::Scripted, 1958, 1, 1},
    {"Seed3558_", TServerKind::Scripted, 3558, 1, 1},
};

// Under the sanitizers, a second run of the seeds that finds the same faults, the first quarter of
// each case's seeds: enough for what the sanitizers find, at a quarter of the time.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kShare = 4;
#else
constexpr unsigned kShare = 1;
#endif

using TBlock = std::pair<int, int>;  // case, block

class RandomChecks : public ::testing::TestWithParam<TBlock> {};

// The faults known on this code, by case and seed: tests/randcheck_known.txt, lines of
// "<case> <seed> <kind>,<kind>..." ("#" starts a comment), each kind the tag of a fault line:
// record, log, announce, left, files. A seed of the CI set fails on a fault of another kind only; its
// known faults are counted. TARN_RANDCHECK_ALL=1 (or seeds of one's own) holds every fault a fault.
std::map<std::pair<std::string, unsigned>, std::set<std::string>> KnownFaults() {
  std::map<std::pair<std::string, unsigned>, std::set<std::string>> known;
  std::istringstream in(tarn::test::ReadFile(std::string(TARN_SOURCE_DIR) + "/tests/randcheck_known.txt"));
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string name, kinds;
    unsigned seed = 0;
    if (!(words >> name >> seed >> kinds)) continue;
    std::istringstream each(kinds);
    for (std::string kind; std::getline(each, kind, ',');) known[{name, seed}].insert(kind);
  }
  return known;
}

TEST_P(RandomChecks, EachRemovalKeepsOneRecordAndOneLog) {
  const TSeedCase& c = kCases[GetParam().first];
  const int block = GetParam().second;
  if (c.kind == TServerKind::Dovecot) TARN_REQUIRE_DOVECOT();
  const unsigned count = std::max(1u, c.count / kShare);
  unsigned from = c.first + count * static_cast<unsigned>(block) / static_cast<unsigned>(c.blocks);
  unsigned to = c.first + count * static_cast<unsigned>(block + 1) / static_cast<unsigned>(c.blocks);
  const char* const seeds = std::getenv("TARN_RANDCHECK_SEEDS");
  const bool all = seeds != nullptr || std::getenv("TARN_RANDCHECK_ALL") != nullptr;
  // Seeds of one's own: all in the first block.
  if (seeds) {
    char* end = nullptr;
    from = static_cast<unsigned>(std::strtoul(seeds, &end, 10));
    to = (end && *end == '-' ? static_cast<unsigned>(std::strtoul(end + 1, nullptr, 10)) : from) + 1;
    if (block != 0) to = from;
  }
  const auto known = all ? decltype(KnownFaults()){} : KnownFaults();
  int failed = 0, knownFailing = 0;
  std::string nowPassing;
  for (unsigned seed = from; seed < to; ++seed) {
    TSeedRun run(seed, c.kind);
    const std::string faults = run.Run();
    const auto it = known.find({c.name, seed});
    bool unknown = false;
    std::istringstream lines(faults);
    for (std::string line; std::getline(lines, line);) {
      const std::string kind = line.substr(1, line.find(']') - 1);
      unknown = unknown || it == known.end() || it->second.count(kind) == 0;
    }
    if (it != known.end() && faults.empty()) nowPassing += " " + std::to_string(seed);
    if (std::getenv("TARN_RANDCHECK_VERBOSE")) std::cout << run.Steps() << (faults.empty() ? "  passes\n" : faults);
    if (faults.empty()) continue;
    if (!unknown) {
      ++knownFailing;
      continue;
    }
    ++failed;
    ADD_FAILURE() << "seed " << seed << " fails:\n"
                  << faults << "its steps:\n"
                  << run.Steps() << "alone: TARN_RANDCHECK_SEEDS=" << seed
                  << " test_randomchecks --gtest_filter='Seeds/RandomChecks.*/" << c.name << "0'";
  }
  if (knownFailing || !nowPassing.empty())
    std::cout << knownFailing << " seed(s) with known faults only (tests/randcheck_known.txt)"
              << (nowPassing.empty() ? "" : "; listed there and now passing:" + nowPassing) << "\n";
  RecordProperty("seeds", static_cast<int>(to > from ? to - from : 0));
  RecordProperty("failed", failed);
  RecordProperty("knownFailing", knownFailing);
}

std::vector<TBlock> Blocks() {
  std::vector<TBlock> blocks;
  for (int c = 0; c < static_cast<int>(std::size(kCases)); ++c)
    for (int b = 0; b < kCases[c].blocks; ++b) blocks.push_back({c, b});
  return blocks;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomChecks, ::testing::ValuesIn(Blocks()), [](const auto& info) {
  return std::string(kCases[info.param.first].name) + std::to_string(info.param.second);
});

}  // namespace
