#include "ui/win32/win32_loop.h"

#include <algorithm>

#include "base/clock.h"
#include "base/timer_queue.h"

namespace zor {
namespace {

HWND ModalDialog = nullptr;

}  // namespace

void InstallWin32WakeUp() {
  DeclareMainThread();
  const DWORD mainThread = GetCurrentThreadId();
  SetTimerQueueWakeHook([mainThread] { PostThreadMessageW(mainThread, WM_NULL, 0, 0); });
}

void RemoveWin32WakeUp() {
  if (CurrentTimerWindow()) SetTimerQueueWakeHook({});
}

void PumpWin32Messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // The application ends through its own state, never through a quit message.
    if (message.message == WM_QUIT) continue;
    if (ModalDialog && IsDialogMessageW(ModalDialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void RunWin32Round(std::chrono::milliseconds duration, const std::function<bool()>& stop) {
  Clock& clock = GetClock();
  const auto end = clock.Now() + duration;
  for (;;) {
    PumpWin32Messages();
    const bool hasQueue = CurrentTimerWindow() != nullptr;
    if (hasQueue) ProcessPendingTimers();
    if (stop && stop()) return;
    const auto now = clock.Now();
    if (now >= end) return;
    auto wait = std::min<std::chrono::milliseconds>(
        std::chrono::ceil<std::chrono::milliseconds>(end - now), kTimerQueuePollCap);
    if (hasQueue) {
      if (const auto next = TimeToNextTimer(); next && *next < wait) wait = *next;
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

void RunWin32Until(const std::function<bool()>& done) {
  while (!done()) RunWin32Round(kWin32LoopRound, done);
}

void SetWin32ModalDialog(HWND dialog) {
  ModalDialog = dialog;
}

HWND Win32ModalDialog() {
  return ModalDialog;
}

}  // namespace zor
