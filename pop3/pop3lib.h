// TPOP3LIB: the engine's hidden form. It never shows; what is left of it here is what other parts
// of the program and other processes rely on:
//   - its construction sets the engine's defaults (every option, CurrentSize, PacingFactor, an
//     empty trace) and tells the engine the program folder;
//   - its window record of class "TPOP3LIB" marks a running tarnwk for the setup program, and its
//     caption is the cross-process busy marker: "POP3LIB" while idle, "POP3LIB_RUN" while a check
//     run, a manual deletion or the memory optimiser works. Those three set and restore it; the
//     engine itself never does.
// The caption alone could be raced by two processes looking at the same moment, so the busy state
// is taken through the presence module's check lock (an atomic file lock) and the caption follows it.
#pragma once

#include <string>

#include "platform/paths.h"
#include "platform/presence.h"

class TPOP3LIB {
 public:
  explicit TPOP3LIB(const TAppPaths& paths);
  ~TPOP3LIB();
  TPOP3LIB(const TPOP3LIB&) = delete;
  TPOP3LIB& operator=(const TPOP3LIB&) = delete;

  const std::string& Caption() const;
  // Takes the check lock and shows "POP3LIB_RUN". False, and nothing changes, while the lock is
  // held (here or in another process) or a window is captioned "SMTPLIB_RUN".
  bool TakeCheckLock();
  // Shows "POP3LIB" again and releases the lock.
  void ReleaseCheckLock();
  bool CheckLockHeld() const { return checkLock_.Held(); }

 private:
  tarn::presence::WindowRecord window_;
  tarn::presence::CheckLock checkLock_;
};
