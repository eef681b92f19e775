// SIGTERM and SIGINT as the system's request to end the program (logout, system shutdown, kill,
// Ctrl-C), in place of the Windows end-of-session messages.
//
// A signal handler may do almost nothing, so the request travels into the event loop over a
// self-pipe: the handler writes one byte to it, and the program watches its read end (a
// QSocketNotifier) and ends in order from there. A second SIGTERM or SIGINT ends the process at once,
// by that signal's default action, even while the orderly end still waits for a step in hand (a
// POP3 server that does not answer).
//
// Until WatchEndSignals is called the signals keep their default action: a process that has nothing
// to end in order yet (still starting, waiting for an old instance) ends at once as before.
#pragma once

namespace tarn {

// Installs the handlers for SIGTERM and SIGINT (once per process; later calls return the same
// descriptor). Returns the read end of the self-pipe (non-blocking, close-on-exec), readable once a
// signal came; -1 when no pipe could be made, and the signals then keep their default action.
int WatchEndSignals();

// Empties the pipe. True when a signal came since the last call.
bool TakeEndSignals();

}  // namespace tarn
