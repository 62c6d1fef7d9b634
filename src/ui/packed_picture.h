// The splash pictures as the launcher's resources carry them ("PIC" resources "SCFORM" and
// "TCFORM"): a 4-byte little-endian length, then a zlib stream that inflates to that many
// bytes, a bitmap file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zor {

// Larger pictures are refused before anything is allocated: the start window's picture is
// about half a megabyte.
inline constexpr uint32_t kMaxPictureBytes = 16u << 20;

std::vector<uint8_t> PackPicture(std::span<const uint8_t> picture);

// Exactly the length the resource names, inflated from the stream after it; nothing when
// the resource is shorter than the length field, names more than kMaxPictureBytes, holds
// no valid zlib stream or one that ends before that many bytes.
std::optional<std::vector<uint8_t>> UnpackPicture(std::span<const uint8_t> resource);

}  // namespace zor
