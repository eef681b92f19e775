/*
 * Holds the single program-wide check-run record and hands it out by reference.
 */
#include "app/checkstate.h"

namespace {
TCheckRunState g_state;
}

TCheckRunState& CheckRunState() { return g_state; }
void ResetCheckRunState() { g_state = TCheckRunState{}; }
