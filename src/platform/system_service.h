// A program as a service of the system's service manager, for zorserver on Windows:
// install, remove, start, stop and query it, and run the program's body under the manager,
// whose stop request arrives as the drain request of `WaitForServiceSignal` (stop_signal.h),
// as SIGTERM does on Linux. Linux has its own manager (a unit file runs the program in the
// foreground): there every call but `QuerySystemService` raises, saying so.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zor {

enum class ServiceState { Stopped, StartPending, StopPending, Running, Other };

// Whether this system has a service manager the program can use.
bool HaveSystemServices();

// Installs the running program as service `name`, started on demand by the manager, with
// `arguments` after the program on its command line. Raises `Exception` with the system's
// reason (it exists already, no right to install).
void InstallSystemService(const std::string& name, const std::string& displayName,
                          const std::vector<std::string>& arguments);
// Marks the service for removal (the manager removes it once it has stopped).
void RemoveSystemService(const std::string& name);
void StartSystemService(const std::string& name);
// Asks the service to stop and waits up to `wait` for it to have stopped; false when it is
// still stopping then.
bool StopSystemService(const std::string& name, std::chrono::milliseconds wait);
// The service's state, or nothing when there is no such service.
std::optional<ServiceState> QuerySystemService(const std::string& name);

// Runs `body` as the service `name` when the manager started the process; its result is the
// service's exit code. A service starts without a console or standard handles: the body
// writes what it has to say to a file. Raises `Exception` when the process was not started
// by the manager.
int RunAsSystemService(const std::string& name, const std::function<int()>& body);

}  // namespace zor
