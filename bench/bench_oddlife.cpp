// The memory of a resident life against a server whose UIDL listing leaves mails out, beside the
// same life against a server whose listing names every mail. Whole check runs
// (Ttrnmain::RunMailCheck) follow each other on one program folder, one a minute on an injected
// wall clock, the program's pauses skipped, against a scripted server (tests/support/fakepop3.h)
// that serves a mailbox of about 40 mails: a new mail at every check (every third one spam from a
// listed sender), and another client deleting the oldest good mail whenever more than 40 are there.
//
// Two lives of 3 x `checks` checks each, on fresh program folders:
//   whole     the listing names every mail throughout;
//   odd       for the first `checks` checks after a warm-up of `checks` checks, the listing leaves
//             out two mails (an old recorded good mail and the newest mail) and answers their UIDL n
//             with another mail's line, which puts the session out of step (the check goes on in new
//             sessions and takes those mails by their headers); then it names every mail again.
// For each phase: the heap in use after each run (mallinfo2: every arena, the engine's thread
// included), fitted by least squares, as KB per check and KB per hour at a check a minute; the
// resident set size at the phase's start and end; and the seen-mail records against the mails on
// the server at the phase's end (records of mails another client deleted stay while they differ).
// The general logs are trimmed at each run (LOG_CUT=1, LOG_SIZE=50), so that their own growth is
// bounded; with LOG_CUT 0 they grow by a record for each mail, as the user's logs do.
//
// What the headless views record of each call for the tests is dropped after each run, as the
// windows keep nothing of it.
//
//   build/bench/bench_oddlife [checks [whole|odd|both [LOG_CUT]]]    (default 200, both, 1)
//
// With ODDLIFE_DEBUG set, the engine trace is on and a failed run prints it; with
// ODDLIFE_EXIT_AFTER_ODD set, the program ends at once after the odd phase, so that a heap profiler
// (heaptrack) shows what is in use then as not freed: two runs of different lengths, compared
// (heaptrack_print --diff), show what grows.
//
// Exit status 0 when every run succeeded; the figures are reported, not judged.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "bench/check_fixture.h"
#include "check/checkrun.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "pop3/pop3lib.h"
#include "settings/settings.h"
#include "tests/support/fakepop3.h"
#include "tests/support/tempdir.h"
#include "tests/support/testmail.h"
#include "tray/core/alert.h"

namespace {

using tarn::test::FakePop3Server;
using tarn::test::FakeReply;
using TBox = std::vector<std::pair<std::string, std::string>>;  // (UIDL, text) by message number

constexpr size_t kBoxSize = 40;

long HeapInUseBytes() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
}

long RssKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Least-squares slope of y over x.
double Slope(const std::vector<double>& y) {
  const double n = static_cast<double>(y.size());
  if (y.size() < 2) return 0;
  double sx = 0, sy = 0;
  for (size_t i = 0; i < y.size(); ++i) sx += static_cast<double>(i), sy += y[i];
  const double mx = sx / n, my = sy / n;
  double num = 0, den = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    const double dx = static_cast<double>(i) - mx;
    num += dx * (y[i] - my);
    den += dx * dx;
  }
  return num / den;
}

bool IsSpam(int n) { return n % 3 == 0; }

std::string Mail(int n) {
  const std::string from = IsSpam(n) ? "offer" + std::to_string(n % 7) + "@spam.example.com"
                                     : "sender" + std::to_string(n) + "@example.jp";
  return tarn::test::DatedMail(from, "m" + std::to_string(n), n);
}

// What is left of `mails` after a check that sent these commands: the mails it told to delete go
// once it sent QUIT (only the last session of a check deletes; the mailbox does not change between
// its sessions here).
TBox KeptAfter(const TBox& mails, const std::vector<std::string>& commands) {
  std::vector<bool> marked(mails.size(), false);
  bool quit = false;
  for (const std::string& c : commands) {
    if (c.rfind("DELE ", 0) == 0) {
      const size_t n = std::strtoul(c.c_str() + 5, nullptr, 10);
      if (n >= 1 && n <= mails.size()) marked[n - 1] = true;
    }
    quit = quit || c == "QUIT";
  }
  TBox kept;
  for (size_t i = 0; i < mails.size(); ++i)
    if (!quit || !marked[i]) kept.push_back(mails[i]);
  return kept;
}

class TLife {
 public:
  TLife(const char* name, int logCut) : name_(name) {
    paths_.SetProgramDir(folder_.Path());
    for (int n = 1; n <= static_cast<int>(kBoxSize); ++n) AddMail();
    hooks_.sleepMs = [](uint32_t) {};
    hooks_.yield = [] {};
    hooks_.wallClock = [this] { return now_; };
    // The settings as the program reads them at its start, once for the life.
    WriteCheckProgramFolder(paths_, "alice", 110, std::getenv("ODDLIFE_DEBUG") ? "NMAIL_LOG=1\r\n" : "",
                            "UIDL_FLAG=0\r\n");
    tarn::IniFile ini = SettingsIni(paths_);
    ini.WriteInteger("MAIL", "LOG_CUT", logCut);
    ini.WriteInteger("MAIL", "LOG_SIZE", 50);
    ResetSettings();
    ResetCheckRunState();
    form_ = std::make_unique<Ttrnmain>(paths_);
    pop3lib_ = std::make_unique<TPOP3LIB>(paths_);
    form_->POP3LIB = pop3lib_.get();
    form_->ReadSettings();
  }
  ~TLife() { form_->POP3LIB = nullptr; }

  // One check run with the listing leaving mails out (odd) or naming every mail; false when the
  // run failed.
  bool Check(bool odd) {
    now_ += 60;
    AddMail();
    while (box_.size() > kBoxSize + 1) {
      const auto old = std::find_if(box_.begin(), box_.end(), [&](const auto& m) {
        return m.first != keptOld_ && !IsSpam(std::stoi(m.first.substr(1)));
      });
      box_.erase(old);
    }
    const std::set<std::string> out = odd ? std::set<std::string>{keptOld_, box_.back().first} : std::set<std::string>{};
    std::vector<std::string> commands;
    bool ok = false;
    {
      FakePop3Server server;
      std::string listing = "+OK\r\n";
      for (size_t i = 0; i < box_.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        if (out.count(box_[i].first) == 0) {
          listing += n + " " + box_[i].first + "\r\n";
          continue;
        }
        const size_t other = i == 0 ? 1 : i - 1;
        server.On("UIDL " + n, FakeReply::Text("+OK " + std::to_string(other + 1) + " " + box_[other].first + "\r\n"));
      }
      server.On("UIDL", FakeReply::Text(listing + ".\r\n"));
      server.On("NOOP", FakeReply::Text("+OK\r\n"));
      tarn::test::ServeMailbox(server, box_);
      for (size_t i = 0; i < box_.size(); ++i) {
        const std::string& text = box_[i].second;
        server.On("TOP " + std::to_string(i + 1) + " 0",
                  FakeReply::Text("+OK\r\n" + text.substr(0, text.find("\r\n\r\n") + 4) + ".\r\n"));
      }
      // The same port at every check where it can be had again, as a server keeps its address.
      if (!server.Start(port_) && !server.Start()) return false;
      port_ = server.Port();
      Settings().Host[0].PORT_NO = port_;
      tarn::SetClockHooks(hooks_);
      form_->RunMailCheck(10);
      ok = CheckRunState().AccountResult[0] == 1;
      if (!ok && std::getenv("ODDLIFE_DEBUG")) {
        for (const std::string& f : tarn::ListFiles(paths_.At("LOG\\DEBUG"))) {
          std::string t;
          tarn::ReadFileBytes(paths_.At("LOG\\DEBUG") + "/" + f, t);
          std::printf("%s:\n%s\n", f.c_str(), t.substr(t.size() > 4000 ? t.size() - 4000 : 0).c_str());
        }
      }
      tarn::ResetClockHooks();
      ForgetViewCalls();
      commands = server.Commands();
    }
    box_ = KeptAfter(box_, commands);
    return ok;
  }

  // Records in the seen-mail list, and mails on the server.
  std::pair<size_t, size_t> Records() const {
    std::vector<std::string> lines;
    tarn::LoadLines(paths_.HostLog(0), lines);
    return {lines.size() / 2, box_.size()};
  }
  const char* Name() const { return name_; }

 private:
  // The headless views record every call for the tests that read them; the windows of the program
  // keep nothing of them.
  void ForgetViewCalls() {
    THeadlessMainView& view = static_cast<THeadlessMainView&>(form_->View());
    std::vector<std::string>().swap(view.Calls);
    std::vector<TTrayIconData>().swap(view.TrayCalls);
    std::vector<TBarRender>().swap(view.BarRenders);
    std::vector<TMessageBoxRequest>().swap(view.Messages);
    std::vector<int>().swap(view.GaugeSteps);
    std::vector<std::string>().swap(HeadlessCheckRunView().Calls);
    std::vector<std::string>().swap(HeadlessSoundDevice().Calls);
    // The windows' notified-mail menu sets the pop-up's count line afresh at every run with new
    // mail, before the run's summary is added to it; the headless views only add to it.
    HeadlessCheckRunView().PopUp.Label11Caption = "0 message(s).";
  }

  void AddMail() {
    box_.emplace_back("u" + std::to_string(next_), Mail(next_));
    if (keptOld_.empty() && !IsSpam(next_)) keptOld_ = box_.back().first;
    ++next_;
  }

  const char* name_;
  tarn::test::TempDir folder_;
  TAppPaths paths_;
  TBox box_;
  int next_ = 1;
  std::string keptOld_;  // the old good mail the odd listing leaves out
  int64_t now_ = ::time(nullptr);
  tarn::ClockHooks hooks_;
  int port_ = 0;
  std::unique_ptr<Ttrnmain> form_;
  std::unique_ptr<TPOP3LIB> pop3lib_;
};

// The checks of one phase; false when a run failed.
bool Phase(TLife& life, const char* phase, int checks, bool odd) {
  std::vector<double> heap;
  const long rssBefore = RssKB();
  bool ok = true;
  for (int c = 0; c < checks; ++c) {
    if (!life.Check(odd)) {
      std::printf("  %s, %s: check %d FAILED\n", life.Name(), phase, c);
      ok = false;
    }
    heap.push_back(static_cast<double>(HeapInUseBytes()) / 1024.0);
  }
  const double perCheck = Slope(heap);
  const auto [records, mails] = life.Records();
  std::printf("  %-6s %-10s heap %+8.3f KB/check %+8.1f KB/hour  (in use %.0f -> %.0f KB)  RSS %ld -> %ld KB  "
              "records %zu for %zu mails\n",
              life.Name(), phase, perCheck, perCheck * 60, heap.front(), heap.back(), rssBefore, RssKB(), records,
              mails);
  std::fflush(stdout);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int checks = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  tarn::test::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  const std::string only = argc > 2 ? argv[2] : "both";
  const int logCut = argc > 3 ? std::atoi(argv[3]) : 1;
  std::printf("bench_oddlife: %d checks a phase, one a minute, against a scripted server of about %zu mails, LOG_CUT=%d\n",
              checks, kBoxSize, logCut);
  bool ok = true;
  if (only != "odd") {
    TLife whole("whole", logCut);
    ok = Phase(whole, "warm-up", checks, false) && ok;
    ok = Phase(whole, "whole", checks, false) && ok;
    ok = Phase(whole, "whole", checks, false) && ok;
  }
  if (only != "whole") {
    TLife odd("odd", logCut);
    ok = Phase(odd, "warm-up", checks, false) && ok;
    ok = Phase(odd, "left out", checks, true) && ok;
    // For a heap profiler: what is in use at the end of the odd phase shows as not freed.
    if (std::getenv("ODDLIFE_EXIT_AFTER_ODD")) std::_Exit(ok ? 0 : 1);
    ok = Phase(odd, "whole", checks, false) && ok;
  }
  return ok ? 0 : 1;
}
