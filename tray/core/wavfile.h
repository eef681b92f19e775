// The header of a RIFF WAVE file: what the sound output needs to play it and what the sound tests of
// the settings dialogs show as its length.
//
// The reader trusts nothing in the file: it reads chunk headers one by one (never the samples), walks
// at most kWavMaxChunks chunks, checks every chunk size against the file's real size, and takes the
// data chunk's length as what the file really holds (a header that claims more than the file has,
// as a cut download does, gives the length of what is there). A file that is not a WAVE file, or
// whose format cannot be played, is refused.
#pragma once

#include <cstdint>
#include <string>

// WAVE format tags the sound output plays.
inline constexpr uint16_t kWavePcm = 0x0001;
inline constexpr uint16_t kWaveFloat = 0x0003;
inline constexpr uint16_t kWaveALaw = 0x0006;
inline constexpr uint16_t kWaveMuLaw = 0x0007;
inline constexpr uint16_t kWaveExtensible = 0xFFFE;

// Bound of the header walk: real files have fmt and data among their first few chunks (after LIST,
// bext, fact or cue chunks); 64 leaves room for heavily tagged files and stops a file made of
// millions of empty chunks.
inline constexpr int kWavMaxChunks = 64;

struct TWavInfo {
  uint16_t FormatTag = 0;      // the sample format; for an extensible file the one its sub-format names
  uint16_t Channels = 0;       // 1 .. 8
  uint32_t SampleRate = 0;     // 1000 .. 768000 Hz
  uint16_t BitsPerSample = 0;  // 8, 16, 24 or 32 (PCM); 32 or 64 (float); 8 (A-law, mu-law)
  uint16_t BlockAlign = 0;     // bytes per frame: Channels * container bytes
  uint64_t DataOffset = 0;     // where the samples begin in the file
  uint64_t DataBytes = 0;      // whole frames of samples the file holds

  // The playing time in milliseconds, rounded down.
  int64_t LengthMs() const;
};

enum class TWavStatus {
  Ok,
  Unreadable,     // missing, a folder, or a read error
  NotWave,        // no RIFF/WAVE header, or a chunk runs off the file before fmt and data were found
  Unsupported,    // a WAVE file whose sample format cannot be played (ADPCM, MP3 in WAVE, odd sizes)
};

TWavStatus ReadWavInfo(const std::string& path, TWavInfo& info);
