// The add-on programs of the management screen's Tools menu: addon1.exe .. addona.exe and the
// decoder emaildec.exe in the program folder (the names stay those of the Windows programs; here
// they are whatever executable the user put under that name). Each is started with the selected
// file or folder as its one argument, and none is waited for.
//
// The Windows screen closed the add-ons' windows by their classes ("Ttrnaddon%x", "TFormEmaildec"),
// also those of add-ons it had not started. Windows of other programs cannot be found by class
// here, so the screen keeps the processes it started: before it starts a decoder it asks the one it
// started earlier to end, and at its close it asks every add-on it started that still runs to end
// (SIGTERM), waits a bounded time for them and then goes on, so that an add-on that ignores the
// request or hangs never keeps the screen from closing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tray/core/process.h"

// Item tags of the add-ons: 1 .. 10 addon1 .. addona, 11 the decoder.
inline constexpr int kDecoderAddonTag = 11;
// How long the close and a decoder's start wait for add-ons asked to end. The Windows screen gave
// the decoder ten tries of 200 ms.
inline constexpr uint32_t kAddonEndWaitMs = 2000;

// The program of an add-on tag: "addon%x.exe" (x = 1 .. 9, a) or "emaildec.exe" in the program
// folder; "" for another tag.
std::string AddonProgramPath(const TAppPaths& paths, int tag);

class TAddonProcesses {
 public:
  // Starts the add-on of tag with argument (none when empty), when its program exists. Before a
  // decoder, the decoder started earlier is asked to end and waited for (at most kAddonEndWaitMs).
  // False when the program is missing or could not be started (the screen says nothing then).
  bool Start(const TAppPaths& paths, int tag, const std::string& argument);
  // Asks every started add-on that still runs to end and waits until all have ended or waitMs have
  // passed (tarn::SleepMs steps); then forgets them. Returns how many still run.
  size_t EndAll(uint32_t waitMs = kAddonEndWaitMs);
  // The started add-ons that still run.
  size_t Running() const;

 private:
  struct TEntry {
    int Tag;
    tarn::TStartedProcess Process;
  };
  // Sends the request to the entries chosen (all, or those of one tag) and waits; returns how many
  // of them still run, and keeps only the running ones.
  size_t End(int tag, uint32_t waitMs);
  std::vector<TEntry> started_;
};
