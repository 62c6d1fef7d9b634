// The launcher's packed pictures: any bytes unpack to exactly the length they name, or to
// nothing, without reading outside the data or allocating beyond the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ui/packed_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto picture = zor::UnpackPicture(std::span<const uint8_t>(data, size));
  if (picture) {
    const uint32_t named = size >= 4 ? uint32_t(data[0]) | uint32_t(data[1]) << 8 |
                                           uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24
                                     : 0;
    if (picture->size() != named || named > zor::kMaxPictureBytes) std::abort();
  }
  return 0;
}
