#include "base/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/exceptions.h"

namespace zor {
namespace {

using std::chrono::seconds;

TEST(WorkPool, AFutureEndsWithItsTaskAndCarriesWhatItRaised) {
  TWorkPool pool(2);
  std::atomic<int> ran{0};
  std::future<void> fine = pool.Submit([&](std::stop_token) { ++ran; });
  std::future<void> failed =
      pool.Submit([&](std::stop_token) { throw std::runtime_error("disk on fire"); });
  fine.get();
  EXPECT_EQ(ran.load(), 1);
  try {
    failed.get();
    FAIL() << "the task's exception did not reach the submitter";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk on fire");
  }
  // A worker whose task raised goes on with the next one.
  pool.Submit([&](std::stop_token) { ++ran; }).get();
  pool.Submit([&](std::stop_token) { ++ran; }).get();
  EXPECT_EQ(ran.load(), 3);
}

TEST(WorkPool, EveryWorkerRunsATaskAtOnce) {
  // Each task waits until all have started: fewer workers than tasks would never get there.
  constexpr int kWorkers = 3;
  TWorkPool pool(kWorkers);
  std::mutex lock;
  std::condition_variable all;
  int started = 0;
  std::vector<std::future<void>> done;
  for (int i = 0; i < kWorkers; ++i)
    done.push_back(pool.Submit([&](std::stop_token) {
      std::unique_lock guard(lock);
      ++started;
      all.notify_all();
      if (!all.wait_for(guard, seconds(30), [&] { return started == kWorkers; }))
        throw std::runtime_error("the tasks did not run side by side");
    }));
  for (std::future<void>& f : done) EXPECT_NO_THROW(f.get());
}

// One worker held by a task, a queue of one: the second task waits, a third is refused, and
// a blocking submit goes through once the queue has room again.
TEST(WorkPool, AFullQueueRefusesOrMakesTheSubmitterWait) {
  TWorkPool pool(1, 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> holding;
  std::future<void> first = pool.Submit([&](std::stop_token) {
    holding.set_value();
    released.wait();
  });
  holding.get_future().wait();
  std::future<void> second = pool.Submit([](std::stop_token) {});
  EXPECT_FALSE(pool.TrySubmit([](std::stop_token) {}).has_value());

  std::atomic<bool> thirdQueued{false};
  std::future<std::future<void>> third = std::async(std::launch::async, [&] {
    std::future<void> queued = pool.Submit([](std::stop_token) {});
    thirdQueued = true;
    return queued;
  });
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_FALSE(thirdQueued.load());
  release.set_value();
  first.get();
  second.get();
  third.get().get();
  EXPECT_TRUE(thirdQueued.load());
}

TEST(WorkPool, StopEndsRunningTasksAndDropsWaitingOnes) {
  TWorkPool pool(1, 4);
  std::promise<void> holding;
  std::future<void> running = pool.Submit([&](std::stop_token stop) {
    holding.set_value();
    // Polled: a wait on the token itself can hang with the Windows tool chain's library.
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  holding.get_future().wait();
  std::future<void> waiting = pool.Submit([](std::stop_token) {});
  pool.Stop();
  EXPECT_NO_THROW(running.get());
  try {
    waiting.get();
    FAIL() << "a task dropped by the stop looked done";
  } catch (const std::future_error& e) {
    EXPECT_EQ(e.code(), std::future_errc::broken_promise);
  }
  EXPECT_THROW(pool.Submit([](std::stop_token) {}), Exception);
  EXPECT_FALSE(pool.TrySubmit([](std::stop_token) {}).has_value());
  pool.Stop();  // a stopped pool stops again quietly
}

}  // namespace
}  // namespace zor
