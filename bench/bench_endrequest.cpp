// How soon the program ends once it is asked to (SIGTERM) while it settles a killed call's files at
// their bound: the built tarnwk, installed into a temporary program folder, checks a private
// Dovecot on 127.0.0.1 (two good mails and a spam) through a relay that sends the signal the moment the server has
// answered a command:
//   - HOST\ERRC01.DEL of 60 MiB: entries of the two mails still there, then of mails gone from the
//     server; the signal once PASS was answered (the look-up about to begin) or the first UIDL (the
//     look-up under way);
//   - 8 MiB: the two mails' entries, then the first one's again and again; the signal at the first
//     UIDL;
//   - HOST\ERRC01.FIL of 60 MiB whose QUIT went out, the signal while the program's start settles
//     it (its signals are not watched yet: it ends at once).
// Each line gives the time from the signal to the end, and the CPU time and the bytes read after
// the signal (what the tests bound: tray/test_tarnwk.cpp, SigtermWhileSettling...). The figure is
// two seconds on a machine that is not busy.
//
//   build/bench/bench_endrequest [tarnwk]    (default: the tarnwk of this build)
//
// Exit status 0 when every case ended within the figure, 1 when one did not, 2 when it could not
// run.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fileio.h"
#include "platform/inifile.h"
#include "platform/presence.h"
#include "settings/password.h"
#include "tests/support/dovecot.h"
#include "tests/support/signalrelay.h"
#include "tests/support/tempdir.h"
#include "tests/support/testmail.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarn::test::DovecotServer;
using tarn::test::SignalRelay;
using tarn::test::TempDir;
using tarn::test::TWorkDone;
using tarn::test::WorkDoneBy;
using tarn::test::WriteFile;

constexpr double kFigureMs = 2000;

// The deletion record of entry i, about 800 bytes, as the deletion log holds it.
std::string RecordLines(const std::string& uidl, int i, const char* prefix) {
  const std::string n = std::to_string(i);
  std::string lines;
  for (const std::string& line :
       {"Return-Path: <bulk" + n + "@spam.example>", "Date: 2004/01/05 10:11:" + std::to_string(10 + i % 50),
        "From: Offer " + n + " <bulk" + n + "@spam.example>", std::string("Reply-To: "),
        std::string("To: alice@example.jp"),
        "Subject: " + std::string(500, static_cast<char>('a' + i % 26)) + " " + n, std::string("HostName: 127.0.0.1"),
        " 1KB------------------------------------" + uidl})
    lines += prefix + line + "\r\n";
  return lines;
}

std::string LogName(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "LOG\\200401\\%02d%02d%02d%02d.TXT", 1 + i / 86400 % 28, i / 3600 % 24,
                i / 60 % 60, i % 60);
  return name;
}

// An entry of a mail deleted by a killed call, as HOST\ERRC01.DEL (list: false) or the call's list
// holds it: its log, and that log's identity as the call wrote it (inode, size, stamp).
std::string Entry(int number, const std::string& uidl, int i, bool list, const std::string& log,
                  const std::string& identity) {
  const std::string written = log + " " + identity;
  std::string lines;
  if (list) lines += "FILE     : " + log + "\r\nWRITTEN  : " + written + "\r\nDELE     : " + log + "\r\n";
  lines += "MAIL     : " + std::to_string(number) + " U " + log + " " + uidl + "\r\n";
  lines += "HEADER   : 2004/01/05 10:11:" + std::to_string(10 + i % 50) + "\t0A1B2C3D-" +
           std::to_string(10000000 + i) + "\r\n";
  lines += RecordLines(uidl, i, "RECORD   : ");
  if (!list) lines += "WRITTEN  : " + written + "\r\n";
  return lines;
}

class TBench {
 public:
  bool SetUp(const std::string& built) {
    dovecot.AddUser("alice", "s3cret");
    for (int n = 1; n <= 2; ++n)
      there.push_back(
          dovecot.AddMail("alice", tarn::test::DatedMail("Friend <friend@example.jp>", "Mail " + std::to_string(n), n)));
    dovecot.AddMail("alice", tarn::test::DatedMail("Offer <spam@example.com>", "You have won", 3));
    if (!dovecot.Start()) {
      std::fprintf(stderr, "Dovecot did not start: %s\n", dovecot.Error().c_str());
      return false;
    }
    program = dir.File("prog/tarnwk");
    if (!tarn::ForceDirectories(dir.File("prog/HOST")) || !tarn::ForceDirectories(dir.File("prog/LIST")) ||
        !tarn::CopyFileBytes(built, program, false)) {
      std::fprintf(stderr, "cannot install %s\n", built.c_str());
      return false;
    }
    ::chmod(program.c_str(), 0755);
    WriteFile(dir.File("prog/LIST/LIST01.TXT"), "spam@example.com\r\n");
    const std::string xdg = dir.File("xdg");
    tarn::ForceDirectories(xdg);
    ::chmod(xdg.c_str(), 0700);
    tarn::presence::SetRuntimeDirForTests(xdg + "/tarnwk");
    environment = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + xdg, "HOME=" + dir.Path(), "PATH=/usr/bin:/bin",
                   "TARNWK_TEST_DIALOG_LOG=" + dir.File("dialogs.log")};
    // The records of the two mails, which the killed call deleted (its QUIT never reached the
    // server), on top of the deletion log above older ones, and their logs.
    std::string log01;
    tarn::ForceDirectories(dir.File("prog/LOG/200312"));
    for (int n = 1; n <= 2; ++n) {
      const std::string log = "LOG\\200312\\0510000" + std::to_string(n) + ".TXT";
      const std::string path = dir.File("prog/LOG/200312/0510000" + std::to_string(n) + ".TXT");
      WriteFile(path, "log of mail " + std::to_string(n));
      tarn::TWrittenFile file;
      tarn::WrittenFileAt(path, file);
      logs.emplace_back(log,
                        std::to_string(file.Inode) + " " + std::to_string(file.Size) + " " + std::to_string(file.MtimeNs));
      log01 += RecordLines(there[static_cast<size_t>(n - 1)], n, "");
    }
    for (int i = 0; i < 50; ++i) log01 += RecordLines("older" + std::to_string(i), 100 + i, "");
    WriteFile(dir.File("prog/LOG/LOG01.TXT"), log01);
    return true;
  }
  // The settings the first time, then only the account's port: the keys the program wrote stay.
  void Settings(int port) {
    if (tarn::FileExists(dir.File("prog/tarnwk.ini"))) {
      tarn::IniFile(dir.File("prog/tarnwk.ini")).WriteInteger("HOST_1", "PORT_NO", port);
      return;
    }
    WriteFile(dir.File("prog/tarnwk.ini"),
              "[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nMailCheckCnt=15\r\nCHK_DEL_2=1\r\n"
              "[DEBUG]\r\nTIME_OUT=20\r\nLOG_HED=1\r\nLOG_NEW=1\r\n"
              "[HOST_1]\r\nPOP3HostName=127.0.0.1\r\nPOP3UserName=alice\r\nPOP3Password=" +
                  EncodeStoredPassword("s3cret") + "\r\nPORT_NO=" + std::to_string(port) + "\r\n");
  }
  // The file of `bytes`: entries of the mails still there, then of gone mails; or (repetitive) of
  // the first mail again and again.
  void Plant(size_t bytes, bool list, bool repetitive) {
    std::string text;
    text.reserve(bytes + 4096);
    std::string first;
    for (int n = 1; n <= 2; ++n) {
      const auto& [log, identity] = logs[static_cast<size_t>(n - 1)];
      text += Entry(n, there[static_cast<size_t>(n - 1)], n, list, log, identity);
      if (n == 1) first = text;
    }
    for (int i = 3; text.size() < bytes; ++i)
      text += repetitive ? first
                         : Entry(3 + i % 1000, "gone-" + std::to_string(i) + "-0123456789abcdef", i, list, LogName(i),
                                 "4242 " + std::to_string(1000 + i) + " 17");
    if (list) text += "QUIT     : OK\r\n";
    WriteFile(dir.File(list ? "prog/HOST/ERRC01.FIL" : "prog/HOST/ERRC01.DEL"), text);
  }
  pid_t Start() {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char c[] = "-c";
    char* argv[] = {program.data(), c, nullptr};
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  // Its end (within a minute, else it is killed): what it did in all, and when it ended.
  bool Wait(pid_t pid, TWorkDone& work, Clock::time_point& ended) {
    for (int i = 0; i < 6000; ++i) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        ended = Clock::now();
        work = WorkDoneBy(pid);
        ::waitpid(pid, nullptr, 0);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
  }
  // One line of the table; false when over the figure or not ended.
  static bool Report(const char* name, bool endedInTime, Clock::time_point signalled, Clock::time_point ended,
                     const TWorkDone& before, const TWorkDone& after) {
    if (!endedInTime) {
      std::printf("%-48s did not end within a minute\n", name);
      return false;
    }
    const double ms = std::chrono::duration<double, std::milli>(ended - signalled).count();
    std::printf("%-48s %8.1f ms after the signal, %6lld ms CPU, %6.1f MiB read%s\n", name, ms,
                after.CpuMs - before.CpuMs,
                static_cast<double>(after.ReadBytes - before.ReadBytes) / (1 << 20), ms > kFigureMs ? "  OVER" : "");
    std::fflush(stdout);
    return ms <= kFigureMs;
  }
  // A case of the session's look-up, the signal once the server answered `command`.
  bool Session(const char* name, size_t bytes, bool repetitive, const char* command) {
    Plant(bytes, false, repetitive);
    SignalRelay relay(dovecot.Port(), SIGTERM, command);
    Settings(relay.Port());
    const pid_t pid = Start();
    relay.Target(pid);
    TWorkDone after;
    Clock::time_point ended;
    const bool inTime = Wait(pid, after, ended);
    tarn::RemoveFile(dir.File("prog/HOST/ERRC01.DEL"));
    dovecot.WaitForSessionsToEnd("alice", 20);
    if (!relay.Signalled()) {
      std::printf("%-48s ended before the signal\n", name);
      return false;
    }
    return Report(name, inTime, relay.SignalledAt(), ended, relay.WorkAtSignal(), after);
  }
  // The start's settle of the list, the signal once it holds the check lock.
  bool AtStart(const char* name) {
    Plant(60u << 20, true, false);
    Settings(dovecot.Port());
    const pid_t pid = Start();
    bool locked = false;
    for (int i = 0; i < 3000 && !locked; ++i) {
      locked = tarn::presence::CheckRunningAnywhere();
      if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const TWorkDone before = WorkDoneBy(pid);
    const Clock::time_point signalled = Clock::now();
    ::kill(pid, SIGTERM);
    TWorkDone after;
    Clock::time_point ended;
    const bool inTime = Wait(pid, after, ended);
    tarn::RemoveFile(dir.File("prog/HOST/ERRC01.FIL"));
    if (!locked) {
      std::printf("%-48s the settle was not seen\n", name);
      return false;
    }
    return Report(name, inTime, signalled, ended, before, after);
  }

  ~TBench() { tarn::presence::SetRuntimeDirForTests(""); }

 private:
  TempDir dir;
  DovecotServer dovecot;
  std::string program;
  std::vector<std::string> there;  // the UIDLs of the mails there
  std::vector<std::pair<std::string, std::string>> logs;  // theirs, with their identities
  std::vector<std::string> environment;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string built = argc > 1 ? argv[1] : TARNWK_PROGRAM;
  if (!DovecotServer::Available()) {
    std::fprintf(stderr, "Dovecot is not installed (%s)\n", DovecotServer::kBinary);
    return 2;
  }
  TBench bench;
  if (!bench.SetUp(built)) return 2;
  bool within = true;
  within &= bench.Session("DEL of 60 MiB, at login", 60u << 20, false, "PASS ");
  within &= bench.Session("DEL of 60 MiB, at the first UIDL", 60u << 20, false, "UIDL");
  within &= bench.Session("DEL of 8 MiB naming one mail, at the first UIDL", 8u << 20, true, "UIDL");
  within &= bench.AtStart("FIL of 60 MiB, in the start's settle");
  std::printf("figure: %.0f ms after the signal: %s\n", kFigureMs, within ? "held" : "NOT HELD");
  return within ? 0 : 1;
}
