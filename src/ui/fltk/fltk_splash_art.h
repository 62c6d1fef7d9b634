// The start window's picture (ui/splash_scene.h) drawn with the toolkit, with the product
// name and the launcher's version over it.
#pragma once

#include <string>

namespace zor {

// Paints the whole `width` x `height` area of the current window.
void DrawSplashArt(int width, int height, const std::string& title, const std::string& versionLine);

}  // namespace zor
