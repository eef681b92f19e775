// The program's own POP3 client (RFC 1939 over TCP, IPv4; USER/PASS or APOP), in plain text or
// over TLS (see "Transport" below).
//
// A flat API over one process-wide state, TPop3EngineState: there is never more than one POP3
// session at a time. Each protocol step (connect, login, LIST, UIDL, TOP or RETR, DELE, NOOP, QUIT)
// runs on the engine's one worker thread, which holds EngineLock for the step's whole exchange,
// while the calling (GUI) thread waits for it in 50 ms steps and calls tarn::Pump() after every
// step, so the tray, the bar and the 500 ms timer stay alive while a slow server answers. The
// worker is started by the first step and takes the steps in turn; the worker priority option
// applies to it step by step. Nested calls from inside the pump are not supported: the callers'
// busy flags and the "POP3LIB_RUN" caption keep a second check from starting.
//
// Answers: a status line that begins with "+OK" in any letter case is a positive answer (servers
// answer "+ok" and "+Ok" too), one that begins with "-ERR" in any case a negative one. The reader
// skips text before the indicator, except where the status line must come first (below); a DELE's
// answer must always come first, since only a "-ERR" read cleanly proves that it had no effect.
//
// Results, the integers every step leaves in Result and returns:
//    0 or more  success: the message count (Pop3Login), a size (Pop3ListOne, a fetch with list
//               first), 1 for every other step
//   -2          login refused: USER, PASS or APOP answered with a status line that does not begin
//               with "+OK" in any letter case (see "Answers" above), or sending it or reading its
//               answer failed for another reason than a time-out, or the command would not fit
//               CommandBuffer; also APOP asked for on a server whose greeting offers no timestamp
//   -4          time-out: the socket was not ready to send or receive within TimeOutSeconds, or
//               an answer did not arrive whole within its deadline (Pop3AnswerDeadlineMs), or the
//               wait was given up because the program is to end (Pop3RequestEnd)
//   -10         any other failure (send or receive error, negative or unparsable answer, connection
//               closed, an answer past its bound); also every call made with socket -1, and every
//               step but QUIT on a session out of step (below)
// Pop3Connect is the exception: it returns the new socket, or -1.
//
// Order of one session: Pop3Connect, at once Pop3Login (the APOP timestamp is taken from the
// greeting still in ReplyBuffer), any LIST, UIDL, fetch, DELE and NOOP steps, Pop3Quit last (the
// server carries out the DELE commands on QUIT; the socket is closed on every path).
//
// A session is "in step" while every reply read on it can be matched to the command it answers. It
// falls out of step when the engine can no longer be sure of that: a multi-line reply (listing or
// mail) that did not end cleanly (time-out, closed connection, cut at kPop3MaxMailBytes), bytes that
// follow a multi-line reply's terminator, text before the status line that follows a multi-line
// reply, and a fetch rescued by NOOP (its cut at the first "+OK" may lie inside the mail). The rest of
// a mail could then be read as the server's answers to later commands, so from then on every step
// but QUIT fails at once with -10 and sends nothing (SessionOutOfStep, "(%d: replies out of step)"
// in the trace). A command whose status line did not come (a time-out: its answer may still come, in
// front of the next one's), could not be read or was not sent whole leaves the session out of step
// as well, and so do bytes nobody asked for right after the answer to a DELE.
// The next Pop3Connect starts a session in step.
//
// The end of a session and its DELE commands. The server carries out at QUIT every DELE it took, and
// ends a session without QUIT without carrying out any (RFC 1939). QUIT goes out only when the
// deletions it makes final are exactly those the caller saw accepted ("+OK" read in step): the answers
// still on the way are read first, and planned DELEs among them, which the caller never took up, are
// set back by RSET and the accepted ones sent again. A DELE whose answer could not be read cleanly
// (late, not read in step, text before its status line, a line that is neither "+OK" nor "-ERR",
// followed by bytes nobody asked for) may have been carried out, and nothing the session reads
// afterwards can tell: such a session ends without QUIT, so that the server deletes none of its
// mails (Pop3SettleDeletes). A DELE refused cleanly ("-ERR" read in step, Pop3Refused)
// had no effect.
//
// Transport: the steps read and write through a TPop3Transport (pop3/pop3transport.h) kept with the
// socket. On port 995 the connection is TLS from the start ("POP3S"): the handshake comes before the
// greeting. On every other port the engine sends CAPA after the greeting and, when the server lists
// STLS, STLS and the handshake (RFC 2595), before any login command; a server without CAPA or
// without STLS is spoken to in plain text. The server's certificate is verified (trust store and
// host name). A handshake that fails or is not finished within TimeOutSeconds fails Pop3Connect as
// a connection that cannot be made does, with a trace line naming the reason; nothing more is sent
// on that connection, and there is no falling back to plain text once STLS was accepted.
//
// Callers' buffers keep their sizes from the Windows program (the caller's listing, identifier and
// mail buffers): the engine never puts more than size - 1 bytes into one (the last byte was the
// NUL). A listing that does not fit fails the step; a mail that does not fit is cut (and counts as
// incomplete), since a cut mail can still be judged while a failing one would stop the account's
// check at the same mail every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

// ---- Limits ----
// CommandBuffer: a command with its CR LF; a longer one (an absurd user name or password) is refused.
inline constexpr size_t kPop3CommandMax = 1023;
// ReplyBuffer: a status line. Text scanned while looking for a status line is capped here too, so
// a server that sends endless noise fails the step instead of filling memory.
inline constexpr size_t kPop3ReplyMax = 51199;
// TraceBuffer: what the check run saves per account; the running trace file is not limited.
inline constexpr size_t kPop3TraceMax = 524287;
// One fetched mail (and the text the NOOP recovery collects). Far above any mail a POP3 account
// holds; a server that keeps sending past it fails the fetch instead of exhausting memory.
inline constexpr size_t kPop3MaxMailBytes = size_t{64} << 20;
// The slowest rate at which an answer as a whole may arrive, in bytes a second. The time-out bounds
// each wait for the socket only: a server that sends a line every few seconds would hold the session,
// and the check lock with it, for good. So every answer (status line, listing, mail) must be whole
// within TimeOutSeconds plus the time its bytes take at this rate (Pop3AnswerDeadlineMs), whatever
// it trickles; then it counts as a time-out and the session is out of step. 1 KiB/s is about a
// 9600 bit/s modem, slower than any line a mailbox is read over today, so a server that is merely
// slow is never cut off. The bytes a deadline counts (the size a mail was listed at, the bytes that
// have come) are never more than kPop3MaxMailBytes, the most the engine takes of an answer, and a
// listing's never more than its lines allow (Pop3ListAll): a listed size of 2 GiB buys no weeks.
inline constexpr size_t kPop3MinAnswerBytesPerSecond = 1024;
// Lines of a fetch: the whole mail, the most a TOP asks for, and the cap while memory is low.
inline constexpr int kPop3WholeMail = 2147483647;
inline constexpr int kPop3MaxTopLines = 999999999;
inline constexpr int kPop3LowMemoryLines = 2000;
// The port on which the connection is TLS from the start (POP3S, RFC 8314).
inline constexpr int kPop3ImplicitTlsPort = 995;
// The engine's version, 0.77 ("%d.%02d" of 77 / 100 and 77 % 100).
inline constexpr int kPop3EngineVersion = 77;

// Results.
enum : int { Pop3Success = 1, Pop3LoginRefused = -2, Pop3TimedOut = -4, Pop3Failure = -10 };

// Option numbers of Pop3SetOption.
enum TPop3Option : int {
  Pop3OptionTimeOut = 0,         // seconds, above 0 stored (0 accepted, changes nothing)
  Pop3OptionStored1 = 1,         // 0 and above, kept, used by nothing
  Pop3OptionStored2 = 2,
  Pop3OptionTrace = 4,           // 0/1; 1 also empties the trace buffer
  Pop3OptionTopMode = 5,         // 0/1: a whole mail is fetched by TOP n 999999999 instead of RETR
  Pop3OptionWorkerPriority = 6,  // 0 normal, 1 below normal, 2 above normal
  Pop3OptionTopPlusOne = 7,      // 0/1: a TOP asks for one line more
  Pop3OptionSaveHeaderFile = 8,  // 0/1: TEMP\_trnhead.tmp; receive in 3072-byte pieces
  Pop3OptionSaveBodyFiles = 9,   // 0/1: TEMP\_trnbody.tmp and TEMP\_trnfile.tmp
  Pop3OptionNoopRecovery = 10,   // 0/1: a stalled fetch is rescued with NOOP
  Pop3OptionSaveRawFile = 11,    // 0/1: TEMP\_trnorg.tmp
};

// A caller's output buffer: a string and the byte size of the buffer it stands for (its NUL
// included). text null means "no buffer".
struct Pop3Buffer {
  std::string* text = nullptr;
  size_t size = 0;
  Pop3Buffer() = default;
  Pop3Buffer(std::string& t, size_t s) : text(&t), size(s) {}
  // Holds at most size - 1 bytes.
  size_t Room() const { return size > 0 ? size - 1 : 0; }
};

// The engine lock. Copying a state (the reset for tests) keeps the lock where it is.
struct TPop3EngineLock {
  std::mutex mutex;
  TPop3EngineLock() = default;
  TPop3EngineLock(const TPop3EngineLock&) {}
  TPop3EngineLock& operator=(const TPop3EngineLock&) { return *this; }
};

class TPop3Transport;

// One command of a plan (see Pop3PlanFetches): a TOP or RETR, whose "+OK" answer is a multi-line
// reply, or a DELE or LIST n (multiLine false); bytes is what its answer may bring (the listed size),
// for the window's bound.
struct TPop3PlannedFetch {
  int number = 0;
  std::string command;  // with its CR LF
  size_t bytes = 0;
  bool multiLine = true;
};

struct TPop3EngineState {
  std::string CommandBuffer;  // the command being sent (at most kPop3CommandMax bytes)
  std::string ReplyBuffer;    // the last status line read, up to and with its LF
  std::string TailBuffer;     // the previous and the current chunk of a listing
  std::string TraceBuffer;    // the in-memory trace, at most kPop3TraceMax bytes
  int32_t TimeOutSeconds = 60;
  int32_t StoredOption1 = 0;
  int32_t StoredOption2 = 0;
  int32_t TraceEnabled = 0;
  int32_t TopMode = 1;
  int32_t WorkerPriority = 0;
  int32_t TopPlusOne = 0;
  int32_t CurrentSize = -10;  // size from the last LIST n; -10 unknown
  int32_t SaveHeaderFile = 0;
  int32_t SaveBodyFiles = 0;
  int32_t NoopRecovery = 0;
  int32_t SaveRawFile = 0;
  int32_t Socket = -1;        // the socket of the step in hand; -1 none
  // The byte stream of the session's socket (plain or TLS); none or another socket's: plain TCP.
  std::shared_ptr<TPop3Transport> Transport;
  int32_t Result = -10;       // the result of the step in hand or the last one
  int32_t PacingFactor = 5;   // not read by the engine: the check run's pause spacing
  TPop3EngineLock EngineLock;
  // Call arguments, written by the calling thread before the worker starts.
  std::string CallHost;
  int32_t CallPort = 0;
  std::string CallUser;
  std::string CallPassword;
  int32_t CallUseApop = 0;
  std::string* CallListBuffer = nullptr;
  size_t CallBufferSize = 0;
  std::string* CallIdBuffer = nullptr;
  int32_t CallMessageNumber = 0;
  Pop3Buffer CallRawBuffer;   // fetch: the received mail text, then the decoded header
  Pop3Buffer CallBodyBuffer;
  Pop3Buffer CallAttachBuffer;
  int32_t CallListFirst = 0;
  int32_t CallLines = 0;
  int32_t MailComplete = 0;   // set by each fetch: 1 when the whole mail arrived
  int32_t LowMemory = 0;      // TOP capped at 2000 lines, RETR sent as "TOP %d 2000"
  // Session guards (see "in step" above): the next status line must begin with the first byte
  // read (a multi-line reply has just ended), and the session is out of step.
  int32_t StatusLineFirst = 0;
  int32_t SessionOutOfStep = 0;
  // TOP in the session's CAPA answer (RFC 2449): 1 listed, 0 capabilities listed without it, -1 not
  // known (no CAPA on port 995, CAPA refused or empty, or the listing dropped after STLS).
  int32_t CapaTop = -1;
  // PIPELINING in the CAPA answer, the same way: 1 listed; commands of a plan go out ahead of answers
  // only then. 0 also for a server on WithoutPipelining (set by the login).
  int32_t CapaPipelining = -1;
  // The message count of the session's STAT (the login); -1 not known. It bounds the listings.
  int32_t MessageCount = -1;
  // The fetch plan: the commands the caller will send next, in order. The first PlanInFlight of
  // them have been sent; PlanHeld holds the answers of some of those, read whole while a command
  // outside the plan went between (they come before the answers still on the way); Carry holds
  // bytes read past one answer's end (the beginning of the next answer).
  std::deque<TPop3PlannedFetch> Plan;
  size_t PlanInFlight = 0;
  std::string PlanHeld;
  std::string Carry;
  // The messages whose DELE the server accepted in this session, as the caller learnt it.
  std::vector<int> DeletesTakenUp;
  // The DELE commands of the session whose answers could not be read cleanly (see "The end of a
  // session" above); a DELE went out in this session; a "+OK" answer to a planned DELE was read and
  // dropped, so the caller never took it up.
  std::vector<int> DeletesUnsettled;
  int32_t DeleteSent = 0;
  int32_t DeleteAnswerDropped = 0;
  // The last Pop3Quit sent QUIT, or began to (see Pop3QuitSent); its "+OK" was read (Pop3QuitAnswered).
  int32_t QuitSent = 0;
  int32_t QuitAnswered = 0;
  // The last step failed on a "-ERR" answer read in step: the server refused the command.
  int32_t Refused = 0;
  // Planned commands went out ahead of their answers in this session.
  int32_t WindowSent = 0;
  // The servers (host, port and user) on which a session with planned commands on the way fell out of
  // step in this run of the program: a server that lists PIPELINING and then loses or delays the
  // commands behind the first of a window. Their later sessions go one command at a time.
  std::set<std::string> WithoutPipelining;
  // The program folder: the running trace file LOG/DEBUG/DEBUG99.TXT and the TEMP result files
  // are written below it. Empty: no files are written.
  TAppPaths Paths;
};

// The one engine state, and a reset to the initial values for tests (the lock stays; an end
// request is taken back).
TPop3EngineState& Pop3Engine();
void ResetPop3Engine();

// ---- The end request ----
// The program is asked to end (a logout, a shutdown: SIGTERM or SIGINT). The step in hand may still
// finish if its server answers at once, but no wait of the engine outlasts the end by much: every
// wait (the connect, the TLS handshake, each answer, each send) gives up kPop3EndGraceMs after the
// request at the latest, and a later one only looks whether the socket is ready already (an answer
// that has arrived, a QUIT that can go out). A wait given up so counts as a time-out (-4; the
// connect: -1) with "(%d: wait given up, the program is to end)" in the trace, and it leaves the
// session out of step as a time-out does: a DELE among its commands counts as unclear, so no QUIT
// follows (Pop3SettleDeletes). A wait that began before the request is woken by a signal to the
// worker (SIGRTMIN, whose handler does nothing), sent while the caller waits for the step.
// A slow server thus holds the program less than two seconds after the request.
inline constexpr uint64_t kPop3EndGraceMs = 1000;
// Asks for the end; later calls change nothing. Called on the calling thread (from the pump, while a
// step waits, too).
void Pop3RequestEnd();
// The end was asked for.
bool Pop3EndRequested();
// Takes the request back (tests, which run many checks in one process).
void Pop3WithdrawEndRequest();

// ---- Life cycle and options ----
// Sockets need no start-up on this system: 1 always. They touch no engine field; Pop3Cleanup lets
// the worker thread end once it has no step left (the next step starts it again).
int Pop3Startup();
int Pop3Cleanup();
// 1 when the value was accepted and stored, 0 when refused (nothing changes).
int Pop3SetOption(int option, int value);
// 77.
int Pop3EngineVersion();
// How many TEMP files (the result files of options 8 and 9, the raw copy of option 11) the engine
// has begun to save since the program started: a caller that deleted them knows that none came back
// while this stays the same.
uint32_t Pop3TempFilesSaved();

// ---- Session commands ----
// Opens a TCP connection (dotted IPv4 address, else the first IPv4 address of the name) and reads
// the greeting into ReplyBuffer; sets up TLS as "Transport" above says (CAPA and STLS leave the
// greeting in ReplyBuffer). The socket, or -1 (name not resolved, connect failed, TLS handshake
// failed or not finished in time, no greeting or no answer to CAPA or STLS in time, greeting not
// "+OK"); a failed connect leaves no socket open. The connect itself is bounded by the system's
// connect time-out and the end request only.
int Pop3Connect(const std::string& host, int port);
// USER and PASS (useApop 0) or APOP, then STAT: the message count; -2, -4 or -10. A count above
// kPop3MaxMessageCount is -10, traced as "(-1: message count %d above %d)": no caller could hold the
// listing or the table of such a mailbox.
int Pop3Login(int socket, const std::string& user, const std::string& password, int useApop);
// LIST n: the size of message n, also left in CurrentSize.
int Pop3ListOne(int socket, int messageNumber);
// UIDL n: 1 with the identifier in id (cleared first; at most idSize - 1 bytes kept). An answer
// that names another message than n, or one followed by bytes nobody asked for, fails (-10) and
// puts the session out of step; so does a refusal or an answer without UIDL with bytes behind it.
int Pop3UidlOne(int socket, int messageNumber, std::string& id, size_t idSize);
// LIST and UIDL of all messages: 1 with the listing ("n size" / "n id" lines, CR LF between them,
// without status line and terminator) in listing, cleared first. A listing of more than size - 1
// bytes, or one cut short by a closed connection, fails with -10. A size above
// kPop3MaxListingBytes + 1 counts as that.
// What the login's STAT announced bounds what a listing may bring: more than that many lines and
// kPop3ListingSpareLines fail it (-10, the session out of step, "(-1: listing longer than %d
// lines)" in the trace), and its deadline counts kPop3ListingBytesPerMail a line at most, so a
// listing dripped just above the minimum rate ends in a time-out instead of holding the session for
// hours. Of each line of a UIDL listing no more than kPop3UidlMax bytes of the identifier are kept
// (the text after the first blank or tab; the rest of the line is dropped as it arrives).
int Pop3ListAll(int socket, std::string& listing, size_t size);
int Pop3UidlAll(int socket, std::string& listing, size_t size);
// The size callers give those two for a mailbox of messageCount mails. The Windows program's buffer
// held 256 bytes a mail; a server whose UIDLs are longer than RFC 1939's 70 characters (they are
// seen in the wild) overflows it, and a listing that does not fit fails at every session. So the
// bound is at least what one fetched mail may take; the engine holds only what arrives. It is never
// more than kPop3MaxListingBytes, whatever the count.
inline constexpr size_t kPop3ListingBytesPerMail = 256;
// Lines a listing may hold beyond STAT's count: room for an empty line or a stray line that some
// servers put into their listings (the check passes over them), never for a second mailbox.
inline constexpr size_t kPop3ListingSpareLines = 8;
// The most of a UIDL that any caller keeps (the stored lists hold identifiers cut to it). RFC 1939
// allows 70 characters; servers with longer ones exist and keep working, but a longer identifier
// takes no more room than this.
inline constexpr size_t kPop3UidlMax = 1023;
// The most a listing may take: the bound of a mailbox of kPop3MaxMessageCount mails. The count comes
// from the server; without a ceiling a STAT count of 100,000,000 let an endless listing grow to
// gigabytes before it failed (the machine swaps, or the program dies). A listing of half a million
// mails is far beyond any mailbox a POP3 server hands over in one session, and its copies (the
// listing, its lines, the LIST listing beside it) still fit the memory of a modest machine.
inline constexpr size_t kPop3MaxListingBytes = size_t{128} << 20;
// The most mails a mailbox may hold for the program: a STAT count above it fails the login (see
// Pop3Login), since neither its listing nor the check's table of its mails could be held.
inline constexpr int kPop3MaxMessageCount = static_cast<int>(kPop3MaxListingBytes / kPop3ListingBytesPerMail);
inline size_t Pop3ListingSize(int messageCount) {
  const int count = messageCount < 0 ? 0 : messageCount > kPop3MaxMessageCount ? kPop3MaxMessageCount : messageCount;
  const size_t perMail = static_cast<size_t>(count) * kPop3ListingBytesPerMail;
  return perMail > kPop3MaxMailBytes ? perMail : kPop3MaxMailBytes;
}
// DELE n, NOOP: 1.
int Pop3Delete(int socket, int messageNumber);
int Pop3Noop(int socket);
// QUIT, then the socket is shut down and closed on every path; Socket becomes -1. 1, -4 or -10.
// Pop3SettleDeletes comes first: when it fails, no QUIT goes out (the session ends without it) and
// the result is -10.
// beforeSend, when given, runs once on the engine's worker right before the first byte of QUIT is
// sent: after the settle step found the session's DELEs settled and the socket took data, so that
// it runs exactly when Pop3QuitSent will be true, and not at all when no QUIT goes out. A caller
// that keeps a record of "QUIT may have gone out" writes it here, where no time passes between the
// record and the command (written on the caller's thread, the record stood for the whole hand-over
// to the worker, its settle step and the wait for the socket while nothing had gone out). It runs
// while the caller waits in Pop3Quit and pumps its events, so it must touch nothing those events
// may touch: only what it holds and its own files.
int Pop3Quit(int socket, std::function<void()> beforeSend = {});
// Whether the last Pop3Quit sent QUIT. True once its sending began, whatever came back: the server
// may then have carried out the session's DELEs, also when the answer was "-ERR", came after the
// time-out or never came (a result below 0). False when the session ended without a byte of it (the
// settle step refused it, the socket never became writable, no open session): the server carried
// out none of the session's DELEs. A send that failed counts as begun, since part of it may be out.
bool Pop3QuitSent();
// Whether the last Pop3Quit read "+OK" to its QUIT: the server carried out the session's DELEs. Its
// result may still be a failure, when the socket could not be shut down or closed after the answer
// (a connection reset right behind it).
bool Pop3QuitAnswered();
// Before QUIT: reads the answers still on the way, and when planned DELEs among them were never
// taken up by the caller sends RSET and the DELEs the caller saw accepted again. 1 when QUIT would
// make exactly those DELEs final; -10 when it cannot be made sure (a DELE whose answer could not be
// read cleanly, a session out of step with such DELEs, bytes nobody asked for after a DELE, RSET or
// a repeated DELE refused): the session is then to end without QUIT (Pop3Drop; Pop3Quit sends none
// either), and the trace says "(%d: deletion not taken up, session ended without QUIT)". A caller
// that records deletions before QUIT asks this first and records only when it gives 1.
int Pop3SettleDeletes(int socket);
// The last step failed because the server answered "-ERR" in step: the command had no effect (a DELE
// refused so leaves its mail on the server, and may be tried again). False after success and after
// every other failure.
bool Pop3Refused();
// A DELE of message n went out in this session and its answer could not be read cleanly: it may have
// been carried out, and the session is to end without QUIT (Pop3SettleDeletes).
bool Pop3DeleteUnsettled(int messageNumber);
// Ends the session without QUIT: the socket is closed and Socket becomes -1. A server carries out
// the DELE commands of a session only at its QUIT (RFC 1939), so the mails they named stay.
void Pop3Drop(int socket);

// ---- Pipelining (RFC 2449) ----
// The most commands, and the most listed bytes of their answers, sent ahead of their answers.
inline constexpr size_t kPop3PipelineWindow = 64;
inline constexpr size_t kPop3PipelineBytes = size_t{8} << 20;
// Tells the engine the fetches the caller will make next, in order (TOP or RETR commands, and the
// LIST n a fetch sends first). On a session whose server lists PIPELINING, a fetch whose command is
// the plan's next one is sent with the commands after it, within the window, and later fetches read
// the answers already on the way, each status line from the first byte read for it;
// the window is topped up as it empties. Any other command first reads the answers on the way
// whole and holds them (the next planned fetch takes them), a fetch of a later planned command
// reads and drops the answers of the ones before it, and QUIT drops them all; an answer that cannot
// be read whole puts the session out of step. Answers read whole are framed as the readers of a
// single command frame them: a status line ends with LF, CR before it or not, and a server whose
// status line ends with a bare LF may end a mail with "." between LFs. Without PIPELINING, or on a
// session out of step, the plan is ignored. A new plan replaces the old one (the answers on the way
// are dropped first).
//
// A session with planned commands on the way that falls out of step (an answer late or missing, a
// server that loses what follows the first command it reads) puts its server, with the user, on
// WithoutPipelining: the later sessions of that account in this run of the program are spoken to one
// command at a time, and the login's trace says "(-1: PIPELINING not used, ...)".
void Pop3PlanFetches(const std::vector<TPop3PlannedFetch>& plan);
// Plans DELE of each message number, in order, the same way. A server carries out every DELE it
// accepted at QUIT: when planned DELEs went out whose answers never reached the caller (the caller
// stopped early), QUIT is preceded by RSET and the DELEs the caller saw accepted, sent again, so
// that the server deletes exactly those; when that fails, or an answer of the window could not be
// read cleanly, the session ends without QUIT, and no mail goes without its record.
void Pop3PlanDeletes(const std::vector<int>& numbers);
// The command a fetch of that many lines of message n sends (with its CR LF), as the options stand.
std::string Pop3FetchCommand(int messageNumber, int lines);
// The planned commands not yet answered to the caller (0 when no plan is running).
size_t Pop3PlannedLeft();

// ---- Mail fetch ----
// Fetches message n: header only (lines 0), header and that many body lines (TOP), or the whole
// mail (lines kPop3WholeMail: RETR, or TOP n 999999999 with TopMode 1). The received text is
// un-stuffed and decoded; header receives the decoded header, body (when given) the decoded body,
// attach (when given) the attachment names joined by ",". subject, date and from, when given,
// receive the Subject: value, the mail date (see GetMailDate) and the From: value. listFirst sends
// LIST n first and returns its size. Results: 1 (or the listed size), -4, -10; -10 at once for
// socket -1 or no header buffer. MailComplete tells whether the whole mail arrived.
int Pop3FetchMail(int socket, int messageNumber, Pop3Buffer subject, Pop3Buffer date, Pop3Buffer from,
                  Pop3Buffer header, Pop3Buffer body, Pop3Buffer attach, int listFirst, int lines);
// The same with Subject and From as strings of any length.
int Pop3FetchMailStr(int socket, int messageNumber, std::string* subject, Pop3Buffer date, std::string* from,
                     Pop3Buffer header, Pop3Buffer body, Pop3Buffer attach, int listFirst, int lines);
// Header only (TOP n 0; 1 with TopPlusOne).
int Pop3GetHeader(int socket, int messageNumber, Pop3Buffer subject, Pop3Buffer date, Pop3Buffer from,
                  Pop3Buffer header, int listFirst);
int Pop3GetHeaderStr(int socket, int messageNumber, std::string* subject, Pop3Buffer date, std::string* from,
                     Pop3Buffer header, int listFirst);
// The whole mail without LIST first; the attachment buffer is cleared before the call. 1 on every
// success, else the negative result.
int Pop3GetMail(int socket, int messageNumber, Pop3Buffer subject, Pop3Buffer date, Pop3Buffer from,
                Pop3Buffer header, Pop3Buffer body, Pop3Buffer attach);

// ---- Reply reading (on the worker, under EngineLock) ----
// The time an answer of that many bytes (those received so far, or the listed size when more, at
// most kPop3MaxMailBytes; for a listing at most what its lines allow) may take as a whole:
// TimeOutSeconds, plus the bytes at kPop3MinAnswerBytesPerSecond. The readers
// measure it from the start of the answer's reading; a wait that reaches it adds
// "(%d: timeout %ds for the whole reply)\r\n" (the deadline in seconds) to the trace.
uint64_t Pop3AnswerDeadlineMs(size_t bytes);
// True when the status line begins with "+OK", letters in any case: the server took the command.
bool Pop3PositiveAnswer(std::string_view reply);
// Readiness within TimeOutSeconds. A wait that runs out adds "(%d: timeout %ds before recv)\r\n"
// (send: "... before send") to the trace; a failing test returns false without a trace line.
bool Pop3WaitReadable(int socket, int traceNumber);
bool Pop3WaitWritable(int socket, int traceNumber);
// Reads until a line holding "+OK" or "-ERR" (any case) ends with LF, within its deadline (above),
// taking no byte after that LF from the socket (it looks ahead with a peek); text before the
// indicator is dropped and the rest is left in ReplyBuffer. 1; -4 time-out; -10 receive error,
// closed connection, or kPop3ReplyMax bytes scanned without a status line. Right after a multi-line
// reply, and for a DELE (StatusLineFirst), nothing may come before the indicator: a byte that cannot
// begin "+OK" or "-ERR" is -10 and puts the session out of step, since it can only be the rest of
// the previous reply or an answer that is neither; so do bytes already waiting when such a command
// (other than QUIT) is to be sent, which then is not sent.
int Pop3ReadStatusLine(int socket, int traceNumber);
// Puts the session out of step (see above) with the trace line "(%d: replies out of step)".
void Pop3MarkOutOfStep(int traceNumber);

// Sends NOOP (untraced) after a stalled fetch and collects what arrives before the server's answer
// to it; true with that text, false (text empty) when no answer came.
bool RecoverByNoop(int socket, std::string& text);

// ---- Reply parsers (words are split at runs of blanks and tabs) ----
// The number at the start of the second word of a "+OK" reply; -10 when there is none.
int ParseStatCount(std::string_view reply);
// The number at the start of the third word of a "+OK" reply, also stored in CurrentSize; -10.
int ParseListSize(std::string_view reply);
// The identifier of a "+OK" answer to UIDL n: what SplitUidlLine takes from the text after the
// status word (the second word is the message number). False without a number and an identifier.
bool ParseUidl(std::string_view reply, std::string& id);
// A line of a UIDL listing ("n uidl"), and the answer to UIDL n after its status word: the message
// number is the word before the first blank or tab, and the identifier everything after the blanks
// and tabs that follow it up to the line's end (its first CR or LF, where a listing's lines split:
// the stored lists are lines too), without the bytes up to the space around it. RFC 1939's
// identifiers hold no blank, but some servers' identifiers hold a tab or a blank inside; such an
// identifier is kept whole, as the stored lists have always held identifiers taken from listing
// lines, so that the listing and UIDL n name a mail alike and no recorded mail looks new. This is
// the one reading of both: the engine's listing cut and every check, deletion and partner request
// go by it. False when the line has no blank or tab after a first word, or nothing after them.
bool SplitUidlLine(std::string_view line, std::string_view& number, std::string_view& uidl);
// The first word of a "+OK" greeting that runs from "<" to ">" (line end cut).
bool ExtractApopTimestamp(std::string_view greeting, std::string& timestamp);

// ---- Text helper of the fetch (line breaks are normalised with NormalizeLineBreaks) ----
// Removes the closing "." line and the POP3 byte stuffing from a received reply: the lines (split
// at CR LF, CR or LF) lose their last (empty) line, every line beginning with "." loses that dot,
// and each line is followed by CR LF. An empty text gives an empty result.
std::string DotUnstuff(std::string_view text);
// The same on the text itself, which is left as it is when DotUnstuff gives an empty result. A text
// whose line ends are all CR LF is not copied.
void DotUnstuffInPlace(std::string& text);
