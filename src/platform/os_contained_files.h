// The name rules that the platform bodies of contained_files.h share: the portable part
// splits and checks relative names, each body says which characters its system refuses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zor {

// The '/'-separated parts of `relativeName`, empty parts kept ("a//b" gives "a", "", "b").
std::vector<std::string> SplitRelativeName(const std::string& relativeName);

// The characters that no relative name may hold on this system (NUL everywhere).
std::string_view OsRefusedNameCharacters();

}  // namespace zor
