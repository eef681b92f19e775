#include "tray/core/testseams.h"

#include "app/trnmain.h"

namespace {
std::function<int(Ttrnmain&, int)> g_mailCheck;
}

void SetMailCheckForTests(std::function<int(Ttrnmain& form, int which)> check) { g_mailCheck = std::move(check); }

int StartCheckRun(Ttrnmain& form, int which) {
  const int result = g_mailCheck ? g_mailCheck(form, which) : form.RunMailCheck(which);
  // The system asked the program to end during the run, which then stopped early and gave the check
  // lock back: the form closes now.
  if (form.Tray.EndRequested) form.Close();
  return result;
}
