// The process leaves cleanly with work still queued or scheduled on every kind of queue.
#include <atomic>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "platform/GlobalQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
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

}  // namespace
}  // namespace platform
