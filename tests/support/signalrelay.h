// Signals to a program under test at a chosen step of its POP3 session, and what the program had
// done by then.
//
//   SignalRelay relay(server.Port(), SIGTERM, "UIDL");   // the program's account: relay.Port()
//   relay.Target(pid);
//   ... the program ends ...
//   work after the signal: what it did in all (WorkDoneBy before it is reaped) - relay.WorkAtSignal()
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace tarn::test {

// What a process has done so far as the kernel counts it, whatever the load of the machine: the CPU
// time it used (user and system, all its threads, in clock ticks turned into milliseconds) and the
// bytes its reads returned and its writes took (files, sockets, pipes). The work done after an
// instant is the difference of two readings. -1 where /proc could not tell.
struct TWorkDone {
  long long CpuMs = -1;
  long long ReadBytes = -1;
  long long WrittenBytes = -1;
};
// Of a running process, or of one that ended and was not yet reaped (waitid with WNOWAIT).
TWorkDone WorkDoneBy(pid_t pid);

// A relay between a program and the server on serverPort that sends `signal` to the program the
// moment the server has answered the first command that begins with `command` ("QUIT\r\n", "DELE "),
// before the answer reaches it: after QUIT the deletions are final on the server by then, after a
// DELE none is. Signal 0 sends none (the relay only records what the program sent).
class SignalRelay {
 public:
  SignalRelay(int serverPort, int signal, std::string command);
  ~SignalRelay();
  SignalRelay(const SignalRelay&) = delete;
  SignalRelay& operator=(const SignalRelay&) = delete;

  int Port() const { return port_; }
  // The program to signal.
  void Target(pid_t pid) { target_ = pid; }
  bool Signalled() const { return signalled_; }
  // When the signal went out.
  std::chrono::steady_clock::time_point SignalledAt() const;
  // What the program had done when the signal went out (read just before it).
  TWorkDone WorkAtSignal() const;
  // How many of the lines the program sent, in all its sessions so far, are `line` (with its CR LF).
  size_t Sent(const std::string& line) const;
  // What the program sent after the signal went out, in all its sessions.
  std::string SentAfterSignal() const;

 private:
  void Run();
  void Relay(int client, int server);

  int serverPort_, signal_;
  std::string command_;
  int listener_ = -1, port_ = 0;
  std::atomic<pid_t> target_{0};
  std::atomic<bool> signalled_{false}, stop_{false};
  mutable std::mutex mutex_;
  std::string all_;  // what the program sent
  size_t sentAtSignal_ = 0;  // of all_
  std::chrono::steady_clock::time_point signalledAt_;
  TWorkDone workAtSignal_;
  std::thread thread_;
};

}  // namespace tarn::test
