#include "platform/GLibContextPump.h"

#include <atomic>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/RunLoop.h"

namespace platform {
namespace {

// A private GLib context pumped on a loop of the test's own, on real time (GLib keeps real time).
class GLibContextPumpTest : public testing::Test {
 protected:
  void SetUp() override {
    context_ = g_main_context_new();
    auto pump = GLibContextPump::create(context_, loop_);
    ASSERT_TRUE(pump.ok()) << pump.error().toString();
    pump_ = *pump;
  }
  void TearDown() override {
    pump_.reset();
    g_main_context_unref(context_);
  }

  // Attaches a source that sets `flag` on the thread that dispatches it, `thread`.
  static guint attach(GSource* source, GMainContext* context, std::atomic<bool>* flag,
                      std::thread::id* thread) {
    struct Target {
      std::atomic<bool>* flag;
      std::thread::id* thread;
    };
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          auto* target = static_cast<Target*>(data);
          *target->thread = std::this_thread::get_id();
          target->flag->store(true);
          return G_SOURCE_REMOVE;
        },
        new Target{flag, thread}, [](gpointer data) { delete static_cast<Target*>(data); });
    guint id = g_source_attach(source, context);
    g_source_unref(source);
    return id;
  }

  RunLoop loop_;
  GMainContext* context_ = nullptr;
  std::shared_ptr<GLibContextPump> pump_;
};

// Each way a source becomes ready runs its callback on the loop's thread: a timeout that comes
// due while the loop sleeps, an idle source attached from another thread (which wakes the
// context), and one attached on the loop's own thread followed by wakeUp.
TEST_F(GLibContextPumpTest, ReadySourcesRunOnTheLoopsThread) {
  enum class How { Timeout, IdleFromAnotherThread, IdleOnTheLoopWithWakeUp };
  for (How how : {How::Timeout, How::IdleFromAnotherThread, How::IdleOnTheLoopWithWakeUp}) {
    SCOPED_TRACE(static_cast<int>(how));
    std::atomic<bool> ran{false};
    std::thread::id thread;
    switch (how) {
      case How::Timeout:
        std::thread([&] { attach(g_timeout_source_new(5), context_, &ran, &thread); }).join();
        break;
      case How::IdleFromAnotherThread:
        std::thread([&] { attach(g_idle_source_new(), context_, &ran, &thread); }).join();
        break;
      case How::IdleOnTheLoopWithWakeUp:
        loop_.post([&] {
          attach(g_idle_source_new(), context_, &ran, &thread);
          pump_->wakeUp();
        });
        break;
    }
    EXPECT_TRUE(loop_.runUntil([&] { return ran.load(); }, 10));
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
}

// A source that stays ready (a GLib idle handler that keeps itself) is dispatched again and again
// while the loop's own tasks still run in between.
TEST_F(GLibContextPumpTest, AKeptIdleSourceLeavesRoomForTheLoopsTasks) {
  int idles = 0;
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
      },
      &idles, nullptr);
  g_source_attach(source, context_);
  pump_->wakeUp();
  bool posted = false;
  ASSERT_TRUE(loop_.runUntil([&] { return idles >= 3; }, 10));
  loop_.post([&] { posted = true; });
  EXPECT_TRUE(loop_.runUntil([&] { return posted; }, 10));
  g_source_destroy(source);
  g_source_unref(source);
}

// Once the pump is gone nothing more is dispatched from it, even what was ready before, and the
// context is free for another thread again.
TEST_F(GLibContextPumpTest, NothingRunsAfterThePumpIsGone) {
  std::atomic<bool> ran{false};
  std::thread::id thread;
  std::thread([&] { attach(g_idle_source_new(), context_, &ran, &thread); }).join();
  pump_.reset();
  loop_.runPending();
  EXPECT_FALSE(ran.load());
  bool acquired = false;
  std::thread([&] {
    acquired = g_main_context_acquire(context_);
    if (acquired) g_main_context_release(context_);
  }).join();
  EXPECT_TRUE(acquired);
  while (g_main_context_iteration(context_, FALSE)) {
  }
  EXPECT_TRUE(ran.load());
}

TEST(GLibContextPumpCreateTest, AContextOwnedByAnotherThreadIsRefused) {
  GMainContext* context = g_main_context_new();
  std::atomic<int> stage{0};
  std::thread owner([&] {
    g_main_context_acquire(context);
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    g_main_context_release(context);
  });
  while (stage.load() != 1) std::this_thread::yield();
  RunLoop loop;
  auto pump = GLibContextPump::create(context, loop);
  EXPECT_FALSE(pump.ok());
  stage = 2;
  owner.join();
  g_main_context_unref(context);
}

TEST(GLibContextPumpCreateTest, TheDefaultContextsPumpIsSharedWhileHeld) {
  auto first = GLibContextPump::defaultContext();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->context(), g_main_context_default());
  EXPECT_EQ(GLibContextPump::defaultContext(), first);
  std::weak_ptr<GLibContextPump> weak = first;
  first.reset();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace platform
