// A desktop as a user has it, for what only a real window system shows (focus, modality, menus,
// the notification area): Xvfb on a display number of its own choosing (other programs may run X
// servers at the same time), openbox as the window manager and trayer as the notification area,
// started once per test process and stopped when it ends, and the Qt application on it (xcb) with
// the program's Japanese texts and fonts. Mouse and keys go through the X server (xdotool), as a
// user's do; what the screen shows is read back from the server (XGetImage).
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/xvfb.h"
#include "tray/core/process.h"
#include "tray/qtext.h"
#include "tray/screenfit.h"

// Xlib after Qt, and its macros that clash with Qt's names gone.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef None
#undef Bool
#undef Status
#undef Unsorted
#undef CursorShape
#undef FontChange
#undef Button1
#undef Button2
#undef Button3
#undef Button4
#undef Button5

namespace desktoptest {

inline bool OnPath(const char* program) { return !tarn::FindProgram(program).empty(); }

// Starts `argv` in the background; it gets SIGTERM when this process ends, however it ends.
inline pid_t Spawn(const std::vector<std::string>& argv, int keepFd = -1) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) ::close(fd);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// Runs a short program to its end; true when it exited with 0.
inline bool Run(const std::vector<std::string>& argv) {
  const pid_t pid = Spawn(argv);
  if (pid < 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class TX11Desktop {
 public:
  static constexpr int kWidth = 1600, kHeight = 1000;

  // The screen's size in pixels: kWidth x kHeight, unless a test asks for another (a laptop's);
  // set, as XftDpi, before the desktop's first use.
  static QSize& ScreenSize() {
    static QSize size(kWidth, kHeight);
    return size;
  }

  // The desktop's scale as the desktop sets it for its programs (the X resource Xft.dpi, 96 at
  // 100 %); called before the desktop's first use, since the application reads it when it starts.
  static int& XftDpi() {
    static int dpi = 0;  // none set: the server's own
    return dpi;
  }

  // The desktop of this process, started on first use.
  static TX11Desktop& Get() {
    static TX11Desktop desktop;
    return desktop;
  }

  // Empty when the desktop is up; else why not. `Skippable` tells that no X server could start.
  const std::string& Failure() const { return failure_; }
  bool Skippable() const { return skippable_; }
  Display* D() const { return d_; }

  // Mouse and keys through the X server.
  static bool Click(int x, int y, int button) {
    return Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
  }
  static bool DoubleClick(int x, int y) {
    return Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "2", "--delay", "80", "1"});
  }
  static bool Key(const std::string& keys) { return Run({"xdotool", "key", "--clearmodifiers", keys}); }
  static bool Type(const std::string& text) { return Run({"xdotool", "type", "--delay", "20", text}); }

  // What the screen shows in `area` (root coordinates), read from the server.
  QImage Shot(const QRect& area) const {
    const QRect r = area.intersected(QRect(QPoint(0, 0), ScreenSize()));
    if (r.isEmpty()) return {};
    XImage* image = XGetImage(d_, DefaultRootWindow(d_), r.x(), r.y(), static_cast<unsigned>(r.width()),
                              static_cast<unsigned>(r.height()), AllPlanes, ZPixmap);
    if (!image) return {};
    QImage out(r.size(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y)
      for (int x = 0; x < r.width(); ++x) out.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)) | 0xFF000000u);
    XDestroyImage(image);
    return out;
  }

  // The window is mapped and viewable on the server.
  bool Viewable(const QWidget& w) const {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d_, static_cast<Window>(w.winId()), &a)) return false;
    return a.map_state == IsViewable;
  }

  // The window manager's active window (_NET_ACTIVE_WINDOW), or 0.
  Window ActiveWindow() const {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window active = 0;
    if (XGetWindowProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        data && n == 1)
      active = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return active;
  }

  // The top-level client windows in the window manager's stacking order, bottom first.
  std::vector<Window> Stacking() const {
    std::vector<Window> out;
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_CLIENT_LIST_STACKING", False), 0, 1024,
                           False, XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        data)
      out.assign(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + n);
    if (data) XFree(data);
    return out;
  }

  // The notification area: trayer along the bottom edge, right-aligned, 28 pixels high. With a
  // strut it reserves its band (the work area ends above it, as the desktop starts it); without
  // one it lies inside the work area, as stalonetray and other tray hosts do. True once it owns the
  // tray selection and the work area shows it (a test's windows read the work area at once).
  bool StartTrayHost(bool strut) {
    StopTrayHost();
    std::vector<std::string> argv = {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                     "--height", std::to_string(kTrayHeight), "--SetDockType", "true",
                                     "--expand", "true", "--transparent", "false", "--tint", "0xc0c0c0"};
    if (strut) argv.insert(argv.end(), {"--SetPartialStrut", "true"});
    const int bottom = strut ? ScreenSize().height() - kTrayHeight : ScreenSize().height();
    // On a busy machine trayer now and then owns the tray without its band ever reaching the work
    // area: it is started again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) StopTrayHost();
      trayPid_ = Spawn(argv);
      if (!WaitFor([this] { return XGetSelectionOwner(d_, TrayAtom()) != 0; })) continue;
      if (WaitFor([this, bottom] { return WorkAreaBottom() == bottom; }, 5)) return true;
    }
    return false;
  }
  // Ends the notification area; true once its selection and its band are gone.
  bool StopTrayHost() {
    if (trayPid_ <= 0) return true;
    ::kill(trayPid_, SIGTERM);
    ::waitpid(trayPid_, nullptr, 0);
    trayPid_ = -1;
    return WaitFor([this] { return XGetSelectionOwner(d_, TrayAtom()) == 0 && WorkAreaBottom() == ScreenSize().height(); });
  }
  static constexpr int kTrayHeight = 28;

  // The application is left to the process's end: widgets of the tests may outlive this.
  ~TX11Desktop() {
    if (trayPid_ > 0) {
      ::kill(trayPid_, SIGTERM);
      ::waitpid(trayPid_, nullptr, 0);
    }
    if (d_) XCloseDisplay(d_);
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      ::kill(*it, SIGTERM);
      ::waitpid(*it, nullptr, 0);
    }
  }

  // The window manager's work area (_NET_WORKAREA of the first desktop), in the device's pixels;
  // empty when it has none.
  QRect WorkArea() const {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    QRect area;
    if (XGetWindowProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_WORKAREA", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data && n == 4) {
      const auto* v = reinterpret_cast<const long*>(data);
      area = QRect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]));
    }
    if (data) XFree(data);
    return area;
  }

  // The window manager's frame around window, as the X server has it (in the device's pixels):
  // what the screen shows, whatever Qt has learnt of the frame so far.
  QRect FrameOf(const QWidget& window) const {
    ::Window top = static_cast<::Window>(window.winId()), root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    while (XQueryTree(d_, top, &root, &parent, &children, &count)) {
      if (children) XFree(children);
      if (!parent || parent == root) break;
      top = parent;
    }
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d_, top, &a)) return {};
    return QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
  }

 private:
  TX11Desktop() {
    if (!tarn::test::Xvfb::Installed()) {
      Fail("Xvfb is not installed (Debian package xvfb, see scripts/deps.sh)", true);
      return;
    }
    for (const char* program : {"openbox", "trayer", "xdotool"}) {
      if (!OnPath(program)) {
        Fail(std::string(program) + " is not installed (see scripts/deps.sh)", false);
        return;
      }
    }
    xvfb_ = std::make_unique<tarn::test::Xvfb>(std::to_string(ScreenSize().width()) + "x" + std::to_string(ScreenSize().height()) + "x24");
    if (xvfb_->Name().empty()) {
      Fail("Xvfb did not start", true);
      return;
    }
    const std::string& display = xvfb_->Name();
    ::setenv("DISPLAY", display.c_str(), 1);
    // The tray icon goes to the XEmbed notification area, not to a session bus's watcher.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("WAYLAND_DISPLAY");
    d_ = XOpenDisplay(display.c_str());
    if (!d_) { Fail("cannot open the display of Xvfb", true); return; }
    XSelectInput(d_, DefaultRootWindow(d_), PropertyChangeMask | StructureNotifyMask);

    children_.push_back(Spawn({"openbox", "--sm-disable"}));
    if (!WaitFor([this] { return HasProperty("_NET_SUPPORTING_WM_CHECK"); }))
      { Fail("openbox did not start", false); return; }
    if (!StartTrayHost(true)) {
      Fail("trayer did not start (work area bottom " + std::to_string(WorkAreaBottom()) + ", tray owner " +
               std::to_string(XGetSelectionOwner(d_, TrayAtom())) + ")",
           false);
      return;
    }

    if (XftDpi() > 0) {
      // What xrdb puts on the root window for the desktop's programs.
      const std::string resources = "Xft.dpi:\t" + std::to_string(XftDpi()) + "\n";
      XChangeProperty(d_, DefaultRootWindow(d_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
      XSync(d_, False);
    }
    static int argc = 1;
    static char name[] = "test_x11desktop";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    app_ = new QApplication(argc, argv);
    SetupJapaneseDesktop(*app_);
    KeepWindowsOnScreen(*app_);
  }

  void Fail(const std::string& why, bool skippable) {
    failure_ = why;
    skippable_ = skippable;
  }

  Atom TrayAtom() const { return XInternAtom(d_, "_NET_SYSTEM_TRAY_S0", False); }

  // The bottom of the work area, or -1.
  int WorkAreaBottom() const {
    const QRect area = WorkArea();
    return area.isNull() ? -1 : area.y() + area.height();
  }

  bool HasProperty(const char* name) {
    Atom type = 0;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, name, False), 0, 1, False, AnyPropertyType, &type,
                       &format, &n, &after, &data);
    if (data) XFree(data);
    return type != 0;
  }

  // Waits on the root window's events until `ready` holds (at most `seconds`).
  template <typename F>
  bool WaitFor(F ready, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, 100);
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
      }
    }
    return true;
  }

  std::unique_ptr<tarn::test::Xvfb> xvfb_;
  Display* d_ = nullptr;
  QApplication* app_ = nullptr;
  std::vector<pid_t> children_;
  pid_t trayPid_ = -1;
  std::string failure_;
  bool skippable_ = false;
};

}  // namespace desktoptest

// In a test body: the desktop, or a skip (no X server can start) or a failure (a part of it is
// missing or did not start).
#define TARN_REQUIRE_DESKTOP()                                                         \
  do {                                                                                 \
    const auto& desktop_ = desktoptest::TX11Desktop::Get();                            \
    if (!desktop_.Failure().empty()) {                                                 \
      if (desktop_.Skippable()) GTEST_SKIP() << desktop_.Failure();                    \
      FAIL() << desktop_.Failure();                                                    \
    }                                                                                  \
  } while (false)
