// Owners and places of the windows that open over others. A window opened while another holds the
// application modal (the management screen) must belong to it, or the window system gives it no
// input and may put it behind; an owned window stays in front of its owner and opens centred on it.
#pragma once

#include <QWidget>

#include "platform/inifile.h"
// The sizes of windows on the screen (FitOnScreen, UserSize …), which every window placed here
// goes through as well.
#include "tray/screenfit.h"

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
