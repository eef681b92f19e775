// The SNTP client of the clock correction: one 48-byte request over UDP, one answer, and the
// answer's transmit time becomes the system time.
//
// The wire format is NTP's (RFC 1305/4330), 48 bytes in network byte order. The request is a
// version-1 client packet (first byte 0x0B) whose only other non-zero field is the transmit
// timestamp: a random 64-bit value that the server copies into the answer's originate timestamp,
// which ties the answer to this request (a late answer to an earlier request, or a datagram forged
// by someone who did not see the request, cannot pass). The clock is read nowhere else in the
// request, so the request also tells the server nothing about the local clock.
//
// An answer sets nothing unless it is a plausible server answer: mode 4 (server), stratum 1 to 15,
// leap indicator other than 3 (clock not synchronised), a transmit time that is not 0, and the
// originate time equal to the request's transmit value. A transmit time of 0, or one of an
// unsynchronised server, would otherwise be converted into a date in 2036, which the client then
// refuses to work at, so one bad answer would block every later correction.
//
// Runs on the GUI thread and blocks it for up to the answer time-out plus name resolution.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The size of an SNTP packet without extension fields.
inline constexpr size_t kSntpPacketSize = 48;
// Seconds from 1900-01-01 (NTP's epoch) to 1970-01-01.
inline constexpr uint32_t kNtpToUnixSeconds = 2208988800u;
// The server text as the settings keep it: at most 255 bytes, the port part at most 11.
inline constexpr size_t kSntpServerTextMax = 255;
inline constexpr size_t kSntpPortTextMax = 11;
inline constexpr uint16_t kSntpDefaultPort = 123;

// What the client reaches outside the process, replaceable by tests.
struct TSntpHooks {
  // Sets the system clock to a UTC moment; true when it was set. The default uses
  // clock_settime(CLOCK_REALTIME), which needs CAP_SYS_TIME (root or a granted capability);
  // without it the call is refused and the correction fails.
  std::function<bool(int64_t unixSeconds, int milliseconds)> setClock;
  // The random transmit value of the request (default: getrandom).
  std::function<uint64_t()> nonce;
  int timeoutMs = 3000;   // how long to wait for the answer
  int localPort = 1024;   // source port of the request; 0 lets the system choose
};

// Installs hooks: empty functions keep the current ones, the two numbers are always taken.
// ResetSntpHooks restores every default.
void SetSntpHooks(TSntpHooks hooks);
void ResetSntpHooks();

// Splits "host", "host:port": the text before the first ":" is the host, the text after it the
// port in decimal (1 to 65535), 123 without a ":". False for an empty host, an empty or
// non-numeric or out-of-range port, or a text beyond the limits above (refused, not cut).
bool SntpSplitServer(std::string_view server, std::string& host, uint16_t& port);

// The request carrying the given transmit value.
std::array<uint8_t, kSntpPacketSize> SntpRequest(uint64_t transmit);

// Checks an answer to the request that carried `sentTransmit` and converts its transmit time:
// seconds since 1970 (the NTP seconds minus 2,208,988,800, modulo 2^32) and the milliseconds of
// the fraction (rounded down, 0 to 999). False for an answer shorter than 48 bytes, one that fails
// the checks above, or a time on or after 2036-01-01 UTC.
bool SntpReadAnswer(const uint8_t* answer, size_t size, uint64_t sentTransmit, int64_t& unixSeconds,
                    int& milliseconds);

// One exchange with the server of `server` (see SntpSplitServer) and, when the answer differs from
// the local clock in whole seconds, the clock set to it. 0 when the clock was set or already
// agreed to the second; -1 on any failure (the local date is 2036 or later, a bad server text, no
// socket, source port taken, name not resolved, no answer within the time-out, an answer from
// another address or port, a refused answer, the clock setter refused). The socket is closed on
// every path.
int SntpSetSystemTime(std::string_view server);
