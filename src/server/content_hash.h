// SHA-256 of file contents, as the pack cache records them to tell its own packed files from
// changed or planted ones. Hexadecimal, lower case, 64 characters.
#pragma once

#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "update/sha256.h"

namespace zor {

// The SHA-256 of a whole file, read through `files` (the process's file system without it);
// raises `Exception` when it cannot be read.
std::string Sha256OfFile(const std::filesystem::path& path, FileSystem& files);
inline std::string Sha256OfFile(const std::filesystem::path& path) {
  return Sha256OfFile(path, CurrentFileSystem());
}

}  // namespace zor
