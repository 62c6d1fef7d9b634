// What each platform body gives the run-time folders (runtime_dir.cpp keeps the rules).
#pragma once

#include <string>

namespace zor {

// $ZOR_RUNTIME_DIR as this system reads its environment; "" when it is not set.
std::string OsRuntimeDirVariable();
// The user's private folder when no runtime folder is set (not created here).
std::string OsDefaultUserPrivateFolder();
// The folder of "Global\" lock files when no runtime folder is set.
std::string OsDefaultGlobalMutexFolder();

}  // namespace zor
