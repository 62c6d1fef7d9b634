#include "ui/splash_bitmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "ui/splash_scene.h"

namespace zor {
namespace {

using namespace splash;

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr int kBitsPerPixel = 24;

class Canvas {
 public:
  Canvas() : Pixels(static_cast<size_t>(kWidth) * kHeight) {}
  void Set(int x, int y, const Rgb& colour) {
    if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) Pixels[Index(x, y)] = colour;
  }
  const Rgb& At(int x, int y) const { return Pixels[Index(x, y)]; }
  // Paints every pixel whose centre `inside` takes.
  template <typename Shape>
  void Fill(const Rgb& colour, Shape inside) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (inside(x + 0.5, y + 0.5)) Pixels[Index(x, y)] = colour;
  }

 private:
  static size_t Index(int x, int y) {
    return static_cast<size_t>(y) * kWidth + static_cast<size_t>(x);
  }
  std::vector<Rgb> Pixels;
};

bool InDisc(double x, double y, double cx, double cy, double radius) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Even-odd rule over the polygon's corners.
bool InPolygon(double x, double y, std::span<const std::array<double, 2>> corners) {
  bool inside = false;
  for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
    const auto& a = corners[i];
    const auto& b = corners[j];
    if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0])
      inside = !inside;
  }
  return inside;
}

bool NearSegment(double x, double y, double ax, double ay, double bx, double by, double halfWidth) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  const double px = ax + t * dx - x, py = ay + t * dy - y;
  return px * px + py * py <= halfWidth * halfWidth;
}

void PaintSky(Canvas& canvas) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) canvas.Set(x, y, SkyAt(std::min(y, kHorizon)));
  canvas.Fill(kMoon, [](double x, double y) {
    return InDisc(x, y, kMoonX, kMoonY, kMoonRadius) &&
           !InDisc(x, y, kMoonX + kMoonBiteDx, kMoonY + kMoonBiteDy, kMoonRadius);
  });
}

void PaintRidge(Canvas& canvas, const Ridge& ridge) {
  const int last = static_cast<int>(ridge.Heights.size()) - 1;
  for (int x = 0; x < kWidth; ++x) {
    // The ridge line between the two points around this column.
    const double at = (x + 0.5) * last / kWidth;
    const int i = std::min(static_cast<int>(at), last - 1);
    const double top =
        ridge.Heights[static_cast<size_t>(i)] +
        (ridge.Heights[static_cast<size_t>(i + 1)] - ridge.Heights[static_cast<size_t>(i)]) *
            (at - i);
    for (int y = static_cast<int>(std::ceil(top - 0.5)); y < kHeight; ++y)
      canvas.Set(x, y, ridge.Colour);
  }
}

void PaintRiver(Canvas& canvas) {
  std::array<std::array<double, 2>, kRiver.size()> corners{};
  for (size_t i = 0; i < kRiver.size(); ++i)
    corners[i] = {double(kRiver[i][0]), double(kRiver[i][1])};
  canvas.Fill(kRiverColour, [&](double x, double y) { return InPolygon(x, y, corners); });
}

void PaintEmblem(Canvas& canvas) {
  const double left = kEmblemLeft, top = kEmblemTop, size = kEmblemSize, r = kEmblemCorner / 2.0;
  canvas.Fill(kEmblemTile, [=](double x, double y) {
    if (x < left || x >= left + size || y < top || y >= top + size) return false;
    // Inside the tile but in a corner square: only within the corner's disc.
    const double cx = std::clamp(x, left + r, left + size - r);
    const double cy = std::clamp(y, top + r, top + size - r);
    return InDisc(x, y, cx, cy, r);
  });
  constexpr Rgb kWhite = {255, 255, 255};
  for (const Bar& bar : {kZTop, kZBottom}) {
    canvas.Fill(kWhite, [=](double x, double y) {
      return x >= left + bar.X && x < left + bar.X + bar.W && y >= top + bar.Y &&
             y < top + bar.Y + bar.H;
    });
  }
  std::array<std::array<double, 2>, kZDiagonal.size()> diagonal{};
  for (size_t i = 0; i < kZDiagonal.size(); ++i)
    diagonal[i] = {left + kZDiagonal[i][0], top + kZDiagonal[i][1]};
  canvas.Fill(kWhite, [&](double x, double y) { return InPolygon(x, y, diagonal); });
  const double half = kArrowLineWidth / 2.0;
  canvas.Fill(kEmblemArrow, [=](double x, double y) {
    return NearSegment(x, y, left + kArrowShaft[0], top + kArrowShaft[1], left + kArrowShaft[2],
                       top + kArrowShaft[3], half) ||
           NearSegment(x, y, left + kArrowHead[0], top + kArrowHead[1], left + kArrowHead[2],
                       top + kArrowHead[3], half) ||
           NearSegment(x, y, left + kArrowHead[2], top + kArrowHead[3], left + kArrowHead[4],
                       top + kArrowHead[5], half);
  });
}

void PutLittleEndian(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> RenderSplashBitmap() {
  Canvas canvas;
  PaintSky(canvas);
  for (const Ridge& ridge : kRidges) PaintRidge(canvas, ridge);
  PaintRiver(canvas);
  PaintEmblem(canvas);

  const size_t rowBytes = (static_cast<size_t>(kWidth) * 3 + 3) / 4 * 4;
  const size_t offset = kFileHeaderBytes + kInfoHeaderBytes;
  std::vector<uint8_t> file(offset + rowBytes * kHeight, 0);
  file[0] = 'B';
  file[1] = 'M';
  PutLittleEndian(file, 2, static_cast<uint32_t>(file.size()), 4);
  PutLittleEndian(file, 10, static_cast<uint32_t>(offset), 4);
  PutLittleEndian(file, 14, kInfoHeaderBytes, 4);
  PutLittleEndian(file, 18, kWidth, 4);
  PutLittleEndian(file, 22, kHeight, 4);  // positive: the rows from the bottom up
  PutLittleEndian(file, 26, 1, 2);        // planes
  PutLittleEndian(file, 28, kBitsPerPixel, 2);
  PutLittleEndian(file, 34, static_cast<uint32_t>(rowBytes * kHeight), 4);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = file.data() + offset + rowBytes * static_cast<size_t>(kHeight - 1 - y);
    for (int x = 0; x < kWidth; ++x) {
      const Rgb& pixel = canvas.At(x, y);
      row[3 * x] = static_cast<uint8_t>(pixel.B);
      row[3 * x + 1] = static_cast<uint8_t>(pixel.G);
      row[3 * x + 2] = static_cast<uint8_t>(pixel.R);
    }
  }
  return file;
}

}  // namespace zor
