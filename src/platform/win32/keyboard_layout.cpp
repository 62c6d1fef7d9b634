// The US layout activated for every thread of the process and made the default for new
// windows. No input method is named as the default: the program's edit fields never switch
// one on themselves, and a user can still switch one on by hand.
#include <windows.h>

#include "platform/keyboard_layout.h"

namespace zor {

bool UseStartKeyboardLayout() {
  HKL layout = ::LoadKeyboardLayoutW(L"00000409", KLF_ACTIVATE | KLF_SETFORPROCESS);
  if (layout == nullptr) return false;
  // The default for this session only, not written to the user's profile. A system that
  // keeps no such default (Wine) still has the layout active for the launcher's windows.
  (void)::SystemParametersInfoW(SPI_SETDEFAULTINPUTLANG, 0, &layout, 0);
  return true;
}

}  // namespace zor
