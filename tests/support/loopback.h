// Sockets of the test servers: loopback only.
#pragma once

namespace tarn::test {

// A TCP socket bound to 127.0.0.1:port (0: a free port), SO_REUSEADDR set so that a port a server
// has just let go can be had again at once. -1 with errno set when it could not be made or bound.
int BindLoopback(int port);
// A listening socket on a free port of 127.0.0.1, the port in *port; -1 when it could not be made.
int ListenLoopback(int* port);
// A socket connected to 127.0.0.1:port; -1 when the connection could not be made.
int ConnectLoopback(int port);

}  // namespace tarn::test
