// Test doors of the tray application's spine (start, scheduler, shutdown).
#pragma once

#include <functional>

class Ttrnmain;

// Replaces Ttrnmain::RunMailCheck where the scheduler, the manual check and the command-line
// modes start a check run; an empty function restores it.
void SetMailCheckForTests(std::function<int(Ttrnmain& form, int which)> check);
// The check run as the spine starts it (the test door when set). After a run during which the
// system asked the program to end (Ttrnmain::RequestEnd) the form is closed: the caller finds Closed
// set and does nothing more.
int StartCheckRun(Ttrnmain& form, int which);
