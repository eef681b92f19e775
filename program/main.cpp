// WinMain of tarnwk: the start up to the forms, the message loop, and the end. The tray's view gets
// the openers of the windows that live above the tray (the management screen with its dialogs).
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/trnmain.h"
#include "dialogs/formcf3.h"
#include "dialogs/launchers.h"
#include "manager/trndelete.h"
#include "manager/trnviewer.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/presence.h"
#include "pop3/pop3lib.h"
#include "tray/checkrunview.h"
#include "tray/core/alert.h"
#include "tray/core/cmdline.h"
#include "tray/core/notifiedmail.h"
#include "tray/mainview.h"
#include "tray/msgbox.h"
#include "tray/notifybar.h"
#include "tray/popup.h"
#include "tray/qtext.h"
#include "tray/screenfit.h"
#include "tray/sound.h"

namespace {

class TAppStartHost : public TStartHost {
 public:
  void WarningBox(const std::string& text) override {
    TMessageBoxRequest box;
    box.Caption = "Tarnwick";
    box.Text = text;
    box.Icon = TMessageIcon::Warning;
    TMessageService::Show(box);
  }
  // A terminal or the desktop's log reads UTF-8, not the program's CP932.
  void ErrorOutput(const std::string& text) override {
    std::fprintf(stderr, "tarnwk: %s\n", tarn::ToUtf8(text).c_str());
  }
};

void ShowException(const char* what) {
  TMessageBoxRequest box;
  box.Caption = "Tarnwick";
  box.Text = what;
  box.Icon = TMessageIcon::Error;
  TMessageService::Show(box);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // takes Qt's own options out of argv
  // The program lives in the tray; closing a dialog or the bar never ends it.
  app.setQuitOnLastWindowClosed(false);
  app.setApplicationName(QStringLiteral("tarnwk"));
  app.setApplicationDisplayName(QString());
  // Qt's standard buttons and dialogs in Japanese, every window in the Japanese gothic.
  SetupJapaneseDesktop(app);
  // No window opens larger than the screen, whatever its stored size, the desktop's scale and font.
  KeepWindowsOnScreen(app);
  // POP3 steps wait for their worker thread while the windows go on.
  tarn::ClockHooks hooks;
  hooks.pump = [] { QCoreApplication::processEvents(); };
  tarn::SetClockHooks(hooks);

  std::vector<std::string> args(argv + 1, argv + argc);
  TAppStartHost host;
  tarn::presence::NamedMutex mutex("TRN2EXE");
  const int refused = PrepareStart(args, host, mutex);
  if (refused >= 0) return refused;

  TAppPaths paths = TAppPaths::ForExecutable();
  const std::string listFolder = ListFolderPath(CommandLine());
  if (!listFolder.empty()) paths.ListDir = listFolder;

  int exitCode = 0;
  {
    // Sounds never wait for a busy or missing sound device; the bell stands in for a missing theme.
    TAlsaSoundDevice sound("default", [] { QApplication::beep(); });
    SetSoundDevice(&sound);
    TQtMainView view;
    Ttrnmain form(paths, &view);
    view.Attach(form);
    view.SetManagementScreenOpener(
        [&form](int page, const std::function<void()>& built) { OpenManagementScreenPage(form, page, built); });
    view.SetManualDeleteOpener([&form] { Ttrndelete::Open(form); });
    view.NotificationBar()->SetNotificationSettingsRunner(
        [&form](const TFontSpec& font, int x, int y) { RunNotificationSettingsFromBar(form, font, x, y); });
    view.SetDialogOrderKeeper(&Ttrnviewer::RestoreDialogZOrder);
    form.Mutex = CommandLine().UsesMutex ? &mutex : nullptr;
    bool formBuilt = false;
    try {
      if (const int fatal = form.FormCreate(); fatal != 0) return fatal;
      formBuilt = true;
      // Other processes (the setup program) find a running tarnwk by these windows.
      tarn::presence::WindowRecord mainWindow("Ttrnmain", form.Caption);
      TPOP3LIB pop3lib(paths);
      form.POP3LIB = &pop3lib;
      TFormPopUp popUp(form);
      SetPopUpWindow(&popUp);
      TQtCheckRunView checkRunView(form, *view.NotificationBar(), popUp);
      SetCheckRunView(&checkRunView);
      view.Start();
      app.exec();
      SetCheckRunView(nullptr);
      SetPopUpWindow(nullptr);
      form.POP3LIB = nullptr;
    } catch (const std::exception& e) {
      ShowException(e.what());
    }
    if (view.EndedAtOnce()) return view.ExitCode();
    if (formBuilt) form.FormDestroy();
    ResetAlertState();
    SetSoundDevice(nullptr);
  }
  if (CommandLine().UsesMutex) mutex.Unlock();
  return exitCode;
}
