/*
 * Tests the SNTP clock correction against a scripted UDP server on the loopback address. Fixture
 * hooks replace the clock setter, the request nonce, the local port and the wall clock, so each
 * test can inspect what the client sent and what time it tried to set. MakeAnswer builds a reply
 * from an AnswerSpec whose defaults form an accepted answer, and each case changes one field to
 * probe one rejection rule. Responder serves one exchange on a background thread, and Received
 * joins that thread first, so it is read only after the client call returned. The form-level tests
 * check how AdjustClock and N26Click record the day, hold the daily correction and animate the
 * tray icon.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/trnmain.h"
#include "platform/clock.h"
#include "settings/settings.h"
#include "tests/support/fastclock.h"
#include "tests/support/tempdir.h"
#include "tray/core/sntp.h"

using tarn::test::TempDir;
using Packet = std::vector<uint8_t>;

namespace {

constexpr int64_t kNow = 1700000000;          // 2023-11-14 22:13:20 UTC
constexpr uint64_t kNonce = 0x0123456789ABCDEFull;

// Writes v big-endian into the four bytes starting at `at`: i=0 shifts by 24 for the top byte, i=3
// by 0 for the lowest; the packet must already be long enough.
void PutBe32(Packet& p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The defaults describe an answer the client accepts: server mode, the request nonce echoed as
// originate time, and a transmit time 100 s after kNow.
struct AnswerSpec {
  int64_t unix = kNow + 100;
  uint32_t fraction = 0;
  uint64_t originate = kNonce;
  int leap = 0, mode = 4, stratum = 2;
  size_t size = kSntpPacketSize;
};

Packet MakeAnswer(const AnswerSpec& a) {
  Packet p(kSntpPacketSize, 0);
  // Leap goes into the top two bits, version 4 into bits 5..3 and mode into the low three bits, so
  // leap 3 shifted by 6 still fits the byte.
  p[0] = static_cast<uint8_t>((a.leap << 6) | (4 << 3) | a.mode);
  p[1] = static_cast<uint8_t>(a.stratum);
  // The nonce fills the originate field, bytes 24..31, which the client compares with what it
  // sent.
  PutBe32(p, 24, static_cast<uint32_t>(a.originate >> 32));
  PutBe32(p, 28, static_cast<uint32_t>(a.originate));
  // Seconds are moved to the NTP epoch by adding kNtpToUnixSeconds and truncated to 32 bits, so
  // unix = -kNtpToUnixSeconds yields a transmit time of 0.
  PutBe32(p, 40, static_cast<uint32_t>(a.unix + kNtpToUnixSeconds));
  PutBe32(p, 44, a.fraction);
  // Resizing after all fields are written lets a case cut the packet short, such as to 47 bytes,
  // without changing the bytes before the cut.
  p.resize(a.size);
  return p;
}

// A scripted SNTP server on 127.0.0.1: takes one request, records it and sends what the script
// returns (nothing for an empty answer), from its own port or from another one.
class Responder {
 public:
  // Both sockets are bound before the thread starts, so port_ is known as soon as Server() can be
  // called.
  explicit Responder(std::function<Packet(const Packet&)> script, bool fromOtherPort = false)
      : fd_(Bound()), other_(fromOtherPort ? Bound() : -1) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script] {
      pollfd p{fd_, POLLIN, 0};
      // Waits at most one second for a request; on timeout received_ stays empty, which the
      // local-2036 case checks.
      if (::poll(&p, 1, 1000) <= 0) return;
      uint8_t buf[512];
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 0) return;
      received_.assign(buf, buf + n);
      Packet answer = script(received_);
      if (answer.empty()) {
        // An empty script result sends nothing and tells the fast-clock support which client port
        // will get no reply, so the client's wait ends at once.
        tarn::test::PeerWillNotAnswer(ntohs(from.sin_port));
      } else {
        ::sendto(other_ >= 0 ? other_ : fd_, answer.data(), answer.size(), 0,
                 reinterpret_cast<const sockaddr*>(&from), fromLen);
      }
    });
  }
  // Joining before closing keeps the thread from using a closed descriptor.
  ~Responder() {
    Join();
    ::close(fd_);
    if (other_ >= 0) ::close(other_);
  }
  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
  // What it received (after the exchange is over).
  const Packet& Received() {
    Join();
    return received_;
  }

 private:
  // The zeroed port lets the kernel pick a free loopback port; the bind result is not checked.
  static int Bound() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    return fd;
  }
  // The joinable guard lets both Received and the destructor call Join.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  int fd_, other_;
  uint16_t port_ = 0;
  std::thread thread_;
  Packet received_;
};

class ClockCorrection : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    paths.SetProgramDir(dir.Path());
    TSntpHooks hooks;
    // Every attempted set is recorded, even a refused one, and setterAnswer lets a test make the
    // set fail.
    hooks.setClock = [this](int64_t s, int ms) {
      sets.push_back({s, ms});
      return setterAnswer;
    };
    // A fixed nonce makes the request bytes predictable for the exact-request test.
    hooks.nonce = [] { return kNonce; };
    hooks.localPort = 0;  // parallel test runs must not fight over port 1024
    SetSntpHooks(hooks);
    tarn::ClockHooks clock;
    // wallClock is read on each call, so a test can move the local date between exchanges.
    clock.wallClock = [this] { return wallClock; };
    tarn::SetClockHooks(clock);
  }
  void TearDown() override {
    ResetSntpHooks();
    tarn::ResetClockHooks();
    ResetSettings();
  }
  THeadlessMainView& View() { return *form.HeadlessView(); }
  std::vector<int> Frames() {
    std::vector<int> frames;
    for (const auto& t : View().TrayCalls) {
      if (t.Icon == 5) frames.push_back(t.Frame);
    }
    return frames;
  }
  // "<absent>" as default tells a missing AJST_DAY key apart from any stored day.
  std::string IniDay() { return SettingsIni(paths).ReadString("JIHO", "AJST_DAY", "<absent>"); }

  tarn::test::ScopedFastClock fastClock;  // a request that gets no answer times out at once
  TempDir dir;
  TAppPaths paths;
  // Built with empty paths; tests that read or write the ini assign form.Paths first.
  Ttrnmain form{TAppPaths{}};
  std::vector<std::pair<int64_t, int>> sets;
  bool setterAnswer = true;
  int64_t wallClock = kNow;
};

TEST_F(ClockCorrection, SendsTheExactRequestAndSetsTheAnswersTime) {
  Responder server([](const Packet&) {
    AnswerSpec a;
    a.fraction = 0x80000000u;  // half a second
    return MakeAnswer(a);
  });
  EXPECT_EQ(SntpSetSystemTime(server.Server()), 0);
  Packet expected(kSntpPacketSize, 0);
  expected[0] = 0x0B;
  const uint8_t nonce[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // The expected request is all zero except the first byte and the nonce at byte 40, the transmit
  // field, which the answer must echo as originate.
  std::copy(std::begin(nonce), std::end(nonce), expected.begin() + 40);
  EXPECT_EQ(server.Received(), expected);
  ASSERT_EQ(sets.size(), 1u);
  // A fraction of 0x80000000 out of 2^32 becomes 500 ms.
  EXPECT_EQ(sets[0], (std::pair<int64_t, int>{kNow + 100, 500}));
}

TEST_F(ClockCorrection, GoodAnswerRecordsTheDayAndClearsTheHold) {
  form.Paths = paths;
  Settings().Jiho.SNTPServer = "placeholder";
  Settings().Jiho.AJST_DAY = 20200101;
  form.Schedule.NtpHoldTicks = 7;
  for (int64_t offset : {100, 0}) {  // a changed clock, then one that already agrees
    SCOPED_TRACE(offset);
    sets.clear();
    Responder server([offset](const Packet&) {
      AnswerSpec a;
      a.unix = kNow + offset;
      return MakeAnswer(a);
    });
    Settings().Jiho.SNTPServer = server.Server();
    EXPECT_EQ(form.AdjustClock(), 1);
    // With offset 0 the answer equals wallClock, so the setter is not called, yet AdjustClock
    // still returns 1.
    EXPECT_EQ(sets.size(), offset ? 1u : 0u);
  }
  const tarn::CivilTime local = tarn::LocalTime(kNow);
  // The day is stored as year*10000 + month*100 + day of local time, so 2024-05-06 would be
  // 20240506.
  const int day = local.year * 10000 + local.month * 100 + local.day;
  EXPECT_EQ(Settings().Jiho.AJST_DAY, day);
  EXPECT_EQ(IniDay(), std::to_string(day));
  EXPECT_EQ(form.Schedule.NtpHoldTicks, 0);
  EXPECT_FALSE(form.Tray.Busy);
  EXPECT_FALSE(form.Tray.Exclusive);
  EXPECT_EQ(form.Tray.TrayIconState, 1);
  EXPECT_EQ(form.Tray.CurrentIcon, 1);
  // Frames keeps only icon-5 calls; each of the two successful corrections shows frame 2 and then
  // 0.
  EXPECT_EQ(Frames(), (std::vector<int>{2, 0, 2, 0}));
}

TEST_F(ClockCorrection, NoAnswerFailsAndHoldsTheDailyCorrection) {
  form.Paths = paths;
  form.Tray.LastCheckHadErrors = true;
  Settings().Jiho.AJST_DAY = 20200101;
  Responder server([](const Packet&) { return Packet{}; });
  Settings().Jiho.SNTPServer = server.Server();
  form.N26Click();
  EXPECT_EQ(server.Received().size(), kSntpPacketSize);
  EXPECT_TRUE(sets.empty());
  EXPECT_EQ(Settings().Jiho.AJST_DAY, 20200101);
  // A failed correction writes no day to the ini.
  EXPECT_EQ(IniDay(), "<absent>");
  EXPECT_EQ(form.Schedule.NtpHoldTicks, 1800);  // 15 minutes of 500 ms ticks
  // A failure ends on frame 17 instead of returning to frame 0.
  EXPECT_EQ(Frames(), (std::vector<int>{2, 17}));
  EXPECT_EQ(form.Tray.TrayIconState, 3);
  EXPECT_FALSE(form.Tray.Busy);
  EXPECT_FALSE(form.Tray.Exclusive);
  ASSERT_EQ(View().Messages.size(), 1u);
  const TMessageBoxRequest& box = View().Messages[0];
  EXPECT_EQ(box.Text, "システム時刻の補正に失敗しました。");
  EXPECT_EQ(box.Caption, "Tarnwick");
  EXPECT_EQ(box.Icon, TMessageIcon::Error);
  EXPECT_TRUE(box.TopMost);
}

TEST_F(ClockCorrection, EmptyServerChangesNothingAndTellsTheUser) {
  form.Paths = paths;
  Settings().Jiho.SNTPServer = "";
  EXPECT_EQ(form.AdjustClock(), 0);
  // An empty server returns 0 before any view call; only N26Click shows the message.
  EXPECT_TRUE(View().Calls.empty());
  form.N26Click();
  ASSERT_EQ(View().Messages.size(), 1u);
  EXPECT_EQ(View().Messages[0].Text, "NTPサーバーが登録されていません。");
  EXPECT_FALSE(form.Tray.Busy);
  EXPECT_EQ(IniDay(), "<absent>");
}

// Each of these answers would set a wrong clock, most of them one in 2036, after which the
// client would refuse every further correction.
TEST_F(ClockCorrection, ImplausibleAnswersSetNothing) {
  struct Case {
    const char* name;
    AnswerSpec answer;
    bool fromOtherPort = false;
  };
  // Copies the defaults and applies one change, so each case differs from an accepted answer in
  // one field.
  auto with = [](auto change) {
    AnswerSpec a;
    change(a);
    return a;
  };
  const Case cases[] = {
      {"transmit time 0", with([](AnswerSpec& a) { a.unix = -int64_t{kNtpToUnixSeconds}; })},
      {"client mode", with([](AnswerSpec& a) { a.mode = 3; })},
      {"broadcast mode", with([](AnswerSpec& a) { a.mode = 5; })},
      {"stratum 0 (kiss-o'-death)", with([](AnswerSpec& a) { a.stratum = 0; })},
      {"stratum 16", with([](AnswerSpec& a) { a.stratum = 16; })},
      {"leap indicator 3", with([](AnswerSpec& a) { a.leap = 3; })},
      {"originate not echoed", with([](AnswerSpec& a) { a.originate = 0; })},
      {"47 bytes", with([](AnswerSpec& a) { a.size = 47; })},
      {"2036-01-01", with([](AnswerSpec& a) { a.unix = 2082758400; })},
      {"from another port", AnswerSpec{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda holds c by reference, which stays valid because the Responder is joined at the
    // end of each iteration.
    Responder server([&](const Packet&) { return MakeAnswer(c.answer); }, c.fromOtherPort);
    EXPECT_EQ(SntpSetSystemTime(server.Server()), -1);
    // Every case still got the full request, so the rejection is of the answer, not a failure to
    // send.
    EXPECT_EQ(server.Received().size(), kSntpPacketSize);
  }
  EXPECT_TRUE(sets.empty());

  // The last day that era 0 covers safely is still taken.
  Responder server([](const Packet&) {
    AnswerSpec a;
    // One second before the 2036 case, with stratum 15 and leap 1, both still accepted.
    a.unix = 2082758399;
    a.stratum = 15;
    a.leap = 1;
    return MakeAnswer(a);
  });
  EXPECT_EQ(SntpSetSystemTime(server.Server()), 0);
  EXPECT_EQ(sets.size(), 1u);
}

TEST_F(ClockCorrection, LocalFailuresGiveMinusOne) {
  {
    SCOPED_TRACE("the clock setter refuses (no CAP_SYS_TIME)");
    setterAnswer = false;
    Responder server([](const Packet&) { return MakeAnswer({}); });
    EXPECT_EQ(SntpSetSystemTime(server.Server()), -1);
    // The setter was called once and refused; the -1 comes from its false answer.
    EXPECT_EQ(sets.size(), 1u);
    setterAnswer = true;
  }
  {
    SCOPED_TRACE("local date in 2036: nothing is sent");
    wallClock = 2082758400;
    Responder server([](const Packet&) { return MakeAnswer({}); });
    EXPECT_EQ(SntpSetSystemTime(server.Server()), -1);
    // With the local clock in 2036 the client gives up before sending anything.
    EXPECT_TRUE(server.Received().empty());
    wallClock = kNow;
  }
  {
    SCOPED_TRACE("source port taken");
    int busy = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Binding port 0 on any address takes a free port, which the hooks then hand to the client as
    // its source port, so the client's own bind fails.
    ASSERT_EQ(::bind(busy, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
    TSntpHooks hooks;
    hooks.timeoutMs = 300;
    hooks.localPort = ntohs(a.sin_port);
    SetSntpHooks(hooks);
    EXPECT_EQ(SntpSetSystemTime("127.0.0.1"), -1);
    ::close(busy);
  }
}

TEST(SntpServerText, SplitsHostAndPort) {
  struct Case {
    std::string text;
    bool ok;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"ntp.nict.jp", true, "ntp.nict.jp", 123},
      {"192.0.2.1:8123", true, "192.0.2.1", 8123},
      {"host:00000000123", true, "host", 123},   // 11 characters of port
      {"host:000000000123", false, "", 0},       // 12
      {"host:", false, "", 0},
      {"host:12x", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:1:2", false, "", 0},
      {":123", false, "", 0},
      {"", false, "", 0},
      {std::string(255, 'a'), true, "", 123},
      {std::string(256, 'a'), false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string host;
    uint16_t port = 0;
    EXPECT_EQ(SntpSplitServer(c.text, host, port), c.ok);
    if (c.ok) {
      // An empty expected host skips the host comparison, so the long-name cases check only the
      // result and the port.
      if (*c.host) {
        EXPECT_EQ(host, c.host);
      }
      EXPECT_EQ(port, c.port);
    }
  }
}

}  // namespace
