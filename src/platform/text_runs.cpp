#include "platform/text_runs.h"

#include <cstdint>

namespace zor {
namespace {

// Length of the well-formed UTF-8 character at the start of `text`, 0 when it is not one
// (a stray continuation byte, an overlong form, a surrogate, a cut-off sequence).
size_t CharacterLength(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return 1;
  size_t length;
  uint32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

std::string ConvertTextRuns(
    std::string_view text,
    const std::function<std::optional<std::string>(std::string_view)>& convert) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    bool ascii = true;
    while (end < text.size() && text[end] != '\0') {
      const size_t n = CharacterLength(text.substr(end));
      if (n == 0) break;
      if (n > 1) ascii = false;
      end += n;
    }
    if (end > pos) {
      const std::string_view run = text.substr(pos, end - pos);
      std::optional<std::string> converted;
      if (!ascii) converted = convert(run);
      if (converted)
        out += *converted;
      else
        out.append(run);
      pos = end;
    }
    if (pos < text.size()) out += text[pos++];  // a NUL or a byte that is not UTF-8
  }
  return out;
}

}  // namespace zor
