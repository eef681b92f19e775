// Header fetch rate of the POP3 engine over TLS beside plain text, against local Dovecot servers
// holding the same 1,000 mails: TOP n 0 for each, as bench_pop3 does, over plain TCP, over STLS and
// (where 127.0.0.1:995 can be bound) over TLS from the start on port 995. Reports the connect and
// login time (TLS handshake included), mails per second and the time per command.
//
//   build/bench/bench_pop3tls [mails]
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

bool StartServer(DovecotServer& server, int mails) {
  server.AddUser("bench", "bench-password");
  for (int n = 1; n <= mails; ++n) server.AddMail("bench", MakeMail(n));
  return server.Start();
}

// One session on the port: connect and login, a pass of TOP n 0 with the program's 1 ms pauses and
// one with them skipped. False when a step failed.
bool Measure(const char* name, int port, int mails) {
  ResetPop3Engine();
  const auto t0 = Clock::now();
  const int s = Pop3Connect("127.0.0.1", port);
  const int count = s >= 0 ? Pop3Login(s, "bench", "bench-password", 0) : -1;
  const auto t1 = Clock::now();
  if (count != mails) {
    std::fprintf(stderr, "bench_pop3tls: %s: login gave %d, expected %d mails\n", name, count, mails);
    return false;
  }
  std::printf("  %s\n    connect + login:        %8.1f ms\n", name, Ms(t1 - t0));
  std::vector<double> each;
  std::string subject, from, date, header;
  for (bool pauses : {true, false}) {
    if (!pauses) {
      tarn::ClockHooks hooks;
      hooks.sleepMs = [](uint32_t) {};
      tarn::SetClockHooks(hooks);
    }
    each.clear();
    const auto start = Clock::now();
    for (int n = 1; n <= mails; ++n) {
      Pop3Engine().CurrentSize = 4096;  // known from the listing: no LIST n before each TOP
      const auto a = Clock::now();
      const int r = Pop3GetHeaderStr(s, n, &subject, Pop3Buffer(date, 1024), &from, Pop3Buffer(header, 65536), 0);
      each.push_back(Ms(Clock::now() - a));
      if (r != 1) {
        std::fprintf(stderr, "bench_pop3tls: %s: TOP %d 0 gave %d\n", name, n, r);
        tarn::ResetClockHooks();
        return false;
      }
    }
    const double total = Ms(Clock::now() - start);
    tarn::ResetClockHooks();
    std::sort(each.begin(), each.end());
    std::printf("    %s %8.1f ms total, %.0f mails/s; per TOP mean %.3f ms, median %.3f ms, 99th pct %.3f ms\n",
                pauses ? "with 1 ms pauses:" : "pauses skipped:  ", total, mails * 1000.0 / total, total / mails,
                each[each.size() / 2], each[each.size() * 99 / 100]);
  }
  Pop3Quit(s);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int mails = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  if (!DovecotServer::Available()) {
    std::printf("bench_pop3tls: skipped, Dovecot is not installed (%s)\n", DovecotServer::kBinary);
    return 0;
  }
  tarn::test::TempDir dir;
  tarn::test::TestCa ca(dir.File("ca"));
  const tarn::test::TestCa::Issued cert = ca.Issue(dir.File("server"), "IP:127.0.0.1");
  if (cert.cert.empty()) {
    std::fprintf(stderr, "bench_pop3tls: the test certificates could not be made\n");
    return 1;
  }
  tarn::test::ScopedTrustStore trust(ca.CertFile());

  DovecotServer plain, tls;
  tls.EnableTls(DovecotServer::Tls::Offered, cert.cert, cert.key, true);
  if (!StartServer(plain, mails)) {
    std::fprintf(stderr, "bench_pop3tls: Dovecot did not start: %s\n", plain.Error().c_str());
    return 1;
  }
  bool port995 = StartServer(tls, mails);
  if (!port995 && tls.TlsPortUnavailable()) {
    std::printf("bench_pop3tls: no port 995 (%s): STLS only\n", tls.Error().c_str());
    tls.EnableTls(DovecotServer::Tls::Offered, cert.cert, cert.key, false);
    if (!tls.Start()) {
      std::fprintf(stderr, "bench_pop3tls: Dovecot with TLS did not start: %s\n", tls.Error().c_str());
      return 1;
    }
  } else if (!port995) {
    std::fprintf(stderr, "bench_pop3tls: Dovecot with TLS did not start: %s\n", tls.Error().c_str());
    return 1;
  }

  std::printf("bench_pop3tls: %d mails, header fetch (TOP n 0, decoded) against Dovecot on 127.0.0.1\n", mails);
  bool ok = Measure("plain TCP:", plain.Port(), mails) && Measure("STLS:", tls.Port(), mails);
  if (ok && port995) ok = Measure("TLS from the start (port 995):", tls.TlsPort(), mails);
  return ok ? 0 : 1;
}
