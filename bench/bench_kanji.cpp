// Throughput of the JIS -> Shift-JIS and EUC -> Shift-JIS conversions against nkf and iconv on the
// same few megabytes of mail text, printed as MB/s of input, with the ratios of ours to theirs.
// In memory: KanjiCode (class given and detected) and glibc's iconv(3) into CP932, best of three
// runs. As programs: nkf and iconv run as child processes on a temporary file (their process start
// is part of their time), writing to a temporary file; a program that is missing is reported as
// such and left out of the ratios.
//
//   build/bench/bench_kanji [megabytes]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "pop3/kanjicode.h"
#include "tests/support/tempdir.h"

extern char** environ;

namespace {

// A mail paragraph in Shift-JIS (JIS X 0208 only, so iconv's ISO-2022-JP and EUC-JP take it), mixed
// with ASCII as real mail is.
const char kParagraph[] =
    "お世話になっております。株式会社サンプルの山田です。\r\n"
    "先日ご依頼いただいた見積書（No. 2024-0815）を添付いたしますので、ご確認ください。\r\n"
    "納期は来週の水曜日を予定しております。ご不明な点がございましたら、お気軽にお問い合わせください。\r\n"
    "Best regards, Taro Yamada <taro@example.jp>\r\n"
    "――――――――――――――――――――\r\n";

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Runs argv with stdin from `in` and stdout to `out`; returns the wall time, or -1 when it failed.
double RunChild(const std::vector<std::string>& args, const std::string& in, const std::string& out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(t0, t1);
}

// Prints one figure and returns it in MB/s (0 when the run failed or the program is missing).
double Report(const char* what, size_t bytes, double seconds) {
  if (seconds < 0) {
    std::printf("  %-34s failed or not installed\n", what);
    return 0;
  }
  std::printf("  %-34s %8.1f MB/s  (%.3f s)\n", what, bytes / 1e6 / seconds, seconds);
  return bytes / 1e6 / seconds;
}

// The best of three timings of fn, which returns false when its result was wrong (-1 then).
template <typename Fn>
double BestOfThree(Fn fn) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    bool ok = fn();
    auto t1 = std::chrono::steady_clock::now();
    if (!ok) return -1;
    double s = Seconds(t0, t1);
    if (best < 0 || s < best) best = s;
  }
  return best;
}

void Ratio(const char* what, double ours, double theirs) {
  if (ours > 0 && theirs > 0) std::printf("  %-34s %8.2f\n", what, ours / theirs);
  else std::printf("  %-34s %8s\n", what, "n/a");
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4;
  if (megabytes == 0 || megabytes > 256) megabytes = 4;
  std::string sjis;
  while (sjis.size() < megabytes * 1000000) sjis += kParagraph;

  KanjiCode k;
  k.SetNewline(KanjiNewlineCrLf);
  std::string jis, euc;
  k.ConvertString(KanjiClassSjis, sjis, KanjiClassJis, jis, sjis.size() * 2);
  k.ConvertString(KanjiClassSjis, sjis, KanjiClassEuc, euc, sjis.size() * 2);

  tarn::test::TempDir dir;
  tarn::test::WriteFile(dir.File("in.jis"), jis);
  tarn::test::WriteFile(dir.File("in.euc"), euc);
  const std::string out = dir.File("out.txt");

  const struct {
    const char* name;
    const std::string* text;
    int inClass;
    const char* file;
    const char* nkfFlag;
    const char* iconvFrom;
  } rows[] = {{"JIS -> Shift-JIS", &jis, KanjiClassJis, "in.jis", "-J", "ISO-2022-JP"},
              {"EUC -> Shift-JIS", &euc, KanjiClassEuc, "in.euc", "-E", "EUC-JP"}};
  std::printf("bench_kanji: %.1f MB of Shift-JIS mail text (CR LF lines)\n", sjis.size() / 1e6);
  for (const auto& r : rows) {
    std::printf("%s (%.1f MB in)\n", r.name, r.text->size() / 1e6);
    const size_t n = r.text->size();
    std::string result;
    auto ours = [&](int inClass) {
      return BestOfThree([&] {
        return k.ConvertString(inClass, *r.text, KanjiClassSjis, result, n + 1024) == 1 && result == sjis;
      });
    };
    const double given = Report("KanjiCode (given class)", n, ours(r.inClass));
    Report("KanjiCode (detected)", n, ours(KanjiClassUnknown));
    // glibc writes CP932 line ends as they came; the text has CR LF lines already.
    const double iconvMem = Report("iconv(3) to CP932 (in memory)", n, BestOfThree([&] {
      return tarn::IconvConvert(*r.text, r.iconvFrom, "CP932", result) && result == sjis;
    }));
    std::string in = dir.File(r.file);
    const double nkf = Report("nkf -s (child process)", n, RunChild({"nkf", r.nkfFlag, "-s"}, in, out));
    const double iconvProc =
        Report("iconv -t CP932 (child process)", n, RunChild({"iconv", "-f", r.iconvFrom, "-t", "CP932"}, in, out));
    Ratio("ratio KanjiCode / iconv(3)", given, iconvMem);
    Ratio("ratio KanjiCode / nkf -s", given, nkf);
    Ratio("ratio KanjiCode / iconv program", given, iconvProc);
  }
  return 0;
}
