// The place of the new-mail pop-up TFormPopUp when nothing has placed it: used by the check run,
// which shows the pop-up after a run that notified mail, and by the pop-up window itself.
#pragma once

#include "settings/settings.h"

// Where the pop-up goes when nothing has placed it: (POPH_X, POPH_Y) when these are not both
// -999999, else centred on (DSKC_X, DSKC_Y) when those are not both -999999, else centred in the
// work area, its left and top edges not outside the area's.
void PopUpPlace(const TSettings& settings, int width, int height, int areaLeft, int areaTop, int areaRight,
                int areaBottom, int& left, int& top);
