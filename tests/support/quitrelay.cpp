#include "tests/support/quitrelay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/support/loopback.h"

namespace tarn::test {

QuitDroppingRelay::QuitDroppingRelay(int targetPort) : targetPort_(targetPort) {
  listener_ = ListenLoopback(&port_);
  if (listener_ < 0 || ::pipe(stopPipe_) != 0) return;
  thread_ = std::thread([this] { Serve(); });
}

QuitDroppingRelay::~QuitDroppingRelay() {
  if (stopPipe_[1] >= 0) {
    const char stop = 0;
    (void)!::write(stopPipe_[1], &stop, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listener_, stopPipe_[0], stopPipe_[1]})
    if (fd >= 0) ::close(fd);
}

// One connection at a time: the program opens its sessions one after the other.
void QuitDroppingRelay::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) Relay(client);
  }
}

void QuitDroppingRelay::Relay(int client) {
  const int server = ConnectLoopback(targetPort_);
  std::string line;  // the client's line in hand, to tell QUIT before it is forwarded
  bool open = server >= 0;
  while (open) {
    pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents != 0) break;
    char buf[16384];
    if (fds[1].revents != 0) {
      const ssize_t n = ::read(server, buf, sizeof buf);
      if (n <= 0 || ::send(client, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    if (fds[0].revents != 0) {
      const ssize_t n = ::read(client, buf, sizeof buf);
      if (n <= 0) break;
      // Forwarded line by line: QUIT comes last in a session, alone or behind other commands.
      for (ssize_t i = 0; i < n && open; ++i) {
        line += buf[i];
        if (buf[i] != '\n') continue;
        const bool quit = line == "QUIT\r\n" || line == "QUIT\n";
        // The server's own answer to a command it does not know, in its place among the answers.
        if (refuseUidl_ && line.rfind("UIDL", 0) == 0) line = "X" + line;
        if (quit && dropsLeft_ > 0) {
          --dropsLeft_;
          ++dropped_;
          open = false;
        } else if (::send(server, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
          open = false;
        }
        line.clear();
      }
    }
  }
  // Both ends close at once: the server sees its client gone, the program its server.
  if (server >= 0) ::close(server);
  ::close(client);
}

}  // namespace tarn::test
