// The settle of a killed call's end at its largest, each case in a process of its own (its time,
// and the most memory it held above what it held before):
//   - the start's settle of a list of 60 MiB whose QUIT went out: some 60,000 mails handed on to
//     HOST\ERRC01.DEL, every named log kept;
//   - the session's look-up of that HOST\ERRC01.DEL: every mail gone; every mail still there, its
//     record taken back from a deletion log of 120,000 records (the killed call's on top);
//   - 8 MiB of entries that name one mail still there; 64 MiB of entries of a MAIL line each.
// The program folder is a temporary folder (TMPDIR): its file system decides the flushes' cost.
//
//   build/bench/bench_callend
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "bench/manager_fixture.h"
#include "check/callend.h"
#include "check/mailtrace.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int kMails = 60000;

// A deletion record of eight lines, about 800 bytes, as the deletion log holds it.
std::vector<std::string> Record(int i) {
  const std::string n = std::to_string(i);
  return {"Return-Path: <bulk" + n + "@spam.example>", "Date: 2024/01/15 10:" + std::to_string(10 + i % 50) + ":00",
          "From: Offer " + n + " <bulk" + n + "@spam.example>", "Reply-To: ", "To: me@example.jp",
          "Subject: " + std::string(500, static_cast<char>('a' + i % 26)) + " " + n, "HostName: pop.example.jp",
          " 12KB-----------------------------------UIDL" + n};
}

std::string LogName(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "LOG\\202401\\%02d%02d%02d%02d.TXT", 1 + i / 86400 % 28, i / 3600 % 24,
                i / 60 % 60, i % 60);
  return name;
}

// kMails mails of a killed call: their list (FILE, WRITTEN, DELE, MAIL, HEADER and RECORD lines),
// then its QUIT line.
std::string List() {
  std::string text;
  for (int i = 0; i < kMails; ++i) {
    const std::string log = LogName(i);
    text += "FILE     : " + log + "\r\nWRITTEN  : " + log + " 4242 " + std::to_string(1000 + i) + " 17\r\nDELE     : " +
            log + "\r\nMAIL     : " + std::to_string(i + 1) + " U " + log + " UIDL" + std::to_string(i) +
            "\r\nHEADER   : 2024/01/15 10:11:00\t0A1B2C3D-" + std::to_string(10000000 + i) + "\r\n";
    for (const std::string& line : Record(i)) text += "RECORD   : " + line + "\r\n";
  }
  return text + "QUIT     : OK\r\n";
}

long Kb(const char* key) {
  std::string status;
  tarn::ReadFileBytes("/proc/self/status", status, 65536);
  const size_t at = status.find(key);
  return at == std::string::npos ? -1 : std::stol(status.substr(at + std::string(key).size()));
}

// work in a child: its time and the memory it added at most.
void Case(const char* name, const std::function<void()>& prepare, const std::function<void()>& work) {
  prepare();
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const long before = Kb("VmRSS:");
    const double ms = Milliseconds(work);
    std::printf("%-58s %8.1f ms, %6ld MiB more at most\n", name, ms, (Kb("VmHWM:") - before) / 1024);
    std::fflush(stdout);
    ::_exit(0);
  }
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

int main() {
  tarn::test::TempDir dir;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  tarn::ForceDirectories(paths.At("HOST"));
  tarn::ForceDirectories(paths.At("LOG\\202401"));
  const std::string del = UnsettledDeletionsPath(paths, 0);
  // The killed call's records on top of the deletion log, above as many older ones.
  std::vector<std::string> log01;
  for (int i = 0; i < 2 * kMails; ++i)
    for (std::string& line : Record(i % kMails + (i < kMails ? 0 : kMails))) log01.push_back(std::move(line));
  tarn::SaveLines(paths.Log01(), log01);
  // As the run holds it: in memory before the session begins.
  std::vector<std::string> inMemory;
  tarn::LoadLines(paths.Log01(), inMemory);

  Case("start: a list of 60,000 mails handed on", [&] { tarn::WriteFileAtomic(CallFilesListPath(paths, 0), List()); },
       [&] { SettleUnfinishedCallEnds(paths); });
  const std::string handedOn = tarn::test::ReadFile(del);
  std::printf("  (HOST\\ERRC01.DEL: %zu bytes)\n", handedOn.size());
  const auto on = [](TEntrySettle answer) {
    return [answer](const TUnsettledMail&) { return answer; };
  };
  for (const TEntrySettle answer : {TEntrySettle::KeepAsMade, TEntrySettle::TakeBack})
    Case(answer == TEntrySettle::KeepAsMade ? "session: 60,000 mails gone"
                                            : "session: 60,000 mails there, records taken back",
         [&] { tarn::WriteFileAtomic(del, handedOn); },
         [&] { SettleUnsettledDeletions(paths, 0, inMemory, on(answer)); });
  Case("session: 8 MiB of entries naming one mail still there",
       [&] {
         std::string text;
         const std::string entry = handedOn.substr(0, handedOn.find("MAIL     : 2 "));
         while (text.size() < (8u << 20)) text += entry;
         tarn::WriteFileAtomic(del, text);
       },
       [&] { SettleUnsettledDeletions(paths, 0, inMemory, on(TEntrySettle::TakeBack)); });
  Case("session: 64 MiB of entries of a MAIL line each, not known",
       [&] {
         std::string text;
         for (int i = 0; text.size() < kCallFilesListMaxBytes - 64; ++i)
           text += "MAIL     : " + std::to_string(i % 1000) + " U - u" + std::to_string(i) + "\r\n";
         tarn::WriteFileAtomic(del, text);
       },
       [&] { SettleUnsettledDeletions(paths, 0, inMemory, on(TEntrySettle::Leave)); });
  return 0;
}
