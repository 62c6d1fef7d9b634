#include "base/work_pool.h"

#include <algorithm>
#include <utility>

#include "base/exceptions.h"

namespace zor {

TWorkPool::TWorkPool(size_t workers, size_t capacity)
    : WorkerCount(std::max<size_t>(1, workers)), Capacity(capacity == 0 ? WorkerCount : capacity) {
  Threads.reserve(WorkerCount);
  for (size_t i = 0; i < WorkerCount; ++i)
    Threads.emplace_back([this] { Work(StopAll.get_token()); });
}

std::future<void> TWorkPool::Queue(Task task) {
  std::packaged_task<void(std::stop_token)> queued(std::move(task));
  std::future<void> done = queued.get_future();
  Waiting.push_back(std::move(queued));
  TaskReady.notify_one();
  return done;
}

std::future<void> TWorkPool::Submit(Task task) {
  std::unique_lock guard(Lock);
  RoomFree.wait(guard, [this] { return Stopped || Waiting.size() < Capacity; });
  if (Stopped) throw Exception("The work pool is stopped");
  return Queue(std::move(task));
}

std::optional<std::future<void>> TWorkPool::TrySubmit(Task task) {
  std::lock_guard guard(Lock);
  if (Stopped || Waiting.size() >= Capacity) return std::nullopt;
  return Queue(std::move(task));
}

void TWorkPool::Stop() {
  std::deque<std::packaged_task<void(std::stop_token)>> dropped;
  {
    std::lock_guard guard(Lock);
    if (Stopped) return;
    Stopped = true;
    dropped.swap(Waiting);
  }
  StopAll.request_stop();  // for the running tasks
  // The idle workers wait for `Stopped` (not on the token: with the Windows tool chain a
  // wait's stop callback could hang when the stop came at the same time).
  TaskReady.notify_all();
  RoomFree.notify_all();
  for (std::jthread& thread : Threads) thread.join();
  // `dropped` goes here: each future it leaves behind reports a broken promise.
}

void TWorkPool::Work(std::stop_token stop) {
  for (;;) {
    std::packaged_task<void(std::stop_token)> task;
    {
      std::unique_lock guard(Lock);
      TaskReady.wait(guard, [this] { return Stopped || !Waiting.empty(); });
      if (Waiting.empty()) return;  // stopped: the queue was dropped
      task = std::move(Waiting.front());
      Waiting.pop_front();
    }
    RoomFree.notify_one();
    task(stop);  // the task's exception goes to its future
  }
}

}  // namespace zor
