// Ttrnmain::RunMailCheck: the check run (check/checkrun.h) hosted by this form.
#include "tray/core/trayhost.h"

#include "check/checkrun.h"

int Ttrnmain::RunMailCheck(int which) {
  TTrayCheckHost host(*this);
  return ::RunMailCheck(*this, host, which);
}
