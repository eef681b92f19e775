#include "tray/helpkey.h"

#include <QDesktopServices>
#include <QShortcut>
#include <QUrl>
#include <QWidget>

#include "app/help.h"

void SetHelpContext(QWidget* window, int context) {
  window->setProperty("HelpContext", context);
  auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
  key->setContext(Qt::WindowShortcut);
  QObject::connect(key, &QShortcut::activated, window, [context] { OpenHelp(context); });
}

bool OpenHelp(int context) {
  const std::string address = ApplicationHelpAddress(context);
  // The address is ASCII: the path's other bytes are percent-encoded.
  return !address.empty() && QDesktopServices::openUrl(QUrl(QString::fromLatin1(address), QUrl::StrictMode));
}
