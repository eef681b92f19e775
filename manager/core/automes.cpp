/*
 * Maps message types to icons and lays out the box, starting from the designed box's default
 * positions.
 */
#include "manager/core/automes.h"

#include <algorithm>

namespace {
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
}  // namespace

TAutoMesIcon AutoMessageIcon(int type) {
  switch (type) {
    case -1:
      return TAutoMesIcon::None;
    case MB_ICONERROR:
      return TAutoMesIcon::Error;
    case MB_ICONQUESTION:
      return TAutoMesIcon::Question;
    case MB_ICONWARNING:
      return TAutoMesIcon::Warning;
    case MB_ICONINFORMATION:
      return TAutoMesIcon::Information;
    default:
      return TAutoMesIcon::Other;
  }
}

TAutoMesLayout AutoMessageLayout(int labelWidth, int labelHeight, bool withIcon, bool multiLine) {
  TAutoMesLayout l;
  if (!withIcon) {
    l.LabelLeft = kMargin;
    l.ClientWidth = 2 * kMargin + labelWidth;
    // For a 300 by 40 label without icon: ClientWidth 324, ButtonTop 16+40+12 = 68, ButtonLeft
    // (324-89)/2 = 117, ClientHeight 68+21+12 = 101.
    l.ButtonTop = l.LabelTop + labelHeight + kMargin;
  } else {
    if (!multiLine) l.LabelTop = 20;
    l.ClientWidth = l.LabelLeft + labelWidth + kMargin;
    // Otherwise the button keeps its default top of 56.
    if (labelHeight > kIconSize) l.ButtonTop = l.LabelTop + labelHeight + 18;
  }
  l.ClientWidth = std::max(l.ClientWidth, kAutoMesButtonWidth);
  l.ButtonLeft = (l.ClientWidth - kAutoMesButtonWidth) / 2;
  l.ClientHeight = l.ButtonTop + kAutoMesButtonHeight + kMargin;
  return l;
}

void CentreOn(const TRect& window, int width, int height, int& left, int& top) {
  // A box larger than the window could get a negative offset; the max keeps it at 0.
  left = std::max(0, window.Left + (window.Right - window.Left - width) / 2);
  top = std::max(0, window.Top + (window.Bottom - window.Top - height) / 2);
}
