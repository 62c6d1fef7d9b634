// The raise helpers on top of the thread's last error; the number and its text are each
// system's own (posix/last_error.cpp, win32/last_error.cpp).
#include "platform/last_error.h"

#include "base/exceptions.h"

namespace zor {

void RaiseOsErrorEx(std::string_view context, uint32_t error, std::source_location where) {
  if (error == 0) return;
  RaiseWin32ErrorEx(context, error, SystemErrorMessage(error), where);
}

void RaiseLastWin32ErrorEx(std::string_view context, std::source_location where) {
  RaiseOsErrorEx(context, GetLastOsError(), where);
}

void RaiseLastWin32ErrorExRes(std::string_view format, std::initializer_list<FormatArg> args,
                              std::source_location where) {
  const uint32_t error = GetLastOsError();
  if (error == 0) return;
  RaiseOsErrorEx(Format(format, args), error, where);
}

}  // namespace zor
