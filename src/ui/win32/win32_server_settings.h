// The server settings dialog on Windows: a 354 x 186 modal dialog of the system's own
// controls, centred on the screen, with the dialog model's controls at their places and
// with their captions in the forms' font (the traditional-script substitution applied). It
// copies what the user types into the model at once, forwards clicks, Enter and Escape to
// it, and closes when the model has a modal result (or the application is ending). The
// other windows of the program are disabled while it is open.
//
// The lookup group box lies on top of the older manual controls (server name, computer
// picker, connection kinds, port); they are built but hidden until direct entry is chosen,
// and the keyboard focus starts in the lookup fields.
#pragma once

#include "startup/server_settings/server_settings_model.h"

namespace zor {

inline constexpr int kWin32ServerSettingsWidth = 354;
inline constexpr int kWin32ServerSettingsHeight = 186;

// Main thread: shows the dialog and runs the loop until it closes.
void RunWin32ServerSettings(TServerSettingsModel& model);

}  // namespace zor
