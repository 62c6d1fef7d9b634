// The keyboard layout belongs to the desktop session on Linux, not to a program: nothing to do.
#include "platform/keyboard_layout.h"

namespace zor {

bool UseStartKeyboardLayout() {
  return false;
}

}  // namespace zor
