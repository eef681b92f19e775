#include "tray/core/wavfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

class TFd {
 public:
  explicit TFd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Exactly n bytes at offset, or false.
bool ReadAt(int fd, uint64_t offset, unsigned char* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The sample layout the sound output can play.
bool Playable(const TWavInfo& w) {
  if (w.Channels < 1 || w.Channels > 8) return false;
  if (w.SampleRate < 1000 || w.SampleRate > 768000) return false;
  switch (w.FormatTag) {
    case kWavePcm:
      if (w.BitsPerSample != 8 && w.BitsPerSample != 16 && w.BitsPerSample != 24 && w.BitsPerSample != 32) return false;
      break;
    case kWaveFloat:
      if (w.BitsPerSample != 32 && w.BitsPerSample != 64) return false;
      break;
    case kWaveALaw:
    case kWaveMuLaw:
      if (w.BitsPerSample != 8) return false;
      break;
    default:
      return false;
  }
  return w.BlockAlign == w.Channels * (w.BitsPerSample / 8);
}

}  // namespace

int64_t TWavInfo::LengthMs() const {
  if (BlockAlign == 0 || SampleRate == 0) return 0;
  const uint64_t frames = DataBytes / BlockAlign;
  // Split so that frames * 1000 cannot overflow for any file size.
  return static_cast<int64_t>(frames / SampleRate * 1000 + (frames % SampleRate) * 1000 / SampleRate);
}

TWavStatus ReadWavInfo(const std::string& path, TWavInfo& info) {
  info = TWavInfo{};
  TFd fd(path);
  if (fd.get() < 0) return TWavStatus::Unreadable;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return TWavStatus::Unreadable;
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);

  unsigned char riff[12];
  if (fileSize < 12 || !ReadAt(fd.get(), 0, riff, sizeof riff)) return TWavStatus::NotWave;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return TWavStatus::NotWave;

  // The RIFF size field is not trusted (writers that stream leave it 0 or wrong); the chunks are
  // walked against the file's real size.
  bool haveFormat = false, haveData = false;
  TWavInfo w;
  uint64_t pos = 12;
  for (int chunk = 0; chunk < kWavMaxChunks && pos + 8 <= fileSize && !(haveFormat && haveData); ++chunk) {
    unsigned char head[8];
    if (!ReadAt(fd.get(), pos, head, sizeof head)) return TWavStatus::Unreadable;
    const uint64_t size = Le32(head + 4);
    const uint64_t body = pos + 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16 || body + size > fileSize) return TWavStatus::NotWave;
      unsigned char fmt[40] = {};
      const size_t want = size >= 40 ? 40 : 16;
      if (!ReadAt(fd.get(), body, fmt, want)) return TWavStatus::Unreadable;
      w.FormatTag = Le16(fmt);
      w.Channels = Le16(fmt + 2);
      w.SampleRate = Le32(fmt + 4);
      w.BlockAlign = Le16(fmt + 12);
      w.BitsPerSample = Le16(fmt + 14);
      if (w.FormatTag == kWaveExtensible) {
        // The sub-format GUID begins with the format tag it stands for; the rest of the GUID is the
        // fixed KSDATAFORMAT suffix.
        if (want < 40 || Le16(fmt + 16) < 22) return TWavStatus::Unsupported;
        w.FormatTag = Le16(fmt + 24);
      }
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      w.DataOffset = body;
      // A cut file holds less than its header says: only what is there is played and measured.
      w.DataBytes = body + size <= fileSize ? size : fileSize - body;
      haveData = true;
    }
    // Chunks are padded to an even length.
    pos = body + size + (size & 1);
  }
  if (!haveFormat || !haveData) return TWavStatus::NotWave;
  if (!Playable(w)) return TWavStatus::Unsupported;
  w.DataBytes -= w.DataBytes % w.BlockAlign;
  info = w;
  return TWavStatus::Ok;
}
