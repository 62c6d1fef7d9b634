#include "ui/win32/win32_uninstall_view.h"

#include "ui/win32/win32_loop.h"

namespace zor {

void Win32UninstallView::Shown(const TUninstallProgressModel& window) {
  Window = std::make_unique<Win32ProgressWindow>(
      kWin32UninstallWindowWidth, kWin32UninstallWindowHeight, window.Caption(), window.Caption());
  Window->SetPercent(window.PercentDone());
  Window->ShowNow();
}

void Win32UninstallView::ProgressChanged(const TUninstallProgressModel& window) {
  if (!Window) return;
  Window->SetPercent(window.PercentDone());
  UpdateWindow(Window->Handle());
  PumpWin32Messages();
}

void Win32UninstallView::Hidden(const TUninstallProgressModel&) {
  Window.reset();
  PumpWin32Messages();
}

}  // namespace zor
