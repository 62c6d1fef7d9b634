// The run-time folders: a runtime folder (a test's or $ZOR_RUNTIME_DIR) moves them all below
// it; without one each system has its own places (os_runtime_dir.h).
#include "platform/runtime_dir.h"

#include <mutex>
#include <optional>

#include "platform/os_runtime_dir.h"

namespace zor {
namespace {

std::mutex gLock;
std::optional<std::string> gOverride;

}  // namespace

std::string ZorRuntimeDir() {
  {
    std::lock_guard lock(gLock);
    if (gOverride) return *gOverride;
  }
  return OsRuntimeDirVariable();
}

std::string UserPrivateFolder() {
  const std::string runtime = ZorRuntimeDir();
  if (!runtime.empty()) return runtime + "/session";
  return OsDefaultUserPrivateFolder();
}

std::string SessionMutexFolder() {
  return UserPrivateFolder();
}

std::string PrivateStagingFolder() {
  const std::string base = UserPrivateFolder();
  EnsurePrivateFolder(base, TFolderPrivacy::OwnerOnly);
  const std::string staging = base + "/staging";
  EnsurePrivateFolder(staging, TFolderPrivacy::OwnerOnly);
  return staging + "/";
}

std::string GlobalMutexFolder() {
  const std::string runtime = ZorRuntimeDir();
  return runtime.empty() ? OsDefaultGlobalMutexFolder() : runtime + "/global";
}

ScopedRuntimeDir::ScopedRuntimeDir(std::string dir) {
  std::lock_guard lock(gLock);
  HadPrevious = gOverride.has_value();
  if (HadPrevious) Previous = *gOverride;
  gOverride = std::move(dir);
}

ScopedRuntimeDir::~ScopedRuntimeDir() {
  std::lock_guard lock(gLock);
  if (HadPrevious)
    gOverride = Previous;
  else
    gOverride.reset();
}

}  // namespace zor
