// The main thread's loop on Windows: window messages and the timer queue (the start window's
// timers, the calls the update worker hands over) in one loop. Other threads wake it by
// posting an empty message to the main thread when they post to its queue. Modal windows
// run the same loop, so the start window's timers and the worker's calls go on while a
// dialog is open; the keys of the open dialog go through the system's dialog navigation
// (Tab, Enter, Escape).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace zor {

// How long one wait may last before the loop looks at its stop condition again.
inline constexpr std::chrono::milliseconds kWin32LoopRound{50};

// Main thread: makes it the main thread and lets a post to its queue wake the loop.
void InstallWin32WakeUp();
void RemoveWin32WakeUp();

// Runs window messages and, when the calling thread has a timer window, its queue, for at
// most `duration` or until `stop` (may be empty) answers true.
void RunWin32Round(std::chrono::milliseconds duration, const std::function<bool()>& stop);
// A modal loop: runs rounds until `done` answers true.
void RunWin32Until(const std::function<bool()>& done);
// Handles the window messages waiting now, without waiting and without the timer queue.
void PumpWin32Messages();

// The dialog whose keyboard navigation the loop runs (nullptr: none), and whether one is open.
void SetWin32ModalDialog(HWND dialog);
HWND Win32ModalDialog();

}  // namespace zor
