// Small window and process helpers shared by the windows and the check run.
//
// Windows handles become the presence module's window records here (tarn::presence::WindowInfo,
// found with tarn::presence::FindWindow); a record with pid 0 is the null handle.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/presence.h"

// The priority classes the program uses, with their Windows values.
constexpr uint32_t IDLE_PRIORITY_CLASS = 0x40;
constexpr uint32_t NORMAL_PRIORITY_CLASS = 0x20;

// Hands the foreground from fromWindow to toWindow. Nothing happens when either is the null handle.
// Otherwise pending window events are processed first (tarn::Pump). Windows then attached the two
// windows' input threads and called SetForegroundWindow, which the program used mainly to give the
// focus back to the taskbar ("Shell_TrayWnd") after one of its menus or windows closed. Linux has no
// input-thread attachment and window managers refuse focus theft across programs, and no process
// registers a taskbar record, so those calls end at the null check. A window of this process is
// raised through the hook the windows layer installs.
void ForceForegroundWindow(const tarn::presence::WindowInfo& fromWindow, const tarn::presence::WindowInfo& toWindow);
// The windows layer's way to raise and activate one of its own windows; empty for none (headless).
void SetForegroundWindowHook(std::function<void(const tarn::presence::WindowInfo&)> hook);

// Sets the scheduling priority of the whole process: IDLE_PRIORITY_CLASS becomes nice 19 and
// NORMAL_PRIORITY_CLASS nice 0, for every thread (Linux keeps the nice value per thread; the POP3
// worker threads started later inherit it). True when every thread took it. Other classes give false.
// Going back to nice 0 needs CAP_SYS_NICE (or a raised RLIMIT_NICE): an ordinary user's process
// stays at nice 19 after an idle-priority check, and the call says so with false. The main form's
// SetProcessPriority forwards here.
bool SetProcessPriority(uint32_t priorityClass);

// Brightness 0..255 of a colour value (red in bits 0-7, green 8-15, blue 16-23; bits 24-31, the
// system-colour mark, are ignored): (red * 299 + green * 587 + blue * 114) / 1000, truncated.
unsigned ColorLuminance(uint32_t colour);
