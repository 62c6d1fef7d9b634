// Linux's service manager runs the server from a unit file in the foreground and stops it
// with SIGTERM; the program installs nothing itself.
#include "platform/system_service.h"

#include "base/exceptions.h"

namespace zor {
namespace {

[[noreturn]] void NotHere() {
  throw Exception(
      "This system's service manager runs zorserver from a unit file; there is no service to "
      "install or control from here");
}

}  // namespace

bool HaveSystemServices() {
  return false;
}

void InstallSystemService(const std::string&, const std::string&, const std::vector<std::string>&) {
  NotHere();
}
void RemoveSystemService(const std::string&) {
  NotHere();
}
void StartSystemService(const std::string&) {
  NotHere();
}
bool StopSystemService(const std::string&, std::chrono::milliseconds) {
  NotHere();
}
std::optional<ServiceState> QuerySystemService(const std::string&) {
  return std::nullopt;
}
int RunAsSystemService(const std::string&, const std::function<int()>&) {
  NotHere();
}

}  // namespace zor
