// Where the notification bar goes when it comes back into view.
#pragma once

struct TRect;
class Ttrnmain;

// Puts the bar back in its place inside the desktop work area. toFixed: when its position is fixed
// (MenuItem4) and it is elsewhere, it goes to POPUP POS_X, POS_Y if it lies wholly inside the work
// area there, and that also becomes its last position. toLast: then, when it is not at its last
// position and would lie wholly inside there, it goes there. Last it is pushed inside the work
// area, by its left and right edges, then its top and bottom edges.
void PlaceBarInWorkArea(Ttrnmain& f, bool toFixed, bool toLast);

// The bar moved off the tray icon. A notification area that reserves no screen space (a tray host
// without a strut) shows its icons inside the work area, and a bar over the icon hides it and takes
// its clicks. The bar goes diagonally beside the icon, towards the middle of the work area (above
// and left of an icon in the bottom right corner): off the icon's row and column, so it covers no
// other icon of a panel along either edge; then it is pushed inside the work area. A bar that does
// not cover the icon is returned as it is.
TRect BarOffTrayIcon(const TRect& area, const TRect& bar, const TRect& icon);

// While the bar stands where the program put it (Tray.BarAtDefaultPlace), moves it off the tray
// icon once the notification area shows where that is; its fixed and last position follow.
// Nothing while the icon's place is unknown.
void KeepBarOffTrayIcon(Ttrnmain& f);
