// The process leaves cleanly with work still queued or scheduled on every kind of queue.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/GlobalQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/QueueActivity.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/TimerScheduler.h"
#include "platform/TimerSource.h"

namespace platform {
namespace {

void exitWithWorkEverywhere() {
  static auto serial = SerialQueue::create("left at exit");
  static OperationQueue operations("left at exit");
  static auto source = TimerSource::create(GlobalQueue::shared());
  std::atomic<int> counter{0};
  source->setTimer(0.001, 0.001, 0);
  source->setEventHandler([] { RunLoop::main().post([] {}); });
  source->resume();
  for (int i = 0; i < 100; ++i) {
    serial->async([] { GlobalQueue::shared()->async([] {}); });
    operations.addOperation([] { NotificationCenter::defaultCenter().post("Exiting"); });
    GlobalQueue::shared()->async([] { RunLoop::main().post([] {}); });
    serial->after(0.0005, [] {});
    RunLoop::main().postAfter(100, [] {});
  }
  std::exit(0);
}

TEST(ThreadingShutdownDeathTest, ExitWithQueuedAndScheduledWorkIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWithWorkEverywhere(), testing::ExitedWithCode(0), "");
}

// Work still running on queue threads while the process leaves reads the clock, as teardown code
// that times its own disposal does: the clock stays readable through the exit.
void exitWhileQueuesReadTheClock() {
  static std::atomic<bool> started{false};
  // Never released, so that no destructor waits for the endless tasks at exit.
  static auto* queues = new std::vector<std::shared_ptr<SerialQueue>>;
  for (int i = 0; i < 4; ++i) {
    queues->push_back(SerialQueue::create("reads the clock at exit"));
    queues->back()->async([] {
      started = true;
      for (;;) {
        if (nowSeconds() < 0 || nowMillis() < 0) std::abort();
      }
    });
  }
  while (!started.load()) {
  }
  std::exit(0);
}

TEST(ThreadingShutdownDeathTest, TheClockOutlivesExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int attempt = 0; attempt < 5; ++attempt) {
    EXPECT_EXIT(exitWhileQueuesReadTheClock(), testing::ExitedWithCode(0), "");
  }
}

// A repeating source made on a virtual clock, fired once before the scheduler stops; then the
// scheduler stops and `afterStop` tries to make it fire again. Exits with the number of firings
// after the stop (3 when even the first one went missing).
void stopThenTryToFire(void (*afterStop)(VirtualClock&)) {
  static std::atomic<int> fired{0};
  auto clock = std::make_shared<VirtualClock>();
  Clock::setCurrent(clock);
  static auto source = TimerSource::create(GlobalQueue::shared());
  source->setTimer(1, 1, 0);
  source->setEventHandler([] { ++fired; });
  source->resume();
  clock->advance(1.5);
  QueueActivity::waitUntilQuiet();
  if (fired.load() != 1) std::exit(3);
  TimerScheduler::instance().stop();
  afterStop(*clock);
  QueueActivity::waitUntilQuiet();
  std::exit(fired.load() - 1);
}

TEST(ThreadingShutdownDeathTest, NothingFiresOnceTheSchedulerHasStopped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*afterStop)(VirtualClock&);
  } cases[] = {
      {"the virtual clock moves on", [](VirtualClock& clock) { clock.advance(10); }},
      // What is due on a virtual clock is long overdue on the system clock: a test that ends
      // with a timer still set leaves it due at once.
      {"the system clock is back",
       [](VirtualClock&) {
         Clock::setCurrent(nullptr);
         TimerScheduler::instance().fireDue();
         if (auto first = TimerScheduler::instance().earliest()) {
           TimerScheduler::instance().fireIfFirst(*first);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(stopThenTryToFire(c.afterStop), testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace platform
