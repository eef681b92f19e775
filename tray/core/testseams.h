// Test doors of the tray application's spine (start, scheduler, shutdown).
#pragma once

#include <functional>

class Ttrnmain;

// Replaces Ttrnmain::RunMailCheck where the scheduler, the manual check and the command-line
// modes start a check run; an empty function restores it.
void SetMailCheckForTests(std::function<int(Ttrnmain& form, int which)> check);
// The check run as the spine starts it (the test door when set).
int StartCheckRun(Ttrnmain& form, int which);
