#include "ui/packed_picture.h"

#include <zlib.h>

#include <stdexcept>

namespace zor {

std::vector<uint8_t> PackPicture(std::span<const uint8_t> picture) {
  if (picture.size() > kMaxPictureBytes) throw std::length_error("picture too large to pack");
  uLongf packedSize = compressBound(static_cast<uLong>(picture.size()));
  std::vector<uint8_t> out(4 + packedSize);
  const auto length = static_cast<uint32_t>(picture.size());
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
  if (compress2(out.data() + 4, &packedSize, picture.data(), static_cast<uLong>(picture.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("zlib could not pack the picture");
  }
  out.resize(4 + packedSize);
  return out;
}

std::optional<std::vector<uint8_t>> UnpackPicture(std::span<const uint8_t> resource) {
  if (resource.size() < 4) return std::nullopt;
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i)
    length |= static_cast<uint32_t>(resource[static_cast<size_t>(i)]) << (8 * i);
  if (length > kMaxPictureBytes) return std::nullopt;
  std::vector<uint8_t> picture(length);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  const std::span<const uint8_t> packed = resource.subspan(4);
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = picture.data();
  stream.avail_out = static_cast<uInt>(picture.size());
  int status = Z_OK;
  // Only as many bytes as the length names are copied; a longer stream is cut there.
  while (stream.avail_out > 0 && status == Z_OK) status = inflate(&stream, Z_NO_FLUSH);
  const bool complete = stream.avail_out == 0 && (status == Z_OK || status == Z_STREAM_END);
  inflateEnd(&stream);
  if (!complete) return std::nullopt;
  return picture;
}

}  // namespace zor
