// The Windows front end's pieces that need no person: the forms' face in each language (the
// traditional-script substitution everywhere but in the simplified script), and the splash
// picture made a bitmap of the screen, or refused when the file is not a 24-bit bitmap.
#if ZOR_WITH_WIN32_UI
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "startup/client_info/lang_messages.h"
#include "ui/splash_bitmap.h"
#include "ui/win32/win32_look.h"
#include "ui/win32/win32_splash_picture.h"

namespace zor {
namespace {

TEST(Win32Look, FormsFaceFollowsTheLanguage) {
  struct Case {
    const char* Face;
    int Lang;
    const char* Expected;
    BYTE Charset;
  } const kCases[] = {
      {"宋体", kLangTraditional, "新細明體", CHINESEBIG5_CHARSET},
      {"宋体", kLangEnglish, "新細明體", CHINESEBIG5_CHARSET},
      {"宋体", kLangSimplified, "宋体", GB2312_CHARSET},
      {"楷体_GB2312", kLangTraditional, "標楷體", CHINESEBIG5_CHARSET},
      {"Tahoma", kLangTraditional, "Tahoma", GB2312_CHARSET},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.Face) + " in language " + std::to_string(c.Lang));
    const Win32FontFace face = LocalizedFontFace(c.Face, c.Lang);
    EXPECT_EQ(face.Face, c.Expected);
    EXPECT_EQ(face.Charset, c.Charset);
  }
}

TEST(Win32SplashPicture, TheBitmapFileBecomesABitmapOfItsSize) {
  const std::vector<uint8_t> file = RenderSplashBitmap();
  HBITMAP bitmap = BitmapFromFile(file);
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
  EXPECT_EQ(info.bmWidth, 482);
  EXPECT_EQ(info.bmHeight, 362);
  DeleteObject(bitmap);
}

TEST(Win32SplashPicture, RefusesWhatIsNoTwentyFourBitBitmap) {
  const std::vector<uint8_t> good = RenderSplashBitmap();
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> notBm = good;
  notBm[0] = 'X';
  std::vector<uint8_t> eightBit = good;
  eightBit[28] = 8;
  std::vector<uint8_t> bitsOutside = good;
  bitsOutside[13] = 0x7F;  // the pixels' offset far past the end
  for (const auto& file : {cut, notBm, eightBit, bitsOutside, std::vector<uint8_t>(20, 0)})
    EXPECT_EQ(BitmapFromFile(file), nullptr);
}

}  // namespace
}  // namespace zor
#endif
