// Test clocks: time that passes only when the program waits, and pauses that cost nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace tarn::test {

// While it lives, the program's clock (tarn::NowMs) stands still except when the program waits
// through the clock layer, so time-outs never race the speed of the machine:
// - tarn::SleepMs(ms) moves the clock on by ms at once;
// - tarn::WaitFd waits in real time for as long as the peer works on an answer, and ends in a
//   time-out (moving the clock on by the whole wait) as soon as the peer is known to stay silent.
//   The peers of the test say which they are doing (below): a fake server waiting for the next
//   command, with everything sent either way arrived and read, is silent; a datagram responder
//   that chose not to answer is silent. Any other peer (Dovecot, another program) is waited for
//   the time asked, in real time.
// An answer that comes is thus never beaten by the clock however slow the machine is, and an
// engine time-out of a minute against a silent fake server passes in a few milliseconds. The
// event pump and the wall clock are left alone.
class ScopedFastClock {
 public:
  ScopedFastClock();
  ~ScopedFastClock() { ResetClockHooks(); }
  ScopedFastClock(const ScopedFastClock&) = delete;
  ScopedFastClock& operator=(const ScopedFastClock&) = delete;

 private:
  int Wait(pollfd& p, uint32_t ms);

  std::atomic<uint64_t> now_{1000000};
};

// What the peers of a test tell ScopedFastClock. A stream server calls PeerBusy on its side of a
// connection as soon as it has accepted it and whenever it wakes up to work, PeerAwaitsCommand
// before it waits for the next command, and PeerGone before it closes the connection. While it
// waits, the client's wait for data from it ends in a time-out once nothing is in flight either
// way; while it works, the client waits for it without a bound of its own. A datagram server that
// reads a request and sends no answer calls PeerWillNotAnswer with the client's port: the client's
// next wait on that port ends in a time-out.
void PeerBusy(int serverFd);
void PeerAwaitsCommand(int serverFd);
void PeerGone(int serverFd);
void PeerWillNotAnswer(uint16_t clientPort);
// A stream server that holds an answer back until the client has timed out waiting for it calls
// PeerHoldsAnswer: the client's next wait for data from it ends in a time-out at once, and from then
// on the server counts as busy, and PeerAnswerDue tells it that the answer may go.
void PeerHoldsAnswer(int serverFd);
bool PeerAnswerDue(int serverFd);
// A stream server that trickles an answer, sending its next piece only once the client has waited
// ms for it on its clock, calls PeerDrips before each such piece: the client's next wait for data
// from it moves the clock on by ms and then waits for the piece (a wait asked for less ends in a
// time-out instead), and PeerAnswerDue tells the server that the piece may go.
void PeerDrips(int serverFd, uint32_t ms);

// Makes the program's pauses and its event pumping cost nothing while it lives (tarn::SleepMs and
// tarn::Pump return at once; the clock itself stays real): for code that yields to the message loop
// at fixed points, such as the mail decoder.
class ScopedNoPauses {
 public:
  ScopedNoPauses() {
    ClockHooks hooks;
    hooks.sleepMs = [](uint32_t) {};
    hooks.pump = [] {};
    SetClockHooks(hooks);
  }
  ~ScopedNoPauses() { ResetClockHooks(); }
  ScopedNoPauses(const ScopedNoPauses&) = delete;
  ScopedNoPauses& operator=(const ScopedNoPauses&) = delete;
};

}  // namespace tarn::test
