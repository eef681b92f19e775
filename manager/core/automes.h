// The self-closing message box Ttrnautomes without its window: the icon a message type gives and
// the layout of its icon, text and OK button.
#pragma once

#include "app/trnmain.h"

// The message types of the callers, with the values of the Windows message-box icons; -1 is a box
// without icon and without sound.
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;

// The designed box: client area 449 by 89, icon 32 by 32 at (12, 12), label at (68, 16), OK button
// 89 by 21 at (144, 56), closing after 2000 ms.
inline constexpr int kAutoMesTimeoutMs = 2000;
inline constexpr int kAutoMesButtonWidth = 89;
inline constexpr int kAutoMesButtonHeight = 21;

enum class TAutoMesIcon { None, Error, Question, Warning, Information, Other };
TAutoMesIcon AutoMessageIcon(int type);

struct TAutoMesLayout {
  int LabelLeft = 68, LabelTop = 16;
  int ButtonLeft = 144, ButtonTop = 56;
  int ClientWidth = 449, ClientHeight = 89;
};
// The layout for a label of this size. Without icon the label moves to the left margin; with one,
// a single line moves down level with the icon and a label higher than the icon pushes the button
// down. The box is never narrower than its button, which stands centred.
TAutoMesLayout AutoMessageLayout(int labelWidth, int labelHeight, bool withIcon, bool multiLine);

// The box centred on the window it was opened over, each coordinate at least 0.
void CentreOn(const TRect& window, int width, int height, int& left, int& top);
