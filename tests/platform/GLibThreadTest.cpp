// GLib work runs on a thread of its own, with its own context as the thread's default, in the
// order posted, and what was posted before the thread goes still runs.
#include "platform/GLibThread.h"

#include <glib.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(GLibThreadTest, WorkRunsInOrderOnTheThreadInItsOwnContext) {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> fromOtherThreads{0};
  std::vector<std::thread::id> where;
  {
    platform::GLibThread glib("test-glib");
    EXPECT_FALSE(glib.isCurrent());
    for (int i = 0; i < 100; ++i) {
      glib.post([&, i] {
        std::lock_guard lock(mutex);
        order.push_back(i);
        where.push_back(std::this_thread::get_id());
        if (g_main_context_get_thread_default() != glib.context()) order.push_back(-1);
        if (glib.isCurrent()) ++fromOtherThreads;
      });
    }
    glib.waitUntilIdle();
    EXPECT_EQ(order.size(), 100u);
    // Posted just before the end: runs all the same.
    glib.post([&] {
      std::lock_guard lock(mutex);
      order.push_back(100);
    });
  }
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_EQ(fromOtherThreads.load(), 100);
  for (const auto& id : where) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, where.front());
  }
}

}  // namespace
