// Where the notification bar goes when it comes back into view.
#pragma once

class Ttrnmain;

// Puts the bar back in its place inside the desktop work area. toFixed: when its position is fixed
// (MenuItem4) and it is elsewhere, it goes to POPUP POS_X, POS_Y if it lies wholly inside the work
// area there, and that also becomes its last position. toLast: then, when it is not at its last
// position and would lie wholly inside there, it goes there. Last it is pushed inside the work
// area, by its left and right edges, then its top and bottom edges.
void PlaceBarInWorkArea(Ttrnmain& f, bool toFixed, bool toLast);
