// Per-thread state that must be cleaned up when its thread ends. A thread_local object with a
// destructor cannot carry it: with the Windows tool chain the storage of such objects may be
// released before their destructors run at thread end, which then read freed memory (seen as
// threads ending in "terminate ... Invalid argument" from a destroyed lock). Here the state
// lives on the heap, a plain thread_local pointer finds it, and work registered for the
// thread's end releases it without reading any thread_local storage.
#pragma once

#include <functional>
#include <memory>

namespace zor {

// Runs `work` when the calling thread ends (the main thread: at the process's exit), after
// work registered before it; work may register more.
void AtThreadExit(std::function<void()> work);

// The calling thread's own T, found through `slot` (a thread_local pointer, null at first):
// made on first use, destroyed when the thread ends.
template <typename T>
T& ThreadOwned(T*& slot) {
  if (!slot) {
    auto owned = std::make_shared<T>();
    slot = owned.get();
    AtThreadExit([owned = std::move(owned)]() mutable { owned.reset(); });
  }
  return *slot;
}

}  // namespace zor
