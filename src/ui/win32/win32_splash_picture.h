// The start window's picture from the launcher's own resources: the "PIC" resource named
// by the language ("SCFORM" or "TCFORM", startup/updating/start_window_model.h), unpacked
// (ui/packed_picture.h) and made a bitmap of the screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace zor {

// The bitmap, or nullptr when the program has no such resource or it holds no 24-bit
// bitmap file. The caller deletes it.
HBITMAP LoadSplashPicture(std::string_view name);

// A bitmap of a 24-bit bitmap file held in memory, or nullptr when the file is not one.
HBITMAP BitmapFromFile(std::span<const uint8_t> file);

}  // namespace zor
