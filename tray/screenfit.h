// Windows inside the screen. A stored size, a size scaled by the desktop's dpi or a layout at a
// large font may be larger than the screen. Every top-level window and dialog goes through
// FitOnScreen when it is shown (the application's filter of KeepWindowsOnScreen), so that it opens
// inside the work area and its title bar and buttons stay where the user can reach them. A window
// that fits is left as it is.
//
// How a window is fitted, in order:
//   - the room: the work area of its screen less the frame the window manager gives it
//     (RoomOnScreen; before the window's own frame is known, the frame another window has);
//   - a window that would not fit and marked a part of itself (ScrollsWhenTooLarge) gets that part
//     in a scroll area, its row of buttons below it; a dialog of controls at their designed places
//     (no layout) gets its controls in a scroll area, its OK, cancel and default buttons below it
//     when they lie along its bottom;
//   - minimum sizes larger than the room are lowered to it, and a larger size is cut to it;
//   - once the window is shown and its own frame known it is fitted again, and its frame kept
//     inside the work area, for a moment after whenever the window manager moves or resizes it.
// A size cut here is not the user's: UserSize gives the size to store for the window (the one it
// was given, while it keeps the cut one), so that a smaller screen never overwrites the user's. The
// width and the height count apart: a window cut in its height that the user narrows keeps the
// height it was given. Nor is a pixel or two that a desktop scaled by a fraction rounds off a
// window's size the user's: UserSize gives the size the window was shown at where its own differs
// from it by no more than that.
//
// The frame functions at the end are shared with the placing of windows (tray/owner.h).
#pragma once

#include <QMargins>
#include <QPoint>
#include <QSize>

class QApplication;
class QBoxLayout;
class QWidget;

// The room the client area of `window` has on the work area of its screen: the work area less the
// frame the window manager gives it (the frame another window has while its own is not known).
QSize RoomOnScreen(const QWidget& window);

// Keeps `window` (a top-level window about to be shown, or just shown) no larger than
// RoomOnScreen: a larger size is cut to it, and minimum sizes larger than it are lowered to it. A
// window whose part was marked by ScrollsWhenTooLarge and that would not fit gets that part in a
// scroll area first; so does a dialog of controls at their designed places (no layout) that is
// larger or whose controls reach beyond its edge, its OK, cancel and default buttons kept below
// that area when they lie along its bottom. The size the window had stays its own (UserSize)
// while it keeps the size given here.
void FitOnScreen(QWidget& window);

// Marks `content`, an item of `window`'s top box layout, as the part that scrolls when the window
// would not fit on its screen: it then moves into a scroll area, and its last item (the row of the
// window's buttons) moves below that area, so the buttons stay on the screen.
void ScrollsWhenTooLarge(QWidget& window, QBoxLayout* content);

// The size to store for `window`, its width and its height each on its own: the one it was given
// (a stored size, its layout's) where FitOnScreen cut it that way and the user has not resized it
// that way since, or where its own differs from it only by the rounding of a desktop scaled by a
// fraction; else its own.
QSize UserSize(const QWidget& window);

// From now on every top-level window and dialog of the application that the window manager frames
// passes FitOnScreen when it is shown, and again once its frame is known; then its frame is kept
// inside the work area. Frameless windows (the tray icon, the bar, the pop-up) keep their own
// places and sizes.
void KeepWindowsOnScreen(QApplication& app);

// ---- Frames ----

// For a moment after a window is first shown the window manager may still move it (a dialog whose
// layout settles after its first showing is given back its old client position): its place and
// size are kept that long.
constexpr int kFrameSettleMs = 1000;

// The top-left corner that keeps a frame of `frame` at `at` inside the work area of the screen
// under `at` (its left and top edges first, where the title bar and the system menu are).
QPoint KeptOnScreen(const QWidget& window, QPoint at, QSize frame);

// The margins of a window's frame around its client area, as far as they are known: a shown
// window's from its native window (the widget's own may still be those before the window manager
// framed it).
QMargins OwnFrame(const QWidget& window);

// The frame another shown window has from the window manager; none when no window shows one.
QMargins OtherFrame(const QWidget& window);

// Puts the frame of a shown window at `wish`, kept on the screen, once the frame the window
// manager gave it is known (false while not): the client area is placed, below and right of the
// frame's margins. The widget's own frame may still be the one before the window manager framed
// the window, and a move by it would put the client area where the frame belongs.
bool PutFrameAt(QWidget& window, QPoint wish);
