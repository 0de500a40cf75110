/*
 * Steps a queue of small repeatable jobs by hand and records which callbacks ran and in what
 * order. A callback returns true to be called again and false when it is finished, while runStep
 * and runIdleStep return whether a callback ran. The last test reaches the queue through a Window,
 * where the pending drawing has to be done before a step is let through.
 */
#include "ui/IdleQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/ImageContext.h"
#include "ui/Window.h"

namespace ui {
namespace {

TEST(IdleQueueTest, RunsOneStepAtATimeFirstJobToTheEnd) {
  IdleQueue queue;
  auto owner = std::make_shared<int>(0);
  std::vector<std::string> ran;
  int firstSteps = 3;
  queue.add(owner, [&] {
    ran.push_back("first");
    // The counter starts at 3, so the calls return true, true and then false: three runs before
    // the second job gets its turn.
    return --firstSteps > 0;
  });
  queue.add(owner, [&] {
    ran.push_back("second");
    return false;
  });
  EXPECT_FALSE(queue.isEmpty());
  while (queue.runStep()) {
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "first", "first", "second"}));
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_FALSE(queue.runStep());
}

TEST(IdleQueueTest, AJobWhoseOwnerIsGoneIsDroppedUnrun) {
  IdleQueue queue;
  auto gone = std::make_shared<int>(0);
  auto alive = std::make_shared<int>(0);
  std::vector<std::string> ran;
  queue.add(gone, [&] {
    ran.push_back("gone");
    return true;
  });
  queue.add(alive, [&] {
    ran.push_back("alive");
    return false;
  });
  queue.add(nullptr, [&] {
    ran.push_back("no owner");
    return false;
  });
  // The queue must not hold a strong reference of its own: the first job would then still run and,
  // returning true, keep its place at the front.
  gone.reset();
  EXPECT_TRUE(queue.runStep());
  EXPECT_FALSE(queue.runStep());
  EXPECT_EQ(ran, (std::vector<std::string>{"alive"}));
  EXPECT_TRUE(queue.isEmpty());
}

TEST(IdleQueueTest, AStepMayQueueMoreWork) {
  IdleQueue queue;
  auto owner = std::make_shared<int>(0);
  std::vector<std::string> ran;
  queue.add(owner, [&] {
    ran.push_back("first");
    queue.add(owner, [&] {
      ran.push_back("added");
      return false;
    });
    return false;
  });
  while (queue.runStep()) {
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "added"}));
}

TEST(IdleQueueTest, TheWindowRunsIdleStepsOnlyWhenNoFrameIsDue) {
  auto window = std::make_shared<Window>(Size{40, 40}, 1);
  auto owner = std::make_shared<int>(0);
  int steps = 0;
  window->idleQueue().add(owner, [&] {
    ++steps;
    return true;
  });
  EXPECT_TRUE(window->needsRedraw());
  EXPECT_FALSE(window->runIdleStep());
  EXPECT_EQ(steps, 0);
  ImageContext context({40, 40}, true, 1);
  window->drawDirtyRect(context.cairo(), 1);
  EXPECT_TRUE(window->runIdleStep());
  EXPECT_EQ(steps, 1);
  // The job returned true and is still queued, yet a 10 x 10 patch of new damage is enough to hold
  // it back.
  window->setNeedsRedrawInRect(Rect(0, 0, 10, 10));
  EXPECT_FALSE(window->runIdleStep());
  EXPECT_EQ(steps, 1);
}

}  // namespace
}  // namespace ui
