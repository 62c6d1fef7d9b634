// Whole-file reading and writing for tests: one call each, parents made on writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8_path.h"

namespace zor::testing {

// A file's path as the tests name it: a path, or a UTF-8 string (which a path made from a
// plain string is not on Windows).
struct TFilePath {
  TFilePath(const std::filesystem::path& path) : Path(path) {}  // NOLINT: converts on purpose
  TFilePath(const std::string& utf8) : Path(Utf8Path(utf8)) {}  // NOLINT
  TFilePath(const char* utf8) : Path(Utf8Path(utf8)) {}         // NOLINT
  std::filesystem::path Path;
};

// The file's bytes; "" when it does not exist (yet) or cannot be read.
std::string ReadAll(const TFilePath& file);
std::vector<uint8_t> ReadAllBytes(const TFilePath& file);

// Replaces the file with `content`, making its parent folders; raises when it cannot.
void WriteAll(const TFilePath& file, std::string_view content);
void WriteAll(const TFilePath& file, const std::vector<uint8_t>& content);

}  // namespace zor::testing
