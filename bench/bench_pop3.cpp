// Header fetch rate of the POP3 engine against a local Dovecot: 1,000 mails, TOP n 0 each, the way
// a check fetches the header of every new mail. Reports mails per second and the time per command.
//
//   build/bench/bench_pop3 [mails]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "pop3/pop3engine.h"
#include "tests/support/dovecot.h"
#include "tests/support/testmail.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string MakeMail(int n) {
  return tarn::test::RelayedMail(n, "sender" + std::to_string(n) + "@example.jp", "Mon, 5 Jan 2004 12:34:56 +0900", 4);
}

}  // namespace

int main(int argc, char** argv) {
  const int mails = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  if (!tarn::test::DovecotServer::Available()) {
    std::printf("bench_pop3: skipped, Dovecot is not installed (%s)\n", tarn::test::DovecotServer::kBinary);
    return 0;
  }
  tarn::test::DovecotServer dovecot;
  dovecot.AddUser("bench", "bench-password");
  for (int n = 1; n <= mails; ++n) dovecot.AddMail("bench", MakeMail(n));
  if (!dovecot.Start()) {
    std::fprintf(stderr, "bench_pop3: Dovecot did not start: %s\n", dovecot.Error().c_str());
    return 1;
  }

  ResetPop3Engine();
  const auto t0 = Clock::now();
  const int s = Pop3Connect("127.0.0.1", dovecot.Port());
  const int count = s >= 0 ? Pop3Login(s, "bench", "bench-password", 0) : -1;
  const auto t1 = Clock::now();
  if (count != mails) {
    std::fprintf(stderr, "bench_pop3: login gave %d, expected %d mails\n%s\n", count, mails, dovecot.Log().c_str());
    return 1;
  }

  // One pass as the program runs, with the 1 ms pauses the fetch and the decoder make to let the
  // window thread run; one pass with those pauses skipped, to show the engine's own cost.
  std::vector<double> each;
  std::string subject, from, date, header;
  size_t bytes = 0;
  auto pass = [&](bool pauses) {
    if (!pauses) {
      tarn::ClockHooks hooks;
      hooks.sleepMs = [](uint32_t) {};
      tarn::SetClockHooks(hooks);
    }
    each.clear();
    bytes = 0;
    const auto start = Clock::now();
    for (int n = 1; n <= mails; ++n) {
      Pop3Engine().CurrentSize = 4096;  // known from the listing: no LIST n before each TOP
      const auto a = Clock::now();
      const int r = Pop3GetHeaderStr(s, n, &subject, Pop3Buffer(date, 1024), &from, Pop3Buffer(header, 65536), 0);
      each.push_back(Ms(Clock::now() - a));
      if (r != 1) {
        std::fprintf(stderr, "bench_pop3: TOP %d 0 gave %d\n", n, r);
        std::exit(1);
      }
      bytes += header.size();
    }
    const double total = Ms(Clock::now() - start);
    tarn::ResetClockHooks();
    std::sort(each.begin(), each.end());
    std::printf("  %s\n", pauses ? "with the 1 ms pauses (as the program runs):" : "pauses skipped (engine and decoder cost):");
    std::printf("    header fetches:         %8.1f ms total, %.0f mails/s\n", total, mails * 1000.0 / total);
    std::printf("    time per TOP command:   mean %.3f ms, median %.3f ms, 99th percentile %.3f ms\n", total / mails,
                each[each.size() / 2], each[each.size() * 99 / 100]);
  };
  std::printf("bench_pop3: %d mails, header fetch (TOP n 0, decoded) against Dovecot on 127.0.0.1\n", mails);
  std::printf("  connect + login (server indexes the mailbox): %.1f ms\n", Ms(t1 - t0));
  pass(true);
  pass(false);
  std::printf("  decoded header bytes per pass: %zu\n", bytes);

  const auto n0 = Clock::now();
  for (int i = 0; i < 200; ++i) Pop3Noop(s);
  const double noop = Ms(Clock::now() - n0) / 200;
  Pop3Quit(s);

  std::printf("  time per NOOP command:   mean %.3f ms\n", noop);
  return 0;
}
