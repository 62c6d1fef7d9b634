// Converting text that may not all be text: the runs of well-formed UTF-8 without NULs go
// through a conversion, the bytes between them (NULs, bytes that are not UTF-8) are kept
// where they are. Used by the script conversion, whose system calls take only real text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zor {

// `convert` gets each run that holds a character beyond ASCII (plain ASCII has nothing to
// convert) and returns its replacement, or nothing to keep the run as it was.
std::string ConvertTextRuns(
    std::string_view text,
    const std::function<std::optional<std::string>(std::string_view)>& convert);

}  // namespace zor
