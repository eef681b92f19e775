// The Dovecot fixture for the benchmark scripts (bench/check_vs_poplib.py): every mail file of a
// folder, in name order, delivered to each user named, all with one password; the server runs
// until standard input closes.
//
//   build/bench/bench_server <mail-folder> <password> <user>...
//
// Prints "port <n>" once the server greets (or "error <text>" and exits 1), then waits. A user's
// mail count is asked for with a line "count <user>" on standard input; the answer is a number.
//
//   build/bench/bench_server --encode <password>
//
// prints the password as tarnwk.ini stores it (POP3Password).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "settings/password.h"
#include "tests/support/dovecot.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--encode") {
    std::printf("%s\n", EncodeStoredPassword(argv[2]).c_str());
    return 0;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <mail-folder> <password> <user>...\n", argv[0]);
    return 2;
  }
  if (!tarn::test::DovecotServer::Available()) {
    std::printf("error Dovecot is not installed (%s)\n", tarn::test::DovecotServer::kBinary);
    return 1;
  }
  const std::string folder = argv[1];
  tarn::test::DovecotServer dovecot;
  const std::vector<std::string> users(argv + 3, argv + argc);
  for (const std::string& user : users) dovecot.AddUser(user, argv[2]);
  for (const std::string& name : tarn::ListFiles(folder)) {
    std::string bytes;
    if (tarn::ReadFileBytes(folder + "/" + name, bytes) != tarn::ReadStatus::Ok) {
      std::printf("error cannot read %s\n", name.c_str());
      return 1;
    }
    for (const std::string& user : users) dovecot.AddMail(user, bytes);
  }
  if (!dovecot.Start()) {
    std::printf("error %s\n", dovecot.Error().c_str());
    return 1;
  }
  std::printf("port %d\n", dovecot.Port());
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line.rfind("count ", 0) != 0) continue;
    std::printf("%zu\n", dovecot.MailCount(line.substr(6)));
    std::fflush(stdout);
  }
  return 0;
}
