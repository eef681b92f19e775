// Header fetch rate of the POP3 engine against a local Dovecot: 1,000 mails, TOP n 0 each, the way
// a check fetches the header of every new mail. Reports mails per second and the time per command,
// over plain TCP and, beside it, over TLS: STLS on a second server holding the same mails (with a
// certificate of a test authority made for the run) and, where 127.0.0.1:995 can be bound, TLS from
// the start on port 995.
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
#include "tests/support/tempdir.h"
#include "tests/support/testcert.h"
#include "tests/support/testmail.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarn::test::DovecotServer;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string MakeMail(int n) {
  return tarn::test::RelayedMail(n, "sender" + std::to_string(n) + "@example.jp", "Mon, 5 Jan 2004 12:34:56 +0900", 4);
}

void AddMails(DovecotServer& server, int mails) {
  server.AddUser("bench", "bench-password");
  for (int n = 1; n <= mails; ++n) server.AddMail("bench", MakeMail(n));
}

// One session on the port: connect and login, then one pass as the program runs, with the 1 ms
// pauses the fetch and the decoder make to let the window thread run, and one pass with those pauses
// skipped, to show the engine's own cost. With noops, 200 NOOP commands at the end. False when a
// step failed.
bool Measure(const char* name, int port, int mails, bool noops) {
  ResetPop3Engine();
  const auto t0 = Clock::now();
  const int s = Pop3Connect("127.0.0.1", port);
  const int count = s >= 0 ? Pop3Login(s, "bench", "bench-password", 0) : -1;
  const auto t1 = Clock::now();
  if (count != mails) {
    std::fprintf(stderr, "bench_pop3: %s: login gave %d, expected %d mails\n", name, count, mails);
    return false;
  }
  std::printf("  %s\n  connect + login (server indexes the mailbox): %.1f ms\n", name, Ms(t1 - t0));

  std::vector<double> each;
  std::string subject, from, date, header;
  size_t bytes = 0;
  for (bool pauses : {true, false}) {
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
        std::fprintf(stderr, "bench_pop3: %s: TOP %d 0 gave %d\n", name, n, r);
        tarn::ResetClockHooks();
        return false;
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
  }
  std::printf("  decoded header bytes per pass: %zu\n", bytes);

  if (noops) {
    const auto n0 = Clock::now();
    for (int i = 0; i < 200; ++i) Pop3Noop(s);
    std::printf("  time per NOOP command:   mean %.3f ms\n", Ms(Clock::now() - n0) / 200);
  }
  Pop3Quit(s);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int mails = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  if (!DovecotServer::Available()) {
    std::printf("bench_pop3: skipped, Dovecot is not installed (%s)\n", DovecotServer::kBinary);
    return 0;
  }
  DovecotServer plain;
  AddMails(plain, mails);
  if (!plain.Start()) {
    std::fprintf(stderr, "bench_pop3: Dovecot did not start: %s\n", plain.Error().c_str());
    return 1;
  }
  std::printf("bench_pop3: %d mails, header fetch (TOP n 0, decoded) against Dovecot on 127.0.0.1\n", mails);
  if (!Measure("plain TCP:", plain.Port(), mails, true)) return 1;
  plain.Stop();

  tarn::test::TempDir dir;
  tarn::test::TestCa ca(dir.File("ca"));
  const tarn::test::TestCa::Issued cert = ca.Issue(dir.File("server"), "IP:127.0.0.1");
  if (cert.cert.empty()) {
    std::fprintf(stderr, "bench_pop3: the test certificates could not be made\n");
    return 1;
  }
  tarn::test::ScopedTrustStore trust(ca.CertFile());
  DovecotServer tls;
  AddMails(tls, mails);
  tls.EnableTls(DovecotServer::Tls::Offered, cert.cert, cert.key, true);
  bool port995 = tls.Start();
  if (!port995 && tls.TlsPortUnavailable()) {
    std::printf("  (no port 995: %s)\n", tls.Error().c_str());
    tls.EnableTls(DovecotServer::Tls::Offered, cert.cert, cert.key, false);
    if (!tls.Start()) return 1;
  } else if (!port995) {
    std::fprintf(stderr, "bench_pop3: Dovecot with TLS did not start: %s\n", tls.Error().c_str());
    return 1;
  }
  if (!Measure("STLS:", tls.Port(), mails, false)) return 1;
  if (port995 && !Measure("TLS from the start (port 995):", tls.TlsPort(), mails, false)) return 1;
  return 0;
}
