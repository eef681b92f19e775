// The new-mail notification on screen, under the offscreen platform: the pop-up and the tray's
// notified-mail menu after a check run, the bar with its count, and the sound output without a
// sound card.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/checkstate.h"
#include "check/checkrun.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "pop3/pop3lib.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/checkrunview.h"
#include "tray/core/alert.h"
#include "tray/core/notify_testkit.h"
#include "tray/mainview.h"
#include "tray/menuadapter.h"
#include "tray/notifybar.h"
#include "tray/popup.h"
#include "tray/qtext.h"
#include "tray/sound.h"
#include "tray/window_testkit.h"

using namespace tarn::test;

namespace {

using windowtest::ActionNamed;
using windowtest::EnsureApp;

// Pixels clearly brighter than the black background: text was drawn.
int BrightPixels(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
    for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) > 96) ++n;
  return n;
}

std::string BuildFile(const std::string& name) {
  const char* build = std::getenv("TARN_BUILD_DIR");
  return std::string(build && *build ? build : TARN_BUILD_DIR) + "/" + name;
}

class NotifyWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ResetSettings();
    ResetCheckRunState();
    ResetAlertState();
    tarn::presence::SetRuntimeDirForTests(runtime.Path());
    // The check run's pauses take no time here.
    tarn::ClockHooks hooks;
    hooks.sleepMs = [](uint32_t) {};
    tarn::SetClockHooks(hooks);
    paths.SetProgramDir(dir.Path());
    for (const char* folder : {"HOST", "ICO", "LIST", "LOG", "WAV", "PLUS", "TEMP"}) tarn::CreateDir(paths.At(folder));
    TSettings& s = Settings();
    s.Mail.MailCheckCnt = 15;
    s.Debug.TIME_OUT = 60;
    s.Debug.NEW_CNT = 5;
    s.Debug.POPH_X = s.Debug.POPH_Y = s.Debug.DSKC_X = s.Debug.DSKC_Y = -999999;
    for (int i = 0; i < 10; ++i) s.Host[i].UIDL_FLAG = -1;
    TAccountSettings& a = s.Host[0];
    a.POP3HostName = "pop.example.jp";
    a.POP3Display = "仕事";
    a.POP3UserName = "user";
    a.POP3Password = "secret";
    a.CHK_CNT = 1;
  }
  void TearDown() override {
    SetCheckRunView(nullptr);
    SetPopUpWindow(nullptr);
    ResetCheckRoutines();
    ResetAlertState();
    tarn::ResetClockHooks();
    tarn::presence::SetRuntimeDirForTests("");
    ResetSettings();
    ResetCheckRunState();
  }

  TempDir dir, runtime;
  TAppPaths paths;
};

// A run that notifies eight mails, with five lines (DEBUG NEW_CNT 5): the pop-up shows five lines,
// the count line and the other three in its details; the tray's submenu lists the same five.
TEST_F(NotifyWindows, PopUpAndMenuAfterARunNotifyingEightMails) {
  Settings().Mail.CHK_NEW[4] = 1;  // the bar
  Settings().Mail.CHK_NEW[7] = 1;  // the pop-up
  WriteFile(paths.IniFile(), "[POPUPX]\r\nTEXT_02=着信 %n 件（%W）\r\n");
  // The bar shows the date and time of a fixed moment: Monday 2024/05/06 09:30 UTC.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  tarn::ClockHooks clock;
  clock.wallClock = [] { return int64_t{1714987800}; };
  tarn::SetClockHooks(clock);
  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);
  form.ReadBarSettings();
  TPOP3LIB pop3lib(paths);
  form.POP3LIB = &pop3lib;
  TFormPopUp popUp(form);
  SetPopUpWindow(&popUp);
  TQtCheckRunView checkRunView(form, *view.NotificationBar(), popUp);
  SetCheckRunView(&checkRunView);

  TCheckRoutines routines = AnnouncingRoutines(paths, 8, "会議のお知らせ Q&A ");
  SetCheckRoutines(routines);
  ASSERT_EQ(form.RunMailCheck(10), 1);
  EXPECT_EQ(pop3lib.Caption(), "POP3LIB");

  // The pop-up.
  ASSERT_TRUE(popUp.Shown());
  EXPECT_TRUE(popUp.isVisible());
  std::vector<QString> lines;
  for (int k = 0; k < 10; ++k)
    if (popUp.Labels[k]->isVisible()) lines.push_back(popUp.Labels[k]->text());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], FromCp932("1.　2024/05/06 09:01:00　1KB　差出人1 <from1@example.jp>　会議のお知らせ Q&A 第1回"));
  EXPECT_TRUE(popUp.Labels[10]->isVisible());
  EXPECT_TRUE(popUp.Labels[10]->text().startsWith(QStringLiteral("8 message(s).  [ ")));
  const std::string details = popUp.Hint(11);
  EXPECT_EQ(std::count(details.begin(), details.end(), '\n'), 3);
  EXPECT_NE(details.find("第6回"), std::string::npos);
  EXPECT_NE(details.find("第8回"), std::string::npos);
  EXPECT_TRUE(details.ends_with("\n_"));
  // Shown at the size of its lines, below the count line.
  EXPECT_EQ(popUp.height(), popUp.Labels[10]->y() + popUp.Labels[10]->height() + 8);

  // The tray's notified-mail submenu shows the same lines.
  QMenu menu;
  TTrayMenuAdapter::Fill(menu, form);
  for (int n = 1; n <= 10; ++n) {
    QAction* item = ActionNamed(menu, QStringLiteral("NewMail%1").arg(n));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->isVisible(), n <= 5) << n;
    if (n <= 5) {
      EXPECT_EQ(QString(item->text()).replace(QStringLiteral("&&"), QStringLiteral("&")), lines[static_cast<size_t>(n - 1)]);
      EXPECT_EQ(item->statusTip(), QStringLiteral("uidl-%1").arg(n));
    }
  }
  QAction* count = ActionNamed(menu, QStringLiteral("NewMail11"));
  ASSERT_NE(count, nullptr);
  EXPECT_TRUE(count->text().startsWith(FromCp932("《 通知メールの記録は 8 件です 》  [ ")));

  // The details of the count line under the mouse; then a screenshot that shows the Japanese texts.
  popUp.Label1MouseMove(11);
  EXPECT_EQ(popUp.Memo1Tag, 11);
  EXPECT_TRUE(popUp.Memo1->toPlainText().contains(FromCp932("第7回")));
  EXPECT_EQ(popUp.height(), popUp.Memo1->y() + popUp.Memo1->height() + 8);
  const QImage shot = popUp.grab().toImage();
  ASSERT_TRUE(shot.save(QString::fromStdString(BuildFile("notify_popup.png"))));
  const QRect line1 = popUp.Labels[0]->geometry();
  EXPECT_GT(BrightPixels(shot, line1), 100);
  EXPECT_GT(BrightPixels(shot, popUp.Memo1->geometry()), 100);
  // Moving off the lines empties the details; the same line twice does not reload them.
  popUp.FormMouseMove();
  EXPECT_TRUE(popUp.Memo1->toPlainText().isEmpty());

  // The bar counts the eight in its own template.
  TBarWindow* bar = view.BarWindow();
  EXPECT_EQ(form.Tray.BarNewMailTotal, 8);
  EXPECT_EQ(bar->Label1->text(), FromCp932("着信 8 件（月）"));
  const QImage barShot = bar->grab().toImage();
  ASSERT_TRUE(barShot.save(QString::fromStdString(BuildFile("notify_bar.png"))));

  // A click on the pop-up acknowledges: hidden, the bar back to the clock.
  QTest::mouseClick(popUp.Labels[0], Qt::LeftButton);
  EXPECT_FALSE(popUp.Shown());
  EXPECT_FALSE(popUp.isVisible());
  EXPECT_EQ(form.Tray.BarNewMailTotal, 0);
  EXPECT_EQ(bar->Label1->text(), QStringLiteral("05/06 Mon 09:30"));
  form.POP3LIB = nullptr;
}

// The new-mail program starts when the check lock has been given back: another instance, the setup
// program or a manual deletion window it opens sees no check running.
TEST_F(NotifyWindows, NewMailProgramRunsAfterTheLockIsReleased) {
  Settings().Mail.RunNewMail = "/usr/bin/mail-arrived";
  Ttrnmain form(paths);
  TPOP3LIB pop3lib(paths);
  form.POP3LIB = &pop3lib;
  TCheckRoutines routines;
  routines.Mode0 = routines.Mode1 = [&](Ttrnmain&, int) {
    tarn::SaveLines(paths.Log99(), NotifyRecord("2024/05/06 09:00:00", "f", "s", "h", "1KB", "u"));
    CheckRunState().NewMailFlag[0] = 1;
    CheckRunState().AccountFinished = 1;
    return 1;
  };
  routines.PartnerDelete = [](Ttrnmain&, int) { return 0; };
  SetCheckRoutines(routines);
  std::vector<bool> lockHeld;
  tarn::SetProcessStarterForTests([&](const std::string&, const std::vector<std::string>&, const std::string&) {
    lockHeld.push_back(tarn::presence::CheckRunningAnywhere() || pop3lib.Caption() == "POP3LIB_RUN");
    return true;
  });
  EXPECT_EQ(form.RunMailCheck(10), 1);
  tarn::SetProcessStarterForTests(nullptr);
  EXPECT_EQ(lockHeld, (std::vector<bool>{false}));
  form.POP3LIB = nullptr;
}

// The display time hides the pop-up without acknowledging; the mouse watch shrinks it back.
TEST_F(NotifyWindows, DisplayTimeAndMouseWatch) {
  Ttrnmain form(paths);
  TFormPopUp popUp(form);
  SetPopUpWindow(&popUp);
  std::vector<std::string> log;
  for (int i = 1; i <= 3; ++i)
    for (std::string& line : NotifyRecord("2024/05/06 09:00:00", "f", "s" + std::to_string(i), "h", "1KB", "u"))
      log.push_back(std::move(line));
  tarn::SaveLines(paths.Log03(), log);
  form.BuildNotifiedMailMenu(false);
  TPopUpShow show;
  show.ClientHeight = popUp.State().Label11Top + popUp.State().Label11Height + 8;
  popUp.ShowAt(show);
  form.Tray.IconBlink = true;

  popUp.Label1MouseMove(2);
  EXPECT_TRUE(popUp.Timer2.isActive());
  EXPECT_EQ(popUp.Memo1->toPlainText(), QStringLiteral("_"));
  const int grown = popUp.height();
  EXPECT_GT(grown, show.ClientHeight);
  // The cursor is far outside (offscreen it stays at the origin, and the window is moved away).
  popUp.move(500, 500);
  QCursor::setPos(0, 0);
  popUp.Timer2Timer();
  EXPECT_EQ(popUp.height(), grown);  // one tick outside is not enough
  popUp.Timer2Timer();
  EXPECT_EQ(popUp.height(), show.ClientHeight);

  popUp.SetDisplayTimer(1000);
  EXPECT_TRUE(popUp.Timer1.isActive());
  popUp.Timer1Timer();
  EXPECT_FALSE(popUp.Shown());
  EXPECT_FALSE(popUp.Timer2.isActive());
  EXPECT_TRUE(form.Tray.IconBlink);  // not acknowledged
}

// The bar is sized for its templates' samples: a line break makes it two lines high, a clock that
// moves on never resizes it, and POPUPX CHK_02 hides it while no count is shown.
TEST_F(NotifyWindows, BarSizeFollowsTheTemplates) {
  Settings().Mail.CHK_NEW[4] = 1;
  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);
  TBarWindow* bar = view.BarWindow();
  form.ReadBarSettings();
  const QSize oneLine = bar->size();
  TNotificationBar& parts = *view.NotificationBar();
  EXPECT_EQ(parts.HideButton->geometry(), QRect(bar->width() - 6, 0, 6, 6));
  EXPECT_EQ(parts.CheckMailButton->x(), 0);
  EXPECT_GT(parts.Label2->width(), 0);
  EXPECT_EQ(parts.Label2->height(), 6);

  WriteFile(paths.IniFile(), "[POPUPX]\r\nTEXT_01=%D\\n%t\r\nCHK_02=1\r\n");
  form.ReadBarSettings();
  EXPECT_GT(bar->height(), oneLine.height() + 10);
  EXPECT_TRUE(bar->Label1->text().contains(QLatin1Char('\n')));
  const QSize twoLines = bar->size();
  view.TickClock();
  EXPECT_EQ(bar->size(), twoLines);
  // CHK_02: drawn without a count, the bar goes until the next notified mail.
  bar->show();
  form.UpdateBarText(0);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(form.Schedule.BarCountdown, 9999);
}

// A check ticks the bar once per mail: the text follows the count and the clock at the tick.
TEST_F(NotifyWindows, BarTickFollowsTheCountAndTheClock) {
  int64_t now = 1704447000;
  tarn::ClockHooks hooks;
  hooks.sleepMs = [](uint32_t) {};
  hooks.wallClock = [&now] { return now; };
  tarn::SetClockHooks(hooks);
  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);
  WriteFile(paths.IniFile(), "[POPUPX]\r\nTEXT_01=%t\r\nTEXT_02=%t %n\r\n");
  form.ReadBarSettings();
  const QLabel* text = view.BarWindow()->Label1;
  view.TickClock();
  const QString clock = text->text();
  form.Tray.BarCountState = 1;
  form.Tray.BarNewMailTotal = 3;
  view.TickClock();
  EXPECT_EQ(text->text(), clock + QStringLiteral(" 3"));
  form.Tray.BarNewMailTotal = 4;
  view.TickClock();
  EXPECT_EQ(text->text(), clock + QStringLiteral(" 4"));
  now += 60;
  view.TickClock();
  EXPECT_NE(text->text(), clock + QStringLiteral(" 4"));
  EXPECT_TRUE(text->text().endsWith(QStringLiteral(" 4")));
}

TEST(PopUpLook, ColoursFromTheSettings) {
  EnsureApp();
  TempDir dir;
  TAppPaths paths;
  paths.SetProgramDir(dir.Path());
  WriteFile(paths.IniFile(), "[DEBUG]\r\nPOPUP_FONT_COLOR=#FF0000\r\nPOPUP_BACK_COLOR=white\r\nPOPUP_FONT_SIZE=14\r\n");
  ResetSettings();
  Ttrnmain form(paths);
  TFormPopUp popUp(form);
  EXPECT_EQ(popUp.palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(popUp.palette().color(QPalette::Window), QColor(0, 0, 0));  // a name falls back to black
  EXPECT_EQ(popUp.font().pointSize(), 14);
  EXPECT_EQ(popUp.Panel1->palette().color(QPalette::Window), QColor(255, 0, 0));
  EXPECT_TRUE(popUp.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(popUp.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(popUp.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(popUp.Shown());
}

// Without a sound card nothing waits: each call fails (no sound is played, none is started) and
// the bell stands in for a system sound. Through ALSA's "null" device a sound plays to its end and a
// started one stops.
TEST(SoundOutput, NoDeviceNeverBlocks) {
  TempDir dir;
  WriteFile(dir.File("a.wav"), MakeWav(8000, 1, 16, 16000));  // two seconds
  int bells = 0;
  TAlsaSoundDevice none("tarnwk_no_such_device", [&bells] { ++bells; });
  EXPECT_FALSE(none.PlayFileSync(dir.File("a.wav")));
  EXPECT_EQ(none.StartFile(dir.File("a.wav")), 0u);
  EXPECT_TRUE(none.PlaySystemSound("MailBeep", true));
  EXPECT_TRUE(none.PlaySystemSound("NoSuchAlias", false));
  EXPECT_EQ(bells, 2);

  TAlsaSoundDevice null("null");
  EXPECT_TRUE(null.PlayFileSync(dir.File("a.wav")));
  EXPECT_FALSE(null.PlayFileSync(dir.File("missing.wav")));
  WriteFile(dir.File("b.wav"), "RIFF....WAVEjunk");
  EXPECT_FALSE(null.PlayFileSync(dir.File("b.wav")));
  const uint64_t ticket = null.StartFile(dir.File("a.wav"));
  EXPECT_NE(ticket, 0u);
  null.Stop(ticket);
  null.Stop(ticket);  // twice, or after the end: nothing
}

}  // namespace
