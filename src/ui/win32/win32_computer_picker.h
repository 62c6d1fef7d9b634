// The computer picker of the server settings dialog (`BrowseForComputer`): the system's
// folder picker rooted at the network neighbourhood, picking computers, owned by `owner`
// (disabled while it is open), titled "Select the active computer..." unless a title is
// given. The picked computer's display name, or nothing when the user cancels or the
// network neighbourhood is not to be had.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace zor {

inline constexpr std::string_view kComputerPickerTitle = "Select the active computer...";

std::optional<std::string> BrowseForComputer(HWND owner, const std::string& title = {});

}  // namespace zor
