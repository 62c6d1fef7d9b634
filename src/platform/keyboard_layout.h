// The keyboard at the launcher's start: US English (layout "00000409") becomes the active
// and the default layout, and no input method is chosen by default, so the launcher's edit
// fields (server names, ports, user names) take plain Latin keys whatever the user's
// layout is. Only Windows has per-process layouts; elsewhere this does nothing.
#pragma once

namespace zor {

// Returns whether the layout is active (false where there is none to set, or when the system
// refused; the launcher runs on with the user's layout then). Making it the default is done
// where the system keeps one.
bool UseStartKeyboardLayout();

}  // namespace zor
