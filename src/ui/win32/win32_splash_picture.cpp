#include "ui/win32/win32_splash_picture.h"

#include <cstring>
#include <optional>
#include <vector>

#include "platform/win32/wide_text.h"
#include "ui/packed_picture.h"

namespace zor {
namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr LONG kMaxSide = 4096;

uint32_t LittleEndian(std::span<const uint8_t> bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i)
    value |= static_cast<uint32_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
  return value;
}

}  // namespace

HBITMAP BitmapFromFile(std::span<const uint8_t> file) {
  if (file.size() < kFileHeaderBytes + sizeof(BITMAPINFOHEADER) || file[0] != 'B' || file[1] != 'M')
    return nullptr;
  BITMAPINFOHEADER header;
  std::memcpy(&header, file.data() + kFileHeaderBytes, sizeof header);
  const uint32_t bitsAt = LittleEndian(file, 10, 4);
  if (header.biSize < sizeof header || header.biBitCount != 24 || header.biCompression != BI_RGB ||
      header.biPlanes != 1 || header.biWidth <= 0 || header.biWidth > kMaxSide ||
      header.biHeight == 0 || header.biHeight > kMaxSide || header.biHeight < -kMaxSide) {
    return nullptr;
  }
  const size_t rowBytes = (static_cast<size_t>(header.biWidth) * 3 + 3) / 4 * 4;
  const size_t rows = static_cast<size_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
  if (bitsAt > file.size() || file.size() - bitsAt < rowBytes * rows) return nullptr;

  BITMAPINFO info{};
  info.bmiHeader = header;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return nullptr;
  std::memcpy(bits, file.data() + bitsAt, rowBytes * rows);
  return bitmap;
}

HBITMAP LoadSplashPicture(std::string_view name) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, win32::Wide(name).c_str(), L"PIC");
  if (!resource) return nullptr;
  HGLOBAL loaded = LoadResource(module, resource);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return nullptr;
  const std::span<const uint8_t> packed(static_cast<const uint8_t*>(data),
                                        SizeofResource(module, resource));
  const std::optional<std::vector<uint8_t>> file = UnpackPicture(packed);
  return file ? BitmapFromFile(*file) : nullptr;
}

}  // namespace zor
