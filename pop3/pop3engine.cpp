#include "pop3/pop3engine.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "platform/strutil.h"
#include "pop3/headerutil.h"
#include "pop3/kanjicode.h"
#include "pop3/md5.h"
#include "pop3/mime.h"
#include "pop3/pop3trace.h"
#include "pop3/pop3transport.h"

namespace {

TPop3EngineState g_engine;

// ---- small text helpers ----

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

char UpperByte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// First position of an upper-case ASCII needle in text, letters compared without regard to case.
// The needles here begin with "+" or "-", which are never the trail byte of a double-byte
// character, so a byte-wise match always starts at a character boundary.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0) {
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && UpperByte(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool EndsWithNoCase(std::string_view text, std::string_view needle) {
  return text.size() >= needle.size() && FindNoCase(text.substr(text.size() - needle.size()), needle) == 0;
}

bool BeginsNoCase(std::string_view text, std::string_view needle) {
  return text.size() >= needle.size() && FindNoCase(text.substr(0, needle.size()), needle) == 0;
}

// The status line begins with "-ERR" (any case): the server refused the command.
bool NegativeAnswer(std::string_view reply) { return BeginsNoCase(reply, "-ERR"); }

// A NUL byte from the server never enters a text. It is taken out only once the end of the reply has
// been found on the bytes as they came: a line of NUL and "." is no terminator (the server does not
// stuff it, as it does not begin with "."), and removing the NUL first would make it one.
void RemoveNuls(std::string& text) { text.erase(std::remove(text.begin(), text.end(), '\0'), text.end()); }

// The words of a reply, split at runs of blanks and tabs: servers separate a status line's words
// with either ("+OK\t4 1234").
std::vector<std::string_view> Words(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && blank(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !blank(s[i])) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// The decimal number at the start of a word, as the C library's atoi reads it; a word without
// digits gives 0. A negative count or size, or one past 32 bits, cannot be a server's answer: -10
// (it would otherwise be taken for one of the failure results).
int LeadingNumber(std::string_view word) {
  size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  int64_t value = 0;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
    value = value * 10 + (word[i] - '0');
    if (value > INT_MAX) return Pop3Failure;
  }
  if (negative && value != 0) return Pop3Failure;
  return static_cast<int>(value);
}

std::string Format(const char* format, int a) {
  char text[64];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

std::string Format(const char* format, int a, int b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

void TraceCode(int number, const char* code) {
  char text[64];
  std::snprintf(text, sizeof text, "(%d: error code @%s)\r\n", number, code);
  Pop3Trace(text);
}

// ---- socket helpers ----

// The transport of a socket: the session's, or plain TCP for a socket it does not know.
TPop3Transport& Stream(int socket) {
  std::shared_ptr<TPop3Transport>& t = g_engine.Transport;
  if (!t || t->Socket() != socket) t = MakePlainTransport(socket);
  return *t;
}

// The deadline of one answer as a whole (Pop3AnswerDeadlineMs), from the start of its reading: the
// reader tells it the bytes as they arrive, and each wait for more is cut to the time left. The
// bytes it counts are never more than cap (a listing's, from the login's message count:
// TListingBounds), whatever the server announced or keeps sending.
class TAnswerDeadline {
 public:
  explicit TAnswerDeadline(size_t expected = 0, size_t cap = SIZE_MAX)
      : start_(tarn::NowMs()), expected_(expected), cap_(cap) {}
  void Received(size_t bytes) { received_ += bytes; }
  uint64_t AllowedMs() const { return Pop3AnswerDeadlineMs(std::min(std::max(expected_, received_), cap_)); }
  uint64_t LeftMs() const {
    const uint64_t now = tarn::NowMs();
    const uint64_t elapsed = now > start_ ? now - start_ : 0;
    return elapsed >= AllowedMs() ? 0 : AllowedMs() - elapsed;
  }

 private:
  uint64_t start_;
  size_t expected_;
  size_t cap_;
  size_t received_ = 0;
};

// ---- the end request ----

// NowMs at which every wait gives up (the request's moment plus kPop3EndGraceMs); 0 while the
// program is not asked to end. Written by the calling thread, read by the worker.
std::atomic<uint64_t> g_endAt{0};

// The wait of the worker is woken by this signal once the end is requested (WakeForEnd): its
// handler does nothing, and poll() comes back with EINTR, whatever SA_RESTART says.
int WakeSignal() { return SIGRTMIN; }

void OnWakeSignal(int) {}

void InstallWakeSignal() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action = {};
    action.sa_handler = OnWakeSignal;
    ::sigemptyset(&action.sa_mask);
    // Calls other than the waits (a send, a receive) go on as if nothing happened.
    action.sa_flags = SA_RESTART;
    ::sigaction(WakeSignal(), &action, nullptr);
  });
}

// Waits for the socket through tarn::WaitFd, measuring the time-out with tarn::NowMs(), so that
// tests can run an engine time-out of a minute on their own clock. A wait to read asks the
// transport too: TLS may hold decrypted bytes the socket does not show, or have received only part
// of a record. layered false waits on the bare socket (the TLS handshake). A wait for more of an
// answer ends at the answer's deadline at the latest. unbounded: no time-out of ours (the connect,
// which the system bounds).
//
// Every wait also ends at the end request's moment (g_endAt) at the latest: it then looks once more,
// without waiting, whether the socket is ready (an answer that is there, a QUIT that can go out at
// once), and else gives up as a time-out does, with "(%d: wait given up, the program is to end)".
bool WaitReady(int socket, int traceNumber, short events, const char* what, bool layered = true,
               const TAnswerDeadline* answer = nullptr, bool unbounded = false) {
  uint64_t limit = unbounded ? UINT64_MAX : static_cast<uint64_t>(std::max(g_engine.TimeOutSeconds, 0)) * 1000u;
  const bool byDeadline = answer != nullptr && answer->LeftMs() < limit;
  if (byDeadline) limit = answer->LeftMs();
  const uint64_t start = tarn::NowMs();
  const bool reading = events == POLLIN && layered;
  if (reading && !g_engine.Carry.empty()) return true;
  bool lastLook = false;  // the look without waiting after the end's moment was taken
  for (;;) {
    if (reading && Stream(socket).InputReady(false)) return true;
    const uint64_t now = tarn::NowMs();
    const uint64_t elapsed = now > start ? now - start : 0;
    uint64_t left = elapsed >= limit ? 0 : limit - elapsed;
    const uint64_t endAt = g_endAt.load();
    const bool byEnd = endAt != 0 && (endAt <= now ? 0 : endAt - now) <= left;
    if (byEnd) left = endAt <= now ? 0 : endAt - now;
    if (left == 0 && (!byEnd || lastLook)) {
      char text[96];
      if (byEnd)
        std::snprintf(text, sizeof text, "(%d: wait given up, the program is to end)\r\n", traceNumber);
      else if (byDeadline)
        std::snprintf(text, sizeof text, "(%d: timeout %ds for the whole reply)\r\n", traceNumber,
                      static_cast<int>(std::min<uint64_t>(answer->AllowedMs() / 1000, INT_MAX)));
      else
        std::snprintf(text, sizeof text, "(%d: timeout %ds before %s)\r\n", traceNumber, g_engine.TimeOutSeconds, what);
      Pop3Trace(text);
      return false;
    }
    if (left == 0) lastLook = true;
    pollfd p{socket, events, 0};
    const int r = tarn::WaitFd(p, static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r > 0) {
      if (p.revents & POLLNVAL) return false;
      // Hang-up and errors are "ready": the read tells.
      if (!reading || Stream(socket).InputReady(true)) return true;
    }
  }
}

// A wait for more of an answer (see TAnswerDeadline).
bool WaitAnswer(int socket, int traceNumber, const TAnswerDeadline& answer) {
  return WaitReady(socket, traceNumber, POLLIN, "recv", true, &answer);
}

bool SendAll(int socket, std::string_view data) { return Stream(socket).SendAll(data); }

// Bytes read past the end of an answer come first (Carry): they begin the next answer.
ssize_t FromCarry(char* buffer, size_t size, bool take) {
  std::string& carry = g_engine.Carry;
  const size_t n = std::min(size, carry.size());
  std::memcpy(buffer, carry.data(), n);
  if (take) carry.erase(0, n);
  return static_cast<ssize_t>(n);
}

// One receive. <0 error, 0 closed.
ssize_t Receive(int socket, char* buffer, size_t size) {
  if (!g_engine.Carry.empty()) return FromCarry(buffer, size, true);
  return Stream(socket).Receive(buffer, size);
}

// The bytes that have arrived, left on the socket. <0 error, 0 closed.
ssize_t Peek(int socket, char* buffer, size_t size) {
  if (!g_engine.Carry.empty()) return FromCarry(buffer, size, false);
  return Stream(socket).Peek(buffer, size);
}

// Takes exactly count bytes that a peek has shown.
bool Take(int socket, size_t count) {
  char sink[512];
  while (count > 0) {
    const ssize_t n = Receive(socket, sink, std::min(count, sizeof sink));
    if (n <= 0) return false;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool IsDele(std::string_view command) { return StartsWith(command, "DELE "); }

// The plan is given up. A DELE sent ahead whose answer is not read now may have been carried out.
void ClearPlan() {
  TPop3EngineState& e = g_engine;
  for (size_t i = 0; i < e.PlanInFlight && i < e.Plan.size(); ++i)
    if (IsDele(e.Plan[i].command)) e.DeletesUnsettled.push_back(e.Plan[i].number);
  e.Plan.clear();
  e.PlanInFlight = 0;
  e.PlanHeld.clear();
}

// The server and user of the session, as WithoutPipelining names them.
std::string ServerKey() {
  const TPop3EngineState& e = g_engine;
  return e.CallHost + ":" + std::to_string(e.CallPort & 0xFFFF) + ":" + e.CallUser;
}

// The session falls out of step (see pop3engine.h). When planned commands went out ahead of their
// answers in it, the server is spoken to one command at a time from its next session on: a server
// that lists PIPELINING and loses or delays what follows the first command of a window would
// otherwise cost a time-out in every session.
void FallOutOfStep() {
  TPop3EngineState& e = g_engine;
  e.SessionOutOfStep = 1;
  e.StatusLineFirst = 0;
  if (e.CapaPipelining == 1 && e.WindowSent != 0) e.WithoutPipelining.insert(ServerKey());
}

// Closes the socket and lets its transport go.
void CloseSocket(int socket) {
  ClearPlan();
  g_engine.DeletesTakenUp.clear();
  g_engine.Carry.clear();
  if (g_engine.Transport && g_engine.Transport->Socket() == socket) g_engine.Transport.reset();
  if (socket >= 0) ::close(socket);
}

// Puts a command into CommandBuffer; false when it would be longer than the buffer holds.
bool SetCommand(std::string command) {
  if (command.size() > kPop3CommandMax) {
    g_engine.CommandBuffer.clear();
    return false;
  }
  g_engine.CommandBuffer = std::move(command);
  return true;
}

// Sends CommandBuffer and reads its status line (the command and the reply are traced; traceText
// stands for the command when it holds a secret). 1 on a positive answer; else the failure result given for
// each stage, and *stage (when given) tells which: 0 not writable, 1 send error, 2 no status line,
// 3 not positive.
struct ExchangeResults {
  int sendError;
  int noStatusLine;  // 0: the reader's own result (-4 or -10)
  int notOk;
};

// Bytes wait unread on the socket. Right after a multi-line reply nothing may: we have not asked
// for anything yet.
bool UnaskedBytesWaiting(int socket) { return !g_engine.Carry.empty() || Stream(socket).BytesWaiting(); }

// ---- the fetch plan (pipelining) ----

// Answers of planned commands are on their way from the server (none are held back in PlanHeld).
bool AnswersOnTheWay() { return g_engine.PlanInFlight > 0 && g_engine.PlanHeld.empty(); }

size_t FindEnd(std::string_view window, bool atStart, bool lfServer, bool& lfForm);

// The text can begin a status line: its first bytes are "+OK" or "-ERR" (letters in any case), or
// the beginning of one.
bool CanBeginStatusLine(std::string_view text) {
  auto begins = [&](std::string_view indicator) {
    for (size_t i = 0; i < std::min(text.size(), indicator.size()); ++i)
      if (UpperByte(text[i]) != indicator[i]) return false;
    return true;
  };
  return begins("+OK") || begins("-ERR");
}

// Reads one whole answer, its bytes as they came, into out: the status line, which must come first,
// and after a "+OK" to a multi-line command the text up to and with the terminator. The answer is
// framed as the status-line reader and the fetch frame it when it is read on its own: the status line
// ends with LF (CR before it or not), and a server whose status line ends with a bare LF may end the
// text with "." between LFs (FindEnd). Bytes past the end go back to Carry. 1; -4 time-out; -10
// anything else (the caller puts the session out of step).
int ReadWholeAnswer(int socket, int traceNumber, bool multiLine, std::string& out) {
  out.clear();
  size_t statusEnd = std::string::npos;
  size_t end = std::string::npos;
  size_t searched = 0;
  bool lfServer = false;
  char chunk[4096];
  TAnswerDeadline deadline;
  for (;;) {
    if (statusEnd == std::string::npos) {
      if (!CanBeginStatusLine(out)) return Pop3Failure;  // the status line must come first
      if (const size_t lf = out.find('\n'); lf != std::string::npos) {
        statusEnd = lf + 1;
        searched = statusEnd;
        lfServer = lf == 0 || out[lf - 1] != '\r';
        // Only a positive answer has text after its status line.
        if (!Pop3PositiveAnswer(out) || !multiLine) end = statusEnd;
      } else if (out.size() > kPop3ReplyMax) {
        return Pop3Failure;
      }
    }
    if (statusEnd != std::string::npos && end == std::string::npos) {
      bool lfForm = false;
      const size_t found = FindEnd(std::string_view(out).substr(searched), searched == statusEnd, lfServer, lfForm);
      if (found != std::string::npos) end = searched + found;
      else searched = std::max(statusEnd, out.size() > 4 ? out.size() - 4 : 0);
    }
    if (end != std::string::npos) {
      g_engine.Carry.insert(0, out, end);
      out.resize(end);
      g_engine.StatusLineFirst = 1;
      return Pop3Success;
    }
    if (out.size() > kPop3MaxMailBytes) return Pop3Failure;
    if (!WaitAnswer(socket, traceNumber, deadline)) return Pop3TimedOut;
    const ssize_t n = Receive(socket, chunk, sizeof chunk);
    if (n <= 0) return Pop3Failure;
    out.append(chunk, static_cast<size_t>(n));
    deadline.Received(static_cast<size_t>(n));
  }
}

// Reads and drops the answer of the plan's first command, which is on the way; the command and its
// status line go into the trace as every exchange's do. False when it could not be read whole: the
// session is then out of step.
bool DropFirstAnswer(int socket) {
  TPop3EngineState& e = g_engine;
  const TPop3PlannedFetch planned = e.Plan.front();
  e.Plan.pop_front();
  --e.PlanInFlight;
  Pop3Trace(planned.command);
  std::string answer;
  const int r = ReadWholeAnswer(socket, planned.number, planned.multiLine, answer);
  if (r != Pop3Success) {
    Pop3MarkOutOfStep(planned.number);
    if (IsDele(planned.command)) e.DeletesUnsettled.push_back(planned.number);
    return false;
  }
  Pop3Trace(std::string_view(answer).substr(0, answer.find('\n') + 1));
  Pop3Trace(Format("(%d: answer not used)\r\n", planned.number));
  // The server took a DELE the caller never learnt of: it is set back before QUIT (SettleDeletes).
  if (IsDele(planned.command) && Pop3PositiveAnswer(answer)) e.DeleteAnswerDropped = 1;
  return true;
}

// The answers on the way, read whole into PlanHeld before a command outside the plan is sent.
bool HoldAnswers(int socket) {
  TPop3EngineState& e = g_engine;
  if (!AnswersOnTheWay()) return true;
  std::string answer;
  for (size_t i = 0; i < e.PlanInFlight; ++i) {
    const int number = e.Plan[i].number;
    if (ReadWholeAnswer(socket, number, e.Plan[i].multiLine, answer) != Pop3Success || e.PlanHeld.size() > kPop3MaxMailBytes) {
      Pop3MarkOutOfStep(number);
      ClearPlan();
      return false;
    }
    e.PlanHeld += answer;
  }
  return true;
}

// Sends the planned commands after those on the way, as many as the window takes, in one write.
bool SendWindow(int socket) {
  TPop3EngineState& e = g_engine;
  size_t bytes = 0;
  for (size_t i = 0; i < e.PlanInFlight; ++i) bytes += e.Plan[i].bytes;
  std::string commands;
  while (e.PlanInFlight < e.Plan.size() && e.PlanInFlight < kPop3PipelineWindow) {
    const TPop3PlannedFetch& next = e.Plan[e.PlanInFlight];
    if (e.PlanInFlight > 0 && bytes + next.bytes > kPop3PipelineBytes) break;
    bytes += next.bytes;
    commands += next.command;
    if (IsDele(next.command)) e.DeleteSent = 1;
    ++e.PlanInFlight;
  }
  if (commands.empty()) return true;
  e.WindowSent = 1;
  return SendAll(socket, commands);
}

// RSET and the DELEs the caller saw accepted go out again (in one write), each answer read in
// order. True when every answer was positive.
bool RedoTakenUpDeletes(int socket) {
  TPop3EngineState& e = g_engine;
  std::vector<std::string> commands{"RSET\r\n"};
  for (int n : e.DeletesTakenUp) commands.push_back(Format("DELE %d\r\n", n));
  std::string all;
  for (const std::string& c : commands) all += c;
  if (!SendAll(socket, all)) return false;
  std::string answer;
  for (const std::string& c : commands) {
    Pop3Trace(c);
    if (ReadWholeAnswer(socket, -1, false, answer) != Pop3Success) {
      Pop3MarkOutOfStep(-1);
      return false;
    }
    Pop3Trace(answer);
    if (!Pop3PositiveAnswer(answer)) return false;
  }
  return true;
}

// Before QUIT (see "The end of a session" in pop3engine.h): the answers on the way are read and
// dropped; when the server took a DELE the caller never learnt of, RSET and the accepted DELEs go out
// again. True when QUIT would make exactly the DELEs the caller saw accepted final; false when the
// session must end without QUIT, which the trace then says.
bool SettleDeletes(int socket) {
  TPop3EngineState& e = g_engine;
  if (!e.Plan.empty()) {
    // The answers held back come before those still on the way.
    e.Carry.insert(0, e.PlanHeld);
    e.PlanHeld.clear();
    while (e.SessionOutOfStep == 0 && e.PlanInFlight > 0)
      if (!DropFirstAnswer(socket)) break;
    ClearPlan();
  }
  // Every answer asked for has been read: bytes still waiting answer nothing we sent, and show that
  // some answer of the session was read against the wrong command, a DELE's among them perhaps.
  if (e.DeleteSent != 0 && e.SessionOutOfStep == 0 && UnaskedBytesWaiting(socket)) {
    Pop3MarkOutOfStep(-1);
    e.DeletesUnsettled.push_back(-1);
  }
  bool settled = e.DeletesUnsettled.empty();
  if (settled && e.DeleteAnswerDropped != 0) settled = e.SessionOutOfStep == 0 && RedoTakenUpDeletes(socket);
  if (!settled) {
    const int number = e.DeletesUnsettled.empty() ? -1 : e.DeletesUnsettled.front();
    Pop3Trace(Format("(%d: deletion not taken up, session ended without QUIT)\r\n", number));
    return false;
  }
  e.DeleteAnswerDropped = 0;
  return true;
}

// Before CommandBuffer (not QUIT, which SettleDeletes prepares) goes out on a session with a plan: 1
// when it is the plan's next command, which is then on its way (sent now or earlier) and leaves the
// plan; 0 when it is to be sent as usual (the answers on the way are held back); -1 when the session
// fell out of step or the window could not be sent.
int PlanBeforeSend(int socket) {
  TPop3EngineState& e = g_engine;
  const std::string& command = e.CommandBuffer;
  if (e.SessionOutOfStep != 0) {
    ClearPlan();
    return 0;
  }
  size_t at = 0;
  while (at < e.Plan.size() && e.Plan[at].command != command) ++at;
  if (at == e.Plan.size()) return HoldAnswers(socket) ? 0 : -1;
  // The answers held back come before those still on the way.
  e.Carry.insert(0, e.PlanHeld);
  e.PlanHeld.clear();
  for (; at > 0; --at) {
    if (e.PlanInFlight == 0) {
      e.Plan.pop_front();
    } else if (!DropFirstAnswer(socket)) {
      ClearPlan();
      return -1;
    }
  }
  if (e.PlanInFlight <= kPop3PipelineWindow / 2 && !SendWindow(socket)) {
    ClearPlan();
    return -1;
  }
  e.Plan.pop_front();
  --e.PlanInFlight;
  return 1;
}

// The caller's step for the QUIT in hand (Pop3Quit's beforeSend): run right before its bytes go out.
std::function<void()> g_beforeQuitSent;

int Exchange(int socket, int traceNumber, std::string_view traceText, ExchangeResults results, int* stage = nullptr) {
  TPop3EngineState& e = g_engine;
  const bool quit = e.CommandBuffer == "QUIT\r\n";
  const bool dele = IsDele(e.CommandBuffer);
  const int deleted = dele ? std::atoi(e.CommandBuffer.c_str() + 5) : 0;  // the message a DELE names
  e.Refused = 0;
  auto fail = [&](int which, int result) {
    if (stage) *stage = which;
    return result;
  };
  // The command went out (or may have) and its answer was not read: the answer may still come, in
  // front of the next one's, so the session is out of step, and a DELE may have been carried out.
  // After QUIT nothing follows.
  auto unanswered = [&] {
    if (quit) return;
    if (e.SessionOutOfStep == 0) FallOutOfStep();
    if (dele) e.DeletesUnsettled.push_back(deleted);
  };
  const int planned = e.Plan.empty() || quit ? 0 : PlanBeforeSend(socket);
  Pop3Trace(traceText);
  if (planned < 0) {
    unanswered();
    return fail(1, Pop3Failure);
  }
  // The answers of a window come back to back: a planned command's status line begins with the
  // first byte read for it, and any other text there is an answer out of step.
  if (planned > 0) e.StatusLineFirst = 1;
  if (planned == 0) {
    if (!Pop3WaitWritable(socket, traceNumber)) return fail(0, Pop3TimedOut);
    // QUIT goes out whatever came before it: it makes the accepted deletions final.
    if ((e.StatusLineFirst != 0 || dele) && !quit && UnaskedBytesWaiting(socket)) {
      Pop3MarkOutOfStep(traceNumber);
      return fail(1, Pop3Failure);
    }
    if (dele) e.DeleteSent = 1;
    if (quit && g_beforeQuitSent) std::exchange(g_beforeQuitSent, {})();
    if (!SendAll(socket, e.CommandBuffer)) {
      unanswered();
      return fail(1, results.sendError);
    }
  }
  // A DELE's status line must begin with the first byte read for it, as after a multi-line reply:
  // text before it ("OK", "+", "*ERR", a stray line and then "-ERR") leaves unclear what the server
  // did with the DELE, while the reader would skip it and take a later "-ERR" for a refusal.
  if (dele) e.StatusLineFirst = 1;
  const int read = Pop3ReadStatusLine(socket, traceNumber);
  if (read != 1) {
    unanswered();
    return fail(2, results.noStatusLine != 0 && read != Pop3TimedOut ? results.noStatusLine : read);
  }
  Pop3Trace(e.ReplyBuffer);
  const bool ok = Pop3PositiveAnswer(e.ReplyBuffer);
  // Nothing follows the answer to a DELE but the answers to commands sent ahead of it. Bytes nobody
  // asked for (a server that sent "-ERR ..." and then "+OK") make the answer unclear: the session is
  // out of step, and a DELE not answered "+OK" may have been carried out all the same.
  if (dele && !AnswersOnTheWay() && UnaskedBytesWaiting(socket)) {
    Pop3MarkOutOfStep(traceNumber);
    if (!ok) e.DeletesUnsettled.push_back(deleted);
  }
  if (!ok) {
    e.Refused = e.SessionOutOfStep == 0 && NegativeAnswer(e.ReplyBuffer) ? 1 : 0;
    return fail(3, results.notOk);
  }
  if (dele) e.DeletesTakenUp.push_back(deleted);
  return Pop3Success;
}

constexpr ExchangeResults kStepResults{Pop3Failure, 0, Pop3Failure};
constexpr ExchangeResults kLoginResults{Pop3LoginRefused, Pop3LoginRefused, Pop3LoginRefused};

// ---- the call model ----

// The calling thread's kernel id (asked of the kernel once per thread).
id_t ThreadId() {
  thread_local const id_t tid = static_cast<id_t>(::syscall(SYS_gettid));
  return tid;
}

// The nice value of the calling thread; 0 when it cannot be read.
int ThreadNice() {
  const id_t tid = ThreadId();
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, tid);
  return errno == 0 ? nice : 0;
}

// The nice value a step's worker runs at: the caller's moved by WorkerPriority, as a thread started
// by the caller for the step would have had it. Linux schedules threads by their nice value.
int WantedWorkerNice() {
  return ThreadNice() + (g_engine.WorkerPriority == 1 ? 5 : g_engine.WorkerPriority == 2 ? -5 : 0);
}

// On the worker, which runs at current: its nice value afterwards. Raising the priority needs
// privileges and simply fails without them, as it may on Windows. Only the worker changes its own
// nice value, so the value it last read holds until it sets another.
int ApplyWorkerNice(int current, int wanted) {
  if (current == wanted) return current;
  ::setpriority(PRIO_PROCESS, ThreadId(), wanted);
  return ThreadNice();
}

// The engine's one worker thread. It is started by the first step, takes the steps in the order
// they are handed in (a step handed in from inside the pump of another waits for it) and ends
// with Pop3Cleanup or the process. Starting a thread per step cost more than many a step itself.
// Both sides sleep on a condition while the other works: the worker for the next step, the caller
// for the end of its step, waking every 50 ms to pump its events. Neither side polls.
class TEngineWorker {
 public:
  ~TEngineWorker() { Stop(); }

  // Runs work on the worker under EngineLock and returns when it has ended; the caller pumps its
  // events every 50 ms meanwhile. False when no thread could be started (nothing ran).
  bool Run(std::function<void()> work) {
    Job job{std::move(work), WantedWorkerNice(), false};
    // A worker cannot take back a priority it gave up without privileges; a new thread starts with
    // the caller's.
    if (job.nice < workerNice_.load()) Stop();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { Loop(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    queue_.push_back(&job);
    wake_.notify_one();
    while (!finished_.wait_for(lock, std::chrono::milliseconds(50), [&job] { return job.done; })) {
      lock.unlock();
      tarn::Pump();
      lock.lock();
      if (!job.done) WakeForEnd();
    }
    return true;
  }

  // Lets the worker finish the steps handed in and end.
  void Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    stopping_ = true;
    wake_.notify_one();
    std::thread ending = std::move(thread_);
    lock.unlock();
    ending.join();
    lock.lock();
    stopping_ = false;
    workerNice_ = INT_MIN;
  }

 private:
  struct Job {
    std::function<void()> work;
    int nice;   // the worker's nice value for the step
    bool done;  // under mutex_
  };

  // Once the program is to end, a wait of the step in hand that began before the request is woken
  // (see WakeSignal): it then gives up at the end's moment. Repeated at every turn of the caller's
  // wait, so a signal that came just before the worker began to wait is not lost.
  void WakeForEnd() {
    if (g_endAt.load() == 0 || !thread_.joinable()) return;
    InstallWakeSignal();
    ::pthread_kill(thread_.native_handle(), WakeSignal());
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      Job* job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      workerNice_ = ApplyWorkerNice(workerNice_ == INT_MIN ? ThreadNice() : workerNice_.load(), job->nice);
      {
        std::lock_guard<std::mutex> engine(g_engine.EngineLock.mutex);
        try {
          job->work();
        } catch (...) {  // out of memory inside a step: a failed step, never an error across the API
          g_engine.Result = Pop3Failure;
        }
      }
      ReleaseTlsThreadState();
      lock.lock();
      job->done = true;
      // Every waiting caller looks: a step handed in from inside another's pump has its own job.
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<Job*> queue_;
  bool stopping_ = false;
  std::thread thread_;
  std::atomic<int> workerNice_{INT_MIN};  // INT_MIN while no worker runs
};

TEngineWorker g_worker;

// Runs one step on the worker; without a worker Result stays as the caller set it.
template <class Work>
void RunWorker(Work work) {
  g_worker.Run(std::function<void()>(std::move(work)));
}

// Steps 1 to 3 of every call on an open session. A session out of step takes no command but QUIT.
bool BeginStep(int socket, bool quit = false) {
  g_engine.Result = Pop3Failure;
  g_engine.Refused = 0;
  if (socket < 0) return false;
  if (g_engine.SessionOutOfStep != 0 && !quit) {
    Pop3Trace("(-1: step refused, replies out of step)\r\n");
    return false;
  }
  g_engine.Socket = socket;
  return true;
}

// ---- workers ----

// What the login's message count allows a listing (see Pop3ListAll): lines, the bytes its deadline
// counts, and, for a UIDL listing, how much of each identifier is kept. The default: no bound but
// the caller's size (the CAPA answer).
struct TListingBounds {
  size_t lines = SIZE_MAX;
  size_t deadlineBytes = SIZE_MAX;
  bool identifiers = false;
};

int ReadListing(int socket, std::string& out, size_t size, const TListingBounds& bounds);

// The TLS handshake on the connected socket; on success the session's transport is TLS from here
// on. A failure is traced with its reason and means the connection is to be given up.
bool StartTlsOn(int fd) {
  TPop3EngineState& e = g_engine;
  TTlsHandshake tls = StartTls(fd, e.CallHost, [fd](bool readable) {
    return readable ? WaitReady(fd, -1, POLLIN, "recv", false) : Pop3WaitWritable(fd, -1);
  });
  Pop3Trace("(-1: " + (tls.transport ? tls.established : tls.reason) + ")\r\n");
  if (!tls.transport) return false;
  e.Transport = std::move(tls.transport);
  return true;
}

// A capability listing names the capability (RFC 2449: the capability is a line's first word, in
// any case).
bool ListsCapability(std::string_view capabilities, std::string_view name) {
  for (const std::string& line : tarn::SplitLines(capabilities)) {
    const auto w = Words(line);
    if (!w.empty() && w[0].size() == name.size() && FindNoCase(w[0], name) == 0) return true;
  }
  return false;
}

// After the greeting on a plain connection: CAPA, and when the server lists STLS, STLS and the
// handshake. A server that answers "-ERR" to either stays in plain text. CAPA is asked only for
// STLS; the greeting goes back into ReplyBuffer for the APOP timestamp. False when the connection is
// to be given up (no answer, a broken listing, a failed handshake).
bool NegotiateStls(int fd) {
  TPop3EngineState& e = g_engine;
  const std::string greeting = e.ReplyBuffer;
  auto ask = [&](const char* command) {
    SetCommand(command);
    int stage = 0;
    const int r = Exchange(fd, -1, e.CommandBuffer, kStepResults, &stage);
    return r == Pop3Success ? 1 : stage == 3 ? 0 : -1;  // +OK, -ERR, no answer
  };
  int r = ask("CAPA\r\n");
  if (r < 0) return false;
  if (r == 1) {
    std::string capabilities;
    if (ReadListing(fd, capabilities, kPop3ReplyMax + 1, TListingBounds{}) != Pop3Success) return false;
    if (!capabilities.empty()) Pop3Trace(capabilities + "\r\n");
    if (!tarn::SplitLines(capabilities).empty()) {
      e.CapaTop = ListsCapability(capabilities, "TOP") ? 1 : 0;
      e.CapaPipelining = ListsCapability(capabilities, "PIPELINING") ? 1 : 0;
    }
    if (ListsCapability(capabilities, "STLS")) {
      r = ask("STLS\r\n");
      if (r < 0 || (r == 1 && !StartTlsOn(fd))) return false;
      // What a server listed before TLS no longer holds after it (RFC 2595).
      if (r == 1) e.CapaTop = e.CapaPipelining = -1;
    }
  }
  e.ReplyBuffer = greeting;
  return true;
}

// Connects the socket without blocking, so that the wait for the server watches the end request; the
// system's connect time-out bounds it otherwise. The socket is blocking again afterwards.
bool ConnectSocket(int fd, const sockaddr_in& address) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return false;
    if (!WaitReady(fd, -1, POLLOUT, "connect", false, nullptr, true)) return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
  }
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

void ConnectWorker() {
  TPop3EngineState& e = g_engine;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  e.Socket = fd;
  if (fd < 0) {
    e.Socket = -1;
    return;
  }
  e.Transport = MakePlainTransport(fd);
  auto fail = [&] {
    CloseSocket(fd);
    e.Socket = -1;
  };
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(e.CallPort & 0xFFFF));
  if (::inet_aton(e.CallHost.c_str(), &address.sin_addr) == 0) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(e.CallHost.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
      if (found) ::freeaddrinfo(found);
      return fail();
    }
    address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
  }
  if (!ConnectSocket(fd, address)) return fail();
  const bool implicitTls = (e.CallPort & 0xFFFF) == kPop3ImplicitTlsPort;
  if (implicitTls && !StartTlsOn(fd)) return fail();
  if (Pop3ReadStatusLine(fd, -1) != 1) return fail();
  Pop3Trace(e.ReplyBuffer);
  if (!Pop3PositiveAnswer(e.ReplyBuffer)) return fail();
  if (!implicitTls && !NegotiateStls(fd)) return fail();
  // The greeting stays in ReplyBuffer for the APOP timestamp of the login.
}

void LoginWorker() {
  TPop3EngineState& e = g_engine;
  // One authentication command; traced stands for it in the trace when it carries a secret. A
  // command longer than CommandBuffer holds is refused as a login failure, never cut.
  auto authenticate = [&](std::string command, std::string_view traced) {
    if (!SetCommand(std::move(command))) return static_cast<int>(Pop3LoginRefused);
    return Exchange(e.Socket, -1, traced.empty() ? std::string_view(e.CommandBuffer) : traced, kLoginResults);
  };
  int r;
  if (e.CallUseApop != 0) {
    std::string timestamp;
    // Without a timestamp the server offers no APOP. Going on with STAT would leave the session
    // unauthenticated (or, on a lax server, authenticated by nothing); the account asked for APOP,
    // so the login fails without any password leaving the machine.
    if (!ExtractApopTimestamp(e.ReplyBuffer, timestamp)) {
      e.Result = Pop3LoginRefused;
      return;
    }
    // The digest together with the greeting lets anyone who reads the trace test guesses of the
    // password offline: it is masked like the password itself.
    r = authenticate("APOP " + e.CallUser + " " + tarn::Md5Hex(timestamp + e.CallPassword) + "\r\n",
                     "APOP " + e.CallUser + " ********\r\n");
  } else {
    r = authenticate("USER " + e.CallUser + "\r\n", {});
    if (r == Pop3Success) r = authenticate("PASS " + e.CallPassword + "\r\n", "PASS ********\r\n");
  }
  if (r != Pop3Success) {
    e.Result = r;
    return;
  }
  SetCommand("STAT\r\n");
  r = Exchange(e.Socket, -1, e.CommandBuffer, kStepResults);
  e.Result = r == Pop3Success ? ParseStatCount(e.ReplyBuffer) : r;
  e.MessageCount = e.Result >= 0 && e.Result <= kPop3MaxMessageCount ? e.Result : -1;
  if (e.Result > kPop3MaxMessageCount) {
    Pop3Trace(Format("(-1: message count %d above %d)\r\n", e.Result, kPop3MaxMessageCount));
    e.Result = Pop3Failure;
  }
}

// LIST n, UIDL n, DELE n, NOOP: a command and its status line.
int SimpleExchange(const std::string& command, int traceNumber) {
  SetCommand(command);
  return Exchange(g_engine.Socket, traceNumber, g_engine.CommandBuffer, kStepResults);
}

// The terminator of a listing in the text that follows its status line: where the listing's text
// ends (the line break before the terminator goes with it) and the offset just past the terminator;
// end is npos while there is none. Searched from `from` on (the caller's last search covered the rest).
struct TListingEnd {
  size_t textEnd = 0;
  size_t end = std::string_view::npos;
};

TListingEnd FindListingEnd(std::string_view text, size_t from) {
  if (StartsWith(text, ".\r\n")) return {0, 3};  // the reply to an empty mailbox
  if (StartsWith(text, ".\n")) return {0, 2};
  if (const size_t p = text.find("\r\n.\r\n", from); p != std::string_view::npos) return {p, p + 5};
  if (const size_t p = text.find("\n.\n", from); p != std::string_view::npos) return {p, p + 3};  // a bare-LF server
  return {};
}

TListingBounds ListingBoundsFor(bool uidl) {
  TListingBounds b;
  const int count = g_engine.MessageCount;
  if (count >= 0) {
    b.lines = static_cast<size_t>(count) + kPop3ListingSpareLines;
    b.deadlineBytes = b.lines * kPop3ListingBytesPerMail;
  }
  b.identifiers = uidl;
  return b;
}

// Appends a received chunk of a UIDL listing, leaving out what lies past kPop3UidlMax bytes of a
// line's identifier (the text after the line's first blank or tab and the blanks that follow it, as
// SplitUidlLine takes it). idBytes carries the state from chunk to chunk: -1 before the line's first
// blank, else the identifier's bytes so far. Line ends and NUL bytes are always kept (the terminator
// is found on the bytes as they came).
void AppendCuttingIdentifiers(std::string& listing, std::string_view chunk, long& idBytes) {
  for (const char c : chunk) {
    if (c == '\r' || c == '\n') {
      idBytes = -1;
    } else if (c != '\0') {
      if (idBytes < 0) {
        if (c == ' ' || c == '\t') idBytes = 0;
      } else if (idBytes == 0 && static_cast<unsigned char>(c) <= ' ') {
        // a blank before the identifier: kept, not counted
      } else if (static_cast<size_t>(idBytes) >= kPop3UidlMax) {
        continue;
      } else {
        ++idBytes;
      }
    }
    listing.push_back(c);
  }
}

// Reads a LIST or UIDL listing after its "+OK" status line, in chunks; the terminator is searched in
// the last few bytes already held and the new chunk together, so one split between chunks is found.
// The listing is handed over without its terminator and the line break before it. Anything that
// follows the terminator is not the server's answer to a command we sent: the step fails and the
// session is out of step. So does a listing with more lines than the bounds allow: the rest of it is
// still on its way.
int ReadListing(int socket, std::string& out, size_t size, const TListingBounds& bounds) {
  TPop3EngineState& e = g_engine;
  const size_t room = size > 0 ? size - 1 : 0;
  std::string listing;
  char chunk[2048];
  size_t searched = 0;  // the terminator does not start before this offset
  size_t lineEnds = 0;  // LFs so far; the terminator's line has one too
  long idBytes = -1;
  TAnswerDeadline deadline(0, bounds.deadlineBytes);
  for (;;) {
    if (bounds.lines != SIZE_MAX && lineEnds > bounds.lines + 1) {
      Pop3Trace(Format("(-1: listing longer than %d lines)\r\n", static_cast<int>(std::min<size_t>(bounds.lines, INT_MAX))));
      Pop3MarkOutOfStep(-1);
      return Pop3Failure;
    }
    const TListingEnd found = FindListingEnd(listing, searched);
    if (found.end != std::string::npos) {
      if (found.end < listing.size()) {
        Pop3MarkOutOfStep(-1);
        return Pop3Failure;
      }
      listing.resize(found.textEnd);
      RemoveNuls(listing);
      // A listing the caller cannot hold fails: a cut listing would look complete and make the
      // check treat the missing mails as gone.
      if (listing.size() > room) return Pop3Failure;
      out = std::move(listing);
      e.StatusLineFirst = 1;
      return Pop3Success;
    }
    searched = listing.size() > 4 ? listing.size() - 4 : 0;
    if (listing.size() > room + sizeof chunk + 8) {  // past the caller's buffer for good
      Pop3MarkOutOfStep(-1);
      return Pop3Failure;
    }
    if (!WaitAnswer(socket, -1, deadline)) {
      FallOutOfStep();  // the rest of the listing is still owed
      RemoveNuls(listing);
      out.assign(listing, 0, std::min(listing.size(), room));
      return Pop3TimedOut;
    }
    const ssize_t n = Receive(socket, chunk, sizeof chunk);
    // A connection closed before the terminator leaves the listing incomplete: a failure, or the
    // check would take the mails it never heard of for deleted ones.
    if (n <= 0) {
      Pop3MarkOutOfStep(-1);
      return Pop3Failure;
    }
    const std::string_view got(chunk, static_cast<size_t>(n));
    deadline.Received(got.size());
    lineEnds += static_cast<size_t>(std::count(got.begin(), got.end(), '\n'));
    if (bounds.identifiers) AppendCuttingIdentifiers(listing, got, idBytes);
    else listing.append(got);
    // The previous and the current chunk, as the listing's tail buffer has always held them.
    e.TailBuffer.assign(listing, searched, std::string::npos);
  }
}

void ListingWorker(const char* command) {
  TPop3EngineState& e = g_engine;
  SetCommand(command);
  const int r = Exchange(e.Socket, -1, e.CommandBuffer, kStepResults);
  const TListingBounds bounds = ListingBoundsFor(std::string_view(command) == "UIDL\r\n");
  e.Result = r == Pop3Success ? ReadListing(e.Socket, *e.CallListBuffer, e.CallBufferSize, bounds) : r;
}

void QuitWorker() {
  TPop3EngineState& e = g_engine;
  const int s = e.Socket;
  // Bytes that arrived since the caller's own settle step (it saved its records in between) are
  // caught here, and then no QUIT goes out: Pop3QuitSent tells the caller.
  if (!SettleDeletes(s)) {
    CloseSocket(s);
    e.Socket = -1;
    e.Result = Pop3Failure;
    return;
  }
  int stage = -1;
  SetCommand("QUIT\r\n");
  int r = Exchange(s, -1, e.CommandBuffer, kStepResults, &stage);
  e.QuitSent = r == Pop3Success || stage > 0 ? 1 : 0;
  e.QuitAnswered = r == Pop3Success ? 1 : 0;
  if (r == Pop3Success) {
    e.Transport.reset();
    if (::shutdown(s, SHUT_RDWR) != 0) r = Pop3Failure;
    if (::close(s) != 0) r = Pop3Failure;
  } else {
    CloseSocket(s);
  }
  e.Socket = -1;
  e.Result = r;
}

// ---- the fetch ----

std::atomic<uint32_t> g_tempFilesSaved{0};

std::string TempFile(const char* name) {
  if (g_engine.Paths.ProgramDir.empty()) return {};
  return g_engine.Paths.At(std::string("TEMP\\") + name);
}

// Saves one text as the single line of a line list (the text followed by CR LF); errors ignored.
void SaveTempText(const char* name, const std::string& text) {
  const std::string path = TempFile(name);
  if (path.empty()) return;
  ++g_tempFilesSaved;
  tarn::SaveLines(path, {text});
}

// The raw copy of an earlier fetch goes before each fetch, so that a fetch that saves none leaves none.
// Once it is known to be gone it is not deleted again until a fetch saves one (a check of many mails
// would otherwise delete a missing file for each).
void RemoveStaleRawFile() {
  static std::string gonePath;
  static uint32_t goneAtSave = 0;
  const std::string path = TempFile("_trnorg.tmp");
  const uint32_t saved = g_tempFilesSaved.load();
  if (path.empty() || (path == gonePath && saved == goneAtSave)) return;
  gonePath = tarn::RemoveFile(path) ? path : std::string();
  goneAtSave = saved;
}

// TEMP\_trnorg.tmp: the received reply as lines, trailing control bytes removed; Status: and X-UIDL:
// header lines renamed so that a mail client reading the copy does not take the server's flags or
// identifier for its own.
void SaveRawFile(const std::string& received) {
  const std::string path = TempFile("_trnorg.tmp");
  if (path.empty()) return;
  ++g_tempFilesSaved;
  size_t end = received.size();
  while (end > 0 && static_cast<unsigned char>(received[end - 1]) <= 32) --end;
  std::vector<std::string> lines = tarn::SplitLines(std::string_view(received).substr(0, end));
  for (std::string& line : lines) {
    if (line.empty()) break;
    if (tarn::StartsWithNoCase(line, "status:")) line = "X-TRN-ORGStatus:" + line.substr(7);
    else if (tarn::StartsWithNoCase(line, "x-uidl:")) line = "X-TRN-ORGX-UIDL:" + line.substr(7);
  }
  tarn::SaveLines(path, lines);
}

// Lines after the first empty line of a received TOP reply, without its closing "." line.
int64_t CountBodyLines(const std::string& received) {
  const size_t blank = received.find("\r\n\r\n");
  if (blank == std::string::npos) return 0;
  int64_t breaks = 0;
  for (size_t p = received.find("\r\n", blank + 4); p != std::string::npos; p = received.find("\r\n", p + 2)) ++breaks;
  return std::max<int64_t>(breaks - 1, 0);
}

// The reply ends with "\r\n.\r\n" somewhere in the window. A server that ends its lines with LF
// alone, as its status line shows, ends the reply with "." between two LFs (a CR before either LF
// is allowed); the end is then "adjusted".
//
// Only such a server gets the LF form, and only LF counts as a line break around its dot: the mail
// is the sender's text, and servers pass a bare CR (and some a bare LF) through without the dot
// stuffing that guards real line starts. Taking "x\r.\ry" or "x\n.\r\ny" of a CR LF server for the
// end would stop the fetch inside the mail and leave the sender's remaining text in the session,
// to be read as the server's replies to the next commands: a forged header judged as another mail,
// and that other mail deleted.
// The offset just past the end in the window, or npos; lfForm tells that it was the LF form.
size_t FindEnd(std::string_view window, bool atStart, bool lfServer, bool& lfForm) {
  lfForm = false;
  if (atStart && StartsWith(window, ".\r\n")) return 3;  // the empty reply
  if (const size_t p = window.find("\r\n.\r\n"); p != std::string_view::npos) return p + 5;
  if (!lfServer) return std::string_view::npos;
  // "." then LF or CR LF; a CR at the very end of the window waits for its LF.
  auto lineEnd = [&](size_t dot) -> size_t {
    if (dot + 1 < window.size() && window[dot + 1] == '\n') return dot + 2;
    if (dot + 2 < window.size() && window[dot + 1] == '\r' && window[dot + 2] == '\n') return dot + 3;
    return std::string_view::npos;
  };
  size_t end = std::string_view::npos;
  if (atStart && !window.empty() && window[0] == '.') end = lineEnd(0);
  for (size_t p = window.find("\n."); end == std::string_view::npos && p != std::string_view::npos;
       p = window.find("\n.", p + 1))
    end = lineEnd(p + 1);
  lfForm = end != std::string_view::npos;
  return end;
}

// The status line in ReplyBuffer ends with a LF that has no CR before it.
bool StatusLineEndsWithBareLf() {
  const std::string& r = g_engine.ReplyBuffer;
  return !r.empty() && r.back() == '\n' && (r.size() < 2 || r[r.size() - 2] != '\r');
}

void FetchWorker() {
  TPop3EngineState& e = g_engine;
  const int s = e.Socket;
  const int number = e.CallMessageNumber;
  SetKanjiNewline(KanjiNewlineCrLf);
  const size_t receiveSize = e.SaveHeaderFile == 1 ? 3072 : 4096;
  RemoveStaleRawFile();

  static const char* const kCodes[] = {"00", "01", "02", "03", "04", "05", "06", "07"};
  int listed = e.CurrentSize;
  if (e.CallListFirst != 0 || e.CurrentSize == -10) {
    SetCommand(Format("LIST %d\r\n", number));
    int stage = 0;
    const int r = Exchange(s, number, e.CommandBuffer, kStepResults, &stage);
    if (r != Pop3Success) {
      TraceCode(number, kCodes[stage]);
      e.Result = r;
      return;
    }
    listed = ParseListSize(e.ReplyBuffer);
  }

  SetCommand(Pop3FetchCommand(number, e.CallLines));
  const bool wholeMail = StartsWith(e.CommandBuffer, "RETR");
  {
    int stage = 0;
    const int r = Exchange(s, number, e.CommandBuffer, kStepResults, &stage);
    if (r != Pop3Success) {
      TraceCode(number, kCodes[4 + stage]);
      e.Result = r;
      return;
    }
  }

  // The reply is collected in three tiers (bulk, middle, pending) so that a mail of many megabytes
  // is not copied again with every chunk; the end is looked for in the last 16 bytes of the middle
  // tier and the pending tier only.
  std::string bulk, middle, pending;
  // A whole mail's listed size is known: the text is received into room for it, not grown by
  // doubling (a bound keeps a false size from taking much more than the fetch may hold).
  if (e.CallLines == kPop3WholeMail) {
    const size_t known = listed > 0 ? static_cast<size_t>(listed) : 0;
    if (known > 262144) bulk.reserve(std::min(known + known / 32 + 65536, kPop3MaxMailBytes + 65536));
  }
  size_t total = 0;
  bool adjusted = false;
  const bool lfServer = StatusLineEndsWithBareLf();
  // A whole mail may take the time of its listed size from the start.
  TAnswerDeadline deadline(e.CallLines == kPop3WholeMail && listed > 0 ? static_cast<size_t>(listed) : 0);
  std::vector<char> chunk(receiveSize);
  auto recover = [&](std::string&& text) {
    pending += text;
    middle += pending;
    pending.clear();
    while (!middle.empty() && static_cast<unsigned char>(middle.back()) <= 32) middle.pop_back();
    middle += (middle.size() >= 2 && middle.compare(middle.size() - 2, 2, "\n.") == 0) ? "\r\n" : "\r\n.\r\n";
  };
  for (;;) {
    const size_t keep = std::min<size_t>(middle.size(), 16);
    const std::string window = middle.substr(middle.size() - keep) + pending;
    const size_t end = FindEnd(window, bulk.empty() && middle.empty(), lfServer, adjusted);
    if (end != std::string::npos) {
      // Bytes behind the terminator begin the next answer while planned commands are on their way;
      // else they answer no command of ours.
      if (end < window.size() && AnswersOnTheWay() && window.size() - end <= pending.size()) {
        const size_t excess = window.size() - end;
        e.Carry.insert(0, pending, pending.size() - excess);
        pending.resize(pending.size() - excess);
      } else if (end < window.size()) {
        TraceCode(number, "09");
        Pop3MarkOutOfStep(number);
        e.Result = Pop3Failure;
        return;
      }
      e.StatusLineFirst = 1;
      break;
    }
    // Tier moves come after the end test, so a terminator split across the border is never lost.
    if (pending.size() > 32768) {
      std::this_thread::yield();
      middle += pending;
      pending.clear();
    } else if (pending.size() > 16 && middle.size() > 262144) {
      std::this_thread::yield();
      bulk += middle;
      middle.clear();
    }
    if (!WaitAnswer(s, number, deadline)) {
      std::string rest;
      if (e.NoopRecovery == 1 && RecoverByNoop(s, rest)) {
        recover(std::move(rest));
        TraceCode(number, "08r");
        // The cut at the first "+OK" may lie inside the mail: its rest would answer later commands.
        Pop3MarkOutOfStep(number);
        break;
      }
      TraceCode(number, "08");
      FallOutOfStep();  // the rest of the mail is still owed
      e.Result = Pop3TimedOut;
      return;
    }
    const ssize_t n = Receive(s, chunk.data(), chunk.size());
    if (n < 0) {
      TraceCode(number, "09");
      Pop3MarkOutOfStep(number);
      e.Result = Pop3Failure;
      return;
    }
    if (n == 0) {
      std::string rest;
      if (RecoverByNoop(s, rest)) {
        recover(std::move(rest));
        TraceCode(number, "10r");
        Pop3MarkOutOfStep(number);
        break;
      }
      TraceCode(number, "10");
      Pop3MarkOutOfStep(number);
      e.Result = Pop3Failure;
      return;
    }
    pending.append(chunk.data(), static_cast<size_t>(n));
    total += static_cast<size_t>(n);
    deadline.Received(static_cast<size_t>(n));
    if (total > kPop3MaxMailBytes) {
      // A server that keeps sending: the step fails before memory runs out. The rest of the reply is
      // still on its way, and it is the mail's text: any later command would take lines of it for
      // the server's answers, so the session ends here and every later step on it fails.
      TraceCode(number, "09");
      ::shutdown(s, SHUT_RDWR);
      Pop3MarkOutOfStep(number);
      e.Result = Pop3Failure;
      return;
    }
  }
  middle += pending;
  bulk += middle;
  std::string().swap(middle);
  std::string().swap(pending);
  RemoveNuls(bulk);
  NormalizeLineBreaksInPlace(bulk);
  std::string received = std::move(bulk);

  if (e.SaveRawFile == 1 && !received.empty()) SaveRawFile(received);
  // A mail longer than the caller's buffer is cut to it (never inside a character) and counts as
  // incomplete; the copy in TEMP\_trnorg.tmp above stays whole.
  bool cut = false;
  if (received.size() > e.CallRawBuffer.Room()) {
    received.resize(tarn::BoundaryAtOrBefore(received, e.CallRawBuffer.Room()));
    cut = true;
  }
  if (!received.empty()) *e.CallRawBuffer.text = std::move(received);

  if (e.CallBodyBuffer.text == nullptr || cut) e.MailComplete = 0;
  else if (wholeMail) e.MailComplete = 1;
  else e.MailComplete = CountBodyLines(*e.CallRawBuffer.text) + 1 < e.CallLines ? 1 : 0;

  e.Result = e.CallListFirst != 0 ? listed : adjusted ? 2 : Pop3Success;
  Pop3Trace(Format("(%d: success code @00)\r\n", number));
}

// Copies text into a caller's buffer, never more than it holds and never half a character.
void CopyOut(const Pop3Buffer& to, std::string_view text) {
  if (!to.text) return;
  to.text->assign(tarn::CutBytes(text, to.Room()));
}

// CopyOut for a text that is not needed afterwards: moved when it fits whole (its spare room given
// back when that is large), so a big body is not copied.
void MoveOut(const Pop3Buffer& to, std::string& text) {
  if (!to.text) return;
  if (text.size() > to.Room()) return CopyOut(to, text);
  if (text.capacity() - text.size() > text.size() / 4 + 4096) text.shrink_to_fit();
  *to.text = std::move(text);
}

std::string TrimBlank(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

// The decoding half of the fetch, on the calling thread after the worker has ended.
int FinishFetch(int socket, int number, std::string* subject, Pop3Buffer date, std::string* from, Pop3Buffer header,
                Pop3Buffer body, Pop3Buffer attach) {
  TPop3EngineState& e = g_engine;
  std::string text = std::move(*header.text);  // the header buffer receives the decoded header below
  DotUnstuffInPlace(text);
  tarn::Yield();

  std::string decodedHeader, decodedBody, names;
  DecodeMail(text, decodedHeader, decodedBody, names, 1);
  std::string().swap(text);  // a big mail is not held beside its decoded copy any longer
  names = TrimBlank(names);
  MoveOut(header, decodedHeader);
  MoveOut(body, decodedBody);
  CopyOut(attach, names);

  if (e.SaveHeaderFile == 1) {
    SaveTempText("_trnhead.tmp", *header.text);
    tarn::Pump();
  }
  if (e.SaveBodyFiles == 1) {
    if (body.text) {
      SaveTempText("_trnbody.tmp", *body.text);
      tarn::Pump();
    }
    if (attach.text) {
      SaveTempText("_trnfile.tmp", *attach.text);
      tarn::Pump();
    }
  }
  if (attach.text) StrReplaceEachOnce(*attach.text, "\r\n", ",");

  if (subject) GetHeaderValueStr(*subject, *header.text, "Subject:");
  if (date.text) {
    std::string mailDate;
    GetMailDate(mailDate, *header.text);
    CopyOut(date, mailDate);
    char line[1200];
    std::snprintf(line, sizeof line, "(%d: timestamp %s)(%d byte)\r\n", number, date.text->c_str(), e.CurrentSize);
    e.TailBuffer = line;
    Pop3Trace(e.TailBuffer);
  }
  if (from) GetHeaderValueStr(*from, *header.text, "From:");

  if (e.Result == 2) {
    // The end was found in the LF form of a LF-only server: a NOOP settles the session in case
    // the server still had bytes of its reply on the way.
    Pop3Noop(socket);
    e.Result = Pop3Success;
  }
  return e.Result;
}

// A subject or from buffer of the sized form: filled through a string, then cut to its buffer.
struct SizedText {
  Pop3Buffer to;
  std::string value;
  std::string* Target() { return to.text ? &value : nullptr; }
  void Store() {
    if (to.text) CopyOut(to, value);
  }
};

}  // namespace

TPop3EngineState& Pop3Engine() { return g_engine; }

void Pop3RequestEnd() {
  if (g_endAt.load() != 0) return;
  g_endAt.store(std::max<uint64_t>(tarn::NowMs() + kPop3EndGraceMs, 1));
}

bool Pop3EndRequested() { return g_endAt.load() != 0; }

void Pop3WithdrawEndRequest() { g_endAt.store(0); }

void ResetPop3Engine() {
  g_engine = TPop3EngineState{};
  Pop3WithdrawEndRequest();
}

int Pop3Startup() { return 1; }
int Pop3Cleanup() {
  g_worker.Stop();
  return 1;
}
int Pop3EngineVersion() { return kPop3EngineVersion; }

uint32_t Pop3TempFilesSaved() { return g_tempFilesSaved.load(); }

int Pop3SetOption(int option, int value) {
  TPop3EngineState& e = g_engine;
  auto flag = [&](int32_t& field) {
    if (value != 0 && value != 1) return 0;
    field = value;
    return 1;
  };
  switch (option) {
    case Pop3OptionTimeOut:
      if (value < 0) return 0;
      if (value > 0) e.TimeOutSeconds = value;
      return 1;
    case Pop3OptionStored1:
    case Pop3OptionStored2:
      if (value < 0) return 0;
      (option == Pop3OptionStored1 ? e.StoredOption1 : e.StoredOption2) = value;
      return 1;
    case Pop3OptionTrace:
      if (value != 0 && value != 1) return 0;
      if (value == 1) Pop3ClearTrace();
      e.TraceEnabled = value;
      return 1;
    case Pop3OptionTopMode: return flag(e.TopMode);
    case Pop3OptionWorkerPriority:
      if (value < 0 || value > 2) return 0;
      e.WorkerPriority = value;
      return 1;
    case Pop3OptionTopPlusOne: return flag(e.TopPlusOne);
    case Pop3OptionSaveHeaderFile: return flag(e.SaveHeaderFile);
    case Pop3OptionSaveBodyFiles: return flag(e.SaveBodyFiles);
    case Pop3OptionNoopRecovery: return flag(e.NoopRecovery);
    case Pop3OptionSaveRawFile: return flag(e.SaveRawFile);
    default: return 0;
  }
}

int Pop3Connect(const std::string& host, int port) {
  g_engine.Socket = -1;
  g_engine.SessionOutOfStep = 0;
  g_engine.StatusLineFirst = 0;
  g_engine.CapaTop = -1;
  g_engine.CapaPipelining = -1;
  g_engine.MessageCount = -1;
  g_engine.DeletesTakenUp.clear();
  ClearPlan();
  g_engine.DeletesUnsettled.clear();
  g_engine.DeleteSent = g_engine.DeleteAnswerDropped = g_engine.WindowSent = 0;
  g_engine.Carry.clear();
  g_engine.CallHost = host;
  g_engine.CallPort = port;
  RunWorker(ConnectWorker);
  return g_engine.Socket;
}

int Pop3Login(int socket, const std::string& user, const std::string& password, int useApop) {
  if (!BeginStep(socket)) return Pop3Failure;
  g_engine.CallUser = user;
  g_engine.CallPassword = password;
  g_engine.CallUseApop = useApop;
  RunWorker(LoginWorker);
  g_engine.CallPassword.assign(g_engine.CallPassword.size(), '\0');
  g_engine.CallPassword.clear();
  if (g_engine.Result >= 0 && g_engine.CapaPipelining == 1 && g_engine.WithoutPipelining.count(ServerKey()) != 0) {
    g_engine.CapaPipelining = 0;
    Pop3Trace("(-1: PIPELINING not used, replies fell out of step in an earlier session)\r\n");
  }
  return g_engine.Result;
}

int Pop3ListOne(int socket, int messageNumber) {
  if (!BeginStep(socket)) return Pop3Failure;
  g_engine.CallMessageNumber = messageNumber;
  RunWorker([] {
    TPop3EngineState& e = g_engine;
    const int r = SimpleExchange(Format("LIST %d\r\n", e.CallMessageNumber), e.CallMessageNumber);
    e.Result = r == Pop3Success ? ParseListSize(e.ReplyBuffer) : r;
  });
  return g_engine.Result;
}

int Pop3UidlOne(int socket, int messageNumber, std::string& id, size_t idSize) {
  if (!BeginStep(socket)) return Pop3Failure;
  g_engine.CallMessageNumber = messageNumber;
  g_engine.CallIdBuffer = &id;
  g_engine.CallBufferSize = idSize;
  RunWorker([] {
    TPop3EngineState& e = g_engine;
    e.CallIdBuffer->clear();
    const int r = SimpleExchange(Format("UIDL %d\r\n", e.CallMessageNumber), e.CallMessageNumber);
    std::string value;
    if (r != Pop3Success || !ParseUidl(e.ReplyBuffer, value)) {
      // A refusal, or an answer without a UIDL, followed by a line nobody asked for is no clean
      // answer either: the line behind may be this command's, and the next command would take it
      // for its own.
      if (e.SessionOutOfStep == 0 && !AnswersOnTheWay() && UnaskedBytesWaiting(e.Socket)) {
        Pop3MarkOutOfStep(e.CallMessageNumber);
        e.Refused = 0;
      }
      e.Result = r != Pop3Success ? r : Pop3Failure;
      return;
    }
    // An answer that names another mail answers another command (a line nobody asked for came
    // before it, and this command's answer is still on its way), or comes from a server whose
    // numbers cannot be trusted: its UIDL would be recorded as this mail's.
    // So does one followed by a line nobody asked for: either line may be the answer to this command.
    const auto w = Words(e.ReplyBuffer);
    if (LeadingNumber(w[1]) != e.CallMessageNumber || w[1].find_first_not_of("0123456789") != std::string_view::npos ||
        (!AnswersOnTheWay() && UnaskedBytesWaiting(e.Socket))) {
      Pop3MarkOutOfStep(e.CallMessageNumber);
      e.Result = Pop3Failure;
      return;
    }
    e.CallIdBuffer->assign(value, 0, std::min(value.size(), e.CallBufferSize > 0 ? e.CallBufferSize - 1 : 0));
    e.Result = Pop3Success;
  });
  g_engine.CallIdBuffer = nullptr;
  return g_engine.Result;
}

static int ListingCall(int socket, std::string& listing, size_t size, const char* command) {
  if (!BeginStep(socket)) return Pop3Failure;
  listing.clear();
  g_engine.CallListBuffer = &listing;
  g_engine.CallBufferSize = std::min(size, kPop3MaxListingBytes + 1);
  RunWorker([command] { ListingWorker(command); });
  g_engine.CallListBuffer = nullptr;
  return g_engine.Result;
}

int Pop3ListAll(int socket, std::string& listing, size_t size) { return ListingCall(socket, listing, size, "LIST\r\n"); }
int Pop3UidlAll(int socket, std::string& listing, size_t size) { return ListingCall(socket, listing, size, "UIDL\r\n"); }

int Pop3Delete(int socket, int messageNumber) {
  if (!BeginStep(socket)) return Pop3Failure;
  g_engine.CallMessageNumber = messageNumber;
  RunWorker([] {
    TPop3EngineState& e = g_engine;
    e.Result = SimpleExchange(Format("DELE %d\r\n", e.CallMessageNumber), e.CallMessageNumber);
  });
  return g_engine.Result;
}

int Pop3Noop(int socket) {
  if (!BeginStep(socket)) return Pop3Failure;
  RunWorker([] { g_engine.Result = SimpleExchange("NOOP\r\n", -1); });
  return g_engine.Result;
}

int Pop3Quit(int socket, std::function<void()> beforeSend) {
  g_engine.QuitSent = g_engine.QuitAnswered = 0;
  if (!BeginStep(socket, true)) return Pop3Failure;
  g_beforeQuitSent = std::move(beforeSend);
  RunWorker(QuitWorker);
  g_beforeQuitSent = nullptr;  // a QUIT that never went out leaves it to no later one
  return g_engine.Result;
}

int Pop3SettleDeletes(int socket) {
  if (!BeginStep(socket, true)) return Pop3Failure;
  RunWorker([] { g_engine.Result = SettleDeletes(g_engine.Socket) ? Pop3Success : Pop3Failure; });
  return g_engine.Result;
}

bool Pop3Refused() { return g_engine.Refused != 0; }

bool Pop3QuitSent() { return g_engine.QuitSent != 0; }

bool Pop3QuitAnswered() { return g_engine.QuitAnswered != 0; }

bool Pop3DeleteUnsettled(int messageNumber) {
  const std::vector<int>& u = g_engine.DeletesUnsettled;
  return std::find(u.begin(), u.end(), messageNumber) != u.end();
}

void Pop3Drop(int socket) {
  // Under the engine lock, as every step that touches the socket: no worker is running then.
  std::lock_guard<std::mutex> lock(g_engine.EngineLock.mutex);
  CloseSocket(socket);
  g_engine.Socket = -1;
}

std::string Pop3FetchCommand(int messageNumber, int lines) {
  const TPop3EngineState& e = g_engine;
  if (e.TopMode == 0 && lines == kPop3WholeMail)
    return e.LowMemory != 0 ? Format("TOP %d %d\r\n", messageNumber, kPop3LowMemoryLines)
                            : Format("RETR %d\r\n", messageNumber);
  int64_t asked = lines;
  if (e.TopPlusOne == 1 && lines < kPop3WholeMail) ++asked;
  asked = std::min<int64_t>(asked, kPop3MaxTopLines);
  if (e.LowMemory != 0) asked = std::min<int64_t>(asked, kPop3LowMemoryLines);
  return Format("TOP %d %d\r\n", messageNumber, static_cast<int>(asked));
}

void Pop3PlanFetches(const std::vector<TPop3PlannedFetch>& plan) {
  TPop3EngineState& e = g_engine;
  if (e.Socket < 0 || e.SessionOutOfStep != 0 || e.CapaPipelining != 1) return;
  RunWorker([plan] {
    TPop3EngineState& e = g_engine;
    e.Carry.insert(0, e.PlanHeld);
    e.PlanHeld.clear();
    while (e.PlanInFlight > 0)
      if (!DropFirstAnswer(e.Socket)) break;
    ClearPlan();
    if (e.SessionOutOfStep == 0) e.Plan.assign(plan.begin(), plan.end());
  });
}

void Pop3PlanDeletes(const std::vector<int>& numbers) {
  std::vector<TPop3PlannedFetch> plan;
  for (int n : numbers) plan.push_back({n, Format("DELE %d\r\n", n), 0, false});
  if (plan.size() >= 2) Pop3PlanFetches(plan);
}

size_t Pop3PlannedLeft() { return g_engine.Plan.size(); }

int Pop3FetchMailStr(int socket, int messageNumber, std::string* subject, Pop3Buffer date, std::string* from,
                     Pop3Buffer header, Pop3Buffer body, Pop3Buffer attach, int listFirst, int lines) {
  TPop3EngineState& e = g_engine;
  e.Result = Pop3Failure;
  if (header.text == nullptr || !BeginStep(socket)) return Pop3Failure;
  e.MailComplete = 0;
  e.CallMessageNumber = messageNumber;
  e.CallRawBuffer = header;
  e.CallBodyBuffer = body;
  e.CallAttachBuffer = attach;
  e.CallListFirst = listFirst;
  e.CallLines = lines;
  RunWorker(FetchWorker);
  e.CallRawBuffer = e.CallBodyBuffer = e.CallAttachBuffer = Pop3Buffer{};
  if (e.Result < 0) return e.Result;
  return FinishFetch(socket, messageNumber, subject, date, from, header, body, attach);
}

int Pop3FetchMail(int socket, int messageNumber, Pop3Buffer subject, Pop3Buffer date, Pop3Buffer from,
                  Pop3Buffer header, Pop3Buffer body, Pop3Buffer attach, int listFirst, int lines) {
  SizedText s{subject, {}}, f{from, {}};
  const int r = Pop3FetchMailStr(socket, messageNumber, s.Target(), date, f.Target(), header, body, attach, listFirst,
                                 lines);
  if (r >= 0) {
    s.Store();
    f.Store();
  }
  return r;
}

int Pop3GetHeader(int socket, int messageNumber, Pop3Buffer subject, Pop3Buffer date, Pop3Buffer from,
                  Pop3Buffer header, int listFirst) {
  return Pop3FetchMail(socket, messageNumber, subject, date, from, header, {}, {}, listFirst, 0);
}

int Pop3GetHeaderStr(int socket, int messageNumber, std::string* subject, Pop3Buffer date, std::string* from,
                     Pop3Buffer header, int listFirst) {
  return Pop3FetchMailStr(socket, messageNumber, subject, date, from, header, {}, {}, listFirst, 0);
}

int Pop3GetMail(int socket, int messageNumber, Pop3Buffer subject, Pop3Buffer date, Pop3Buffer from,
                Pop3Buffer header, Pop3Buffer body, Pop3Buffer attach) {
  if (socket < 0) {
    g_engine.Result = Pop3Failure;
    return Pop3Failure;
  }
  if (attach.text) attach.text->clear();
  const int r = Pop3FetchMail(socket, messageNumber, subject, date, from, header, body, attach, 0, kPop3WholeMail);
  return r < 0 ? r : Pop3Success;
}

// ---- reply reading ----

bool Pop3WaitReadable(int socket, int traceNumber) { return WaitReady(socket, traceNumber, POLLIN, "recv"); }
bool Pop3WaitWritable(int socket, int traceNumber) { return WaitReady(socket, traceNumber, POLLOUT, "send"); }

namespace {

// The line so far can still become "+OK" or "-ERR" (letters in any case).
bool IndicatorPrefix(std::string_view line) {
  auto prefixOf = [&](std::string_view indicator) {
    if (line.size() > indicator.size()) return false;
    for (size_t i = 0; i < line.size(); ++i)
      if (UpperByte(line[i]) != indicator[i]) return false;
    return true;
  };
  return prefixOf("+OK") || prefixOf("-ERR");
}

}  // namespace

int Pop3ReadStatusLine(int socket, int traceNumber) {
  TPop3EngineState& e = g_engine;
  e.ReplyBuffer.clear();
  // Right after a multi-line reply the status line must come first: any other byte is the rest of
  // that reply (or something the server sent unasked), and skipping it could take a "+OK" inside a
  // mail for the answer.
  const bool first = e.StatusLineFirst != 0;
  e.StatusLineFirst = 0;
  std::string line;
  bool indicator = false;
  // What the byte just scanned decided.
  enum class Scan { More, LineEnd, OutOfStep, TooLong };
  auto scan = [&](char c) {
    if (first && !indicator && (c == '\0' || !IndicatorPrefix(line + c))) return Scan::OutOfStep;
    if (c == '\0') return Scan::More;
    line.push_back(c);
    if (!indicator) indicator = EndsWithNoCase(line, "+OK") || EndsWithNoCase(line, "-ERR");
    if (indicator && c == '\n') return Scan::LineEnd;
    // A server that sends text without end and no status line: the scan stops at the size of the
    // reply buffer instead of reading on without bound.
    return line.size() >= kPop3ReplyMax ? Scan::TooLong : Scan::More;
  };
  // The bytes are scanned as a peek shows them and only those up to the deciding one are taken: the
  // line's end leaves what follows it (the text of a multi-line reply, or bytes nobody asked for) on
  // the socket, as reading a byte at a time did.
  Scan outcome = Scan::More;
  TAnswerDeadline deadline;
  while (outcome == Scan::More) {
    if (!WaitAnswer(socket, traceNumber, deadline)) return Pop3TimedOut;
    char ahead[256];
    const ssize_t n = Peek(socket, ahead, sizeof ahead);
    if (n <= 0) return Pop3Failure;
    size_t scanned = 0;
    while (outcome == Scan::More && scanned < static_cast<size_t>(n)) outcome = scan(ahead[scanned++]);
    if (!Take(socket, scanned)) return Pop3Failure;
    deadline.Received(scanned);
  }
  if (outcome == Scan::OutOfStep) {
    Pop3MarkOutOfStep(traceNumber);
    return Pop3Failure;
  }
  if (outcome == Scan::TooLong) return Pop3Failure;
  size_t at = FindNoCase(line, "+OK");
  if (at == std::string::npos) at = FindNoCase(line, "-ERR");
  e.ReplyBuffer = line.substr(at);
  return Pop3Success;
}

void Pop3MarkOutOfStep(int traceNumber) {
  FallOutOfStep();
  char text[64];
  std::snprintf(text, sizeof text, "(%d: replies out of step)\r\n", traceNumber);
  Pop3Trace(text);
}

bool RecoverByNoop(int socket, std::string& text) {
  TPop3EngineState& e = g_engine;
  SetCommand("NOOP\r\n");
  if (!Pop3WaitWritable(socket, -1) || !SendAll(socket, e.CommandBuffer)) return false;
  e.ReplyBuffer.clear();
  text.clear();
  // The answer counts once "+OK" or "-ERR" (any case) stands in the text with a LF after it; the
  // positions are found as the text grows, so a long rest of a mail is scanned once.
  size_t firstOk = std::string::npos, firstErr = std::string::npos, lastLf = std::string::npos;
  size_t scanned = 0;
  char chunk[2048];
  TAnswerDeadline deadline;
  auto answered = [&] {
    return (firstOk != std::string::npos && lastLf != std::string::npos && lastLf > firstOk) ||
           (firstErr != std::string::npos && lastLf != std::string::npos && lastLf > firstErr);
  };
  for (;;) {
    if (!WaitAnswer(socket, -1, deadline)) {
      text.clear();
      return false;
    }
    const ssize_t n = Receive(socket, chunk, sizeof chunk);
    if (n < 0) {
      text.clear();
      return false;
    }
    deadline.Received(static_cast<size_t>(n));
    if (n == 0) {
      if (firstOk != std::string::npos || firstErr != std::string::npos) break;
      text.clear();
      return false;
    }
    const size_t got = std::find(chunk, chunk + n, '\0') - chunk;
    text.append(chunk, got);
    if (text.size() > kPop3MaxMailBytes) {
      text.clear();
      return false;
    }
    const size_t from = scanned > 3 ? scanned - 3 : 0;
    if (firstOk == std::string::npos) firstOk = FindNoCase(text, "+OK", from);
    if (firstErr == std::string::npos) firstErr = FindNoCase(text, "-ERR", from);
    if (const void* lf = ::memrchr(text.data() + scanned, '\n', text.size() - scanned)) {
      lastLf = static_cast<size_t>(static_cast<const char*>(lf) - text.data());
    }
    scanned = text.size();
    if (answered()) break;
  }
  text.resize(firstErr != std::string::npos ? firstErr : firstOk);
  return true;
}

// ---- parsers ----

uint64_t Pop3AnswerDeadlineMs(size_t bytes) {
  const uint64_t timeOut = static_cast<uint64_t>(std::max(g_engine.TimeOutSeconds, 0)) * 1000u;
  return timeOut + static_cast<uint64_t>(std::min(bytes, kPop3MaxMailBytes)) * 1000u / kPop3MinAnswerBytesPerSecond;
}

bool Pop3PositiveAnswer(std::string_view reply) { return BeginsNoCase(reply, "+OK"); }

int ParseStatCount(std::string_view reply) {
  const auto w = Words(reply);
  if (w.size() < 2 || !Pop3PositiveAnswer(w[0])) return Pop3Failure;
  return LeadingNumber(w[1]);
}

int ParseListSize(std::string_view reply) {
  const auto w = Words(reply);
  const int size = (w.size() < 3 || !Pop3PositiveAnswer(w[0])) ? Pop3Failure : LeadingNumber(w[2]);
  g_engine.CurrentSize = size;
  return size;
}

bool ParseUidl(std::string_view reply, std::string& id) {
  const auto w = Words(reply);
  if (w.size() < 3 || !Pop3PositiveAnswer(w[0])) return false;
  std::string_view number, uidl;
  if (!SplitUidlLine(reply.substr(static_cast<size_t>(w[1].data() - reply.data())), number, uidl)) return false;
  id.assign(uidl);
  return true;
}

bool SplitUidlLine(std::string_view line, std::string_view& number, std::string_view& uidl) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  line = line.substr(0, line.find_first_of("\r\n"));
  const size_t separator = line.find_first_of(" \t");
  if (separator == 0 || separator == std::string_view::npos) return false;
  size_t begin = separator;
  while (begin < line.size() && blank(line[begin])) ++begin;
  size_t end = line.size();
  while (end > begin && blank(line[end - 1])) --end;
  if (end == begin) return false;
  number = line.substr(0, separator);
  uidl = line.substr(begin, end - begin);
  return true;
}

bool ExtractApopTimestamp(std::string_view greeting, std::string& timestamp) {
  const auto w = Words(greeting);
  if (w.empty() || !Pop3PositiveAnswer(w[0])) return false;
  for (size_t i = 1; i < w.size(); ++i) {
    std::string_view word = w[i];
    if (word.front() != '<') continue;
    if (word.size() >= 2 && word[word.size() - 2] == '\r') word = word.substr(0, word.size() - 2);
    else if (word.back() == '\n') word.remove_suffix(1);
    if (!word.empty() && word.back() == '>') {
      timestamp.assign(word);
      return true;
    }
  }
  return false;
}

std::string DotUnstuff(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  if (lines.size() < 2) return {};
  lines.pop_back();
  std::string out;
  out.reserve(text.size() + lines.size());
  for (std::string_view line : lines) {
    if (!line.empty() && line.front() == '.') line.remove_prefix(1);
    out += line;
    out += "\r\n";
  }
  return out;
}

void DotUnstuffInPlace(std::string& text) {
  size_t breaks = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++breaks;
      ++i;
      continue;
    }
    // A lone CR or LF becomes CR LF, which may need more room than the text has: the copy.
    std::string out = DotUnstuff(text);
    if (!out.empty()) text = std::move(out);
    return;
  }
  if (breaks == 0) return;  // no line end at all: the text stays
  // Every line end is CR LF: the lines only get shorter, so they are moved down in place. What
  // follows the last line end is dropped.
  size_t to = 0, start = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\r') continue;
    size_t begin = start;
    if (begin < i && text[begin] == '.') ++begin;
    if (to != begin) std::memmove(text.data() + to, text.data() + begin, i - begin);
    to += i - begin;
    text[to++] = '\r';
    text[to++] = '\n';
    start = ++i + 1;
  }
  text.resize(to);
}
