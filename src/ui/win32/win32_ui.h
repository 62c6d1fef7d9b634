// The user-interface port with the system's own windows on Windows: message boxes, the
// start window with its download progress window, the server settings dialog (with the
// system's computer picker behind its "..." button) and the uninstall progress window.
// Everything is drawn on the thread that created the port (the main thread); the update
// worker reaches it only through the main thread's call queue, which the window loop runs.
// Errors that escape a callback are shown in an error box with the application title.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "ui/ui_port.h"
#include "ui/win32/win32_uninstall_view.h"

namespace zor {

class Win32Ui : public UiPort {
 public:
  Win32Ui();
  ~Win32Ui() override;

  UiKind Kind() const override { return UiKind::Gui; }
  MessageResult ShowMessageBox(const MessageBoxRequest& request) override;
  void RunStartWindow() override;
  void RunServerSettingsDialog(TServerSettingsModel& model) override;
  TUninstallView* UninstallView() override { return &Uninstall; }
  std::function<std::optional<std::string>()> ComputerPicker() override;

 private:
  std::thread::id Thread = std::this_thread::get_id();
  std::string Title;  // the application title, once the start window set it
  Win32UninstallView Uninstall;
};

// Whether this process sits on a desktop a person can see (an interactive window station).
bool Win32DesktopPresent();

// The port with windows; nullptr, with `error` saying why, when no window can be made.
std::unique_ptr<UiPort> CreateWin32Ui(std::string& error);

}  // namespace zor
