#include "pop3/pop3lib.h"

#include "pop3/kanjicode.h"
#include "pop3/pop3engine.h"

TPOP3LIB::TPOP3LIB(const TAppPaths& paths) : window_("TPOP3LIB", "POP3LIB") {
  // Option settings made before the form exists are overwritten by the defaults, as at start-up.
  ResetPop3Engine();
  Pop3Engine().Paths = paths;
  SetKanjiNewline(KanjiNewlineCrLf);
}

TPOP3LIB::~TPOP3LIB() { ReleaseCheckLock(); }

const std::string& TPOP3LIB::Caption() const { return window_.Caption(); }

bool TPOP3LIB::TakeCheckLock() {
  if (checkLock_.Held()) return false;
  if (tarn::presence::FindWindow("", "SMTPLIB_RUN")) return false;
  if (!checkLock_.TryAcquire()) return false;
  window_.SetCaption("POP3LIB_RUN");
  return true;
}

void TPOP3LIB::ReleaseCheckLock() {
  if (!checkLock_.Held()) return;
  window_.SetCaption("POP3LIB");
  checkLock_.Release();
}
