// zorserver's service switches, given first on its command line: install, remove, start or
// stop the Windows service, or run as that service (the switch the installed command line
// carries). The server options may follow "--install-service" (they become the service's)
// and "--service"; the other switches stand alone.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zor {

inline constexpr const char* kServerServiceName = "zorserver";
inline constexpr const char* kServerServiceDisplayName = "ZOR application server";

enum class ServiceAction { Install, Remove, Start, Stop, Run };

struct TServiceSwitch {
  ServiceAction Action = ServiceAction::Run;
  std::vector<std::string> ServerArgs;  // the server options after the switch
};

// The service switch at the front of `args`, or nothing when there is none (a plain run).
// Raises `Exception` for arguments after a switch that stands alone.
std::optional<TServiceSwitch> ParseServiceSwitch(std::span<const std::string> args);

// The command line the installed service runs with: "--service" and the server options.
std::vector<std::string> ServiceCommandArguments(const TServiceSwitch& install);

// The lines `--help` adds for the switches.
std::string ServiceSwitchUsage();

}  // namespace zor
