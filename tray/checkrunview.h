// The windows of the check run (TCheckRunView): the bar's check button and context menu through the
// notification bar, the count item of the notified-mail menu in the tray menu's data, and the
// pop-up TFormPopUp.
#pragma once

#include "check/checkrun.h"

class Ttrnmain;
class TNotificationBar;
class TFormPopUp;

class TQtCheckRunView : public TCheckRunView {
 public:
  TQtCheckRunView(Ttrnmain& form, TNotificationBar& bar, TFormPopUp& popUp)
      : form_(form), bar_(bar), popUp_(popUp) {}

  void SetCheckButtonBusy(bool busy, TColor colour) override;
  void SetBarMenuAttached(bool attached) override;
  void DropQueuedBarClicks() override;
  void RepaintBar() override;
  std::string CountItemCaption() override;
  void SetCountItemCaption(const std::string& caption) override;
  TPopUpState PopUpState() override;
  void SetPopUpCountCaption(const std::string& caption) override;
  void HidePopUp() override;
  void SetPopUpClientWidth(int clientWidth, int panelWidth) override;
  void SetPopUpTimer(int intervalMs) override;
  void ShowPopUp(const TPopUpShow& show) override;

 private:
  Ttrnmain& form_;
  TNotificationBar& bar_;
  TFormPopUp& popUp_;
};
