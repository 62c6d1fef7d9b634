// The thread's last error is the C library's errno; texts come from strerror_r.
#include "platform/last_error.h"

#include <cerrno>
#include <cstring>

namespace zor {

uint32_t GetLastOsError() {
  return static_cast<uint32_t>(errno);
}

void SetLastOsError(uint32_t error) {
  errno = static_cast<int>(error);
}

std::string SystemErrorMessage(uint32_t error) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(static_cast<int>(error), buffer, sizeof(buffer));
  return text != nullptr ? text : "";
}

}  // namespace zor
