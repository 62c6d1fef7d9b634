#include "base/thread_exit.h"

#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zor {
namespace {

struct ExitWork {
  std::mutex Lock;
  std::unordered_map<std::thread::id, std::vector<std::function<void()>>> ByThread;
};

ExitWork& TheExitWork() {
  static auto* work = new ExitWork;  // threads may end after static destruction began
  return *work;
}

void RunExitWork() {
  const std::thread::id self = std::this_thread::get_id();
  ExitWork& all = TheExitWork();
  for (;;) {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard guard(all.Lock);
      auto it = all.ByThread.find(self);
      if (it == all.ByThread.end()) return;
      work.swap(it->second);
      all.ByThread.erase(it);
    }
    for (std::function<void()>& step : work) step();
  }
}

// Its destructor runs when its thread ends and reads nothing of its own storage (see the
// header): the thread's work is found by the thread's id.
struct ExitRunner {
  ~ExitRunner() { RunExitWork(); }
  void Arm() {}
};
thread_local ExitRunner tExitRunner;

}  // namespace

void AtThreadExit(std::function<void()> work) {
  tExitRunner.Arm();  // constructs this thread's runner, which registers its destructor
  ExitWork& all = TheExitWork();
  std::lock_guard guard(all.Lock);
  all.ByThread[std::this_thread::get_id()].push_back(std::move(work));
}

}  // namespace zor
