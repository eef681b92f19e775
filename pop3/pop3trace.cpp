/*
 * Keeps the POP3 trace. Pop3Trace appends each text to the engine's TraceBuffer, capped at
 * kPop3TraceMax, and copies it to DEBUG99.TXT, writing an opening header when the file is new.
 * Pop3GetTrace copies the buffer out and Pop3ClearTrace empties it. All three share one mutex, so
 * texts from workers and the caller never interleave.
 */
#include "pop3/pop3trace.h"

#include <cstdio>
#include <mutex>

#include "app/checkstate.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/fileio.h"
#include "pop3/pop3engine.h"
#include "settings/settings.h"

namespace {

// Guards TraceBuffer and the trace file: the worker traces its dialogue while the calling thread
// may add its own lines.
std::mutex g_traceMutex;

std::string TraceFileOpening(int accountNumber) {
  const tarn::CivilTime t = tarn::LocalNow();
  char stamp[160];
  // The account number is printed in hex through %x.
  std::snprintf(stamp, sizeof stamp, "(%04d/%02d/%02d %02d:%02d:%02d -> No.%x 強制終了 Recorded by v%s)\r\n", t.year,
                t.month, t.day, t.hour, t.minute, t.second, static_cast<unsigned>(accountNumber),
                kProgramVersion);
  std::string text = "※以下の情報を掲示板に投稿する場合、パスワード等の個人情報は伏せて下さい。\r\n\r\n";
  text += stamp;
  return text;
}

}  // namespace

void Pop3Trace(std::string_view text) {
  TPop3EngineState& engine = Pop3Engine();
  std::lock_guard<std::mutex> lock(g_traceMutex);
  if (engine.TraceEnabled != 1) return;
  std::string& buffer = engine.TraceBuffer;
  // Once the buffer is full, room is zero. A longer text is cut: with a maximum of 100, 95 bytes
  // held and a 10-byte text, 5 bytes are kept.
  const size_t room = buffer.size() < kPop3TraceMax ? kPop3TraceMax - buffer.size() : 0;
  buffer.append(text.substr(0, room));

  // Without a program folder, only the buffer gets the text.
  if (engine.Paths.ProgramDir.empty()) return;
  const std::string dir = engine.Paths.At("LOG\\DEBUG");
  tarn::ForceDirectories(dir);
  const std::string file = dir + "/DEBUG99.TXT";
  // The header is written only when the file does not exist yet, so every later text goes below
  // one header.
  if (!tarn::FileExists(file)) tarn::AppendFileBytes(file, TraceFileOpening(CheckRunState().CurrentAccountNumber));
  if (tarn::FileExists(file)) tarn::AppendFileBytes(file, text);
}

void Pop3GetTrace(int flag, std::string& buffer, size_t size) {
  buffer.clear();
  // A size of 0 leaves no room for even the size - 1 limit, so nothing is copied.
  if (flag != 1 || size == 0) return;
  std::lock_guard<std::mutex> lock(g_traceMutex);
  const std::string& trace = Pop3Engine().TraceBuffer;
  // With size 10 and a 50-byte trace, the first 9 bytes are copied.
  buffer.assign(trace, 0, std::min(trace.size(), size - 1));
}

void Pop3ClearTrace() {
  std::lock_guard<std::mutex> lock(g_traceMutex);
  Pop3Engine().TraceBuffer.clear();
}
