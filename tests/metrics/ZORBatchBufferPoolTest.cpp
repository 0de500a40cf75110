#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/ZORBatchBufferPool.h"

TEST(ZORBatchBufferPoolTest, TakenBuffersHaveRoomAndGivenOnesComeBackEmpty) {
  ZORBatchBufferPool pool(4096, 2);
  std::string buffer = pool.take();
  EXPECT_TRUE(buffer.empty());
  EXPECT_GE(buffer.capacity(), 4096u);
  buffer.append(3000, 'x');
  const char* storage = buffer.data();
  pool.give(std::move(buffer));
  EXPECT_EQ(pool.spareCount(), 1u);
  std::string again = pool.take();
  EXPECT_EQ(again.data(), storage);  // the same memory, not a new allocation
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(pool.spareCount(), 0u);
}

// Only buffers with room for a batch, and not grown far past it by a huge entry, are kept; and
// never more than the spare limit.
TEST(ZORBatchBufferPoolTest, KeepsOnlyBuffersOfABatchsRoomUpToTheLimit) {
  struct Case {
    size_t capacity;
    bool kept;
  };
  const Case cases[] = {{0, false}, {1000, false}, {4096, true}, {8192, true}, {9000, false}};
  for (const Case& c : cases) {
    ZORBatchBufferPool pool(4096, 2);
    std::string buffer;
    buffer.reserve(c.capacity);
    pool.give(std::move(buffer));
    EXPECT_EQ(pool.spareCount(), c.kept ? 1u : 0u) << c.capacity;
  }
  ZORBatchBufferPool pool(4096, 2);
  for (int i = 0; i < 5; ++i) {
    std::string buffer = pool.take();
    buffer += 'x';
    pool.give(std::move(buffer));
  }
  EXPECT_EQ(pool.spareCount(), 1u);  // each take() got the one kept before
  std::vector<std::string> taken;
  for (int i = 0; i < 5; ++i) taken.push_back(pool.take());
  for (auto& buffer : taken) pool.give(std::move(buffer));
  EXPECT_EQ(pool.spareCount(), 2u);
}

// Threads take, fill and give back at once (as recorders and pipeline queues do): no buffer is
// ever handed to two holders, and every taken buffer starts empty.
TEST(ZORBatchBufferPoolTest, ConcurrentTakersNeverShareABuffer) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 3000;
  ZORBatchBufferPool pool(1024, 2);
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, &faults, t] {
      const std::string mine(100, static_cast<char>('a' + t));
      for (int round = 0; round < kRounds; ++round) {
        std::string buffer = pool.take();
        if (!buffer.empty()) ++faults;
        buffer += mine;
        std::this_thread::yield();
        if (buffer != mine) ++faults;
        pool.give(std::move(buffer));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_LE(pool.spareCount(), 2u);
}
