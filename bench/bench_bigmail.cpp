// Memory of one big mail fetched whole (RETR) against a local Dovecot: a 40 MiB mail, a short text
// part and a base64 attachment, fetched and decoded into header, body and attachment-name buffers as
// a check fetches a mail it judges by its body. Reports the peak of the program's heap during the
// fetch against the mail's size, and the time. Every allocation of the program goes through the
// counting operator new below (the engine's worker thread included).
//
//   build/bench/bench_bigmail [MiB]
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "pop3/pop3engine.h"
#include "tests/support/dovecot.h"

namespace {

// Bytes in use and their highest value since the last reset, both counted by usable block size;
// the counting operators below update them from every thread.
std::atomic<size_t> g_live{0}, g_peak{0};

void Count(void* p) {
  if (!p) return;
  // fetch_add returns the old total, so adding the size once more gives the new total; the loop
  // then raises g_peak until it is at least that total, and compare_exchange_weak reloads peak
  // when another thread changed it.
  const size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void Uncount(void* p) {
  if (p) g_live.fetch_sub(malloc_usable_size(p));
}

void* Allocate(size_t n) {
  // A zero-byte request still gets its own non-null block, since malloc(0) may return null.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  Count(p);
  return p;
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept {
  Uncount(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  Uncount(p);
  std::free(p);
}
// The sized deletes ignore the size and subtract the usable size, the same amount Count added, so
// g_live returns to its base.
void operator delete(void* p, size_t) noexcept {
  Uncount(p);
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  Uncount(p);
  std::free(p);
}

namespace {

std::string BigMail(size_t bytes) {
  std::string mail =
      "Return-Path: <sender@example.jp>\r\nFrom: sender@example.jp\r\nTo: user@example.jp\r\n"
      "Subject: big attachment\r\nDate: Mon, 5 Jan 2004 12:34:56 +0900\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe file is attached.\r\n"
      "--b1\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"data.bin\"\r\n\r\n";
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint32_t seed = 1;
  mail.reserve(bytes + 128);
  // Each line is 76 letters plus CRLF (78 bytes), and 8 bytes are left for "--b1--\r\n", so the
  // result stays under bytes.
  while (mail.size() + 78 + 8 < bytes) {
    for (int k = 0; k < 76; ++k) {
      // A linear congruential step over 32 bits; bits 16 to 21 pick one of the 64 letters of
      // kAlphabet.
      seed = seed * 1103515245u + 12345u;
      mail += kAlphabet[(seed >> 16) & 63];
    }
    mail += "\r\n";
  }
  mail += "--b1--\r\n";
  return mail;
}

double Mib(size_t n) { return static_cast<double>(n) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  // A missing argument gives 40 MiB; a non-number or a value below 1 gives 1 MiB.
  const size_t mib = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 40;
  if (!tarn::test::DovecotServer::Available()) {
    std::printf("bench_bigmail: skipped, Dovecot is not installed (%s)\n", tarn::test::DovecotServer::kBinary);
    return 0;
  }
  tarn::test::DovecotServer dovecot;
  dovecot.AddUser("bench", "bench-password");
  size_t mailSize = 0;
  {
    // The block frees the generated mail before the measurement, so only the fetch's own
    // allocations are counted.
    const std::string mail = BigMail(mib << 20);
    mailSize = mail.size();
    dovecot.AddMail("bench", mail);
  }
  if (!dovecot.Start()) {
    std::fprintf(stderr, "bench_bigmail: Dovecot did not start: %s\n", dovecot.Error().c_str());
    return 1;
  }

  ResetPop3Engine();
  Pop3SetOption(Pop3OptionTimeOut, 60);
  const int s = Pop3Connect("127.0.0.1", dovecot.Port());
  if (s < 0 || Pop3Login(s, "bench", "bench-password", 0) != 1 || Pop3ListOne(s, 1) <= 0) {
    std::fprintf(stderr, "bench_bigmail: connect, login or LIST failed\n");
    return 1;
  }
  std::string header, body, attach, subject, date, from;
  const size_t kBuffer = size_t{128} << 20;
  // Resetting the peak to the current total makes peak minus base the growth during Pop3GetMail
  // alone.
  const size_t base = g_live.load();
  g_peak.store(base);
  const auto t0 = std::chrono::steady_clock::now();
  const int r = Pop3GetMail(s, 1, {subject, 1024}, {date, 1024}, {from, 1024}, {header, kBuffer}, {body, kBuffer},
                            {attach, 4096});
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const size_t peak = g_peak.load() - base;
  // Still held after the fetch, including the filled header and body strings.
  const size_t kept = g_live.load() - base;
  Pop3Quit(s);

  // The body must be more than half the mail, e.g. over 20 MiB for the 40 MiB default, and the
  // attachment name must appear.
  const bool ok = r == 1 && Pop3Engine().MailComplete == 1 && attach.find("data.bin") != std::string::npos && body.size() > mailSize / 2;
  std::printf("bench_bigmail: one mail of %.1f MiB fetched whole (RETR) and decoded\n", Mib(mailSize));
  std::printf("  result %d, body %.1f MiB, attachment \"%s\", %.0f ms\n", r, Mib(body.size()), attach.c_str(), ms);
  std::printf("  heap peak during the fetch: %.1f MiB, %.2f times the mail (held after it: %.1f MiB)\n", Mib(peak),
              static_cast<double>(peak) / static_cast<double>(mailSize), Mib(kept));
  if (!ok) std::printf("  UNEXPECTED: the fetch did not give the whole mail\n");
  return ok ? 0 : 1;
}
