/*
 * F1 in a window calls OpenHelp with the topic saved at setup. OpenHelp shows the failure box at
 * once when the document is missing, or later from the opener's callback when no program took the
 * address.
 */
#include "tray/helpkey.h"

#include <QPointer>
#include <QShortcut>
#include <QWidget>

#include "app/help.h"
#include "tray/core/texteditor.h"
#include "tray/desktopopen.h"
#include "tray/msgbox.h"

void SetHelpContext(QWidget* window, int context) {
  window->setProperty("HelpContext", context);
  // The shortcut is a child of window, so it is deleted with it. WindowShortcut makes F1 fire only
  // while that window is active.
  auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
  key->setContext(Qt::WindowShortcut);
  QObject::connect(key, &QShortcut::activated, window, [window, context] { OpenHelp(context, window); });
}

void OpenHelp(int context, QWidget* window) {
  // QPointer: a window closed before the opener reports leaves a null owner for the box, not a
  // dangling one.
  auto failed = [window = QPointer<QWidget>(window), document = ApplicationHelpDocument()] {
    TMessageService::ShowTarnwick(window, tarn::OpenFailureText(kHelpFileName, document), TMessageIcon::Error);
  };
  if (ApplicationHelpMissing()) {
    failed();
    return;
  }
  const std::string address = ApplicationHelpAddress(context);
  // An empty address ends here without any box.
  if (address.empty()) return;
  OpenOnDesktop(address, [failed](bool opened) {
    if (!opened) failed();
  });
}
