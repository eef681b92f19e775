#include "tray/core/testseams.h"

#include "tray/core/trnmain.h"

namespace {
std::function<int(Ttrnmain&, int)> g_mailCheck;
}

void SetMailCheckForTests(std::function<int(Ttrnmain& form, int which)> check) { g_mailCheck = std::move(check); }

int StartCheckRun(Ttrnmain& form, int which) { return g_mailCheck ? g_mailCheck(form, which) : form.RunMailCheck(which); }
