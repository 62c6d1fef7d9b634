// A fixed set of worker threads that run queued tasks. The queue holds at most `capacity`
// tasks that have not started: `Submit` waits for room, `TrySubmit` refuses. Each task gets
// the pool's stop token; the future `Submit` answers ends when the task did and carries what
// it raised to the submitter.
//
//   TWorkPool pool(4);
//   std::future<void> done = pool.Submit([](std::stop_token stop) { Work(stop); });
//   done.get();  // rethrows what Work raised
//
// `Stop` (and the destructor) asks the running tasks to stop, waits until they returned and
// drops the tasks that never started: their futures report a broken promise.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace zor {

class TWorkPool {
 public:
  using Task = std::function<void(std::stop_token stop)>;

  // `workers` threads (at least one); `capacity` waiting tasks at most (0: as many as workers).
  explicit TWorkPool(size_t workers, size_t capacity = 0);
  ~TWorkPool() { Stop(); }
  TWorkPool(const TWorkPool&) = delete;
  TWorkPool& operator=(const TWorkPool&) = delete;

  // Queues `task`, waiting while the queue is full. Raises `Exception` once the pool stopped.
  std::future<void> Submit(Task task);
  // Queues `task` when there is room; nothing when the queue is full or the pool stopped.
  std::optional<std::future<void>> TrySubmit(Task task);
  void Stop();

  size_t Workers() const { return WorkerCount; }

 private:
  void Work(std::stop_token stop);
  std::future<void> Queue(Task task);

  const size_t WorkerCount;
  const size_t Capacity;
  std::mutex Lock;
  std::condition_variable TaskReady;  // a task was queued, or the pool stopped
  std::condition_variable RoomFree;   // a task left the queue
  std::deque<std::packaged_task<void(std::stop_token)>> Waiting;
  bool Stopped = false;
  std::stop_source StopAll;
  std::vector<std::jthread> Threads;
};

}  // namespace zor
