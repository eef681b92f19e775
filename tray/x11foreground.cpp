#include "tray/x11foreground.h"

#ifdef TARN_HAVE_X11

#include <vector>

#include "platform/cp932.h"

// Last: Xlib's macros (None, Status, Success ...) would clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tray/x11errors.h"

namespace {

// Window titles are read up to this many bytes: more than the 1023 CP932 bytes the test compares,
// also for UTF-8 titles, whose Japanese characters take three bytes instead of two.
constexpr long kTextMaxLongs = 1024;  // in 32-bit units: 4096 bytes

// A property of 8-bit items as bytes; false when it is missing or of another type (AnyPropertyType
// takes any type, which is then reported).
bool ReadBytes(Display* d, Window w, Atom property, Atom type, std::string& out, Atom* actualOut = nullptr) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, kTextMaxLongs, False, type, &actual, &format, &items, &after, &data) !=
      Success) {
    return false;
  }
  const bool ok = data && format == 8 && actual != None;
  if (ok) out.assign(reinterpret_cast<const char*>(data), items);
  if (data) XFree(data);
  if (ok && actualOut) *actualOut = actual;
  return ok;
}

// A property of 32-bit items (CARDINAL, ATOM, WINDOW): Xlib hands them over as longs.
bool ReadLongs(Display* d, Window w, Atom property, Atom type, long maxItems, std::vector<unsigned long>& out) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, maxItems, False, type, &actual, &format, &items, &after, &data) != Success) {
    return false;
  }
  const bool ok = data && format == 32 && actual == type;
  if (ok) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.assign(values, values + items);
  }
  if (data) XFree(data);
  return ok;
}

// A UTF-8 text cut at kTextMaxLongs may end inside a character: the broken tail is dropped rather
// than shown as a replacement character.
void DropBrokenTail(std::string& utf8) {
  size_t i = utf8.size(), back = 0;
  while (i > 0 && back < 4 && (static_cast<unsigned char>(utf8[i - 1]) & 0xC0) == 0x80) --i, ++back;
  if (i == 0) return;
  const auto lead = static_cast<unsigned char>(utf8[i - 1]);
  const size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (lead >= 0xC0 && back < need) utf8.resize(i - 1);
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (unsigned char c : text) tarn::AppendUtf8(out, c);
  return out;
}

}  // namespace

struct TX11ForegroundReader::TImpl {
  Display* display = nullptr;
  Atom activeWindow = None, wmState = None, fullScreen = None, wmName = None, utf8String = None;
  Atom frameExtents = None, windowType = None, typeDesktop = None, compoundText = None;

  // The window's title as CP932 text ("" when it has none).
  std::string Title(Window w) {
    std::string text;
    if (ReadBytes(display, w, wmName, utf8String, text)) {
      DropBrokenTail(text);
      return tarn::FromUtf8(text);
    }
    Atom type = None;
    if (!ReadBytes(display, w, XA_WM_NAME, AnyPropertyType, text, &type)) return {};
    if (type == utf8String) {
      DropBrokenTail(text);
      return tarn::FromUtf8(text);
    }
    if (type == XA_STRING) return tarn::FromUtf8(Latin1ToUtf8(text));
    if (type == compoundText) {
      XTextProperty property{};
      property.value = reinterpret_cast<unsigned char*>(text.data());
      property.encoding = type;
      property.format = 8;
      property.nitems = text.size();
      char** list = nullptr;
      int count = 0;
      std::string converted;
      if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
        for (int i = 0; i < count; ++i) converted += list[i];
        XFreeStringList(list);
        return tarn::FromUtf8(converted);
      }
    }
    return text;
  }

  // The class part of WM_CLASS ("" when it has none).
  std::string ClassName(Window w) {
    XClassHint hint{};
    if (!XGetClassHint(display, w, &hint)) return {};
    std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (name.size() > 4096) name.resize(4096);
    return name;
  }

  bool HasStateFullScreen(Window w) {
    std::vector<unsigned long> atoms;
    if (!ReadLongs(display, w, wmState, XA_ATOM, 64, atoms)) return false;
    for (unsigned long a : atoms)
      if (a == fullScreen) return true;
    return false;
  }

  bool IsDesktopWindow(Window w) {
    std::vector<unsigned long> atoms;
    if (!ReadLongs(display, w, windowType, XA_ATOM, 16, atoms)) return false;
    for (unsigned long a : atoms)
      if (a == typeDesktop) return true;
    return false;
  }

  void Snapshot(Window w, TWindowSnapshot& s) {
    s = TWindowSnapshot{};
    s.Title = Title(w);
    s.ClassName = ClassName(w);
    s.FullScreenState = HasStateFullScreen(w);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, w, &attributes)) return;
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, w, attributes.root, 0, 0, &x, &y, &child)) return;
    // The frame around the client area: the window manager's decoration and the X border.
    long left = attributes.border_width, right = left, top = left, bottom = left;
    std::vector<unsigned long> extents;
    if (ReadLongs(display, w, frameExtents, XA_CARDINAL, 4, extents) && extents.size() == 4) {
      left += static_cast<long>(extents[0]);
      right += static_cast<long>(extents[1]);
      top += static_cast<long>(extents[2]);
      bottom += static_cast<long>(extents[3]);
    }
    s.RectsKnown = true;
    s.ClientWidth = attributes.width;
    s.ClientHeight = attributes.height;
    s.WindowRect = TRect{static_cast<int>(x - left), static_cast<int>(y - top),
                         static_cast<int>(x + attributes.width + right), static_cast<int>(y + attributes.height + bottom)};
  }
};

TX11ForegroundReader::TX11ForegroundReader(const std::string& displayName) : impl_(std::make_unique<TImpl>()) {
  Display* d = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (!d) return;
  impl_->display = d;
  impl_->activeWindow = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  impl_->wmState = XInternAtom(d, "_NET_WM_STATE", False);
  impl_->fullScreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  impl_->wmName = XInternAtom(d, "_NET_WM_NAME", False);
  impl_->utf8String = XInternAtom(d, "UTF8_STRING", False);
  impl_->frameExtents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  impl_->windowType = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  impl_->typeDesktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  impl_->compoundText = XInternAtom(d, "COMPOUND_TEXT", False);
}

TX11ForegroundReader::~TX11ForegroundReader() {
  if (impl_->display) XCloseDisplay(impl_->display);
}

bool TX11ForegroundReader::Available() const { return impl_->display != nullptr; }

bool TX11ForegroundReader::Query(TForegroundWindows& windows, const TRect& desktop) {
  Display* d = impl_->display;
  if (!d) return false;
  TQuietErrors quiet(d);
  const Window root = DefaultRootWindow(d);
  std::vector<unsigned long> active;
  if (!ReadLongs(d, root, impl_->activeWindow, XA_WINDOW, 1, active) || active.empty() || active[0] == None) return false;
  const Window front = active[0];
  // The desktop's own window (icons on the background) in front is the desktop, not a program
  // covering it, as Windows' "Program Manager" was.
  if (front == root || impl_->IsDesktopWindow(front)) return false;

  TForegroundWindows result;
  if (desktop.Right > desktop.Left && desktop.Bottom > desktop.Top) {
    result.Desktop = desktop;
  } else {
    XWindowAttributes rootAttributes{};
    if (!XGetWindowAttributes(d, root, &rootAttributes)) return false;
    result.Desktop = TRect{0, 0, rootAttributes.width, rootAttributes.height};
  }
  impl_->Snapshot(front, result.Foreground);
  Window owner = None;
  if (XGetTransientForHint(d, front, &owner) && owner != None && owner != root && owner != front) {
    result.HasParent = true;
    impl_->Snapshot(owner, result.Parent);
  }
  windows = std::move(result);
  return true;
}

#else  // built without Xlib

struct TX11ForegroundReader::TImpl {};
TX11ForegroundReader::TX11ForegroundReader(const std::string&) : impl_(std::make_unique<TImpl>()) {}
TX11ForegroundReader::~TX11ForegroundReader() = default;
bool TX11ForegroundReader::Available() const { return false; }
bool TX11ForegroundReader::Query(TForegroundWindows&, const TRect&) { return false; }

#endif
