// The rule-file manager's element dialog, the two list assistants (each page of the anti-virus
// one) and the regular-expression tester whole on a real X11 desktop (Xvfb, openbox, trayer): on a
// large screen (1600x1000) and a laptop's (1366x768), scaled by the desktop (Xft.dpi 96, 128, 176)
// and with the screen's font at 12, 16 and 22 pixels, each opens with its frame inside the work
// area, every button whole on the screen and no caption cut, all at once without scrolling
// (tests/x11whole.h, the check of the table of every window); the anti-virus assistant keeps one
// width over its three pages; the element dialog adds an element by a click on 登録.
//
// One desktop per process: Qt reads the desktop's scale and the screen's size once, so each pair
// is a test of its own (ctest runs each in its own process), each going through the three fonts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/formcf6.h"
#include "dialogs/formcf7.h"
#include "dialogs/listassistants.h"
#include "manager/trnviewer.h"
#include "settings/fontfile.h"
#include "tests/x11desktop_fixture.h"
#include "tests/x11screen_fixture.h"
#include "tests/x11whole.h"
#include "tray/mainview.h"
#include "tray/qtext.h"
#include "tray/textfit.h"

using desktoptest::Joined;
using desktoptest::NotWhole;
using desktoptest::SaveScreen;
using desktoptest::TContents;
using desktoptest::Text;
using desktoptest::TX11Desktop;

namespace {

struct TScale {
  QSize screen;
  int dpi;
};

// The frame around window, as the X server has it.
QRect FrameOnServer(const QWidget& window) { return TX11Desktop::Get().FrameOf(window); }

// What keeps the window from being whole (tests/x11whole.h), once it has settled (the window manager
// frames and places it, later on a busy machine). These dialogs show all their contents at once at
// every scale: none scrolls.
std::vector<std::string> SettledNotWhole(const QWidget& window) {
  if (QTest::qWaitFor([&] { return NotWhole(window, TContents::AllShown).empty(); }, 3000)) return {};
  return NotWhole(window, TContents::AllShown);
}

// A picture of the screen once the window manager has raised and the window drawn what was shown.
void SaveShown(const std::string& name) {
  QTest::qWait(500);
  SaveScreen(name);
}

class NamedDialogsWhole : public desktoptest::TDesktopTest, public ::testing::WithParamInterface<TScale> {
 protected:
  void SetUp() override {
    TX11Desktop::ScreenSize() = GetParam().screen;
    TX11Desktop::XftDpi() = GetParam().dpi;
    desktoptest::TDesktopTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = 96 * screen->devicePixelRatio();
    const QSize served = screen->geometry().size() * screen->devicePixelRatio();
    if (qRound(dpi) != GetParam().dpi || std::abs(served.width() - GetParam().screen.width()) > 2 ||
        std::abs(served.height() - GetParam().screen.height()) > 2)
      GTEST_SKIP() << "the desktop of this process has another scale or screen: each runs in a process of its own";
  }

  void StoreScreenFont(int pixels) {
    TFontSpec font;
    font.Name = "ＭＳ Ｐゴシック";
    font.Height = pixels;
    ASSERT_TRUE(SaveFontFile(paths.At("tarnwk.fsm"), font));
  }

  std::string Tag(int pixels) const {
    return std::to_string(GetParam().screen.width()) + "x" + std::to_string(GetParam().screen.height()) + "_" +
           std::to_string(GetParam().dpi) + "dpi_" + std::to_string(pixels) + "px";
  }

  // Runs steps on the management screen opened at the screen font of `pixels`.
  void WithScreenAt(int pixels, const std::function<void(Ttrnviewer&)>& steps) {
    StoreScreenFont(pixels);
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    form.Tray.EngineStopped = false;
    EXPECT_TRUE(desktoptest::WithManagementScreen(form, steps)) << "the management screen did not come up";
  }
};

constexpr int kFontSizes[] = {12, 16, 22};

// The element dialog in add and in edit mode; at the largest font 登録, clicked, adds the element.
TEST_P(NamedDialogsWhole, TheElementDialogInBothModes) {
  tarn::test::WriteFile(paths.At("LIST\\FGL000.TXT"), "2.31\r\none element\r\n0\r\n0\r\nH\r\n00000000 Subject: offer\r\n");
  for (int pixels : kFontSizes) {
    SCOPED_TRACE(std::to_string(pixels) + " px");
    WithScreenAt(pixels, [&](Ttrnviewer& screen) {
      EXPECT_TRUE(desktoptest::WhenShown("TFormCF6", [&] { screen.Item("MenuItem215")->trigger(); }, [&](QWidget&) {
        ASSERT_NE(FormCF6, nullptr);
        auto* files = FormCF6->findChild<QTreeWidget*>(QStringLiteral("ListView1"));
        const QList<QTreeWidgetItem*> rows = files->findItems(QStringLiteral("FGL000.TXT"), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        files->setCurrentItem(rows.front());
        QListWidget* elements = FormCF6->ListBoxF2;
        ASSERT_TRUE(QTest::qWaitFor([&] { return elements->count() == 1; }, 5000));
        TFormCF7* dialog = FormCF6->ElementDialog();
        for (const bool add : {true, false}) {
          SCOPED_TRACE(add ? "add" : "edit");
          if (!add) elements->setCurrentRow(0);
          (add ? FormCF6->Yoso1 : FormCF6->Yoso2)->trigger();
          ASSERT_TRUE(QTest::qWaitFor([&] { return TX11Desktop::Get().Viewable(*dialog); }, 5000));
          const std::vector<std::string> cut = SettledNotWhole(*dialog);
          EXPECT_TRUE(cut.empty()) << Text(dialog->geometry()) << Joined(cut);
          if (pixels == 22) SaveShown("x11_dialogfit_" + Tag(pixels) + (add ? "_element_add.png" : "_element_edit.png"));
        }
        // Add mode, an element typed, 登録 clicked with the mouse and the question answered OK.
        FormCF6->Yoso1->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isActiveWindow(); }, 5000));
        QTest::qWait(300);  // raised by the window manager
        dialog->ComboBoxF2->setEditText(QStringLiteral("Subject:"));
        dialog->EditF2->setText(QStringLiteral("winner"));
        bool asked = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (!box || !TX11Desktop::Get().Viewable(*box)) return;
          answer.stop();
          asked = true;
          if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
        });
        answer.start(20);
        // The server's pixels: the desktop's scale times Qt's.
        const QPoint at = dialog->Button1->mapToGlobal(dialog->Button1->rect().center()) * dialog->devicePixelRatioF();
        ASSERT_TRUE(TX11Desktop::Click(at.x(), at.y(), 1));
        EXPECT_TRUE(QTest::qWaitFor([&] { return elements->count() == 2; }, 5000)) << "clicked at " << at.x() << "," << at.y();
        answer.stop();
        EXPECT_TRUE(asked);
        if (elements->count() == 2) {
          EXPECT_EQ(elements->item(1)->text().toStdString(), "00000000 Subject: winner");
        }
        dialog->close();
      }, 10000));
    });
  }
}

// The anti-virus assistant on each of its three pages: whole, and one width for all three.
TEST_P(NamedDialogsWhole, TheAntiVirusAssistantOnEachPage) {
  for (int pixels : kFontSizes) {
    SCOPED_TRACE(std::to_string(pixels) + " px");
    WithScreenAt(pixels, [&](Ttrnviewer& screen) {
      EXPECT_TRUE(desktoptest::WhenShown("TVCSPForm", [&] { screen.Item("VCSP")->trigger(); }, [&](QWidget& window) {
        auto& assistant = static_cast<TVCSPForm&>(window);
        std::vector<int> widths;
        for (int page = 1; page <= 3; ++page) {
          SCOPED_TRACE("page " + std::to_string(page));
          if (page > 1) assistant.Button3Click();
          ASSERT_EQ(assistant.Tag, page);
          QTest::qWait(50);
          const std::vector<std::string> cut = SettledNotWhole(assistant);
          EXPECT_TRUE(cut.empty()) << Text(assistant.geometry()) << Joined(cut);
          widths.push_back(FrameOnServer(assistant).width());
          if (pixels == 22) SaveShown("x11_dialogfit_" + Tag(pixels) + "_antivirus_" + std::to_string(page) + ".png");
        }
        EXPECT_TRUE(widths[0] == widths[1] && widths[1] == widths[2])
            << "frame widths " << widths[0] << ", " << widths[1] << ", " << widths[2];
      }, 10000));
    });
  }
}

// The bulletin-board assistant and the regular-expression tester.
TEST_P(NamedDialogsWhole, TheBoardAssistantAndTheRegexTester) {
  for (int pixels : kFontSizes) {
    SCOPED_TRACE(std::to_string(pixels) + " px");
    WithScreenAt(pixels, [&](Ttrnviewer& screen) {
      for (const auto& [item, name] : {std::pair{"MBSP", "TMBSPForm"}, std::pair{"PerlCheck1", "TFormV7"}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(desktoptest::WhenShown(name, [&] { screen.Item(item)->trigger(); }, [&](QWidget& window) {
          const std::vector<std::string> cut = SettledNotWhole(window);
          EXPECT_TRUE(cut.empty()) << Text(window.geometry()) << Joined(cut);
          if (pixels == 22) SaveShown("x11_dialogfit_" + Tag(pixels) + "_" + name + ".png");
        }, 10000));
      }
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, NamedDialogsWhole,
                         ::testing::Values(TScale{{1600, 1000}, 96}, TScale{{1600, 1000}, 128}, TScale{{1600, 1000}, 176},
                                           TScale{{1366, 768}, 96}, TScale{{1366, 768}, 128}, TScale{{1366, 768}, 176}),
                         [](const ::testing::TestParamInfo<TScale>& info) {
                           return std::string(info.param.screen.width() == 1366 ? "Laptop" : "Large") + std::to_string(info.param.dpi) + "dpi";
                         });

}  // namespace
