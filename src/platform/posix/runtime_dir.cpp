// The run-time folders' places on Linux: $XDG_RUNTIME_DIR/zor (else the cache folder's zor)
// for the user, /run/zor/global for the machine.
#include <cstdlib>

#include "platform/os_runtime_dir.h"
#include "platform/special_folders.h"

namespace zor {

std::string OsRuntimeDirVariable() {
  const char* dir = std::getenv("ZOR_RUNTIME_DIR");
  return dir != nullptr ? dir : "";
}

std::string OsDefaultUserPrivateFolder() {
  // Only an absolute $XDG_RUNTIME_DIR counts, as its definition asks.
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/zor";
  return GetCacheFolder() + "/zor";
}

std::string OsDefaultGlobalMutexFolder() {
  return "/run/zor/global";
}

}  // namespace zor
