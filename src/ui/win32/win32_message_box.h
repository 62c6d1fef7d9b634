// Message boxes on Windows: the system's own box (MessageBoxW) with the request's text, the
// title a window draws for it (startup/launch/message_box.h), its icon and buttons, owned by
// the thread's active window.
#pragma once

#include "startup/launch/message_box.h"

namespace zor {

MessageResult RunWin32MessageBox(const MessageBoxRequest& request);

}  // namespace zor
