// Owners and places of the windows that open over others. A window opened while another holds the
// application modal (the management screen) must belong to it, or the window system gives it no
// input and may put it behind; an owned window stays in front of its owner and opens centred on it.
#pragma once

#include <QWidget>

#include "platform/inifile.h"

class QApplication;
class QBoxLayout;

// The owner a window opened now gets: `wanted` (its window) when that is on screen; else the
// window that holds the application modal, when one is up; else none (the desktop).
QWidget* WindowOwner(QWidget* wanted);

// Puts the top-left corner of `window`'s frame (its title bar included) at `at`, kept inside the
// work area of the screen under `at` so that the title bar stays where the user can take it.
// A plain move() is not enough: a top-level window resized between the making of its native window
// and its showing (one that grows to fit its texts) is placed by its client area, its title bar
// above a window stored at the top of the screen; the frame is put at its place again once the
// window is shown and its frame known.
void MoveFrameOnScreen(QWidget& window, QPoint at);

// Moves `window` (not yet shown) so that it is centred on `owner` when that is on screen, else on
// the desktop's work area; kept inside the work area.
void CentreWindow(QWidget& window, QWidget* owner);

// Places `window` at the position stored under `section` POS_X and POS_Y of `ini`; where none is
// stored yet it opens centred on `owner` (CentreWindow).
void PlaceWindow(QWidget& window, const tarn::IniFile& ini, const char* section, QWidget* owner);

// ---- Sizes inside the screen ----
// A stored size, a size scaled by the desktop's dpi or a layout at a large font may be larger than
// the screen. Every top-level window and dialog goes through FitOnScreen when it is shown (the
// application's filter of KeepWindowsOnScreen), so that it opens inside the work area and its
// title bar and buttons stay where the user can reach them. A window that fits is left as it is.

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

// The size to store for `window`: the size it was given (a stored size, its layout's) while
// FitOnScreen has cut it and the user has not resized it since; else its own.
QSize UserSize(const QWidget& window);

// From now on every top-level window and dialog of the application that the window manager frames
// passes FitOnScreen when it is shown, and again once its frame is known; then its frame is kept
// inside the work area. Frameless windows (the tray icon, the bar, the pop-up) keep their own
// places and sizes.
void KeepWindowsOnScreen(QApplication& app);
