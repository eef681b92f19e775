/*
 * Plays sound files through ALSA, synchronously or on a thread of their own. A TSource turns a
 * file into interleaved sample frames: WAV data is read straight from the file, and Ogg Vorbis,
 * when built with it, is decoded to 16-bit samples. Open picks the source by the file's extension
 * and sets the non-blocking PCM device to that source's format. TPlayer::Run writes the frames and
 * then waits for the device to empty, giving up once the device makes no progress for
 * kStallLimitMs. Each started sound has a ticket in running_, and Stop, Reap and the destructor
 * set its stop flag and join its thread.
 */
#include "tray/sound.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#ifdef TARN_HAVE_VORBIS
#include <vorbis/vorbisfile.h>
#endif

#include "platform/fileio.h"
#include "platform/paths.h"
#include "tray/core/wavfile.h"

namespace {

// ALSA reports every failed open on stderr ("cannot find card '0'"); on a machine without sound
// that is the normal case, and the caller already learns of it from the result.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// call_once sets the handler a single time for every device constructed, from whatever thread
// constructs it.
void SilenceAlsaOnce() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsa); });
}

// Only the letters of s are lowered, so tail must already be lower case: "X.OGG" matches ".ogg".
bool EndsWithNoCase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = s[s.size() - tail.size() + i], b = tail[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Decoded sample frames from a file, in the layout given to ALSA.
class TSource {
 public:
  virtual ~TSource() = default;
  // Up to max bytes of whole frames; 0 at the end, negative on a read error.
  virtual long Read(char* out, size_t max) = 0;
  snd_pcm_format_t Format = SND_PCM_FORMAT_UNKNOWN;
  unsigned Channels = 0, Rate = 0;
  size_t FrameBytes = 0;
};

class TWavSource : public TSource {
 public:
  bool Open(const std::string& path) {
    TWavInfo info;
    if (ReadWavInfo(path, info) != TWavStatus::Ok) return false;
    // Any PCM sample width other than 8, 16 or 24 bits is played as 32-bit. 8-bit WAV samples are
    // unsigned.
    switch (info.FormatTag) {
      case kWavePcm:
        Format = info.BitsPerSample == 8    ? SND_PCM_FORMAT_U8
                 : info.BitsPerSample == 16 ? SND_PCM_FORMAT_S16_LE
                 : info.BitsPerSample == 24 ? SND_PCM_FORMAT_S24_3LE
                                            : SND_PCM_FORMAT_S32_LE;
        break;
      case kWaveFloat:
        Format = info.BitsPerSample == 32 ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_FLOAT64_LE;
        break;
      case kWaveALaw: Format = SND_PCM_FORMAT_A_LAW; break;
      case kWaveMuLaw: Format = SND_PCM_FORMAT_MU_LAW; break;
      default: return false;
    }
    // The file is opened only once its format is accepted, so a rejected file leaves fd_ at -1.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    Channels = info.Channels;
    Rate = info.SampleRate;
    FrameBytes = info.BlockAlign;
    pos_ = info.DataOffset;
    end_ = info.DataOffset + info.DataBytes;
    return true;
  }
  ~TWavSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  long Read(char* out, size_t max) override {
    // Rounds down to whole frames, then clips to the end of the data. With 4-byte frames, a max of
    // 4098 becomes 4096, and with 1000 bytes of data left it becomes 1000.
    max -= max % FrameBytes;
    if (pos_ + max > end_) max = static_cast<size_t>(end_ - pos_);
    if (max == 0) return 0;
    // pread at pos_ keeps the position in this object rather than in the descriptor.
    const ssize_t got = ::pread(fd_, out, max, static_cast<off_t>(pos_));
    if (got < 0) return -1;
    // The file shrank since its header was read: what is there, in whole frames.
    const size_t whole = static_cast<size_t>(got) - static_cast<size_t>(got) % FrameBytes;
    pos_ += whole;
    return static_cast<long>(whole);
  }

 private:
  int fd_ = -1;
  uint64_t pos_ = 0, end_ = 0;
};

#ifdef TARN_HAVE_VORBIS
class TVorbisSource : public TSource {
 public:
  bool Open(const std::string& path) {
    if (ov_fopen(path.c_str(), &vf_) != 0) return false;
    // open_ is set before the checks below, so a stream that is rejected is still cleared by the
    // destructor.
    open_ = true;
    const vorbis_info* vi = ov_info(&vf_, -1);
    if (!vi || vi->channels < 1 || vi->channels > 8 || vi->rate < 1000 || vi->rate > 768000) return false;
    Format = SND_PCM_FORMAT_S16_LE;
    Channels = static_cast<unsigned>(vi->channels);
    Rate = static_cast<unsigned>(vi->rate);
    FrameBytes = 2 * Channels;
    return true;
  }
  ~TVorbisSource() override {
    if (open_) ov_clear(&vf_);
  }
  long Read(char* out, size_t max) override {
    size_t done = 0;
    max -= max % FrameBytes;
    while (done < max) {
      int section = 0;
      // The arguments 0, 2 and 1 ask for little-endian, 2-byte, signed samples, matching
      // SND_PCM_FORMAT_S16_LE.
      const long got = ov_read(&vf_, out + done, static_cast<int>(max - done), 0, 2, 1, &section);
      if (got == OV_HOLE) continue;  // a gap in the stream: go on after it
      // An error after some data has been read returns that data, and the error returns on the
      // next call.
      if (got < 0) return done > 0 ? static_cast<long>(done) : -1;
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return static_cast<long>(done - done % FrameBytes);
  }

 private:
  OggVorbis_File vf_{};
  bool open_ = false;
};
#endif

// An Ogg file without Vorbis support gives null instead of being tried as WAV.
std::unique_ptr<TSource> OpenSource(const std::string& path) {
  if (EndsWithNoCase(path, ".oga") || EndsWithNoCase(path, ".ogg")) {
#ifdef TARN_HAVE_VORBIS
    auto vorbis = std::make_unique<TVorbisSource>();
    if (vorbis->Open(path)) return vorbis;
#endif
    return nullptr;
  }
  auto wav = std::make_unique<TWavSource>();
  if (wav->Open(path)) return wav;
  return nullptr;
}

}  // namespace

struct TAlsaSoundDevice::TPlayer {
  snd_pcm_t* Pcm = nullptr;
  std::unique_ptr<TSource> Source;

  ~TPlayer() {
    if (Pcm) snd_pcm_close(Pcm);
  }

  // Plays to the end, or until stop is set or the device stalls. True when it played to the end.
  bool Run(const std::atomic<bool>& stop) {
    // The buffer holds 4096 frames, for example 16384 bytes for 16-bit stereo.
    std::vector<char> buffer(Source->FrameBytes * 4096);
    int stalledMs = 0;
    for (;;) {
      if (stop) return Drop();
      const long got = Source->Read(buffer.data(), buffer.size());
      if (got <= 0) break;
      snd_pcm_uframes_t frames = static_cast<snd_pcm_uframes_t>(got) / Source->FrameBytes;
      const char* at = buffer.data();
      while (frames > 0) {
        if (stop) return Drop();
        const snd_pcm_sframes_t written = snd_pcm_writei(Pcm, at, frames);
        if (written == -EAGAIN) {
          // The device is non-blocking, so a full buffer gives -EAGAIN. Each 100 ms wait that
          // times out counts toward the stall, and 20 in a row (2000 ms) end the sound. Any
          // accepted write resets the count.
          if (snd_pcm_wait(Pcm, 100) == 0 && (stalledMs += 100) >= kStallLimitMs) return Drop();
          continue;
        }
        if (written < 0) {
          // Recovers silently from an underrun or a suspend. A recovery that fails ends the sound.
          if (snd_pcm_recover(Pcm, static_cast<int>(written), 1) < 0) return Drop();
          continue;
        }
        stalledMs = 0;
        frames -= static_cast<snd_pcm_uframes_t>(written);
        at += static_cast<size_t>(written) * Source->FrameBytes;
      }
    }
    // A sound shorter than the device's start threshold has not started yet.
    if (snd_pcm_state(Pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(Pcm);
    // Wait for what the device still holds, watching for a stall as above.
    snd_pcm_sframes_t last = -1;
    stalledMs = 0;
    for (;;) {
      if (stop) return Drop();
      snd_pcm_sframes_t delay = 0;
      // The wait ends when the device stops running or holds nothing more. A delay unchanged over
      // 100 polls of 20 ms counts as a stall.
      if (snd_pcm_state(Pcm) != SND_PCM_STATE_RUNNING || snd_pcm_delay(Pcm, &delay) < 0 || delay <= 0) break;
      if (delay == last && (stalledMs += 20) >= kStallLimitMs) return Drop();
      if (delay != last) stalledMs = 0;
      last = delay;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Everything written has played by now, so dropping discards nothing that is audible.
    snd_pcm_drop(Pcm);
    return true;
  }

  bool Drop() {
    snd_pcm_drop(Pcm);
    return false;
  }
};

// Stop is set by the owner and Done by the thread, once its player and device are released. The
// thread is joined by Stop, by Reap or by the destructor.
struct TAlsaSoundDevice::TRunning {
  std::atomic<bool> Stop{false};
  std::atomic<bool> Done{false};
  std::thread Thread;
};

TAlsaSoundDevice::TAlsaSoundDevice(std::string pcmName, std::function<void()> bell)
    : pcmName_(std::move(pcmName)), bell_(std::move(bell)) {
  SilenceAlsaOnce();
}

TAlsaSoundDevice::~TAlsaSoundDevice() { Reap(true); }

// On any failure the returned null frees the TPlayer, whose destructor closes a device already
// opened, for example when snd_pcm_set_params fails.
std::unique_ptr<TAlsaSoundDevice::TPlayer> TAlsaSoundDevice::Open(const std::string& path) {
  auto player = std::make_unique<TPlayer>();
  player->Source = OpenSource(path);
  if (!player->Source) return nullptr;
  // Never waits for a device in use: the open fails at once instead.
  if (snd_pcm_open(&player->Pcm, pcmName_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    // The pointer is cleared so that the destructor does not close a device that never opened.
    player->Pcm = nullptr;
    return nullptr;
  }
  const TSource& s = *player->Source;
  // Resampling and conversion are ALSA's (the "plug" layer of the default device); 100 ms latency.
  if (snd_pcm_set_params(player->Pcm, s.Format, SND_PCM_ACCESS_RW_INTERLEAVED, s.Channels, s.Rate, 1, 100000) < 0)
    return nullptr;
  return player;
}

bool TAlsaSoundDevice::PlayFileSync(const std::string& path) {
  std::unique_ptr<TPlayer> player = Open(path);
  if (!player) return false;
  // Nothing sets this flag, so Run ends only at the end of the sound or on a stall.
  const std::atomic<bool> never{false};
  return player->Run(never);
}

uint64_t TAlsaSoundDevice::Start(std::unique_ptr<TPlayer> player) {
  // Joins and removes the threads of sounds that have already finished, so running_ does not grow
  // with every sound.
  Reap(false);
  auto running = std::make_unique<TRunning>();
  TRunning* r = running.get();
  // The thread owns the player. r stays valid because the TRunning that running_ owns, or that
  // Stop or Reap takes over, is kept until after the join.
  r->Thread = std::thread([r, p = std::move(player)]() mutable {
    p->Run(r->Stop);
    p.reset();
    r->Done = true;
  });
  std::lock_guard<std::mutex> lock(mutex_);
  // Tickets start at 1, so the 0 that StartFile returns always means failure.
  const uint64_t ticket = ++nextTicket_;
  running_[ticket] = std::move(running);
  return ticket;
}

uint64_t TAlsaSoundDevice::StartFile(const std::string& path) {
  std::unique_ptr<TPlayer> player = Open(path);
  if (!player) return 0;
  return Start(std::move(player));
}

// An unknown or already reaped ticket does nothing. The join happens outside the lock, so other
// calls are not held up while the sound ends.
void TAlsaSoundDevice::Stop(uint64_t ticket) {
  std::unique_ptr<TRunning> running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = running_.find(ticket);
    if (it == running_.end()) return;
    running = std::move(it->second);
    running_.erase(it);
  }
  running->Stop = true;
  if (running->Thread.joinable()) running->Thread.join();
}

// With all false, only sounds marked Done are joined, and their threads are already ending. With
// all true, every sound is told to stop and waited for.
void TAlsaSoundDevice::Reap(bool all) {
  std::vector<std::unique_ptr<TRunning>> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = running_.begin(); it != running_.end();) {
      if (all || it->second->Done) {
        finished.push_back(std::move(it->second));
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& r : finished) {
    r->Stop = true;
    if (r->Thread.joinable()) r->Thread.join();
  }
}

std::string TAlsaSoundDevice::SystemSoundFile(const std::string& alias) {
  std::vector<const char*> names;
  if (alias == "MailBeep")
    names = {"message-new-email", "message-new-instant", "message"};
  else if (alias == "SYSTEMDEFAULT")
    names = {"dialog-information", "message"};
  else if (alias == "SYSTEMHAND")
    names = {"dialog-error", "dialog-warning"};
  // Every name and extension is tried in the first data folder before any later folder, so a
  // fallback name in an earlier folder wins. An unknown alias has no names and gives "".
  for (const std::string& dir : tarn::XdgDataDirs()) {
    for (const char* name : names) {
      for (const char* ext : {".oga", ".ogg", ".wav"}) {
        const std::string file = dir + "/sounds/freedesktop/stereo/" + name + ext;
        if (tarn::FileExists(file)) return file;
      }
    }
  }
  return {};
}

bool TAlsaSoundDevice::PlaySystemSound(const std::string& alias, bool wait) {
  const std::string file = SystemSoundFile(alias);
  if (!file.empty()) {
    // With wait, success means the sound played to its end. Without wait, success means a ticket
    // was given. Any failure falls through to the bell.
    if (wait ? PlayFileSync(file) : StartFile(file) != 0) return true;
  }
  if (!bell_) return false;
  bell_();
  return true;
}
