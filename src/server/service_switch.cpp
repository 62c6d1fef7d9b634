#include "server/service_switch.h"

#include "base/exceptions.h"

namespace zor {
namespace {

struct SwitchName {
  const char* Name;
  ServiceAction Action;
  bool TakesServerArgs;
};

constexpr SwitchName kSwitches[] = {
    {"--install-service", ServiceAction::Install, true},
    {"--remove-service", ServiceAction::Remove, false},
    {"--start-service", ServiceAction::Start, false},
    {"--stop-service", ServiceAction::Stop, false},
    {"--service", ServiceAction::Run, true},
};

}  // namespace

std::optional<TServiceSwitch> ParseServiceSwitch(std::span<const std::string> args) {
  if (args.empty()) return std::nullopt;
  for (const SwitchName& s : kSwitches) {
    if (args[0] != s.Name) continue;
    if (!s.TakesServerArgs && args.size() > 1)
      throw Exception(std::string(s.Name) + " takes no further arguments");
    return TServiceSwitch{s.Action, std::vector<std::string>(args.begin() + 1, args.end())};
  }
  return std::nullopt;
}

std::vector<std::string> ServiceCommandArguments(const TServiceSwitch& install) {
  std::vector<std::string> args{"--service"};
  args.insert(args.end(), install.ServerArgs.begin(), install.ServerArgs.end());
  return args;
}

std::string ServiceSwitchUsage() {
  return "As a Windows service (the switch comes first):\n"
         "  --install-service [options]  install the service \"zorserver\" (started on demand),\n"
         "                       running with these options; without a log file set, it logs\n"
         "                       to zorserver.log beside the program\n"
         "  --remove-service     remove the service\n"
         "  --start-service      start the service\n"
         "  --stop-service       stop the service: it drains as at SIGTERM, then stops\n";
}

}  // namespace zor
