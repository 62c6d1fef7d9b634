#include "base/thread_exit.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zor {
namespace {

// Counts its lives, so a test sees when the thread's own one ends.
struct Counted {
  static inline int Alive = 0;
  Counted() { ++Alive; }
  ~Counted() { --Alive; }
  int Uses = 0;
};
thread_local Counted* tCounted = nullptr;

TEST(ThreadExit, WorkRunsInOrderWhenItsThreadEndsAndMayRegisterMore) {
  std::vector<std::string> done;
  std::thread([&] {
    AtThreadExit([&] { done.push_back("first"); });
    AtThreadExit([&] {
      done.push_back("second");
      AtThreadExit([&] { done.push_back("from the second"); });
    });
    done.push_back("body");
  }).join();
  EXPECT_EQ(done, (std::vector<std::string>{"body", "first", "second", "from the second"}));
}

TEST(ThreadExit, EachThreadOwnsItsValueUntilItEnds) {
  Counted& mine = ThreadOwned(tCounted);
  ++mine.Uses;
  const int before = Counted::Alive;
  std::thread([&] {
    Counted& theirs = ThreadOwned(tCounted);
    EXPECT_NE(&theirs, &mine);
    EXPECT_EQ(&ThreadOwned(tCounted), &theirs);  // one per thread
    EXPECT_EQ(theirs.Uses, 0);
    EXPECT_EQ(Counted::Alive, before + 1);
  }).join();
  EXPECT_EQ(Counted::Alive, before);  // the thread's value went with it
  EXPECT_EQ(ThreadOwned(tCounted).Uses, 1);
}

}  // namespace
}  // namespace zor
