// The run-time folders' places on Windows: the user's private folder under the local
// application data (%LOCALAPPDATA%\zor), the machine's under the program data.
#include <shlobj.h>
#include <windows.h>

#include "platform/os_runtime_dir.h"
#include "platform/special_folders.h"
#include "platform/win32/environment.h"
#include "platform/win32/wide_text.h"

namespace zor {

std::string OsRuntimeDirVariable() {
  return win32::EnvironmentValue("ZOR_RUNTIME_DIR").value_or("");
}

std::string OsDefaultUserPrivateFolder() {
  return GetCacheFolder() + "/zor";
}

std::string OsDefaultGlobalMutexFolder() {
  PWSTR path = nullptr;
  std::string data = "C:/ProgramData";
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &path)))
    data = win32::NarrowPath(path);
  ::CoTaskMemFree(path);
  return data + "/zor/global";
}

}  // namespace zor
