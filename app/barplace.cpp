/*
 * Keeps the notification bar inside the desktop work area and off the tray icon, working only
 * through the view's BarRect, MoveBar, DesktopWorkArea and TrayIconRect. PlaceBarInWorkArea may
 * send the bar to its fixed place, then to its last place, each only when the whole bar fits
 * there, and then clamps it into the area. Each MoveBar is followed by a fresh BarRect, so every
 * later step starts from where the bar really stands. KeepBarOffTrayIcon relies on the pure
 * BarOffTrayIcon, and when it moves the bar it copies the new corner into the Tray's fixed and
 * last positions.
 */
#include "app/barplace.h"

#include <algorithm>

#include "app/trnmain.h"

namespace {

// Half-open edges: rectangles that only share an edge (a.Right == b.Left) do not overlap.
bool Overlap(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

bool FitsIn(const TRect& area, int left, int top, int width, int height) {
  return left >= area.Left && left + width <= area.Right && top >= area.Top && top + height <= area.Bottom;
}

}  // namespace

void PlaceBarInWorkArea(Ttrnmain& f, bool toFixed, bool toLast) {
  TMainView& view = f.View();
  const TRect area = view.DesktopWorkArea();
  TRect bar = view.BarRect();
  const int width = bar.Right - bar.Left, height = bar.Bottom - bar.Top;
  // The fixed place also becomes the last place, so a toLast step in the same call finds the bar
  // already there and does nothing.
  if (toFixed && f.MenuItem4Checked && (bar.Left != f.Tray.BarFixedLeft || bar.Top != f.Tray.BarFixedTop) &&
      FitsIn(area, f.Tray.BarFixedLeft, f.Tray.BarFixedTop, width, height)) {
    f.Tray.BarLastLeft = f.Tray.BarFixedLeft;
    f.Tray.BarLastTop = f.Tray.BarFixedTop;
    view.MoveBar(f.Tray.BarFixedLeft, f.Tray.BarFixedTop);
    bar = view.BarRect();
  }
  if (toLast && (bar.Left != f.Tray.BarLastLeft || bar.Top != f.Tray.BarLastTop) &&
      FitsIn(area, f.Tray.BarLastLeft, f.Tray.BarLastTop, width, height)) {
    view.MoveBar(f.Tray.BarLastLeft, f.Tray.BarLastTop);
    bar = view.BarRect();
  }
  // Left edge first, then the right edge wins, so a bar wider than the area ends left of
  // area.Left. E.g. area 0..1000 and a bar 200 wide at 900: 900 + 200 > 1000, so left becomes 800.
  int left = std::max(bar.Left, area.Left);
  if (left + width > area.Right) left = area.Right - width;
  int top = std::max(bar.Top, area.Top);
  if (top + height > area.Bottom) top = area.Bottom - height;
  if (left != bar.Left || top != bar.Top) view.MoveBar(left, top);
}

TRect BarOffTrayIcon(const TRect& area, const TRect& bar, const TRect& icon) {
  if (!Overlap(bar, icon)) return bar;
  const int width = bar.Right - bar.Left, height = bar.Bottom - bar.Top;
  // Sides compared by doubled centres: no rounding.
  int left = icon.Left + icon.Right > area.Left + area.Right ? icon.Left - width : icon.Right;
  int top = icon.Top + icon.Bottom > area.Top + area.Bottom ? icon.Top - height : icon.Bottom;
  left = std::max(left, area.Left);
  if (left + width > area.Right) left = area.Right - width;
  top = std::max(top, area.Top);
  if (top + height > area.Bottom) top = area.Bottom - height;
  return TRect{left, top, left + width, top + height};
}

void KeepBarOffTrayIcon(Ttrnmain& f) {
  TMainView& view = f.View();
  TRect icon;
  // A bar the user has placed is left where it is.
  if (!f.Tray.BarAtDefaultPlace || !view.TrayIconRect(icon)) return;
  const TRect bar = view.BarRect();
  const TRect moved = BarOffTrayIcon(view.DesktopWorkArea(), bar, icon);
  if (moved.Left == bar.Left && moved.Top == bar.Top) return;
  view.MoveBar(moved.Left, moved.Top);
  // Fixed and last follow the move, so the toFixed and toLast steps of PlaceBarInWorkArea do not
  // pull the bar back over the icon.
  f.Tray.BarFixedLeft = f.Tray.BarLastLeft = moved.Left;
  f.Tray.BarFixedTop = f.Tray.BarLastTop = moved.Top;
}
