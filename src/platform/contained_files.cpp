// The relative names that stay below a folder, the same rules on every system save the
// characters each one refuses.
#include "platform/contained_files.h"

#include "platform/os_contained_files.h"

namespace zor {

std::vector<std::string> SplitRelativeName(const std::string& relativeName) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relativeName.size()) {
    size_t end = relativeName.find('/', start);
    if (end == std::string::npos) end = relativeName.size();
    parts.push_back(relativeName.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool IsContainedRelativeName(const std::string& relativeName) {
  if (relativeName.empty() || relativeName.front() == '/' ||
      relativeName.find_first_of(OsRefusedNameCharacters()) != std::string::npos)
    return false;
  for (const std::string& part : SplitRelativeName(relativeName)) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

}  // namespace zor
