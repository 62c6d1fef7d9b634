// The start window's picture as shapes: an evening sky over three ridges of mountains with
// a river winding out of them, a crescent moon, and the launcher's emblem (a "Z" over a
// rising arrow, as on its icon) in a rounded tile. The windows draw it with their toolkit,
// or take it as the bitmap `RenderSplashBitmap` paints from these shapes.
#pragma once

#include <array>

namespace zor::splash {

struct Rgb {
  int R, G, B;
};

inline constexpr int kWidth = 482;
inline constexpr int kHeight = 362;

// The sky from the top down to the horizon.
inline constexpr Rgb kSkyTop = {14, 30, 74};
inline constexpr Rgb kSkyHorizon = {96, 146, 196};
inline constexpr int kHorizon = 230;
inline constexpr Rgb kMoon = {244, 232, 190};
inline constexpr int kMoonX = 392, kMoonY = 58, kMoonRadius = 22;
// The crescent: a disc of the sky's colour this far right and up bites into the moon.
inline constexpr int kMoonBiteDx = 10, kMoonBiteDy = -6;

// Ridges from far to near: the height of the ridge line at eleven evenly spaced points
// across the window, and the colour of the mountain below it.
struct Ridge {
  std::array<int, 11> Heights;
  Rgb Colour;
};
inline constexpr Ridge kRidges[] = {
    {{196, 168, 182, 150, 163, 138, 172, 158, 186, 166, 192}, {72, 108, 160}},
    {{238, 214, 228, 196, 222, 208, 232, 204, 236, 222, 242}, {42, 74, 128}},
    {{288, 270, 280, 258, 284, 274, 292, 270, 298, 284, 304}, {18, 40, 82}},
};

// The river: its left bank from the bottom up, then its right bank from the top down.
inline constexpr std::array<std::array<int, 2>, 12> kRiver = {{
    {196, 362},
    {214, 334},
    {244, 308},
    {232, 290},
    {252, 274},
    {250, 262},
    {258, 262},
    {262, 274},
    {246, 290},
    {262, 308},
    {250, 334},
    {286, 362},
}};
inline constexpr Rgb kRiverColour = {110, 160, 212};

// The emblem, top left: a rounded tile with a "Z" and a rising arrow.
inline constexpr int kEmblemLeft = 20, kEmblemTop = 20, kEmblemSize = 48;
inline constexpr int kEmblemCorner = 12;  // the diameter of the tile's rounded corners
inline constexpr Rgb kEmblemTile = {44, 112, 186};
inline constexpr Rgb kEmblemArrow = {255, 210, 74};
inline constexpr int kArrowLineWidth = 3;
// The "Z" relative to the tile: two bars and the diagonal between them.
struct Bar {
  int X, Y, W, H;
};
inline constexpr Bar kZTop = {9, 10, 22, 5};
inline constexpr Bar kZBottom = {9, 33, 22, 5};
inline constexpr std::array<std::array<int, 2>, 4> kZDiagonal = {
    {{24, 15}, {31, 15}, {16, 33}, {9, 33}}};
// The arrow relative to the tile: its shaft from the bottom up, then its head.
inline constexpr std::array<int, 4> kArrowShaft = {38, 40, 38, 12};
inline constexpr std::array<int, 6> kArrowHead = {33, 17, 38, 12, 43, 17};

// The sky's colour `row` pixels from the top.
constexpr Rgb SkyAt(int row) {
  return {kSkyTop.R + (kSkyHorizon.R - kSkyTop.R) * row / kHorizon,
          kSkyTop.G + (kSkyHorizon.G - kSkyTop.G) * row / kHorizon,
          kSkyTop.B + (kSkyHorizon.B - kSkyTop.B) * row / kHorizon};
}

// The texts drawn over the picture: the product name centred on this baseline (above the
// download window, which is centred on the screen as the start window is), and below it the
// launcher's version; each with a shadow one pixel down and right in the sky's top colour.
inline constexpr int kTitleFontSize = 30;
inline constexpr int kTitleBaseline = 96;
inline constexpr int kVersionFontSize = 13;
inline constexpr int kVersionBaseline = 118;
inline constexpr Rgb kTitleColour = {255, 255, 255};
inline constexpr Rgb kVersionColour = {220, 230, 245};

}  // namespace zor::splash
