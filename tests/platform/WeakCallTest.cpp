#include "platform/WeakCall.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/TimerSource.h"
#include "support/VirtualTimeTest.h"

namespace platform {
namespace {

// An object whose delayed work must not outlive it.
class Ticker : public std::enable_shared_from_this<Ticker> {
 public:
  explicit Ticker(int* ticks) : ticks_(ticks) {}
  ~Ticker() {
    if (timer_) timer_->cancel();
  }
  void start(RunLoop& loop) {
    timer_ = loop.postAfter(1, weakCall(weak_from_this(), &Ticker::tick));
  }
  void tick() { ++*ticks_; }
  void add(int amount, const std::string& why) {
    *ticks_ += amount;
    lastReason_ = why;
  }
  const std::string& lastReason() const { return lastReason_; }

 private:
  int* ticks_;
  std::string lastReason_;
  TaskHandle timer_;
};

class WeakCallTest : public testsupport::VirtualTimeTest {
 protected:
  RunLoop loop_;
  int ticks_ = 0;
};

TEST_F(WeakCallTest, CallsTheMethodWhileTheObjectLives) {
  auto ticker = std::make_shared<Ticker>(&ticks_);
  ticker->start(loop_);
  loop_.runFor(1);
  EXPECT_EQ(ticks_, 1);
}

TEST_F(WeakCallTest, DoesNothingOnceTheObjectIsGone) {
  auto ticker = std::make_shared<Ticker>(&ticks_);
  std::weak_ptr<Ticker> weak = ticker;
  Task call = weakCall(weak, &Ticker::tick);
  loop_.postAfter(1, call);
  ticker.reset();
  loop_.runFor(2);
  call();
  EXPECT_EQ(ticks_, 0);
}

TEST_F(WeakCallTest, PostedCallDoesNotKeepTheObjectAlive) {
  auto ticker = std::make_shared<Ticker>(&ticks_);
  std::weak_ptr<Ticker> weak = ticker;
  auto queue = SerialQueue::create("q");
  queue->after(5, weakCall(weak, [](Ticker& t) { t.tick(); }));
  ticker.reset();
  EXPECT_TRUE(weak.expired());
  loop_.runFor(10);
  EXPECT_EQ(ticks_, 0);
}

TEST_F(WeakCallTest, TimerSourceHandlerOnAnotherQueueAfterTheObjectDied) {
  auto ticker = std::make_shared<Ticker>(&ticks_);
  auto queue = SerialQueue::create("q");
  auto source = TimerSource::create(queue);
  source->setTimer(1, 1, 0);
  source->setEventHandler(weakCall(std::weak_ptr<Ticker>(ticker), &Ticker::tick));
  source->resume();
  loop_.runFor(2);
  ticker.reset();
  loop_.runFor(5);
  EXPECT_EQ(ticks_, 2);
  source->cancel();
}

TEST_F(WeakCallTest, CallbackWithArgumentsForwardsThem) {
  auto ticker = std::make_shared<Ticker>(&ticks_);
  std::function<void(int, const std::string&)> callback =
      weakCallback(std::weak_ptr<Ticker>(ticker),
                   [](Ticker& t, int amount, const std::string& why) { t.add(amount, why); });
  callback(5, "reply");
  EXPECT_EQ(ticks_, 5);
  EXPECT_EQ(ticker->lastReason(), "reply");
  ticker.reset();
  callback(7, "late reply");
  EXPECT_EQ(ticks_, 5);
}

TEST_F(WeakCallTest, DestructorCancelsTheTimerSoNothingIsLeftQueued) {
  auto ticker = std::make_shared<Ticker>(&ticks_);
  ticker->start(loop_);
  ticker.reset();
  loop_.runFor(5);
  EXPECT_EQ(ticks_, 0);
}

}  // namespace
}  // namespace platform
