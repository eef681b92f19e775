#include "tray/desktopopen.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tray/core/texteditor.h"

void WatchChild(QObject* context, int pid, std::function<void(int status)> ended) {
  // Reaps the child when it has ended; false while it runs. The caller hears of the end from the
  // event loop once the watcher's slot has returned: what it does then (a message box, with a loop
  // of its own) must not run inside the slot, where the still readable pidfd would run the slot
  // again and the watcher be deleted under it.
  auto reaped = [context, pid, ended] {
    int status = 0;
    pid_t waited;
    do waited = ::waitpid(pid, &status, WNOHANG);
    while (waited < 0 && errno == EINTR);
    if (waited == 0) return false;
    if (waited < 0) status = 0;  // ECHILD: reaped by someone else, ended all the same
    QMetaObject::invokeMethod(context, [ended, status] { ended(status); }, Qt::QueuedConnection);
    return true;
  };
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, fd, reaped] {
      if (!reaped()) return;
      notifier->setEnabled(false);
      ::close(fd);
      notifier->deleteLater();
    });
    return;
  }
  auto* poll = new QTimer(context);
  QObject::connect(poll, &QTimer::timeout, context, [poll, reaped] {
    if (!reaped()) return;
    poll->stop();
    poll->deleteLater();
  });
  poll->start(200);
}

void OpenOnDesktop(const std::string& target, std::function<void(bool opened)> done) {
  tarn::RunOpenCommands(
      [](int pid, std::function<void(int)> ended) { WatchChild(QCoreApplication::instance(), pid, std::move(ended)); },
      tarn::DesktopOpenerCommands(target), std::move(done));
}
