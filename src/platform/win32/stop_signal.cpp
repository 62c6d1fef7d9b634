// The console's control events stand for the signals: Ctrl+C for a stop at once, Ctrl+Break,
// closing the console, logging off and shutting down for a stop after the running work; the
// service manager's stop request (system_service.cpp) is a stop after the running work too.
// The reload request comes only from the service manager (its parameters-changed control).
#include "platform/stop_signal.h"
#include "platform/win32/stop_requests.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace zor {
namespace {

// Signal numbers as the program logs them (those of Linux for the same request).
constexpr int kInterrupt = 2;
constexpr int kTerminate = 15;
constexpr int kHangup = 1;

std::mutex gLock;
std::condition_variable gArrived;
std::deque<int>& Pending() {
  static auto* pending = new std::deque<int>();
  return *pending;
}

void Post(int number) {
  {
    std::lock_guard lock(gLock);
    Pending().push_back(number);
  }
  gArrived.notify_all();
}

BOOL WINAPI OnControl(DWORD event) {
  Post(event == CTRL_C_EVENT ? kInterrupt : kTerminate);
  return TRUE;  // handled: the process is not ended for us
}

}  // namespace

void win32::PostServiceSignal(ServiceSignal request) {
  Post(request == ServiceSignal::Stop     ? kInterrupt
       : request == ServiceSignal::Reload ? kHangup
                                          : kTerminate);
}

void BlockStopSignals() {
  static std::once_flag once;
  std::call_once(once, [] { ::SetConsoleCtrlHandler(&OnControl, TRUE); });
}

ServiceSignal WaitForServiceSignal(int& number) {
  std::unique_lock lock(gLock);
  gArrived.wait(lock, [] { return !Pending().empty(); });
  number = Pending().front();
  Pending().pop_front();
  if (number == kHangup) return ServiceSignal::Reload;
  return number == kTerminate ? ServiceSignal::Drain : ServiceSignal::Stop;
}

}  // namespace zor
