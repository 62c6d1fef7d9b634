#include "ui/fltk/fltk_splash_art.h"

#include <FL/Enumerations.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <array>

#include "ui/fltk/fltk_look.h"
#include "ui/splash_scene.h"

namespace zor {
namespace {

using namespace splash;

void SetColour(const Rgb& c) {
  fl_color(static_cast<uchar>(c.R), static_cast<uchar>(c.G), static_cast<uchar>(c.B));
}

void DrawSky(int width) {
  for (int row = 0; row < kHorizon; ++row) {
    SetColour(SkyAt(row));
    fl_xyline(0, row, width - 1);
  }
  SetColour(kMoon);
  fl_pie(kMoonX - kMoonRadius, kMoonY - kMoonRadius, 2 * kMoonRadius, 2 * kMoonRadius, 0, 360);
  // The crescent: the sky's colour bites into the disc.
  SetColour(SkyAt(kMoonY - 8));
  fl_pie(kMoonX - kMoonRadius + kMoonBiteDx, kMoonY - kMoonRadius + kMoonBiteDy, 2 * kMoonRadius,
         2 * kMoonRadius, 0, 360);
}

void DrawRidge(const Ridge& ridge, int width, int height) {
  SetColour(ridge.Colour);
  fl_begin_complex_polygon();
  fl_vertex(0, height);
  const int last = static_cast<int>(ridge.Heights.size()) - 1;
  for (int i = 0; i <= last; ++i)
    fl_vertex(width * i / last, ridge.Heights[static_cast<size_t>(i)]);
  fl_vertex(width, height);
  fl_end_complex_polygon();
}

void DrawRiver() {
  SetColour(kRiverColour);
  fl_begin_complex_polygon();
  for (const auto& point : kRiver) fl_vertex(point[0], point[1]);
  fl_end_complex_polygon();
}

void DrawEmblem() {
  const int x = kEmblemLeft, y = kEmblemTop, s = kEmblemSize;
  SetColour(kEmblemTile);
  const int c = kEmblemCorner;
  fl_rectf(x + c / 2, y, s - c, s);
  fl_rectf(x, y + c / 2, s, s - c);
  for (const auto& [cx, cy] :
       {std::array<int, 2>{x, y}, {x + s - c, y}, {x, y + s - c}, {x + s - c, y + s - c}})
    fl_pie(cx, cy, c, c, 0, 360);
  // The "Z": top bar, diagonal, bottom bar.
  fl_color(FL_WHITE);
  for (const Bar& bar : {kZTop, kZBottom}) fl_rectf(x + bar.X, y + bar.Y, bar.W, bar.H);
  fl_begin_complex_polygon();
  for (const auto& point : kZDiagonal) fl_vertex(x + point[0], y + point[1]);
  fl_end_complex_polygon();
  // The arrow rising beside it.
  SetColour(kEmblemArrow);
  fl_line_style(FL_SOLID | FL_CAP_ROUND | FL_JOIN_ROUND, kArrowLineWidth);
  fl_line(x + kArrowShaft[0], y + kArrowShaft[1], x + kArrowShaft[2], y + kArrowShaft[3]);
  fl_line(x + kArrowHead[0], y + kArrowHead[1], x + kArrowHead[2], y + kArrowHead[3],
          x + kArrowHead[4], y + kArrowHead[5]);
  fl_line_style(0);
}

void DrawCentred(const std::string& text, int width, int baseline, const Rgb& shadow,
                 const Rgb& colour) {
  const int left = (width - static_cast<int>(fl_width(text.c_str()))) / 2;
  SetColour(shadow);
  fl_draw(text.c_str(), left + 1, baseline + 1);
  SetColour(colour);
  fl_draw(text.c_str(), left, baseline);
}

}  // namespace

void DrawSplashArt(int width, int height, const std::string& title,
                   const std::string& versionLine) {
  DrawSky(width);
  for (const Ridge& ridge : kRidges) DrawRidge(ridge, width, height);
  DrawRiver();
  DrawEmblem();
  if (!title.empty()) {
    fl_font(FL_HELVETICA_BOLD, kTitleFontSize);
    DrawCentred(title, width, kTitleBaseline, kSkyTop, kTitleColour);
  }
  fl_font(FL_HELVETICA, kVersionFontSize);
  DrawCentred(versionLine, width, kVersionBaseline, kSkyTop, kVersionColour);
}

}  // namespace zor
