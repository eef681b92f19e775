// A scripted POP3 server for what a real server cannot be made to do: stalls, dropped connections,
// broken or overlong replies, LF-only lines, a terminator split across writes, -ERR on chosen
// commands. It listens on 127.0.0.1 only, serves connections one after another on its own thread,
// logs every command it receives, and stops by itself after its time limit (or when destroyed).
// It tells the test clock (tests/support/fastclock.h) when it waits for the next command, so that
// a client waiting for a reply that will not come times out at once on that clock.
//
//   FakePop3Server server;
//   server.On("USER", FakeReply::Text("-ERR no such user\r\n"));
//   server.On("RETR 1", FakeReply::Pieces({"+OK\r\nSubject: x\r\n\r\nbody\r\n.", "\r\n"}));
//   server.Start();
//   ... connect to server.Port() ...
//   EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER u", "QUIT"}));
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarn::test {

struct FakeReply {
  // Written one send() each, with pauseMs between them, so the client sees separate reads.
  std::vector<std::string> pieces;
  int pauseMs = 30;
  // After the pieces: close the connection.
  bool close = false;
  // After the pieces: reset the connection (RST, as a server or a middlebox that drops the
  // connection hard), which the client may see before it has closed its side.
  bool reset = false;
  // After the pieces: keep sending `filler` until the client goes away or the time limit.
  bool endless = false;
  // After the pieces: read nothing more and send nothing until the client goes away or the time
  // limit (a server that stalls, for example in a TLS handshake it agreed to).
  bool hold = false;
  // The pieces come late: only once the client's wait for this reply has run out (its time-out, which
  // the test clock ends at once), and before the replies to the commands after it. Needs the test
  // clock (tests/support/fastclock.h); without it the reply waits for the server's time limit.
  bool late = false;
  // Each piece after the first comes once the client has waited this long for it on its clock (a
  // server that trickles its answer). Needs the test clock; without it the pieces wait for the
  // server's time limit.
  int dripMs = 0;
  std::string filler;

  static FakeReply Text(std::string text) {
    FakeReply r;
    r.pieces.push_back(std::move(text));
    return r;
  }
  static FakeReply Pieces(std::vector<std::string> pieces, int pauseMs = 30) {
    FakeReply r;
    r.pieces = std::move(pieces);
    r.pauseMs = pauseMs;
    return r;
  }
  // Sends nothing at all: the client waits for its time-out.
  static FakeReply Silent() { return FakeReply{}; }
  // Sends the text, then closes the connection.
  static FakeReply Drop(std::string text = {}) {
    FakeReply r;
    if (!text.empty()) r.pieces.push_back(std::move(text));
    r.close = true;
    return r;
  }
  // Sends the text, then resets the connection.
  static FakeReply Reset(std::string text) {
    FakeReply r = Text(std::move(text));
    r.reset = true;
    return r;
  }
  // Sends the text, then stalls.
  static FakeReply Hold(std::string text) {
    FakeReply r = Text(std::move(text));
    r.hold = true;
    return r;
  }
  // Sends the text once the client has timed out waiting for it (see `late`).
  static FakeReply Late(std::string text) {
    FakeReply r = Text(std::move(text));
    r.late = true;
    return r;
  }
  // Sends the pieces one every everyMs on the client's clock (see `dripMs`).
  static FakeReply Drip(std::vector<std::string> pieces, int everyMs) {
    FakeReply r = Pieces(std::move(pieces));
    r.dripMs = everyMs;
    return r;
  }
  // Sends the text, then filler without end.
  static FakeReply Endless(std::string text, std::string filler) {
    FakeReply r;
    if (!text.empty()) r.pieces.push_back(std::move(text));
    r.endless = true;
    r.filler = std::move(filler);
    return r;
  }
};

class FakePop3Server {
 public:
  // limit: the server stops by itself after this long, whatever the client does.
  explicit FakePop3Server(std::chrono::milliseconds limit = std::chrono::seconds(20));
  ~FakePop3Server();
  FakePop3Server(const FakePop3Server&) = delete;
  FakePop3Server& operator=(const FakePop3Server&) = delete;

  // The greeting of every connection; by default "+OK fake ready <1896.697170952@dbc.mtview.ca.us>".
  void Greeting(FakeReply reply);
  // The reply to a command line (without its line end): an exact match first ("LIST 1"), else the
  // command word ("LIST"), case-insensitively. `times` > 0 uses the reply that many times, after
  // which the next rule for the command (or the default) answers.
  void On(const std::string& command, FakeReply reply, int times = 0);

  // Forgets every rule given so far.
  void ClearRules();
  // Called on the server's thread as each connection is accepted, before its greeting, with the
  // number of connections accepted so far (1 for the first): a test sets the rules of each session
  // there, say the mailbox that a new session of the same check finds.
  void OnConnection(std::function<void(int connection)> hook) { onConnection_ = std::move(hook); }

  // Every reply (the greeting too) is sent with its lines ended by LF alone, as some servers do.
  void LfOnly() { lfOnly_ = true; }
  // Acts on the first command of each read only and drops the rest of what that read brought: a
  // server that lists PIPELINING but loses the commands sent behind the first.
  void FirstCommandOfEachRead() { firstCommandOnly_ = true; }

  // Binds 127.0.0.1 on a free port (or the port given) and starts serving. False when no socket
  // could be had.
  bool Start(int port = 0);
  void Stop();
  int Port() const { return port_; }

  // Sends text at once on the connection being served, unasked: bytes a server sends while it waits
  // for the next command, at a moment the test chooses (from a hook of the client). On loopback they
  // wait on the client's socket when this returns. False when no connection is open.
  bool Push(const std::string& text);

  // Every command line received, in order, without line ends.
  std::vector<std::string> Commands() const;
  // Connections accepted so far.
  int Connections() const { return connections_.load(); }
  // How often the client sent after every command before had been answered: once per command for a
  // client that waits for each answer, once per window for one that pipelines.
  int RoundTrips() const { return roundTrips_.load(); }

 private:
  struct Rule {
    FakeReply reply;
    int times;
  };
  void Run();
  void Serve(int fd);
  void ServeCommands(int fd);
  FakeReply ReplyFor(const std::string& line);
  bool Send(int fd, const FakeReply& reply);  // false when the connection is to end
  bool AwaitTurn(int fd, int dripMs);         // false when the client went away first
  bool TimeLeft() const;

  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds limit_;
  FakeReply greeting_;
  std::function<void(int)> onConnection_;
  std::map<std::string, std::vector<Rule>> rules_;
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> roundTrips_{0};
  std::atomic<int> serving_{-1};  // the connection being served
  bool lfOnly_ = false;
  bool firstCommandOnly_ = false;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A mailbox of (UIDL, text) in message-number order: STAT, LIST and LIST n, RETR n, and with uidl
// also UIDL and UIDL n. CAPA and TOP are the caller's to add.
void ServeMailbox(FakePop3Server& server, const std::vector<std::pair<std::string, std::string>>& mails,
                  bool uidl = true);

}  // namespace tarn::test
