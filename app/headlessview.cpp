// THeadlessMainView: the window operations of the start, the scheduler, the tray messages and the
// shutdown. Each records its call; the bar keeps the state the calls gave it, so the scheduler's
// placement can be followed without a window.
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

#include "app/trnmain.h"

// Windows holds the window classes the test declares present; CloseWindow takes entries out of it.
bool THeadlessMainView::WindowExists(std::string_view windowClass) {
  return std::find(Windows.begin(), Windows.end(), windowClass) != Windows.end();
}
bool THeadlessMainView::IsMainFormActive() { return MainFormActive; }
void THeadlessMainView::BringToFront() { Calls.push_back("BringToFront"); }

bool THeadlessMainView::BarVisible() { return BarShown; }
TRect THeadlessMainView::BarRect() { return Bar; }
// Records whether topmost was asked for, so Calls tells ShowBar(true) from ShowBar(false).
void THeadlessMainView::ShowBar(bool topMost) {
  Calls.push_back(topMost ? "ShowBar topmost" : "ShowBar");
  BarShown = true;
  BarTopMost = topMost;
}
void THeadlessMainView::HideBar() {
  Calls.push_back("HideBar");
  BarShown = false;
}
// Only the corner moves and the size is kept, so the placement code sees the size it measured.
// E.g. Bar {0,0,300,80} and MoveBar(10,20) give {10,20,310,100}.
void THeadlessMainView::MoveBar(int left, int top) {
  Calls.push_back("MoveBar " + std::to_string(left) + " " + std::to_string(top));
  const int width = Bar.Right - Bar.Left, height = Bar.Bottom - Bar.Top;
  Bar = TRect{left, top, left + width, top + height};
}
void THeadlessMainView::SetBarTopMost(bool topMost) { BarTopMost = topMost; }
bool THeadlessMainView::Label1Visible() { return Label1Shown; }
void THeadlessMainView::SetLabel1Visible(bool visible) { Label1Shown = visible; }
TRect THeadlessMainView::DesktopWorkArea() { return WorkArea; }
// With no icon place set, rect is left untouched and false is returned, so KeepBarOffTrayIcon does
// nothing.
bool THeadlessMainView::TrayIconRect(TRect& rect) {
  if (TrayIcon) rect = *TrayIcon;
  return TrayIcon.has_value();
}

// Runs the built callback at once, as if the screen had finished building.
void THeadlessMainView::OpenManagementScreen(int page, const std::function<void()>& built) {
  Calls.push_back("OpenManagementScreen " + std::to_string(page));
  if (built) built();
}
void THeadlessMainView::OpenManualDelete() { Calls.push_back("OpenManualDelete"); }
void THeadlessMainView::ShowHintWindow() { Calls.push_back("ShowHintWindow"); }
void THeadlessMainView::PopupTrayMenu() { Calls.push_back("PopupTrayMenu"); }
void THeadlessMainView::UpdateToolMenu() { Calls.push_back("UpdateToolMenu"); }
void THeadlessMainView::ClearNewMailAlert() { Calls.push_back("ClearNewMailAlert"); }
bool THeadlessMainView::PlaySoundFile(const std::string& path) {
  Calls.push_back("PlaySoundFile " + path);
  return SoundResult;
}
// done runs synchronously with OpenResult, so the test chooses whether the open succeeded.
void THeadlessMainView::OpenDocument(const std::string& target, std::function<void(bool opened)> done) {
  Calls.push_back("OpenDocument " + target);
  if (done) done(OpenResult);
}
// Ending the message loop counts as a normal exit, code 0.
void THeadlessMainView::QuitMessageLoop() {
  Calls.push_back("QuitMessageLoop");
  ExitCode = 0;
}
void THeadlessMainView::ExitProcess(int code) {
  Calls.push_back("ExitProcess " + std::to_string(code));
  ExitCode = code;
}

// Only the first entry of that class is erased; a duplicate stays listed.
void THeadlessMainView::CloseWindow(std::string_view windowClass) {
  Calls.push_back("CloseWindow " + std::string(windowClass));
  auto it = std::find(Windows.begin(), Windows.end(), windowClass);
  if (it != Windows.end()) Windows.erase(it);
}

// ---- The recording view's prompts ----

bool THeadlessMainView::ShowPasswordPrompt(int x, int y, std::string& text) {
  // Each prompt records the text it was shown, then answers with the next entry of
  // PasswordAnswers. Once these run out, it counts as cancelled and leaves text as it was.
  Calls.push_back("ShowPasswordPrompt " + std::to_string(x) + " " + std::to_string(y));
  PromptTexts.push_back(text);
  if (passwordsAnswered_ >= PasswordAnswers.size()) return false;
  text = PasswordAnswers[passwordsAnswered_++];
  return true;
}

void THeadlessMainView::ShowAboutBox(const std::string& productName, int, int) {
  Calls.push_back("ShowAboutBox " + productName);
}

// ---- Child processes of a view without an event loop ----

void TMainView::WatchChildEnd(int pid, std::function<void(int status)> ended) {
  // Blocks until the child ends, since without an event loop there is nothing else to wait in. It
  // retries on EINTR so that a signal does not end the wait early.
  int status = 0;
  pid_t waited;
  do waited = ::waitpid(pid, &status, 0);
  while (waited < 0 && errno == EINTR);
  // ECHILD: someone else reaped it; it has ended all the same.
  if (waited < 0) status = 0;
  // ended gets the raw waitpid status, or 0 when none could be had.
  ended(status);
}
