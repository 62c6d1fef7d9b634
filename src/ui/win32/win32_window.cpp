#include "ui/win32/win32_window.h"

#include <exception>
#include <stdexcept>

#include "base/exception_handler.h"

namespace zor {
namespace {

constexpr wchar_t kClassName[] = L"ZorLauncherWindow";

void RegisterClassOnce(WNDPROC procedure) {
  static const bool registered = [procedure] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) throw std::runtime_error("the window class could not be registered");
}

}  // namespace

Win32Window::~Win32Window() {
  if (Window) {
    SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    DestroyWindow(Window);
  }
}

void Win32Window::Create(DWORD exStyle, DWORD style, const std::wstring& title, int width,
                         int height, HWND owner) {
  RegisterClassOnce(&Procedure);
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int outerWidth = frame.right - frame.left;
  const int outerHeight = frame.bottom - frame.top;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - outerWidth) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2;
  Window = CreateWindowExW(exStyle, kClassName, title.c_str(), style, left, top, outerWidth,
                           outerHeight, owner, nullptr, GetModuleHandleW(nullptr), this);
  if (!Window) throw std::runtime_error("the window could not be created");
}

LRESULT Win32Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(Window, message, wParam, lParam);
}

LRESULT CALLBACK Win32Window::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->Window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  // Nothing may unwind through the system's frames: an error goes to the application's
  // error display and the message counts as handled.
  try {
    return self->HandleMessage(message, wParam, lParam);
  } catch (...) {
    HandleApplicationException(std::current_exception());
    return 0;
  }
}

}  // namespace zor
