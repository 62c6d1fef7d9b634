// splash-pack <folder>: writes the start window's pictures as the launcher's resources hold
// them, SCFORM.pic and TCFORM.pic (a 4-byte length and the zlib-packed bitmap file), into
// <folder>. The Windows build compiles them into Client.exe.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "ui/packed_picture.h"
#include "ui/splash_bitmap.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: splash-pack <folder>\n", stderr);
    return 2;
  }
  try {
    const std::vector<uint8_t> packed = zor::PackPicture(zor::RenderSplashBitmap());
    const std::string_view contents(reinterpret_cast<const char*>(packed.data()), packed.size());
    // One picture serves both scripts: the texts drawn over it come from the language.
    for (const char* name : {"SCFORM", "TCFORM"})
      zor::CurrentFileSystem().WriteFileAtomic(std::string(argv[1]) + "/" + name + ".pic",
                                               contents);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "splash-pack: %s\n", e.what());
    return 1;
  }
  return 0;
}
