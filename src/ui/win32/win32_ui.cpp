#include "ui/win32/win32_ui.h"

#include <windows.h>

#include <cstdio>
#include <exception>

#include "base/exception_handler.h"
#include "base/exceptions.h"
#include "base/timer_queue.h"
#include "ui/launcher_start_window_run.h"
#include "ui/win32/win32_computer_picker.h"
#include "ui/win32/win32_loop.h"
#include "ui/win32/win32_message_box.h"
#include "ui/win32/win32_server_settings.h"
#include "ui/win32/win32_start_window.h"

namespace zor {

Win32Ui::Win32Ui() {
  SetApplicationExceptionHandler([this](std::exception_ptr error) {
    MessageBoxRequest request;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      request.Text = e.what();
    } catch (...) {
    }
    request.Caption = Title;
    request.Icon = MessageIcon::Error;
    ShowMessageBox(request);
  });
}

Win32Ui::~Win32Ui() {
  SetApplicationExceptionHandler({});
}

MessageResult Win32Ui::ShowMessageBox(const MessageBoxRequest& request) {
  if (std::this_thread::get_id() != Thread) {
    // Windows are the main thread's: another thread's box is shown there.
    // Without a main-thread loop nobody can show it: it goes to standard error unanswered.
    MessageResult result = UnattendedAnswer(request.Buttons, false);
    try {
      CallOnMainThread([&] { result = RunWin32MessageBox(request); });
    } catch (const EAbort&) {
      throw;
    } catch (...) {
      const std::string line = FormatMessageBoxLine(request);
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return result;
  }
  return RunWin32MessageBox(request);
}

void Win32Ui::RunStartWindow() {
  InstallWin32WakeUp();
  struct WakeUp {
    ~WakeUp() { RemoveWin32WakeUp(); }
  } wakeUp;
  Win32StartWindow view(&Title);
  // With a person at the screen the update never gives up by itself: 0 failed passes.
  RunLauncherStartWindow(*this, view, 0,
                         [](std::chrono::milliseconds duration, const std::function<bool()>& stop) {
                           RunWin32Round(duration, stop);
                         });
}

void Win32Ui::RunServerSettingsDialog(TServerSettingsModel& model) {
  RunWin32ServerSettings(model);
}

std::function<std::optional<std::string>()> Win32Ui::ComputerPicker() {
  return [] { return BrowseForComputer(GetActiveWindow()); };
}

bool Win32DesktopPresent() {
  USEROBJECTFLAGS flags{};
  HWINSTA station = GetProcessWindowStation();
  if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
    return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

std::unique_ptr<UiPort> CreateWin32Ui(std::string& error) {
  if (GetSystemMetrics(SM_CXSCREEN) <= 0) {
    error = "no screen to show windows on";
    return nullptr;
  }
  return std::make_unique<Win32Ui>();
}

}  // namespace zor
