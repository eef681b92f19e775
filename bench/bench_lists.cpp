// Times the list matchers on large lists: a 10,000-entry sender list on Return-Path, From and
// Reply-To, and a 5,000-entry body list on the body, against 1,000 mails that match nothing (the
// whole list is looked at every time, the worst case of a check). Lists this long are looked up in
// their indexes; the first mail of each list builds them. Beside the wall time, the processor time
// of the thread is shown, which a busy machine changes less.
//
// The matchers yield at fixed line indexes so that the program stays responsive during a long
// judgement (tarn::Yield: the window events are served when due, nothing sleeps). The times below
// include those yields as the program makes them, with an event pump that has nothing to do; the
// yield points passed are counted beside them.
//
//   build/bench/bench_lists [mails]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "judge/listmatch.h"
#include "judge/outcome.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "settings/mailfields.h"
#include "tests/support/tempdir.h"

namespace {

uint32_t g_seed = 12345;
uint32_t Next() {
  g_seed = g_seed * 1103515245u + 12345u;
  return g_seed >> 8;
}

const char* const kWords[] = {"お得", "無料", "限定", "今すぐ", "クリック", "出会い", "副収入", "money", "free",
                              "casino", "loan", "offer", "会員", "登録", "当選", "ポイント", "秘密", "情報"};

std::vector<std::string> SenderList(size_t n) {
  std::vector<std::string> list;
  for (size_t i = 0; i < n; ++i) {
    std::string d = "dom" + std::to_string(i) + ".example";
    switch (i % 20) {
      case 0: case 1: case 2: case 3: case 4:
        list.push_back("@" + d);
        break;
      case 5:
        list.push_back("*@*." + d);
        break;
      case 6:
        list.push_back("sales?" + std::to_string(i) + "@*");
        break;
      case 7:
        list.push_back("@@" + d);
        break;
      case 8:
        list.push_back("%%news" + std::to_string(i) + "@" + d);
        break;
      case 9:
        list.push_back("Spammer" + std::to_string(i));
        break;
      default:
        list.push_back("user" + std::to_string(i) + "@" + d);
    }
  }
  return list;
}

std::vector<std::string> BodyList(size_t n) {
  std::vector<std::string> list;
  for (size_t i = 0; i < n; ++i) {
    std::string w = std::string(kWords[i % 18]) + std::to_string(i);
    switch (i % 20) {
      case 0: case 1:
        list.push_back("&&" + w + "&" + kWords[(i + 3) % 18] + "zz");
        break;
      case 2:
        list.push_back("##/" + w + "[0-9]{3}/k");
        break;
      case 3: case 4:
        list.push_back("^^" + w);
        break;
      case 5:
        list.push_back("!!" + w);
        break;
      default:
        list.push_back(w);
    }
  }
  return list;
}

struct Mail {
  std::string returnPath, from, replyTo;
  std::vector<std::string> lines;
  std::string prepared;
};

Mail MakeMail(size_t k) {
  Mail m;
  std::string user = "person" + std::to_string(Next() % 100000);
  std::string domain = "mail" + std::to_string(k % 50) + ".example.net";
  m.returnPath = "<" + user + "@" + domain + ">";
  m.from = "\"差出人 " + std::to_string(k) + "\" <" + user + "@" + domain + ">";
  m.replyTo = user + "@" + domain;
  size_t lines = 30 + Next() % 40;
  for (size_t j = 0; j < lines; ++j) {
    std::string line;
    while (line.size() < 60) {
      line += kWords[Next() % 18];
      line += (Next() % 3 == 0) ? "。" : " ";
    }
    m.lines.push_back(line);
    m.prepared += line + "\n";
  }
  return m;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ThreadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  size_t mails = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 1000;
  tarn::test::TempDir dir;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  Ttrnmain form(paths);

  uint64_t pumps = 0;
  tarn::ClockHooks hooks;
  hooks.pump = [&pumps] { ++pumps; };
  tarn::SetClockHooks(hooks);

  std::vector<std::string> senders = SenderList(10000);
  std::vector<std::string> body = BodyList(5000);
  std::vector<Mail> all;
  for (size_t k = 0; k < mails; ++k) all.push_back(MakeMail(k));

  int hits = 0;
  const double c0 = ThreadCpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  for (const Mail& m : all) {
    JudgeOutcome().ResetForMail();
    hits += MatchListEntry(form, m.returnPath, senders) >= 0;
    hits += MatchListEntry(form, m.from, senders) >= 0;
    hits += MatchListEntry(form, m.replyTo, senders) >= 0;
  }
  auto t1 = std::chrono::steady_clock::now();
  const double c1 = ThreadCpuSeconds();
  const uint64_t senderPumps = pumps;
  pumps = 0;
  for (const Mail& m : all) {
    JudgeOutcome().ResetForMail();
    hits += MatchTextListEntries(form, body, TTextTarget::Body, m.prepared, &m.lines, 0) >= 0;
  }
  auto t2 = std::chrono::steady_clock::now();
  const double c2 = ThreadCpuSeconds();
  const uint64_t bodyPumps = pumps;

  double s1 = Seconds(t1 - t0), s2 = Seconds(t2 - t1);
  std::printf("mails: %zu, matches: %d (expected 0)\n", mails, hits);
  std::printf("sender list 10000 entries x 3 fields: %.3f s (%.3f ms per mail in total), events served %llu times\n",
              s1, 1000.0 * s1 / static_cast<double>(mails), static_cast<unsigned long long>(senderPumps));
  std::printf("body list 5000 entries:               %.3f s (%.3f ms per mail in total), events served %llu times\n",
              s2, 1000.0 * s2 / static_cast<double>(mails), static_cast<unsigned long long>(bodyPumps));
  std::printf("processor time per mail: sender list %.3f ms, body list %.3f ms\n",
              1000.0 * (c1 - c0) / static_cast<double>(mails), 1000.0 * (c2 - c1) / static_cast<double>(mails));
  tarn::ResetClockHooks();
  return hits == 0 ? 0 : 1;
}
