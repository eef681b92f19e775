// The about box, the memory optimiser's gauge on the bar, and the X11 foreground window reader.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <QApplication>
#include <QUrl>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/presence.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/core/opener_testkit.h"
#include "tests/support/xvfb.h"
#include "tray/aboutbox.h"
#include "tray/core/cmdline.h"
#include "tray/core/fullscreen.h"
#include "tray/core/memopt.h"
#include "tray/mainview.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/qtext.h"
#include "tray/window_testkit.h"
#include "tray/x11foreground.h"

namespace {

using tarn::test::TempDir;
using tarn::test::WriteFile;

using windowtest::EnsureApp;

QString Q(const char* cp932) { return FromCp932(cp932); }

// Dark pixels of a widget's own drawing inside a rectangle: drawn text shows up as some.
int DarkPixels(QWidget& w, const QRect& area) {
  const QImage image = w.grab().toImage();
  int dark = 0;
  for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
    for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 110) ++dark;
  return dark;
}

// ---- About box ----

class AboutBox : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    paths.SetProgramDir(dir.Path());
    SetAboutLinkOpener([this](const std::string& address) { opened.push_back(address); });
  }
  void TearDown() override {
    SetAboutLinkOpener(nullptr);
    AboutTexts() = TAboutTexts{};
    TMessageService::ClearScript();
  }
  TempDir dir;
  TAppPaths paths;
  std::vector<std::string> opened;
};

TEST_F(AboutBox, ShowsTheVersionsOfProgramEngineAndLibraries) {
  TAboutBoxTrn box(nullptr, paths);
  EXPECT_EQ(box.objectName(), QStringLiteral("AboutBoxTrn"));
  EXPECT_EQ(box.windowTitle(), Q("バージョン情報"));
  // The maker's notices and links are empty: their six rows take no room (337 x 232 with them).
  EXPECT_EQ(box.size(), QSize(337, 232 - 6 * 16));
  EXPECT_EQ(box.ProductName->text(), QStringLiteral("Tarnwick Version"));
  EXPECT_EQ(box.nMailVersion->text(), QStringLiteral("POP3 Engine Version 0.77"));
  EXPECT_EQ(box.OKButton->geometry(), QRect(128, 200 - 6 * 16, 81, 21));
  EXPECT_TRUE(box.OKButton->isDefault());

  // The libraries the program runs on, as they report themselves.
  char pcre[64] = {};
  ASSERT_GT(pcre2_config(PCRE2_CONFIG_VERSION, pcre), 0);
  const std::string release(pcre);  // "10.42 2022-12-11"
  const std::string version = release.substr(0, release.find(' '));
  std::string date = release.substr(release.find(' ') + 1);
  date[4] = date[7] = '/';
  EXPECT_EQ(box.Label3->text(), Q(("PCRE2 " + version + " （" + date + "）").c_str()));
  EXPECT_EQ(box.Label5->text(), QStringLiteral("glibc iconv Version ") + QString::fromLatin1(gnu_get_libc_version()));

  box.ProductName->setText(QStringLiteral("Tarnwick Version 2.31"));
  box.ProductName->adjustSize();
  box.show();
  // The version lines are drawn (with the Japanese brackets of the PCRE2 line).
  for (QLabel* line : {box.ProductName, box.nMailVersion, box.Label3, box.Label5}) {
    SCOPED_TRACE(line->objectName().toStdString());
    EXPECT_GT(DarkPixels(box, QRect(line->mapTo(&box, QPoint(0, 0)), line->size())), 40);
  }
}

TEST_F(AboutBox, EmptyLinksDoNothing) {
  TAboutBoxTrn box(nullptr, paths);
  box.show();
  for (QLabel* text : {box.Copyright, box.Label1, box.Label2, box.Label7, box.Label4, box.Label6})
    EXPECT_TRUE(text->text().isEmpty()) << text->objectName().toStdString();
  TMessageService::SetScript({});
  for (QToolButton* link : {box.SpeedButton1, box.SpeedButton2, box.SpeedButton3}) {
    EXPECT_FALSE(link->isEnabled());
    link->click();
  }
  box.SpeedButton1Click();
  box.SpeedButton2Click();
  TAboutBoxTrn::OpenBoardPage();
  EXPECT_TRUE(TMessageService::ScriptedBoxes().empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(box.isVisible());
}

TEST_F(AboutBox, MakersTextsNoticeYearsAndLinks) {
  TAboutTexts& texts = AboutTexts();
  texts.SupportAddress = "support@example.org";
  texts.HomePage = "https://example.org/tarnwick/";
  texts.BoardPage = "https://example.org/board/";
  texts.ProgramNotice = "Copyright (C) 2001-{year} 例の作者";
  texts.RegexNotice = "PCRE2 (C) 1997-{year} University of Cambridge";

  // The notice runs to the year of the program file's last change.
  const std::string program = paths.At("tarnwk");
  WriteFile(program, "binary");
  std::tm mid{};
  mid.tm_year = 2031 - 1900;
  mid.tm_mon = 5;
  mid.tm_mday = 15;
  mid.tm_hour = 12;
  mid.tm_isdst = -1;
  const utimbuf stamp{std::mktime(&mid), std::mktime(&mid)};
  ASSERT_EQ(::utime(program.c_str(), &stamp), 0);
  {
    TAboutBoxTrn box(nullptr, paths);
    EXPECT_EQ(box.Copyright->text(), Q("Copyright (C) 2001-2031 例の作者"));
    char pcre[64] = {};
    pcre2_config(PCRE2_CONFIG_VERSION, pcre);
    const std::string year = std::string(pcre).substr(std::string(pcre).find(' ') + 1, 4);
    EXPECT_EQ(box.Label4->text(), QString::fromStdString("PCRE2 (C) 1997-" + year + " University of Cambridge"));
    EXPECT_EQ(box.Label1->text(), QStringLiteral("support@example.org"));
    // Each link's button lies over its text, 2 pixels larger on every side.
    EXPECT_EQ(box.SpeedButton2->geometry(), box.Label2->geometry().adjusted(-2, -2, 2, 2));
    EXPECT_TRUE(box.SpeedButton2->isEnabled());
  }
  ::unlink(program.c_str());
  {
    TAboutBoxTrn box(nullptr, paths);  // no program file: the year the program was built
    EXPECT_EQ(box.Copyright->text(), Q(("Copyright (C) 2001-" + std::string(__DATE__).substr(7, 4) + " 例の作者").c_str()));
  }

  TAboutBoxTrn box(nullptr, paths);
  box.show();
  // Support mail: the notice first; Cancel leaves the box open and starts nothing.
  TMessageService::SetScript({kMrCancel});
  box.SpeedButton1->click();
  ASSERT_EQ(TMessageService::ScriptedBoxes().size(), 1u);
  const TMessageBoxRequest& notice = TMessageService::ScriptedBoxes()[0];
  EXPECT_EQ(notice.Caption, "Tarnwick");
  EXPECT_EQ(notice.Icon, TMessageIcon::Warning);
  EXPECT_EQ(notice.Buttons, TMessageButtons::OkCancel);
  EXPECT_EQ(notice.Text,
            "Tarnwick のメールによるサポートは終了しました。\nまた、新規に転載・収録許可を出すこともありません。\n"
            "サポートおよび転載・収録に関する連絡はご遠慮下さい。");
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(box.isVisible());
  // OK: the mail program with the program's version in the subject, and the box closes.
  TMessageService::SetScript({kMrOk});
  box.SpeedButton1->click();
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:support@example.org?subject=[trn2.31]"});
  EXPECT_FALSE(box.isVisible());

  box.show();
  box.SpeedButton3->click();
  EXPECT_EQ(opened.back(), "https://example.org/board/");
  EXPECT_FALSE(box.isVisible());
  TAboutBoxTrn::OpenHomePage();  // also called from outside the box
  EXPECT_EQ(opened.back(), "https://example.org/tarnwick/");
}

// ---- The main window: about box from the tray menu, memory gauge, no foreground window ----

class SystemWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();  // before any widget, the view's bar included
    ResetSettings();
    ResetCommandLine();
    tarn::presence::SetRuntimeDirForTests(runtime.Path());
    paths.SetProgramDir(dir.Path());
    TMessageService::SetScript({});
    view = std::make_unique<TRecordingView>();
    form = std::make_unique<Ttrnmain>(paths, view.get());
    view->Attach(*form);
  }
  void TearDown() override {
    form.reset();
    view.reset();
    TMessageService::ClearScript();
    SetMemInfoPathForTests("");
    tarn::presence::SetRuntimeDirForTests("");
    ResetSettings();
  }

  // The Qt view, noting what the bar looked like at each step of the gauge.
  class TRecordingView : public TQtMainView {
   public:
    void SetMemoryGauge(int progress) override {
      TQtMainView::SetMemoryGauge(progress);
      TBarWindow* bar = BarWindow();
      steps.push_back(progress);
      gaugeShown = gaugeShown && bar->isVisible() && bar->PanelMem->isVisible() && !bar->PanelMes->isVisible() &&
                   bar->CGauge1->value() == progress && !NotificationBar()->CheckMailButton->isVisible();
    }
    std::vector<int> steps;
    bool gaugeShown = true;
  };

  TempDir dir, runtime;
  TAppPaths paths;
  std::unique_ptr<TRecordingView> view;
  std::unique_ptr<Ttrnmain> form;
};

TEST_F(SystemWindow, DocumentsInAFolderNamedInJapaneseOpenByTheirName) {
  const std::string folder = dir.File(reinterpret_cast<const char*>(u8"ツール"));
  const std::string doc = folder + "/memo.txt";
  WriteFile(doc, "memo");
  opentest::TTestDesktop desktop(dir.File("desk"), 0);
  // A file-system name, and a setting's CP932 text run as a command: xdg-open gets the names.
  int heard = -1;
  view->OpenDocument(folder, [&heard](bool opened) { heard = opened; });
  EXPECT_TRUE(QTest::qWaitFor([&heard] { return heard == 1; }, 10000));
  form->RunCommand(tarn::PathText(doc));
  EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.Targets() == folder + "\n" + doc + "\n"; }, 10000)) << desktop.Targets();
}

TEST_F(SystemWindow, TrayMenuOpensTheAboutBoxWithTheProductLine) {
  WriteFile(paths.IniFile(), "[Tarnwick]\r\nVersion=2.31\r\n");
  ASSERT_EQ(form->FormCreate(), 0);
  TMessageService::ClearScript();
  Settings().Debug.DSKC_X = 500;
  Settings().Debug.DSKC_Y = 400;
  QString shown;
  QPoint placed;
  bool busyMeanwhile = false;
  QTimer::singleShot(0, [&] {
    auto* box = dynamic_cast<TAboutBoxTrn*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = box->ProductName->text();
    placed = box->pos();
    busyMeanwhile = form->Tray.Busy && form->Tray.Exclusive;
    box->OKButton->click();
  });
  form->TrayMenuClick("N16");
  EXPECT_EQ(shown, QStringLiteral("Tarnwick Version 2.31"));
  EXPECT_EQ(placed, QPoint(500 - 337 / 2, 400 - (232 - 6 * 16) / 2));  // centred on DEBUG DSKC_X, DSKC_Y
  EXPECT_TRUE(busyMeanwhile);
  EXPECT_FALSE(form->Tray.Busy || form->Tray.Exclusive);

  // A scripted run of the program logs the box and goes on at once.
  TMessageService::SetScript({});
  form->TrayMenuClick("N16");
  EXPECT_EQ(TMessageService::ScriptedWindows(), std::vector<std::string>{"TAboutBoxTrn"});
}

TEST_F(SystemWindow, GaugeTakesTheBarsPlaceAndGivesItBack) {
  WriteFile(paths.IniFile(), "[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nCHK_NEW_4=1\r\n");
  ASSERT_EQ(form->FormCreate(), 0);
  TBarWindow* bar = view->BarWindow();
  ASSERT_TRUE(bar->isVisible());
  view->MoveBar(30, 40);
  const QRect before(bar->pos(), bar->size());
  EXPECT_FALSE(bar->PanelMem->isVisible());

  // Centred on the work area.
  view->ShowMemoryGauge(-999999, -999999);
  const TRect area = view->DesktopWorkArea();
  EXPECT_TRUE(bar->PanelMem->isVisible());
  EXPECT_FALSE(bar->PanelMes->isVisible());
  EXPECT_FALSE(view->NotificationBar()->HideButton->isVisible());
  EXPECT_EQ(bar->size(), QSize(bar->PanelMem->width() + 12, bar->PanelMem->height()));
  EXPECT_EQ(bar->pos(), QPoint((area.Right - bar->width()) / 2, (area.Bottom - bar->height()) / 2));
  EXPECT_TRUE(bar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  view->SetMemoryGauge(37);
  EXPECT_EQ(bar->CGauge1->value(), 37);
  view->HideMemoryGauge(false);
  EXPECT_EQ(QRect(bar->pos(), bar->size()), before);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(bar->PanelMes->isVisible());
  EXPECT_TRUE(view->NotificationBar()->CheckMailButton->isVisible());
  EXPECT_FALSE(bar->PanelMem->isVisible());
  EXPECT_FALSE(bar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  // Centred on a given point; a hidden bar stays hidden afterwards.
  view->HideBar();
  view->ShowMemoryGauge(600, 300);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->pos(), QPoint(600 - bar->width() / 2, 300 - bar->height() / 2));
  view->HideMemoryGauge(true);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(QRect(bar->pos(), bar->size()), before);
}

TEST_F(SystemWindow, OptimiserShowsItsProgressOnTheBar) {
  WriteFile(paths.IniFile(), "[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nCHK_NEW_4=1\r\n[OTHER]\r\nRAM_SIZE=4\r\n");
  ASSERT_EQ(form->FormCreate(), 0);
  // Plenty of memory on paper; the real filling is the 4 MB asked for.
  WriteFile(dir.File("meminfo"), "MemTotal: 8388608 kB\nMemAvailable: 4194304 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
  SetMemInfoPathForTests(dir.File("meminfo"));
  TBarWindow* bar = view->BarWindow();
  const QRect before(bar->pos(), bar->size());
  TMessageService::SetScript({});
  form->TrayMenuClick("N27");
  ASSERT_FALSE(view->steps.empty());
  EXPECT_TRUE(view->gaugeShown);
  EXPECT_EQ(view->steps.front(), 0);
  EXPECT_EQ(view->steps.back(), 100);
  EXPECT_TRUE(std::is_sorted(view->steps.begin(), view->steps.end()));
  EXPECT_EQ(QRect(bar->pos(), bar->size()), before);
  EXPECT_TRUE(bar->PanelMes->isVisible());
  ASSERT_EQ(TMessageService::ScriptedBoxes().size(), 1u);
  EXPECT_EQ(TMessageService::ScriptedBoxes()[0].Caption, "物理メモリの情報");

  // The offscreen platform has no desktop windows: nothing is full-screen.
  TForegroundWindows windows;
  EXPECT_FALSE(view->QueryForegroundWindows(windows));
  EXPECT_FALSE(form->IsFullScreenAppInFront());
}

// ---- X11: the active window of a real (virtual) X server ----

#ifdef TARN_HAVE_X11
}  // namespace
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
namespace {

using TXvfb = tarn::test::Xvfb;
bool XvfbInstalled() { return tarn::test::Xvfb::Installed(); }

// What a window manager would set, written by the test itself.
class TDesktop {
 public:
  explicit TDesktop(const std::string& name) : d_(XOpenDisplay(name.c_str())) {}
  ~TDesktop() {
    if (d_) XCloseDisplay(d_);
  }
  Display* D() const { return d_; }
  Atom A(const char* name) { return XInternAtom(d_, name, False); }
  Window Create(int x, int y, int w, int h) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window win = XCreateWindow(d_, DefaultRootWindow(d_), x, y, w, h, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(d_, win);
    return win;
  }
  void Longs(Window w, const char* property, Atom type, std::vector<unsigned long> values) {
    XChangeProperty(d_, w, A(property), type, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
  }
  void Text(Window w, Atom property, Atom type, const std::string& text) {
    XChangeProperty(d_, w, property, type, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  }
  void Class(Window w, const char* instance, const char* cls) {
    std::string value = std::string(instance) + '\0' + cls + '\0';
    Text(w, XA_WM_CLASS, XA_STRING, value);
  }
  void Activate(Window w) {
    Longs(DefaultRootWindow(d_), "_NET_ACTIVE_WINDOW", XA_WINDOW, {w});
    XSync(d_, False);
  }

 private:
  Display* d_;
};

TEST(X11Foreground, ReadsTheActiveWindowOfTheDesktop) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb, see scripts/deps.sh)";
  TXvfb server;
  ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start";
  TDesktop desk(server.Name());
  ASSERT_NE(desk.D(), nullptr);
  TX11ForegroundReader reader(server.Name());
  ASSERT_TRUE(reader.Available());
  TForegroundWindows w;

  // No window manager has named an active window yet.
  EXPECT_FALSE(reader.Query(w));

  // A borderless full-screen game with a Japanese UTF-8 title.
  const Window game = desk.Create(0, 0, 1280, 1024);
  desk.Text(game, desk.A("_NET_WM_NAME"), desk.A("UTF8_STRING"), "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE7\x94\xBB\xE9\x9D\xA2");
  desk.Class(game, "game", "GameClass");
  desk.Longs(game, "_NET_WM_STATE", XA_ATOM, {desk.A("_NET_WM_STATE_ABOVE"), desk.A("_NET_WM_STATE_FULLSCREEN")});
  desk.Activate(game);
  ASSERT_TRUE(reader.Query(w));
  EXPECT_EQ(w.Foreground.Title, "ゲーム画面");  // CP932
  EXPECT_EQ(w.Foreground.ClassName, "GameClass");
  EXPECT_TRUE(w.Foreground.FullScreenState);
  ASSERT_TRUE(w.Foreground.RectsKnown);
  EXPECT_EQ(w.Foreground.WindowRect.Right, 1280);
  EXPECT_EQ(w.Foreground.ClientHeight, 1024);
  EXPECT_EQ(w.Desktop.Right, 1280);  // the root window without a desktop from the caller
  EXPECT_EQ(w.Desktop.Bottom, 1024);
  EXPECT_FALSE(w.HasParent);
  EXPECT_TRUE(IsFullScreenAppInFront({}, w));
  EXPECT_FALSE(IsFullScreenAppInFront({"DC:GameClass"}, w));

  // A framed dialog of the game: the frame counts to its window rectangle, the game is its parent.
  const Window dialog = desk.Create(100, 50, 400, 300);
  desk.Text(dialog, XA_WM_NAME, XA_STRING, "Options \xE9t\xE9");  // Latin-1
  desk.Class(dialog, "dlg", "GameDialog");
  desk.Longs(dialog, "_NET_FRAME_EXTENTS", XA_CARDINAL, {4, 6, 24, 5});
  XSetTransientForHint(desk.D(), dialog, game);
  desk.Activate(dialog);
  ASSERT_TRUE(reader.Query(w, TRect{0, 0, 1024, 768}));
  EXPECT_EQ(w.Foreground.Title, "Options ?t?");  // é has no CP932 form
  EXPECT_FALSE(w.Foreground.FullScreenState);
  EXPECT_EQ(w.Foreground.WindowRect.Left, 96);
  EXPECT_EQ(w.Foreground.WindowRect.Top, 26);
  EXPECT_EQ(w.Foreground.WindowRect.Right, 506);
  EXPECT_EQ(w.Foreground.WindowRect.Bottom, 355);
  EXPECT_EQ(w.Foreground.ClientWidth, 400);
  EXPECT_EQ(w.Desktop.Right, 1024);
  ASSERT_TRUE(w.HasParent);
  EXPECT_EQ(w.Parent.ClassName, "GameClass");
  EXPECT_TRUE(IsFullScreenAppInFront({}, w));  // the game behind it covers the desktop
  EXPECT_FALSE(IsFullScreenAppInFront({"AT:Other", "DT:Options ?t?"}, w));

  // A title far longer than any buffer is cut, not trusted.
  desk.Text(dialog, desk.A("_NET_WM_NAME"), desk.A("UTF8_STRING"), std::string(100000, 'x') + "\xE3\x81\x82");
  XSync(desk.D(), False);
  ASSERT_TRUE(reader.Query(w));
  EXPECT_EQ(w.Foreground.Title, std::string(4096, 'x'));

  // The desktop's own window in front is no program at all.
  const Window background = desk.Create(0, 0, 1280, 1024);
  desk.Longs(background, "_NET_WM_WINDOW_TYPE", XA_ATOM, {desk.A("_NET_WM_WINDOW_TYPE_DESKTOP")});
  desk.Activate(background);
  EXPECT_FALSE(reader.Query(w));

  // An active window that has just gone away: nothing can be read, and nothing breaks.
  XDestroyWindow(desk.D(), dialog);
  desk.Activate(dialog);
  ASSERT_TRUE(reader.Query(w));
  EXPECT_FALSE(w.Foreground.RectsKnown);
  EXPECT_TRUE(w.Foreground.Title.empty());
  EXPECT_FALSE(IsFullScreenAppInFront({}, w));
  desk.Activate(None);
  EXPECT_FALSE(reader.Query(w));
}
#endif

}  // namespace

