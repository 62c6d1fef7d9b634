// The start window's picture as the Windows build carries it: painted into a bitmap file
// from the scene's shapes, and packed as a resource (a 4-byte length and a zlib stream)
// that unpacks to exactly the bytes packed and refuses what is not such a resource.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/packed_picture.h"
#include "ui/splash_bitmap.h"
#include "ui/splash_scene.h"

namespace zor {
namespace {

uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i)
    value |= static_cast<uint32_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
  return value;
}

struct Pixel {
  int R, G, B;
  bool operator==(const Pixel&) const = default;
};

// The pixel at (x, y) counted from the top, in a file of bottom-up rows.
Pixel PixelAt(const std::vector<uint8_t>& file, int x, int y) {
  const size_t rowBytes = (static_cast<size_t>(splash::kWidth) * 3 + 3) / 4 * 4;
  const size_t at = LittleEndian(file, 10, 4) +
                    rowBytes * static_cast<size_t>(splash::kHeight - 1 - y) +
                    3 * static_cast<size_t>(x);
  return {file[at + 2], file[at + 1], file[at]};
}

Pixel Of(const splash::Rgb& c) {
  return {c.R, c.G, c.B};
}

TEST(SplashBitmap, IsA24BitBottomUpFileOfTheWindowsSize) {
  const std::vector<uint8_t> file = RenderSplashBitmap();
  ASSERT_GE(file.size(), 54u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(LittleEndian(file, 2, 4), file.size());
  EXPECT_EQ(LittleEndian(file, 18, 4), 482u);
  EXPECT_EQ(LittleEndian(file, 22, 4), 362u);  // positive: bottom-up
  EXPECT_EQ(LittleEndian(file, 28, 2), 24u);
  // Rows of 482 * 3 = 1446 bytes padded to 1448.
  EXPECT_EQ(file.size(), LittleEndian(file, 10, 4) + 1448u * 362u);
}

TEST(SplashBitmap, PaintsTheSceneWhereItsShapesLie) {
  const std::vector<uint8_t> file = RenderSplashBitmap();
  struct Case {
    const char* What;
    int X, Y;
    Pixel Expected;
  } const kCases[] = {
      {"sky at the top right", 470, 0, Of(splash::kSkyTop)},
      {"sky lower down", 470, 120, Of(splash::SkyAt(120))},
      {"the moon's lit edge", 392 - 20, 58, Of(splash::kMoon)},
      {"the moon's bitten side", 392 + 20, 58, Of(splash::SkyAt(58))},
      {"the nearest ridge at the bottom left", 5, 355, Of(splash::kRidges[2].Colour)},
      {"the far ridge above the middle one", 240, 200, Of(splash::kRidges[0].Colour)},
      {"the river where it leaves the window", 241, 358, Of(splash::kRiverColour)},
      {"the emblem's tile", 20 + 3, 20 + 24, Of(splash::kEmblemTile)},
      {"outside the tile's rounded corner", 20, 20, Of(splash::SkyAt(20))},
      {"the Z's top bar", 20 + 15, 20 + 12, Pixel{255, 255, 255}},
      {"the arrow's shaft", 20 + 38, 20 + 30, Of(splash::kEmblemArrow)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.What);
    const Pixel got = PixelAt(file, c.X, c.Y);
    EXPECT_EQ(got, c.Expected) << got.R << "," << got.G << "," << got.B;
  }
}

TEST(PackedPicture, UnpacksToTheBytesPacked) {
  const std::vector<uint8_t> picture = RenderSplashBitmap();
  const std::vector<uint8_t> packed = PackPicture(picture);
  EXPECT_EQ(LittleEndian(packed, 0, 4), picture.size());
  EXPECT_LT(packed.size(), picture.size() / 4);  // the sky's gradient packs well
  EXPECT_EQ(UnpackPicture(packed), picture);
  EXPECT_EQ(UnpackPicture(PackPicture({})), std::vector<uint8_t>{});
}

TEST(PackedPicture, CopiesOnlyTheLengthItNames) {
  std::vector<uint8_t> packed = PackPicture(std::vector<uint8_t>{1, 2, 3, 4, 5});
  packed[0] = 3;  // a stream longer than the length: cut there
  EXPECT_EQ(UnpackPicture(packed), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(PackedPicture, RefusesWhatIsNoPackedPicture) {
  const std::vector<uint8_t> good = PackPicture(std::vector<uint8_t>(1000, 7));
  std::vector<uint8_t> longer = good;
  longer[0] = 0xE9;  // 1001 bytes named, 1000 in the stream
  longer[1] = 0x03;
  std::vector<uint8_t> truncated(good.begin(), good.end() - 6);
  std::vector<uint8_t> notZlib = good;
  notZlib[4] ^= 0xFF;
  // A length over the limit is refused before anything is allocated or inflated.
  std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0x7F};
  struct Case {
    const char* What;
    std::vector<uint8_t> Resource;
  } const kCases[] = {
      {"empty", {}},
      {"a length field cut short", {1, 0, 0}},
      {"a stream shorter than the length", longer},
      {"a truncated stream", truncated},
      {"no zlib header", notZlib},
      {"a length over the limit", huge},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.What);
    EXPECT_FALSE(UnpackPicture(c.Resource).has_value());
  }
}

}  // namespace
}  // namespace zor
