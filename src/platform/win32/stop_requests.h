// Hands a stop request to `WaitForServiceSignal` from elsewhere in the Windows body (the
// service manager's control handler), as the console's control events do.
#pragma once

#include "platform/stop_signal.h"

namespace zor::win32 {

void PostServiceSignal(ServiceSignal request);

}  // namespace zor::win32
