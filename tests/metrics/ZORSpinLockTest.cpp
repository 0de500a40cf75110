#include <atomic>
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

// Waiters that find the lock held for long go to sleep instead of spinning; each is woken when
// it is let go, and all of them then get their turn: none is left asleep, none gets in while
// the lock is held.
TEST(ZORSpinLockTest, WaitersOfALongHoldSleepAndAreAllWoken) {
  constexpr int kThreads = 6;
  ZORSpinLock lock;
  std::atomic<int> arrived{0};
  std::atomic<bool> held{true};
  int entered = 0;
  int enteredWhileHeld = 0;
  lock.lock();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ++arrived;
      std::lock_guard guard(lock);
      if (held.load()) ++enteredWhileHeld;
      ++entered;
    });
  }
  while (arrived.load() < kThreads) std::this_thread::yield();
  // Long past any spinning: the waiters are asleep by now, or about to be.
  for (int i = 0; i < 2000; ++i) std::this_thread::yield();
  held.store(false);
  lock.unlock();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(entered, kThreads);
  EXPECT_EQ(enteredWhileHeld, 0);
}
