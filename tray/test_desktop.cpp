// The tray program as a desktop user meets it, under the offscreen platform: the bar menu's
// dialogs, the pop-up's details under the mouse, lists open in an editor while the tray goes on,
// Qt's own texts in Japanese, the fonts, and the about box.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "check/indivlog.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/presence.h"
#include "settings/settings.h"
#include "tests/support/tempdir.h"
#include "tray/aboutbox.h"
#include "tray/core/cmdline.h"
#include "tray/core/notify_testkit.h"
#include "tray/core/opener_testkit.h"
#include "tray/core/testseams.h"
#include "tray/mainview.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/popup.h"
#include "tray/qtext.h"
#include "tray/window_testkit.h"

using tarn::test::TempDir;
using tarn::test::WriteFile;

namespace {

using windowtest::ActionNamed;
using windowtest::EnsureApp;
using windowtest::ScreenshotFile;
using windowtest::WhenModal;

// Pixels that differ clearly from the background colour at (1, 1): something was drawn.
int DrawnPixels(const QImage& image, const QRect& area) {
  const int background = qGray(image.pixel(1, 1));
  int n = 0;
  for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
    for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
      if (std::abs(qGray(image.pixel(x, y)) - background) > 64) ++n;
  return n;
}

class Desktop : public ::testing::Test {
 protected:
  // In the constructor: the forms of derived fixtures are built on these paths.
  Desktop() {
    EnsureApp();
    ResetSettings();
    ResetCommandLine();
    tarn::presence::SetRuntimeDirForTests(runtime.Path());
    paths.SetProgramDir(dir.Path());
    for (const char* folder : {"HOST", "LIST", "LOG", "TEMP"}) tarn::CreateDir(paths.At(folder));
    TSettings& s = Settings();
    s.Debug.POPH_X = s.Debug.POPH_Y = s.Debug.DSKC_X = s.Debug.DSKC_Y = -999999;
    s.Debug.NEW_CNT = 5;
    s.Mail.MailCheckCnt = 15;
  }
  ~Desktop() override {
    tarn::presence::SetRuntimeDirForTests("");
    ResetSettings();
    ResetCommandLine();
  }

  TempDir dir, runtime;
  TAppPaths paths;
};

// The bar menu's font item, after the administrator check, opens the font dialog of the program's
// own bar, holding the scheduler and the bar menu off while it is open.
TEST_F(Desktop, BarMenuFontItemOpensTheBarsFontDialog) {
  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);  // as the program does
  form.ReadBarSettings();
  QAction* item = ActionNamed(*view.NotificationBar()->PopupMenu2, QStringLiteral("MenuItem2"));
  ASSERT_NE(item, nullptr);

  QString title;
  bool heldWhileOpen = false;
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFontDialog*>(modal);
    ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
    title = dialog->windowTitle();
    heldWhileOpen = form.Tray.Busy && form.Timer1Tag == 1;
    const QImage shot = dialog->grab().toImage();
    EXPECT_TRUE(shot.save(ScreenshotFile("bar_font_dialog.png")));
    EXPECT_GT(DrawnPixels(shot, shot.rect()), 500);
    dialog->reject();
  });
  item->trigger();
  EXPECT_EQ(title, FromCp932("通知バーのフォント"));
  EXPECT_TRUE(heldWhileOpen);
  EXPECT_FALSE(form.Tray.Busy);
  EXPECT_EQ(form.Timer1Tag, 0);
  EXPECT_FALSE(tarn::FileExists(paths.At("tarnwk.fnt")));  // cancelled: nothing written
}

// Every font picker (the screen's two, the bar's) goes through ChooseFont: it opens on the family
// the font is drawn in, a Japanese one standing in for a Windows name, and confirmed untouched it
// hands back the font exactly as it was, name and size included.
TEST_F(Desktop, FontPickerStartsAtTheFontInUseAndKeepsItWhenConfirmedUnchanged) {
  if (FontconfigJapaneseFamily(TJapaneseFace::ProportionalGothic).isEmpty())
    GTEST_SKIP() << "no Japanese font is installed";
  auto fontOf = [](const char* name, int height, bool bold, bool italic) {
    TFontSpec f;
    f.Name = name;
    f.Height = height;
    f.Bold = bold;
    f.Italic = italic;
    f.Color = kColorAqua;
    return f;
  };
  const TFontSpec cases[] = {fontOf("ＭＳ Ｐゴシック", 12, false, false), fontOf("ＭＳ ゴシック", 16, true, false),
                             fontOf("ＭＳ Ｐ明朝", 13, false, true), fontOf("IPAPGothic", 20, false, false),
                             fontOf("Arial", 11, false, false)};
  for (const TFontSpec& start : cases) {
    QString family;
    bool japanese = false;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFontDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      family = dialog->currentFont().family();
      japanese = QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese);
      dialog->accept();
    });
    TFontSpec font = start;
    EXPECT_TRUE(ChooseFont(nullptr, "テキスト表示のフォント", font)) << start.Name;
    EXPECT_EQ(font, start) << start.Name;
    EXPECT_EQ(family, QFontInfo(QtFontOf(start)).family()) << start.Name;
    if (start.Name != "Arial") {
      EXPECT_TRUE(japanese) << start.Name << " opened on " << family.toStdString();
    }
  }
}

// Fontconfig's Japanese choices have the pitch their kind wants, so the proportional Windows faces
// never fall to the fixed-pitch gothic that fontconfig prefers for Japanese.
TEST_F(Desktop, FontconfigStandInsHaveTheirKindsPitch) {
  const QString proportional = FontconfigJapaneseFamily(TJapaneseFace::ProportionalGothic);
  const QString fixed = FontconfigJapaneseFamily(TJapaneseFace::FixedGothic);
  if (proportional.isEmpty() || fixed.isEmpty()) GTEST_SKIP() << "no Japanese fonts of both pitches are installed";
  for (const QString& family : {proportional, fixed}) {
    // Under a Japanese locale the font database lists the families by their Japanese names.
    const QString listed = InstalledFamilyOf(QFont(family));
    EXPECT_TRUE(QFontDatabase::writingSystems(listed).contains(QFontDatabase::Japanese)) << family.toStdString();
    const QFontMetrics metrics{QFont(family)};
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiiii")) == metrics.horizontalAdvance(QStringLiteral("MMMMM")),
              family == fixed)
        << family.toStdString();
  }
}

// The bar's font picker, confirmed without a change, leaves tarnwk.fnt and the bar's font alone.
TEST_F(Desktop, BarFontConfirmedUnchangedKeepsItsFile) {
  const std::string file = "[Font]\r\nName=ＭＳ ゴシック\r\nHeight=16\r\nColor=16776960\r\nCharset=128\r\nStyle=B\r\n";
  WriteFile(paths.At("tarnwk.fnt"), file);
  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);
  form.ReadBarSettings();
  const TFontSpec before = form.FontDialog1;
  WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
  ActionNamed(*view.NotificationBar()->PopupMenu2, QStringLiteral("MenuItem2"))->trigger();
  EXPECT_EQ(form.FontDialog1, before);
  EXPECT_EQ(tarn::test::ReadFile(paths.At("tarnwk.fnt")), file);
}

// Hovering a line of the pop-up shows the start of the mail's body, read from its individual log;
// moving on to the frame around the lines empties it again.
TEST_F(Desktop, PopUpLineUnderTheMouseShowsThePreview) {
  TIndividualLogInfo log;
  log.Reason = kNoReasonKeepText;
  log.AccountLabel = "仕事 <pop.example.jp>";
  log.SizeText = "1KB";
  log.Identifier = "uidl-1";
  log.HeaderText = "From: 佐藤 <sato@example.jp>\r\nSubject: 会議の件\r\nX-TRN-POP3Engine: 0.77\r\n";
  log.HasBody = true;
  log.BodyText = "明日の会議は十時からです。\r\n場所は三階の会議室です。";
  WriteFile(IndividualLogCandidate(paths, "2024/05/06 09:01:00", true, 0), BuildIndividualLog(log));
  tarn::SaveLines(paths.Log03(), tarn::test::NotifyRecord("2024/05/06 09:01:00", "佐藤 <sato@example.jp>", "会議の件",
                                                          "仕事 <pop.example.jp>", "1KB", "uidl-1"));
  Ttrnmain form(paths);
  TFormPopUp popUp(form);
  SetPopUpWindow(&popUp);
  form.BuildNotifiedMailMenu(true);
  TPopUpShow show;
  show.ClientHeight = popUp.State().Label11Top + popUp.State().Label11Height + 8;
  popUp.ShowAt(show);

  // The mouse moves over the first line, as the window system delivers it: to the label.
  QLabel* line = popUp.Labels[0];
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), line->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(line, &move);
  EXPECT_EQ(popUp.Memo1Tag, 1);
  EXPECT_EQ(popUp.Memo1->toPlainText(), FromCp932("明日の会議は十時からです。\n場所は三階の会議室です。\n_"));
  EXPECT_EQ(popUp.height(), popUp.Memo1->y() + popUp.Memo1->height() + 8);
  const QImage shot = popUp.grab().toImage();
  ASSERT_TRUE(shot.save(ScreenshotFile("popup_preview.png")));
  EXPECT_GT(DrawnPixels(shot, popUp.Memo1->geometry()), 100);

  QMouseEvent outside(QEvent::MouseMove, QPointF(1, 1), popUp.Panel2->mapToGlobal(QPointF(1, 1)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(popUp.Panel2, &outside);
  EXPECT_EQ(popUp.Memo1Tag, 0);
  EXPECT_TRUE(popUp.Memo1->toPlainText().isEmpty());
  SetPopUpWindow(nullptr);
}

// An "editor" that records the file it was given and sleeps until the test releases it.
class EditorOpen : public Desktop {
 protected:
  void SetUp() override {
    WriteFile(dir.File("editor.sh"), "#!/bin/sh\necho \"$1\" > '" + dir.File("opened") + "'\nwhile [ ! -e '" +
                                         dir.File("release") + "' ]; do sleep 0.05; done\nrm '" + dir.File("opened") +
                                         "'\n");
    ::chmod(dir.File("editor.sh").c_str(), 0755);
    // Nothing of the desktop's takes a list: the user's editor does, in a terminal.
    desktop = std::make_unique<opentest::TTestDesktop>(dir.Path(), 3);
    ::setenv("VISUAL", dir.File("editor.sh").c_str(), 1);
    SetMailCheckForTests([this](Ttrnmain&, int which) {
      checks.push_back(which);
      return 0;
    });
    view.Attach(form);
  }
  void TearDown() override {
    Release();
    SetMailCheckForTests(nullptr);
    desktop.reset();
  }
  // The editor has the file (its mark is written, not only created).
  bool Opened() {
    return QTest::qWaitFor(
        [this] { return tarn::FileExists(dir.File("opened")) && !tarn::test::ReadFile(dir.File("opened")).empty(); },
        10000);
  }
  // The user closes the editor (it removes its mark as it ends); its end reaches the form through
  // the event loop.
  bool Release() {
    WriteFile(dir.File("release"), "");
    const bool ended = QTest::qWaitFor(
        [this] { return form.Tray.TextEditorsOpen == 0 && !tarn::FileExists(dir.File("opened")); }, 10000);
    tarn::RemoveFile(dir.File("release"));
    return ended;
  }
  // One scheduler tick with the automatic check due.
  void TickWithCheckDue() {
    form.Schedule.NextCheck = 0;
    form.Schedule.LastTick = tarn::SecondsSinceStart();
    form.Timer1Timer();
  }

  std::unique_ptr<opentest::TTestDesktop> desktop;
  TQtMainView view;
  Ttrnmain form{paths, &view};
  std::vector<int> checks;
};

TEST_F(EditorOpen, AutomaticChecksWaitForTheEditorWhileTheTrayGoesOn) {
  form.N8Click();  // "禁止リスト@差出人を開く"
  ASSERT_TRUE(Opened());
  EXPECT_EQ(tarn::test::ReadFile(dir.File("opened")), paths.ListFile(1) + "\n");
  // The call has returned while the editor runs: the tray takes clicks, no check starts.
  EXPECT_FALSE(form.Tray.Busy);
  EXPECT_EQ(form.Tray.TextEditorsOpen, 1);
  TickWithCheckDue();
  QTest::qWait(50);
  TickWithCheckDue();
  EXPECT_TRUE(checks.empty());
  EXPECT_EQ(form.Tray.TipText, "Tarnwick 停止中");

  ASSERT_TRUE(Release());
  TickWithCheckDue();
  EXPECT_EQ(checks, std::vector<int>{-1});

  // With OTHER TEXT_STOP on (an editor that stays resident) nothing waits for it.
  Settings().Other.TEXT_STOP = 1;
  form.N8Click();
  ASSERT_TRUE(Opened());
  EXPECT_EQ(form.Tray.TextEditorsOpen, 0);
  TickWithCheckDue();
  EXPECT_EQ(checks, (std::vector<int>{-1, -1}));
}

TEST_F(EditorOpen, CloseRequestIsAnsweredWhileTheEditorHoldsAListOpen) {
  tarn::presence::WindowRecord mainWindow("Ttrnmain", form.Caption);
  view.Start();
  form.N8Click();
  ASSERT_TRUE(Opened());
  // Another program (the setup program) asks the running program to close; the message loop
  // ends as it does in the program, with the editor still open.
  ASSERT_TRUE(tarn::presence::PostMessageToWindow("Ttrnmain", "WM_CLOSE"));
  QTimer guard;  // only against a hang: a loop that never ends fails below
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(30000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(form.Closed);
  EXPECT_EQ(form.Tray.TextEditorsOpen, 1);
  EXPECT_TRUE(checks.empty());
}

// No editor at all, and xdg-open that finds no program: the user is told which file it was, its
// path as the folders are named, the program's LIST folder or a -l folder named in Japanese.
TEST_F(EditorOpen, NothingToOpenTheListWithIsSaid) {
  ::unsetenv("VISUAL");
  const struct {
    std::string listFolder;  // UTF-8, as the system names it
    std::string shown;       // CP932, as the box shows it
  } cases[] = {
      {dir.File("LIST"), dir.Path() + "/LIST/LIST05.TXT"},
      {dir.File(tarn::ToUtf8("リスト")), dir.Path() + "/リスト/LIST05.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    tarn::CreateDir(c.listFolder);
    form.Paths.ListDir = c.listFolder;
    TMessageService::SetScript({});
    form.N24Click();  // "許可リストを開く"
    EXPECT_TRUE(QTest::qWaitFor([this] { return form.Tray.TextEditorsOpen == 0; }, 10000));
    const std::vector<TMessageBoxRequest>& boxes = TMessageService::ScriptedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "許可リストのオープンに失敗しました。\n" + c.shown);
    EXPECT_EQ(boxes[0].Icon, TMessageIcon::Error);
  }
  TMessageService::ClearScript();
}

// The quit question: the two buttons of its own and the cancel button in Qt's Japanese.
TEST_F(Desktop, QuitQuestionReadsInJapanese) {
  TQtMainView view;
  Ttrnmain form(paths, &view);
  view.Attach(form);
  std::vector<QString> buttons;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons()) buttons.push_back(b->text());
    EXPECT_TRUE(box->grab().toImage().save(ScreenshotFile("quit_question.png")));
    box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_EQ(form.AskQuitOrRestart("Tarnwick の終了方法を選択して下さい。"), kMrCancel);
  std::sort(buttons.begin(), buttons.end());
  std::vector<QString> expected{FromCp932("終了(&X)"), FromCp932("再起動(&R)"), FromCp932("キャンセル")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(buttons, expected);
}

// A box fed a long report (the connection test's runs to hundreds of lines) keeps within the work
// area: the text scrolls in a pane, the buttons stay in view and answer as a box's buttons do.
TEST_F(Desktop, LongBoxStaysWithinTheWorkAreaWithItsButtonsInView) {
  std::string text;
  for (int n = 1; n <= 200; ++n) text += "○No." + std::to_string(n) + " 受信成功\n";
  text += "+OK " + std::string(400, 'x');  // a trace line wider than the screen
  TMessageBoxRequest request;
  request.Caption = "Tarnwick";
  request.Text = text;
  request.Icon = TMessageIcon::Warning;
  request.Buttons = TMessageButtons::YesNo;
  request.YesCaption = "保存(&S)";
  request.DefaultButton = kMrNo;
  struct {
    QRect box, area;
    std::vector<QRect> buttons;
    int verticalRange = 0, horizontalRange = 0;
    bool lastLineShown = false;
  } seen;
  WhenModal([&](QWidget* modal) {
    seen.box = modal->frameGeometry();
    seen.area = modal->screen()->availableGeometry();
    for (QPushButton* b : modal->findChildren<QPushButton*>())
      if (b->isVisible()) seen.buttons.push_back(QRect(b->mapTo(modal, QPoint(0, 0)), b->size()));
    auto* pane = modal->findChild<QPlainTextEdit*>();
    ASSERT_NE(pane, nullptr);
    seen.verticalRange = pane->verticalScrollBar()->maximum();
    seen.horizontalRange = pane->horizontalScrollBar()->maximum();
    seen.lastLineShown = pane->toPlainText().contains(FromCp932("○No.200 受信成功"));
    EXPECT_TRUE(modal->grab().toImage().save(ScreenshotFile("long_box.png")));
    for (QPushButton* b : modal->findChildren<QPushButton*>())
      if (b->text() == FromCp932("保存(&S)")) b->click();
  });
  EXPECT_EQ(TMessageService::Show(request), kMrYes);
  EXPECT_TRUE(seen.area.contains(seen.box)) << seen.box.height() << " in " << seen.area.height();
  ASSERT_EQ(seen.buttons.size(), 2u);
  for (const QRect& b : seen.buttons) EXPECT_TRUE(QRect(QPoint(0, 0), seen.box.size()).contains(b));
  EXPECT_GT(seen.verticalRange, 0);
  EXPECT_GT(seen.horizontalRange, 0);
  EXPECT_TRUE(seen.lastLineShown);

  // Escape answers as a box without a cancel button does: No.
  WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_EQ(TMessageService::Show(request), kMrNo);
}

// Proportional Japanese gothic wherever the windows use the system's font or a proportional face;
// the fixed-pitch gothic only for "ＭＳ ゴシック".
TEST_F(Desktop, FontsAreProportionalUnlessAFixedFaceIsNamed) {
  if (!QFontDatabase::families().contains(QStringLiteral("IPAPGothic")))
    GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
  TFontSpec fixed;
  fixed.Name = "ＭＳ ゴシック";
  TFontSpec proportional;
  proportional.Name = "ＭＳ Ｐゴシック";
  Ttrnmain form(paths);
  TFormPopUp popUp(form);
  TAboutBoxTrn about(nullptr, paths);
  const struct {
    const char* what;
    QFont font;
    bool fixedPitch;
  } cases[] = {
      {"windows", QApplication::font(), false},
      {"menus", QApplication::font("QMenu"), false},
      {"pop-up", popUp.font(), false},
      {"about box", about.font(), false},
      {"proportional face", QtFontOf(proportional), false},
      {"fixed-pitch face", QtFontOf(fixed), true},
  };
  for (const auto& c : cases) {
    // The font that draws Japanese text is the first of the families that has it.
    const QFontInfo info(c.font);
    EXPECT_EQ(info.family(), c.fixedPitch ? QStringLiteral("IPAGothic") : QStringLiteral("IPAPGothic")) << c.what;
    const QFontMetrics metrics(c.font);
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiiii")) == metrics.horizontalAdvance(QStringLiteral("MMMMM")),
              c.fixedPitch)
        << c.what;
  }
}

// The about box is a dialog (no minimise or maximise button) and has no gap where the maker's
// empty notices and links would stand; with every text it is as designed.
TEST_F(Desktop, AboutBoxIsADialogWithoutEmptyRows) {
  const TAboutTexts saved = AboutTexts();
  struct {
    bool texts;
    int label5Top, height;
  } cases[] = {{false, 64, 232 - 6 * 16}, {true, 144, 232}};
  for (const auto& c : cases) {
    AboutTexts() = saved;
    if (c.texts) AboutTexts() = {"support@example.jp", "https://example.jp/", "https://example.jp/bbs/", "(C) {year}",
                                 "PCRE2 (C) {year}", "glibc"};
    TAboutBoxTrn box(nullptr, paths);
    const Qt::WindowFlags flags = box.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    for (QLabel* row : {box.Copyright, box.Label1, box.Label2, box.Label7, box.Label4, box.Label6})
      EXPECT_EQ(row->isVisibleTo(&box), c.texts) << row->objectName().toStdString();
    EXPECT_EQ(box.SpeedButton2->isVisibleTo(&box), c.texts);
    EXPECT_EQ(box.Label5->y(), c.label5Top) << c.texts;
    EXPECT_EQ(box.size(), QSize(337, c.height)) << c.texts;
    EXPECT_EQ(box.OKButton->geometry().bottom() + 1 + 11, c.height);
    if (!c.texts) {
      box.show();
      EXPECT_TRUE(box.grab().toImage().save(ScreenshotFile("about_box.png")));
    }
  }
  AboutTexts() = saved;
}

}  // namespace
