/*
 * Starts add-on programs detached and keeps each one that reports a process id, so that it can
 * later be asked to end. Start turns a tag into a program path, first ends a decoder started
 * earlier, and records the new entry. End sends the end request to the chosen entries that still
 * run, then polls until none of them runs or the deadline passes. EndAll does this for every tag
 * and then forgets the list.
 */
#include "manager/core/addons.h"

#include <algorithm>

#include "app/traymenu.h"
#include "platform/clock.h"
#include "platform/fileio.h"

namespace {

// The pause between looks at the add-ons asked to end.
constexpr uint32_t kEndPollMs = 50;

}  // namespace

std::string AddonProgramPath(const TAppPaths& paths, int tag) {
  if (tag == kDecoderAddonTag) return paths.At("emaildec.exe");
  // Tags 1 to 10 use slot labels 0 to 9; for example, tag 3 gives "addon" + SlotLabel(2) + ".exe".
  if (tag < 1 || tag > 10) return "";
  return paths.At("addon" + SlotLabel(tag - 1) + ".exe");
}

bool TAddonProcesses::Start(const TAppPaths& paths, int tag, const std::string& argument) {
  const std::string program = AddonProgramPath(paths, tag);
  if (program.empty() || !tarn::FileExists(program)) return false;
  if (tag == kDecoderAddonTag) End(tag, kAddonEndWaitMs);
  std::vector<std::string> args;
  if (!argument.empty()) args.push_back(argument);
  tarn::TStartedProcess process;
  if (!tarn::StartDetached(program, args, std::string(), process)) return false;
  // A start that reports no process id still counts as a success, but it is not tracked and is
  // never asked to end.
  if (process.Pid > 0) started_.push_back({tag, process});
  return true;
}

size_t TAddonProcesses::EndAll(uint32_t waitMs) {
  const size_t left = End(0, waitMs);
  started_.clear();
  return left;
}

size_t TAddonProcesses::Running() const {
  return static_cast<size_t>(std::count_if(started_.begin(), started_.end(),
                                            [](const TEntry& e) { return tarn::ProcessRunning(e.Process); }));
}

size_t TAddonProcesses::End(int tag, uint32_t waitMs) {
  // Tag 0 chooses every entry.
  auto chosen = [tag](const TEntry& e) { return tag == 0 || e.Tag == tag; };
  // Ended entries are dropped first, so the request goes only to processes that still run.
  std::erase_if(started_, [](const TEntry& e) { return !tarn::ProcessRunning(e.Process); });
  for (const TEntry& e : started_)
    if (chosen(e)) tarn::AskProcessToEnd(e.Process);
  // Waiting paces other programs, so it is a real pause; it is bounded, as a program that ignores
  // the request would otherwise hold the screen for ever.
  const uint64_t deadline = tarn::NowMs() + waitMs;
  while (true) {
    std::erase_if(started_, [](const TEntry& e) { return !tarn::ProcessRunning(e.Process); });
    const size_t left = static_cast<size_t>(std::count_if(started_.begin(), started_.end(), chosen));
    // The count is taken before the deadline check, so a waitMs of 0 still returns a count without
    // sleeping. Running entries that were not chosen stay in started_.
    if (left == 0 || tarn::NowMs() >= deadline) return left;
    tarn::SleepMs(kEndPollMs);
  }
}
