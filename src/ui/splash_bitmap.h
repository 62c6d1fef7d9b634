// The start window's picture (ui/splash_scene.h) painted into a bitmap file, the form the
// Windows build carries in its resources: 482 x 362 pixels, 24 bits per pixel, rows from
// the bottom up, without the texts the window draws over it.
#pragma once

#include <cstdint>
#include <vector>

namespace zor {

std::vector<uint8_t> RenderSplashBitmap();

}  // namespace zor
