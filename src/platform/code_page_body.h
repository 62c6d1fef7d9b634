// What the conversions of each platform body (posix/code_page_iconv.cpp, win32/code_page.cpp)
// share: the shortcut for plain ASCII and the fault of an unknown code page.
#pragma once

#include <cstdint>
#include <string_view>

namespace zor {

// Plain ASCII reads the same in the code pages used here, so it needs no conversion (most
// names and texts on the wire are ASCII; opening a converter costs more than the rest).
// False for any other code page, whose ASCII range is not known to be the same.
bool IsAsciiIn(std::string_view text, uint32_t codePage);

// Raises `Exception` "Code page <n> is not supported."
[[noreturn]] void RaiseUnknownCodePage(uint32_t codePage);

}  // namespace zor
