// The uninstall progress window on Windows: the small borderless 280 x 74 window with the
// caption and the gauge, painted at once on every step, since the uninstall runs on the main
// thread without a loop.
#pragma once

#include <memory>

#include "startup/uninstall/uninstall_progress.h"
#include "ui/win32/win32_progress_window.h"

namespace zor {

class Win32UninstallView : public TUninstallView {
 public:
  void Shown(const TUninstallProgressModel& window) override;
  void ProgressChanged(const TUninstallProgressModel& window) override;
  void Hidden(const TUninstallProgressModel& window) override;

 private:
  std::unique_ptr<Win32ProgressWindow> Window;
};

}  // namespace zor
