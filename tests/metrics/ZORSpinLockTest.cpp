#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/ZORSpinLock.h"

// Four threads add to a plain counter, each addition under the lock taken twice (as the batch
// creator takes it again inside its own methods): an inner unlock that let go early, or two
// holders at once, would lose additions.
TEST(ZORSpinLockTest, NestedHoldsExcludeOtherThreadsUntilTheOutermostUnlock) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20000;
  ZORSpinLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        std::lock_guard outer(lock);
        long seen = counter;
        {
          std::lock_guard inner(lock);
          counter = seen + 1;
        }
        counter = counter + 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 2L * kThreads * kPerThread);
}
