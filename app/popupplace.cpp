#include "app/popupplace.h"

#include <algorithm>

namespace {
constexpr int kUnsetPlace = -999999;
}  // namespace

void PopUpPlace(const TSettings& settings, int width, int height, int areaLeft, int areaTop, int areaRight,
                int areaBottom, int& left, int& top) {
  const auto& d = settings.Debug;
  if (d.POPH_X != kUnsetPlace || d.POPH_Y != kUnsetPlace) {
    left = d.POPH_X;
    top = d.POPH_Y;
  } else if (d.DSKC_X != kUnsetPlace || d.DSKC_Y != kUnsetPlace) {
    left = d.DSKC_X - width / 2;
    top = d.DSKC_Y - height / 2;
  } else {
    // Centred on the work area where it really lies (a panel on the left or at the top, a screen to
    // the right of another), and never starting left of it or above it.
    left = std::max(areaLeft, areaLeft + (areaRight - areaLeft - width) / 2);
    top = std::max(areaTop, areaTop + (areaBottom - areaTop - height) / 2);
  }
}
