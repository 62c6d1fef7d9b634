#include "server/pack_scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "base/exceptions.h"
#include "base/format.h"
#include "base/work_pool.h"

namespace zor {

namespace {

constexpr std::string_view kTag = "FileService";

}  // namespace

TPackSource PackSourceOf(const TReleaseFile& file) {
  TPackSource source;
  source.Name = file.Name;
  source.Path = file.Path;
  source.Root = file.Root;
  source.Size = file.Size;
  source.ModifiedNs = file.ModifiedNs;
  source.DosTime = file.DosTime;
  source.Sha256 = file.Sha256;
  return source;
}

TPackScheduler::TPackScheduler(TPackCache& cache, TServerLog* log) : Cache(cache), Log(log) {}

TPackScheduler::~TPackScheduler() {
  Stop();
}

void TPackScheduler::Start() {
  std::lock_guard guard(PackLock);
  if (Packer.Running()) return;
  Packer.Start([this](std::stop_token stop) { PackLoop(stop); });
}

void TPackScheduler::Stop() {
  Packer.RequestStop();
  {
    // Woken under the lock the loop checks the stop under (no wait on the token itself:
    // with the Windows tool chain's library such a wait could hang when the stop came at
    // the same time).
    std::lock_guard guard(PackLock);
    PackWake.notify_all();
  }
  Packer.Stop();
}

void TPackScheduler::Want(std::shared_ptr<const TReleaseSnapshot> snapshot) {
  {
    std::lock_guard guard(PackLock);
    PackWanted = std::move(snapshot);
  }
  PackWake.notify_all();
}

bool TPackScheduler::Busy() {
  std::lock_guard guard(PackLock);
  return PackBusy || PackWanted != nullptr;
}

void TPackScheduler::PackLoop(const std::stop_token& stop) {
  std::unique_lock guard(PackLock);
  for (;;) {
    PackWake.wait(guard, [&] { return PackWanted != nullptr || stop.stop_requested(); });
    if (stop.stop_requested()) break;
    const std::shared_ptr<const TReleaseSnapshot> snapshot = std::exchange(PackWanted, nullptr);
    PackBusy = true;
    guard.unlock();
    const int64_t before = Cache.PacksDone();
    try {
      PackAll(snapshot->Files, [&stop] {
        if (stop.stop_requested()) throw EAbort("Packing stopped");
      });
      if (Log)
        Log->Info(kTag, Format("The release is packed: %d files (%d packed now)",
                               {snapshot->Files.size(), Cache.PacksDone() - before}));
    } catch (const EAbort&) {
    }
    guard.lock();
    PackBusy = false;
    PackWake.notify_all();
  }
  PackBusy = false;
  PackWake.notify_all();
}

void TPackScheduler::PackAll(const std::vector<TReleaseFile>& files,
                             const std::function<void()>& tick) {
  std::vector<const TReleaseFile*> listed;
  for (const TReleaseFile& file : files)
    if (file.Listed) listed.push_back(&file);
  if (listed.empty()) return;
  // A pool of its own for each call, so that a file list asked for while the scan is packed
  // ahead does not wait behind it, and a give-up ends at once: one task per worker, each
  // taking the next file that no one took yet.
  std::atomic<size_t> next{0};
  TWorkPool workers(
      std::min<size_t>(listed.size(), std::max(1u, std::thread::hardware_concurrency())));
  std::vector<std::future<void>> tasks;
  for (size_t w = 0; w < workers.Workers(); ++w) {
    tasks.push_back(workers.Submit([&](std::stop_token stop) {
      for (size_t i = next++; i < listed.size() && !stop.stop_requested(); i = next++) {
        try {
          Cache.Get(PackSourceOf(*listed[i]), [&stop] {
            if (stop.stop_requested()) throw EAbort("Packing stopped");
          });
        } catch (const EAbort&) {
          break;
        } catch (const std::exception& e) {
          // The request that needs the file packs it again and reports the reason.
          if (Log) Log->Warning(kTag, Format("Cannot pack %s: %s", {listed[i]->Name, e.what()}));
        }
      }
    }));
  }
  // A tick that raises leaves through the pool's stop, which ends the tasks before this frame
  // they use is gone.
  for (std::future<void>& task : tasks) {
    while (task.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
      if (tick) tick();
    task.get();
  }
}

}  // namespace zor
