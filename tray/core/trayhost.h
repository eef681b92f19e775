// The tray's host of the check run (check/checkhost.h): each call goes to the main form's own.
#pragma once

#include "app/trnmain.h"
#include "check/checkhost.h"

class TTrayCheckHost : public TCheckHost {
 public:
  explicit TTrayCheckHost(Ttrnmain& form) : form_(form) {}
  void TickClock() override { form_.TickClock(); }
  void BuildTrayMenusLater() override { form_.BuildTrayMenusLater(); }
  void SetupMailSound() override { form_.SetupMailSound(); }
  void BuildNotifiedMailMenu(bool withPreview) override { form_.BuildNotifiedMailMenu(withPreview); }
  void AlertNewMail() override { form_.AlertNewMail(); }
  bool CheckAdminPassword() override { return form_.CheckAdminPassword(); }

 private:
  Ttrnmain& form_;
};
