// What a server component reads the time from and reaches its files through, handed to it
// where it is built. Left empty it answers the process's clock and file system of the moment
// (clock.h, file_system.h), so a test that swaps those for the whole process still reaches
// the component; a test that wants one component alone on a manual clock or a fault file
// system hands them to it here.
#pragma once

#include "base/clock.h"
#include "platform/file_system.h"

namespace zor {

struct TServerEnvironment {
  Clock* ClockInUse = nullptr;       // the process clock when null
  FileSystem* FilesInUse = nullptr;  // the process file system when null

  Clock& Time() const { return ClockInUse ? *ClockInUse : GetClock(); }
  FileSystem& Files() const { return FilesInUse ? *FilesInUse : CurrentFileSystem(); }
};

}  // namespace zor
