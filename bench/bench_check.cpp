// One whole check run (Ttrnmain::RunMailCheck for all accounts) against a local Dovecot: 1,000 new
// mails, 30% of them spam by the sender deny list, on a temporary program folder. Reports mails per
// second for the run as the program makes it (its yields and waits included, no test hook), and
// again with the yields and sleeps skipped to show what the engine, the judging and the files cost.
//
//   build/bench/bench_check [mails]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "bench/check_fixture.h"
#include "check/checkrun.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "pop3/pop3lib.h"
#include "settings/settings.h"
#include "tests/support/dovecot.h"
#include "tests/support/tempdir.h"
#include "tests/support/testmail.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mail n of the run; a spam mail comes from one of the seven senders of the deny list.
std::string MakeMail(int n, bool spam) {
  const std::string sender = spam ? "offer" + std::to_string(n % 7) + "@spam.example.com"
                                  : "sender" + std::to_string(n) + "@example.jp";
  char date[64];
  std::snprintf(date, sizeof date, "Mon, 5 Jan 2004 %02d:%02d:%02d +0900", 8 + n / 3600, n / 60 % 60, n % 60);
  return tarn::test::RelayedMail(n, sender, date, 3);
}

struct TPassResult {
  bool ok = false;
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the whole process (the engine's worker included)
};

double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// One check run of every new mail of `user` on a fresh program folder.
TPassResult RunPass(tarn::test::DovecotServer& dovecot, const std::string& user, int mails, int spam) {
  tarn::test::TempDir program;
  TAppPaths paths;
  paths.SetProgramDir(program.Path());
  WriteCheckProgramFolder(paths, user, dovecot.Port(), "LOG_HED=1\r\nLOG_NEW=1\r\n", "");
  ResetSettings();
  ResetCheckRunState();
  Ttrnmain form(paths);
  TPOP3LIB pop3lib(paths);
  form.POP3LIB = &pop3lib;
  form.ReadSettings();

  const auto start = Clock::now();
  const double cpuStart = ProcessCpuSeconds();
  const int result = form.RunMailCheck(10);
  TPassResult pass;
  pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  pass.cpuSeconds = ProcessCpuSeconds() - cpuStart;
  form.POP3LIB = nullptr;

  const size_t left = dovecot.MailCount(user);
  std::vector<std::string> seen, log01, log02;
  tarn::LoadLines(paths.HostLog(0), seen);
  tarn::LoadLines(paths.Log01(), log01);
  tarn::LoadLines(paths.Log02(), log02);
  pass.ok = result == 1 && CheckRunState().AccountResult[0] == 1 && left == static_cast<size_t>(mails - spam) &&
            seen.size() == 2 * left && log01.size() == 8u * spam && log02.size() == 8 * left;
  if (!pass.ok)
    std::printf("  UNEXPECTED: result %d, %zu left on the server, HOST01.LOG %zu lines, LOG01 %zu, LOG02 %zu\n", result,
                left, seen.size(), log01.size(), log02.size());
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  const int mails = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  if (!tarn::test::DovecotServer::Available()) {
    std::printf("bench_check: skipped, Dovecot is not installed (%s)\n", tarn::test::DovecotServer::kBinary);
    return 0;
  }
  tarn::test::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);

  // Two mailboxes with the same mails: one run as the program makes it, one without its pauses.
  tarn::test::DovecotServer dovecot;
  int spam = 0;
  for (const char* user : {"bench", "bench2"}) {
    dovecot.AddUser(user, "bench-password");
    spam = 0;
    for (int n = 1; n <= mails; ++n) {
      const bool isSpam = n % 10 < 3;
      spam += isSpam ? 1 : 0;
      dovecot.AddMail(user, MakeMail(n, isSpam));
    }
  }
  if (!dovecot.Start()) {
    std::fprintf(stderr, "bench_check: Dovecot did not start: %s\n", dovecot.Error().c_str());
    return 1;
  }

  std::printf("bench_check: one check run of %d new mails (%d spam by the sender list) against Dovecot\n", mails,
              spam);
  const TPassResult paced = RunPass(dovecot, "bench", mails, spam);
  std::printf("  as the program runs (its yields included): %.2f s, %.1f mails/s, CPU %.2f s (%.2f of the wall time)\n",
              paced.seconds, mails / paced.seconds, paced.cpuSeconds, paced.cpuSeconds / paced.seconds);
  tarn::ClockHooks hooks;
  hooks.sleepMs = [](uint32_t) {};
  hooks.yield = [] {};
  tarn::SetClockHooks(hooks);
  const TPassResult bare = RunPass(dovecot, "bench2", mails, spam);
  tarn::ResetClockHooks();
  std::printf("  yields skipped (engine, judging and files): %.2f s, %.1f mails/s, CPU %.2f s (%.2f of the wall time)\n",
              bare.seconds, mails / bare.seconds, bare.cpuSeconds, bare.cpuSeconds / bare.seconds);
  std::printf("  ratio: %.2f\n", paced.seconds / bare.seconds);
  return paced.ok && bare.ok ? 0 : 1;
}
