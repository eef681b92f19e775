// The tray stays responsive during a long check: the check runs on the GUI thread, and its yield
// points serve the window events whenever the clock says a yield is due. Here the event loop is
// played by the pump: what arrives (a close request on the program's local socket, a double click
// on the busy tray icon) waits for the next pump, as it would in the Qt event loop.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>

#include "app/checkstate.h"
#include "app/trnmain.h"
#include "check/check_testkit.h"
#include "check/statusgrid.h"
#include "platform/clock.h"
#include "platform/presence.h"
#include "tests/support/testmail.h"

namespace {

class ResponsiveCheck : public checktest::ScenarioRunTest {
 protected:
  // Mails whose rows the check has filled so far.
  int RowsDone() const {
    int rows = 0;
    while (!form_.StringGrid1.Cell(kColNumber, rows + 1).empty()) ++rows;
    return rows;
  }
};

TEST_F(ResponsiveCheck, CloseRequestAndTrayClickAreHandledWhileTheCheckRuns) {
  constexpr int kMails = 60;
  int good = 0;
  for (int n = 1; n <= kMails; ++n) {
    const bool spam = n % 3 == 0;
    good += spam ? 0 : 1;
    dovecot_.AddMail("alice", tarn::test::DatedMail(spam ? "spam@example.com" : "friend@example.jp",
                                                    "m" + std::to_string(n), n));
  }
  ASSERT_TRUE(dovecot_.Start()) << dovecot_.Error();
  WriteScenarioSettings();

  tarn::presence::WindowRecord window("Ttrnmain", form_.Caption);
  tarn::presence::MessageListener listener;
  ASSERT_TRUE(listener.Valid());

  // The clock moves on a millisecond each time it is read, so the yields fall due as the check
  // works, never by the speed of the machine.
  std::atomic<uint64_t> now{10000000};
  std::deque<std::function<void()>> clicks;
  bool arrived = false;
  int closeHandledAt = -1, clickHandledAt = -1;
  tarn::ClockHooks hooks;
  hooks.nowMs = [&now] { return now++; };
  hooks.pump = [&] {
    if (!form_.Tray.CheckRunning) return;
    const int rows = RowsDone();
    // What arrived since the last pump is handled now, as the main view handles it.
    for (const std::string& message : listener.TakeMessages()) {
      if (message != "WM_CLOSE") continue;
      closeHandledAt = rows;
      form_.Close();
    }
    while (!clicks.empty()) {
      clickHandledAt = rows;
      clicks.front()();
      clicks.pop_front();
    }
    if (!arrived && rows >= 3) {
      arrived = true;
      ASSERT_TRUE(tarn::presence::PostMessageToWindow("Ttrnmain", "WM_CLOSE"));
      clicks.push_back([this] { form_.TrayIconBusyMessage(TTrayMouse::LeftDoubleClick); });
    }
  };
  tarn::SetClockHooks(hooks);

  EXPECT_EQ(form_.RunMailCheck(10), 1);

  ASSERT_TRUE(arrived);
  EXPECT_GE(closeHandledAt, 3);
  EXPECT_LT(closeHandledAt, kMails) << "the close request waited for the check";
  EXPECT_GE(clickHandledAt, 3);
  EXPECT_LT(clickHandledAt, kMails) << "the tray click waited for the check";
  EXPECT_TRUE(form_.Closed);
  EXPECT_TRUE(form_.Tray.CancelRequested);
  // The call in hand still ends as it would have: every spam deleted, every good mail kept.
  EXPECT_EQ(dovecot_.MailCount("alice"), static_cast<size_t>(good));
}

}  // namespace
