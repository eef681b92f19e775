// What the check run asks of the tray program that hosts it: the clock's tick while it waits on a
// server, the tray menus and the notified-mail menu rebuilt after a run, the mail sound, the
// new-mail alert, and the administrator password before a record is shown. The tray's core
// implements it over the main form (tray/core/trayhost.h); the headless host records the calls,
// for tests and wherever no tray is present.
#pragma once

#include <string>
#include <vector>

class TCheckHost {
 public:
  virtual ~TCheckHost() = default;
  // One tick of the clock (the bar's time, the scheduler's hour values) during a long wait.
  virtual void TickClock() = 0;
  // The account and mail-log menus after a run: their items now, their records when next read.
  virtual void BuildTrayMenusLater() = 0;
  // The default mail sound loaded again.
  virtual void SetupMailSound() = 0;
  // The notified-mail menu and the pop-up's lines from the notification log.
  virtual void BuildNotifiedMailMenu(bool withPreview) = 0;
  // The new-mail alert: icons, blinking, sounds, new-mail programs.
  virtual void AlertNewMail() = 0;
  // The administrator password, when the settings ask for one; true when the operation may go on.
  virtual bool CheckAdminPassword() = 0;
};

// Does nothing; records the calls ("TickClock", "BuildNotifiedMailMenu preview", ...) in order and
// answers the password check with AdminPasswordAccepted.
class THeadlessCheckHost : public TCheckHost {
 public:
  void TickClock() override { Calls.push_back("TickClock"); }
  void BuildTrayMenusLater() override { Calls.push_back("BuildTrayMenusLater"); }
  void SetupMailSound() override { Calls.push_back("SetupMailSound"); }
  void BuildNotifiedMailMenu(bool withPreview) override {
    Calls.push_back(withPreview ? "BuildNotifiedMailMenu preview" : "BuildNotifiedMailMenu");
  }
  void AlertNewMail() override { Calls.push_back("AlertNewMail"); }
  bool CheckAdminPassword() override {
    Calls.push_back("CheckAdminPassword");
    return AdminPasswordAccepted;
  }

  std::vector<std::string> Calls;
  bool AdminPasswordAccepted = true;
};

// The host of the check run in hand, which its routines reach it through; outside a run a headless
// host of its own.
TCheckHost& CheckHost();

// Makes host the check run's host while it lives, then gives back the one before.
class TCheckHostScope {
 public:
  explicit TCheckHostScope(TCheckHost& host);
  ~TCheckHostScope();
  TCheckHostScope(const TCheckHostScope&) = delete;
  TCheckHostScope& operator=(const TCheckHostScope&) = delete;

 private:
  TCheckHost* previous_;
};
