// Paths made from and read back into our UTF-8 strings. std::filesystem::path keeps its
// system's form: bytes on Linux, UTF-16 on Windows, where a plain std::string given to it is
// not read as UTF-8 (each byte became one character), so a Chinese name came out mangled and
// its file was not found. Every path made from a string of ours goes through Utf8Path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zor {

inline std::filesystem::path Utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace zor
