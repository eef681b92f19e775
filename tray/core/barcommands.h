// What the notification bar does besides drawing its text: its context menu PopupMenu2 (notification
// settings, font, background colour, fixed position, hide), its hide button, the hover strip that
// moves or hides it, and hiding it until something shows it again. The handlers are members of the
// main form (declared with it); this header holds the few window operations they need beyond
// TMainView.
//
// The bar dialogs hold the scheduler off while they are open (Busy, and Timer1's Tag 1, so that a
// tick shows the stopped state and goes no further), and the tray shows the paused look meanwhile.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "settings/fontfile.h"

class TBarView {
 public:
  virtual ~TBarView() = default;
  // The bar's context menu opens on a right click (true) or not at all (false).
  virtual void SetBarMenuAutoPopup(bool on) = 0;
  // The hide button's bevel: lowered (down) or raised, repainted at once.
  virtual void SetHideButtonDown(bool down) = 0;
  // The panel's background colour, at once.
  virtual void SetPanelColour(TColor colour) = 0;
  // The font dialog ("通知バーのフォント") and the colour dialog ("通知バーの背景色"), modal, on the
  // value given; true when the user confirmed, with the chosen value in it.
  virtual bool RunFontDialog(TFontSpec& font) = 0;
  virtual bool RunColourDialog(TColor& colour) = 0;
  // The notification settings dialog TFormCF3, owned by the main form, modal, in dialogFont, centred
  // on (x, y), or on the desktop when both are -999999; the main form is disabled meanwhile and
  // brought to the foreground afterwards.
  virtual void RunNotificationSettings(const TFontSpec& dialogFont, int x, int y) = 0;
};

// Records "SetBarMenuAutoPopup 0", "RunFontDialog", ... in order; the dialogs answer as set.
class THeadlessBarView : public TBarView {
 public:
  void SetBarMenuAutoPopup(bool on) override { Calls.push_back(on ? "SetBarMenuAutoPopup 1" : "SetBarMenuAutoPopup 0"); }
  void SetHideButtonDown(bool down) override { Calls.push_back(down ? "SetHideButtonDown 1" : "SetHideButtonDown 0"); }
  void SetPanelColour(TColor colour) override {
    Panel = colour;
    Calls.push_back("SetPanelColour");
  }
  bool RunFontDialog(TFontSpec& font) override {
    Calls.push_back("RunFontDialog");
    if (FontAnswer) font = *FontAnswer;
    return FontAnswer != nullptr;
  }
  bool RunColourDialog(TColor& colour) override {
    Calls.push_back("RunColourDialog");
    if (ColourAnswered) colour = ColourAnswer;
    return ColourAnswered;
  }
  void RunNotificationSettings(const TFontSpec& dialogFont, int x, int y) override {
    DialogFont = dialogFont;
    Calls.push_back("RunNotificationSettings " + std::to_string(x) + " " + std::to_string(y));
    if (DuringSettings) DuringSettings();
  }

  std::vector<std::string> Calls;
  TColor Panel = 0;
  const TFontSpec* FontAnswer = nullptr;  // the font chosen; nullptr: cancelled
  bool ColourAnswered = false;
  TColor ColourAnswer = 0;
  TFontSpec DialogFont;
  std::function<void()> DuringSettings;   // what the user does in the settings dialog
};

void SetBarView(TBarView* view);
TBarView& BarView();
THeadlessBarView& HeadlessBarView();
