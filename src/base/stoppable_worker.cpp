#include "base/stoppable_worker.h"

namespace zor {

void TStoppableWorker::Start(Loop loop) {
  Stop();
  Thread = std::jthread([loop = std::move(loop)](std::stop_token stop) { loop(std::move(stop)); });
}

void TStoppableWorker::Stop() {
  if (!Thread.joinable()) return;
  RequestStop();
  Thread.join();
}

void TStoppableWorker::RequestStop() {
  Thread.request_stop();
  // Woken under the lock that a pause checks the token under, so the wake is not lost. (No
  // stop_callback: with the Windows tool chain its removal could wait forever for a
  // callback that ran at the same time.)
  std::lock_guard guard(Lock);
  Wake.notify_all();
}

bool TStoppableWorker::PauseUntil(const std::stop_token& stop, Clock::Steady::time_point deadline) {
  std::unique_lock guard(Lock);
  return GetClock().WaitUntil(guard, Wake, deadline, [&] { return stop.stop_requested(); });
}

}  // namespace zor
