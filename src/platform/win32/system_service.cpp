// The service manager of Windows. The program is installed as an own-process service whose
// command line is the program and its arguments; started by the manager, it hands its main
// thread to the dispatcher, and the service's thread runs the body. The control handler turns
// "stop" and "shutdown" into the drain request and "parameters changed" into the reload
// request that the body waits for, and the service reports "stopped" with the body's exit
// code once the body has returned.
#include <windows.h>

#include <thread>

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/command_line_split.h"
#include "platform/last_error.h"
#include "platform/system_info.h"
#include "platform/system_service.h"
#include "platform/win32/stop_requests.h"
#include "platform/win32/wide_text.h"

namespace zor {
namespace {

// A handle of the service manager, closed when it goes.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle) : Value(handle) {}
  ~ScHandle() {
    if (Value) ::CloseServiceHandle(Value);
  }
  ScHandle(ScHandle&& other) noexcept : Value(other.Value) { other.Value = nullptr; }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  ScHandle& operator=(ScHandle&&) = delete;
  SC_HANDLE Get() const { return Value; }
  explicit operator bool() const { return Value != nullptr; }

 private:
  SC_HANDLE Value;
};

[[noreturn]] void Raise(const std::string& what, DWORD error) {
  throw Exception(Format("%s: %s (%d)", {what, SystemErrorMessage(error), error}));
}

ScHandle OpenManager(DWORD access) {
  ScHandle manager(::OpenSCManagerW(nullptr, nullptr, access));
  if (!manager) Raise("Cannot open the service manager", ::GetLastError());
  return manager;
}

ScHandle OpenNamedService(const std::string& name, DWORD access) {
  const ScHandle manager = OpenManager(SC_MANAGER_CONNECT);
  ScHandle service(::OpenServiceW(manager.Get(), win32::Wide(name).c_str(), access));
  if (!service) Raise(Format("Cannot open the service \"%s\"", {name}), ::GetLastError());
  return service;
}

ServiceState StateOf(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return ServiceState::Stopped;
    case SERVICE_START_PENDING:
      return ServiceState::StartPending;
    case SERVICE_STOP_PENDING:
      return ServiceState::StopPending;
    case SERVICE_RUNNING:
      return ServiceState::Running;
  }
  return ServiceState::Other;
}

// The one service this process runs: what the dispatcher's thread needs.
struct RunningService {
  std::wstring Name;
  const std::function<int()>* Body = nullptr;
  SERVICE_STATUS_HANDLE StatusHandle = nullptr;
  SERVICE_STATUS Status{};
  std::string Failure;
};
RunningService gService;

void Report(DWORD state, DWORD exitCode = NO_ERROR) {
  gService.Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  gService.Status.dwCurrentState = state;
  gService.Status.dwControlsAccepted =
      state == SERVICE_RUNNING
          ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PARAMCHANGE
          : 0;
  // A body that failed gives the manager its own exit code to show.
  gService.Status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  gService.Status.dwServiceSpecificExitCode = exitCode;
  gService.Status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 30000;
  ::SetServiceStatus(gService.StatusHandle, &gService.Status);
}

DWORD WINAPI OnServiceControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Report(SERVICE_STOP_PENDING);
      win32::PostServiceSignal(ServiceSignal::Drain);
      return NO_ERROR;
    case SERVICE_CONTROL_PARAMCHANGE:
      win32::PostServiceSignal(ServiceSignal::Reload);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
  }
  return ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  gService.StatusHandle =
      ::RegisterServiceCtrlHandlerExW(gService.Name.c_str(), &OnServiceControl, nullptr);
  if (gService.StatusHandle == nullptr) {
    gService.Failure =
        "Cannot take the service's controls: " + SystemErrorMessage(::GetLastError());
    return;
  }
  // The body reports its own progress in the log; the manager learns it is up from here on.
  Report(SERVICE_RUNNING);
  int code = 1;
  try {
    code = (*gService.Body)();
  } catch (const std::exception&) {
    // The body reports its own failures; this one ends the service with the failure's code.
  }
  Report(SERVICE_STOPPED, static_cast<DWORD>(code));
}

}  // namespace

bool HaveSystemServices() {
  return true;
}

void InstallSystemService(const std::string& name, const std::string& displayName,
                          const std::vector<std::string>& arguments) {
  std::vector<std::string> commandLine{GetExePath()};
  for (char& c : commandLine[0])
    if (c == '/') c = '\\';
  commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
  const ScHandle manager = OpenManager(SC_MANAGER_CREATE_SERVICE);
  const ScHandle service(
      ::CreateServiceW(manager.Get(), win32::Wide(name).c_str(), win32::Wide(displayName).c_str(),
                       SERVICE_QUERY_STATUS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                       SERVICE_ERROR_NORMAL, win32::Wide(JoinCommandLine(commandLine)).c_str(),
                       nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) Raise(Format("Cannot install the service \"%s\"", {name}), ::GetLastError());
}

void RemoveSystemService(const std::string& name) {
  const ScHandle service = OpenNamedService(name, DELETE);
  if (!::DeleteService(service.Get()))
    Raise(Format("Cannot remove the service \"%s\"", {name}), ::GetLastError());
}

void StartSystemService(const std::string& name) {
  const ScHandle service = OpenNamedService(name, SERVICE_START);
  if (!::StartServiceW(service.Get(), 0, nullptr))
    Raise(Format("Cannot start the service \"%s\"", {name}), ::GetLastError());
}

bool StopSystemService(const std::string& name, std::chrono::milliseconds wait) {
  const ScHandle service = OpenNamedService(name, SERVICE_STOP | SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  if (!::ControlService(service.Get(), SERVICE_CONTROL_STOP, &status)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_SERVICE_NOT_ACTIVE)
      Raise(Format("Cannot stop the service \"%s\"", {name}), error);
    return true;  // stopped already
  }
  // The server drains first: the caller says how long that may take.
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (!::QueryServiceStatus(service.Get(), &status))
      Raise(Format("Cannot query the service \"%s\"", {name}), ::GetLastError());
    if (status.dwCurrentState == SERVICE_STOPPED) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::optional<ServiceState> QuerySystemService(const std::string& name) {
  const ScHandle manager = OpenManager(SC_MANAGER_CONNECT);
  const ScHandle service(
      ::OpenServiceW(manager.Get(), win32::Wide(name).c_str(), SERVICE_QUERY_STATUS));
  if (!service) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) return std::nullopt;
    Raise(Format("Cannot open the service \"%s\"", {name}), error);
  }
  SERVICE_STATUS status{};
  if (!::QueryServiceStatus(service.Get(), &status))
    Raise(Format("Cannot query the service \"%s\"", {name}), ::GetLastError());
  return StateOf(status.dwCurrentState);
}

int RunAsSystemService(const std::string& name, const std::function<int()>& body) {
  gService.Name = win32::Wide(name);
  gService.Body = &body;
  SERVICE_TABLE_ENTRYW table[] = {{gService.Name.data(), &ServiceMain}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table))
    Raise("Not started by the service manager", ::GetLastError());
  if (!gService.Failure.empty()) throw Exception(gService.Failure);
  return static_cast<int>(gService.Status.dwServiceSpecificExitCode);
}

}  // namespace zor
