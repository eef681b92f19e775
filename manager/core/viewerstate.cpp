/*
 * Holds the screen's single state record; ResetViewerState restores defaults.
 */
#include "manager/core/viewerstate.h"

namespace {
TViewerState g_state;
}

TViewerState& ViewerState() { return g_state; }
void ResetViewerState() { g_state = TViewerState{}; }
