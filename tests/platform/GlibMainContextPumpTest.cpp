// GLib's default main context run by the main loop: sources of every kind (time-outs, file
// descriptors written from another thread, idles added on the main loop) run there, one dispatch
// at a time, and a stopped pump runs nothing until it starts again.
#include "platform/GlibMainContextPump.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <glib-unix.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "platform/RunLoop.h"

namespace {

// A limit against a pump that never runs its sources; passing runs take milliseconds.
constexpr double kLimit = 10;

struct Fired {
  std::vector<std::string> sources;
  std::vector<bool> onMainLoop;
  void add(const char* name) {
    sources.push_back(name);
    onMainLoop.push_back(platform::RunLoop::main().isCurrent());
  }
};

class GlibMainContextPumpTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::GlibMainContextPump::shared().start()); }
  void TearDown() override { platform::GlibMainContextPump::shared().stop(); }

  bool runUntilFired(Fired& fired, size_t count) {
    return platform::RunLoop::main().runUntil([&] { return fired.sources.size() >= count; },
                                              kLimit);
  }
};

TEST_F(GlibMainContextPumpTest, TimeOutsDescriptorsAndIdlesRunOnTheMainLoop) {
  Fired fired;
  g_timeout_add(
      5,
      [](gpointer data) {
        static_cast<Fired*>(data)->add("time-out");
        return G_SOURCE_REMOVE;
      },
      &fired);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  guint watch = g_unix_fd_add(
      fds[0], G_IO_IN,
      [](gint fd, GIOCondition, gpointer data) {
        char byte = 0;
        EXPECT_EQ(read(fd, &byte, 1), 1);
        static_cast<Fired*>(data)->add("descriptor");
        return G_SOURCE_REMOVE;
      },
      &fired);
  std::thread writer([fd = fds[1]] { EXPECT_EQ(write(fd, "x", 1), 1); });
  ASSERT_TRUE(runUntilFired(fired, 2));
  writer.join();

  // An idle added on the main loop outside a dispatch runs once the context is woken.
  g_idle_add(
      [](gpointer data) {
        static_cast<Fired*>(data)->add("idle");
        return G_SOURCE_REMOVE;
      },
      &fired);
  platform::GlibMainContextPump::wake();
  ASSERT_TRUE(runUntilFired(fired, 3));

  std::sort(fired.sources.begin(), fired.sources.end() - 1);
  EXPECT_EQ(fired.sources, (std::vector<std::string>{"descriptor", "time-out", "idle"}));
  EXPECT_EQ(fired.onMainLoop, (std::vector<bool>{true, true, true}));
  (void)watch;
  close(fds[0]);
  close(fds[1]);
}

TEST_F(GlibMainContextPumpTest, ASourceAddedFromAnotherThreadWakesThePump) {
  Fired fired;
  std::thread adder([&fired] {
    g_idle_add(
        [](gpointer data) {
          static_cast<Fired*>(data)->add("idle from a thread");
          return G_SOURCE_REMOVE;
        },
        &fired);
  });
  adder.join();
  ASSERT_TRUE(runUntilFired(fired, 1));
  EXPECT_EQ(fired.onMainLoop, std::vector<bool>{true});
}

TEST_F(GlibMainContextPumpTest, AStoppedPumpRunsNothingUntilItStartsAgain) {
  auto& pump = platform::GlibMainContextPump::shared();
  pump.stop();
  EXPECT_FALSE(pump.isRunning());
  Fired fired;
  g_idle_add(
      [](gpointer data) {
        static_cast<Fired*>(data)->add("idle");
        return G_SOURCE_REMOVE;
      },
      &fired);
  platform::GlibMainContextPump::wake();
  platform::RunLoop::main().runPending();
  EXPECT_TRUE(fired.sources.empty());
  // Another thread may own the context meanwhile.
  std::thread other([] {
    GMainContext* context = g_main_context_default();
    EXPECT_TRUE(g_main_context_acquire(context));
    g_main_context_release(context);
  });
  other.join();

  ASSERT_TRUE(pump.start());
  EXPECT_TRUE(pump.start()) << "a second start changes nothing";
  ASSERT_TRUE(runUntilFired(fired, 1));
  EXPECT_EQ(fired.sources, std::vector<std::string>{"idle"});
}

}  // namespace
