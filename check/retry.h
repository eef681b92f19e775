// A POP3 step tried again after a failure, and the connect-and-login that opens every session.
//
// Every session of the program (the two check routines, the partner's deletion requests, the manual
// deletion) runs its steps through RetryPop3Step, and opens through ConnectAndLogin, so that the
// tries, their tray frames and their waits behave alike everywhere. What differs between the
// sessions (how many tries, which frames, how long the wait) is passed in.
//
// The wait after a failed try paces the server (a server that refused a command is given time
// before it is asked again): it is a real wait, not a yield. It serves the window events while it
// lasts, so that the tray, the timer and a window the user drags stay alive through a second of
// waiting; a nested timer tick is kept out by the busy and exclusive flags, as in every other wait
// of a session. The wait follows every failed try, the last one too, so that the tray shows the
// failed step's look for the same time whether or not another try comes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "pop3/pop3engine.h"
#include "settings/settings.h"

// How a step looks on the tray and how long a failed try waits.
struct TRetryLook {
  int Frame = 0;         // shown before each try
  int WaitFrame = 0;     // shown after a failed try, for its wait
  uint32_t PauseMs = 0;  // the wait after a failed try
};

// What one try of a step came to.
enum class TTryOutcome {
  Done,    // the tries end (the step succeeded, or failed in a way another try cannot mend: a time-out)
  Failed,  // a failed try: the wait frame, the wait, then the next try while tries are left
  Repeat,  // the same try again at once, not counted (the step switched its command, e.g. TOP to RETR)
};

// Waits ms milliseconds (SleepMs), serving the window events (Pump) at least every 50 ms.
inline void PacedWait(uint32_t ms) {
  while (ms > 0) {
    const uint32_t step = std::min<uint32_t>(ms, 50);
    tarn::SleepMs(step);
    tarn::Pump();
    ms -= step;
  }
}

// Runs tryOnce(attempt) (attempt counts the tries from 0; a Repeat does not count) up to `tries`
// times: form.SetTrayIconFrame(look.Frame) before each try; after a Failed try
// SetTrayIconFrame(look.WaitFrame) and PacedWait(look.PauseMs), unless the program is to end
// (Pop3EndRequested): a failed try is then the last. The session itself is only touched by
// tryOnce, which keeps its own result. True when a try ended the tries (Done); false when every try
// failed or none was made (tries below 1: a hand-edited RETRY_CNT).
template <class Form, class Try>
bool RetryPop3Step(Form& form, int tries, const TRetryLook& look, Try tryOnce) {
  for (int attempt = 0; attempt < tries;) {
    form.SetTrayIconFrame(look.Frame);
    switch (tryOnce(attempt)) {
      case TTryOutcome::Done: return true;
      case TTryOutcome::Repeat: continue;
      case TTryOutcome::Failed: break;
    }
    // The program is to end: no wait and no further try.
    if (Pop3EndRequested()) return false;
    form.SetTrayIconFrame(look.WaitFrame);
    PacedWait(look.PauseMs);
    ++attempt;
  }
  return false;
}

// The usual rule of a command try: an answer (0 or more) or a time-out ends the tries; a time-out is
// not repeated because a server that did not answer in time is not in step with us any more.
inline TTryOutcome AnsweredOrTimedOut(int result) {
  return result >= 0 || result == Pop3TimedOut ? TTryOutcome::Done : TTryOutcome::Failed;
}

// The rule of a DELE try: only a DELE the server refused ("-ERR" read in step, Pop3Refused) is tried
// again. Any other failure ends the tries: a DELE whose answer could not be read cleanly (none in
// time, one out of step or after bytes nobody asked for) may have been carried out, and the session
// it leaves out of step takes no further command but QUIT.
inline TTryOutcome DeleteTryOutcome(int result) {
  return result >= 0 || !Pop3Refused() ? TTryOutcome::Done : TTryOutcome::Failed;
}

// The POP3 port is 110 (RFC 1939). A stored PORT_NO of 0 or below names no port (the setup wizard
// takes 0, a hand-edited file may hold anything): the session then goes to 110, as it does when the
// key is missing. Other values go to the engine as they are.
inline constexpr int kPop3DefaultPort = 110;
inline int SessionPort(int portNo) { return portNo > 0 ? portNo : kPop3DefaultPort; }

// How a session opens: host, user, password and APOP switch of the account, tries of each step, and
// the looks of the connect and the login.
struct TLoginPlan {
  std::string Host, User, Password;
  int PortNo = kPop3DefaultPort;
  int UseApop = 0;
  int Tries = 0;
  TRetryLook Connect, Login;
};

// The plan of an account's session from its settings.
inline TLoginPlan LoginPlanFor(const TAccountSettings& account, int tries, const TRetryLook& connect,
                               const TRetryLook& login) {
  return {account.POP3HostName, account.POP3UserName, account.POP3Password, account.PORT_NO, account.USE_APOP,
          tries, connect, login};
}

// What ConnectAndLogin came to.
struct TLoginResult {
  bool Connected = false;  // a connection was made (the socket was open when the login began)
  int Count = Pop3Failure;  // the login's result: the message count (0 or more) or the engine's failure
  bool Open() const { return Count >= 0; }
};

// Connects (tries while Pop3Connect gives no socket) and logs in on that connection (USER/PASS or
// APOP, then STAT; a refused login is tried again on the same connection, a time-out is not). socket
// gets the connection as soon as there is one, and -1 when none was made; after a failed login it is
// still open, and the caller sends QUIT on its failure path.
template <class Form>
TLoginResult ConnectAndLogin(Form& form, const TLoginPlan& plan, int& socket) {
  TLoginResult r;
  socket = -1;
  const int port = SessionPort(plan.PortNo);
  r.Connected = RetryPop3Step(form, plan.Tries, plan.Connect, [&](int) {
    socket = Pop3Connect(plan.Host, port);
    return socket != -1 ? TTryOutcome::Done : TTryOutcome::Failed;
  });
  if (!r.Connected) return r;
  RetryPop3Step(form, plan.Tries, plan.Login, [&](int) {
    r.Count = Pop3Login(socket, plan.User, plan.Password, plan.UseApop);
    return AnsweredOrTimedOut(r.Count);
  });
  return r;
}
