// The thread's last error is Windows' own (GetLastError); texts come from the system.
#include "platform/last_error.h"

#include "platform/win32/wide_text.h"

namespace zor {

uint32_t GetLastOsError() {
  return ::GetLastError();
}

void SetLastOsError(uint32_t error) {
  ::SetLastError(error);
}

std::string SystemErrorMessage(uint32_t error) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n > 0 && text != nullptr) {
    message = win32::Narrow(std::wstring_view(text, n));
    // The system's texts end with a full stop and a line break; the program's do not.
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
      message.pop_back();
    if (!message.empty() && message.back() == '.') message.pop_back();
  }
  if (text != nullptr) ::LocalFree(text);
  return message;
}

}  // namespace zor
