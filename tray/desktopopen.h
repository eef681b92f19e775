// Child processes of the windows: their end heard from the event loop, and the desktop's opener
// (tarn::RunOpenCommands) awaited that way for the windows that have no main view at hand (F1 and
// the help items).
#pragma once

#include <functional>
#include <string>

class QObject;

// Calls ended with the wait status from context's event loop once the child pid has ended, and
// reaps it; the loop goes on meanwhile. Nothing is called once context is gone.
void WatchChild(QObject* context, int pid, std::function<void(int status)> ended);

// Hands a file, folder or address to the desktop's program for it and returns at once;
// done(opened) from the event loop once that is known (see TMainView::OpenDocument).
void OpenOnDesktop(const std::string& target, std::function<void(bool opened)> done);
