// Throughput of the JIS -> Shift-JIS and EUC -> Shift-JIS conversions against nkf and iconv on the
// same few megabytes of mail text. One run each, printed as MB/s of input. The outside programs run
// as child processes on a temporary file (their process start is part of their time), writing to a
// temporary file; a program that is missing is reported and skipped.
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

void Report(const char* what, size_t bytes, double seconds) {
  if (seconds < 0) {
    std::printf("  %-34s failed or not installed\n", what);
    return;
  }
  std::printf("  %-34s %8.1f MB/s  (%.3f s)\n", what, bytes / 1e6 / seconds, seconds);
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
    std::string result;
    auto t0 = std::chrono::steady_clock::now();
    int rc = k.ConvertString(r.inClass, *r.text, KanjiClassSjis, result, r.text->size() + 1024);
    auto t1 = std::chrono::steady_clock::now();
    Report("KanjiCode (given class)", r.text->size(), rc == 1 && result == sjis ? Seconds(t0, t1) : -1);
    t0 = std::chrono::steady_clock::now();
    rc = k.ConvertString(KanjiClassUnknown, *r.text, KanjiClassSjis, result, r.text->size() + 1024);
    t1 = std::chrono::steady_clock::now();
    Report("KanjiCode (detected)", r.text->size(), rc == 1 && result == sjis ? Seconds(t0, t1) : -1);
    std::string in = dir.File(r.file);
    Report("nkf -s (child process)", r.text->size(), RunChild({"nkf", r.nkfFlag, "-s"}, in, out));
    Report("iconv -t CP932 (child process)", r.text->size(),
           RunChild({"iconv", "-f", r.iconvFrom, "-t", "CP932"}, in, out));
  }
  return 0;
}
